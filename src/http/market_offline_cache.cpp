/*
 * Gathers the leading pages of a sort order in memory and rewrites that order's whole file
 * whenever a page is accepted. storePage decides what is taken and write saves it, while load
 * reads only the file and so works before any page has arrived in this run. Memory is not filled
 * from the file: after a start, page 0 must come again before later pages are accepted.
 */
#include "http/market_offline_cache.h"

#include "extensions/sout_extension.h"
#include "utils/file_io.h"
#include "utils/paths.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;

namespace {

// The file is the page record with the time it was written.
constexpr const char* savedAtKey = "savedAt";

// The time sits beside the response's own fields, so load can give the same object to the response
// parser and pick out the time separately.
OrderedJson fileJson(const std::vector<MarketSchemeTransMetaData>& items, qint64 savedAt) {
    OrderedJson json = MarketSchemeTransMetaDataResp(false, items).toJson();
    json[savedAtKey] = savedAt;
    return json;
}

} // namespace

MarketOfflineCache::MarketOfflineCache(QString directory)
    : m_directory(std::move(directory)) {}

QString MarketOfflineCache::defaultDirectory() {
    return Paths::cacheDirectory() + u"/market"_s;
}

QString MarketOfflineCache::fileOf(MarketSortType sort) const {
    return m_directory + u'/' + nameOf(sort) + u".json"_s;
}

// The enum value is the index, so the sort types must be numbered from 0 without gaps.
MarketOfflineCache::Kept& MarketOfflineCache::keptOf(MarketSortType sort) {
    return m_kept[static_cast<std::size_t>(sort)];
}

void MarketOfflineCache::storePage(MarketSortType sort, int page,
                                   const MarketSchemeTransMetaDataResp& answer) {
    Kept& kept = keptOf(sort);
    if (page == 0) {
        kept = Kept();
    } else if (page != kept.pages || kept.full || page >= maxPages) {
        // Not the page after the kept ones (or no room): the file stays as it is.
        return;
    }
    // The entries that fit, from the first: a page of long descriptions may take only part.
    std::size_t added = 0;
    for (const MarketSchemeTransMetaData& item : answer.items()) {
        // The extra byte is for the comma between entries: an entry of 999 bytes counts as 1000.
        const std::size_t bytes = item.toJson().dump().size() + 1;
        if (kept.bytes + bytes > std::size_t(maxBytes)) {
            kept.full = true;
            break;
        }
        kept.bytes += bytes;
        kept.items.push_back(item);
        ++added;
    }
    // An empty page 0 does go on, so that its empty list replaces the old file; load then returns
    // nothing.
    if (page > 0 && added == 0) {
        return;
    }
    kept.pages = page + 1;
    write(sort, kept);
}

void MarketOfflineCache::write(MarketSortType sort, const Kept& kept) {
    const std::string text = fileJson(kept.items, QDateTime::currentMSecsSinceEpoch()).dump();
    // A failed write leaves the entries in memory, so the next accepted page tries to write them
    // all again.
    try {
        FileIo::writeAtomically(fileOf(sort), QByteArray(text.data(), qsizetype(text.size())),
                                true);
    } catch (const std::exception& failure) {
        // Without the copy the market still works; it only cannot be shown offline.
        SoutExtension::sout(u"market pages not kept for offline use: "_s +
                            QString::fromUtf8(failure.what()));
    }
}

std::optional<MarketOfflineCache::Snapshot> MarketOfflineCache::load(MarketSortType sort) const {
    QFile file(fileOf(sort));
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > maxBytes || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The read has its own limit, as the file may grow after its size was checked.
    const QByteArray bytes = file.read(maxBytes + 1);
    try {
        const OrderedJson json = OrderedJson::parse(bytes.constBegin(), bytes.constEnd());
        const MarketSchemeTransMetaDataResp page = MarketSchemeTransMetaDataResp::parse(json);
        const auto savedAt = json.find(savedAtKey);
        if (page.items().empty() || savedAt == json.end() || !savedAt->is_number_integer()) {
            return std::nullopt;
        }
        return Snapshot{page.items(),
                        QDateTime::fromMSecsSinceEpoch(savedAt->get<qint64>(), Qt::UTC)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
