// The server's parts in-process: settings and address parsing, request checks, the page cache,
// the log's masking, the ranking, the crypto wrappers, and the store under concurrent writers.

#include "bounded_http_server.h"
#include "market_config.h"
#include "market_crypto.h"
#include "market_database.h"
#include "market_page_cache.h"
#include "market_requests.h"
#include "market_search.h"
#include "market_service.h"
#include "market_store.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <thread>

using namespace Qt::StringLiterals;

class TestMarketUnits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { MarketCrypto::initialise(); }

    void listenAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("ipv4") << u"127.0.0.1:30000"_s << u"127.0.0.1"_s << 30000;
        QTest::newRow("any port") << u"0.0.0.0:0"_s << u"0.0.0.0"_s << 0;
        QTest::newRow("name") << u"localhost:8080"_s << u"localhost"_s << 8080;
        QTest::newRow("ipv6") << u"[::1]:30000"_s << u"::1"_s << 30000;
        QTest::newRow("no port") << u"127.0.0.1"_s << QString() << -1;
        QTest::newRow("port too big") << u"127.0.0.1:65536"_s << QString() << -1;
        QTest::newRow("port not a number") << u"127.0.0.1:http"_s << QString() << -1;
        QTest::newRow("no host") << u":80"_s << QString() << -1;
        QTest::newRow("ipv6 without brackets' port") << u"[::1]"_s << QString() << -1;
    }

    void listenAddresses() {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        try {
            const ListenAddress address = ListenAddress::parse(text);
            QCOMPARE(address.host, host);
            QCOMPARE(int(address.port), port);
        } catch (const ConfigError&) {
            QCOMPARE(port, -1);
        }
    }

    void databaseUrls_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("redacted");
        QTest::newRow("sqlite") << u"sqlite:/var/lib/market.db"_s << true
                                << u"sqlite:/var/lib/market.db"_s;
        QTest::newRow("sqlite, relative") << u"sqlite:market.db"_s << true << u"sqlite:market.db"_s;
        QTest::newRow("sqlite, url form")
            << u"sqlite:///var/market.db"_s << true << u"sqlite:/var/market.db"_s;
        QTest::newRow("sqlite without path") << u"sqlite:"_s << false << QString();
        QTest::newRow("postgresql") << u"postgresql://market@db.lan/market"_s << true
                                    << u"postgresql://market@db.lan/market"_s;
        QTest::newRow("password is hidden")
            << u"postgresql://market:s3cret@db.lan:5433/market?sslmode=require"_s << true
            << u"postgresql://market:***@db.lan:5433/market?sslmode=require"_s;
        QTest::newRow("postgres scheme")
            << u"postgres://u@h/d"_s << true << u"postgresql://u@h/d"_s;
        QTest::newRow("no database name") << u"postgresql://u@h/"_s << false << QString();
        QTest::newRow("option smuggling")
            << u"postgresql://u@h/d?sslmode=disable%3Bhost%3Devil"_s << false << QString();
        QTest::newRow("other system") << u"mysql://u@h/d"_s << false << QString();
    }

    void databaseUrls() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, redacted);
        try {
            const DatabaseUrl url = DatabaseUrl::parse(text);
            QVERIFY(valid);
            QCOMPARE(url.redacted(), redacted);
            QVERIFY(!url.redacted().contains(u"s3cret"_s));
        } catch (const ConfigError& error) {
            QVERIFY2(!valid, error.what());
            QVERIFY(!QString::fromUtf8(error.what()).contains(u"s3cret"_s));
        }
    }

    void uuids_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("lower") << u"6f1c3a2e-0000-11ee-8000-000000000001"_s
                               << u"6f1c3a2e-0000-11ee-8000-000000000001"_s;
        QTest::newRow("upper") << u"6F1C3A2E-0000-11EE-8000-00000000000A"_s
                               << u"6f1c3a2e-0000-11ee-8000-00000000000a"_s;
        QTest::newRow("nil") << u"00000000-0000-0000-0000-000000000000"_s
                             << u"00000000-0000-0000-0000-000000000000"_s;
        QTest::newRow("braces") << u"{6f1c3a2e-0000-11ee-8000-000000000001}"_s << QString();
        QTest::newRow("no dashes") << u"6f1c3a2e000011ee8000000000000001"_s << QString();
        QTest::newRow("dash misplaced") << u"6f1c3a2e0-000-11ee-8000-000000000001"_s << QString();
        QTest::newRow("not hex") << u"6f1c3a2g-0000-11ee-8000-000000000001"_s << QString();
        QTest::newRow("SQL") << u"1' OR '1'='1' --------------------"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void uuids() {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        QCOMPARE(MarketRequests::canonicalUuid(text), canonical);
    }

    void numbers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("value");
        QTest::newRow("zero") << QByteArray("0") << qint64(0);
        QTest::newRow("leading zeros") << QByteArray("007") << qint64(7);
        QTest::newRow("18 digits")
            << QByteArray("999999999999999999") << qint64(999999999999999999);
        QTest::newRow("19 digits") << QByteArray("1000000000000000000") << qint64(-1);
        QTest::newRow("negative") << QByteArray("-1") << qint64(-1);
        QTest::newRow("plus") << QByteArray("+1") << qint64(-1);
        QTest::newRow("empty") << QByteArray() << qint64(-1);
        QTest::newRow("space") << QByteArray(" 1") << qint64(-1);
        QTest::newRow("exponent") << QByteArray("1e3") << qint64(-1);
    }

    void numbers() {
        QFETCH(QByteArray, text);
        QFETCH(qint64, value);
        QCOMPARE(MarketRequests::nonNegative(text.toStdString()), value);
    }

    // Texts whose trigrams come back many times, which PostgreSQL's LIKE would compare again
    // and again at every place of a long description.
    void repetitiveTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("repetitive");
        QTest::newRow("a run and a b") << QString(99, u'a') + u'b' << true;
        QTest::newRow("two letters in turn") << u"ab"_s.repeated(50) << true;
        QTest::newRow("eight times the same trigram") << QString(10, u'z') << true;
        QTest::newRow("seven times") << QString(9, u'z') << false;
        QTest::newRow("a sentence")
            << u"three-finger swipes switch workspaces, four-finger pinches show the launcher"_s
            << false;
        QTest::newRow("words repeated") << u"tmux zsh tmux zsh tmux zsh"_s << false;
        QTest::newRow("beyond the BMP") << u"😀"_s.repeated(12) << true;
    }

    void repetitiveTexts() {
        QFETCH(QString, text);
        QFETCH(bool, repetitive);
        QCOMPARE(MarketSearch::isRepetitive(text), repetitive);
    }

    void emails_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << u"a@b.c"_s << true;
        QTest::newRow("plus and dots") << u"first.last+tag@example.co.uk"_s << true;
        QTest::newRow("quote") << u"o'brien@example.com"_s << true;
        QTest::newRow("unicode") << u"jürgen@bücher.de"_s << true;
        QTest::newRow("no at") << u"abc"_s << false;
        QTest::newRow("two at") << u"a@b@c"_s << false;
        QTest::newRow("nothing before") << u"@b.c"_s << false;
        QTest::newRow("nothing after") << u"a@"_s << false;
        QTest::newRow("space") << u"a b@c"_s << false;
        QTest::newRow("line break") << u"a@b.c\r\nBcc: x@y.z"_s << false;
        QTest::newRow("tab") << u"a@b\tc"_s << false;
        QTest::newRow("angle brackets") << u"<a@b.c>"_s << false;
        QTest::newRow("comma") << u"a@b.c,d@e.f"_s << false;
        QTest::newRow("254 characters") << QString(252, u'a') + u"@b"_s << true;
        QTest::newRow("255 characters") << QString(253, u'a') + u"@b"_s << false;
    }

    void emails() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(MarketRequests::isEmail(text), valid);
    }

    void loggedPaths_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("plain") << QByteArray("/scheme/market/likes/0/30")
                               << QByteArray("/scheme/market/likes/0/30");
        QTest::newRow("verification token")
            << QByteArray("/auth/verify/hmNy9zb21iZbej2EAKi4mLiXhshjqwA55O9xgeEXIdg")
            << QByteArray("/auth/verify/***");
        QTest::newRow("line break")
            << QByteArray("/a\nGET /forged 200") << QByteArray("/a%0AGET%20/forged%20200");
        QTest::newRow("escape sequence") << QByteArray("/\x1b[31m") << QByteArray("/%1B[31m");
        QTest::newRow("percent") << QByteArray("/100%") << QByteArray("/100%25");
    }

    void loggedPaths() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, logged);
        QCOMPARE(QByteArray::fromStdString(MarketService::loggablePath(path.toStdString())),
                 logged);
        QVERIFY(MarketService::loggablePath(std::string(5000, 'a')).size() < 300);
    }

    void connectionAddressGroups_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("together");
        QTest::newRow("one IPv6 /64") << QByteArray("2001:db8:1:2::1")
                                      << QByteArray("2001:db8:1:2:ffff:ffff:ffff:ffff") << true;
        QTest::newRow("neighbouring /64s")
            << QByteArray("2001:db8:1:2::1") << QByteArray("2001:db8:1:3::1") << false;
        QTest::newRow("IPv4 addresses")
            << QByteArray("192.0.2.1") << QByteArray("192.0.2.2") << false;
        QTest::newRow("IPv4 and its mapped form")
            << QByteArray("192.0.2.1") << QByteArray("::ffff:192.0.2.1") << true;
        QTest::newRow("IPv4 and an IPv6 /64 of zeros")
            << QByteArray("0.0.0.1") << QByteArray("::1") << false;
    }

    void connectionAddressGroups() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(bool, together);
        const std::string a = BoundedHttpServer::addressGroup(first.toStdString());
        const std::string b = BoundedHttpServer::addressGroup(second.toStdString());
        QVERIFY(!a.empty() && !b.empty());
        QCOMPARE(a == b, together);
        QVERIFY(BoundedHttpServer::addressGroup("not an address").empty());
    }

    void recommendRanking() {
        const qint64 day = 86400000;
        const qint64 now = 1'700'000'000'000;
        // Doubling 1 + 4 likes + downloads is worth publishing three days later.
        QCOMPARE(MarketStore::recommendScore(0, 1, now),
                 MarketStore::recommendScore(0, 0, now + 3 * day));
        QVERIFY(std::abs(MarketStore::recommendScore(1, 3, now) -
                         MarketStore::recommendScore(0, 0, now + 9 * day)) < 1e-9);
        // A like weighs as much as four downloads.
        QCOMPARE(MarketStore::recommendScore(1, 0, now), MarketStore::recommendScore(0, 4, now));
        QVERIFY(MarketStore::recommendScore(10, 0, now) > MarketStore::recommendScore(9, 3, now));
        QVERIFY(MarketStore::recommendScore(0, 0, now + 1) >
                MarketStore::recommendScore(0, 0, now));
        QVERIFY(std::isfinite(MarketStore::recommendScore(-5, -5, now)));
    }

    void pageCacheGenerations() {
        MarketPageCache cache;
        const auto generation = cache.generation();
        cache.store("likes/0/30", generation, std::make_shared<const std::string>("page"));
        QCOMPARE(*cache.find("likes/0/30", generation), std::string("page"));
        QVERIFY(!cache.find("likes/1/30", generation));
        cache.invalidate();
        QVERIFY(!cache.find("likes/0/30", cache.generation()));
        // A page computed before a change is never kept for the new generation.
        cache.store("likes/0/30", generation, std::make_shared<const std::string>("stale"));
        QVERIFY(!cache.find("likes/0/30", cache.generation()));
        for (int i = 0; i < 5000; ++i) {
            cache.store(std::to_string(i), cache.generation(),
                        std::make_shared<const std::string>("x"));
        }
        QVERIFY(cache.find("4999", cache.generation()));
    }

    // While the cache does not serve, nothing comes out of it and nothing goes in; serving again
    // starts with no page of before.
    void pageCacheThatDoesNotServe() {
        MarketPageCache cache;
        cache.store("likes/0/30", cache.generation(), std::make_shared<const std::string>("old"));
        cache.setServing(false);
        QVERIFY(!cache.find("likes/0/30", cache.generation()));
        cache.store("likes/1/30", cache.generation(), std::make_shared<const std::string>("new"));
        QVERIFY(!cache.find("likes/1/30", cache.generation()));
        cache.setServing(true);
        QVERIFY(!cache.find("likes/0/30", cache.generation()));
        QVERIFY(!cache.find("likes/1/30", cache.generation()));
        cache.store("likes/0/30", cache.generation(), std::make_shared<const std::string>("page"));
        QCOMPARE(*cache.find("likes/0/30", cache.generation()), std::string("page"));
    }

    void tokensAndSecrets() {
        const QString token = MarketCrypto::randomToken();
        QVERIFY(MarketCrypto::isTokenShaped(token));
        QVERIFY(token != MarketCrypto::randomToken());
        QVERIFY(!MarketCrypto::isTokenShaped(u"null"_s));
        QVERIFY(!MarketCrypto::isTokenShaped(token + u'A'));
        QVERIFY(!MarketCrypto::isTokenShaped(token.chopped(1) + u'='));
        QCOMPARE(MarketCrypto::tokenHash(token).size(), 64);
        QVERIFY(MarketCrypto::tokenHash(token) != token);

        const QString hash = MarketCrypto::hashSecret("client secret");
        QVERIFY(hash.startsWith(u"$argon2id$"_s));
        QVERIFY(!hash.contains(u"client secret"_s));
        QVERIFY(MarketCrypto::verifySecret(hash, "client secret"));
        QVERIFY(!MarketCrypto::verifySecret(hash, "client secreT"));
        QVERIFY(!MarketCrypto::verifySecret(hash, ""));
        QVERIFY(!MarketCrypto::needsRehash(hash));
        QVERIFY(MarketCrypto::hashSecret("client secret") != hash);
    }

    // The cache keeps pages within its budget of bytes, the least recently used going first, and
    // never a page larger than the whole budget.
    void pageCacheIsBoundedInBytes() {
        MarketPageCache cache(1024 * 1024);
        const auto page = [](char fill, std::size_t size) {
            return std::make_shared<const std::string>(size, fill);
        };
        std::uint64_t generation = cache.generation();
        cache.store("hot", generation, page('h', 100 * 1000));
        for (int i = 0; i < 100; ++i) {
            cache.store("page" + std::to_string(i), generation, page('p', 100 * 1000));
            QVERIFY(cache.find("hot", generation));
            QVERIFY(cache.bytes() <= cache.maxBytes());
        }
        QVERIFY(cache.bytes() > cache.maxBytes() / 2);
        QVERIFY(cache.find("page99", generation));
        QVERIFY(!cache.find("page0", generation));
        // Counted as what the texts really hold.
        const std::string key = "page99";
        QVERIFY(MarketPageCache::costOf(key, *cache.find(key, generation)) >= 100 * 1000);

        cache.store("huge", generation, page('x', 2 * 1024 * 1024));
        QVERIFY(!cache.find("huge", generation));
        QVERIFY(cache.bytes() <= cache.maxBytes());

        // A change to the market: the old pages go with the first page of the new generation.
        cache.invalidate();
        generation = cache.generation();
        QVERIFY(!cache.find("hot", generation));
        cache.store("fresh", generation, page('f', 1000));
        QVERIFY(cache.find("fresh", generation));
        QVERIFY(cache.bytes() < 2000);
    }

    // Writers on one SQLite file from many threads at once: every like counts exactly once.
    void concurrentWritersOnSqlite() {
        QTemporaryDir dir;
        MarketDatabase database(DatabaseUrl::parse(u"sqlite:"_s + dir.filePath(u"m.db"_s)));
        database.migrate();
        MarketStore store(database, {});
        store.loadServerKey();
        std::vector<qint64> users;
        for (int k = 0; k < 8; ++k) {
            const QString email = u"user%1@example.com"_s.arg(k);
            const QString token = store.createSignup(email, u"$argon2id$placeholder"_s);
            QCOMPARE(store.verifySignup(token), MarketStore::VerifyOutcome::created);
            QCOMPARE(store.verifySignup(token), MarketStore::VerifyOutcome::invalid);
            users.push_back(store.findAccount(email)->id);
        }
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(
                store.upload(users[0], {u"00000000-0000-4000-8000-%1"_s.arg(i, 12, 10, QChar(u'0')),
                                        u"Scheme %1"_s.arg(i), QString(u""_s), u"[]"_s, true,
                                        u"{}"_s, QString()}),
                MarketStore::UploadOutcome::stored);
        }
        std::atomic<int> changed{0};
        std::atomic<int> already{0};
        std::vector<std::thread> threads;
        for (int k = 0; k < 8; ++k) {
            threads.emplace_back([&, k] {
                for (int round = 0; round < 2; ++round) {
                    for (int i = 0; i < 10; ++i) {
                        const auto outcome = store.like(
                            users[k], u"00000000-0000-4000-8000-%1"_s.arg(i, 12, 10, QChar(u'0')),
                            true);
                        (outcome == MarketStore::LikeOutcome::changed ? changed : already)++;
                    }
                }
                database.releaseConnection();
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        QCOMPARE(changed.load(), 80);
        QCOMPARE(already.load(), 80);
        const auto page = store.marketPage(MarketSort::likes, 0, 100);
        QCOMPARE(page.items().size(), 10u);
        for (const auto& item : page.items()) {
            QCOMPARE(item.likes(), std::optional<qint64>(8));
        }
        QVERIFY(store.deleteAccount(u"user3@example.com"_s));
        const auto after = store.marketPage(MarketSort::likes, 0, 100);
        for (const auto& item : after.items()) {
            QCOMPARE(item.likes(), std::optional<qint64>(7));
        }
    }
};

QTEST_GUILESS_MAIN(TestMarketUnits)
#include "tst_market_units.moc"
