/*
 * Runs the real agent and command-line programs against a private system bus, a private X display
 * and a fake window manager on the session bus. A test writes a plan, starts the agent, and sends
 * gesture signals from a bus peer that owns the recogniser's name. It then judges the result by
 * the agent's Status answer, the files that commands leave behind, the key events seen on the
 * display, the calls the window manager received and the agent's printed lines. Since all of these
 * arrive asynchronously, tests first wait for the agent to see the recogniser and then send a
 * sentinel gesture to learn that earlier ones were handled.
 */
#include "models/agent_plan.h"
#include "support/files.h"
#include "support/gesture_bus_peers.h"
#include "support/key_witness.h"
#include "support/private_display.h"
#include "support/private_system_bus.h"
#include "utils/file_io.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString deepinService = GestureEvents::deepinService;
const QString deepinPath = GestureEvents::deepinPath;
const QString olderService = GestureEvents::olderService;
const QString olderPath = GestureEvents::olderPath;

// The slot no plan of these tests binds: its arrival in the agent's list of events shows that
// everything sent before it was handled.
const QStringList sentinel{u"tap"_s, u"none"_s, u"5"_s};

// The command-line tool speaks the app's language; these tests read its English texts.
void inEnglish(QProcess& process) {
    // LC_ALL outranks LANG and the other LC_ variables, so the session's own language does not
    // reach the tool. Call this before start(), which is when QProcess hands the environment over.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"en_US.UTF-8"_s);
    process.setProcessEnvironment(environment);
}

} // namespace

// Whatever program owns the agent's name, answering what it likes.
class FakeAgent : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.swipeloom.Agent1")
public:
    // Returned as it stands, so a test can serve broken JSON; set it before the service name is
    // registered.
    QString answer;

public Q_SLOTS:
    // The object is exported with ExportScriptableSlots, so without Q_SCRIPTABLE the bus would not
    // offer this slot.
    Q_SCRIPTABLE QString Status() { return answer; }
};

// The buses, the display and the window manager serve the whole run, while init() and cleanup()
// give each test its own folder, recogniser and agent. Members are destroyed in reverse order, so
// the agent and the peers go before the display and the system bus they are connected to.
class TestAgent : public QObject {
    Q_OBJECT

private:
    PrivateSystemBus m_systemBus;
    PrivateDisplay m_display;
    KeyWitness m_keys;
    FakeWindowManager m_windowManager;
    std::unique_ptr<QTemporaryDir> m_out;
    std::unique_ptr<BusPeer> m_recogniser;
    std::unique_ptr<QProcess> m_agent;
    // Everything the current agent has printed, not just the latest part, so tests can count how
    // often a message appeared. startAgent() empties it.
    QByteArray m_output;
    // Grows over the whole run and is not reset by init(), so every peer gets a connection name of
    // its own: peer1, peer2 and so on. QtDBus hands back the existing connection when a name is
    // used again.
    int m_peers = 0;

    std::unique_ptr<BusPeer> peer() {
        return std::make_unique<BusPeer>(m_systemBus.address(),
                                         u"peer"_s + QString::number(++m_peers));
    }

    QString out(const QString& name) const { return m_out->filePath(name); }

    // A command line whose trace is a file in the test's folder.
    QString touching(const QString& name) const { return u"echo ran > '"_s + out(name) + u'\''; }

    // Bare file names sorted by name, so a test can compare the whole list and also notice a file
    // that should not be there.
    QStringList outFiles() const { return QDir(m_out->path()).entryList(QDir::Files, QDir::Name); }

    static void writePlan(const std::vector<AgentBinding>& bindings) {
        AgentPlan plan;
        plan.bindings = bindings;
        plan.write(AgentPlan::path());
    }

    // Starts the agent with the private system bus and display, while the session bus comes from
    // the inherited environment and is the one status() asks. Standard error is merged into
    // standard output so that output() sees both. Returns null when the program cannot be started,
    // and m_agent then keeps its former value.
    QProcess* startAgent() {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_systemBus.address());
        environment.insert(u"DISPLAY"_s, m_display.name());
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(SWIPELOOM_AGENT_PATH), {});
        if (!process->waitForStarted()) {
            return nullptr;
        }
        m_agent = std::move(process);
        m_output.clear();
        return m_agent.get();
    }

    // Asks the agent to end and kills it after five seconds. Does nothing harmful when no agent
    // was started or it has already ended, so cleanup() can call it after any test.
    void stopAgent() {
        if (m_agent && m_agent->state() != QProcess::NotRunning) {
            m_agent->terminate();
            if (!m_agent->waitForFinished(5000)) {
                m_agent->kill();
                m_agent->waitForFinished();
            }
        }
        m_agent.reset();
    }

    // What the agent printed so far. A line printed before the agent answered a call is in the
    // pipe by the time the answer is here: one turn of the loop reads it.
    const QByteArray& output() {
        if (m_agent) {
            QCoreApplication::processEvents();
            m_output += m_agent->readAll();
        }
        return m_output;
    }

    // The agent's Status answer; null while it does not answer.
    static OrderedJson status() {
        const QDBusMessage call =
            QDBusMessage::createMethodCall(u"org.swipeloom.Agent1"_s, u"/org/swipeloom/Agent1"_s,
                                           u"org.swipeloom.Agent1"_s, u"Status"_s);
        // Blocks without running this process's event loop, for at most two seconds. Calls to the
        // fake window manager, which lives in this process, wait meanwhile; tests therefore check
        // its list with QTRY_COMPARE even after the agent has reported the call.
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != u"s"_s) {
            return OrderedJson();
        }
        // With exceptions switched off, text that is not JSON gives a discarded value, which is no
        // object; callers test is_object() before reading members.
        return OrderedJson::parse(reply.arguments().at(0).toString().toStdString(), nullptr, false);
    }

    // An empty result means that the agent lists the service and sees no owner. The two texts in
    // parentheses stand for the other cases and can equal neither an empty string nor a bus name
    // such as ":1.5", so a wait for either does not end too early.
    static QString ownerSeen(const OrderedJson& answer, const QString& service) {
        if (!answer.is_object()) {
            return u"(no answer)"_s;
        }
        for (const OrderedJson& recogniser : answer["recognisers"]) {
            if (recogniser["service"] == service.toStdString()) {
                return recogniser["owner"].is_string()
                           ? QString::fromStdString(recogniser["owner"].get<std::string>())
                           : QString();
            }
        }
        return u"(not listed)"_s;
    }

    // A number of the agent's Status answer; -1 while it does not answer.
    static qint64 counter(const char* key) {
        // A missing key or a value that is no integer also gives -1. Tests that expect 0 or more
        // therefore keep waiting, whereas cleanup() accepts -1 as nothing left to wait for.
        const OrderedJson answer = status();
        return answer.is_object() && answer.contains(key) && answer[key].is_number_integer()
                   ? answer[key].get<qint64>()
                   : -1;
    }

    // Any value that is not a string becomes empty, so a wrong type fails the comparison instead
    // of throwing.
    static QString text(const OrderedJson& value) {
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    }

    static QString planState(const OrderedJson& answer) {
        return answer.is_object()
                   ? QString::fromStdString(answer["plan"]["state"].get<std::string>())
                   : QString();
    }

    // Waits until the agent knows the service's owner (empty: that nobody owns it).
    static bool agentSees(const QString& service, const QString& owner) {
        // Polls for up to ten seconds. Tests call it after a name changes hands, because a signal
        // sent before the agent knows the new owner would be ignored as a stranger's.
        return QTest::qWaitFor([&] { return ownerSeen(status(), service) == owner; }, 10000);
    }

    // Sends the sentinel and waits for the agent to list it; the agent's list of events then.
    OrderedJson settle(BusPeer& recogniser, const QString& path = deepinPath) {
        // Signals from one peer arrive in the order they were sent, so once the sentinel is the
        // newest entry, the peer's earlier gestures have been dealt with. The returned list still
        // ends with the sentinel's own entry; on a timeout it is null.
        recogniser.emitEvent({sentinel[0], sentinel[1], sentinel[2].toInt()}, path);
        OrderedJson answer;
        const bool settled = QTest::qWaitFor(
            [&] {
                answer = status();
                if (!answer.is_object() || answer["recent"].empty()) {
                    return false;
                }
                // The newest entry stands last. Use settle() once per agent run: a second call
                // could find the first sentinel still in last place and return before the new
                // events were handled.
                const OrderedJson& last = answer["recent"].back();
                return last["name"] == "tap" && last["fingers"] == 5;
            },
            10000);
        return settled ? answer["recent"] : OrderedJson();
    }

    static QStringList doneOf(const OrderedJson& recent) {
        QStringList done;
        for (const OrderedJson& heard : recent) {
            done << QString::fromStdString(heard["done"].get<std::string>());
        }
        return done;
    }

    // Starts the agent on the plan and waits until it runs it and hears the recogniser.
    bool startRunning(const std::vector<AgentBinding>& bindings) {
        // The plan is written before the agent starts. The wait then needs both conditions: with
        // the plan running but the owner unknown, the test's first gesture would be lost, and with
        // the owner known but no plan it would do nothing.
        writePlan(bindings);
        if (!startAgent()) {
            return false;
        }
        return QTest::qWaitFor(
            [this] {
                const OrderedJson answer = status();
                return planState(answer) == u"running"_s &&
                       ownerSeen(answer, deepinService) == m_recogniser->uniqueName();
            },
            10000);
    }

private Q_SLOTS:
    void initTestCase() {
        // Skipping here, in initTestCase(), skips every test of the class.
        if (!PrivateDisplay::available()) {
            QSKIP("Xvfb is not installed (scripts/install-deps.sh installs it)");
        }
        QVERIFY(m_systemBus.start());
        QVERIFY(m_display.start());
        QVERIFY(m_keys.open(m_display.name()));
        // The window manager has a connection of its own, so that a test can take its name away
        // without touching the session connection that status() uses. The object is registered
        // before the name, so whoever sees the name finds the object behind it.
        QDBusConnection wm = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"wm"_s);
        QVERIFY(wm.registerObject(u"/com/deepin/wm"_s, &m_windowManager,
                                  QDBusConnection::ExportScriptableSlots));
        QVERIFY(wm.registerService(u"com.deepin.wm"_s));
    }

    void init() {
        m_out = std::make_unique<QTemporaryDir>();
        QVERIFY(m_out->isValid());
        // The plan's path is the same for all tests, so the former test's plan would otherwise be
        // read by the next agent.
        QFile::remove(AgentPlan::path());
        m_recogniser = peer();
        // The recogniser owns its name before any agent starts; startRunning() waits for exactly
        // this owner.
        QVERIFY(m_recogniser->own(deepinService));
        m_windowManager.calls.clear();
        m_windowManager.multitasking = false;
        m_windowManager.desktopShown = false;
        m_keys.clear();
    }

    void cleanup() {
        // Lets commands that wait for it end, whatever the test did.
        FileIo::writeAtomically(out(u"release"_s), "");
        if (m_agent && m_agent->state() == QProcess::Running) {
            // Commands write into the test's temporary folder, so they must have ended before
            // init() replaces it. This has to precede stopAgent(), because only the agent can tell
            // how many are left.
            QTRY_VERIFY(counter("commandsRunning") <= 0);
        }
        stopAgent();
        m_recogniser.reset();
        // A test that took the window manager away may have failed before it came back.
        QDBusConnection(u"wm"_s).registerService(u"com.deepin.wm"_s);
    }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus(u"wm"_s); }

    // One gesture, the binding of its slot, and nothing else: the other bindings of the plan
    // (one of each kind) do nothing.
    void carriesOutTheBindingOfTheSlot_data() {
        // "files", "keys" and "calls" are the complete traces expected of each kind, so an empty
        // list says that nothing of that kind may happen. "done" is the agent's own account of the
        // gesture.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("done");
        const auto row = [](const char* name, GestureType type, const QString& command,
                            const QStringList& files, const QStringList& keys,
                            const QStringList& calls, const QString& done) {
            QTest::newRow(name) << int(type) << command << files << keys << calls << done;
        };
        using T = GestureType;
        // The "@" stands for a command that touches the named file. The path cannot be built here,
        // since data functions run before init() has made the folder of the row.
        row("command line", T::commandline, u"@bound"_s, {u"bound"_s}, {}, {},
            u"commandline started"_s);
        // Keys go down in the order written and come up in reverse, so the modifiers are held for
        // as long as the last key is down.
        row("shortcut", T::shortcut, u"Control_L+Alt_L+t"_s, {},
            {u"press Control_L"_s, u"press Alt_L"_s, u"press t"_s, u"release t"_s,
             u"release Alt_L"_s, u"release Control_L"_s},
            {}, u"shortcut sent"_s);
        // On this keyboard "plus" is the shifted level of the "equal" key, so the agent has to add
        // Shift_L by itself, after the modifiers that were given.
        row("a shifted keysym", T::shortcut, u"Control_L+plus"_s, {},
            {u"press Control_L"_s, u"press Shift_L"_s, u"press equal"_s, u"release equal"_s,
             u"release Shift_L"_s, u"release Control_L"_s},
            {}, u"shortcut sent"_s);
        // "A" needs Shift as well, but the shortcut already holds it: Shift_L must appear once,
        // not twice.
        row("shifted, with Shift given", T::shortcut, u"Shift_L+Control_L+A"_s, {},
            {u"press Shift_L"_s, u"press Control_L"_s, u"press a"_s, u"release a"_s,
             u"release Control_L"_s, u"release Shift_L"_s},
            {}, u"shortcut sent"_s);
        row("a single key", T::shortcut, u"F5"_s, {}, {u"press F5"_s, u"release F5"_s}, {},
            u"shortcut sent"_s);
        row("ShowWorkspace", T::built_in, u"ShowWorkspace"_s, {}, {}, {u"PerformAction 1"_s},
            u"built_in ShowWorkspace: called PerformAction"_s);
        row("ToggleMaximize", T::built_in, u"ToggleMaximize"_s, {}, {}, {u"PerformAction 2"_s},
            u"built_in ToggleMaximize: called PerformAction"_s);
        row("Minimize", T::built_in, u"Minimize"_s, {}, {}, {u"PerformAction 3"_s},
            u"built_in Minimize: called PerformAction"_s);
        row("ShowWindow", T::built_in, u"ShowWindow"_s, {}, {}, {u"PerformAction 6"_s},
            u"built_in ShowWindow: called PerformAction"_s);
        row("ShowAllWindow", T::built_in, u"ShowAllWindow"_s, {}, {}, {u"PerformAction 7"_s},
            u"built_in ShowAllWindow: called PerformAction"_s);
        // The forward and the reverse built-ins call the same method and differ only in its
        // argument, false here and true in the next row. The workspace pair below works the same
        // way.
        row("SwitchApplication", T::built_in, u"SwitchApplication"_s, {}, {},
            {u"SwitchApplication false"_s},
            u"built_in SwitchApplication: called SwitchApplication"_s);
        row("ReverseSwitchApplication", T::built_in, u"ReverseSwitchApplication"_s, {}, {},
            {u"SwitchApplication true"_s},
            u"built_in ReverseSwitchApplication: called SwitchApplication"_s);
        row("SwitchWorkspace", T::built_in, u"SwitchWorkspace"_s, {}, {},
            {u"SwitchToWorkspace false"_s},
            u"built_in SwitchWorkspace: called SwitchToWorkspace"_s);
        row("ReverseSwitchWorkspace", T::built_in, u"ReverseSwitchWorkspace"_s, {}, {},
            {u"SwitchToWorkspace true"_s},
            u"built_in ReverseSwitchWorkspace: called SwitchToWorkspace"_s);
        row("SplitWindowLeft", T::built_in, u"SplitWindowLeft"_s, {}, {}, {u"TileActiveWindow 1"_s},
            u"built_in SplitWindowLeft: called TileActiveWindow"_s);
        row("SplitWindowRight", T::built_in, u"SplitWindowRight"_s, {}, {},
            {u"TileActiveWindow 2"_s}, u"built_in SplitWindowRight: called TileActiveWindow"_s);
        row("MoveWindow", T::built_in, u"MoveWindow"_s, {}, {}, {u"BeginToMoveActiveWindow"_s},
            u"built_in MoveWindow: called BeginToMoveActiveWindow"_s);
        // This built-in asks for two states before it acts. init() sets both to false, so
        // PerformAction follows here; the outcome only says that the window manager was asked, as
        // the action depends on its replies.
        row("Handle4Or5FingersSwipeUp", T::built_in, u"Handle4Or5FingersSwipeUp"_s, {}, {},
            {u"GetMultiTaskingStatus"_s, u"GetIsShowDesktop"_s, u"PerformAction 1"_s},
            u"built_in Handle4Or5FingersSwipeUp: asked the window manager"_s);
    }

    void carriesOutTheBindingOfTheSlot() {
        QFETCH(int, type);
        QFETCH(QString, command);
        QFETCH(QStringList, files);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, calls);
        QFETCH(QString, done);
        if (command.startsWith(u'@')) {
            command = touching(command.mid(1));
        }
        // A pinch with five fingers: a slot the desktop's own handler cannot hold.
        QVERIFY(startRunning({
            {Gesture::pinch, GestureDirection::pinch_in, 5, GestureType(type), command},
            {Gesture::swipe, GestureDirection::up, 5, GestureType::commandline,
             touching(u"other"_s)},
            {Gesture::pinch, GestureDirection::pinch_in, 4, GestureType::shortcut, u"x"_s},
            {Gesture::pinch, GestureDirection::pinch_out, 5, GestureType::built_in,
             u"MoveWindow"_s},
        }));
        m_recogniser->emitEvent({u"pinch"_s, u"in"_s, 5});
        const OrderedJson recent = settle(*m_recogniser);
        // Exactly two entries, the pinch and the sentinel, show that one gesture led to one action
        // although the plan holds three more bindings, two of them sharing its gesture or its
        // finger count.
        QCOMPARE(doneOf(recent), QStringList({done, u"nothing: not bound"_s}));
        // The agent reports a command as started, not as finished, and key events and bus calls
        // travel on their own ways, so each trace is waited for.
        QTRY_COMPARE(outFiles(), files);
        QTRY_COMPARE(m_keys.events(), keys);
        QTRY_COMPARE(m_windowManager.calls, calls);
        QCOMPARE(text(recent[0]["name"]), u"pinch"_s);
        QCOMPARE(text(recent[0]["direction"]), u"in"_s);
        QCOMPARE(recent[0]["fingers"].get<int>(), 5);
    }

    // The agent runs its own loops without GLib, which is no business of the commands it
    // starts: they get the session's environment as the agent got it.
    void commandsGetTheSessionsEnvironment() {
        const QString file = out(u"environment"_s);
        QVERIFY(startRunning({{Gesture::swipe, GestureDirection::up, 5, GestureType::commandline,
                               u"env > '"_s + file + u"'"_s}}));
        m_recogniser->emitEvent({u"swipe"_s, u"up"_s, 5});
        // The shell creates the file empty before env writes to it, so waiting for its mere
        // existence could read nothing.
        QTRY_VERIFY(QFileInfo(file).size() > 0);
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray environment = written.readAll();
        // The leading newline keeps names that merely end in DISPLAY, such as WAYLAND_DISPLAY,
        // from matching.
        QVERIFY(environment.contains("\nDISPLAY="));
        QVERIFY2(!environment.contains("QT_NO_GLIB"), environment.constData());
    }

    // The agent lives in every session all day: of the core's libraries it loads only what its
    // code calls (each loaded library costs resident pages).
    void loadsNoLibraryOfTheWindowsParts() {
        QVERIFY(startRunning({}));
        // Linux lists every file mapped into a process here, shared libraries included. The agent
        // is already running its plan and talking to both buses, so libraries loaded during
        // start-up are in the list.
        QFile maps(u"/proc/"_s + QString::number(m_agent->processId()) + u"/maps"_s);
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        // Shows that the list was really read; with an empty one, the checks for absent libraries
        // below would pass without meaning anything.
        QVERIFY(mapped.contains("libQt6DBus"));
        for (const char* library :
             {"libqt6keychain", "libgio-2.0", "libgobject-2.0", "libQt6Gui", "libQt6Network"}) {
            QVERIFY2(!mapped.contains(library), library);
        }
    }

    void swipesWithManyFingersFollowTheView_data() {
        QTest::addColumn<QString>("builtIn");
        QTest::addColumn<bool>("multitasking");
        QTest::addColumn<QStringList>("calls");
        // The two questions come first in each row. Whether PerformAction 1 follows depends on the
        // view: the same call opens it when closed and closes it when open, so "up" on an open
        // view has to stop after asking.
        const QStringList asked{u"GetMultiTaskingStatus"_s, u"GetIsShowDesktop"_s};
        QTest::newRow("up opens the view") << u"Handle4Or5FingersSwipeUp"_s << false
                                           << (asked + QStringList{u"PerformAction 1"_s});
        QTest::newRow("up leaves an open view") << u"Handle4Or5FingersSwipeUp"_s << true << asked;
        QTest::newRow("down closes the view") << u"Handle4Or5FingersSwipeDown"_s << true
                                              << (asked + QStringList{u"PerformAction 1"_s});
    }

    void swipesWithManyFingersFollowTheView() {
        QFETCH(QString, builtIn);
        QFETCH(bool, multitasking);
        QFETCH(QStringList, calls);
        m_windowManager.multitasking = multitasking;
        // Even the "down" built-in is bound to a swipe up: its name decides what it does, not the
        // direction of the gesture that triggers it.
        QVERIFY(startRunning(
            {{Gesture::swipe, GestureDirection::up, 4, GestureType::built_in, builtIn}}));
        m_recogniser->emitEvent({u"swipe"_s, u"up"_s, 4});
        QVERIFY(!settle(*m_recogniser).is_null());
        QTRY_COMPARE(m_windowManager.calls, calls);
    }

    void saysOnceThatTheWindowManagerIsMissing() {
        QVERIFY(startRunning({{Gesture::pinch, GestureDirection::pinch_out, 3,
                               GestureType::built_in, u"Minimize"_s}}));
        QDBusConnection wm = QDBusConnection(u"wm"_s);
        QVERIFY(wm.unregisterService(u"com.deepin.wm"_s));
        for (int i = 0; i < 3; ++i) {
            m_recogniser->emitEvent({u"pinch"_s, u"out"_s, 3});
        }
        QVERIFY(!settle(*m_recogniser).is_null());
        // Three failed calls must give a single line. The failure is known only once the bus has
        // answered the call, which may be after the sentinel was handled, hence the wait.
        QTRY_COMPARE(output().count("the window manager did not take a call"), 1);
        // Back: its calls go through again, and the next failure is reported anew.
        QVERIFY(wm.registerService(u"com.deepin.wm"_s));
        m_recogniser->emitEvent({u"pinch"_s, u"out"_s, 3});
        // Exactly one call: the three made while the name was gone are not delivered later.
        QTRY_COMPARE(m_windowManager.calls, QStringList{u"PerformAction 3"_s});
        QVERIFY(wm.unregisterService(u"com.deepin.wm"_s));
        m_recogniser->emitEvent({u"pinch"_s, u"out"_s, 3});
        QTRY_COMPARE(output().count("the window manager did not take a call"), 2);
        QVERIFY(wm.registerService(u"com.deepin.wm"_s));
    }

    void ignoresWhatIsNotTheRecognisers() {
        QVERIFY(startRunning({{Gesture::swipe, GestureDirection::up, 5, GestureType::commandline,
                               touching(u"forged"_s)}}));
        // Any program on the system bus may send a signal of that shape.
        const std::unique_ptr<BusPeer> forger = peer();
        // The forger sends the bound gesture on both object paths but owns neither service name.
        // These two signals are the ones that untrustedIgnored counts below.
        forger->emitEvent({u"swipe"_s, u"up"_s, 5});
        forger->emitEvent({u"swipe"_s, u"up"_s, 5}, olderPath);
        // The recogniser's own touchscreen events are the desktop's.
        m_recogniser->emitEvent({u"touch swipe"_s, u"up"_s, 5});
        // Arguments of other types, or too few.
        m_recogniser->emitRaw({u"swipe"_s, u"up"_s, u"5"_s});
        m_recogniser->emitRaw({u"swipe"_s, u"up"_s});
        // A name no gesture has, however long: shown shortened.
        m_recogniser->emitEvent({QString(100000, u'x'), u"up"_s, 5});
        const OrderedJson recent = settle(*m_recogniser);
        // Only the overlong name and the sentinel are listed. The touchscreen event and the two
        // malformed signals leave no entry, and they do not count as untrusted either, since they
        // come from the recogniser itself.
        QCOMPARE(doneOf(recent), QStringList({u"nothing: not bound"_s, u"nothing: not bound"_s}));
        QCOMPARE(text(recent[0]["name"]), QString(64, u'x'));
        QCOMPARE(counter("untrustedIgnored"), 2);
        QCOMPARE(outFiles(), QStringList());
    }

    void followsTheRecognisersOwner() {
        QVERIFY(startRunning({{Gesture::swipe, GestureDirection::down, 3, GestureType::commandline,
                               u"echo >> '"_s + out(u"runs"_s) + u"'"_s}}));
        m_recogniser->emitEvent({u"swipe"_s, u"down"_s, 3});
        QTRY_VERIFY(QFile::exists(out(u"runs"_s)));

        // The recogniser goes away and comes back as another connection.
        m_recogniser->leave();
        // Waiting until the agent sees no owner makes sure that it noticed the departure, so the
        // later wait tests a real change of owner.
        QVERIFY(agentSees(deepinService, QString()));
        m_recogniser = peer();
        QVERIFY(m_recogniser->own(deepinService));
        QVERIFY(agentSees(deepinService, m_recogniser->uniqueName()));
        QFile::remove(out(u"runs"_s));
        m_recogniser->emitEvent({u"swipe"_s, u"down"_s, 3});
        QTRY_VERIFY(QFile::exists(out(u"runs"_s)));

        // An owner that gives the name up is no longer heard, although it is still there.
        const std::unique_ptr<BusPeer> successor = peer();
        // Only the name is given up; the connection stays open and can still send signals, which
        // the agent must now ignore.
        QVERIFY(m_recogniser->release(deepinService));
        QVERIFY(successor->own(deepinService));
        QVERIFY(agentSees(deepinService, successor->uniqueName()));
        QFile::remove(out(u"runs"_s));
        m_recogniser->emitEvent({u"swipe"_s, u"down"_s, 3});
        const OrderedJson recent = settle(*successor);
        QCOMPARE(doneOf(recent).last(), u"nothing: not bound"_s);
        // Two commands, one before the recogniser left and one after it came back. The swipe sent
        // after the name was released must not add a third.
        QCOMPARE(doneOf(recent).count(u"commandline started"_s), 2);
        QVERIFY(!QFile::exists(out(u"runs"_s)));
    }

    void hearsTheOlderDesktopsRecogniser() {
        QVERIFY(startRunning({{Gesture::tap, GestureDirection::none, 4, GestureType::commandline,
                               touching(u"tapped"_s)}}));
        const std::unique_ptr<BusPeer> older = peer();
        QVERIFY(older->own(olderService));
        // startRunning() waits only for the newer service's owner, so the older one has to be
        // awaited separately before its first signal.
        QVERIFY(agentSees(olderService, older->uniqueName()));
        older->emitEvent({u"tap"_s, u"none"_s, 4}, olderPath);
        QCOMPARE(doneOf(settle(*older, olderPath)),
                 QStringList({u"commandline started"_s, u"nothing: not bound"_s}));
        QTRY_COMPARE(outFiles(), QStringList{u"tapped"_s});
    }

    void oneGestureIsOneActionOnBothObjects() {
        QVERIFY(startRunning({{Gesture::swipe, GestureDirection::up, 3, GestureType::commandline,
                               u"echo >> '"_s + out(u"runs"_s) + u"'"_s}}));
        // A recogniser that owns both names and sends each gesture on both of its objects.
        QVERIFY(m_recogniser->own(olderService));
        QVERIFY(agentSees(olderService, m_recogniser->uniqueName()));
        // Two gestures on two objects make four signals, yet only two commands may start. Doing it
        // twice also shows that a real repetition is not swallowed as a duplicate.
        for (int i = 0; i < 2; ++i) {
            m_recogniser->emitEvent({u"swipe"_s, u"up"_s, 3});
            m_recogniser->emitEvent({u"swipe"_s, u"up"_s, 3}, olderPath);
        }
        QCOMPARE(doneOf(settle(*m_recogniser)),
                 QStringList({u"commandline started"_s, u"commandline started"_s,
                              u"nothing: not bound"_s}));
        // Each echo appends one newline, so the file's content is the number of runs.
        QTRY_COMPARE(readAll(out(u"runs"_s)), QByteArray("\n\n"));
    }

    void startsABoundedNumberOfCommands() {
        // Each command leaves a file and waits for the release file (at most 30 s).
        const QString command = u"touch '"_s + m_out->path() +
                                u"'/started.$$; n=0; while [ ! -e '"_s + out(u"release"_s) +
                                u"' ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done"_s;
        // The shell's process number in "started.$$" gives each command its own file, so counting
        // files counts started commands. The loop ends after 600 rounds of 0.05 s, which is 30 s,
        // even if the release file never comes.
        QVERIFY(startRunning(
            {{Gesture::swipe, GestureDirection::left, 3, GestureType::commandline, command}}));
        for (int i = 0; i < 1000; ++i) {
            m_recogniser->emitEvent({u"swipe"_s, u"left"_s, 3});
        }
        // Waiting for all 1000 events makes the next check meaningful: by then 8 commands run and
        // the other 992 were dropped, with one printed line for all of them.
        QTRY_COMPARE_WITH_TIMEOUT(counter("eventsHeard"), 1000, 20000);
        QCOMPARE(counter("commandsRunning"), 8);
        QTRY_COMPARE(outFiles().size(), 8);
        QCOMPARE(doneOf(status()["recent"]).last(),
                 u"commandline dropped: 8 commands still running"_s);
        QCOMPARE(output().count("commands are still running"), 1);

        // Finished commands are reaped and free their places.
        FileIo::writeAtomically(out(u"release"_s), "");
        QTRY_COMPARE_WITH_TIMEOUT(counter("commandsRunning"), 0, 10000);
        // The release file lies in the same folder and would be counted too. Without it the files
        // are the 8 from before and the one of the new command, which makes 9.
        QFile::remove(out(u"release"_s));
        m_recogniser->emitEvent({u"swipe"_s, u"left"_s, 3});
        QTRY_COMPARE(outFiles().size(), 9);
    }

    void reportsAKeyTheKeyboardLacksOnce() {
        // A keysym that the test server's keyboard map has no key for.
        QVERIFY(!m_keys.hasKey(u"braille_dot_1"_s));
        // Two different failures: "braille_dot_1" is a known key name without a key on this
        // keyboard, while "NoSuchKey" is no key name at all. Each is reported in every event's
        // outcome but printed only once, however often the gesture comes.
        QVERIFY(startRunning({{Gesture::swipe, GestureDirection::right, 3, GestureType::shortcut,
                               u"Control_L+braille_dot_1"_s},
                              {Gesture::swipe, GestureDirection::right, 4, GestureType::shortcut,
                               u"Control_L+NoSuchKey"_s}}));
        for (int i = 0; i < 3; ++i) {
            m_recogniser->emitEvent({u"swipe"_s, u"right"_s, 3});
            m_recogniser->emitEvent({u"swipe"_s, u"right"_s, 4});
        }
        const QStringList done = doneOf(settle(*m_recogniser));
        QCOMPARE(done.count(u"shortcut not sent: no key \"braille_dot_1\" on this keyboard"_s), 3);
        QCOMPARE(done.count(u"shortcut not sent: \"NoSuchKey\" is no key name"_s), 3);
        QCOMPARE(output().count("braille_dot_1"), 1);
        QCOMPARE(output().count("NoSuchKey"), 1);
        // Nothing was guessed: not even the keys that exist went down.
        QCOMPARE(m_keys.events(), QStringList());
    }

    void staysIdleOnAPlanItCannotUse_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QByteArray>("message");
        // Empty content stands for no file at all, which the test function leaves out instead of
        // writing an empty one.
        QTest::newRow("none yet") << QByteArray() << u"missing"_s << QByteArray("there is no plan");
        QTest::newRow("cut short") << QByteArray("{\"version\": 1, \"bindings\": [{\"gest")
                                   << u"unreadable"_s << QByteArray("not JSON");
        QTest::newRow("newer") << QByteArray("{\"version\": 2, \"bindings\": []}") << u"newer"_s
                               << QByteArray("version 2");
        // A binding that is well formed by itself, so in the row below the repeated slot is the
        // reason for refusing the plan.
        const QByteArray tap = "{\"gesture\": \"tap\", \"direction\": \"none\", \"fingers\": 3, "
                               "\"type\": \"shortcut\", \"command\": \"a\"}";
        QTest::newRow("a slot bound twice")
            << "{\"version\": 1, \"bindings\": [" + tap + ", " + tap + "]}" << u"invalid"_s
            << QByteArray("bound twice");
    }

    void staysIdleOnAPlanItCannotUse() {
        QFETCH(QByteArray, content);
        QFETCH(QString, state);
        QFETCH(QByteArray, message);
        if (!content.isEmpty()) {
            FileIo::writeAtomically(AgentPlan::path(), content, true);
        }
        // startRunning() would wait in vain for the state "running", so the agent is started
        // directly and the recogniser's owner is awaited below.
        QVERIFY(startAgent());
        QTRY_COMPARE(planState(status()), state);
        QTRY_COMPARE(output().count("idle: "), 1);
        QVERIFY2(output().contains(message), output().constData());
        QVERIFY(agentSees(deepinService, m_recogniser->uniqueName()));
        m_recogniser->emitEvent({u"tap"_s, u"none"_s, 3});
        // The tap and the sentinel both get this outcome, for example "nothing: no plan
        // (missing)". The agent still hears gestures while idle, it just carries none out.
        QCOMPARE(doneOf(settle(*m_recogniser)),
                 QStringList(2, u"nothing: no plan ("_s + state + u')'));

        // Other files of the folder change: no new message.
        FileIo::writeAtomically(QFileInfo(AgentPlan::path()).dir().filePath(u"other"_s), "x");
        // A plan it can use: taken up at once.
        writePlan({{Gesture::tap, GestureDirection::none, 3, GestureType::commandline,
                    touching(u"tapped"_s)}});
        QTRY_COMPARE(planState(status()), u"running"_s);
        m_recogniser->emitEvent({u"tap"_s, u"none"_s, 3});
        QTRY_COMPARE(outFiles(), QStringList{u"tapped"_s});
        // Counted over the agent's whole output: neither the unrelated file nor the move to a
        // usable plan may have printed the idle line again.
        QCOMPARE(output().count("idle: "), 1);
        QCOMPARE(output().count("running the plan"), 1);
    }

    void followsChangesOfThePlan() {
        QVERIFY(startRunning({{Gesture::tap, GestureDirection::none, 3, GestureType::commandline,
                               touching(u"first"_s)}}));
        writePlan({{Gesture::tap, GestureDirection::none, 3, GestureType::commandline,
                    touching(u"second"_s)}});
        // The state is "running" before and after the change, so the new command in the listed
        // bindings is what shows that the agent has taken up the second plan.
        QTRY_VERIFY(status()["plan"]["bindings"].dump().find("second") != std::string::npos);
        m_recogniser->emitEvent({u"tap"_s, u"none"_s, 3});
        QTRY_COMPARE(outFiles(), QStringList{u"second"_s});
        // Emptied: nothing is bound any more.
        writePlan({});
        QTRY_COMPARE(status()["plan"]["bindingCount"].dump(), "0");
        m_recogniser->emitEvent({u"tap"_s, u"none"_s, 3});
        // mid(1) drops the entry of the first tap, which did start a command. The tap after the
        // plan was emptied and the sentinel remain.
        QCOMPARE(doneOf(settle(*m_recogniser)).mid(1),
                 QStringList({u"nothing: not bound"_s, u"nothing: not bound"_s}));
    }

    void cliTellsWhatTheAgentDoes() {
        QProcess cli;
        inEnglish(cli);
        // init() starts no agent, so this first call shows the tool's answer when nobody owns the
        // agent's name: a plain sentence and exit code 1.
        cli.start(QStringLiteral(SWIPELOOM_CLI_PATH), {u"agent"_s});
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 1);
        QCOMPARE(cli.readAllStandardOutput(),
                 QByteArray("The gesture agent does not run in this session.\n"));

        QVERIFY(startRunning(
            {{Gesture::swipe, GestureDirection::up, 5, GestureType::shortcut, u"Super_L+e"_s}}));
        m_recogniser->emitEvent({u"swipe"_s, u"up"_s, 5});
        QVERIFY(!settle(*m_recogniser).is_null());
        cli.start(QStringLiteral(SWIPELOOM_CLI_PATH), {u"agent"_s});
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 0);
        const QString said = QString::fromUtf8(cli.readAllStandardOutput());
        // The expected start ends at "Last events:", and the event lines are matched from the
        // space before "5 fingers", leaving open what precedes it. The two events heard are the
        // swipe and the sentinel.
        QVERIFY2(said.startsWith(u"The gesture agent runs.\nPlan: "_s + AgentPlan::path() +
                                 u" (running, version 1, 1 bindings)\n"
                                 "  5 fingers swipe up: shortcut Super_L+e\n"
                                 "Recognisers: org.deepin.dde.Gesture1 "_s +
                                 m_recogniser->uniqueName() +
                                 u"; com.deepin.daemon.Gesture (not there)\n"
                                 "Gesture events heard: 2 (ignored from others: 0); commands "
                                 "running: 0\nLast events:\n"_s),
                 qPrintable(said));
        QVERIFY2(said.contains(u" 5 fingers swipe up: shortcut sent\n"_s), qPrintable(said));
        QVERIFY2(said.endsWith(u" 5 fingers tap none: nothing: not bound\n"_s), qPrintable(said));

        cli.start(QStringLiteral(SWIPELOOM_CLI_PATH), {u"agent"_s, u"--json"_s});
        QVERIFY(cli.waitForFinished(20000));
        const OrderedJson json =
            OrderedJson::parse(cli.readAllStandardOutput().toStdString(), nullptr, false);
        QVERIFY(json.is_object());
        QVERIFY(json["running"] == true);
        QCOMPARE(text(json["status"]["plan"]["bindings"][0]["command"]), u"Super_L+e"_s);
        QVERIFY(json["status"]["anyEvent"] == true);
    }

    void cliReadsAnAnswerItCannotTrust_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        // An answer that is no JSON object at all is an error with exit code 1. In the rows
        // further down the answer is an object whose members have unexpected types, and the tool
        // must still print its report and exit with 0.
        QTest::newRow("not JSON") << u"{\"plan\": "_s << 1 << u"not a JSON object"_s;
        QTest::newRow("a list") << u"[]"_s << 1 << u"not a JSON object"_s;
        QTest::newRow("members of other types")
            << u"{\"plan\": 5, \"recognisers\": {\"a\": 1}, \"anyEvent\": 1, "
               "\"recent\": [1, \"a\", null, {\"fingers\": []}]}"_s
            << 0 << u"The gesture agent runs."_s;
        QTest::newRow("every event a list")
            << u"{\"anyEvent\": true, \"recent\": [[], [[]]]}"_s << 0 << u"Last events:"_s;
    }

    void cliReadsAnAnswerItCannotTrust() {
        QFETCH(QString, answer);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        FakeAgent fake;
        fake.answer = answer;
        // A separate connection lets the fake take the agent's name, which is free because
        // cleanup() stopped the former test's agent, and give it back by closing.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fakeAgent"_s);
        QVERIFY(bus.registerObject(u"/org/swipeloom/Agent1"_s, &fake,
                                   QDBusConnection::ExportScriptableSlots));
        QVERIFY(bus.registerService(u"org.swipeloom.Agent1"_s));
        QProcess cli;
        inEnglish(cli);
        cli.setProcessChannelMode(QProcess::MergedChannels);
        cli.start(QStringLiteral(SWIPELOOM_CLI_PATH), {u"agent"_s});
        // The fake answers from this loop: no blocking wait.
        QTRY_COMPARE_WITH_TIMEOUT(cli.state(), QProcess::NotRunning, 20000);
        // A connection stays open while a handle to it exists, so the local handle is let go
        // first. Closing it frees the name for the next test's agent, and doing so ahead of the
        // comparisons below frees it even when one of them fails and returns.
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(u"fakeAgent"_s);
        // A crash would also end the process, so the way it ended is checked before its exit code.
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), exitCode);
        const QString output = QString::fromUtf8(cli.readAll());
        QVERIFY2(output.contains(said), qPrintable(output));
    }

    void runsOncePerSessionAndComesBack() {
        QVERIFY(startRunning({{Gesture::tap, GestureDirection::none, 3, GestureType::commandline,
                               u"echo >> '"_s + out(u"taps"_s) + u"'"_s}}));
        // A second start leaves quietly.
        QProcess second;
        second.setProcessChannelMode(QProcess::MergedChannels);
        // Started outside startAgent(), so that m_agent keeps pointing to the first agent. It must
        // find the name taken and end with code 0 and no output.
        second.start(QStringLiteral(SWIPELOOM_AGENT_PATH), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAll(), QByteArray());
        m_recogniser->emitEvent({u"tap"_s, u"none"_s, 3});
        QCOMPARE(doneOf(settle(*m_recogniser)).first(), u"commandline started"_s);
        QTRY_COMPARE(readAll(out(u"taps"_s)), QByteArray("\n"));

        // Killed: the next one takes over the session.
        ::kill(static_cast<pid_t>(m_agent->processId()), SIGKILL);
        QVERIFY(m_agent->waitForFinished(10000));
        // The bus drops the name when it notices the closed connection, which can be a moment
        // after the process ended. An agent started before that would take itself for a second one
        // and leave.
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            u"org.swipeloom.Agent1"_s));
        QVERIFY(startRunning({{Gesture::tap, GestureDirection::none, 3, GestureType::commandline,
                               u"echo >> '"_s + out(u"taps"_s) + u"'"_s}}));
        m_recogniser->emitEvent({u"tap"_s, u"none"_s, 3});
        // The first newline is from the killed agent's command and the second from its
        // successor's, so the tap ran once under each.
        QTRY_COMPARE(readAll(out(u"taps"_s)), QByteArray("\n\n"));
    }
};

// Runs the tests with a QCoreApplication, so this process needs no display itself; the private one
// is for the agent and the key witness.
QTEST_GUILESS_MAIN(TestAgent)
#include "tst_agent.moc"
