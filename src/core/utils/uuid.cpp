/*
 * Makes time-based UUIDs with libuuid, whose text form needs 36 characters plus a terminator.
 */
#include "utils/uuid.h"

#include <uuid/uuid.h>

const QString Uuid::nil = QStringLiteral("00000000-0000-0000-0000-000000000000");

QString Uuid::v1() {
    uuid_t raw;
    uuid_generate_time(raw);
    char text[37];
    uuid_unparse_lower(raw, text);
    return QString::fromLatin1(text, 36);
}
