/*
 * Resolves values that belong to an installation and builds the links to the help pages from them.
 * Each getter hands its variable name, key and default to one shared lookup, which stops at the
 * first text that is not empty. The page links ask for the help host on every call, so an override
 * of the host reaches them too.
 */
#include "utils/deployment.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QString resolve(const char* environmentVariable, const QString& key, const QString& fallback) {
    const QString fromEnvironment = qEnvironmentVariable(environmentVariable);
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    const QString groupKey = u"deployment/"_s + key;
    for (const QString& path : Deployment::configFiles()) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        const QSettings file(path, QSettings::IniFormat);
        const QString value = file.value(groupKey).toString();
        // An empty entry does not end the search: the next directory's file may still supply the
        // key.
        if (!value.isEmpty()) {
            return value;
        }
    }
    return fallback;
}

QUrl helpPage(const QString& path, const QString& query) {
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(Deployment::helpHost());
    url.setPath(path);
    url.setQuery(query);
    return url;
}

} // namespace

QStringList Deployment::configFiles() {
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty()) {
        dirs = u"/etc/xdg"_s;
    }
    QStringList files;
    // XDG_CONFIG_DIRS=/a::/b gives /a/swipeloom/deployment.conf and then
    // /b/swipeloom/deployment.conf. Without SkipEmptyParts the empty middle part would add a path
    // relative to the working directory.
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        files.append(QDir(dir).filePath(u"swipeloom/deployment.conf"_s));
    }
    return files;
}

QString Deployment::marketBaseUrl() {
    return resolve("SWIPELOOM_MARKET_URL", u"marketBaseUrl"_s, defaultMarketBaseUrl);
}

QString Deployment::passwordHashKey() {
    return resolve("SWIPELOOM_PASSWORD_HASH_KEY", u"passwordHashKey"_s, defaultPasswordHashKey);
}

QString Deployment::helpHost() {
    return resolve("SWIPELOOM_HELP_HOST", u"helpHost"_s, defaultHelpHost);
}

QUrl Deployment::manualUrl() {
    return helpPage(u"/2022/01/21/swipeloom-manual"_s, u"from=app_linux"_s);
}

QUrl Deployment::changeLogUrl() {
    return helpPage(u"/2022/01/21/swipeloom-changelog"_s, u"from=app"_s);
}
