#pragma once

#include "models/agent_plan.h"
#include "models/scheme.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// How the running DDE desktop takes touchpad gestures. The desktop has changed its mind twice:
//
//  - gestureFile: the gesture daemon of DDE 20 and 23 (dde-daemon up to 6.1.16) reads the user's
//    deepin/dde-daemon/gesture.json once, when the session starts. Every combination of 3 to 5
//    fingers, built-in operations, command lines and shortcuts.
//  - gestureDaemon: dde-daemon 6.1.18 to 6.1.100 (Deepin 25) no longer reads the file; its
//    session-bus service org.deepin.dde.Gesture1 holds 3- and 4-finger swipes and taps, set live
//    with SetGesture(name, direction, fingers, action) to one of the action names each slot's
//    allow-list names, and read back from its Infos property.
//  - shortcutService: from dde-daemon 6.1.101 the desktop's shortcut service owns the same name
//    and path; the same slots, each with an id, set with ModifyGesture(id, [action id]) to a
//    numeric action id, and read back with ListAllGestures().
enum class DesktopGeneration { gestureFile, gestureDaemon, shortcutService };

// An action a slot of the desktop accepts: the name (or numeric id) it is set to, and the
// desktop's own description of it (in the desktop's language; may be empty).
struct DesktopAction {
    QString name;
    QString description;

    bool operator==(const DesktopAction&) const = default;
};

// One gesture the desktop holds.
struct DesktopSlot {
    int fingers = 0;
    Gesture gesture = Gesture::swipe;
    GestureDirection direction = GestureDirection::none;
    // The shortcut service's id of the gesture (what ModifyGesture takes); empty otherwise.
    QString id;
    // What the gesture does now: an action name or id; for a gesture that runs a command the
    // desktop ships, its command.
    QString action;
    // False for a gesture whose action cannot be chosen (one that runs a shipped command).
    bool changeable = true;
    // What it can be set to, in the desktop's order.
    std::vector<DesktopAction> accepted;
    // The desktop takes any action here without checking (the gesture file; a service gesture
    // without an allow-list). A service gesture whose allow-list is missing takes nothing.
    bool anyAction = false;

    bool accepts(const QString& name) const;
    // The desktop's description of an action when the slot lists it, else the name itself.
    QString describe(const QString& name) const;
    // "3 × swipe up" in the interface's language.
    QString label() const;

    bool operator==(const DesktopSlot&) const = default;
};

// Why the running desktop cannot hold a binding.
enum class Unheld {
    // A finger count it has no gesture for (five fingers on the service).
    fingers,
    // Pinch gestures (the service has none).
    pinch,
    // A combination it has no gesture for otherwise.
    gesture,
    commandLine,
    shortcut,
    // A built-in operation without an equivalent among the desktop's actions.
    noCounterpart,
    // The equivalent exists, but this gesture's allow-list does not name it.
    notAccepted,
    // The desktop does not let this gesture's action be chosen.
    fixed,
    // An earlier binding of the scheme has the same gesture.
    duplicate,
    // The gesture agent could carry it out, but the desktop's gesture cannot be turned off
    // (its allow-list leaves out the disabled action), so both would act.
    cannotTurnOff,
    // A shortcut on a Wayland session, where the gesture agent cannot send keys.
    keysOnWayland,
};

// The desktop found, with the gestures it holds and what each accepts.
class DdeDesktop {
public:
    DesktopGeneration generation = DesktopGeneration::gestureFile;
    std::vector<DesktopSlot> slots;

    // The gesture file's desktop: every combination a scheme can bind, each taking the 14
    // built-in operations, command lines and shortcuts.
    static DdeDesktop gestureFileDesktop();

    // "DDE gesture file" or "DDE gesture service", in the interface's language.
    static QString displayName(DesktopGeneration generation);
    // Whether changes take effect at once (the service) or at the next session (the file).
    static bool isLive(DesktopGeneration generation) {
        return generation != DesktopGeneration::gestureFile;
    }

    // The action that turns a slot off: "Disable", or "0" on the shortcut service.
    static QString disabledAction(DesktopGeneration generation);
    // The desktop's equivalent of one of the 14 built-in operations on a gesture (see the table
    // in the .cpp file); absent when it has none.
    static std::optional<QString> counterpart(DesktopGeneration generation, const QString& builtIn,
                                              GestureDirection direction);
    // The built-in operation that does what a desktop action does, for importing; absent when
    // none does (and for the disabled action).
    static std::optional<QString> builtInFor(DesktopGeneration generation, const QString& action);
    // What the desktop does on a gesture when nobody changed it; absent for gestures it has no
    // default for.
    static std::optional<QString> defaultAction(DesktopGeneration generation, int fingers,
                                                Gesture gesture, GestureDirection direction);

    const DesktopSlot* slotOf(std::optional<int> fingers, std::optional<Gesture> gesture,
                              std::optional<GestureDirection> direction) const;

    struct Holding {
        // The slot the binding lands on and the action it is set to, when it can be held.
        const DesktopSlot* slot = nullptr;
        QString action;
        std::optional<Unheld> unheld;
        // route() only: the gesture agent carries the binding out; `unheld` says why the
        // desktop does not.
        bool byAgent = false;
    };
    // Where a binding lands on this desktop and as what, or why it cannot be held. Looks at
    // the binding alone; a second binding of the same gesture is the plan's business.
    Holding hold(const GestureProp& binding) const;
    // Who carries the binding out on this desktop: hold() when the desktop holds it; otherwise,
    // on the gesture service's desktops, the gesture agent, unless the agent cannot (a shortcut
    // when keys cannot be sent, a binding the agent's plan cannot take) or the desktop's slot of
    // the gesture cannot be turned off (both would act). Looks at the binding alone.
    Holding route(const GestureProp& binding, bool keysCanBeSent = canSendKeys()) const;
    // Whether the gesture agent can send keys in this session: not on Wayland
    // (XDG_SESSION_TYPE=wayland, or WAYLAND_DISPLAY without DISPLAY).
    static bool canSendKeys();
    // The reason, in the interface's language, that neither the desktop nor the gesture agent
    // carries the binding out (see route()); absent when one of them does. What the editor marks
    // a row with.
    std::optional<QString> cannotHold(const GestureProp& binding) const;
    // The reason why in the interface's language.
    static QString reasonText(Unheld unheld, const GestureProp& binding);

    bool operator==(const DdeDesktop&) const = default;
};

// What applying a scheme does to the gesture service: every slot's new action, the slots that
// change, and the bindings left out.
struct ServicePlan {
    struct Target {
        DesktopSlot slot; // as it was read
        QString action;   // what it is set to
        bool operator==(const Target&) const = default;
        bool changes() const { return slot.action != action; }
    };
    // A binding with a reason: why it is left out, or why the desktop leaves it to the agent.
    struct LeftOut {
        GesturePropPtr binding;
        Unheld unheld;
        bool operator==(const LeftOut& other) const {
            return unheld == other.unheld && binding->sameData(*other.binding);
        }
    };
    // A binding the desktop holds, and the action (as the desktop describes it) it becomes.
    struct Held {
        GesturePropPtr binding;
        QString action;
        QString description;
        bool operator==(const Held& other) const {
            return action == other.action && description == other.description &&
                   binding->sameData(*other.binding);
        }
    };
    // One target for every slot whose action can be chosen, in the desktop's order. A slot
    // whose binding the desktop holds gets the binding's action, every other slot (those the
    // gesture agent carries out included) the disabled action; for the system default scheme
    // each slot gets the desktop's default (or the disabled action where that default is not
    // accepted).
    std::vector<Target> targets;
    // The scheme's bindings by who carries them out (see DdeDesktop::route), each in the
    // scheme's order; a later binding of a gesture already held or carried out is left out.
    std::vector<Held> held;
    std::vector<LeftOut> agent;
    std::vector<LeftOut> leftOut;

    static ServicePlan of(const DdeDesktop& desktop, const Scheme& scheme,
                          bool keysCanBeSent = DdeDesktop::canSendKeys());

    std::vector<Target> changes() const;
    // What the gesture agent is given: the bindings it carries out, in its plan's form.
    AgentPlan agentPlan() const;
    // "3 × swipe up: Maximize Window → Disable", one line per change.
    QStringList changeLines() const;
    // "3 × swipe up: ToggleMaximize → Maximize Window", one per binding the desktop holds.
    QStringList heldLines() const;
    // "5 × swipe up: notify-send hi", one per binding the gesture agent carries out.
    QStringList agentLines() const;
    // "3 × pinch in: ShowWindow (this desktop has no pinch gestures)", one per binding left out.
    QStringList leftOutLines() const;

    bool operator==(const ServicePlan&) const = default;
};

// How a binding is named to the user: "3 × swipe up: <command>" in the interface's language.
QString describeBindingForUser(const GestureProp& binding);
// How a gesture is named to the user: "3 × swipe up", "3 × tap".
QString describeGestureForUser(int fingers, Gesture gesture, GestureDirection direction);
