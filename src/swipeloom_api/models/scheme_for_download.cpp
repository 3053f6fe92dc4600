/*
 * Turns a market record's JSON into a fixed value, and that value back into JSON or into a local
 * scheme. parse() checks the fields one after another and hands them to the constructor; a bad
 * field of the record itself ends as a std::runtime_error naming the field. toLocalScheme() sends
 * each binding through its JSON form, so that the result has objects of its own. operator== and
 * hash() must stay in step, since the std::hash and qHash forms of the record rest on both.
 */
#include "swipeloom_api/models/scheme_for_download.h"

#include <QHashFunctions>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

constexpr const char* recordName = "SchemeForDownload";

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// Treats a JSON null like an absent key, so {"name": null} and {} give the same message. The
// result refers into json, which must outlive it.
const OrderedJson& required(const OrderedJson& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) {
        fail(std::string("Missing required field '") + key + "' on " + recordName + ".");
    }
    return *found;
}

// The type is tested before get(), because the JSON library's own type error is not a
// std::runtime_error and would not name the field.
QString text(const OrderedJson& value, const char* key) {
    if (!value.is_string()) {
        fail(std::string("Field '") + key + "' on " + recordName + " must be a string.");
    }
    return QString::fromStdString(value.get<std::string>());
}

// The flag hashed first makes an absent value and a present but empty one different input: no
// description mixes in false, while "" mixes in true and then the text.
template <typename T>
std::size_t hashOptional(const std::optional<T>& value, std::size_t seed) {
    if (!value) {
        return qHashMulti(seed, false);
    }
    if constexpr (std::is_enum_v<T>) {
        return qHashMulti(seed, true, static_cast<int>(*value));
    } else {
        return qHashMulti(seed, true, *value);
    }
}

// Each result seeds the next call, so the order of the fields matters. The binding's id is left
// out on purpose: it differs between two reads of the same data. A field added here must also be
// compared by sameData(), or equal records could hash differently.
std::size_t hashBinding(const GestureProp& prop, std::size_t seed) {
    seed = hashOptional(prop.gesture, seed);
    seed = hashOptional(prop.direction, seed);
    seed = hashOptional(prop.fingers, seed);
    seed = hashOptional(prop.type, seed);
    seed = hashOptional(prop.command, seed);
    return hashOptional(prop.remark, seed);
}

} // namespace

// Checks nothing. The pointers in gestures must not be null, because toJson(), operator== and
// hash() dereference them.
SchemeForDownload::SchemeForDownload(QString uuid, QString name, bool shared,
                                     std::optional<QString> description, Gestures gestures)
    : m_uuid(std::move(uuid))
    , m_name(std::move(name))
    , m_shared(shared)
    , m_description(std::move(description))
    , m_gestures(std::move(gestures)) {}

SchemeForDownload SchemeForDownload::parse(const OrderedJson& json) {
    if (!json.is_object()) {
        fail(std::string(recordName) + " must be a JSON object.");
    }
    QString uuid = text(required(json, "uuid"), "uuid");
    QString name = text(required(json, "name"), "name");
    const OrderedJson& sharedValue = required(json, "shared");
    if (!sharedValue.is_boolean()) {
        fail(std::string("Field 'shared' on ") + recordName + " must be a boolean.");
    }
    std::optional<QString> description;
    // Absent and null both leave the description empty, but a present value of another type, such
    // as 5, still throws.
    if (const auto found = json.find("description"); found != json.end() && !found->is_null()) {
        description = text(*found, "description");
    }
    Gestures gestures;
    // More lenient than the other fields: a missing key or a value that is not an array gives a
    // record without bindings instead of an error.
    if (const auto found = json.find("gestures"); found != json.end() && found->is_array()) {
        for (const OrderedJson& element : *found) {
            gestures.push_back(GestureProp::parse(element));
        }
    }
    return SchemeForDownload(std::move(uuid), std::move(name), sharedValue.get<bool>(),
                             std::move(description), std::move(gestures));
}

OrderedJson SchemeForDownload::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["uuid"] = m_uuid.toStdString();
    json["name"] = m_name.toStdString();
    json["shared"] = m_shared;
    // Writes null rather than dropping the key, which parse() reads back as no description.
    json["description"] =
        m_description ? OrderedJson(m_description->toStdString()) : OrderedJson(nullptr);
    OrderedJson list = OrderedJson::array();
    for (const auto& prop : m_gestures) {
        list.push_back(prop->toJson());
    }
    json["gestures"] = std::move(list);
    return json;
}

std::shared_ptr<Scheme> SchemeForDownload::toLocalScheme() const {
    std::shared_ptr<Scheme> scheme = Scheme::create();
    scheme->id = m_uuid;
    scheme->name = m_name;
    scheme->description = m_description;
    scheme->uploaded = true;
    // A record with shared false thus becomes uploaded but not from the market, and one with
    // shared true becomes both.
    scheme->fromMarket = m_shared;
    // The record's bindings are shared and fixed; the local scheme gets its own.
    auto gestures = std::make_shared<GesturePropList>();
    for (const auto& prop : m_gestures) {
        gestures->push_back(GestureProp::parse(prop->toJson()));
    }
    // Sorts the new list only. m_gestures keeps the record's order, which operator== depends on.
    Scheme::sortGestures(*gestures);
    scheme->gestures = std::move(gestures);
    return scheme;
}

bool SchemeForDownload::operator==(const SchemeForDownload& other) const {
    // The sizes must match before the loop below may use one index for both lists.
    if (m_uuid != other.m_uuid || m_name != other.m_name || m_shared != other.m_shared ||
        m_description != other.m_description || m_gestures.size() != other.m_gestures.size()) {
        return false;
    }
    // Compares position by position, so the same bindings in another order make an unequal record.
    for (std::size_t i = 0; i < m_gestures.size(); ++i) {
        if (!m_gestures[i]->sameData(*other.m_gestures[i])) {
            return false;
        }
    }
    return true;
}

std::size_t SchemeForDownload::hash() const {
    std::size_t seed = qHashMulti(0, m_uuid, m_name, m_shared);
    seed = hashOptional(m_description, seed);
    seed = qHashMulti(seed, m_gestures.size());
    for (const auto& prop : m_gestures) {
        seed = hashBinding(*prop, seed);
    }
    return seed;
}
