#include "models/agent_plan.h"
#include "support/fake_gesture_service.h"
#include "support/gesture_bus_peers.h"
#include "support/key_witness.h"
#include "support/private_display.h"
#include "support/private_system_bus.h"
#include "utils/file_io.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace Qt::StringLiterals;

namespace {

const QString agentService = u"org.swipeloom.Agent1"_s;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Applying a scheme on a desktop with the gesture service of Deepin 25, through the real
// command-line tool and the real gesture agent: the desktop takes what its slots hold, the agent
// the rest, and the agent is started by the apply through D-Bus activation on a session bus of
// the test's own. The desktop's recogniser is a connection on a private system bus; the window
// manager and the gesture service are fakes on that session bus; keys are watched on Xvfb.
class TestApplyAgent : public QObject {
    Q_OBJECT

    PrivateSystemBus m_systemBus;
    PrivateSystemBus m_sessionBus;
    PrivateDisplay m_display;
    KeyWitness m_keys;
    QTemporaryDir m_services;
    QTemporaryDir m_out;
    FakeWindowManager m_windowManager;
    std::unique_ptr<FakeGestureService> m_gestureService;
    std::unique_ptr<BusPeer> m_recogniser;

    QString out(const QString& name) const { return m_out.filePath(name); }

    // A command line that adds a line to a file of the test's folder each time it runs.
    QString appending(const QString& name) const {
        return u"echo "_s + name + u" >> '"_s + out(name) + u'\'';
    }

    static QDBusMessage busCall(const QString& method, const QVariantList& arguments) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                           u"org.freedesktop.DBus"_s, method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    }

    static bool agentRuns() {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(agentService).value();
    }

    // The agent's Status answer; null while it does not answer.
    static OrderedJson status() {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(agentService, u"/org/swipeloom/Agent1"_s, agentService,
                                           u"Status"_s),
            QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != u"s"_s) {
            return OrderedJson();
        }
        return OrderedJson::parse(reply.arguments().at(0).toString().toStdString(), nullptr, false);
    }

    // Whether the agent trusts the recogniser: it knows the owner of its name.
    bool agentHearsTheRecogniser() const {
        const OrderedJson answer = status();
        if (!answer.is_object() || !answer.contains("recognisers")) {
            return false;
        }
        for (const OrderedJson& recogniser : answer["recognisers"]) {
            if (recogniser["service"] == GestureEvents::deepinService.toStdString() &&
                recogniser["owner"] == m_recogniser->uniqueName().toStdString()) {
                return true;
            }
        }
        return false;
    }

    // The gestures the agent heard, as "swipe up 5", once it heard a 5-finger tap (which the
    // scheme does not bind) after everything sent before.
    QStringList heardUntilTap() {
        m_recogniser->emitEvent({u"tap"_s, u"none"_s, 5});
        QStringList heard;
        const bool settled = QTest::qWaitFor(
            [&] {
                const OrderedJson answer = status();
                if (!answer.is_object() || !answer["recent"].is_array() ||
                    answer["recent"].empty() || answer["recent"].back()["fingers"] != 5 ||
                    answer["recent"].back()["name"] != "tap") {
                    return false;
                }
                heard.clear();
                for (const OrderedJson& event : answer["recent"]) {
                    heard << QString::fromStdString(event["name"].get<std::string>()) + u' ' +
                                 QString::fromStdString(event["direction"].get<std::string>()) +
                                 u' ' + QString::number(event["fingers"].get<int>());
                }
                return true;
            },
            10000);
        return settled ? heard : QStringList{u"(the agent did not hear the tap)"_s};
    }

private Q_SLOTS:
    void initTestCase() {
        if (!PrivateDisplay::available()) {
            QSKIP("Xvfb is not installed (scripts/install-deps.sh installs it)");
        }
        QVERIFY(m_services.isValid() && m_out.isValid());
        QVERIFY(m_systemBus.start());
        QVERIFY(m_display.start());
        QVERIFY(m_keys.open(m_display.name()));
        // What the session bus passes on to the agent it starts, and what the tool sees: an X11
        // session whose system bus is the private one.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus.address().toUtf8());
        qputenv("DISPLAY", m_display.name().toUtf8());
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
        // The agent's service file, as installed, naming the program built here.
        FileIo::writeAtomically(m_services.filePath(agentService + u".service"_s),
                                "[D-BUS Service]\nName=" + agentService.toUtf8() +
                                    "\nExec=" SWIPELOOM_AGENT_PATH "\n");
        QVERIFY(m_sessionBus.start(m_services.path()));
        // Every session-bus connection of this process and of the tool goes to that bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_sessionBus.address().toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        QDBusConnection wm = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"wm"_s);
        QVERIFY(wm.registerObject(u"/com/deepin/wm"_s, &m_windowManager,
                                  QDBusConnection::ExportScriptableSlots));
        QVERIFY(wm.registerService(u"com.deepin.wm"_s));
        m_gestureService = std::make_unique<FakeGestureService>(FakeGestureService::Kind::daemon);
        QVERIFY(m_gestureService->start());
        m_recogniser = std::make_unique<BusPeer>(m_systemBus.address(), u"recogniser"_s);
        QVERIFY(m_recogniser->own(GestureEvents::deepinService));
        QVERIFY(!agentRuns());
    }

    void cleanupTestCase() {
        // The agent was started by the bus, not by this test: it is ended by its process id.
        if (QDBusConnection::sessionBus().isConnected() && agentRuns()) {
            const QDBusMessage pid = busCall(u"GetConnectionUnixProcessID"_s, {agentService});
            if (pid.type() == QDBusMessage::ReplyMessage) {
                ::kill(static_cast<pid_t>(pid.arguments().at(0).toUInt()), SIGTERM);
                QTRY_VERIFY_WITH_TIMEOUT(!agentRuns(), 10000);
            }
        }
        m_recogniser.reset();
        m_gestureService.reset();
        QDBusConnection::disconnectFromBus(u"wm"_s);
    }

    void eachBindingIsCarriedOutByWhoeverCan() {
        const QString schemes =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            u"/swipeloom/schemes"_s;
        QVERIFY(QDir().mkpath(schemes));
        const QString gestures =
            uR"([{"gesture":"swipe","direction":"up","fingers":5,"type":"commandline","command":)"_s +
            QString::fromStdString(OrderedJson(appending(u"five"_s).toStdString()).dump()) +
            uR"(},{"gesture":"pinch","direction":"in","fingers":3,"type":"shortcut",)"
            uR"("command":"Control_L+Alt_L+t"},)"
            uR"({"gesture":"tap","direction":"none","fingers":3,"type":"commandline","command":)"_s +
            QString::fromStdString(OrderedJson(appending(u"tap"_s).toStdString()).dump()) +
            uR"(},{"gesture":"swipe","direction":"down","fingers":4,"type":"built_in",)"
            uR"("command":"Minimize"}])"_s;
        FileIo::writeAtomically(
            schemes + u"/agent.json"_s,
            (uR"({"id":"44444444-4444-1444-8444-444444444444","name":"Beside","gestures":)"_s +
             gestures + u'}')
                .toUtf8());

        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"en_US.UTF-8"_s);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(SWIPELOOM_CLI_PATH), {u"apply"_s, u"Beside"_s, u"--yes"_s});
        QVERIFY(tool.waitForFinished(60000));
        const QByteArray said = tool.readAllStandardOutput();
        const QByteArray complained = tool.readAllStandardError();
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                 complained.constData());
        QVERIFY2(said.contains("agent: 5 × swipe up: "), said.constData());
        QVERIFY(said.contains("agent: 3 × pinch pinch-in: Control_L+Alt_L+t\n"));
        QVERIFY(said.contains("agent: 3 × tap: "));
        QVERIFY(said.contains("agent: 4 × swipe down: Minimize\n"));
        QVERIFY2(!complained.contains("left out"), complained.constData());
        // Started by the apply, through the bus's activation of the agent's name.
        QVERIFY2(said.contains("started the gesture agent\n"), said.constData());
        QVERIFY(agentRuns());
        // The desktop's own handler does nothing on the gestures the agent carries out.
        QCOMPARE(m_gestureService->actionOf(3, u"tap"_s, u"none"_s), u"Disable"_s);
        QCOMPARE(m_gestureService->actionOf(4, u"swipe"_s, u"down"_s), u"Disable"_s);
        QTRY_VERIFY_WITH_TIMEOUT(agentHearsTheRecogniser(), 10000);

        // Each gesture does its binding and nothing else.
        m_recogniser->emitEvent({u"swipe"_s, u"up"_s, 5});
        QTRY_COMPARE(readAll(out(u"five"_s)), QByteArray("five\n"));
        m_recogniser->emitEvent({u"pinch"_s, u"in"_s, 3});
        QTRY_COMPARE(m_keys.events(),
                     QStringList({u"press Control_L"_s, u"press Alt_L"_s, u"press t"_s,
                                  u"release t"_s, u"release Alt_L"_s, u"release Control_L"_s}));
        m_recogniser->emitEvent({u"tap"_s, u"none"_s, 3});
        QTRY_COMPARE(readAll(out(u"tap"_s)), QByteArray("tap\n"));
        m_recogniser->emitEvent({u"swipe"_s, u"down"_s, 4});
        QTRY_COMPARE(m_windowManager.calls, QStringList{u"PerformAction 3"_s});
        QCOMPARE(readAll(out(u"five"_s)), QByteArray("five\n"));
        QCOMPARE(m_keys.events().size(), 6);

        // The same signal from any other connection of the system bus does nothing.
        BusPeer forger(m_systemBus.address(), u"forger"_s);
        forger.emitEvent({u"swipe"_s, u"up"_s, 5});
        forger.emitEvent({u"swipe"_s, u"down"_s, 4});
        QCOMPARE(heardUntilTap(), QStringList({u"swipe up 5"_s, u"pinch in 3"_s, u"tap none 3"_s,
                                               u"swipe down 4"_s, u"tap none 5"_s}));
        QCOMPARE(status()["untrustedIgnored"].get<int>(), 2);
        QCOMPARE(readAll(out(u"five"_s)), QByteArray("five\n"));
        QCOMPARE(m_windowManager.calls, QStringList{u"PerformAction 3"_s});
        QCOMPARE(readAll(out(u"tap"_s)), QByteArray("tap\n"));
    }
};

QTEST_GUILESS_MAIN(TestApplyAgent)
#include "tst_apply_agent.moc"
