#include "models/scheme_list_refresh_key.h"

#include <QDateTime>

SchemeListRefreshKey::SchemeListRefreshKey(qint64 key)
    : refreshKey(key) {}

SchemeListRefreshKeyProvider::SchemeListRefreshKeyProvider(QObject* parent)
    : QObject(parent)
    , SchemeListRefreshKey(QDateTime::currentMSecsSinceEpoch()) {}

void SchemeListRefreshKeyProvider::setProps(qint64 value) {
    if (value == refreshKey) {
        return;
    }
    refreshKey = value;
    Q_EMIT changed();
}
