#include "models/scheme.h"
#include "support/fake_session_manager.h"
#include "support/test_environment.h"
#include "utils/helper.h"
#include "utils/uuid.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Result {
    int status;
    QByteArray out;
    QByteArray err;
};

Result cli(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(SWIPELOOM_CLI_PATH), arguments);
    if (!process.waitForFinished(60000)) {
        return {-1, {}, "did not finish"};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A store with two schemes that share a name and one with bindings.
struct Store {
    TestEnvironment env;
    QString dir;
    Store() {
        dir = env.dataHome() + u"/swipeloom/schemes"_s;
        QDir().mkpath(dir);
        writeFile(dir + u"/a.json"_s,
                  R"({"id":"11111111-1111-1111-1111-111111111111","name":"twin"})");
        writeFile(dir + u"/b.json"_s,
                  R"({"id":"22222222-2222-1222-2222-222222222222","name":"twin"})");
        writeFile(
            dir + u"/c.json"_s,
            R"({"id":"33333333-3333-1333-3333-333333333333","name":"work","uploaded":true,)"
            R"("gestures":[{"gesture":"swipe","direction":"up","fingers":4,"type":"shortcut","command":"Super_L+s"},)"
            R"({"gesture":"tap","fingers":3,"type":"commandline","command":"notify-send hi"}]})");
    }
    QString gestureFile() const { return env.configHome() + u"/deepin/dde-daemon/gesture.json"_s; }
};

const QString workId = u"33333333-3333-1333-3333-333333333333"_s;

QByteArray maskIds(QByteArray text) {
    static const QRegularExpression binding(u"\"id\": \"[0-9a-f-]{36}\",\n            "_s);
    return QString::fromUtf8(text).replace(binding, u"\"id\": ID,\n            "_s).toUtf8();
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usage_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stdoutHas");
        QTest::newRow("nothing") << QStringList{} << 2 << QString();
        QTest::newRow("unknown command") << QStringList{u"frobnicate"_s} << 2 << QString();
        QTest::newRow("general help") << QStringList{u"--help"_s} << 0 << u"validate FILE..."_s;
        QTest::newRow("command help") << QStringList{u"apply"_s, u"--help"_s} << 0 << u"--logout"_s;
        QTest::newRow("every command has help")
            << QStringList{u"import"_s, u"-h"_s} << 0 << u"import FILE..."_s;
        QTest::newRow("missing argument") << QStringList{u"show"_s} << 2 << QString();
        QTest::newRow("too many arguments")
            << QStringList{u"show"_s, u"a"_s, u"b"_s} << 2 << QString();
        QTest::newRow("unknown option") << QStringList{u"list"_s, u"--bogus"_s} << 2 << QString();
    }

    void usage() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, stdoutHas);
        TestEnvironment env;
        const Result result = cli(arguments);
        QCOMPARE(result.status, status);
        if (status == 0) {
            QVERIFY(result.out.contains(stdoutHas.toUtf8()));
        } else {
            QVERIFY(result.out.isEmpty());
            QVERIFY(result.err.startsWith("swipeloom-cli: "));
        }
    }

    void listsInStoreOrder() {
        Store store;
        const Result result = cli({u"list"_s, u"--json"_s});
        QCOMPARE(result.status, 0);
        const QJsonArray list = QJsonDocument::fromJson(result.out).array();
        QCOMPARE(list.size(), 4);
        const QJsonObject first = list.at(0).toObject();
        QCOMPARE(first.value(u"id"_s).toString(), Uuid::nil);
        QCOMPARE(first.value(u"path"_s).toString(), QString());
        QCOMPARE(first.value(u"applied"_s).toBool(), false);
        QVERIFY(result.out.startsWith("[\n    {\n        \"id\": "));
        QVERIFY(result.out.indexOf("\"name\"") < result.out.indexOf("\"path\""));
        QVERIFY(result.out.indexOf("\"uploaded\"") < result.out.indexOf("\"applied\""));
        bool sawWork = false;
        for (const QJsonValue& value : list) {
            const QJsonObject item = value.toObject();
            if (item.value(u"id"_s).toString() == workId) {
                sawWork = true;
                QCOMPARE(item.value(u"bindings"_s).toInt(), 2);
                QCOMPARE(item.value(u"uploaded"_s).toBool(), true);
                QCOMPARE(item.value(u"fromMarket"_s).toBool(), false);
                QCOMPARE(item.value(u"path"_s).toString(), store.dir + u"/c.json"_s);
            }
        }
        QVERIFY(sawWork);
        const Result plain = cli({u"list"_s});
        QCOMPARE(plain.status, 0);
        QCOMPARE(plain.out.count('\n'), 4);
        QVERIFY(plain.out.contains("work  [uploaded, 2 bindings]"));
    }

    void skippedFilesDoNotSpoilTheOutput() {
        Store store;
        writeFile(store.dir + u"/broken.json"_s, "{");
        const Result result = cli({u"list"_s, u"--json"_s});
        QCOMPARE(result.status, 0);
        QCOMPARE(QJsonDocument::fromJson(result.out).array().size(), 4);
        QVERIFY(result.err.contains("broken.json"));
    }

    void showAndExport() {
        Store store;
        const Result byName = cli({u"show"_s, u"work"_s});
        QCOMPARE(byName.status, 0);
        const Result byId = cli({u"show"_s, workId});
        QCOMPARE(maskIds(byId.out), maskIds(byName.out));
        QVERIFY(
            byName.out.startsWith("{\n    \"id\": \"33333333-3333-1333-3333-333333333333\",\n"));
        QVERIFY(!byName.out.endsWith('\n'));
        QCOMPARE(maskIds(byName.out),
                 maskIds(Scheme::parse(readFile(store.dir + u"/c.json"_s))->toJsonText()));

        const Result exported = cli({u"export"_s, u"work"_s});
        QCOMPARE(maskIds(exported.out), maskIds(byName.out));
        const QString target = store.env.root() + u"/out.json"_s;
        QCOMPARE(cli({u"export"_s, workId, target}).status, 0);
        QCOMPARE(maskIds(readFile(target)), maskIds(byName.out));
    }

    void namesThatDoNotPickOneScheme_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("ambiguous") << u"twin"_s << u"ambiguous"_s;
        QTest::newRow("unknown") << u"nope"_s << u"no scheme"_s;
    }

    void namesThatDoNotPickOneScheme() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        Store store;
        for (const QString& command : {u"show"_s, u"config"_s, u"apply"_s, u"export"_s}) {
            const Result result = cli({command, name});
            QCOMPARE(result.status, 1);
            QVERIFY(result.out.isEmpty());
            QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        }
        QVERIFY(!QFile::exists(store.gestureFile()));
        // Its id still names it.
        QCOMPARE(cli({u"show"_s, u"22222222-2222-1222-2222-222222222222"_s}).status, 0);
    }

    void configAndApplyWriteTheDesktopFile() {
        Store store;
        const QByteArray expected = R"([
    {
        "Event": {
            "Name": "tap",
            "Direction": "none",
            "Fingers": 3
        },
        "Action": {
            "Type": "commandline",
            "Action": "notify-send hi"
        }
    },
    {
        "Event": {
            "Name": "swipe",
            "Direction": "up",
            "Fingers": 4
        },
        "Action": {
            "Type": "shortcut",
            "Action": "Super_L+s"
        }
    }
])";
        const Result config = cli({u"config"_s, u"work"_s});
        QCOMPARE(config.status, 0);
        QCOMPARE(config.out, expected);
        QVERIFY(!QFile::exists(store.gestureFile()));

        const Result apply = cli({u"apply"_s, u"work"_s});
        QCOMPARE(apply.status, 0);
        QCOMPARE(apply.out, store.gestureFile().toUtf8() + '\n');
        QCOMPARE(readFile(store.gestureFile()), expected);
        QSettings preferences(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                              QSettings::IniFormat);
        QCOMPARE(preferences.value(u"APPLIED_SCHEME_ID"_s).toString(), workId);
        const QJsonArray list = QJsonDocument::fromJson(cli({u"list"_s, u"--json"_s}).out).array();
        for (const QJsonValue& value : list) {
            QCOMPARE(value.toObject().value(u"applied"_s).toBool(),
                     value.toObject().value(u"id"_s).toString() == workId);
        }
        QVERIFY(cli({u"list"_s}).out.contains("* " + workId.toUtf8()));
    }

    void applyingTheSystemDefaultDeletesTheFile_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("nil id") << Uuid::nil;
        QTest::newRow("english name") << u"System default scheme"_s;
        QTest::newRow("chinese name") << u"系统默认方案"_s;
    }

    void applyingTheSystemDefaultDeletesTheFile() {
        QFETCH(QString, name);
        Store store;
        QCOMPARE(cli({u"apply"_s, u"work"_s}).status, 0);
        QVERIFY(QFile::exists(store.gestureFile()));
        const Result result = cli({u"apply"_s, name});
        QCOMPARE(result.status, 0);
        QVERIFY(!QFile::exists(store.gestureFile()));
        QSettings preferences(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                              QSettings::IniFormat);
        QCOMPARE(preferences.value(u"APPLIED_SCHEME_ID"_s).toString(), Uuid::nil);
    }

    void applyWithLogout() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            QSKIP("needs a session bus (run the tests through scripts/test.sh)");
        }
        FakeSessionManager manager;
        QVERIFY(bus.registerObject(u"/com/deepin/SessionManager"_s, &manager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(u"com.deepin.SessionManager"_s));
        Store store;
        QCOMPARE(cli({u"apply"_s, u"work"_s}).status, 0);
        QCOMPARE(cli({u"apply"_s, u"work"_s, u"--logout"_s}).status, 0);
        QTRY_COMPARE(manager.logoutRequests, 1);
        bus.unregisterService(u"com.deepin.SessionManager"_s);
        bus.unregisterObject(u"/com/deepin/SessionManager"_s);
    }

    void importsFiles() {
        Store store;
        const QString taken = store.env.root() + u"/taken.json"_s;
        const QString fresh = store.env.root() + u"/fresh"_s;
        const QString nil = store.env.root() + u"/nil.json"_s;
        writeFile(taken, R"({"id":"33333333-3333-1333-3333-333333333333","name":"copy of work"})");
        writeFile(
            fresh,
            R"({"id":"44444444-4444-1444-4444-444444444444","name":"fresh","fromMarket":true})");
        writeFile(nil,
                  R"({"id":"00000000-0000-0000-0000-000000000000","name":"exported default"})");
        const Result result = cli({u"import"_s, taken, fresh, nil});
        QCOMPARE(result.status, 0);
        const QList<QByteArray> ids = result.out.trimmed().split('\n');
        QCOMPARE(ids.size(), 3);
        QVERIFY(ids.at(0) != workId.toUtf8());
        QCOMPARE(ids.at(0).size(), 36);
        QCOMPARE(ids.at(1), QByteArray("44444444-4444-1444-4444-444444444444"));
        QVERIFY(ids.at(2) != Uuid::nil.toUtf8());
        const QJsonArray list = QJsonDocument::fromJson(cli({u"list"_s, u"--json"_s}).out).array();
        QCOMPARE(list.size(), 7);
        const Result shown = cli({u"show"_s, u"fresh"_s});
        QVERIFY(shown.out.contains("\"fromMarket\": true"));
        // The files got fresh names in the schemes directory.
        QCOMPARE(QDir(store.dir).entryList(QDir::Files).size(), 6);
    }

    void importsNothingWhenAFileIsUnreadable() {
        Store store;
        const QString good = store.env.root() + u"/good.json"_s;
        const QString bad = store.env.root() + u"/bad.json"_s;
        writeFile(good, R"({"name":"good"})");
        writeFile(bad, R"({"gestures":[{"gesture":"tap"}]})");
        const Result result = cli({u"import"_s, good, bad, store.env.root() + u"/missing"_s});
        QCOMPARE(result.status, 1);
        QVERIFY(result.out.isEmpty());
        QVERIFY(result.err.contains("bad.json"));
        QCOMPARE(QDir(store.dir).entryList(QDir::Files).size(), 3);
    }

    void validates_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("report");
        QTest::newRow("valid")
            << QByteArray(
                   R"({"gestures":[{"gesture":"pinch","direction":"out","fingers":5,"type":"built_in"}]})")
            << 0 << u": ok, 1 binding"_s;
        QTest::newRow("empty scheme") << QByteArray("{}") << 0 << u": ok, 0 bindings"_s;
        QTest::newRow("finger count")
            << QByteArray(R"({"gestures":[{"gesture":"tap","fingers":2,"type":"built_in"}]})") << 1
            << u"the finger count must be 3, 4 or 5"_s;
        QTest::newRow("no finger count")
            << QByteArray(R"({"gestures":[{"gesture":"tap","type":"built_in"}]})") << 1
            << u"the finger count must be 3, 4 or 5"_s;
        QTest::newRow("direction")
            << QByteArray(
                   R"({"gestures":[{"gesture":"swipe","direction":"in","fingers":3,"type":"built_in"}]})")
            << 1 << u"swipe has no direction \"in\""_s;
        QTest::newRow("unknown direction")
            << QByteArray(
                   R"({"gestures":[{"gesture":"pinch","direction":"up","fingers":3,"type":"built_in"}]})")
            << 1 << u"pinch has no direction \"up\""_s;
        QTest::newRow("bound twice")
            << QByteArray(
                   R"({"gestures":[{"gesture":"tap","fingers":3,"type":"built_in"},{"gesture":"tap","direction":"none","fingers":3,"type":"shortcut"}]})")
            << 1 << u"bound more than once"_s;
        QTest::newRow("unreadable") << QByteArray("[]") << 1 << u"unreadable: "_s;
    }

    void validates() {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QString, report);
        TestEnvironment env;
        const QString path = env.root() + u"/scheme.json"_s;
        writeFile(path, content);
        const Result result = cli({u"validate"_s, path});
        QCOMPARE(result.status, status);
        QVERIFY2(result.out.contains(report.toUtf8()), result.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
