#pragma once

#include <QString>

// The running program's version and build number, fixed by the build (the project's version
// and the SWIPELOOM_BUILD_NUMBER cache entry). The update check compares the build number with
// the market's version code, and every program's --version prints both, so that what a user
// reads in a terminal is what the update check goes by.
class PackageInfo {
public:
    // The version name shown to people, such as "1.0.0".
    static QString version();
    // A decimal integer as text, such as "1".
    static QString buildNumber();
    // The reverse-DNS id of the application: the name of its desktop entry (without
    // ".desktop"), its AppStream component and its icon.
    static QString desktopId();
    // "PROGRAM VERSION (build BUILD)": the first line of every program's --version.
    static QString versionLine(const QString& program);
};
