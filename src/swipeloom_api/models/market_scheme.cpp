/*
 * Makes a market scheme from a local one or from JSON, writes it back as JSON, and compares and
 * hashes it. fromLocal() and parse() both end in the one constructor. The bindings are held
 * through pointers, so equality and hash() look at the records behind them, in list order, and not
 * at the addresses. Both also take in m_uid, which the JSON does not carry.
 */
#include "swipeloom_api/models/market_scheme.h"

#include <type_traits>

namespace swipeloom_api {

namespace {

template <typename T>
std::size_t hashField(const std::optional<T>& value, std::size_t seed) {
    // Enums are hashed by their integer value. The flag in front keeps an empty field apart from
    // an enumerator whose value is 0.
    if constexpr (std::is_enum_v<T>) {
        return value ? qHashMulti(seed, true, static_cast<int>(*value)) : qHashMulti(seed, false);
    } else {
        return hashOptional(value, seed);
    }
}

} // namespace

bool sameBindingData(const GestureProp& a, const GestureProp& b) {
    return a.sameData(b);
}

std::size_t hashBindingData(const GestureProp& prop, std::size_t seed) {
    // Equal bindings must get equal hashes, so a field may be mixed in here only if
    // GestureProp::sameData() compares it too. The binding's id is not among them.
    seed = hashField(prop.gesture, seed);
    seed = hashField(prop.direction, seed);
    seed = hashField(prop.fingers, seed);
    seed = hashField(prop.type, seed);
    seed = hashField(prop.command, seed);
    return hashField(prop.remark, seed);
}

Scheme::Scheme(QString uuid, QString name, bool shared, std::optional<QString> description,
               Gestures gestures, std::optional<qint64> uid, std::optional<QString> id,
               std::optional<QDateTime> createdAt, std::optional<QDateTime> updatedAt,
               nlohmann::json metadata)
    : BaseModel(std::move(id), std::move(createdAt), std::move(updatedAt), std::move(metadata))
    , m_description(std::move(description))
    , m_uuid(std::move(uuid))
    , m_name(std::move(name))
    , m_shared(shared)
    , m_gestures(std::move(gestures))
    , m_uid(uid) {}

Scheme Scheme::fromLocal(const ::Scheme& local, bool shared) {
    Gestures gestures;
    if (local.gestures) {
        // Each binding is copied into a record of its own, so later changes to the local scheme do
        // not reach this one. A local scheme without a gesture list gives an empty list.
        for (const GesturePropPtr& prop : *local.gestures) {
            gestures.push_back(std::make_shared<const GestureProp>(*prop));
        }
    }
    return Scheme(local.id, local.name.value_or(QString()), shared, local.description,
                  std::move(gestures));
}

Scheme Scheme::parse(const OrderedJson& json) {
    const RecordReader reader(json, "Scheme");
    QString uuid = reader.requiredText("uuid");
    QString name = reader.requiredText("name");
    const bool shared = reader.requiredBoolean("shared");
    std::optional<QString> description = reader.optionalText("description");
    Gestures gestures;
    // A missing "gestures" member reads as no bindings, while one that is present but not an array
    // is refused.
    if (const OrderedJson* list = reader.find("gestures")) {
        if (!list->is_array()) {
            reader.fail("gestures", "an array");
        }
        gestures.reserve(list->size());
        for (const OrderedJson& element : *list) {
            gestures.push_back(GestureProp::parse(element));
        }
    }
    const BaseModel base = BaseModel::read(reader);
    // The uid stays empty, since it is not part of the JSON. A scheme that has one therefore does
    // not equal the result of parsing its own toJson().
    return Scheme(std::move(uuid), std::move(name), shared, std::move(description),
                  std::move(gestures), std::nullopt, base.id(), base.createdAt(), base.updatedAt(),
                  base.metadata());
}

OrderedJson Scheme::toJson() const {
    OrderedJson json = OrderedJson::object();
    // The shared base fields are written before the scheme's own, and the statements below follow
    // the order the members have in the text.
    writeTo(json);
    json["description"] = jsonText(m_description);
    json["uuid"] = jsonText(m_uuid);
    json["name"] = jsonText(m_name);
    json["shared"] = m_shared;
    OrderedJson list = OrderedJson::array();
    for (const auto& prop : m_gestures) {
        list.push_back(prop->toJson());
    }
    json["gestures"] = std::move(list);
    return json;
}

bool Scheme::operator==(const Scheme& other) const {
    // The list sizes are compared here, before the loop, because it uses one index for both lists.
    if (!BaseModel::operator==(other) || m_description != other.m_description ||
        m_uuid != other.m_uuid || m_name != other.m_name || m_shared != other.m_shared ||
        m_uid != other.m_uid || m_gestures.size() != other.m_gestures.size()) {
        return false;
    }
    // Bindings are compared by position: the same ones in another order make a different scheme.
    for (std::size_t i = 0; i < m_gestures.size(); ++i) {
        if (!sameBindingData(*m_gestures[i], *other.m_gestures[i])) {
            return false;
        }
    }
    return true;
}

std::size_t Scheme::hash() const {
    std::size_t seed = hashBase(0);
    seed = hashOptional(m_description, seed);
    seed = qHashMulti(seed, m_uuid, m_name, m_shared);
    seed = hashOptional(m_uid, seed);
    // The number of bindings goes in ahead of their data, and each binding's hash is seeded with
    // the one before, so their order affects the result.
    seed = qHashMulti(seed, m_gestures.size());
    for (const auto& prop : m_gestures) {
        seed = hashBindingData(*prop, seed);
    }
    return seed;
}

} // namespace swipeloom_api
