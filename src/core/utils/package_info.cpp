#include "utils/package_info.h"

using namespace Qt::StringLiterals;

// Only this file sees the values, so that a new build number recompiles one file.
QString PackageInfo::version() {
    return QStringLiteral(SWIPELOOM_VERSION);
}

QString PackageInfo::buildNumber() {
    return QStringLiteral(SWIPELOOM_BUILD_NUMBER);
}

QString PackageInfo::desktopId() {
    return QStringLiteral(SWIPELOOM_DESKTOP_ID);
}

QString PackageInfo::versionLine(const QString& program) {
    return program + u' ' + version() + u" (build "_s + buildNumber() + u')';
}
