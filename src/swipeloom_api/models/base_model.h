#pragma once

#include "swipeloom_api/models/record_json.h"

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace swipeloom_api {

// The four fields that the market's stored records share, in the order they are written first:
// id, creation time, update time, metadata.
class BaseModel {
public:
    const std::optional<QString>& id() const { return m_id; }
    const std::optional<QDateTime>& createdAt() const { return m_createdAt; }
    const std::optional<QDateTime>& updatedAt() const { return m_updatedAt; }
    // Compared as a map: key order does not matter.
    const nlohmann::json& metadata() const { return m_metadata; }

    bool operator==(const BaseModel& other) const = default;

protected:
    BaseModel(std::optional<QString> id, std::optional<QDateTime> createdAt,
              std::optional<QDateTime> updatedAt, nlohmann::json metadata);
    // "id" as text, the times as ISO 8601 text, metadata anything (non-objects read as empty).
    static BaseModel read(const RecordReader& reader);
    void writeTo(OrderedJson& json) const;
    std::size_t hashBase(std::size_t seed) const;

private:
    std::optional<QString> m_id;
    std::optional<QDateTime> m_createdAt;
    std::optional<QDateTime> m_updatedAt;
    nlohmann::json m_metadata;
};

} // namespace swipeloom_api
