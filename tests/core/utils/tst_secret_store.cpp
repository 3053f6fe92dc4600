/*
 * Tests SecretStore both against a real Secret Service and in a session that has none. The program
 * has two roles: normally it runs the test class, but with a special flag it becomes the child
 * process that the session-only test starts in a stripped environment. Service tests use fresh key
 * names and confirm results through a separate keyring lookup, not just the store's own cache. The
 * child reports failed checks through stderr and its exit code, while the parent inspects its
 * output and the files it left.
 */
#include "models/configs.h"
#include "support/files.h"
#include "support/keyring.h"
#include "support/test_environment.h"
#include "utils/helper.h"
#include "utils/secret_store.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Followed by the token as the only other argument; main() takes the child role only when exactly
// these two are given.
const char* const sessionOnlyChildFlag = "--session-only-child";

// Stores an entry through the command-line client, so that SecretStore meets data it did not
// write. Gives false when the tool cannot start, crashes, exceeds 30 seconds or exits with an
// error.
bool keyringStore(const QString& key, const QString& value) {
    QProcess tool;
    tool.start(u"secret-tool"_s,
               {u"store"_s, u"--label=swipeloom test"_s, u"user"_s, key, u"server"_s,
                SecretStore::serviceName(), u"type"_s, u"plaintext"_s});
    tool.write(value.toUtf8());
    // The tool reads the secret from its standard input, and closing the channel marks the end of
    // it. Left open, the tool would keep waiting for more.
    tool.closeWriteChannel();
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

// Cleans up by key and server name. The result is ignored, so an entry that is already gone does
// no harm.
void keyringClear(const QString& key) {
    QProcess::execute(u"secret-tool"_s,
                      {u"clear"_s, u"user"_s, key, u"server"_s, SecretStore::serviceName()});
}

// The keyring may outlive one run, so a random suffix keeps entries of earlier or parallel runs
// out of the way. It also makes a token distinctive enough to search for in files.
QString uniqueName(const QString& prefix) {
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Spins the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 60000) {
    // The condition is asked before the deadline, so one that already holds succeeds even with no
    // time left.
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Runs in a child process on a bus where no Secret Service exists (or on no bus at all): the
// token must still work for the session, and only the one notice may be printed.
int runSessionOnlyChild(const QString& token) {
    int failures = 0;
    // Counts failures instead of stopping, so one run reports them all. Messages go to stderr
    // because the parent expects stdout to hold nothing but the single notice.
    auto check = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "FAILED: %s\n", what);
            ++failures;
        }
    };
    bool ready = false;
    H::instance().initSharedPreference([&ready] { ready = true; });
    H::instance().loadAccessToken();
    SecretStore& secrets = H::instance().secretStore();
    check(waitUntil([&ready] { return ready; }), "start-up completes without a Secret Service");
    // A read that cannot reach a service must still count as finished, or code waiting for the
    // token would hang.
    check(waitUntil([&secrets] { return secrets.isLoaded(PreferenceKeys::userAccessToken); }),
          "the token's read ends without a Secret Service");
    // Asked after the read has ended, since that is the point by which the store must have met the
    // missing service.
    check(secrets.sessionOnly(), "the store switched to the memory-only mode");

    // Begins with the original token, so the parent's search for the token in files and output
    // also catches the renewed one.
    const QString renewed = token + u"-renewed"_s;
    {
        ConfigsProvider configs;
        check(!configs.value().accessToken, "no token at start");
        // The address is there for the parent, which looks for it on disk to prove that
        // preferences were saved while the token was not.
        configs.setProps({.accessToken = token, .email = u"someone@example.com"_s});
        check(configs.value().accessToken == token, "the field holds the token");
        check(secrets.value(PreferenceKeys::userAccessToken) == token, "the session keeps it");
        configs.setProps({.accessToken = renewed});
        // Made while the first provider still exists, and without another load: the renewed token
        // has to come from what the session holds in memory.
        ConfigsProvider later;
        check(later.value().accessToken == renewed, "a record made later sees the session's token");
    }

    // Another store meeting the same problem stays quiet: the notice is once per process.
    SecretStore other;
    // This store has loaded nothing, so it has to discover the missing service through a write.
    other.write(u"OTHER_KEY"_s, token);
    check(waitUntil([&other] { return other.pendingOperations() == 0; }), "write ends");
    check(other.sessionOnly(), "the second store also keeps values in memory");
    check(other.value(u"OTHER_KEY"_s) == token, "the second store keeps its value");
    return failures == 0 ? 0 : 1;
}

} // namespace

// QSKIP ends the calling function, so the check has to expand inside each test.
#define REQUIRE_SECRET_SERVICE()                                                                   \
    do {                                                                                           \
        if (!Keyring::serviceRunning()) {                                                          \
            QSKIP("needs a running Secret Service: run under dbus-run-session -- "                 \
                  "scripts/test-session.sh");                                                      \
        }                                                                                          \
    } while (false)

class TestSecretStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One environment serves the whole class and lasts until the test object is destroyed.
    void initTestCase() { m_env = std::make_unique<TestEnvironment>(); }

    // Follows one secret through its life: absent, written, read by a second store, removed. The
    // cache changes at once, while the service follows later and is confirmed by
    // operationFinished.
    void roundTripThroughTheSecretService() {
        REQUIRE_SECRET_SERVICE();
        const QString key = uniqueName(u"TEST_ROUND_TRIP_"_s);
        const QString token = uniqueName(u"token-"_s);

        SecretStore store;
        bool loaded = false;
        store.load(key, [&loaded] { loaded = true; });
        // The callback must not run inside load() itself, only later from the event loop.
        QVERIFY(!loaded);
        QTRY_VERIFY(loaded);
        QVERIFY(store.isLoaded(key));
        // Loaded with no value is the normal result for a key the service does not know, and it is
        // not a reason to switch to memory-only mode.
        QVERIFY(!store.value(key));
        QVERIFY(!store.sessionOnly());

        QSignalSpy finished(&store, &SecretStore::operationFinished);
        // A true result means that an operation was started. The new value can be read right away,
        // before the service has confirmed it.
        QVERIFY(store.write(key, token));
        QCOMPARE(store.value(key), std::optional<QString>(token));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toString(), key);
        QVERIFY(finished.at(0).at(1).toBool());
        QCOMPARE(Keyring::lookup(key), std::optional<QString>(token));

        // Writing the cached value again does not reach the service.
        QVERIFY(!store.write(key, token));
        QCOMPARE(store.pendingOperations(), 0);

        // A new store starts with an empty cache, so the token it returns can only have come from
        // the service.
        SecretStore reopened;
        bool reloaded = false;
        reopened.load(key, [&reloaded] { reloaded = true; });
        QTRY_VERIFY(reloaded);
        QCOMPARE(reopened.value(key), std::optional<QString>(token));

        QSignalSpy removed(&reopened, &SecretStore::operationFinished);
        QVERIFY(reopened.remove(key));
        QVERIFY(!reopened.value(key));
        QTRY_COMPARE(removed.count(), 1);
        QVERIFY(removed.at(0).at(1).toBool());
        QVERIFY(!Keyring::lookup(key));
        // Nothing is left to remove, so the call returns false and queues no operation, just like
        // writing an unchanged value.
        QVERIFY(!reopened.remove(key));
        QCOMPARE(reopened.pendingOperations(), 0);

        // The secret belongs in the keyring only; no file below the test's root may contain it.
        QVERIFY(filesContaining(m_env->root(), token).isEmpty());
    }

    void readsAnEntryStoredByAnotherClient() {
        REQUIRE_SECRET_SERVICE();
        const QString key = uniqueName(u"TEST_EXTERNAL_"_s);
        QVERIFY(keyringStore(key, u"stored elsewhere"_s));
        SecretStore store;
        bool loaded = false;
        store.load(key, [&loaded] { loaded = true; });
        QTRY_VERIFY(loaded);
        QCOMPARE(store.value(key), std::optional<QString>(u"stored elsewhere"_s));
        keyringClear(key);
    }

    // A read is under way when a newer value is written. The late answer, old, must replace
    // neither the cached new nor the entry in the service.
    void writeDuringTheReadWins() {
        REQUIRE_SECRET_SERVICE();
        const QString key = uniqueName(u"TEST_RACE_"_s);
        {
            SecretStore earlier;
            earlier.write(key, u"old"_s);
            // Waits for the write to finish before the store goes out of scope, so the old value
            // is really in the service for the race.
            QTRY_COMPARE(earlier.pendingOperations(), 0);
        }
        QCOMPARE(Keyring::lookup(key), std::optional<QString>(u"old"_s));
        SecretStore store;
        bool loaded = false;
        store.load(key, [&loaded] { loaded = true; });
        // Follows load() without returning to the event loop, so the read's answer cannot have
        // been handled yet.
        QVERIFY(store.write(key, u"new"_s));
        QTRY_VERIFY(loaded);
        QCOMPARE(store.value(key), std::optional<QString>(u"new"_s));
        // The load callback says nothing about the write, so the keyring is looked at only once no
        // operation is pending.
        QTRY_COMPARE(store.pendingOperations(), 0);
        QCOMPARE(Keyring::lookup(key), std::optional<QString>(u"new"_s));
        keyringClear(key);
    }

    void loadRunsEachCallbackOnceOnTheEventLoop() {
        REQUIRE_SECRET_SERVICE();
        const QString key = uniqueName(u"TEST_LOAD_"_s);
        SecretStore store;
        int first = 0;
        int second = 0;
        store.load(key, [&first] { ++first; });
        store.load(key, [&second] { ++second; });
        // Two loads of one key share a single read, yet both callbacks run.
        QCOMPARE(store.pendingOperations(), 1);
        QTRY_VERIFY(first == 1 && second == 1);

        int third = 0;
        store.load(key, [&third] { ++third; });
        // The key is already loaded, so no read is started. The callback is still deferred: third
        // is 0 right after the call and becomes 1 once events are processed.
        QCOMPARE(store.pendingOperations(), 0);
        QCOMPARE(third, 0);
        QTRY_COMPARE(third, 1);
        // Callbacks are used up by the load they were given to; a later load must not run them
        // again.
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
    }

    void keepsTheTokenInMemoryWithoutSecretService_data() {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("private bus without Secret Service") << true;
        QTest::newRow("no session bus") << false;
    }

    // Starts this same program as a child because the session bus has to be missing from the
    // process's start. All its directories lie in a temporary one, which is then searched for
    // traces of the token.
    void keepsTheTokenInMemoryWithoutSecretService() {
        QFETCH(bool, withBus);
        if (QStandardPaths::findExecutable(u"dbus-run-session"_s).isEmpty()) {
            QSKIP("dbus-run-session is not installed");
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char* sub : {"home", "data", "config", "cache", "runtime"}) {
            QVERIFY(QDir().mkpath(dir.filePath(QString::fromLatin1(sub))));
        }
        // The XDG base directory specification asks for a runtime directory that only its owner
        // can access.
        QFile::setPermissions(dir.filePath(u"runtime"_s), QFileDevice::ReadOwner |
                                                              QFileDevice::WriteOwner |
                                                              QFileDevice::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, dir.filePath(u"home"_s));
        env.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
        env.insert(u"XDG_CACHE_HOME"_s, dir.filePath(u"cache"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, dir.filePath(u"runtime"_s));
        // Without a display, an address variable or a bus socket in the new runtime directory, the
        // D-Bus library has no way to find the user's real session bus. In the row with a bus,
        // dbus-run-session sets a new address for the child.
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);

        const QString token = uniqueName(u"session-token-"_s);
        const QString self = QCoreApplication::applicationFilePath();
        // Must keep this order, since main() compares the first argument with the flag and takes
        // the second as the token.
        const QStringList childArguments{QString::fromLatin1(sessionOnlyChildFlag), token};
        QProcess child;
        child.setProcessEnvironment(env);
        if (withBus) {
            // A bus that can start nothing, so no Secret Service can be activated either.
            const QString config = dir.filePath(u"bus.conf"_s);
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                "busconfig.dtd\">\n<busconfig><type>session</type><listen>unix:tmpdir=" +
                dir.path().toUtf8() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/>"
                "</policy></busconfig>\n");
            // Puts the buffered text on disk before the bus daemon reads the file.
            file.close();
            // The double dash ends the options of dbus-run-session; what follows is the command,
            // whose exit code it passes on.
            child.start(u"dbus-run-session"_s,
                        QStringList{u"--config-file="_s + config, u"--"_s, self} + childArguments);
        } else {
            child.start(self, childArguments);
        }
        QVERIFY(child.waitForFinished(120000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Shows the child's output on failure, as its stderr names the checks that failed.
        QVERIFY2(child.exitCode() == 0, qPrintable(out + err));

        // Dropping empty parts removes the piece after the final newline, so one printed line
        // counts as one.
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 1, qPrintable(out));
        QVERIFY2(lines.first().contains(u"memory"_s), qPrintable(out));
        QVERIFY(!out.contains(token));
        QVERIFY(!err.contains(token));
        QCOMPARE(filesContaining(dir.path(), token), QStringList());
        // The e-mail address did reach the preference file, so it was written where expected.
        QCOMPARE(filesContaining(dir.path(), u"someone@example.com"_s).size(), 1);
    }

private:
    // Its root is where the round-trip test looks for files containing the token.
    std::unique_ptr<TestEnvironment> m_env;
};

// Written by hand instead of using a Qt Test macro, because the role has to be chosen before Qt
// Test sees the arguments.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], sessionOnlyChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runSessionOnlyChild(QString::fromUtf8(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestSecretStore test;
    // Records where the source lies, as the standard Qt Test main macros do, so that test data can
    // be found relative to it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secret_store.moc"
