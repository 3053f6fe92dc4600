#include "swipeloom_api/models/scheme_versions.h"

namespace swipeloom_api {

SchemeVersion::SchemeVersion(qint64 version, QDateTime createdAt, QString note, qint64 bindings,
                             qint64 commandLines, qint64 added, qint64 removed, qint64 changed)
    : m_version(version)
    , m_createdAt(std::move(createdAt))
    , m_note(std::move(note))
    , m_bindings(bindings)
    , m_commandLines(commandLines)
    , m_added(added)
    , m_removed(removed)
    , m_changed(changed) {}

SchemeVersion SchemeVersion::parse(const OrderedJson& json) {
    const RecordReader reader(json, "SchemeVersion");
    const qint64 version = reader.requiredInteger("version");
    reader.required("created_at");
    const std::optional<QDateTime> createdAt = reader.optionalDateTime("created_at");
    QString note = reader.requiredText("note");
    return SchemeVersion(version, createdAt.value_or(QDateTime()), std::move(note),
                         reader.requiredInteger("bindings"), reader.requiredInteger("commandLines"),
                         reader.requiredInteger("added"), reader.requiredInteger("removed"),
                         reader.requiredInteger("changed"));
}

OrderedJson SchemeVersion::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["version"] = m_version;
    json["created_at"] = jsonDateTime(m_createdAt);
    json["note"] = jsonText(m_note);
    json["bindings"] = m_bindings;
    json["commandLines"] = m_commandLines;
    json["added"] = m_added;
    json["removed"] = m_removed;
    json["changed"] = m_changed;
    return json;
}

SchemeUpdate::SchemeUpdate(QString uuid, MarketUpdateState state, std::optional<qint64> version)
    : m_uuid(std::move(uuid))
    , m_state(state)
    , m_version(version) {}

SchemeUpdate SchemeUpdate::parse(const OrderedJson& json) {
    const RecordReader reader(json, "SchemeUpdate");
    QString uuid = reader.requiredText("uuid");
    const std::optional<MarketUpdateState> state =
        MarketUpdateNames::byName(reader.requiredText("state"));
    if (!state) {
        reader.fail("state", "newer, current, withdrawn, hidden, deleted or private");
    }
    return SchemeUpdate(std::move(uuid), *state, reader.optionalInteger("version"));
}

OrderedJson SchemeUpdate::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["uuid"] = jsonText(m_uuid);
    json["state"] = jsonText(MarketUpdateNames::of(m_state));
    json["version"] = jsonInteger(m_version);
    return json;
}

OrderedJson SchemeUpdatesRequest::bodyOf(const std::vector<HeldScheme>& held) {
    OrderedJson list = OrderedJson::array();
    for (const HeldScheme& scheme : held) {
        list.push_back(OrderedJson{{"uuid", jsonText(scheme.uuid)}, {"version", scheme.version}});
    }
    return OrderedJson{{"schemes", std::move(list)}};
}

} // namespace swipeloom_api
