#pragma once

#include "swipeloom_api/models/bindings_summary.h"
#include "swipeloom_api/models/record_json.h"

#include <vector>

namespace swipeloom_api {

// Who shared a market entry and when: the author's public display name, the first time it was
// shared and the last time it was uploaded. Each is absent from a market that does not say.
struct SchemeAuthorship {
    std::optional<QString> author;
    std::optional<QDateTime> sharedAt;
    std::optional<QDateTime> updatedAt;

    static SchemeAuthorship read(const RecordReader& reader);
    // Adds the members that are known, as "author", "sharedAt" and "updatedAt" (ISO 8601).
    void writeTo(OrderedJson& json) const;
    std::size_t hash(std::size_t seed) const;
    bool operator==(const SchemeAuthorship& other) const = default;
};

// One entry of a market page. Its counts are the one thing that changes after it is made: the
// market panel raises or lowers them after a download or a like of its own.
class MarketSchemeTransMetaData {
public:
    MarketSchemeTransMetaData(qint64 id, QString description, QString uuid, QString name,
                              std::optional<qint64> downloads = std::nullopt,
                              std::optional<qint64> likes = std::nullopt,
                              std::optional<qint64> commandLines = std::nullopt,
                              SchemeAuthorship authorship = {}, BindingsSummary summary = {});

    // Throws std::runtime_error when the JSON is not an object, a required member is missing or
    // null, or a member has the wrong type.
    static MarketSchemeTransMetaData parse(const OrderedJson& json);
    // id, description, uuid, name, downloads, likes, and commandLines, author, sharedAt,
    // updatedAt, commandMarks and bindings when known.
    OrderedJson toJson() const;

    qint64 id() const { return m_id; }
    const QString& description() const { return m_description; }
    const QString& uuid() const { return m_uuid; }
    const QString& name() const { return m_name; }
    const SchemeAuthorship& authorship() const { return m_authorship; }
    // Absent counts are shown as 0.
    const std::optional<qint64>& downloads() const { return m_downloads; }
    const std::optional<qint64>& likes() const { return m_likes; }
    void setDownloads(std::optional<qint64> downloads) { m_downloads = downloads; }
    void setLikes(std::optional<qint64> likes) { m_likes = likes; }
    // How many of its bindings run a command line (absent: none, or a market that does not
    // say).
    const std::optional<qint64>& commandLines() const { return m_commandLines; }
    // What its commands do and what its bindings need of a desktop.
    const BindingsSummary& summary() const { return m_summary; }

    // Absent and 0 are different counts here, although both are shown as 0.
    bool operator==(const MarketSchemeTransMetaData& other) const = default;
    std::size_t hash() const;

private:
    qint64 m_id;
    QString m_description;
    QString m_uuid;
    QString m_name;
    std::optional<qint64> m_downloads;
    std::optional<qint64> m_likes;
    std::optional<qint64> m_commandLines;
    SchemeAuthorship m_authorship;
    BindingsSummary m_summary;
};

// One page of the market.
class MarketSchemeTransMetaDataResp {
public:
    MarketSchemeTransMetaDataResp(bool hasMore, std::vector<MarketSchemeTransMetaData> items);

    // Requires both members and parses every entry; the first bad one makes the whole call throw.
    static MarketSchemeTransMetaDataResp parse(const OrderedJson& json);
    // hasMore, items.
    OrderedJson toJson() const;

    bool hasMore() const { return m_hasMore; }
    const std::vector<MarketSchemeTransMetaData>& items() const { return m_items; }
    // Gives direct access to the page's own vector, for updating counts in place. References to
    // entries become invalid if the vector grows, and hasMore is not adjusted.
    std::vector<MarketSchemeTransMetaData>& items() { return m_items; }

    bool operator==(const MarketSchemeTransMetaDataResp& other) const = default;
    std::size_t hash() const;

private:
    bool m_hasMore;
    std::vector<MarketSchemeTransMetaData> m_items;
};

// One entry of the signed-in user's own lists (uploaded, downloaded, liked).
class SimpleSchemeTransMetaData {
public:
    SimpleSchemeTransMetaData(qint64 id, QString description, QString uuid, QString name,
                              bool shared, bool liked,
                              std::optional<qint64> downloads = std::nullopt,
                              std::optional<qint64> likes = std::nullopt,
                              std::optional<qint64> commandLines = std::nullopt,
                              SchemeAuthorship authorship = {}, BindingsSummary summary = {});

    static SimpleSchemeTransMetaData parse(const OrderedJson& json);
    // id, description, uuid, name, shared, downloads, likes, liked, and commandLines, author,
    // sharedAt, updatedAt, commandMarks and bindings when known.
    OrderedJson toJson() const;

    qint64 id() const { return m_id; }
    const QString& description() const { return m_description; }
    const QString& uuid() const { return m_uuid; }
    const QString& name() const { return m_name; }
    bool shared() const { return m_shared; }
    const std::optional<qint64>& downloads() const { return m_downloads; }
    const std::optional<qint64>& likes() const { return m_likes; }
    // Whether the signed-in user likes it.
    bool liked() const { return m_liked; }
    const std::optional<qint64>& commandLines() const { return m_commandLines; }
    const SchemeAuthorship& authorship() const { return m_authorship; }
    const BindingsSummary& summary() const { return m_summary; }

    // Includes liked and both counts, so the same scheme fetched before and after a like compares
    // unequal.
    bool operator==(const SimpleSchemeTransMetaData& other) const = default;
    std::size_t hash() const;

private:
    qint64 m_id;
    QString m_description;
    QString m_uuid;
    QString m_name;
    bool m_shared;
    std::optional<qint64> m_downloads;
    std::optional<qint64> m_likes;
    bool m_liked;
    std::optional<qint64> m_commandLines;
    SchemeAuthorship m_authorship;
    BindingsSummary m_summary;
};

// One page of one of the signed-in user's own lists.
class SimpleSchemeTransMetaDataPage {
public:
    SimpleSchemeTransMetaDataPage(bool hasMore, std::vector<SimpleSchemeTransMetaData> items);
    static SimpleSchemeTransMetaDataPage parse(const OrderedJson& json);
    // hasMore, items.
    OrderedJson toJson() const;

    bool hasMore() const { return m_hasMore; }
    const std::vector<SimpleSchemeTransMetaData>& items() const { return m_items; }
    std::vector<SimpleSchemeTransMetaData>& items() { return m_items; }

private:
    bool m_hasMore;
    std::vector<SimpleSchemeTransMetaData> m_items;
};

// These overloads serve Qt containers, which look for qHash in the record's namespace; the seed is
// folded in with XOR.
inline std::size_t qHash(const MarketSchemeTransMetaData& record, std::size_t seed = 0) {
    return record.hash() ^ seed;
}
inline std::size_t qHash(const MarketSchemeTransMetaDataResp& record, std::size_t seed = 0) {
    return record.hash() ^ seed;
}
inline std::size_t qHash(const SimpleSchemeTransMetaData& record, std::size_t seed = 0) {
    return record.hash() ^ seed;
}

} // namespace swipeloom_api

// The specialisations below serve standard unordered containers and return the same value as qHash
// with seed 0.
template <>
struct std::hash<swipeloom_api::MarketSchemeTransMetaData> {
    std::size_t operator()(const swipeloom_api::MarketSchemeTransMetaData& record) const {
        return record.hash();
    }
};
template <>
struct std::hash<swipeloom_api::MarketSchemeTransMetaDataResp> {
    std::size_t operator()(const swipeloom_api::MarketSchemeTransMetaDataResp& record) const {
        return record.hash();
    }
};
template <>
struct std::hash<swipeloom_api::SimpleSchemeTransMetaData> {
    std::size_t operator()(const swipeloom_api::SimpleSchemeTransMetaData& record) const {
        return record.hash();
    }
};
