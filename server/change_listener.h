#pragma once

#include "market_database.h"

#include <QObject>
#include <QSqlDatabase>
#include <QTimer>
#include <functional>

// Hears, on the thread's event loop, that another server process on the same PostgreSQL
// database changed the market. A lost connection is noticed within seconds, logged and re-opened;
// since notifications may have been missed meanwhile, that counts as a change too. hearing is
// told false when the connection is lost and true when it is back: in between, changes of other
// processes go unheard.
class ChangeListener : public QObject {
    Q_OBJECT
public:
    ChangeListener(const MarketDatabase& database, std::function<void()> changed,
                   std::function<void(bool)> hearing, QObject* parent = nullptr);
    ~ChangeListener() override;

    // Throws DatabaseError when the first connection cannot be made.
    void start();

private:
    bool connectAndListen();
    void check();

    const MarketDatabase& m_database;
    std::function<void()> m_changed;
    std::function<void(bool)> m_hearing;
    bool m_lost = false;
    QString m_name;
    QSqlDatabase m_connection;
    QTimer m_timer;
};
