#pragma once

#include "models/scheme.h"
#include "swipeloom_api/models/record_json.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace swipeloom_api {

// A market scheme fetched for storing locally. Fixed once made: its bindings are shared
// read-only.
class SchemeForDownload {
public:
    using Gestures = std::vector<std::shared_ptr<const GestureProp>>;

    SchemeForDownload(QString uuid, QString name, bool shared,
                      std::optional<QString> description = std::nullopt, Gestures gestures = {},
                      std::optional<qint64> version = std::nullopt);

    // Reads "uuid", "name" and "shared" (required, in this order), "description" and
    // "gestures" (anything but an array is an empty list; each element a binding read by the
    // core's binding reader), and "version" (optional: the market's version of the scheme, a
    // whole number from 1). Throws std::runtime_error.
    static SchemeForDownload parse(const OrderedJson& json);
    OrderedJson toJson() const;
    // The scheme to store locally: the record's id, name and description, its own copy of the
    // bindings, uploaded, from the market when it was someone's shared scheme, and the market's
    // version when the record says it.
    std::shared_ptr<::Scheme> toLocalScheme() const;

    const QString& uuid() const { return m_uuid; }
    const QString& name() const { return m_name; }
    bool shared() const { return m_shared; }
    const std::optional<QString>& description() const { return m_description; }
    const Gestures& gestures() const { return m_gestures; }
    const std::optional<qint64>& version() const { return m_version; }

    // Bindings are compared by their data: their ids are drawn afresh at every read, so two
    // reads of the same answer would otherwise never be equal.
    bool operator==(const SchemeForDownload& other) const;
    std::size_t hash() const;

private:
    QString m_uuid;
    QString m_name;
    bool m_shared;
    std::optional<QString> m_description;
    Gestures m_gestures;
    std::optional<qint64> m_version;
};

inline std::size_t qHash(const SchemeForDownload& record, std::size_t seed = 0) {
    return record.hash() ^ seed;
}

} // namespace swipeloom_api

// The server and the local manager knew the record before it joined the market's namespace.
using swipeloom_api::SchemeForDownload;

template <>
struct std::hash<swipeloom_api::SchemeForDownload> {
    std::size_t operator()(const swipeloom_api::SchemeForDownload& record) const {
        return record.hash();
    }
};
