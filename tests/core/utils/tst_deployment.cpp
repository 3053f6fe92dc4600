/*
 * Checks how Deployment finds its settings: a non-empty environment variable wins, then the first
 * deployment.conf along XDG_CONFIG_DIRS that gives the key a value, then a built-in default. The
 * tests share the process environment and two directories under one temporary root, so init()
 * clears both before each test and points XDG_CONFIG_DIRS at the directories. A test then writes
 * files or sets variables and calls Deployment, which has to look them up afresh, as the expected
 * values differ between tests of one process.
 */
#include "utils/deployment.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

// A variable that a test sets must be listed here, because init() and cleanup() unset just these;
// one left out would leak into the next test.
const char* const variables[] = {"SWIPELOOM_MARKET_URL", "SWIPELOOM_PASSWORD_HASH_KEY",
                                 "SWIPELOOM_HELP_HOST", "XDG_CONFIG_DIRS"};

void writeConfig(const QString& dir, const QHash<QString, QString>& values) {
    QVERIFY(QDir().mkpath(dir + u"/swipeloom"_s));
    QSettings file(dir + u"/swipeloom/deployment.conf"_s, QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // The prefix puts each key into the file's [deployment] section.
        file.setValue(u"deployment/"_s + it.key(), it.value());
    }
    // Writes the file now, before Deployment reads it, so that status() reports the outcome of
    // that write.
    file.sync();
    QCOMPARE(file.status(), QSettings::NoError);
}

} // namespace

class TstDeployment : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        for (const char* name : variables) {
            qunsetenv(name);
        }
        QVERIFY(m_dirs.isValid());
        m_first = m_dirs.path() + u"/first"_s;
        m_second = m_dirs.path() + u"/second"_s;
        // The temporary root lives as long as the test object, so without this the files of the
        // previous test would still be found.
        QDir(m_first).removeRecursively();
        QDir(m_second).removeRecursively();
        // Never the machine's /etc/xdg: an installed file must not change the results.
        qputenv("XDG_CONFIG_DIRS", (m_first + u':' + m_second).toUtf8());
    }

    void cleanup() {
        for (const char* name : variables) {
            qunsetenv(name);
        }
    }

    void defaultsWithoutFileOrEnvironment() {
        QCOMPARE(Deployment::marketBaseUrl(), u"http://127.0.0.1:30000"_s);
        QCOMPARE(Deployment::passwordHashKey(), u"qzv_lanterns"_s);
        QCOMPARE(Deployment::helpHost(), u"swipeloom.org"_s);
        QCOMPARE(Deployment::manualUrl(),
                 QUrl(u"https://swipeloom.org/2022/01/21/swipeloom-manual?from=app_linux"_s));
        QCOMPARE(Deployment::changeLogUrl(),
                 QUrl(u"https://swipeloom.org/2022/01/21/swipeloom-changelog?from=app"_s));
    }

    void manualIsRequestedForLinux() {
        const QUrlQuery query(Deployment::manualUrl());
        QCOMPARE(query.queryItemValue(u"from"_s), u"app_linux"_s);
        QCOMPARE(Deployment::manualUrl().scheme(), u"https"_s);
        QCOMPARE(Deployment::manualUrl().port(), -1);
    }

    void systemFileOverridesDefaults() {
        // Only the second directory gets a file, so the first one, which does not exist, has to be
        // passed over.
        writeConfig(m_second, {{u"marketBaseUrl"_s, u"http://market.example:30000"_s},
                               {u"passwordHashKey"_s, u"file_key"_s},
                               {u"helpHost"_s, u"help.example"_s}});
        QCOMPARE(Deployment::marketBaseUrl(), u"http://market.example:30000"_s);
        QCOMPARE(Deployment::passwordHashKey(), u"file_key"_s);
        QCOMPARE(Deployment::helpHost(), u"help.example"_s);
        QCOMPARE(Deployment::manualUrl(),
                 QUrl(u"https://help.example/2022/01/21/swipeloom-manual?from=app_linux"_s));
        QCOMPARE(Deployment::changeLogUrl(),
                 QUrl(u"https://help.example/2022/01/21/swipeloom-changelog?from=app"_s));
    }

    void earlierDirectoryWinsPerKey() {
        writeConfig(m_first, {{u"helpHost"_s, u"first.example"_s}});
        writeConfig(m_second, {{u"helpHost"_s, u"second.example"_s},
                               {u"passwordHashKey"_s, u"second_key"_s}});
        QCOMPARE(Deployment::helpHost(), u"first.example"_s);
        // A key the stronger file does not name still comes from the weaker one.
        QCOMPARE(Deployment::passwordHashKey(), u"second_key"_s);
        QCOMPARE(Deployment::marketBaseUrl(), Deployment::defaultMarketBaseUrl);
    }

    void environmentOverridesFile() {
        writeConfig(m_first, {{u"marketBaseUrl"_s, u"http://file.example:30000"_s},
                              {u"helpHost"_s, u"file.example"_s}});
        qputenv("SWIPELOOM_MARKET_URL", "http://env.example:30000");
        qputenv("SWIPELOOM_PASSWORD_HASH_KEY", "env_key");
        qputenv("SWIPELOOM_HELP_HOST", "env.example");
        QCOMPARE(Deployment::marketBaseUrl(), u"http://env.example:30000"_s);
        QCOMPARE(Deployment::passwordHashKey(), u"env_key"_s);
        // Checked through the URL, which also shows that the variable reaches the links built from
        // the host.
        QCOMPARE(Deployment::manualUrl().host(), u"env.example"_s);
    }

    // Both stronger sources name the host but leave it empty: the variable, then the first file.
    // The lookup has to go on to the second file instead of returning an empty host.
    void emptyValuesCountAsAbsent() {
        writeConfig(m_first, {{u"helpHost"_s, QString()}});
        writeConfig(m_second, {{u"helpHost"_s, u"second.example"_s}});
        qputenv("SWIPELOOM_HELP_HOST", "");
        QCOMPARE(Deployment::helpHost(), u"second.example"_s);
    }

    // Compares the list of paths without reading a setting, so the content of an installed file
    // cannot matter.
    void defaultConfigDirectory() {
        qunsetenv("XDG_CONFIG_DIRS");
        QCOMPARE(Deployment::configFiles(), QStringList{u"/etc/xdg/swipeloom/deployment.conf"_s});
    }

private:
    QTemporaryDir m_dirs;
    QString m_first;
    QString m_second;
};

QTEST_GUILESS_MAIN(TstDeployment)
#include "tst_deployment.moc"
