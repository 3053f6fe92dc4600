/*
 * Turns a release record into JSON and back, leaving the four shared fields to BaseModel and
 * adding the version name and code. Parsing goes through one RecordReader, so a bad member ends it
 * with an exception and no half-filled record.
 */
#include "swipeloom_api/models/app_version.h"

namespace swipeloom_api {

AppVersion::AppVersion(QString versionName, qint64 versionCode, std::optional<QString> id,
                       std::optional<QDateTime> createdAt, std::optional<QDateTime> updatedAt,
                       nlohmann::json metadata)
    : BaseModel(std::move(id), std::move(createdAt), std::move(updatedAt), std::move(metadata))
    , m_versionName(std::move(versionName))
    , m_versionCode(versionCode) {}

AppVersion AppVersion::parse(const OrderedJson& json) {
    const RecordReader reader(json, "AppVersion");
    QString versionName = reader.requiredText("version_name");
    const qint64 versionCode = reader.requiredInteger("version_code");
    const BaseModel base = BaseModel::read(reader);
    return AppVersion(std::move(versionName), versionCode, base.id(), base.createdAt(),
                      base.updatedAt(), base.metadata());
}

OrderedJson AppVersion::toJson() const {
    OrderedJson json = OrderedJson::object();
    // Goes first because OrderedJson keeps insertion order and the shared keys must lead.
    writeTo(json);
    json["version_name"] = jsonText(m_versionName);
    json["version_code"] = m_versionCode;
    return json;
}

std::size_t AppVersion::hash() const {
    // Continues from the base hash, so records differing only in id or metadata also feed
    // different input.
    return qHashMulti(hashBase(0), m_versionName, m_versionCode);
}

} // namespace swipeloom_api
