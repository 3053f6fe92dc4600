#pragma once

#include <QString>
#include <optional>

// The rule that tells whether the market announces a newer version than the one installed
// (PackageInfo's version and build number).
class VersionCheck {
public:
    // A newer version exists when the installed build number, read as an integer, is strictly
    // smaller than the announced code (an absent code counts as 0). Absent when the installed
    // build number is no decimal integer: then nothing can be said.
    static std::optional<bool> isNewer(const QString& installedBuild,
                                       std::optional<qint64> latestCode);
};
