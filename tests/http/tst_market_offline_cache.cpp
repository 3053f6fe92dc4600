/*
 * Checks which market pages survive on disk for offline use, and what a later load gives back.
 * Pages are built from their entry numbers, so a result can be compared by ids and its end entries
 * rebuilt for a full comparison. Tests store pages or write a file by hand in a temporary folder
 * of their own, then load by sort order. Damaged content must read as no snapshot, and a failed
 * write must leave the earlier one loadable.
 */
#include "http/market_offline_cache.h"

#include "support/read_only_folder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;

namespace {

// A page of count entries numbered from first, each with a description of descriptionSize
// characters.
MarketSchemeTransMetaDataResp page(int first, int count, int descriptionSize = 10,
                                   bool hasMore = true) {
    std::vector<MarketSchemeTransMetaData> items;
    for (int i = first; i < first + count; ++i) {
        // Everything but the description's length follows from the number, so one entry can be
        // rebuilt alone: 7 gets a uuid ending in 000000000007, then 70 and 7, and the optional 1
        // because it is odd. Even numbers leave that last value unset.
        items.emplace_back(i, QString(descriptionSize, u'd'),
                           u"7a3e0c10-0000-1000-8000-%1"_s.arg(i, 12, 10, QChar(u'0')),
                           u"Scheme %1"_s.arg(i), i * 10, i,
                           i % 2 ? std::optional<qint64>(1) : std::nullopt);
    }
    return MarketSchemeTransMetaDataResp(hasMore, std::move(items));
}

// A missing snapshot gives an empty list, so rows that expect nothing kept need no case of their
// own.
QList<qint64> idsOf(const std::optional<MarketOfflineCache::Snapshot>& snapshot) {
    QList<qint64> ids;
    if (snapshot) {
        for (const MarketSchemeTransMetaData& item : snapshot->items) {
            ids << item.id();
        }
    }
    return ids;
}

// The end is exclusive: range(0, 3) is 0, 1, 2.
QList<qint64> range(qint64 first, qint64 count) {
    QList<qint64> ids;
    for (qint64 id = first; id < first + count; ++id) {
        ids << id;
    }
    return ids;
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, so rows share no
// folder.
class TstMarketOfflineCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Which pages are kept: page 0 starts again, a later page only right after the kept ones
    // and within the bounds.
    void keptPages_data() {
        // QFETCH needs the very type declared here, which is why range() returns QList<qint64>.
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<int>("descriptionSize");
        QTest::addColumn<QList<qint64>>("kept");
        QTest::newRow("nothing seen") << QList<int>{} << 10 << QList<qint64>{};
        QTest::newRow("first page") << QList<int>{0} << 10 << range(0, 30);
        QTest::newRow("three pages in order") << QList<int>{0, 1, 2} << 10 << range(0, 90);
        // Page 2 starts at id 60; keeping it after 0 to 29 would leave a hole at 30 to 59.
        QTest::newRow("a page skipped is not kept") << QList<int>{0, 2} << 10 << range(0, 30);
        QTest::newRow("a later page without the first")
            << QList<int>{1, 2} << 10 << QList<qint64>{};
        QTest::newRow("the first page again starts over")
            << QList<int>{0, 1, 0} << 10 << range(0, 30);
        QTest::newRow("a page twice") << QList<int>{0, 1, 1} << 10 << range(0, 60);
        // Twelve pages are offered, so the row reaches the bound only while maxPages is below 12;
        // a larger bound needs more pages here.
        QTest::newRow("no more than the page bound")
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 10
            << range(0, 30 * MarketOfflineCache::maxPages);
        // About 50 KB each: 41 fit in 2 MiB, in order, and nothing after the first that did
        // not.
        QTest::newRow("no more than the byte bound")
            << QList<int>{0, 1, 2} << 50000 << range(0, 41);
    }
    void keptPages() {
        QFETCH(QList<int>, pages);
        QFETCH(int, descriptionSize);
        QFETCH(QList<qint64>, kept);
        QTemporaryDir dir;
        MarketOfflineCache cache(dir.path());
        for (int number : pages) {
            // Ids run on from page to page: page 2 holds 60 to 89.
            cache.storePage(MarketSortType::likes, number, page(number * 30, 30, descriptionSize));
        }
        // A second cache object on the same folder does the loading, so the result does not lean
        // on members of the one that stored.
        const std::optional<MarketOfflineCache::Snapshot> loaded =
            MarketOfflineCache(dir.path()).load(MarketSortType::likes);
        QCOMPARE(idsOf(loaded), kept);
        // QFileInfo gives size 0 for a file that does not exist, so this also holds when nothing
        // was stored.
        QVERIFY(QFileInfo(cache.fileOf(MarketSortType::likes)).size() <=
                MarketOfflineCache::maxBytes);
        // The other orders keep nothing of it.
        QCOMPARE(cache.load(MarketSortType::recommend), std::nullopt);
        if (loaded) {
            // Every member comes back as it went.
            QCOMPARE(loaded->items.front(), page(0, 1, descriptionSize).items().front());
            // With 30, 60 or 90 kept entries the last id is odd and carries the optional value,
            // while the first, id 0, lacks it; both forms make the round trip.
            QCOMPARE(loaded->items.back(),
                     page(int(kept.back()), 1, descriptionSize).items().front());
        }
    }

    // A file that is not what the cache wrote is ignored, never taken in part.
    void foreignFilesAreIgnored_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{\"hasMore\": false, \"items\": [");
        QTest::newRow("an array") << QByteArray("[]");
        QTest::newRow("no time") << QByteArray(R"({"hasMore":false,"items":[{"id":1,)"
                                               R"("description":"","uuid":"u","name":"n"}]})");
        // The id is text where the cache's entries have a number.
        QTest::newRow("an entry of the wrong shape")
            << QByteArray(R"({"hasMore":false,"items":[{"id":"1"}],"savedAt":1})");
        QTest::newRow("no entries") << QByteArray(R"({"hasMore":false,"items":[],"savedAt":1})");
        QTest::newRow("too large") << QByteArray(MarketOfflineCache::maxBytes + 1, ' ');
    }
    void foreignFilesAreIgnored() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        MarketOfflineCache cache(dir.path());
        QFile file(cache.fileOf(MarketSortType::updated));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes, so load() sees the whole content.
        file.close();
        QCOMPARE(cache.load(MarketSortType::updated), std::nullopt);
    }

    // A cache that cannot be written leaves the market working and the old copy as it was.
    void unwritableFolder() {
        QTemporaryDir dir;
        MarketOfflineCache cache(dir.path());
        cache.storePage(MarketSortType::downloads, 0, page(0, 3));
        {
            ReadOnlyFolder readOnly(dir.path());
            // Without this check a folder that stayed writable would take the second page and fail
            // the comparison below.
            if (!readOnly.isReadOnly()) {
                QSKIP(qPrintable(readOnly.error()));
            }
            // Ids from 100 tell the refused page from the old copy, which holds 0 to 2.
            cache.storePage(MarketSortType::downloads, 0, page(100, 3));
            QCOMPARE(idsOf(cache.load(MarketSortType::downloads)), range(0, 3));
        }
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TstMarketOfflineCache)
#include "tst_market_offline_cache.moc"
