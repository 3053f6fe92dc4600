/*
 * Turns JSON text or an already parsed OrderedJson value into schemes and gesture bindings. Text
 * goes through readText(), which parses with simdjson and turns to nlohmann when simdjson reports
 * a number error; the root is then wrapped in SimdValue or NlohmannValue. The reading rules are
 * templates over those two views, so a changed rule applies to both parsers. A broken rule throws
 * through fail(), and the caller gets no partly read scheme. Strings are passed around as views
 * into the parsed document and copied into the result before that document goes away.
 */
#include "models/scheme_json.h"

#include "utils/uuid.h"

#include <limits>
#include <simdjson.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Throws std::runtime_error, so code after a failed check can rely on the check having held.
[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The reading rules are written once, against this small view of a JSON value; one view wraps
// simdjson's DOM, the other nlohmann's.
class SimdValue {
public:
    // The typed getters use value_unsafe(), which skips simdjson's error check: call the matching
    // isString(), isBool(), isObject() or isArray() first.
    explicit SimdValue(simdjson::dom::element element)
        : m_element(element) {}
    bool isNull() const { return m_element.is_null(); }
    bool isString() const { return m_element.is_string(); }
    bool isBool() const { return m_element.is_bool(); }
    bool isObject() const { return m_element.is_object(); }
    bool isArray() const { return m_element.is_array(); }
    // Unsigned values count as integers too, so 9223372036854775808, one above the int64 range, is
    // reported as out of range and not as a wrong type.
    bool isInteger() const { return m_element.is_int64() || m_element.is_uint64(); }
    std::string_view string() const { return m_element.get_string().value_unsafe(); }
    bool boolean() const { return m_element.get_bool().value_unsafe(); }
    // An integer that does not fit an int reads as absent through ok = false.
    std::optional<int> integer() const {
        if (m_element.is_int64()) {
            const int64_t value = m_element.get_int64().value_unsafe();
            if (value >= std::numeric_limits<int>::min() &&
                value <= std::numeric_limits<int>::max()) {
                return static_cast<int>(value);
            }
        }
        return std::nullopt;
    }
    std::optional<SimdValue> member(std::string_view key) const {
        simdjson::dom::element found;
        if (m_element.get_object().value_unsafe().at_key(key).get(found) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        return SimdValue(found);
    }
    template <typename F>
    void forEach(F&& f) const {
        const simdjson::dom::array array = m_element.get_array().value_unsafe();
        for (simdjson::dom::element item : array) {
            f(SimdValue(item));
        }
    }

private:
    // A light handle into the parser's document: it and the views from string() are valid only
    // until that parser parses again or is destroyed.
    simdjson::dom::element m_element;
};

// Gives the same answers as SimdValue for a value held by nlohmann. The same precondition applies:
// check the type before calling a getter.
class NlohmannValue {
public:
    explicit NlohmannValue(const OrderedJson& value)
        : m_value(&value) {}
    bool isNull() const { return m_value->is_null(); }
    bool isString() const { return m_value->is_string(); }
    bool isBool() const { return m_value->is_boolean(); }
    bool isObject() const { return m_value->is_object(); }
    bool isArray() const { return m_value->is_array(); }
    bool isInteger() const { return m_value->is_number_integer(); }
    std::string_view string() const { return m_value->get_ref<const std::string&>(); }
    bool boolean() const { return m_value->get<bool>(); }
    std::optional<int> integer() const {
        // Unsigned values are compared as unsigned: converted to int64 first, 18446744073709551615
        // would become -1 and pass the range check below.
        if (m_value->is_number_unsigned()) {
            const auto value = m_value->get<std::uint64_t>();
            if (value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
                return static_cast<int>(value);
            }
            return std::nullopt;
        }
        const auto value = m_value->get<std::int64_t>();
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()) {
            return static_cast<int>(value);
        }
        return std::nullopt;
    }
    std::optional<NlohmannValue> member(std::string_view key) const {
        const auto it = m_value->find(key);
        if (it == m_value->end()) {
            return std::nullopt;
        }
        return NlohmannValue(*it);
    }
    template <typename F>
    void forEach(F&& f) const {
        for (const OrderedJson& item : *m_value) {
            f(NlohmannValue(item));
        }
    }

private:
    // Not owned: the JSON value must outlive this view and the string views taken from it.
    const OrderedJson* m_value;
};

// Treats a member set to null like one that is not there, so {"name": null} reads as a scheme
// without a name.
template <typename V>
std::optional<V> presentMember(const V& object, std::string_view key) {
    std::optional<V> value = object.member(key);
    if (!value || value->isNull()) {
        return std::nullopt;
    }
    return value;
}

// Absent and null give nullopt, while a value of another type fails. The view points into the
// document, so copy it to keep it.
template <typename V>
std::optional<std::string_view> optionalText(const V& object, std::string_view key,
                                             const char* record) {
    const std::optional<V> value = presentMember(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->isString()) {
        fail(std::string(record) + " member \"" + std::string(key) + "\" must be a string");
    }
    return value->string();
}

// Only absence is an error here: an empty string is returned as it is.
template <typename V>
std::string_view requiredText(const V& object, std::string_view key, const char* record) {
    const std::optional<std::string_view> text = optionalText(object, key, record);
    if (!text) {
        fail(std::string(record) + " member \"" + std::string(key) + "\" is missing");
    }
    return *text;
}

template <typename V>
std::optional<QString> optionalString(const V& object, std::string_view key, const char* record) {
    const std::optional<std::string_view> text = optionalText(object, key, record);
    if (!text) {
        return std::nullopt;
    }
    return toQString(*text);
}

// The enumeration value whose JSON name is exactly the text (names are ASCII, so comparing the
// UTF-8 bytes is exact), read without making a string of every binding's names.
template <typename E>
std::optional<E> enumByText(std::string_view text) {
    for (E value : EnumNames::values<E>()) {
        const QLatin1StringView name = EnumNames::view(value);
        if (std::string_view(name.data(), static_cast<std::size_t>(name.size())) == text) {
            return value;
        }
    }
    return std::nullopt;
}

// Absent and null read as false; numbers and strings such as 1 or "true" are not converted but
// fail.
template <typename V>
bool optionalBool(const V& object, std::string_view key) {
    const std::optional<V> value = presentMember(object, key);
    if (!value) {
        return false;
    }
    if (!value->isBool()) {
        fail("scheme member \"" + std::string(key) + "\" must be a boolean");
    }
    return value->boolean();
}

// Declared ahead because the readers call each other in a circle: an element held as text goes
// back through readText() to readGestureValue().
GesturePropPtr gestureFromText(const QByteArray& text);

template <typename V>
GesturePropPtr readGestureValue(const V& object) {
    if (!object.isObject()) {
        fail("a binding must be a JSON object");
    }
    auto prop = std::make_shared<GestureProp>();
    // Unknown names fall back as EnumByName's lookups do: swipe, none, built_in.
    prop->gesture =
        enumByText<Gesture>(requiredText(object, "gesture", "binding")).value_or(Gesture::swipe);
    // Unlike gesture and type, the direction may be left out, which gives none just as an unknown
    // name does. A value that is not a string still fails.
    const std::optional<std::string_view> direction = optionalText(object, "direction", "binding");
    prop->direction =
        direction ? enumByText<GestureDirection>(*direction).value_or(GestureDirection::none)
                  : GestureDirection::none;
    if (const std::optional<V> fingers = presentMember(object, "fingers")) {
        if (!fingers->isInteger()) {
            fail("binding member \"fingers\" must be an integer");
        }
        // The type check has passed, so an empty result can only mean that the number does not fit
        // an int: 3000000000 is an integer but exceeds 2147483647.
        prop->fingers = fingers->integer();
        if (!prop->fingers) {
            fail("binding member \"fingers\" is out of range");
        }
    }
    prop->type = enumByText<GestureType>(requiredText(object, "type", "binding"))
                     .value_or(GestureType::built_in);
    prop->command = optionalString(object, "command", "binding");
    prop->remark = optionalString(object, "remark", "binding");
    return prop;
}

// An element of "gestures": a binding object, or a string holding a binding object's JSON text.
template <typename V>
GesturePropPtr readGestureElement(const V& item) {
    if (item.isString()) {
        const std::string_view text = item.string();
        // Text is unwrapped once only: gestureFromText() expects an object at its root, so a
        // string inside the string fails. The bytes are copied for the second parse.
        return gestureFromText(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    }
    return readGestureValue(item);
}

template <typename V>
std::shared_ptr<Scheme> readSchemeValue(const V& object) {
    if (!object.isObject()) {
        fail("a scheme must be a JSON object");
    }
    auto scheme = std::make_shared<Scheme>();
    const std::optional<QString> id = optionalString(object, "id", "scheme");
    // A missing or null id gets a fresh one, so reading the same text twice then gives two
    // different ids. An id that is present is kept unchanged, even an empty one.
    scheme->id = id ? *id : Uuid::v1();
    scheme->fromMarket = optionalBool(object, "fromMarket");
    scheme->uploaded = optionalBool(object, "uploaded");
    scheme->name = optionalString(object, "name", "scheme");
    scheme->description = optionalString(object, "desc", "scheme");
    // Set even when there is no "gestures" member, so the list pointer is not null for the sort at
    // the end.
    scheme->gestures = std::make_shared<GesturePropList>();
    if (const std::optional<V> gestures = presentMember(object, "gestures")) {
        if (!gestures->isArray()) {
            fail("scheme member \"gestures\" must be an array");
        }
        gestures->forEach(
            [&](const V& item) { scheme->gestures->push_back(readGestureElement(item)); });
    }
    if (const std::optional<V> version = presentMember(object, "marketVersion")) {
        // The order matters: integer() is dereferenced only once it is known to hold a value. 1 is
        // accepted, while 0, 1.5 and numbers too large for an int fail.
        if (!version->isInteger() || !version->integer() || *version->integer() < 1) {
            fail("scheme member \"marketVersion\" must be a whole number from 1");
        }
        scheme->marketVersion = version->integer();
    }
    Scheme::sortGestures(*scheme->gestures);
    return scheme;
}

// Tells number errors, which are worth a second parse, from other errors, which end the reading at
// once.
bool isNumberError(simdjson::error_code error) {
    return error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE;
}

// Parses text and hands the document's root to read, whichever parser could represent it.
template <typename R>
auto readText(const QByteArray& text, R&& read) {
    // A parser keeps its buffers between documents; a binding held as text inside a document
    // being read needs a parser of its own, since the outer document still lives in the first.
    static thread_local simdjson::dom::parser sharedParser;
    // Static locals of a template exist once per instantiation, so this flag and the parser are
    // shared only by calls on the same thread with the same type of read.
    static thread_local bool sharedParserBusy = false;
    std::optional<simdjson::dom::parser> ownParser;
    simdjson::dom::parser* parser = &sharedParser;
    if (sharedParserBusy) {
        parser = &ownParser.emplace();
    }
    const bool usesShared = parser == &sharedParser;
    sharedParserBusy = true;
    // Clears the flag on every way out, including an exception from read. A call that used its own
    // parser leaves the flag alone, because the outer call is still reading.
    struct Release {
        bool active;
        ~Release() {
            if (active) {
                sharedParserBusy = false;
            }
        }
    } release{usesShared};
    simdjson::dom::element root;
    const simdjson::error_code error =
        parser->parse(text.constData(), static_cast<size_t>(text.size())).get(root);
    if (error == simdjson::SUCCESS) {
        // Runs while the parser still holds the document, so read must return data of its own and
        // no views into it.
        return read(SimdValue(root));
    }
    if (!isNumberError(error)) {
        fail(std::string("not valid JSON: ") + simdjson::error_message(error));
    }
    // nlohmann has the last word on the number: it may represent one that simdjson could not,
    // while a malformed one such as 01 is refused here too.
    OrderedJson document;
    try {
        document = OrderedJson::parse(text.constData(), text.constData() + text.size());
    } catch (const OrderedJson::exception& e) {
        fail(std::string("not valid JSON: ") + e.what());
    }
    // Outside the try block, so messages from the reading rules are not prefixed with "not valid
    // JSON".
    return read(NlohmannValue(document));
}

GesturePropPtr gestureFromText(const QByteArray& text) {
    return readText(text, [](const auto& root) { return readGestureValue(root); });
}

} // namespace

std::shared_ptr<Scheme> SchemeJsonReader::readScheme(const QByteArray& text) {
    return readText(text, [](const auto& root) { return readSchemeValue(root); });
}

std::shared_ptr<Scheme> SchemeJsonReader::readScheme(const OrderedJson& value) {
    return readSchemeValue(NlohmannValue(value));
}

GesturePropPtr SchemeJsonReader::readGesture(const QByteArray& text) {
    GesturePropPtr prop = gestureFromText(text);
    // The id is made here and not taken from the JSON, so each call gives the binding a new one.
    // Bindings read as part of a scheme do not pass through here.
    prop->setId(Uuid::v1());
    return prop;
}

GesturePropPtr SchemeJsonReader::readGesture(const OrderedJson& value) {
    // Accepts a string holding a binding's JSON text as well as an object, as the elements of
    // "gestures" do; the overload for text takes only an object.
    GesturePropPtr prop = readGestureElement(NlohmannValue(value));
    prop->setId(Uuid::v1());
    return prop;
}
