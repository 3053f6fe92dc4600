/*
 * Reads and changes the desktop's gesture bindings over D-Bus, whichever of two service interfaces
 * the desktop offers. detect() picks the generation, read() turns that service's list into slots
 * with their accepted actions, and apply() writes a plan, reads the desktop again to check it and
 * puts the old actions back when anything fails. set() and read() have to be given the same
 * generation, because slot ids and method names differ between them. Helpers report failure by
 * throwing through fail(), and apply() turns that into a Result. The import functions turn slots
 * into a scheme without changing the desktop.
 */
#include "utils/gesture_service.h"

#include "models/scheme_tree.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QXmlStreamReader>
#include <map>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Introspection data and action lists are small; anything far larger is not the service's.
constexpr qsizetype maxTextSize = 1 << 20;
// Counts the actions kept, not the items sent: skipped items do not use it up, but once 256 are
// kept any further item fails the whole list.
constexpr int maxActions = 256;

// Throws the type that apply() catches. The text travels as UTF-8, which is why the catch blocks
// turn what() back with fromUtf8.
[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QString gestureName(Gesture gesture) {
    return EnumNames::of(gesture);
}

// The shortcut service numbers directions: 0 none, 1 down, 2 left, 3 up, 4 right; and gesture
// types: 1 swipe, 2 hold (a tap).
std::optional<GestureDirection> serviceDirection(int value) {
    // 0 is a real direction, the one a tap has, so a number outside 0 to 4 has to be nullopt and
    // not none; the reader then skips that gesture.
    switch (value) {
    case 0:
        return GestureDirection::none;
    case 1:
        return GestureDirection::down;
    case 2:
        return GestureDirection::left;
    case 3:
        return GestureDirection::up;
    case 4:
        return GestureDirection::right;
    default:
        return std::nullopt;
    }
}

std::optional<Gesture> serviceGesture(int value) {
    switch (value) {
    case 1:
        return Gesture::swipe;
    case 2:
        return Gesture::tap;
    default:
        return std::nullopt;
    }
}

// The shortcut service's trigger types: 1 a command, 2 an application, 3 an action.
constexpr int actionTrigger = 3;

// Only combinations a scheme can bind are slots; the service also lists touchscreen gestures
// ("touch right button") and may list others.
bool isSchemeCombination(int fingers, Gesture gesture, GestureDirection direction) {
    // Built on the first call and kept, since this runs for each gesture the service lists.
    static const SchemeTree tree;
    return tree.leaf(fingers, gesture, direction) != nullptr;
}

// Keeps one slot per fingers, gesture and direction. apply() finds slots again by these three, so
// a second entry for the same combination would make that lookup ambiguous.
void addSlot(std::vector<DesktopSlot>& slots, DesktopSlot slot) {
    for (const DesktopSlot& existing : slots) {
        if (existing.fingers == slot.fingers && existing.gesture == slot.gesture &&
            existing.direction == slot.direction) {
            return; // the first one is the one the desktop dispatches to
        }
    }
    slots.push_back(std::move(slot));
}

QString signatureOf(const QVariant& value) {
    // Qt leaves a compound value such as an array of structures as an unread QDBusArgument, which
    // knows its signature. A simple value is already a Qt type and gives that type's name: a
    // string yields "QString", which matches no expected signature and shows up in the error text.
    if (value.canConvert<QDBusArgument>()) {
        return qvariant_cast<QDBusArgument>(value).currentSignature();
    }
    return QString::fromLatin1(value.typeName());
}

QString errorOf(const QDBusMessage& reply) {
    return reply.errorName().isEmpty() ? u"no answer"_s
                                       : reply.errorName() + u": "_s + reply.errorMessage();
}

// Has to run before a reply is taken apart: QDBusArgument does not report a mismatch by itself,
// and constFirst() needs an argument to be there. A reply with the signature "s" has exactly one.
void requireSignature(const QString& what, const QString& actual, const QString& expected) {
    if (actual != expected) {
        fail(what + u": the answer has the D-Bus type "_s + actual + u" instead of "_s + expected);
    }
}

} // namespace

GestureService::GestureService(const QDBusConnection& bus, int timeoutMs)
    : m_bus(bus)
    , m_timeoutMs(timeoutMs) {}

// Blocks the calling thread for up to m_timeoutMs. Whatever is not a proper reply is thrown, so
// callers can go straight to checking the signature. Calls to another interface, or whose error
// has a meaning of its own, are built by hand elsewhere.
QDBusMessage GestureService::call(const QString& method, const QList<QVariant>& arguments) const {
    QDBusMessage message =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, method);
    message.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        fail(serviceName + u'.' + method + u": "_s + errorOf(reply));
    }
    return reply;
}

DesktopGeneration GestureService::detect() const {
    if (!m_bus.isConnected()) {
        return DesktopGeneration::gestureFile;
    }
    QDBusConnectionInterface* bus = m_bus.interface();
    if (!bus) {
        return DesktopGeneration::gestureFile;
    }
    // Asked first, so the file daemon wins even when the gesture service's name is on the bus as
    // well.
    if (bus->isServiceRegistered(fileDaemonName).value()) {
        return DesktopGeneration::gestureFile;
    }
    // A service that is not running but that the bus can start counts as present; the Introspect
    // call below then starts it.
    if (!bus->isServiceRegistered(serviceName).value() &&
        !bus->activatableServiceNames().value().contains(serviceName)) {
        return DesktopGeneration::gestureFile;
    }
    const QDBusMessage introspect = QDBusMessage::createMethodCall(
        serviceName, objectPath, u"org.freedesktop.DBus.Introspectable"_s, u"Introspect"_s);
    const QDBusMessage reply = m_bus.call(introspect, QDBus::Block, m_timeoutMs);
    // The service is known to exist by now, so a failed answer is an error and not a reason to
    // fall back to gestureFile: the caller would then work on the wrong kind of desktop.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        fail(u"Cannot tell which gesture service the desktop runs: "_s + errorOf(reply));
    }
    requireSignature(u"Introspect"_s, reply.signature(), u"s"_s);
    const QString text = reply.arguments().constFirst().toString();
    if (text.size() > maxTextSize) {
        fail(u"Cannot tell which gesture service the desktop runs: its description is too large"_s);
    }
    QStringList methods;
    QXmlStreamReader xml(text);
    bool inInterface = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"interface"_s) {
                // An object describes several interfaces, Introspectable and Properties among
                // them. Methods are collected only while inside the service's own one.
                inInterface = xml.attributes().value(u"name"_s) == interfaceName;
            } else if (inInterface && xml.name() == u"method"_s) {
                methods << xml.attributes().value(u"name"_s).toString();
            }
        } else if (xml.isEndElement() && xml.name() == u"interface"_s) {
            inInterface = false;
        }
    }
    // atEnd() is also true after a parse error, so the loop ends the same way for a cut-off
    // description. Without this check a half-read method list would decide the generation.
    if (xml.hasError()) {
        fail(u"Cannot tell which gesture service the desktop runs: its description is not "
             "readable: "_s +
             xml.errorString());
    }
    // Both are needed: one to read the slots, the other to change them. Tested before SetGesture,
    // so a service that offers all three is treated as the shortcut service.
    if (methods.contains(u"ListAllGestures"_s) && methods.contains(u"ModifyGesture"_s)) {
        return DesktopGeneration::shortcutService;
    }
    if (methods.contains(u"SetGesture"_s)) {
        return DesktopGeneration::gestureDaemon;
    }
    return DesktopGeneration::gestureFile;
}

GestureService::Accepted GestureService::acceptedActions(const QString& gesture,
                                                         int fingers) const {
    const QString what =
        u"GetGestureAvaiableActions("_s + gesture + u", "_s + QString::number(fingers) + u')';
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                          u"GetGestureAvaiableActions"_s);
    message.setArguments({gesture, fingers});
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, m_timeoutMs);
    // Names under org.freedesktop.DBus.Error. come from the bus or the library, such as NoReply
    // after a timeout. They say nothing about the allow-list and go on to the throw below; any
    // other name is the service's own answer.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        !reply.errorName().startsWith(u"org.freedesktop.DBus.Error."_s)) {
        // dde-daemon answers an error of its own when the gesture's allow-list is missing from
        // its configuration; it then refuses every action for that gesture.
        return {};
    }
    if (reply.type() != QDBusMessage::ReplyMessage) {
        fail(what + u": "_s + errorOf(reply));
    }
    requireSignature(what, reply.signature(), u"s"_s);
    const QString text = reply.arguments().constFirst().toString();
    if (text.size() > maxTextSize) {
        fail(what + u": the answer is too large"_s);
    }
    const QByteArray utf8 = text.toUtf8();
    // Comes before parsing, because the parser throws on empty input and this answer has a
    // meaning. A JSON null is a different case: it parses, and gives a list without actions.
    if (utf8.trimmed().isEmpty()) {
        // dde-daemon answers nothing for a gesture it keeps no allow-list for, and then takes
        // any action there.
        return {{}, true};
    }
    OrderedJson list;
    try {
        list = OrderedJson::parse(utf8.constData(), utf8.constData() + utf8.size());
    } catch (const OrderedJson::exception& e) {
        fail(what + u": not JSON: "_s + QString::fromUtf8(e.what()));
    }
    Accepted accepted;
    std::vector<DesktopAction>& actions = accepted.actions;
    if (list.is_null()) {
        return accepted;
    }
    if (!list.is_array()) {
        fail(what + u": not a list of actions"_s);
    }
    for (const OrderedJson& item : list) {
        if (static_cast<int>(actions.size()) >= maxActions) {
            fail(what + u": too many actions"_s);
        }
        if (!item.is_object()) {
            continue;
        }
        const auto name = item.find("Name");
        if (name == item.end() || !name->is_string()) {
            continue;
        }
        const auto supported = item.find("Supported");
        // Drops an action only on an explicit false. An item without Supported, or with something
        // other than a boolean there, is kept.
        if (supported != item.end() && supported->is_boolean() && !supported->get<bool>()) {
            continue;
        }
        const auto description = item.find("Description");
        actions.push_back({QString::fromStdString(name->get<std::string>()),
                           description != item.end() && description->is_string()
                               ? QString::fromStdString(description->get<std::string>())
                               : QString()});
    }
    return accepted;
}

// Asks the service once per gesture and finger count and copies the answer to every slot that
// shares it: swipes with 3 fingers up, down, left and right cost one call. Slots that cannot be
// changed get no list. A failed call throws out of here and so fails the whole read.
void GestureService::fillAccepted(DdeDesktop& desktop) const {
    // One allow-list per gesture and finger count, as the desktop keeps them. The shortcut
    // service takes "swipe", and anything else as a hold.
    std::map<std::pair<int, int>, Accepted> lists;
    for (DesktopSlot& slot : desktop.slots) {
        if (!slot.changeable) {
            continue;
        }
        const auto key = std::make_pair(static_cast<int>(slot.gesture), slot.fingers);
        // Looked up before emplace, whose arguments are evaluated even when the key is there;
        // going straight to emplace would make the blocking call for each slot.
        auto found = lists.find(key);
        if (found == lists.end()) {
            found =
                lists.emplace(key, acceptedActions(gestureName(slot.gesture), slot.fingers)).first;
        }
        slot.accepted = found->second.actions;
        slot.anyAction = found->second.anyAction;
    }
}

DdeDesktop GestureService::readDaemon() const {
    QDBusMessage get = QDBusMessage::createMethodCall(
        serviceName, objectPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get.setArguments({interfaceName, u"Infos"_s});
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        fail(serviceName + u".Infos: "_s + errorOf(reply));
    }
    requireSignature(u"Infos"_s, reply.signature(), u"v"_s);
    // Properties.Get wraps the value in a variant, so there are two checks: "v" for the reply
    // itself, then the signature of what is inside.
    const QVariant infos = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    requireSignature(u"Infos"_s, signatureOf(infos), u"a(ssis)"_s);
    // const selects the reading overloads of beginArray(), beginStructure() and their ends; on a
    // non-const object the same calls would be the writing ones.
    const QDBusArgument list = qvariant_cast<QDBusArgument>(infos);

    DdeDesktop desktop;
    desktop.generation = DesktopGeneration::gestureDaemon;
    list.beginArray();
    int count = 0;
    while (!list.atEnd()) {
        // Counts entries as they come, including those skipped below, so the loop is bounded by
        // what the service sends and not by what is kept.
        if (++count > maxSlots) {
            break;
        }
        QString name;
        QString direction;
        int fingers = 0;
        QString action;
        list.beginStructure();
        list >> name >> direction >> fingers >> action;
        list.endStructure();
        const std::optional<Gesture> gesture = EnumByName::findByName<Gesture>(name);
        const std::optional<GestureDirection> way =
            EnumByName::findByName<GestureDirection>(direction);
        // Skipped only after endStructure(), so the reader already stands at the next entry.
        if (!gesture || !way || !isSchemeCombination(fingers, *gesture, *way)) {
            continue;
        }
        // The id stays empty because SetGesture addresses a gesture by name, direction and
        // fingers.
        addSlot(desktop.slots, {.fingers = fingers,
                                .gesture = *gesture,
                                .direction = *way,
                                .id = {},
                                .action = action,
                                .changeable = true,
                                .accepted = {},
                                .anyAction = false});
    }
    // Closed before failing: an open array keeps the reader's state alive.
    list.endArray();
    if (count > maxSlots) {
        fail(u"Infos: more gestures than any desktop has"_s);
    }
    fillAccepted(desktop);
    return desktop;
}

DdeDesktop GestureService::readShortcutService() const {
    const QDBusMessage reply = call(u"ListAllGestures"_s, {});
    requireSignature(u"ListAllGestures"_s, reply.signature(), u"a(sssiiiiasssba(ssbs))"_s);
    const QDBusArgument list = qvariant_cast<QDBusArgument>(reply.arguments().constFirst());

    DdeDesktop desktop;
    desktop.generation = DesktopGeneration::shortcutService;
    list.beginArray();
    int count = 0;
    while (!list.atEnd()) {
        if (++count > maxSlots) {
            break;
        }
        // Declared in the order of the signature checked above, with the extraction below
        // following it; all three have to change together.
        QString id;
        QString displayName;
        QString category;
        int gestureType = 0;
        int fingers = 0;
        int direction = 0;
        int triggerType = 0;
        QStringList triggerValue;
        QString localName;
        QString localCategory;
        bool isCustom = false;
        list.beginStructure();
        list >> id >> displayName >> category >> gestureType >> fingers >> direction >>
            triggerType >> triggerValue >> localName >> localCategory >> isCustom;
        // Each gesture's own action list; GetGestureAvaiableActions is what decides.
        list.beginArray();
        while (!list.atEnd()) {
            QString actionId;
            QString actionName;
            bool supported = false;
            QString reason;
            list.beginStructure();
            list >> actionId >> actionName >> supported >> reason;
            list.endStructure();
        }
        list.endArray();
        list.endStructure();
        // Type 1, fingers 3 and direction 3 read as a three-finger swipe up.
        const std::optional<Gesture> gesture = serviceGesture(gestureType);
        const std::optional<GestureDirection> way = serviceDirection(direction);
        if (!gesture || !way || !isSchemeCombination(fingers, *gesture, *way)) {
            continue;
        }
        // A command, an application or a custom gesture still becomes a slot, so that it can be
        // shown and reported, but it gets no action list and an import skips it.
        const bool changeable = triggerType == actionTrigger && !isCustom;
        // A changeable slot holds a single action id, trimmed so that it compares equal to a
        // target in apply(); value(0) gives an empty string when the list is empty. For other
        // slots the values are joined, so "a" and "b" become "a b", as text to show.
        addSlot(desktop.slots,
                {.fingers = fingers,
                 .gesture = *gesture,
                 .direction = *way,
                 .id = id,
                 .action = changeable ? triggerValue.value(0).trimmed() : triggerValue.join(u' '),
                 .changeable = changeable,
                 .accepted = {},
                 .anyAction = false});
    }
    list.endArray();
    if (count > maxSlots) {
        fail(u"ListAllGestures: more gestures than any desktop has"_s);
    }
    fillAccepted(desktop);
    return desktop;
}

DdeDesktop GestureService::read(DesktopGeneration generation) const {
    switch (generation) {
    case DesktopGeneration::gestureFile:
        return DdeDesktop::gestureFileDesktop();
    case DesktopGeneration::gestureDaemon:
        return readDaemon();
    case DesktopGeneration::shortcutService:
        return readShortcutService();
    }
    // Reached only by a value that the switch does not name.
    return DdeDesktop::gestureFileDesktop();
}

DdeDesktop GestureService::current() const {
    return read(detect());
}

void GestureService::set(DesktopGeneration generation, const DesktopSlot& slot,
                         const QString& action) const {
    if (generation == DesktopGeneration::gestureDaemon) {
        // The reply's content is not looked at; whether the daemon took the action shows when
        // apply() reads the slots again.
        call(u"SetGesture"_s,
             {gestureName(slot.gesture), EnumNames::of(slot.direction), slot.fingers, action});
        return;
    }
    if (generation == DesktopGeneration::shortcutService) {
        // Needs the id that readShortcutService() stored in the slot. The service can answer
        // properly and still refuse, which the boolean tells, so false is thrown like a failed
        // call.
        const QDBusMessage reply = call(u"ModifyGesture"_s, {slot.id, QStringList{action}});
        requireSignature(u"ModifyGesture"_s, reply.signature(), u"b"_s);
        if (!reply.arguments().constFirst().toBool()) {
            fail(serviceName + u".ModifyGesture: the desktop did not take action "_s + action +
                 u" for "_s + slot.id);
        }
        return;
    }
    fail(u"The gesture file's desktop has no gesture service"_s);
}

// Works as a transaction: set each change, read back, and on any reported failure undo. In a
// target, slot.action is the old action and action the new one: for a slot going from A to B, the
// first loop sends B and the undo sends A.
GestureService::Result GestureService::apply(const DdeDesktop& before,
                                             const ServicePlan& plan) const {
    Result result;
    const std::vector<ServicePlan::Target> changes = plan.changes();
    // Holds pointers into changes, which therefore has to stay unmodified and outlive the undo
    // below; that is why both are declared outside the try block.
    std::vector<const ServicePlan::Target*> touched;
    try {
        for (const ServicePlan::Target& change : changes) {
            // A call that fails may still have changed the gesture (or the answer got lost), so
            // it is put back as well.
            touched.push_back(&change);
            set(before.generation, change.slot, change.action);
        }
        const DdeDesktop after = read(before.generation);
        // Checks all targets and not just the changes, so a binding that was expected to be right
        // already is verified too.
        for (const ServicePlan::Target& target : plan.targets) {
            const DesktopSlot* slot =
                after.slotOf(target.slot.fingers, target.slot.gesture, target.slot.direction);
            if (!slot || slot->action != target.action) {
                fail(target.slot.label() + u": the desktop reports "_s +
                     (slot ? slot->action : u"no such gesture"_s) + u" after it was set to "_s +
                     target.action);
            }
        }
        result.applied = true;
        return result;
    } catch (const std::runtime_error& e) {
        result.detail = QString::fromUtf8(e.what());
    }

    QStringList problems;
    // Undone last first: if the third of three changes failed, the order is third, second, first.
    // Each has its own try block, so one failure does not keep the others from being put back.
    for (auto change = touched.rbegin(); change != touched.rend(); ++change) {
        try {
            set(before.generation, (*change)->slot, (*change)->slot.action);
        } catch (const std::runtime_error& e) {
            problems << QString::fromUtf8(e.what());
        }
    }
    // Reading back is worth a call only when each undo seemed to work. With nothing touched there
    // is nothing to compare, and the result counts as restored.
    if (problems.isEmpty() && !touched.empty()) {
        try {
            const DdeDesktop restored = read(before.generation);
            for (const ServicePlan::Target* change : touched) {
                const DesktopSlot* slot = restored.slotOf(
                    change->slot.fingers, change->slot.gesture, change->slot.direction);
                if (!slot || slot->action != change->slot.action) {
                    problems << change->slot.label() + u": not back to "_s + change->slot.action;
                }
            }
        } catch (const std::runtime_error& e) {
            problems << QString::fromUtf8(e.what());
        }
    }
    result.restored = problems.isEmpty();
    result.restoreDetail = problems.join(u"; "_s);
    return result;
}

DesktopGestures::Import GestureService::importFrom(const DdeDesktop& desktop) {
    DesktopGestures::Import result;
    result.source = serviceName;
    result.scheme = Scheme::create();
    result.scheme->name.reset();
    const QString disabled = DdeDesktop::disabledAction(desktop.generation);
    for (const DesktopSlot& slot : desktop.slots) {
        // A gesture that is switched off or has no action is left out silently; it is not reported
        // as skipped, because nothing is lost.
        if (slot.changeable && (slot.action == disabled || slot.action.isEmpty())) {
            continue;
        }
        // A slot that cannot be changed holds a command line or other text, not an action id, so
        // it is not looked up and ends in the skipped list with its own message.
        const std::optional<QString> builtIn =
            slot.changeable ? DdeDesktop::builtInFor(desktop.generation, slot.action)
                            : std::nullopt;
        if (!builtIn) {
            result.skipped << u"Skipped "_s + slot.label() + u": "_s +
                                  (slot.changeable
                                       ? u"no built-in operation does \""_s +
                                             slot.describe(slot.action) + u'"'
                                       : u"it runs a command the desktop ships: "_s + slot.action);
            continue;
        }
        auto prop = std::make_shared<GestureProp>();
        prop->gesture = slot.gesture;
        prop->direction = slot.direction;
        prop->fingers = slot.fingers;
        prop->type = GestureType::built_in;
        prop->command = *builtIn;
        result.scheme->gestures->push_back(std::move(prop));
    }
    // The slots come in the service's order, so the scheme's order is made here.
    Scheme::sortGestures(*result.scheme->gestures);
    return result;
}

// Detects once and passes the generation on. current() would not do here: for a gestureFile
// desktop the bindings are imported through DesktopGestures::read() and not from slots.
DesktopGestures::Import GestureService::importCurrent() const {
    const DesktopGeneration generation = detect();
    if (generation == DesktopGeneration::gestureFile) {
        return DesktopGestures::read();
    }
    return importFrom(read(generation));
}
