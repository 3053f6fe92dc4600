#include "utils/dde_desktop.h"

#include "models/gesture_bindings_model.h"
#include "models/scheme_tree.h"
#include "utils/localization.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// The 14 built-in operations of the gesture file and what the gesture service does instead.
// The service has no toggles, so the operations that toggle between two states map to the
// state their usual gesture leads to; the ones without counterpart (minimizing, the window
// overviews, the application switcher, moving a window) are left out when applying.
//
// | Built-in                   | gestureDaemon                        | shortcutService |
// |----------------------------|--------------------------------------|-----------------|
// | ShowWorkspace              | ShowMultiTask                        | 16              |
// | Handle4Or5FingersSwipeUp   | ShowMultiTask                        | 16              |
// | Handle4Or5FingersSwipeDown | HideMultitask                        | 17              |
// | ToggleMaximize             | RestoreWindow on a swipe down,       | 12, else 11     |
// |                            | MaximizeWindow on any other gesture  |                 |
// | SwitchWorkspace            | SwitchToNextDesktop                  | 9               |
// | ReverseSwitchWorkspace     | SwitchToPreDesktop                   | 8               |
// | SplitWindowLeft            | SplitWindowLeft                      | 100             |
// | SplitWindowRight           | SplitWindowRight                     | 101             |
// | Minimize, ShowWindow, ShowAllWindow, SwitchApplication, ReverseSwitchApplication,     |
// | MoveWindow: none                                                                       |
//
// On the file the four-finger swipes left and right default to ReverseSwitchWorkspace and
// SwitchWorkspace, and on the service to the previous and the next desktop, which fixes the
// direction of the workspace pair.
struct Counterpart {
    const char* builtIn;
    const char* daemon;
    const char* service;
};

constexpr Counterpart counterparts[] = {
    {"ShowWorkspace", "ShowMultiTask", "16"},
    {"Handle4Or5FingersSwipeUp", "ShowMultiTask", "16"},
    {"Handle4Or5FingersSwipeDown", "HideMultitask", "17"},
    {"ToggleMaximize", "MaximizeWindow", "11"},
    {"SwitchWorkspace", "SwitchToNextDesktop", "9"},
    {"ReverseSwitchWorkspace", "SwitchToPreDesktop", "8"},
    {"SplitWindowLeft", "SplitWindowLeft", "100"},
    {"SplitWindowRight", "SplitWindowRight", "101"},
};

// Importing goes the other way: the built-in operation closest to each action of the service.
// Showing the multitasking view is what a four-finger swipe up does on the file as well.
struct Reverse {
    const char* daemon;
    const char* service;
    const char* builtIn;
};

constexpr Reverse reverses[] = {
    {"MaximizeWindow", "11", "ToggleMaximize"},
    {"RestoreWindow", "12", "ToggleMaximize"},
    {"SplitWindowLeft", "100", "SplitWindowLeft"},
    {"SplitWindowRight", "101", "SplitWindowRight"},
    {"ShowMultiTask", "16", "Handle4Or5FingersSwipeUp"},
    {"HideMultitask", "17", "Handle4Or5FingersSwipeDown"},
    {"SwitchToPreDesktop", "8", "ReverseSwitchWorkspace"},
    {"SwitchToNextDesktop", "9", "SwitchWorkspace"},
};

// The service's defaults, the same on both generations: dde-daemon's built-in table and the
// shortcut service's shipped gesture configuration.
struct Default {
    int fingers;
    Gesture gesture;
    GestureDirection direction;
    const char* daemon;
    const char* service;
};

constexpr Default defaults[] = {
    {3, Gesture::swipe, GestureDirection::up, "MaximizeWindow", "11"},
    {3, Gesture::swipe, GestureDirection::down, "RestoreWindow", "12"},
    {3, Gesture::swipe, GestureDirection::left, "SplitWindowLeft", "100"},
    {3, Gesture::swipe, GestureDirection::right, "SplitWindowRight", "101"},
    {3, Gesture::tap, GestureDirection::none, "ToggleGrandSearch", "103"},
    {4, Gesture::swipe, GestureDirection::up, "ShowMultiTask", "16"},
    {4, Gesture::swipe, GestureDirection::down, "HideMultitask", "17"},
    {4, Gesture::swipe, GestureDirection::left, "SwitchToPreDesktop", "8"},
    {4, Gesture::swipe, GestureDirection::right, "SwitchToNextDesktop", "9"},
    {4, Gesture::tap, GestureDirection::none, "ToggleLaunchPad", "104"},
};

QString pick(DesktopGeneration generation, const char* daemon, const char* service) {
    return QString::fromLatin1(generation == DesktopGeneration::shortcutService ? service : daemon);
}

QString label(const QString& group, const QString& name) {
    return Localization::text(u"gesture_editor."_s + group + u'.' + name);
}

QString gestureLabel(std::optional<int> fingers, std::optional<Gesture> gesture,
                     std::optional<GestureDirection> direction) {
    // A tap has no direction to name; a pinch's direction names the pinch ("pinch-in").
    const QString count = (fingers ? QString::number(*fingers) : u"?"_s) + u" × "_s;
    const QString directionName =
        direction ? label(u"directions"_s, EnumNames::of(*direction)) : u"?"_s;
    if (gesture == Gesture::pinch && direction && direction != GestureDirection::none) {
        return count + directionName;
    }
    return count + (gesture ? label(u"gestures"_s, EnumNames::of(*gesture)) : u"?"_s) +
           (direction == GestureDirection::none ? QString() : u' ' + directionName);
}

} // namespace

QString describeGestureForUser(int fingers, Gesture gesture, GestureDirection direction) {
    return gestureLabel(fingers, gesture, direction);
}

QString describeBindingForUser(const GestureProp& binding) {
    return gestureLabel(binding.fingers, binding.gesture, binding.direction) + u": "_s +
           binding.command.value_or(QString());
}

bool DesktopSlot::accepts(const QString& name) const {
    return anyAction ||
           std::any_of(accepted.begin(), accepted.end(),
                       [&name](const DesktopAction& candidate) { return candidate.name == name; });
}

QString DesktopSlot::describe(const QString& name) const {
    for (const DesktopAction& candidate : accepted) {
        if (candidate.name == name && !candidate.description.isEmpty()) {
            return candidate.description;
        }
    }
    return name;
}

QString DesktopSlot::label() const {
    return gestureLabel(fingers, gesture, direction);
}

DdeDesktop DdeDesktop::gestureFileDesktop() {
    DdeDesktop desktop;
    desktop.generation = DesktopGeneration::gestureFile;
    std::vector<DesktopAction> builtIns;
    for (const QString& name : GestureBindingsModel::builtInCommands()) {
        builtIns.push_back({name, GestureBindingsModel::builtInLabel(name)});
    }
    for (int fingers : SchemeTree::fingerCounts()) {
        for (Gesture gesture : EnumNames::values<Gesture>()) {
            for (GestureDirection direction : SchemeTree::allowedDirections(gesture)) {
                desktop.slots.push_back({.fingers = fingers,
                                         .gesture = gesture,
                                         .direction = direction,
                                         .id = {},
                                         .action = {},
                                         .changeable = true,
                                         .accepted = builtIns,
                                         .anyAction = true});
            }
        }
    }
    return desktop;
}

QString DdeDesktop::displayName(DesktopGeneration generation) {
    return Localization::text(generation == DesktopGeneration::gestureFile ? u"desktop.file"_s
                                                                           : u"desktop.service"_s);
}

QString DdeDesktop::disabledAction(DesktopGeneration generation) {
    return pick(generation, "Disable", "0");
}

std::optional<QString> DdeDesktop::counterpart(DesktopGeneration generation, const QString& builtIn,
                                               GestureDirection direction) {
    if (generation == DesktopGeneration::gestureFile) {
        return builtIn;
    }
    if (builtIn == u"ToggleMaximize"_s && direction == GestureDirection::down) {
        return pick(generation, "RestoreWindow", "12");
    }
    for (const Counterpart& entry : counterparts) {
        if (builtIn == QLatin1StringView(entry.builtIn)) {
            return pick(generation, entry.daemon, entry.service);
        }
    }
    return std::nullopt;
}

std::optional<QString> DdeDesktop::builtInFor(DesktopGeneration generation, const QString& action) {
    if (generation == DesktopGeneration::gestureFile) {
        return action;
    }
    for (const Reverse& entry : reverses) {
        if (action == pick(generation, entry.daemon, entry.service)) {
            return QString::fromLatin1(entry.builtIn);
        }
    }
    return std::nullopt;
}

std::optional<QString> DdeDesktop::defaultAction(DesktopGeneration generation, int fingers,
                                                 Gesture gesture, GestureDirection direction) {
    for (const Default& entry : defaults) {
        if (entry.fingers == fingers && entry.gesture == gesture && entry.direction == direction) {
            return pick(generation, entry.daemon, entry.service);
        }
    }
    return std::nullopt;
}

const DesktopSlot* DdeDesktop::slotOf(std::optional<int> fingers, std::optional<Gesture> gesture,
                                      std::optional<GestureDirection> direction) const {
    if (!fingers || !gesture || !direction) {
        return nullptr;
    }
    for (const DesktopSlot& slot : slots) {
        if (slot.fingers == *fingers && slot.gesture == *gesture && slot.direction == *direction) {
            return &slot;
        }
    }
    return nullptr;
}

DdeDesktop::Holding DdeDesktop::hold(const GestureProp& binding) const {
    Holding holding;
    holding.slot = slotOf(binding.fingers, binding.gesture, binding.direction);
    if (!holding.slot) {
        const auto has = [this](auto&& predicate) {
            return std::any_of(slots.begin(), slots.end(), predicate);
        };
        if (binding.fingers &&
            !has([&](const DesktopSlot& slot) { return slot.fingers == *binding.fingers; })) {
            holding.unheld = Unheld::fingers;
        } else if (binding.gesture == Gesture::pinch &&
                   !has([](const DesktopSlot& slot) { return slot.gesture == Gesture::pinch; })) {
            holding.unheld = Unheld::pinch;
        } else {
            holding.unheld = Unheld::gesture;
        }
        return holding;
    }
    if (generation == DesktopGeneration::gestureFile) {
        holding.action = binding.command.value_or(QString());
        return holding;
    }
    const GestureType type = binding.type.value_or(GestureType::built_in);
    if (type == GestureType::commandline) {
        holding.unheld = Unheld::commandLine;
        return holding;
    }
    if (type == GestureType::shortcut) {
        holding.unheld = Unheld::shortcut;
        return holding;
    }
    const std::optional<QString> action =
        counterpart(generation, binding.command.value_or(QString()), holding.slot->direction);
    if (!action) {
        holding.unheld = Unheld::noCounterpart;
    } else if (!holding.slot->changeable) {
        holding.unheld = Unheld::fixed;
    } else if (!holding.slot->accepts(*action)) {
        holding.unheld = Unheld::notAccepted;
    } else {
        holding.action = *action;
    }
    return holding;
}

DdeDesktop::Holding DdeDesktop::route(const GestureProp& binding, bool keysCanBeSent) const {
    Holding holding = hold(binding);
    // The gesture file holds everything it can take; what it cannot take, the agent cannot
    // either (a gesture that does not exist), and on the file's desktop the agent is not used.
    if (!holding.unheld || generation == DesktopGeneration::gestureFile) {
        return holding;
    }
    switch (*holding.unheld) {
    case Unheld::fingers:
    case Unheld::pinch:
    case Unheld::gesture:
    case Unheld::commandLine:
    case Unheld::shortcut:
    case Unheld::noCounterpart:
    case Unheld::notAccepted:
        break;
    case Unheld::fixed:
    case Unheld::duplicate:
    case Unheld::cannotTurnOff:
    case Unheld::keysOnWayland:
        return holding;
    }
    if (!AgentPlan::convert(binding)) {
        // Nothing the agent can act on (a built-in it does not know, for instance).
        return holding;
    }
    if (binding.type == GestureType::shortcut && !keysCanBeSent) {
        holding.unheld = Unheld::keysOnWayland;
        return holding;
    }
    if (holding.slot) {
        // The desktop's own handler hears the same event: its slot must do nothing.
        if (!holding.slot->changeable) {
            holding.unheld = Unheld::fixed;
            return holding;
        }
        if (!holding.slot->accepts(disabledAction(generation))) {
            holding.unheld = Unheld::cannotTurnOff;
            return holding;
        }
    }
    holding.byAgent = true;
    return holding;
}

bool DdeDesktop::canSendKeys() {
    if (qEnvironmentVariable("XDG_SESSION_TYPE").compare(u"wayland"_s, Qt::CaseInsensitive) == 0) {
        return false;
    }
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("DISPLAY");
}

std::optional<QString> DdeDesktop::cannotHold(const GestureProp& binding) const {
    const Holding holding = route(binding);
    if (!holding.unheld || holding.byAgent) {
        return std::nullopt;
    }
    return reasonText(*holding.unheld, binding);
}

QString DdeDesktop::reasonText(Unheld unheld, const GestureProp& binding) {
    const QString action = binding.command.value_or(QString());
    switch (unheld) {
    case Unheld::fingers:
        return Localization::text(u"desktop.unheld.fingers"_s,
                                  {{u"fingers"_s, QString::number(binding.fingers.value_or(0))}});
    case Unheld::pinch:
        return Localization::text(u"desktop.unheld.pinch"_s);
    case Unheld::gesture:
        return Localization::text(u"desktop.unheld.gesture"_s);
    case Unheld::commandLine:
        return Localization::text(u"desktop.unheld.commandline"_s);
    case Unheld::shortcut:
        return Localization::text(u"desktop.unheld.shortcut"_s);
    case Unheld::noCounterpart:
        return Localization::text(
            u"desktop.unheld.no_counterpart"_s,
            {{u"action"_s, GestureBindingsModel::builtInCommands().contains(action)
                               ? GestureBindingsModel::builtInLabel(action)
                               : action}});
    case Unheld::notAccepted:
        return Localization::text(u"desktop.unheld.not_accepted"_s,
                                  {{u"action"_s, GestureBindingsModel::builtInLabel(action)}});
    case Unheld::fixed:
        return Localization::text(u"desktop.unheld.fixed"_s);
    case Unheld::duplicate:
        return Localization::text(u"desktop.unheld.duplicate"_s);
    case Unheld::cannotTurnOff:
        return Localization::text(u"desktop.unheld.cannot_turn_off"_s);
    case Unheld::keysOnWayland:
        return Localization::text(u"desktop.unheld.keys_on_wayland"_s);
    }
    return {};
}

ServicePlan ServicePlan::of(const DdeDesktop& desktop, const Scheme& scheme, bool keysCanBeSent) {
    ServicePlan plan;
    const QString disabled = DdeDesktop::disabledAction(desktop.generation);
    // What each slot is set to, by its position among the desktop's slots.
    std::vector<std::optional<QString>> bound(desktop.slots.size());
    if (scheme.isSystemDefault()) {
        for (std::size_t i = 0; i < desktop.slots.size(); ++i) {
            const DesktopSlot& slot = desktop.slots[i];
            const std::optional<QString> fallback = DdeDesktop::defaultAction(
                desktop.generation, slot.fingers, slot.gesture, slot.direction);
            if (!fallback) {
                // A gesture this program knows no default for keeps what it does.
                bound[i] = slot.action;
            } else {
                // A default the slot no longer accepts (a shipped default the compositor cannot
                // perform) does nothing on the desktop either.
                bound[i] = slot.accepts(*fallback) ? *fallback : disabled;
            }
        }
    } else if (scheme.gestures) {
        // The gestures already given to the desktop or the agent: one event, one action.
        std::set<std::tuple<int, Gesture, GestureDirection>> taken;
        for (const GesturePropPtr& binding : *scheme.gestures) {
            const DdeDesktop::Holding holding = desktop.route(*binding, keysCanBeSent);
            if (holding.unheld && !holding.byAgent) {
                plan.leftOut.push_back({binding, *holding.unheld});
                continue;
            }
            // Both routes need the whole gesture (a slot, or the agent's plan form).
            if (!taken.emplace(*binding->fingers, *binding->gesture, *binding->direction).second) {
                plan.leftOut.push_back({binding, Unheld::duplicate});
                continue;
            }
            if (holding.byAgent) {
                // Its slot, if the desktop has one, stays unbound and so is turned off below.
                plan.agent.push_back({binding, *holding.unheld});
                continue;
            }
            bound[static_cast<std::size_t>(holding.slot - desktop.slots.data())] = holding.action;
            plan.held.push_back({binding, holding.action, holding.slot->describe(holding.action)});
        }
    }
    for (std::size_t i = 0; i < desktop.slots.size(); ++i) {
        const DesktopSlot& slot = desktop.slots[i];
        if (!slot.changeable) {
            continue;
        }
        // A slot whose allow-list leaves out the disabled action cannot be turned off; it keeps
        // what it does rather than failing the whole scheme.
        plan.targets.push_back(
            {slot, bound[i].value_or(slot.accepts(disabled) ? disabled : slot.action)});
    }
    return plan;
}

std::vector<ServicePlan::Target> ServicePlan::changes() const {
    std::vector<Target> result;
    std::copy_if(targets.begin(), targets.end(), std::back_inserter(result),
                 [](const Target& target) { return target.changes(); });
    return result;
}

QStringList ServicePlan::changeLines() const {
    QStringList lines;
    for (const Target& target : changes()) {
        lines << target.slot.label() + u": "_s + target.slot.describe(target.slot.action) +
                     u" → "_s + target.slot.describe(target.action);
    }
    return lines;
}

AgentPlan ServicePlan::agentPlan() const {
    AgentPlan result;
    for (const LeftOut& carried : agent) {
        if (const std::optional<AgentBinding> binding = AgentPlan::convert(*carried.binding)) {
            result.bindings.push_back(*binding);
        }
    }
    return result;
}

QStringList ServicePlan::heldLines() const {
    QStringList lines;
    for (const Held& entry : held) {
        lines << describeBindingForUser(*entry.binding) + u" → "_s + entry.description;
    }
    return lines;
}

QStringList ServicePlan::agentLines() const {
    QStringList lines;
    for (const LeftOut& carried : agent) {
        lines << describeBindingForUser(*carried.binding);
    }
    return lines;
}

QStringList ServicePlan::leftOutLines() const {
    QStringList lines;
    for (const LeftOut& left : leftOut) {
        lines << describeBindingForUser(*left.binding) + u" ("_s +
                     DdeDesktop::reasonText(left.unheld, *left.binding) + u')';
    }
    return lines;
}
