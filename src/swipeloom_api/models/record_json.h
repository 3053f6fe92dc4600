#pragma once

#include "models/scheme.h"

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace swipeloom_api {

// Reads the members of one market record's JSON object. Every failure is a std::runtime_error
// whose message names the member and the record, so that a rejected answer says what was wrong.
class RecordReader {
public:
    // Throws unless json is an object.
    RecordReader(const OrderedJson& json, const char* recordName);

    // The member, or null when it is absent or JSON null.
    const OrderedJson* find(const char* key) const;
    // "Missing required field '<key>' on <record>." when absent or null.
    const OrderedJson& required(const char* key) const;

    QString requiredText(const char* key) const;
    std::optional<QString> optionalText(const char* key) const;
    qint64 requiredInteger(const char* key) const;
    std::optional<qint64> optionalInteger(const char* key) const;
    // Must be true or false.
    bool requiredBoolean(const char* key) const;
    std::optional<QDateTime> optionalDateTime(const char* key) const;
    // Anything but an object reads as an empty map.
    nlohmann::json metadata(const char* key) const;

    [[noreturn]] void fail(const char* key, const char* expected) const;

    QString text(const OrderedJson& value, const char* key) const;
    qint64 integer(const OrderedJson& value, const char* key) const;

private:
    const OrderedJson& m_json;
    const char* m_recordName;
};

OrderedJson jsonText(const QString& text);
OrderedJson jsonText(const std::optional<QString>& text);
OrderedJson jsonInteger(const std::optional<qint64>& value);
// ISO 8601 in UTC with milliseconds, or null.
OrderedJson jsonDateTime(const std::optional<QDateTime>& value);
OrderedJson jsonMetadata(const nlohmann::json& metadata);

} // namespace swipeloom_api

#include <QHashFunctions>
#include <functional>

namespace swipeloom_api {

template <typename T>
std::size_t hashOptional(const std::optional<T>& value, std::size_t seed) {
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

inline std::size_t hashJson(const nlohmann::json& value, std::size_t seed) {
    return qHashMulti(seed, std::hash<nlohmann::json>{}(value));
}

} // namespace swipeloom_api
