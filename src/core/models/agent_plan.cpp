/*
 * Reads, checks and writes the JSON plan of gestures that the agent carries out. parse() checks
 * the version first, then passes each array element to readBinding(), which throws on the first
 * thing that does not fit; read() puts a size limit and the file's name around that. In the other
 * direction, fromBindings() sends a scheme's bindings through the same readBinding() before
 * toJson() and write() put them out, so reader and writer share one set of rules. In both
 * directions a slot, meaning gesture, direction and finger count together, is taken once.
 */
#include "models/agent_plan.h"

#include "models/scheme.h"
#include "utils/file_io.h"

#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

using Kind = AgentPlanError::Kind;

[[noreturn]] void invalid(const QString& message) {
    throw AgentPlanError(Kind::invalid, message);
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QString describeSlot(int fingers, Gesture gesture, GestureDirection direction) {
    return QString::number(fingers) + u" fingers "_s + EnumNames::of(gesture) + u' ' +
           EnumNames::of(direction);
}

// Returns a reference into object, so it must not outlive that object. Callers have checked that
// object is a JSON object before they ask for a member; where names the place in the error
// message.
const OrderedJson& member(const OrderedJson& object, const char* key, const QString& where) {
    const auto found = object.find(key);
    if (found == object.end()) {
        invalid(where + u": \""_s + QString::fromLatin1(key) + u"\" is missing"_s);
    }
    return *found;
}

QString stringMember(const OrderedJson& object, const char* key, const QString& where) {
    const OrderedJson& value = member(object, key, where);
    if (!value.is_string()) {
        invalid(where + u": \""_s + QString::fromLatin1(key) + u"\" must be a string"_s);
    }
    return text(value.get<std::string>());
}

template <typename E>
E enumMember(const OrderedJson& object, const char* key, const QString& where) {
    const QString name = stringMember(object, key, where);
    const std::optional<E> value = EnumByName::findByName<E>(name);
    if (!value) {
        invalid(where + u": \""_s + QString::fromLatin1(key) + u"\" has no value \""_s + name +
                u'"');
    }
    return *value;
}

// Checks the shape only, not whether the names exist. "ctrl+c" splits into two parts and passes;
// "ctrl++" splits into "ctrl" and two empty parts and is refused, as is a leading or trailing
// plus.
bool isKeyList(const QString& keys) {
    if (keys.isEmpty()) {
        return false;
    }
    for (const QString& key : keys.split(u'+')) {
        if (key.isEmpty()) {
            return false;
        }
    }
    return true;
}

AgentBinding readBinding(const OrderedJson& value, int index) {
    const QString where = u"binding "_s + QString::number(index);
    if (!value.is_object()) {
        invalid(where + u" must be an object"_s);
    }
    AgentBinding binding;
    binding.gesture = enumMember<Gesture>(value, "gesture", where);
    binding.direction = enumMember<GestureDirection>(value, "direction", where);
    const OrderedJson& fingers = member(value, "fingers", where);
    if (!fingers.is_number_integer()) {
        invalid(where + u": \"fingers\" must be an integer"_s);
    }
    // The range is checked on the 64-bit value before it is narrowed to int: 4294967299 cast first
    // would become 3 and pass. A value above the int64 range turns negative here and is refused as
    // well. 3.0 does not get this far, because it is not an integer in JSON terms.
    const auto count = fingers.get<std::int64_t>();
    if (count < 3 || count > 5) {
        invalid(where + u": \"fingers\" must be 3, 4 or 5"_s);
    }
    binding.fingers = static_cast<int>(count);
    if (!AgentPlan::fits(binding.gesture, binding.direction)) {
        invalid(where + u": a "_s + EnumNames::of(binding.gesture) + u" has no direction \""_s +
                EnumNames::of(binding.direction) + u'"');
    }
    binding.type = enumMember<GestureType>(value, "type", where);
    binding.command = stringMember(value, "command", where);
    // What a valid command looks like depends on the type, so type is read first. trimmed() serves
    // the test for emptiness only; the command is kept as written.
    switch (binding.type) {
    case GestureType::built_in:
        if (!builtInCommandNames().contains(binding.command)) {
            invalid(where + u": no built-in is named \""_s + binding.command + u'"');
        }
        break;
    case GestureType::commandline:
        if (binding.command.trimmed().isEmpty()) {
            invalid(where + u": the command line is empty"_s);
        }
        break;
    case GestureType::shortcut:
        if (!isKeyList(binding.command)) {
            invalid(where + u": a shortcut must be key names joined with \"+\""_s);
        }
        break;
    }
    return binding;
}

} // namespace

QString AgentPlan::path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/swipeloom/agent.json"_s;
}

AgentPlan AgentPlan::parse(const QByteArray& bytes) {
    // The last two arguments mean no callback and no exceptions: bad or empty input comes back as
    // a discarded value, which becomes an AgentPlanError here instead of the JSON library's own
    // exception.
    const OrderedJson document = OrderedJson::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (document.is_discarded()) {
        throw AgentPlanError(Kind::unreadable, u"the plan is not JSON (cut short?)"_s);
    }
    if (!document.is_object()) {
        invalid(u"the plan must be a JSON object"_s);
    }
    // The version is settled before "bindings" is looked at, so a plan of a later form is reported
    // as newer even when its bindings have another shape. Version 2 gives newerVersion, 0 and
    // negative numbers give invalid, and 1 goes on.
    const OrderedJson& version = member(document, "version", u"the plan"_s);
    if (!version.is_number_integer()) {
        invalid(u"the plan: \"version\" must be an integer"_s);
    }
    // A version beyond int64 arrives as an unsigned number: newer, not a wrapped-around one.
    const bool newer = version.is_number_unsigned()
                           ? version.get<std::uint64_t>() > std::uint64_t{currentVersion}
                           : version.get<std::int64_t>() > currentVersion;
    if (newer) {
        throw AgentPlanError(Kind::newerVersion, u"the plan has version "_s + text(version.dump()) +
                                                     u"; this agent reads version "_s +
                                                     QString::number(currentVersion));
    }
    // The value is at most currentVersion by now, so reading it as a signed number cannot wrap.
    if (version.get<std::int64_t>() < currentVersion) {
        invalid(u"the plan: version "_s + text(version.dump()) + u" does not exist"_s);
    }
    const OrderedJson& list = member(document, "bindings", u"the plan"_s);
    if (!list.is_array()) {
        invalid(u"the plan: \"bindings\" must be an array"_s);
    }
    AgentPlan plan;
    int index = 0;
    for (const OrderedJson& value : list) {
        AgentBinding binding = readBinding(value, index);
        // Checked against the bindings accepted so far, and before the move below empties this
        // one. With 1 tap, 2 pinch and 4 swipe directions for 3, 4 or 5 fingers there are 21
        // slots, so an accepted plan cannot grow past 21 bindings.
        if (plan.find(binding.gesture, binding.direction, binding.fingers)) {
            invalid(u"binding "_s + QString::number(index) + u": "_s +
                    describeSlot(binding.fingers, binding.gesture, binding.direction) +
                    u" is bound twice"_s);
        }
        plan.bindings.push_back(std::move(binding));
        ++index;
    }
    return plan;
}

AgentPlan AgentPlan::read(const QString& filePath) {
    QFile file(filePath);
    if (!file.exists()) {
        throw AgentPlanError(Kind::missing, u"there is no plan at "_s + filePath);
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw AgentPlanError(Kind::unreadable,
                             u"cannot read "_s + filePath + u": "_s + file.errorString());
    }
    // Asking for one byte more than the limit tells a file of exactly 1048576 bytes, which is
    // taken, from a larger one, while memory stays bounded whatever the file's size.
    const QByteArray bytes = file.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize) {
        throw AgentPlanError(Kind::unreadable, filePath + u" is larger than a plan can be"_s);
    }
    try {
        return parse(bytes);
    } catch (const AgentPlanError& error) {
        // Thrown anew with the path in front and the kind kept, since callers tell the cases apart
        // by kind. fromUtf8 matches the toStdString in the error's constructor.
        throw AgentPlanError(error.kind(), filePath + u": "_s + QString::fromUtf8(error.what()));
    }
}

std::optional<AgentBinding> AgentPlan::convert(const GestureProp& prop) {
    // Through the reader's own checks, so that whatever is written reads back.
    try {
        if (!prop.gesture || !prop.direction || !prop.fingers || !prop.type || !prop.command) {
            invalid(u"incomplete"_s);
        }
        // The index 0 ends up only in an error message, which the catch below discards.
        return readBinding(
            {
                {"gesture", EnumNames::of(*prop.gesture).toStdString()},
                {"direction", EnumNames::of(*prop.direction).toStdString()},
                {"fingers", *prop.fingers},
                {"type", EnumNames::of(*prop.type).toStdString()},
                {"command", prop.command->toStdString()},
            },
            0);
    } catch (const AgentPlanError&) {
        return std::nullopt;
    }
}

AgentPlan::Conversion AgentPlan::fromBindings(const GesturePropList& bindings) {
    Conversion conversion;
    int index = 0;
    for (const GesturePropPtr& prop : bindings) {
        const std::optional<AgentBinding> binding = prop ? convert(*prop) : std::nullopt;
        // Only accepted bindings occupy a slot: if the first of two bindings for a slot has an
        // unusable command, the second one is taken. A null pointer counts as left out, and index
        // advances for every element, so leftOut holds positions in the given list.
        if (binding &&
            !conversion.plan.find(binding->gesture, binding->direction, binding->fingers)) {
            conversion.plan.bindings.push_back(*binding);
        } else {
            conversion.leftOut.push_back(index);
        }
        ++index;
    }
    return conversion;
}

OrderedJson AgentPlan::toJson() const {
    // Made an array explicitly: a plan without bindings then writes [] and not null, which parse()
    // would refuse.
    OrderedJson list = OrderedJson::array();
    for (const AgentBinding& binding : bindings) {
        list.push_back({
            {"gesture", EnumNames::of(binding.gesture).toStdString()},
            {"direction", EnumNames::of(binding.direction).toStdString()},
            {"fingers", binding.fingers},
            {"type", EnumNames::of(binding.type).toStdString()},
            {"command", binding.command.toStdString()},
        });
    }
    return {{"version", currentVersion}, {"bindings", std::move(list)}};
}

QByteArray AgentPlan::toJsonText() const {
    return QByteArray::fromStdString(toJson().dump(4));
}

void AgentPlan::write(const QString& filePath) const {
    FileIo::writeAtomically(filePath, toJsonText(), true);
}

const AgentBinding* AgentPlan::find(Gesture gesture, GestureDirection direction,
                                    int fingers) const {
    // sameSlot() ignores type and command, so the values given for them here do not matter. The
    // pointer returned stays valid only until bindings is changed.
    const AgentBinding slot{gesture, direction, fingers, GestureType::built_in, QString()};
    for (const AgentBinding& binding : bindings) {
        if (binding.sameSlot(slot)) {
            return &binding;
        }
    }
    return nullptr;
}

bool AgentPlan::fits(Gesture gesture, GestureDirection direction) {
    switch (gesture) {
    case Gesture::tap:
        return direction == GestureDirection::none;
    case Gesture::pinch:
        return direction == GestureDirection::pinch_in || direction == GestureDirection::pinch_out;
    case Gesture::swipe:
        return direction == GestureDirection::up || direction == GestureDirection::down ||
               direction == GestureDirection::left || direction == GestureDirection::right;
    }
    // Reached only by a value outside the three gestures, which fits no direction.
    return false;
}
