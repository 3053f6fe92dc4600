#include "swipeloom_api/models/market_scheme_trans_meta_data.h"

namespace swipeloom_api {

SchemeAuthorship SchemeAuthorship::read(const RecordReader& reader) {
    return {reader.optionalText("author"), reader.optionalDateTime("sharedAt"),
            reader.optionalDateTime("updatedAt")};
}

void SchemeAuthorship::writeTo(OrderedJson& json) const {
    if (author) {
        json["author"] = jsonText(*author);
    }
    if (sharedAt) {
        json["sharedAt"] = jsonDateTime(sharedAt);
    }
    if (updatedAt) {
        json["updatedAt"] = jsonDateTime(updatedAt);
    }
}

std::size_t SchemeAuthorship::hash(std::size_t seed) const {
    seed = hashOptional(author, seed);
    seed = hashOptional(sharedAt, seed);
    return hashOptional(updatedAt, seed);
}

MarketSchemeTransMetaData::MarketSchemeTransMetaData(qint64 id, QString description, QString uuid,
                                                     QString name, std::optional<qint64> downloads,
                                                     std::optional<qint64> likes,
                                                     std::optional<qint64> commandLines,
                                                     SchemeAuthorship authorship,
                                                     BindingsSummary summary)
    : m_id(id)
    , m_description(std::move(description))
    , m_uuid(std::move(uuid))
    , m_name(std::move(name))
    , m_downloads(downloads)
    , m_likes(likes)
    , m_commandLines(commandLines)
    , m_authorship(std::move(authorship))
    , m_summary(std::move(summary)) {}

MarketSchemeTransMetaData MarketSchemeTransMetaData::parse(const OrderedJson& json) {
    const RecordReader reader(json, "MarketSchemeTransMetaData");
    const qint64 id = reader.requiredInteger("id");
    QString description = reader.requiredText("description");
    QString uuid = reader.requiredText("uuid");
    QString name = reader.requiredText("name");
    return MarketSchemeTransMetaData(id, std::move(description), std::move(uuid), std::move(name),
                                     reader.optionalInteger("downloads"),
                                     reader.optionalInteger("likes"),
                                     reader.optionalInteger("commandLines"),
                                     SchemeAuthorship::read(reader), BindingsSummary::read(reader));
}

OrderedJson MarketSchemeTransMetaData::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = m_id;
    json["description"] = jsonText(m_description);
    json["uuid"] = jsonText(m_uuid);
    json["name"] = jsonText(m_name);
    json["downloads"] = jsonInteger(m_downloads);
    json["likes"] = jsonInteger(m_likes);
    if (m_commandLines) {
        json["commandLines"] = *m_commandLines;
    }
    m_authorship.writeTo(json);
    m_summary.write(json);
    return json;
}

std::size_t MarketSchemeTransMetaData::hash() const {
    std::size_t seed = qHashMulti(0, m_id, m_description, m_uuid, m_name);
    seed = hashOptional(m_downloads, seed);
    seed = hashOptional(m_likes, seed);
    return m_summary.hash(m_authorship.hash(hashOptional(m_commandLines, seed)));
}

namespace {

// The "hasMore" and the "items" of a page, each item read by Item::parse.
template <typename Item>
std::pair<bool, std::vector<Item>> pageOf(const OrderedJson& json, const char* record) {
    const RecordReader reader(json, record);
    const bool hasMore = reader.requiredBoolean("hasMore");
    const OrderedJson& list = reader.required("items");
    if (!list.is_array()) {
        reader.fail("items", "an array");
    }
    std::vector<Item> items;
    items.reserve(list.size());
    for (const OrderedJson& element : list) {
        items.push_back(Item::parse(element));
    }
    return {hasMore, std::move(items)};
}

template <typename Item>
OrderedJson jsonOfPage(bool hasMore, const std::vector<Item>& items) {
    OrderedJson json = OrderedJson::object();
    json["hasMore"] = hasMore;
    OrderedJson list = OrderedJson::array();
    for (const Item& item : items) {
        list.push_back(item.toJson());
    }
    json["items"] = std::move(list);
    return json;
}

} // namespace

MarketSchemeTransMetaDataResp::MarketSchemeTransMetaDataResp(
    bool hasMore, std::vector<MarketSchemeTransMetaData> items)
    : m_hasMore(hasMore)
    , m_items(std::move(items)) {}

MarketSchemeTransMetaDataResp MarketSchemeTransMetaDataResp::parse(const OrderedJson& json) {
    auto [hasMore, items] =
        pageOf<MarketSchemeTransMetaData>(json, "MarketSchemeTransMetaDataResp");
    return MarketSchemeTransMetaDataResp(hasMore, std::move(items));
}

OrderedJson MarketSchemeTransMetaDataResp::toJson() const {
    return jsonOfPage(m_hasMore, m_items);
}

std::size_t MarketSchemeTransMetaDataResp::hash() const {
    // Mixing in the size first tells pages of different length apart, and chaining the seed makes
    // the order of the items matter.
    std::size_t seed = qHashMulti(0, m_hasMore, m_items.size());
    for (const MarketSchemeTransMetaData& item : m_items) {
        seed = qHashMulti(seed, item.hash());
    }
    return seed;
}

SimpleSchemeTransMetaData::SimpleSchemeTransMetaData(
    qint64 id, QString description, QString uuid, QString name, bool shared, bool liked,
    std::optional<qint64> downloads, std::optional<qint64> likes,
    std::optional<qint64> commandLines, SchemeAuthorship authorship, BindingsSummary summary)
    : m_id(id)
    , m_description(std::move(description))
    , m_uuid(std::move(uuid))
    , m_name(std::move(name))
    , m_shared(shared)
    , m_downloads(downloads)
    , m_likes(likes)
    , m_liked(liked)
    , m_commandLines(commandLines)
    , m_authorship(std::move(authorship))
    , m_summary(std::move(summary)) {}

SimpleSchemeTransMetaData SimpleSchemeTransMetaData::parse(const OrderedJson& json) {
    const RecordReader reader(json, "SimpleSchemeTransMetaData");
    const qint64 id = reader.requiredInteger("id");
    QString description = reader.requiredText("description");
    QString uuid = reader.requiredText("uuid");
    QString name = reader.requiredText("name");
    const bool shared = reader.requiredBoolean("shared");
    std::optional<qint64> downloads = reader.optionalInteger("downloads");
    std::optional<qint64> likes = reader.optionalInteger("likes");
    const bool liked = reader.requiredBoolean("liked");
    return SimpleSchemeTransMetaData(id, std::move(description), std::move(uuid), std::move(name),
                                     shared, liked, downloads, likes,
                                     reader.optionalInteger("commandLines"),
                                     SchemeAuthorship::read(reader), BindingsSummary::read(reader));
}

OrderedJson SimpleSchemeTransMetaData::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = m_id;
    json["description"] = jsonText(m_description);
    json["uuid"] = jsonText(m_uuid);
    json["name"] = jsonText(m_name);
    json["shared"] = m_shared;
    json["downloads"] = jsonInteger(m_downloads);
    json["likes"] = jsonInteger(m_likes);
    json["liked"] = m_liked;
    if (m_commandLines) {
        json["commandLines"] = *m_commandLines;
    }
    m_authorship.writeTo(json);
    m_summary.write(json);
    return json;
}

std::size_t SimpleSchemeTransMetaData::hash() const {
    std::size_t seed = qHashMulti(0, m_id, m_description, m_uuid, m_name, m_shared);
    seed = hashOptional(m_downloads, seed);
    seed = hashOptional(m_likes, seed);
    return m_summary.hash(
        m_authorship.hash(hashOptional(m_commandLines, qHashMulti(seed, m_liked))));
}

SimpleSchemeTransMetaDataPage::SimpleSchemeTransMetaDataPage(
    bool hasMore, std::vector<SimpleSchemeTransMetaData> items)
    : m_hasMore(hasMore)
    , m_items(std::move(items)) {}

SimpleSchemeTransMetaDataPage SimpleSchemeTransMetaDataPage::parse(const OrderedJson& json) {
    auto [hasMore, items] =
        pageOf<SimpleSchemeTransMetaData>(json, "SimpleSchemeTransMetaDataPage");
    return SimpleSchemeTransMetaDataPage(hasMore, std::move(items));
}

OrderedJson SimpleSchemeTransMetaDataPage::toJson() const {
    return jsonOfPage(m_hasMore, m_items);
}

} // namespace swipeloom_api
