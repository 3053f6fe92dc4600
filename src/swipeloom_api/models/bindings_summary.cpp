/*
 * Reduces a scheme's bindings to what a market list row tells of them, and carries that summary
 * between JSON, text and the desktop check. ofGesturesText() builds it from a stored gesture list;
 * write() and read() move it into and out of a JSON object, and toText() and fromText() wrap those
 * two for storage as text. toBindings() turns it back into partial gesture records, which
 * worksOn() puts to a desktop one after the other. Marks and bindings can be absent independently
 * of each other, and absent means unknown, which is not the same as an empty list.
 */
#include "swipeloom_api/models/bindings_summary.h"

#include "models/scheme_validator.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace swipeloom_api {

namespace {

// No built-in operation's name is longer; anything longer is not one.
constexpr qsizetype maxBuiltInLength = 64;

// Reads a missing member's null, a number or any other non-string as empty text; get_ref() would
// throw on those.
QString textOf(const OrderedJson& value) {
    return value.is_string() ? QString::fromStdString(value.get_ref<const std::string&>())
                             : QString();
}

} // namespace

BindingsSummary BindingsSummary::ofGesturesText(const QString& gestures) {
    // With exceptions turned off, text that is not JSON gives a discarded value. That is no array,
    // so the check below returns the empty summary.
    const OrderedJson list = OrderedJson::parse(gestures.toStdString(), nullptr, false);
    BindingsSummary summary;
    if (!list.is_array()) {
        return summary;
    }
    std::vector<CommandFinding> findings;
    std::vector<Binding> bindings;
    for (const OrderedJson& element : list) {
        // Each element may be an object or a string that holds the JSON text of one, and a list
        // may mix the two.
        const OrderedJson binding =
            element.is_string() ? OrderedJson::parse(element.get<std::string>(), nullptr, false)
                                : element;
        // A string that did not parse ends here as well: the broken element is left out and the
        // rest of the list still counts.
        if (!binding.is_object()) {
            continue;
        }
        // Read as the core reads a binding, without drawing an id.
        GestureProp prop;
        prop.gesture =
            EnumByName::getGestureByName(textOf(binding.value("gesture", OrderedJson())));
        const OrderedJson direction = binding.value("direction", OrderedJson());
        prop.direction = EnumByName::getGestureDirectionByName(
            direction.is_string() ? std::optional(textOf(direction)) : std::nullopt);
        const OrderedJson fingers = binding.value("fingers", OrderedJson());
        // A count written as text or as a fraction is passed over, and the binding is kept without
        // it.
        if (fingers.is_number_integer()) {
            prop.fingers = fingers.get<int>();
        }
        prop.type = EnumByName::getGestureTypeByName(textOf(binding.value("type", OrderedJson())));
        prop.command = textOf(binding.value("command", OrderedJson()));
        // The findings need the full command, so they are taken before the summary entry below
        // drops it.
        const std::vector<CommandFinding> own = CommandMarks::ofBinding(prop);
        findings.insert(findings.end(), own.begin(), own.end());
        // Gesture, direction, type and command were all assigned above, so they can be
        // dereferenced; fingers may be empty and is passed on as an optional. A command line or
        // shortcut is replaced by empty text here.
        bindings.push_back({prop.fingers, *prop.gesture, *prop.direction, *prop.type,
                            prop.type == GestureType::built_in ? *prop.command : QString()});
    }
    // The marks cover a list of any length. Beyond maxBindings just the bindings stay absent,
    // under the same limit that read() applies.
    summary.marks = CommandMarks::marksOf(findings);
    if (bindings.size() <= static_cast<std::size_t>(SchemeValidator::maxBindings)) {
        summary.bindings = std::move(bindings);
    }
    return summary;
}

BindingsSummary BindingsSummary::read(const RecordReader& reader) {
    BindingsSummary summary;
    if (const OrderedJson* marks = reader.find("commandMarks")) {
        if (!marks->is_array()) {
            reader.fail("commandMarks", "an array");
        }
        QStringList names;
        for (const OrderedJson& name : *marks) {
            names << reader.text(name, "commandMarks");
        }
        summary.marks = CommandMarks::fromNames(names);
    }
    const OrderedJson* bindings = reader.find("bindings");
    if (!bindings) {
        return summary;
    }
    if (!bindings->is_array()) {
        reader.fail("bindings", "an array");
    }
    // More than a scheme can hold: not a list to decide anything by.
    if (bindings->size() > static_cast<std::size_t>(SchemeValidator::maxBindings)) {
        // The marks read above are kept. A list that is too long leaves the bindings unknown, for
        // which worksOn() gives no verdict, and does not count as a malformed row.
        return summary;
    }
    std::vector<Binding> list;
    for (const OrderedJson& element : *bindings) {
        const RecordReader item(element, "bindings");
        Binding binding;
        if (const std::optional<qint64> fingers = item.optionalInteger("fingers")) {
            // The range is checked on the 64-bit value before it is narrowed: 4294967299 would
            // otherwise turn into 3 in a 32-bit int.
            if (*fingers < 0 || *fingers > 10) {
                item.fail("fingers", "a finger count");
            }
            binding.fingers = static_cast<int>(*fingers);
        }
        binding.gesture = EnumByName::getGestureByName(item.requiredText("gesture"));
        binding.direction = EnumByName::getGestureDirectionByName(item.optionalText("direction"));
        binding.type = EnumByName::getGestureTypeByName(item.requiredText("type"));
        // For the other kinds a "command" in the row is not looked at, and builtIn stays empty.
        if (binding.type == GestureType::built_in) {
            binding.builtIn = item.optionalText("command").value_or(QString());
            if (binding.builtIn.size() > maxBuiltInLength) {
                item.fail("command", "the name of a built-in operation");
            }
        }
        list.push_back(std::move(binding));
    }
    summary.bindings = std::move(list);
    return summary;
}

void BindingsSummary::write(OrderedJson& json) const {
    // An unknown member is left out altogether. Writing it as an empty array would make read()
    // take it for a known, empty list.
    if (marks) {
        OrderedJson names = OrderedJson::array();
        for (CommandMark mark : *marks) {
            names.push_back(CommandMarks::nameOf(mark).toStdString());
        }
        json["commandMarks"] = std::move(names);
    }
    if (bindings) {
        OrderedJson list = OrderedJson::array();
        for (const Binding& binding : *bindings) {
            OrderedJson item = OrderedJson::object();
            // A binding without a count gets an explicit null, so the four common members are
            // present in each item.
            item["fingers"] = binding.fingers ? OrderedJson(*binding.fingers) : OrderedJson();
            item["gesture"] = EnumNames::of(binding.gesture).toStdString();
            item["direction"] = EnumByName::getGestureDirectionName(binding.direction)
                                    .value_or(QString())
                                    .toStdString();
            item["type"] = EnumNames::of(binding.type).toStdString();
            if (binding.type == GestureType::built_in) {
                item["command"] = binding.builtIn.toStdString();
            }
            list.push_back(std::move(item));
        }
        json["bindings"] = std::move(list);
    }
}

QString BindingsSummary::toText() const {
    OrderedJson json = OrderedJson::object();
    write(json);
    return QString::fromStdString(json.dump());
}

BindingsSummary BindingsSummary::fromText(const QString& text) {
    const OrderedJson json = OrderedJson::parse(text.toStdString(), nullptr, false);
    // One bad member costs the whole summary: when read() throws over a binding, the marks it had
    // already read are lost too.
    try {
        return read(RecordReader(json, "BindingsSummary"));
    } catch (const std::runtime_error&) {
        return {};
    }
}

std::vector<GestureProp> BindingsSummary::toBindings() const {
    std::vector<GestureProp> list;
    // Unknown bindings give an empty list here, the same as a scheme that has none. A caller that
    // must tell the two apart has to look at the bindings member first, as worksOn() does.
    for (const Binding& binding : bindings.value_or(std::vector<Binding>())) {
        GestureProp prop;
        prop.fingers = binding.fingers;
        prop.gesture = binding.gesture;
        prop.direction = binding.direction;
        prop.type = binding.type;
        prop.command = binding.builtIn;
        list.push_back(std::move(prop));
    }
    return list;
}

std::optional<bool> BindingsSummary::worksOn(const DdeDesktop& desktop, bool keysCanBeSent) const {
    if (!bindings) {
        return std::nullopt;
    }
    for (GestureProp binding : toBindings()) {
        // The summary leaves command lines and keys out; whether the agent takes one does not
        // depend on which it is (the market refuses keys that are not key names).
        if (binding.type == GestureType::commandline) {
            binding.command = u"true"_s;
        } else if (binding.type == GestureType::shortcut) {
            binding.command = u"Control_L"_s;
        }
        const DdeDesktop::Holding holding = desktop.route(binding, keysCanBeSent);
        // The first binding that is unheld and not taken by the agent settles the answer. A known
        // but empty list runs through to true.
        if (holding.unheld && !holding.byAgent) {
            return false;
        }
    }
    return true;
}

std::size_t BindingsSummary::hash(std::size_t seed) const {
    // The two presence flags go in first, so that an absent list and an empty one, which compare
    // as different, do not start from the same seed.
    seed = qHashMulti(seed, marks.has_value(), bindings.has_value());
    for (CommandMark mark : marks.value_or(std::vector<CommandMark>())) {
        seed = qHashMulti(seed, static_cast<int>(mark));
    }
    for (const Binding& binding : bindings.value_or(std::vector<Binding>())) {
        // Here -1 stands for no finger count. It lies outside the 0 to 10 that read() accepts, so
        // it cannot be mistaken for a count read from a row.
        seed = qHashMulti(seed, binding.fingers.value_or(-1), static_cast<int>(binding.gesture),
                          static_cast<int>(binding.direction), static_cast<int>(binding.type),
                          binding.builtIn);
    }
    return seed;
}

} // namespace swipeloom_api
