#pragma once

#include <QObject>
#include <QtGlobal>

// A stamp (milliseconds since the epoch) that makes the account panel reload its lists when it
// changes.
class SchemeListRefreshKey {
public:
    explicit SchemeListRefreshKey(qint64 key);
    virtual ~SchemeListRefreshKey() = default;
    SchemeListRefreshKey(const SchemeListRefreshKey&) = default;
    SchemeListRefreshKey& operator=(const SchemeListRefreshKey&) = default;

    qint64 refreshKey;
};

class SchemeListRefreshKeyProvider : public QObject, public SchemeListRefreshKey {
    Q_OBJECT
public:
    // Starts at the current time.
    explicit SchemeListRefreshKeyProvider(QObject* parent = nullptr);

    // Stores the value and notifies when it differs from the held one.
    void setProps(qint64 value);

Q_SIGNALS:
    void changed();
};
