#pragma once

#include "swipeloom_api/apis.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <vector>

// The market's first pages of each order as they were last seen, kept on disk so that a market
// that cannot be reached shows what it held instead of nothing. One file per order, written
// whole after every page that arrives, bounded in pages and bytes; what does not fit is simply
// not kept. A file that cannot be read back as it was written is ignored: this is a cache.
class MarketOfflineCache {
public:
    // At most this many pages of an order are kept...
    static constexpr int maxPages = 10;
    // ...and no more entries than fit in this many bytes of the file.
    static constexpr qsizetype maxBytes = 2 * 1024 * 1024;

    // What was last seen of an order.
    struct Snapshot {
        std::vector<swipeloom_api::MarketSchemeTransMetaData> items;
        QDateTime savedAt;
    };

    // Keeps its files in directory; by default Paths::cacheDirectory()/market.
    explicit MarketOfflineCache(QString directory = defaultDirectory());

    static QString defaultDirectory();
    QString fileOf(swipeloom_api::MarketSortType sort) const;

    // A page of the order arrived: page 0 starts the order's pages again; a later page is kept
    // when it follows the pages kept so far and the bounds leave room for it.
    void storePage(swipeloom_api::MarketSortType sort, int page,
                   const swipeloom_api::MarketSchemeTransMetaDataResp& answer);
    // What was last seen of the order, or nothing when no page of it is kept.
    std::optional<Snapshot> load(swipeloom_api::MarketSortType sort) const;

private:
    static constexpr std::size_t envelopeBytes = 64;
    struct Kept {
        // The number of pages in items; -1 while nothing of this run is kept.
        int pages = -1;
        std::vector<swipeloom_api::MarketSchemeTransMetaData> items;
        // The bytes the entries take in the file, with room for the rest of it.
        std::size_t bytes = envelopeBytes;
        bool full = false;
    };

    Kept& keptOf(swipeloom_api::MarketSortType sort);
    void write(swipeloom_api::MarketSortType sort, const Kept& kept);

    QString m_directory;
    std::array<Kept, swipeloom_api::marketSortTypes.size()> m_kept;
};
