#pragma once

#include "swipeloom_api/models/base_model.h"

namespace swipeloom_api {

// The newest release of the app, as the market announces it to the update check.
class AppVersion : public BaseModel {
public:
    AppVersion(QString versionName, qint64 versionCode, std::optional<QString> id = std::nullopt,
               std::optional<QDateTime> createdAt = std::nullopt,
               std::optional<QDateTime> updatedAt = std::nullopt,
               nlohmann::json metadata = nlohmann::json::object());

    // Throws std::runtime_error on a missing required member or a wrong type.
    static AppVersion parse(const OrderedJson& json);
    // id, created_at, updated_at, metadata, version_name, version_code.
    OrderedJson toJson() const;

    const QString& versionName() const { return m_versionName; }
    qint64 versionCode() const { return m_versionCode; }

    bool operator==(const AppVersion& other) const = default;
    std::size_t hash() const;

private:
    QString m_versionName;
    qint64 m_versionCode;
};

inline std::size_t qHash(const AppVersion& record, std::size_t seed = 0) {
    return record.hash() ^ seed;
}

} // namespace swipeloom_api

template <>
struct std::hash<swipeloom_api::AppVersion> {
    std::size_t operator()(const swipeloom_api::AppVersion& record) const { return record.hash(); }
};
