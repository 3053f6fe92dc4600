#include "swipeloom_api/models/scheme_for_download.h"

#include "swipeloom_api/models/market_scheme.h"

#include <QHashFunctions>
#include <limits>

namespace swipeloom_api {

SchemeForDownload::SchemeForDownload(QString uuid, QString name, bool shared,
                                     std::optional<QString> description, Gestures gestures,
                                     std::optional<qint64> version)
    : m_uuid(std::move(uuid))
    , m_name(std::move(name))
    , m_shared(shared)
    , m_description(std::move(description))
    , m_gestures(std::move(gestures))
    , m_version(version) {}

SchemeForDownload SchemeForDownload::parse(const OrderedJson& json) {
    const RecordReader reader(json, "SchemeForDownload");
    QString uuid = reader.requiredText("uuid");
    QString name = reader.requiredText("name");
    const bool shared = reader.requiredBoolean("shared");
    std::optional<QString> description = reader.optionalText("description");
    Gestures gestures;
    if (const OrderedJson* list = reader.find("gestures"); list && list->is_array()) {
        gestures.reserve(list->size());
        for (const OrderedJson& element : *list) {
            gestures.push_back(GestureProp::parse(element));
        }
    }
    const std::optional<qint64> version = reader.optionalInteger("version");
    if (version && *version < 1) {
        reader.fail("version", "a whole number from 1");
    }
    return SchemeForDownload(std::move(uuid), std::move(name), shared, std::move(description),
                             std::move(gestures), version);
}

OrderedJson SchemeForDownload::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["uuid"] = jsonText(m_uuid);
    json["name"] = jsonText(m_name);
    json["shared"] = m_shared;
    json["description"] = jsonText(m_description);
    OrderedJson list = OrderedJson::array();
    for (const auto& prop : m_gestures) {
        list.push_back(prop->toJson());
    }
    json["gestures"] = std::move(list);
    if (m_version) {
        json["version"] = *m_version;
    }
    return json;
}

std::shared_ptr<::Scheme> SchemeForDownload::toLocalScheme() const {
    std::shared_ptr<::Scheme> scheme = ::Scheme::create();
    scheme->id = m_uuid;
    scheme->name = m_name;
    scheme->description = m_description;
    scheme->uploaded = true;
    scheme->fromMarket = m_shared;
    // The record's bindings are shared and fixed; the local scheme gets its own.
    auto gestures = std::make_shared<GesturePropList>();
    for (const auto& prop : m_gestures) {
        gestures->push_back(GestureProp::parse(prop->toJson()));
    }
    ::Scheme::sortGestures(*gestures);
    scheme->gestures = std::move(gestures);
    if (m_version && *m_version <= std::numeric_limits<int>::max()) {
        scheme->marketVersion = static_cast<int>(*m_version);
    }
    return scheme;
}

bool SchemeForDownload::operator==(const SchemeForDownload& other) const {
    if (m_uuid != other.m_uuid || m_name != other.m_name || m_shared != other.m_shared ||
        m_description != other.m_description || m_version != other.m_version ||
        m_gestures.size() != other.m_gestures.size()) {
        return false;
    }
    for (std::size_t i = 0; i < m_gestures.size(); ++i) {
        if (!sameBindingData(*m_gestures[i], *other.m_gestures[i])) {
            return false;
        }
    }
    return true;
}

std::size_t SchemeForDownload::hash() const {
    std::size_t seed = qHashMulti(0, m_uuid, m_name, m_shared);
    seed = hashOptional(m_description, seed);
    seed = hashOptional(m_version, seed);
    seed = qHashMulti(seed, m_gestures.size());
    for (const auto& prop : m_gestures) {
        seed = hashBindingData(*prop, seed);
    }
    return seed;
}

} // namespace swipeloom_api
