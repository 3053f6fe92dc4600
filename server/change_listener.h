#pragma once

#include "market_database.h"

#include <QObject>
#include <QSqlDatabase>
#include <QTimer>
#include <functional>

// Hears, on the thread's event loop, that another server process on the same PostgreSQL
// database changed the market. A lost connection is noticed within seconds and re-opened; since
// notifications may have been missed meanwhile, that counts as a change too.
class ChangeListener : public QObject {
    Q_OBJECT
public:
    ChangeListener(const MarketDatabase& database, std::function<void()> changed,
                   QObject* parent = nullptr);
    ~ChangeListener() override;

    // Throws DatabaseError when the first connection cannot be made.
    void start();

private:
    bool connectAndListen();
    void check();

    const MarketDatabase& m_database;
    std::function<void()> m_changed;
    QString m_name;
    QSqlDatabase m_connection;
    QTimer m_timer;
};
