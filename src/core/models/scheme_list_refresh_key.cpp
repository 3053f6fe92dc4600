/*
 * Holds one millisecond stamp and emits changed() when a different value is stored, so storing the
 * same stamp twice notifies once.
 */
#include "models/scheme_list_refresh_key.h"

#include <QDateTime>

SchemeListRefreshKeyProvider::SchemeListRefreshKeyProvider(QObject* parent)
    : QObject(parent)
    , m_value{QDateTime::currentMSecsSinceEpoch()} {}

void SchemeListRefreshKeyProvider::setProps(qint64 value) {
    if (value == m_value.refreshKey) {
        return;
    }
    m_value.refreshKey = value;
    Q_EMIT changed();
}
