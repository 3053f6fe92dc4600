/*
 * Compares build numbers as integers rather than text, so that 9 counts as older than 10.
 */
#include "http/version_check.h"

std::optional<bool> VersionCheck::isNewer(const QString& installedBuild,
                                          std::optional<qint64> latestCode) {
    bool ok = false;
    const qint64 installed = installedBuild.trimmed().toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return installed < latestCode.value_or(0);
}
