#pragma once

#include <QObject>
#include <QtGlobal>

// A stamp (milliseconds since the epoch) that makes the account panel reload its lists when it
// changes.
class SchemeListRefreshKey {
public:
    qint64 refreshKey = 0;
};

class SchemeListRefreshKeyProvider : public QObject {
    Q_OBJECT
public:
    // Starts at the current time.
    explicit SchemeListRefreshKeyProvider(QObject* parent = nullptr);

    const SchemeListRefreshKey& value() const { return m_value; }

    // Stores the value and notifies when it differs from the held one.
    void setProps(qint64 value);

Q_SIGNALS:
    void changed();

private:
    SchemeListRefreshKey m_value;
};
