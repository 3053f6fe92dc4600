#pragma once

#include "models/scheme.h"
#include "swipeloom_api/models/base_model.h"

#include <memory>
#include <vector>

namespace swipeloom_api {

// The market's form of a scheme: what an upload carries. It is a record of its own beside the
// local ::Scheme; the two meet only in fromLocal. Fixed once made: the bindings are shared
// read-only.
class Scheme : public BaseModel {
public:
    using Gestures = std::vector<std::shared_ptr<const GestureProp>>;

    Scheme(QString uuid, QString name, bool shared, std::optional<QString> description = {},
           Gestures gestures = {}, std::optional<qint64> uid = std::nullopt,
           std::optional<QString> id = std::nullopt,
           std::optional<QDateTime> createdAt = std::nullopt,
           std::optional<QDateTime> updatedAt = std::nullopt,
           nlohmann::json metadata = nlohmann::json::object());

    // The upload of a local scheme: its id as uuid, its name, description and bindings, no id,
    // no times, empty metadata.
    static Scheme fromLocal(const ::Scheme& local, bool shared);

    // Reads "uuid", "name" and "shared" (required, in this order), "description" and
    // "gestures" (each element a binding object or a JSON string holding one, read by the
    // core's binding reader). Throws std::runtime_error.
    static Scheme parse(const OrderedJson& json);
    // id, created_at, updated_at, metadata, description, uuid, name, shared, gestures. The owner
    // (uid) is never written.
    OrderedJson toJson() const;

    const std::optional<QString>& description() const { return m_description; }
    const QString& uuid() const { return m_uuid; }
    const QString& name() const { return m_name; }
    bool shared() const { return m_shared; }
    const Gestures& gestures() const { return m_gestures; }
    const std::optional<qint64>& uid() const { return m_uid; }

    // Bindings compare by their data, element by element: their ids are drawn afresh at every
    // read.
    bool operator==(const Scheme& other) const;
    std::size_t hash() const;

private:
    std::optional<QString> m_description;
    QString m_uuid;
    QString m_name;
    bool m_shared;
    Gestures m_gestures;
    std::optional<qint64> m_uid;
};

inline std::size_t qHash(const Scheme& record, std::size_t seed = 0) {
    return record.hash() ^ seed;
}

// Binding equality and hashing by data, shared by the records that carry bindings.
bool sameBindingData(const GestureProp& a, const GestureProp& b);
std::size_t hashBindingData(const GestureProp& prop, std::size_t seed);

} // namespace swipeloom_api

template <>
struct std::hash<swipeloom_api::Scheme> {
    std::size_t operator()(const swipeloom_api::Scheme& record) const { return record.hash(); }
};
