/*
 * Gives the records checked access to JSON members and the matching writers. Every lookup goes
 * through find, which treats null like a missing key; the required readers turn that into an
 * exception, the optional ones into an empty optional. Type errors end in fail, which names the
 * field and the record. The writers mirror this by storing absent values as null.
 */
#include "swipeloom_api/models/record_json.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace swipeloom_api {

RecordReader::RecordReader(const OrderedJson& json, const char* recordName)
    : m_json(json)
    , m_recordName(recordName) {
    // Without this check an array would look like an object with no keys and give a misleading
    // missing-field error.
    if (!json.is_object()) {
        throw std::runtime_error(std::string(recordName) + " must be a JSON object.");
    }
}

// The returned pointer refers into the JSON itself and is valid only while that is alive and
// unchanged.
const OrderedJson* RecordReader::find(const char* key) const {
    const auto found = m_json.find(key);
    if (found == m_json.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

const OrderedJson& RecordReader::required(const char* key) const {
    const OrderedJson* value = find(key);
    if (!value) {
        throw std::runtime_error(std::string("Missing required field '") + key + "' on " +
                                 m_recordName + ".");
    }
    return *value;
}

// Does not return, and callers rely on that: they go on to read the value as the type they asked
// for.
void RecordReader::fail(const char* key, const char* expected) const {
    throw std::runtime_error(std::string("Field '") + key + "' on " + m_recordName + " must be " +
                             expected + ".");
}

QString RecordReader::text(const OrderedJson& value, const char* key) const {
    if (!value.is_string()) {
        fail(key, "a string");
    }
    return QString::fromStdString(value.get_ref<const std::string&>());
}

qint64 RecordReader::integer(const OrderedJson& value, const char* key) const {
    // Tested first because is_number_integer also accepts unsigned numbers. Read directly as
    // signed, 9223372036854775808 would come out negative.
    if (value.is_number_unsigned()) {
        // Values beyond the signed range cannot be an id or a count of this system.
        if (value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            fail(key, "an integer within the 64-bit range");
        }
        return static_cast<qint64>(value.get<std::uint64_t>());
    }
    // A number with a fraction part, even 3.0, is stored as floating point and refused.
    if (!value.is_number_integer()) {
        fail(key, "an integer");
    }
    return value.get<qint64>();
}

QString RecordReader::requiredText(const char* key) const {
    return text(required(key), key);
}

std::optional<QString> RecordReader::optionalText(const char* key) const {
    const OrderedJson* value = find(key);
    if (!value) {
        return std::nullopt;
    }
    return text(*value, key);
}

qint64 RecordReader::requiredInteger(const char* key) const {
    return integer(required(key), key);
}

std::optional<qint64> RecordReader::optionalInteger(const char* key) const {
    const OrderedJson* value = find(key);
    if (!value) {
        return std::nullopt;
    }
    return integer(*value, key);
}

bool RecordReader::requiredBoolean(const char* key) const {
    const OrderedJson& value = required(key);
    if (!value.is_boolean()) {
        fail(key, "a boolean");
    }
    return value.get<bool>();
}

std::optional<QDateTime> RecordReader::optionalDateTime(const char* key) const {
    const std::optional<QString> value = optionalText(key);
    if (!value) {
        return std::nullopt;
    }
    QDateTime time = QDateTime::fromString(*value, Qt::ISODateWithMs);
    if (!time.isValid()) {
        fail(key, "an ISO 8601 date-time");
    }
    // Stored in UTC, so 10:00 at +02:00 becomes 08:00.
    return time.toUTC();
}

nlohmann::json RecordReader::metadata(const char* key) const {
    const OrderedJson* value = find(key);
    // Lenient, unlike the other readers: metadata of the wrong type becomes an empty object and
    // does not throw.
    if (!value || !value->is_object()) {
        return nlohmann::json::object();
    }
    // A plain (sorted) object: metadata compare as maps, whatever order their keys came in.
    return nlohmann::json::parse(value->dump());
}

OrderedJson jsonText(const QString& text) {
    return OrderedJson(text.toStdString());
}

OrderedJson jsonText(const std::optional<QString>& text) {
    return text ? jsonText(*text) : OrderedJson(nullptr);
}

OrderedJson jsonInteger(const std::optional<qint64>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson jsonDateTime(const std::optional<QDateTime>& value) {
    if (!value) {
        return OrderedJson(nullptr);
    }
    // Normalised to UTC with milliseconds, so 10:00:00 at +02:00 is written with the time
    // 08:00:00.000Z.
    return jsonText(value->toUTC().toString(Qt::ISODateWithMs));
}

OrderedJson jsonMetadata(const nlohmann::json& metadata) {
    // Text is the bridge between the two JSON types; keys come out sorted, so b, a on input is
    // written as a, b.
    return OrderedJson::parse(metadata.dump());
}

} // namespace swipeloom_api
