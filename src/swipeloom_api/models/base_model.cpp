/*
 * Reads, writes and hashes the fields that stored records have in common, for derived records to
 * combine with their own. Absent values are written as null, which the reader takes as absent
 * again.
 */
#include "swipeloom_api/models/base_model.h"

namespace swipeloom_api {

BaseModel::BaseModel(std::optional<QString> id, std::optional<QDateTime> createdAt,
                     std::optional<QDateTime> updatedAt, nlohmann::json metadata)
    : m_id(std::move(id))
    , m_createdAt(std::move(createdAt))
    , m_updatedAt(std::move(updatedAt))
    , m_metadata(metadata.is_object() ? std::move(metadata) : nlohmann::json::object()) {}

BaseModel BaseModel::read(const RecordReader& reader) {
    return BaseModel(reader.optionalText("id"), reader.optionalDateTime("created_at"),
                     reader.optionalDateTime("updated_at"), reader.metadata("metadata"));
}

void BaseModel::writeTo(OrderedJson& json) const {
    json["id"] = jsonText(m_id);
    json["created_at"] = jsonDateTime(m_createdAt);
    json["updated_at"] = jsonDateTime(m_updatedAt);
    json["metadata"] = jsonMetadata(m_metadata);
}

// Returns the running seed so that a derived hash can chain its own fields onto it.
std::size_t BaseModel::hashBase(std::size_t seed) const {
    seed = hashOptional(m_id, seed);
    seed = hashOptional(m_createdAt, seed);
    seed = hashOptional(m_updatedAt, seed);
    return hashJson(m_metadata, seed);
}

} // namespace swipeloom_api
