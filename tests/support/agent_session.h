#pragma once

// Header-only: a desktop session in which a scheme is applied and the real gesture agent carries
// out what the desktop cannot.

#include "models/scheme.h"
#include "support/fake_gesture_service.h"
#include "support/gesture_bus_peers.h"
#include "support/key_witness.h"
#include "support/private_display.h"
#include "support/private_system_bus.h"
#include "utils/file_io.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/types.h>

// Deepin 25 under X11, with the agent startable: a session bus of the test's own that knows the
// agent's service file (so that applying starts it through D-Bus activation) with the gesture
// service of dde-daemon 6.1 and a recording window manager on it, the desktop's recogniser as a
// connection to a private system bus, and Xvfb with an X client that records the keys it gets.
//
// start() points this process's session bus at the test's own, so it must come before anything
// of the process uses the session bus; the agent started by that bus gets the environment of
// the process at start() (XDG folders included).
class AgentSession {
public:
    static inline const QString agentService = QStringLiteral("org.swipeloom.Agent1");

    // Xvfb is needed (see PrivateDisplay::available()). Fails the current test when something
    // does not start.
    void start() {
        QVERIFY(m_services.isValid() && m_out.isValid());
        QVERIFY(m_systemBus.start());
        QVERIFY(m_display.start());
        QVERIFY(m_keys.open(m_display.name()));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus.address().toUtf8());
        qputenv("DISPLAY", m_display.name().toUtf8());
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
        // The agent's service file, as installed, naming the program built here.
        FileIo::writeAtomically(m_services.filePath(agentService + QStringLiteral(".service")),
                                "[D-BUS Service]\nName=" + agentService.toUtf8() +
                                    "\nExec=" SWIPELOOM_AGENT_PATH "\n");
        QVERIFY(m_sessionBus.start(m_services.path()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_sessionBus.address().toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        QDBusConnection wm =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("wm"));
        QVERIFY(wm.registerObject(QStringLiteral("/com/deepin/wm"), &m_windowManager,
                                  QDBusConnection::ExportScriptableSlots));
        QVERIFY(wm.registerService(QStringLiteral("com.deepin.wm")));
        m_gestureService = std::make_unique<FakeGestureService>(FakeGestureService::Kind::daemon);
        QVERIFY(m_gestureService->start());
        m_recogniser =
            std::make_unique<BusPeer>(m_systemBus.address(), QStringLiteral("recogniser"));
        QVERIFY(m_recogniser->own(GestureEvents::deepinService));
        QVERIFY(!agentRuns());
    }

    // The agent was started by the bus, not by the test: it is ended by its process id.
    ~AgentSession() {
        if (QDBusConnection::sessionBus().isConnected() && agentRuns()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("GetConnectionUnixProcessID"));
            call << agentService;
            const QDBusMessage pid = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
            if (pid.type() == QDBusMessage::ReplyMessage) {
                ::kill(static_cast<pid_t>(pid.arguments().at(0).toUInt()), SIGTERM);
                if (!QTest::qWaitFor([] { return !agentRuns(); }, 10000)) {
                    qWarning("the gesture agent did not end");
                }
            }
        }
        m_recogniser.reset();
        m_gestureService.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("wm"));
    }

    static bool agentRuns() {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(agentService).value();
    }

    FakeGestureService& gestureService() { return *m_gestureService; }

    // The scheme's "gestures": a 5-finger swipe up and a 3-finger tap that each run a command
    // line, a pinch that sends Ctrl+Alt+T and Minimize on a 4-finger swipe down; none of them
    // is one the desktop's service holds.
    QString gesturesJson() const {
        const auto command = [this](const char* name) {
            const QString file = m_out.filePath(QString::fromLatin1(name));
            const QString line = QStringLiteral("echo ") + QString::fromLatin1(name) +
                                 QStringLiteral(" >> '") + file + u'\'';
            return QString::fromStdString(OrderedJson(line.toStdString()).dump());
        };
        return QStringLiteral(R"([{"gesture":"swipe","direction":"up","fingers":5,)"
                              R"("type":"commandline","command":%1},)"
                              R"({"gesture":"pinch","direction":"in","fingers":3,)"
                              R"("type":"shortcut","command":"Control_L+Alt_L+t"},)"
                              R"({"gesture":"tap","direction":"none","fingers":3,)"
                              R"("type":"commandline","command":%2},)"
                              R"({"gesture":"swipe","direction":"down","fingers":4,)"
                              R"("type":"built_in","command":"Minimize"}])")
            .arg(command("five"), command("tap"));
    }

    // After applying that scheme: the agent runs, the desktop's gestures of its bindings are
    // off, each gesture does exactly its binding, and the same signals from another connection
    // of the system bus do nothing. Fails the current test otherwise.
    void checkEachGestureDoesItsBinding() {
        QVERIFY(agentRuns());
        QCOMPARE(m_gestureService->actionOf(3, QStringLiteral("tap"), QStringLiteral("none")),
                 QStringLiteral("Disable"));
        QCOMPARE(m_gestureService->actionOf(4, QStringLiteral("swipe"), QStringLiteral("down")),
                 QStringLiteral("Disable"));
        QTRY_VERIFY_WITH_TIMEOUT(agentHearsTheRecogniser(), 10000);

        const QStringList keys{
            QStringLiteral("press Control_L"), QStringLiteral("press Alt_L"),
            QStringLiteral("press t"),         QStringLiteral("release t"),
            QStringLiteral("release Alt_L"),   QStringLiteral("release Control_L")};
        const QStringList minimized{QStringLiteral("PerformAction 3")};
        m_recogniser->emitEvent({QStringLiteral("swipe"), QStringLiteral("up"), 5});
        QTRY_COMPARE(written("five"), QByteArray("five\n"));
        m_recogniser->emitEvent({QStringLiteral("pinch"), QStringLiteral("in"), 3});
        QTRY_COMPARE(m_keys.events(), keys);
        m_recogniser->emitEvent({QStringLiteral("tap"), QStringLiteral("none"), 3});
        QTRY_COMPARE(written("tap"), QByteArray("tap\n"));
        m_recogniser->emitEvent({QStringLiteral("swipe"), QStringLiteral("down"), 4});
        QTRY_COMPARE(m_windowManager.calls, minimized);

        BusPeer forger(m_systemBus.address(), QStringLiteral("forger"));
        forger.emitEvent({QStringLiteral("swipe"), QStringLiteral("up"), 5});
        forger.emitEvent({QStringLiteral("swipe"), QStringLiteral("down"), 4});
        QCOMPARE(heardUntilUnboundTap(),
                 QStringList({QStringLiteral("swipe up 5"), QStringLiteral("pinch in 3"),
                              QStringLiteral("tap none 3"), QStringLiteral("swipe down 4"),
                              QStringLiteral("tap none 5")}));
        QCOMPARE(status()["untrustedIgnored"].get<int>(), 2);
        // Each binding ran once.
        QCOMPARE(written("five"), QByteArray("five\n"));
        QCOMPARE(written("tap"), QByteArray("tap\n"));
        QCOMPARE(m_keys.events(), keys);
        QCOMPARE(m_windowManager.calls, minimized);
    }

private:
    PrivateSystemBus m_systemBus;
    PrivateSystemBus m_sessionBus;
    PrivateDisplay m_display;
    KeyWitness m_keys;
    QTemporaryDir m_services;
    QTemporaryDir m_out;
    FakeWindowManager m_windowManager;
    std::unique_ptr<FakeGestureService> m_gestureService;
    std::unique_ptr<BusPeer> m_recogniser;

    QByteArray written(const char* name) const {
        QFile file(m_out.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The agent's Status answer; null while it does not answer.
    static OrderedJson status() {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(agentService, QStringLiteral("/org/swipeloom/Agent1"),
                                           agentService, QStringLiteral("Status")),
            QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage ||
            reply.signature() != QStringLiteral("s")) {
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
    QStringList heardUntilUnboundTap() {
        m_recogniser->emitEvent({QStringLiteral("tap"), QStringLiteral("none"), 5});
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
        return settled ? heard : QStringList{QStringLiteral("(the agent did not hear the tap)")};
    }
};
