/*
 * Drives the reading, planning and applying of gesture schemes against a fake of the desktop's
 * D-Bus service. GestureService detects the desktop's generation and reads its slots into a
 * DdeDesktop; ServicePlan sorts a scheme's bindings into those the desktop holds, those the agent
 * does and those left out; SchemeApplyUtil carries that out and moves the applied mark. The tests
 * compare the fake's recorded calls and state, the agent's plan file and the stored mark. A fake
 * has to be started before GestureService looks at the bus, and the tables write a slot change as
 * "swipe up 3=Disable".
 */
#include "models/agent_plan.h"
#include "models/configs.h"
#include "models/scheme.h"
#include "support/fake_gesture_service.h"
#include "support/test_environment.h"
#include "utils/apply_scheme_linux.h"
#include "utils/dde_desktop.h"
#include "utils/gesture_service.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/paths.h"
#include "utils/uuid.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;

using Kind = FakeGestureService::Kind;
Q_DECLARE_METATYPE(FakeGestureService::Kind)
Q_DECLARE_METATYPE(DesktopGeneration)
Q_DECLARE_METATYPE(Unheld)
Q_DECLARE_METATYPE(FakeGestureService::Misbehaviour)

namespace {

// A scheme with the given "gestures" member; "default" gives the system default scheme.
std::shared_ptr<Scheme> schemeOf(const QByteArray& gestures) {
    // The word is not JSON, so it cannot be mistaken for a gestures array.
    if (gestures == "default") {
        return Scheme::systemDefault();
    }
    // The text is pasted in unescaped and must be a complete JSON array. The fixed id "s" is what
    // the applied mark becomes once such a scheme is applied.
    return Scheme::parse(QByteArray(R"({"id":"s","name":"n","gestures":)") + gestures + '}');
}

// Arguments are pasted in as they are, without JSON escaping: (3, "swipe", "up", "Minimize") gives
// an object with gesture swipe, direction up, fingers 3, type built_in and command Minimize.
// Several of them need commas between them and brackets around them before they go to schemeOf().
QByteArray builtIn(int fingers, const char* gesture, const char* direction, const char* command) {
    return QByteArray(R"({"gesture":")") + gesture + R"(","direction":")" + direction +
           R"(","fingers":)" + QByteArray::number(fingers) + R"(,"type":"built_in","command":")" +
           command + R"("})";
}

// True for the two kinds that address a gesture by an id and name actions by numbers, such as "0"
// for off; the daemon uses words, such as "Disable".
bool isShortcutService(Kind kind) {
    return kind == Kind::shortcuts || kind == Kind::shortcutsWayland;
}

// "swipe up 3=Disable" as the call the service records.
QStringList callsOf(Kind kind, const QStringList& sets) {
    QStringList calls;
    for (const QString& set : sets) {
        const QString slot = set.section(u'=', 0, 0);
        const QString action = set.section(u'=', 1);
        const QStringList parts = slot.split(u' ');
        // The shortcut service's id puts the fingers before the direction: "swipe up 3=0" becomes
        // "ModifyGesture org.deepin.dde.keybinding.gesture.swipe3up 0", while for the daemon
        // "swipe up 3=Disable" becomes "SetGesture swipe up 3 Disable".
        calls << (isShortcutService(kind) ? u"ModifyGesture org.deepin.dde.keybinding.gesture."_s +
                                                parts[0] + parts[2] + parts[1] + u' ' + action
                                          : u"SetGesture "_s + slot + u' ' + action);
    }
    return calls;
}

// The order in which the service lists its gestures and in which calls are expected. Tests rely on
// the positions: index 2 is the three-finger swipe left, and mid(3) starts at the three-finger
// swipe right, so inserting an entry shifts their expectations.
const QStringList slotsInOrder{
    u"swipe up 3"_s, u"swipe down 3"_s, u"swipe left 3"_s, u"swipe right 3"_s, u"tap none 3"_s,
    u"swipe up 4"_s, u"swipe down 4"_s, u"swipe left 4"_s, u"swipe right 4"_s, u"tap none 4"_s};

QStringList everySlot(const QString& action) {
    QStringList sets;
    for (const QString& slot : slotsInOrder) {
        sets << slot + u'=' + action;
    }
    return sets;
}

} // namespace

class TestGestureService : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<ConfigsProvider> m_configs;

    // Asks the preferences file through a QSettings of its own instead of m_configs, so what is
    // checked is the stored value. A missing key gives nullopt, which differs from an empty id.
    std::optional<QString> storedMark() const {
        const QSettings onDisk(Paths::preferencesFile(), QSettings::IniFormat);
        const QVariant value = onDisk.value(PreferenceKeys::appliedSchemeId);
        return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
    }

    // Applies as the command-line tool does after the user agreed to the current plan.
    SchemeApplyUtil::Outcome applyAgreed(const Scheme& scheme) {
        // Reads, plans and applies in one go, which leaves a test no moment to change the desktop
        // in between; a test about such a change has to use planOf() and carryOutOnDesktop() as
        // separate steps.
        const GestureService service;
        const ServicePlan plan = ServicePlan::of(service.current(), scheme);
        return SchemeApplyUtil::applyToService(scheme, *m_configs, service, plan);
    }

private Q_SLOTS:
    // QtTest calls this before each data row too, not just before each function, so a row starts
    // with a new environment and configs provider. The locale is fixed because several tests
    // compare English texts.
    void init() {
        m_env = std::make_unique<TestEnvironment>();
        H::instance().openPreferenceStore();
        Localization::instance().init();
        Localization::instance().setLocale(SupportedLocale::en);
        m_configs = std::make_unique<ConfigsProvider>();
    }

    void cleanup() {
        m_configs.reset();
        m_env.reset();
    }

    // Which names and methods on the session bus mean which generation.
    void detection_data() {
        QTest::addColumn<QList<Kind>>("services");
        QTest::addColumn<DesktopGeneration>("generation");
        QTest::newRow("nothing: the file") << QList<Kind>{} << DesktopGeneration::gestureFile;
        QTest::newRow("DDE 20's daemon: the file")
            << QList<Kind>{Kind::fileDaemon} << DesktopGeneration::gestureFile;
        // The name alone does not decide: a service without the methods counts as a desktop with
        // the gesture file.
        QTest::newRow("DDE 23's name without SetGesture: the file")
            << QList<Kind>{Kind::daemonWithoutSetGesture} << DesktopGeneration::gestureFile;
        QTest::newRow("SetGesture: the daemon's service")
            << QList<Kind>{Kind::daemon} << DesktopGeneration::gestureDaemon;
        QTest::newRow("ListAllGestures: the shortcut service")
            << QList<Kind>{Kind::shortcuts} << DesktopGeneration::shortcutService;
        // Both are on the bus here, so this row fixes the precedence: the older daemon outweighs a
        // SetGesture that is there as well.
        QTest::newRow("DDE 20's daemon wins over a service")
            << QList<Kind>{Kind::fileDaemon, Kind::daemon} << DesktopGeneration::gestureFile;
    }

    void detection() {
        QFETCH(QList<Kind>, services);
        QFETCH(DesktopGeneration, generation);
        // The fakes stay in this vector until detect() has run, since one that went out of scope
        // in the loop would be destroyed too early. The pointers keep each fake at a fixed address
        // while the vector grows.
        std::vector<std::unique_ptr<FakeGestureService>> running;
        for (Kind kind : services) {
            running.push_back(std::make_unique<FakeGestureService>(kind));
            QVERIFY2(running.back()->start(), "needs a session bus of its own");
        }
        QCOMPARE(GestureService().detect(), generation);
    }

    // What each generation holds: touchpad slots only, in the service's order, each with the
    // allow-list the service gives for it.
    void readsTheSlotsAndWhatTheyAccept_data() {
        QTest::addColumn<Kind>("kind");
        // The two lists are what the three-finger swipe left and the four-finger tap accept, in
        // the service's order. The same actions are words for the daemon and numbers for the
        // shortcut service: SplitWindowLeft is 100, ToggleLaunchPad is 104.
        QTest::addColumn<QStringList>("threeFingerSwipe");
        QTest::addColumn<QStringList>("tap");
        QTest::newRow("daemon") << Kind::daemon
                                << QStringList{u"MaximizeWindow"_s, u"RestoreWindow"_s,
                                               u"SplitWindowLeft"_s, u"SplitWindowRight"_s,
                                               u"Disable"_s}
                                << QStringList{u"ToggleGrandSearch"_s, u"ToggleLaunchPad"_s,
                                               u"ToggleClipboard"_s, u"ToggleNotifications"_s,
                                               u"Disable"_s};
        QTest::newRow("shortcut service")
            << Kind::shortcuts << QStringList{u"11"_s, u"12"_s, u"100"_s, u"101"_s, u"0"_s}
            << QStringList{u"103"_s, u"104"_s, u"105"_s, u"106"_s, u"0"_s};
        // Here 100 and 101, the two window splits, are missing from the swipe's list, while the
        // tap's list is that of the row above.
        QTest::newRow("shortcut service on Treeland")
            << Kind::shortcutsWayland << QStringList{u"11"_s, u"12"_s, u"0"_s}
            << QStringList{u"103"_s, u"104"_s, u"105"_s, u"106"_s, u"0"_s};
    }

    void readsTheSlotsAndWhatTheyAccept() {
        QFETCH(Kind, kind);
        QFETCH(QStringList, threeFingerSwipe);
        QFETCH(QStringList, tap);
        FakeGestureService fake(kind);
        QVERIFY(fake.start());
        const DdeDesktop desktop = GestureService().current();
        QCOMPARE(desktop.slots.size(), size_t(10));
        QStringList order;
        for (const DesktopSlot& slot : desktop.slots) {
            order << EnumNames::of(slot.gesture) + u' ' + EnumNames::of(slot.direction) + u' ' +
                         QString::number(slot.fingers);
            QCOMPARE(slot.action, fake.actionOf(slot.fingers, EnumNames::of(slot.gesture),
                                                EnumNames::of(slot.direction)));
            QVERIFY(slot.changeable);
            // An id comes with the shortcut service, whose ModifyGesture call needs it, and stays
            // empty for the daemon, which is addressed by gesture, direction and fingers.
            QCOMPARE(slot.id.isEmpty(), !isShortcutService(kind));
        }
        QCOMPARE(order, slotsInOrder);
        // Takes the pointer unchecked: the comparison of the order above has already ended the
        // test if one of the two slots is missing. An action without a description gets a "?"
        // appended, as in "Disable?", and so fails the comparison by name.
        const auto names = [](const DesktopSlot* slot) {
            QStringList result;
            for (const DesktopAction& action : slot->accepted) {
                // Each with the service's description.
                result << action.name + (action.description.isEmpty() ? u"?"_s : QString());
            }
            return result;
        };
        QCOMPARE(names(desktop.slotOf(3, Gesture::swipe, GestureDirection::left)),
                 threeFingerSwipe);
        QCOMPARE(names(desktop.slotOf(4, Gesture::tap, GestureDirection::none)), tap);
    }

    // The calls applying a scheme makes, in the service's order, and nothing else.
    void callsForAScheme_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("gestures");
        // "preset" is put into the fake before applying, and "expected" lists the resulting
        // changes; both use the "slot=action" form. A slot that already has the wanted action must
        // not appear in "expected".
        QTest::addColumn<QStringList>("preset");
        QTest::addColumn<QStringList>("expected");
        for (Kind kind : {Kind::daemon, Kind::shortcuts}) {
            const bool ids = isShortcutService(kind);
            const char* name = ids ? "shortcut service" : "daemon";
            // Lets one row serve both kinds: pick("Disable", "0") is the word for the daemon and
            // the number for the shortcut service.
            const auto pick = [ids](const char* daemon, const char* service) {
                return QString::fromLatin1(ids ? service : daemon);
            };
            // A slot that no binding names is turned off rather than left alone, and none is off
            // on a fresh fake, hence ten calls.
            QTest::addRow("%s: an empty scheme disables every gesture", name)
                << kind << QByteArray("[]") << QStringList{} << everySlot(pick("Disable", "0"));
            QTest::addRow("%s: the system default on a fresh desktop changes nothing", name)
                << kind << QByteArray("default") << QStringList{} << QStringList{};
            // Two slots start away from their defaults, and exactly these two are set back; the
            // other eight already match.
            QTest::addRow("%s: the system default puts the defaults back", name)
                << kind << QByteArray("default")
                << QStringList{u"swipe up 3="_s + pick("Disable", "0"),
                               u"tap none 4="_s + pick("ToggleClipboard", "105")}
                << QStringList{u"swipe up 3="_s + pick("MaximizeWindow", "11"),
                               u"tap none 4="_s + pick("ToggleLaunchPad", "104")};
            // The six bindings match what their slots already do, so calls come only from the four
            // slots without a binding. ToggleMaximize stands for two actions here: MaximizeWindow
            // on swipe up and RestoreWindow on swipe down.
            QTest::addRow("%s: the desktop's own gestures as built-ins", name)
                << kind
                << (QByteArray("[") + builtIn(3, "swipe", "up", "ToggleMaximize") + ',' +
                    builtIn(3, "swipe", "down", "ToggleMaximize") + ',' +
                    builtIn(4, "swipe", "up", "ShowWorkspace") + ',' +
                    builtIn(4, "swipe", "down", "Handle4Or5FingersSwipeDown") + ',' +
                    builtIn(4, "swipe", "left", "ReverseSwitchWorkspace") + ',' +
                    builtIn(4, "swipe", "right", "SwitchWorkspace") + ']')
                << QStringList{}
                << QStringList{u"swipe left 3="_s + pick("Disable", "0"),
                               u"swipe right 3="_s + pick("Disable", "0"),
                               u"tap none 3="_s + pick("Disable", "0"),
                               u"tap none 4="_s + pick("Disable", "0")};
            // Swipe up takes the split and swipe left the maximizing; swipe down, without a
            // binding, goes off between them, and the loop adds the other seven slots. The entries
            // must follow the service's order because the calls are compared as a list.
            QStringList swapped{u"swipe up 3="_s + pick("SplitWindowLeft", "100"),
                                u"swipe down 3="_s + pick("Disable", "0"),
                                u"swipe left 3="_s + pick("MaximizeWindow", "11")};
            for (const QString& slot : slotsInOrder.mid(3)) {
                swapped << slot + u'=' + pick("Disable", "0");
            }
            QTest::addRow("%s: gestures swapped", name)
                << kind
                << (QByteArray("[") + builtIn(3, "swipe", "up", "SplitWindowLeft") + ',' +
                    builtIn(3, "swipe", "left", "ToggleMaximize") + ']')
                << QStringList{} << swapped;
        }
        // What a slot accepts is the service's to say: Treeland cannot split windows, so the
        // shipped defaults of those gestures are turned off, and a binding asking for a split is
        // left out.
        QTest::newRow("Treeland: the system default turns the split gestures off")
            << Kind::shortcutsWayland << QByteArray("default") << QStringList{}
            << QStringList{u"swipe left 3=0"_s, u"swipe right 3=0"_s};
        // mid(1) drops swipe up, which already maximizes, so nine slots are turned off. Swipe left
        // is among them: its allow-list has no split, and the slot does not keep its old action
        // either.
        QTest::newRow("Treeland: no split")
            << Kind::shortcutsWayland
            << (QByteArray("[") + builtIn(3, "swipe", "left", "SplitWindowLeft") + ',' +
                builtIn(3, "swipe", "up", "ToggleMaximize") + ']')
            << QStringList{} << everySlot(u"0"_s).mid(1);
    }

    void callsForAScheme() {
        QFETCH(Kind, kind);
        QFETCH(QByteArray, gestures);
        QFETCH(QStringList, preset);
        QFETCH(QStringList, expected);
        FakeGestureService fake(kind);
        QVERIFY(fake.start());
        for (const QString& set : preset) {
            // "tap none 4=105" splits into slot[0] tap, slot[1] none and slot[2] 4, while
            // setAction() takes the fingers first. A preset is not a recorded call, or it would
            // show up in the comparison of calls below.
            const QStringList slot = set.section(u'=', 0, 0).split(u' ');
            fake.setAction(slot[2].toInt(), slot[0], slot[1], set.section(u'=', 1));
        }
        const auto scheme = schemeOf(gestures);
        const SchemeApplyUtil::Outcome outcome = applyAgreed(*scheme);
        QCOMPARE(outcome.status, SchemeApplyUtil::Outcome::Status::applied);
        QCOMPARE(fake.calls(), callsOf(kind, expected));
        QCOMPARE(storedMark(), std::optional<QString>(scheme->id));
        // The service now does what the plan says, gesture by gesture.
        for (const ServicePlan::Target& target : outcome.plan.targets) {
            QCOMPARE(fake.actionOf(target.slot.fingers, EnumNames::of(target.slot.gesture),
                                   EnumNames::of(target.slot.direction)),
                     target.action);
        }
        // Applying it again changes nothing.
        fake.clearCalls();
        // applyAgreed() reads the service again and so makes a new plan, now without changes; that
        // still counts as applied.
        QCOMPARE(applyAgreed(*scheme).status, SchemeApplyUtil::Outcome::Status::applied);
        QCOMPARE(fake.calls(), QStringList{});
    }

    // Who carries out each binding on B and C: the desktop when it holds it, the gesture agent
    // when the desktop cannot (its slot, if any, turned off), nobody when the agent cannot or
    // both would act. Applying sets the service and writes the agent's plan to match.
    void routesEachBinding_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QByteArray>("gestures");
        QTest::addColumn<bool>("wayland");
        // This list and the next two write a slot as "3 swipe up", fingers first, unlike
        // slotsInOrder; "leftOut" adds the reason after a colon.
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QStringList>("agent");
        QTest::addColumn<QStringList>("leftOut");
        // Three bindings the service has no action for: a command line and two key strokes. The
        // first two fall on slots the desktop has, so when the agent takes them these slots must
        // be turned off as well, while the pinch has no slot.
        const QByteArray command = R"({"gesture":"tap","direction":"none","fingers":3,)"
                                   R"("type":"commandline","command":"notify-send hi"})";
        const QByteArray shortcut = R"({"gesture":"swipe","direction":"left","fingers":4,)"
                                    R"("type":"shortcut","command":"Control_L+Alt_L+Left"})";
        const QByteArray pinch = R"({"gesture":"pinch","direction":"in","fingers":3,)"
                                 R"("type":"shortcut","command":"Control_L+minus"})";
        for (Kind kind : {Kind::daemon, Kind::shortcuts}) {
            const char* name = isShortcutService(kind) ? "C" : "B";
            // Starts a row with its name and kind and returns its address, so that the caller
            // streams the other five columns into *row(...). B labels the daemon and C the
            // shortcut service.
            const auto row = [&](const char* what) {
                return &(QTest::addRow("%s: %s", name, what) << kind);
            };
            *row("five fingers") << (QByteArray("[") + builtIn(5, "swipe", "up", "ShowWorkspace") +
                                     ']')
                                 << false << QStringList{} << QStringList{u"5 swipe up"_s}
                                 << QStringList{};
            *row("pinch") << (QByteArray("[") + pinch + ']') << false << QStringList{}
                          << QStringList{u"3 pinch in"_s} << QStringList{};
            *row("command line on a slot of the desktop")
                << (QByteArray("[") + command + ']') << false << QStringList{}
                << QStringList{u"3 tap none"_s} << QStringList{};
            *row("shortcut") << (QByteArray("[") + shortcut + ']') << false << QStringList{}
                             << QStringList{u"4 swipe left"_s} << QStringList{};
            *row("shortcut on Wayland")
                << (QByteArray("[") + shortcut + ',' + pinch + ']') << true << QStringList{}
                << QStringList{}
                << QStringList{u"3 pinch in: keys cannot be sent on a Wayland session"_s,
                               u"4 swipe left: keys cannot be sent on a Wayland session"_s};
            *row("command line on Wayland")
                << (QByteArray("[") + command + ']') << true << QStringList{}
                << QStringList{u"3 tap none"_s} << QStringList{};
            *row("built-in without counterpart")
                << (QByteArray("[") + builtIn(4, "swipe", "down", "Minimize") + ']') << false
                << QStringList{} << QStringList{u"4 swipe down"_s} << QStringList{};
            *row("counterpart the slot does not accept")
                << (QByteArray("[") + builtIn(3, "swipe", "up", "ShowWorkspace") + ']') << false
                << QStringList{} << QStringList{u"3 swipe up"_s} << QStringList{};
            *row("both") << (QByteArray("[") + builtIn(3, "swipe", "up", "ToggleMaximize") + ',' +
                             command + ',' + builtIn(5, "tap", "none", "MoveWindow") + ']')
                         << false << QStringList{u"3 swipe up"_s}
                         << QStringList{u"3 tap none"_s, u"5 tap none"_s} << QStringList{};
            *row("the system default") << QByteArray("default") << false << QStringList{}
                                       << QStringList{} << QStringList{};
        }
    }

    void routesEachBinding() {
        QFETCH(Kind, kind);
        QFETCH(QByteArray, gestures);
        QFETCH(bool, wayland);
        QFETCH(QStringList, held);
        QFETCH(QStringList, agent);
        QFETCH(QStringList, leftOut);
        const QByteArray oldSession = qgetenv("XDG_SESSION_TYPE");
        // A scope guard rather than a last line, because a failing QCOMPARE returns from the
        // function at once.
        const auto restore = qScopeGuard([&] { qputenv("XDG_SESSION_TYPE", oldSession); });
        // Has to be set before the plan is made, as the session type decides whether shortcuts can
        // go to the agent.
        qputenv("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
        FakeGestureService fake(kind);
        QVERIFY(fake.start());
        // The scheme as applying takes it: what the validator would refuse is not applied.
        const auto scheme = schemeOf(gestures);
        const DdeDesktop desktop = GestureService().current();
        const ServicePlan plan = ServicePlan::of(desktop, *scheme);
        const auto slotOf = [](const GestureProp& binding) {
            return QString::number(*binding.fingers) + u' ' + EnumNames::of(*binding.gesture) +
                   u' ' + EnumNames::of(*binding.direction);
        };
        QStringList heldSeen, agentSeen, leftOutSeen;
        for (const ServicePlan::Held& entry : plan.held) {
            heldSeen << slotOf(*entry.binding);
        }
        for (const ServicePlan::LeftOut& entry : plan.agent) {
            agentSeen << slotOf(*entry.binding);
            // The editor does not mark what the agent does.
            QCOMPARE(desktop.cannotHold(*entry.binding), std::nullopt);
        }
        for (const ServicePlan::LeftOut& entry : plan.leftOut) {
            leftOutSeen << slotOf(*entry.binding) + u": "_s +
                               DdeDesktop::reasonText(entry.unheld, *entry.binding);
        }
        // The order counts too. The Wayland shortcut row writes the four-finger swipe before the
        // three-finger pinch, yet expects the pinch first, so the result does not follow the order
        // of the scheme's text.
        QCOMPARE(heldSeen, held);
        QCOMPARE(agentSeen, agent);
        QCOMPARE(leftOutSeen, leftOut);
        QCOMPARE(plan.agentPlan().bindings.size(), plan.agent.size());

        // Applied: every slot whose binding the agent does is turned off, and the plan file
        // holds exactly the agent's bindings (none for the system default).
        const SchemeApplyUtil::Outcome outcome =
            SchemeApplyUtil::applyToService(*scheme, *m_configs, GestureService(), plan);
        QCOMPARE(outcome.status, SchemeApplyUtil::Outcome::Status::applied);
        const QString disabled = isShortcutService(kind) ? u"0"_s : u"Disable"_s;
        for (const ServicePlan::LeftOut& entry : plan.agent) {
            // Five-finger gestures and pinches have no slot here: slotOf() gives null for them and
            // there is nothing to turn off. The three-finger tap with a command has one, which
            // must end as "0" or "Disable".
            if (desktop.slotOf(entry.binding->fingers, entry.binding->gesture,
                               entry.binding->direction)) {
                QCOMPARE(fake.actionOf(*entry.binding->fingers,
                                       EnumNames::of(*entry.binding->gesture),
                                       EnumNames::of(*entry.binding->direction)),
                         disabled);
            }
        }
        QCOMPARE(AgentPlan::read(AgentPlan::path()).bindings, plan.agentPlan().bindings);
        // Starting the agent is asked for only when it has something to do.
        QCOMPARE(outcome.agentStart.has_value(), !agent.isEmpty());
        // The mark moves even when bindings were left out, as in the Wayland shortcut row.
        QCOMPARE(storedMark(), std::optional<QString>(scheme->id));
    }

    // Keys reach X11 programs only: not on a Wayland session, however it shows.
    void keysAreSentOnX11Only_data() {
        // An empty value in one of the first three columns means that the variable is unset while
        // the row runs.
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("keys");
        QTest::newRow("X11") << QByteArray("x11") << QByteArray() << QByteArray(":0") << true;
        QTest::newRow("Wayland") << QByteArray("wayland") << QByteArray("wayland-0")
                                 << QByteArray(":0") << false;
        QTest::newRow("Wayland, in capitals")
            << QByteArray("Wayland") << QByteArray() << QByteArray() << false;
        QTest::newRow("no session type, a Wayland display only")
            << QByteArray() << QByteArray("wayland-0") << QByteArray() << false;
        // Without a session type the displays decide: an X11 display is enough to send keys, even
        // beside a Wayland one, while the row above, with a Wayland display alone, gives false.
        QTest::newRow("no session type, both displays")
            << QByteArray() << QByteArray("wayland-0") << QByteArray(":0") << true;
        QTest::newRow("nothing said") << QByteArray() << QByteArray() << QByteArray() << true;
    }

    void keysAreSentOnX11Only() {
        QFETCH(QByteArray, session);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, display);
        QFETCH(bool, keys);
        // qgetenv() returns a null array for an unset variable and an empty one for a variable set
        // to nothing, so the saved value is enough to tell whether to unset the variable or to set
        // it again.
        std::vector<std::pair<const char*, QByteArray>> saved;
        for (const char* name : {"XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "DISPLAY"}) {
            saved.emplace_back(name, qgetenv(name));
        }
        // The environment belongs to the whole process: without this, a failed comparison would
        // leave later tests planning for the wrong session.
        const auto restore = qScopeGuard([&] {
            for (const auto& [name, value] : saved) {
                value.isNull() ? qunsetenv(name) : qputenv(name, value);
            }
        });
        for (const auto& [name, value] :
             {std::pair{"XDG_SESSION_TYPE", session}, std::pair{"WAYLAND_DISPLAY", wayland},
              std::pair{"DISPLAY", display}}) {
            value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
        }
        QCOMPARE(DdeDesktop::canSendKeys(), keys);
    }

    // A gesture the desktop cannot turn off would act beside the agent: the binding is left
    // out, saying so, and the editor marks it.
    void aGestureThatCannotBeTurnedOffStaysLeftOut() {
        FakeGestureService fake(Kind::daemon);
        // This tap list lacks "Disable", so the three-finger tap cannot be turned off. It is set
        // before start(), so that the service has it from its first answer on.
        fake.setAllowList(u"availableGesturesWithActionTap"_s,
                          QStringList{u"ToggleGrandSearch"_s, u"ToggleLaunchPad"_s});
        QVERIFY(fake.start());
        const DdeDesktop desktop = GestureService().current();
        const auto scheme = schemeOf(QByteArray("[") + builtIn(3, "tap", "none", "Minimize") + ',' +
                                     builtIn(5, "tap", "none", "Minimize") + ']');
        const ServicePlan plan = ServicePlan::of(desktop, *scheme);
        QCOMPARE(plan.agent.size(), size_t(1));
        // The same Minimize with five fingers does go to the agent: the desktop has no slot for
        // it, so nothing would act beside the agent.
        QCOMPARE(*plan.agent.front().binding->fingers, 5);
        QCOMPARE(plan.leftOut.size(), size_t(1));
        QCOMPARE(plan.leftOut.front().unheld, Unheld::cannotTurnOff);
        const QString reason = u"this desktop cannot turn this gesture off, and the gesture agent "
                               "would act beside it"_s;
        // The editor's answer for a binding and the plan's reason have to agree, or the window
        // would mark something other than what applying does.
        QCOMPARE(desktop.cannotHold(*plan.leftOut.front().binding), std::optional<QString>(reason));
        QVERIFY(
            SchemeApplyUtil::previewText(plan).contains(u"3 × tap: Minimize ("_s + reason + u')'));
    }

    // The agent's plan is written after the service is set; when it cannot be, the service
    // is put back and the mark stays.
    void anAgentPlanThatCannotBeWrittenPutsTheServiceBack() {
        FakeGestureService fake(Kind::shortcuts);
        QVERIFY(fake.start());
        // Stores a mark other than the scheme's id "s", so that an untouched mark can be told from
        // a moved or a cleared one.
        QVERIFY(m_configs->setProps({.appliedSchemeId = u"before"_s}));
        const QStringList before = fake.state();
        // A folder where the file belongs: it cannot be replaced.
        QVERIFY(QDir().mkpath(AgentPlan::path()));
        // The swipe down's Minimize has no counterpart, so the agent gets a binding and its plan
        // must be written. Before that come ten changes on the service: the split on swipe up and
        // nine slots turned off.
        const auto scheme =
            schemeOf(QByteArray("[") + builtIn(3, "swipe", "up", "SplitWindowLeft") + ',' +
                     builtIn(4, "swipe", "down", "Minimize") + ']');
        const SchemeApplyUtil::Outcome outcome = applyAgreed(*scheme);
        QCOMPARE(outcome.status, SchemeApplyUtil::Outcome::Status::agentPlanFailed);
        QVERIFY(outcome.restored);
        QVERIFY(!outcome.detail.isEmpty());
        QVERIFY(!outcome.agentStart);
        QCOMPARE(fake.state(), before);
        QCOMPARE(storedMark(), std::optional<QString>(u"before"_s));
        // An unchanged state could also mean that nothing was ever set. More than ten calls show
        // that the ten changes were made and then taken back.
        QVERIFY(fake.calls().size() > 10);
    }

    // The question says, per binding, who does it.
    void previewNamesWhoDoesWhat() {
        FakeGestureService fake(Kind::daemon);
        QVERIFY(fake.start());
        // One binding for each side: the slot of the three-finger swipe accepts the first, while
        // five fingers have no slot here and go to the agent.
        const auto scheme = schemeOf(QByteArray("[") + builtIn(3, "swipe", "up", "ToggleMaximize") +
                                     ',' + builtIn(5, "swipe", "up", "ShowWorkspace") + ']');
        const QString text =
            SchemeApplyUtil::previewText(ServicePlan::of(GestureService().current(), *scheme));
        QVERIFY2(text.contains(u"The desktop does these:\n3 × swipe up: ToggleMaximize → "
                               "Maximize Window"_s),
                 qPrintable(text));
        QVERIFY2(text.contains(u"The gesture agent does these:\n5 × swipe up: ShowWorkspace"_s),
                 qPrintable(text));
        QVERIFY(!text.contains(u"left out"_s));
    }

    void previewOfTheSecondBindingOfAGestureAndOfFixedGestures() {
        FakeGestureService fake(Kind::shortcuts);
        // A gesture the desktop ships with a command: it stays as it is.
        fake.addEntry({u"swipe"_s, u"up"_s, 5, u"/usr/bin/true"_s,
                       u"org.deepin.dde.keybinding.gesture.swipe5up"_s, 1});
        QVERIFY(fake.start());
        const DdeDesktop desktop = GestureService().current();
        const DesktopSlot* fixed = desktop.slotOf(5, Gesture::swipe, GestureDirection::up);
        // Checks the premise of the test: the added entry was read as a slot, but as one that
        // cannot be changed. Without that, the expectation of Unheld::fixed further down would
        // have no ground.
        QVERIFY(fixed && !fixed->changeable);
        const auto scheme = schemeOf(QByteArray("[") + builtIn(3, "tap", "none", "Minimize") + ',' +
                                     builtIn(5, "swipe", "up", "ShowWorkspace") + ',' +
                                     builtIn(3, "swipe", "up", "ToggleMaximize") + ',' +
                                     builtIn(3, "swipe", "up", "SplitWindowLeft") + ']');
        // Of the four bindings one is held (ToggleMaximize on swipe up), one goes to the agent
        // (the tap) and two are left out. ServicePlan::of() is called directly, since planOf()
        // refuses a scheme that binds one gesture twice.
        const ServicePlan plan = ServicePlan::of(desktop, *scheme);
        // The tap's Minimize goes to the agent; the fixed gesture cannot be taken over.
        QCOMPARE(plan.agent.size(), size_t(1));
        QCOMPARE(plan.agent[0].unheld, Unheld::noCounterpart);
        QCOMPARE(plan.leftOut.size(), size_t(2));
        // The three-finger duplicate comes before the five-finger swipe, although the scheme names
        // that one earlier.
        QCOMPARE(plan.leftOut[0].unheld, Unheld::duplicate);
        QCOMPARE(*plan.leftOut[0].binding->command, u"SplitWindowLeft"_s);
        QCOMPARE(plan.leftOut[1].unheld, Unheld::fixed);
        // The first binding of a gesture wins; the fixed gesture is no target.
        QCOMPARE(plan.targets.size(), size_t(10));
        // 11 is the maximizing of the first swipe-up binding; 100 would mean that the later split
        // had won.
        QCOMPARE(plan.targets.front().action, u"11"_s);
        QVERIFY(plan.changeLines().contains(
            u"3 × swipe down: Restore window → Disable"_s)); // the service's own descriptions
    }

    // All or nothing: the third call fails, the service vanishes at it, or the service takes
    // it without doing it; whatever was set is put back (when the service is still there), the
    // applied mark stays where it was, and the failure is named.
    void failuresPutTheGesturesBack_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("failure");
        for (Kind kind : {Kind::daemon, Kind::shortcuts}) {
            const char* name = isShortcutService(kind) ? "shortcut service" : "daemon";
            for (const char* failure : {"error", "vanishes", "ignored"}) {
                QTest::addRow("%s: %s", name, failure) << kind << QString::fromLatin1(failure);
            }
        }
    }

    void failuresPutTheGesturesBack() {
        QFETCH(Kind, kind);
        QFETCH(QString, failure);
        FakeGestureService fake(kind);
        QVERIFY(fake.start());
        QVERIFY(m_configs->setProps({.appliedSchemeId = u"before"_s}));
        const QStringList before = fake.state();
        const auto scheme = schemeOf("[]"); // ten changes
        // The failure sits at the third call, the three-finger swipe left, so two slots have been
        // set by then and there is something to put back.
        if (failure == u"error"_s) {
            fake.failCall(3);
        } else if (failure == u"vanishes"_s) {
            fake.vanishAtCall(3);
        } else {
            fake.ignoreCall(3);
        }
        const SchemeApplyUtil::Outcome outcome = applyAgreed(*scheme);
        QCOMPARE(outcome.status, SchemeApplyUtil::Outcome::Status::serviceFailed);
        QCOMPARE(storedMark(), std::optional<QString>(u"before"_s));
        QVERIFY(!outcome.detail.isEmpty());
        const QStringList off =
            callsOf(kind, everySlot(isShortcutService(kind) ? u"0"_s : u"Disable"_s));
        if (failure == u"vanishes"_s) {
            // Nobody is left to put anything back, and that is said.
            QVERIFY(!outcome.restored);
            // The third call is recorded although it was never answered. NoReply is the D-Bus
            // error a caller gets when the service goes away before it has replied.
            QCOMPARE(fake.calls(), off.mid(0, 3));
            QVERIFY2(outcome.detail.contains(u"NoReply"_s), qPrintable(outcome.detail));
            QVERIFY2(outcome.detail.contains(u"not put back"_s), qPrintable(outcome.detail));
            return;
        }
        QVERIFY(outcome.restored);
        QCOMPARE(fake.state(), before);
        // Putting back runs from the last slot touched to the first. It includes the third slot,
        // since an error answer alone does not say whether the gesture was changed. An entry of
        // "before" ends in "=action", so section() from field 1 gives the old action.
        const QStringList back =
            callsOf(kind, {slotsInOrder[2] + u'=' + before[2].section(u'=', 1),
                           slotsInOrder[1] + u'=' + before[1].section(u'=', 1),
                           slotsInOrder[0] + u'=' + before[0].section(u'=', 1)});
        if (failure == u"error"_s) {
            // Three calls and three to put back: the error stops the run, so the slots from the
            // fourth on are never set.
            QCOMPARE(fake.calls(), off.mid(0, 3) + back);
        } else {
            // Every call answered; reading the gestures back showed the one left undone.
            QCOMPARE(fake.calls(), off + callsOf(kind, [&] {
                                       QStringList all;
                                       // Counts down from the last slot, which makes twenty calls
                                       // in all: ten that set and ten in reverse that put back.
                                       // The slot left undone is put back as well, though it still
                                       // has its old action.
                                       for (int i = 9; i >= 0; --i) {
                                           all << slotsInOrder[i] + u'=' +
                                                      before[i].section(u'=', 1);
                                       }
                                       return all;
                                   }()));
            // Of the ten slots, the one that did not follow has to be named in the message, which
            // the status alone would not tell.
            QVERIFY2(outcome.detail.contains(u"3 × swipe left"_s), qPrintable(outcome.detail));
        }
    }

    // The plan is worked out before anything changes: what the service holds now, what each
    // slot becomes and who carries out each binding, for the scheme as it was when asked.
    // Carrying it out sets exactly that, and only concluding moves the applied mark.
    void thePlanIsWorkedOutFirstAndCarriedOutAsIs() {
        FakeGestureService fake(Kind::daemon);
        QVERIFY(fake.start());
        const auto scheme = schemeOf(QByteArray("[") + builtIn(3, "swipe", "up", "ToggleMaximize") +
                                     ',' + builtIn(5, "tap", "none", "ShowWorkspace") + ']');
        const ApplyPlan plan = SchemeApplyUtil::planOf(*scheme, GestureService());
        QVERIFY(plan.canBeCarriedOut());
        QVERIFY(plan.onService());
        QCOMPARE(plan.generation, DesktopGeneration::gestureDaemon);
        // Comparing with a second reading shows that the plan keeps the desktop as it was when
        // planned, which is what a later change is measured against.
        QCOMPARE(plan.desktop, GestureService().current());
        QCOMPARE(plan.service, ServicePlan::of(plan.desktop, *scheme));
        QCOMPARE(plan.service.held.size(), size_t(1));
        // Held does not mean changed: the slot maximizes already, so this binding causes no call,
        // and the changes counted below are the other nine slots.
        QCOMPARE(plan.service.held.front().action, u"MaximizeWindow"_s);
        QCOMPARE(plan.service.agent.size(), size_t(1));
        QCOMPARE(*plan.service.agent.front().binding->command, u"ShowWorkspace"_s);
        QCOMPARE(plan.service.leftOut.size(), size_t(0));
        QCOMPARE(plan.service.changes().size(), size_t(9));
        // An edit after the press does not reach what is applied.
        scheme->gestures->front()->command = u"Minimize"_s;
        QCOMPARE(*plan.scheme->gestures->front()->command, u"ToggleMaximize"_s);
        // Working it out changed nothing.
        QCOMPARE(fake.calls(), QStringList{});
        QVERIFY(!QFile::exists(AgentPlan::path()));

        // Sets the service and writes the agent's plan, but is given no configs provider: the mark
        // and the request to start the agent wait for conclude().
        ApplyOutcome outcome = SchemeApplyUtil::carryOutOnDesktop(plan, GestureService());
        QCOMPARE(outcome.status, ApplyOutcome::Status::applied);
        QCOMPARE(fake.calls().size(), 9);
        QCOMPARE(fake.actionOf(3, u"swipe"_s, u"up"_s), u"MaximizeWindow"_s);
        QCOMPARE(AgentPlan::read(AgentPlan::path()).bindings.size(), size_t(1));
        // No agent runs on this bus, and no recogniser is on a system bus here.
        QVERIFY(outcome.agentNeedsStart);
        QVERIFY(outcome.agentDeaf);
        QVERIFY(!m_configs->value().appliedSchemeId);
        QVERIFY(!outcome.agentStart);

        // Updates the outcome it is given: agentStart, empty above, is filled in here, and the
        // scheme's id becomes the mark both in the provider and on disk.
        SchemeApplyUtil::conclude(plan, outcome, *m_configs);
        QCOMPARE(outcome.status, ApplyOutcome::Status::applied);
        QCOMPARE(m_configs->value().appliedSchemeId, std::optional<QString>(u"s"_s));
        QCOMPARE(storedMark(), std::optional<QString>(u"s"_s));
        QVERIFY(outcome.agentStart);
        QVERIFY(!QFile::exists(Paths::gestureConfigFile()));
    }

    // On the gesture file's desktop the plan names the file, and the service is not asked.
    void thePlanOnTheGestureFilesDesktop() {
        // No fake is started, so detection falls back to the gesture file.
        const ApplyPlan plan = SchemeApplyUtil::planOf(*schemeOf("[]"), GestureService());
        QVERIFY(plan.canBeCarriedOut());
        QVERIFY(!plan.onService());
        QCOMPARE(plan.path, Paths::gestureConfigFile());
        QVERIFY(!QFile::exists(plan.path));
        // A refused scheme is refused before the desktop is looked at.
        const auto refused = schemeOf(QByteArray("[") + builtIn(3, "swipe", "up", "Minimize") +
                                      ',' + builtIn(3, "swipe", "up", "Minimize") + ']');
        // Two bindings on the three-finger swipe up make the scheme invalid. The plan is still
        // returned, with the refusal inside it instead of an exception.
        const ApplyPlan refusal = SchemeApplyUtil::planOf(*refused, GestureService());
        QVERIFY(refusal.refusal);
        QCOMPARE(refusal.refusal->status, ApplyOutcome::Status::invalid);
        // A refused plan may be passed on: carrying it out repeats the status and writes nothing.
        QCOMPARE(SchemeApplyUtil::carryOutOnDesktop(refusal, GestureService()).status,
                 ApplyOutcome::Status::invalid);
        QVERIFY(!QFile::exists(plan.path));
    }

    // What the user agreed to is what is applied: a desktop whose gestures changed while the
    // question was open is left alone.
    void aDesktopThatChangedWhileAskingIsLeftAlone() {
        FakeGestureService fake(Kind::daemon);
        QVERIFY(fake.start());
        const ApplyPlan plan = SchemeApplyUtil::planOf(*schemeOf("[]"), GestureService());
        // Changes a slot after the plan was made, as another program could do while the question
        // is open.
        fake.setAction(3, u"swipe"_s, u"up"_s, u"SplitWindowLeft"_s);
        ApplyOutcome outcome = SchemeApplyUtil::carryOutOnDesktop(plan, GestureService());
        // Concluding is called after a failed outcome too and has to leave the mark alone then.
        SchemeApplyUtil::conclude(plan, outcome, *m_configs);
        QCOMPARE(outcome.status, ApplyOutcome::Status::desktopChanged);
        // Empty means that the change was noticed before the first call, not that calls were made
        // and undone.
        QCOMPARE(fake.calls(), QStringList{});
        QVERIFY(!m_configs->value().appliedSchemeId);
    }

    // A gesture whose allow-list is missing from the daemon's configuration takes nothing:
    // bindings there are left out and it keeps what it does.
    void aMissingAllowListTakesNothing() {
        FakeGestureService fake(Kind::daemon);
        // nullopt takes the list itself away, unlike a list that merely lacks "Disable".
        fake.setAllowList(u"availableGesturesWithActionTap"_s, std::nullopt);
        QVERIFY(fake.start());
        const DdeDesktop desktop = GestureService().current();
        const DesktopSlot* tap = desktop.slotOf(3, Gesture::tap, GestureDirection::none);
        // An empty list can be read in two ways, so anyAction is checked too: "no list" must not
        // turn into "takes anything".
        QVERIFY(tap && tap->accepted.empty() && !tap->anyAction);
        const ServicePlan plan = ServicePlan::of(desktop, *schemeOf("[]"));
        // Ten slots less the two taps, which take no action, not even "Disable".
        QCOMPARE(plan.changes().size(), size_t(8));
        // Slots that cannot be set do not make applying fail.
        QCOMPARE(applyAgreed(*schemeOf("[]")).status, SchemeApplyUtil::Outcome::Status::applied);
        QCOMPARE(fake.actionOf(3, u"tap"_s, u"none"_s), u"ToggleGrandSearch"_s);
    }

    // The desktop's gestures as a scheme: each action as the built-in that does the same, the
    // rest named.
    void importsFromTheService_data() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("daemon (Infos)") << Kind::daemon;
        QTest::newRow("shortcut service (ListAllGestures)") << Kind::shortcuts;
    }

    void importsFromTheService() {
        QFETCH(Kind, kind);
        FakeGestureService fake(kind);
        const bool ids = isShortcutService(kind);
        // A gesture that is off has nothing to import: it appears neither among the bindings nor
        // among the skipped ones.
        fake.setAction(3, u"swipe"_s, u"left"_s, ids ? u"0"_s : u"Disable"_s);
        if (ids) {
            fake.addEntry({u"swipe"_s, u"up"_s, 5, u"/usr/bin/true --now"_s,
                           u"org.deepin.dde.keybinding.gesture.swipe5up"_s, 1});
        }
        QVERIFY(fake.start());
        const DesktopGestures::Import imported = GestureService().importCurrent();
        QCOMPARE(imported.source, GestureService::serviceName);
        QStringList bindings;
        for (const GesturePropPtr& prop : *imported.scheme->gestures) {
            bindings << QString::number(*prop->fingers) + u' ' + EnumNames::of(*prop->gesture) +
                            u' ' + EnumNames::of(*prop->direction) + u' ' +
                            EnumNames::of(*prop->type) + u' ' + *prop->command;
        }
        // Seven bindings: ten slots less the one turned off and the two taps, whose actions have
        // no built-in. MaximizeWindow and RestoreWindow both come back as ToggleMaximize, the
        // reverse of what applying does.
        QCOMPARE(bindings, (QStringList{u"3 swipe up built_in ToggleMaximize"_s,
                                        u"3 swipe down built_in ToggleMaximize"_s,
                                        u"3 swipe right built_in SplitWindowRight"_s,
                                        u"4 swipe up built_in Handle4Or5FingersSwipeUp"_s,
                                        u"4 swipe down built_in Handle4Or5FingersSwipeDown"_s,
                                        u"4 swipe left built_in ReverseSwitchWorkspace"_s,
                                        u"4 swipe right built_in SwitchWorkspace"_s}));
        // The two taps, and for the shortcut service also the five-finger gesture that runs a
        // command, listed last.
        QCOMPARE(imported.skipped.size(), ids ? 3 : 2);
        QVERIFY(imported.skipped[0].startsWith(u"Skipped 3 × tap: no built-in operation"_s));
        QVERIFY(imported.skipped[0].contains(u"Show/hide grand search"_s));
        if (ids) {
            QVERIFY(imported.skipped[2].contains(u"/usr/bin/true --now"_s));
        }
        // The service was only read.
        QCOMPARE(fake.calls(), QStringList{});
    }

    // A program that owns the service's name and answers what no gesture service does: its
    // answers are refused with a reason, nothing is set, and the window says it cannot read the
    // desktop's gestures.
    void misbehavingServicesAreRefused_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<FakeGestureService::Misbehaviour>("misbehaviour");
        // "reason" is a fragment that the error text has to contain, in the exception as well as
        // in the plan.
        QTest::addColumn<QString>("reason");
        using M = FakeGestureService::Misbehaviour;
        for (Kind kind : {Kind::daemon, Kind::shortcuts}) {
            const char* name = isShortcutService(kind) ? "shortcut service" : "daemon";
            QTest::addRow("%s: not JSON", name) << kind << M::notJson << u"not JSON"_s;
            QTest::addRow("%s: not a list", name)
                << kind << M::notAList << u"not a list of actions"_s;
            QTest::addRow("%s: oversized", name) << kind << M::oversized << u"too large"_s;
            QTest::addRow("%s: too many gestures", name)
                << kind << M::tooManyGestures << u"more gestures than any desktop has"_s;
        }
    }

    void misbehavingServicesAreRefused() {
        QFETCH(Kind, kind);
        QFETCH(FakeGestureService::Misbehaviour, misbehaviour);
        QFETCH(QString, reason);
        FakeGestureService fake(kind);
        fake.misbehave(misbehaviour);
        QVERIFY(fake.start());
        // Written out instead of using QVERIFY_THROWS_EXCEPTION because the text of the exception
        // is checked. QFAIL ends the test without throwing a runtime_error, so the catch below
        // does not swallow it.
        try {
            GestureService().current();
            QFAIL("a misbehaving service was read");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
        // planOf() does not let the exception through: it stores the text in readFailure, where a
        // caller can find and show it.
        const ApplyPlan plan = SchemeApplyUtil::planOf(*schemeOf("[]"), GestureService());
        QVERIFY(plan.readFailure);
        QVERIFY2(plan.readFailure->contains(reason), qPrintable(*plan.readFailure));
        // Such a plan may still be carried out: that ends as serviceFailed before a single call is
        // made.
        QCOMPARE(SchemeApplyUtil::carryOutOnDesktop(plan, GestureService()).status,
                 ApplyOutcome::Status::serviceFailed);
        QCOMPARE(fake.calls(), QStringList{});
        QVERIFY(!m_configs->value().appliedSchemeId);
    }

    // Answers that are not a gesture service's are refused before anything is read from them.
    void aServiceWithoutItsObjectIsAnError() {
        FakeGestureService fake(Kind::daemonWithoutSetGesture);
        QVERIFY(fake.start());
        const GestureService service;
        // detect() does not lead to the service here, so read() is told the generation outright;
        // it must throw for both instead of returning a desktop without slots.
        QCOMPARE(service.detect(), DesktopGeneration::gestureFile);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 service.read(DesktopGeneration::gestureDaemon));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 service.read(DesktopGeneration::shortcutService));
    }
};

// A class with Q_OBJECT in a source file needs its moc output included after the class is
// complete; without that include, linking fails.
QTEST_GUILESS_MAIN(TestGestureService)
#include "tst_gesture_service.moc"
