#pragma once

#include "models/scheme.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A market scheme fetched for storing locally. Fixed once made: its bindings are shared
// read-only.
class SchemeForDownload {
public:
    using Gestures = std::vector<std::shared_ptr<const GestureProp>>;

    SchemeForDownload(QString uuid, QString name, bool shared,
                      std::optional<QString> description = std::nullopt, Gestures gestures = {});

    // Reads the record's JSON object. Throws std::runtime_error when a required key is absent or
    // null, or a value has the wrong type.
    static SchemeForDownload parse(const OrderedJson& json);
    OrderedJson toJson() const;
    // The scheme to store locally: the record's id, name and description, its own copy of the
    // bindings, uploaded, and from the market when it was someone's shared scheme.
    std::shared_ptr<Scheme> toLocalScheme() const;

    const QString& uuid() const { return m_uuid; }
    const QString& name() const { return m_name; }
    bool shared() const { return m_shared; }
    const std::optional<QString>& description() const { return m_description; }
    const Gestures& gestures() const { return m_gestures; }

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
};

inline std::size_t qHash(const SchemeForDownload& record, std::size_t seed = 0) {
    return record.hash() ^ seed;
}

template <>
struct std::hash<SchemeForDownload> {
    std::size_t operator()(const SchemeForDownload& record) const { return record.hash(); }
};
