#pragma once

#include <QString>
#include <optional>

// The installed version and the rule that tells whether the market announces a newer one.
class VersionCheck {
public:
    // The version text shown to people, and the build number the market's version code is
    // compared with (a decimal integer in text), both fixed when the program is built.
    static QString installedVersionName();
    static QString installedBuildNumber();

    // A newer version exists when the installed build number, read as an integer, is strictly
    // smaller than the announced code (an absent code counts as 0). Absent when the installed
    // build number is no decimal integer: then nothing can be said.
    static std::optional<bool> isNewer(const QString& installedBuild,
                                       std::optional<qint64> latestCode);
};
