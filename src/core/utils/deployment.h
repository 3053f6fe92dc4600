#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Values that differ between installations rather than between users: where the scheme market
// runs, the key that hashes passwords before they leave the machine, and the web site that
// serves the manual and the change log.
//
// Each value is, from weakest to strongest: the compiled-in default; the [deployment] group of
// swipeloom/deployment.conf in the system configuration directories (XDG_CONFIG_DIRS, default
// /etc/xdg; the first directory whose file names the key wins); the environment variable.
// Empty texts count as not given, so an empty variable cannot blank out a working value.
// Values are resolved on every call: they are read rarely, and a packager's edit then needs no
// restart of anything that caches them.
class Deployment {
public:
    static inline const QString defaultMarketBaseUrl = QStringLiteral("http://127.0.0.1:30000");
    static inline const QString defaultPasswordHashKey = QStringLiteral("qzv_lanterns");
    static inline const QString defaultHelpHost = QStringLiteral("swipeloom.org");

    static QString marketBaseUrl();
    static QString passwordHashKey();
    static QString helpHost();

    // https://<help host>/2022/01/21/swipeloom-manual?from=app_linux
    static QUrl manualUrl();
    // https://<help host>/2022/01/21/swipeloom-changelog?from=app
    static QUrl changeLogUrl();

    // The system files consulted, strongest first (existing or not).
    static QStringList configFiles();
};
