#include "utils/paths.h"

#include <QDir>
#include <QStandardPaths>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QString configHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A variable that is set but empty counts as unset, otherwise the path would start at the file
    // system root.
    if (!xdg.isEmpty()) {
        return xdg;
    }
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        throw std::runtime_error("Cannot locate the configuration directory: HOME is not set");
    }
    return home + u"/.config"_s;
}

} // namespace

QString Paths::applicationSupportDirectory() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        throw std::runtime_error("Cannot locate the per-user data directory");
    }
    const QString dir = base + u"/swipeloom"_s;
    // mkpath() also succeeds when the directory already exists, so repeated calls are fine.
    if (!QDir().mkpath(dir)) {
        throw std::runtime_error((u"Cannot create directory "_s + dir).toStdString());
    }
    return dir;
}

// Creates the parent through applicationSupportDirectory() but not the schemes directory itself.
QString Paths::schemesDirectory() {
    return applicationSupportDirectory() + u"/schemes"_s;
}

QString Paths::cacheDirectory() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty()) {
        throw std::runtime_error("Cannot locate the per-user cache directory");
    }
    return base + u"/swipeloom"_s;
}

QString Paths::preferencesFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/swipeloom/swipeloom.conf"_s;
}

QString Paths::gestureConfigFile() {
    return configHome() + u"/deepin/dde-daemon/gesture.json"_s;
}
