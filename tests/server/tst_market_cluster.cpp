// Two server processes with their default settings on one PostgreSQL database that keeps its own
// defaults, as behind a load balancer: accounts, tokens and the market are shared, concurrent
// likes through both leave exact counts, many clients at once fit PostgreSQL's connection limit,
// and a database that refuses connections is answered 503, not 500.

#include "market_harness.h"
#include "market_migrations.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"

#include <QSqlDatabase>
#include <QTest>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace market_test;
using namespace Qt::StringLiterals;
using swipeloom_api::MarketSchemeTransMetaDataResp;

namespace {

// Every server in these tests starts with these lines: one run signs up more than a dozen accounts
// and logs in again and again from one machine, which the login limits would otherwise count
// together.
const QStringList relaxedLimits{u"login_limit_per_email = 1000"_s,
                                u"login_limit_per_address = 100000"_s};

// One request to be made by a worker thread. The server is only pointed to, so it has to outlive
// the run, and it must be set before the call is handed over.
struct LikeCall {
    const MarketServer* server;
    QString token;
    QString uuid;
    bool like;
};

// Runs the calls from 16 threads at once; the statuses, in the calls' order.
std::vector<int> runConcurrently(const std::vector<LikeCall>& calls) {
    // Sized before the threads start and never resized after that, so each thread can write its
    // own elements without a lock.
    std::vector<int> statuses(calls.size(), 0);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            // The atomic increment hands out every index once, whichever thread asks. A thread
            // ends on its first index past the end, so 200 calls leave the counter at 216, one
            // extra step for each of the 16 threads.
            for (std::size_t i = next++; i < calls.size(); i = next++) {
                const LikeCall& call = calls[i];
                statuses[i] = call.server
                                  ->get("/scheme/like/" + call.uuid.toStdString() +
                                            (call.like ? "/like" : "/unlike"),
                                        call.token)
                                  .status;
            }
        });
    }
    // The threads hold references to this function's locals, so they must all be joined before it
    // returns. Joining also makes their writes to the statuses visible here.
    for (std::thread& thread : threads) {
        thread.join();
    }
    return statuses;
}

// Which of several racing calls wins is not predictable, but how many win is, so the tests compare
// counts: the statuses 204, 409, 204 become {204: 2, 409: 1}.
std::map<int, int> tally(const std::vector<int>& statuses) {
    std::map<int, int> counts;
    for (const int status : statuses) {
        ++counts[status];
    }
    return counts;
}

} // namespace

// The test functions run in the order they are declared and share one database and two running
// servers. What one leaves behind stays for the next: refusedConnectionsAnswer503 downloads the
// scheme that changesOnOneServerReachTheOthersPages uploaded, so moving or removing a test can
// break a later one.
class TestMarketCluster : public QObject {
    Q_OBJECT

    PostgresCluster m_cluster;
    // The URL of the shared database. The servers, the command-line program and the direct SQL
    // checks are all given this same value.
    QString m_database;
    // Declared after the cluster, so both servers are destroyed before the PostgreSQL they use.
    MarketServer m_a;
    MarketServer m_b;
    // Filled by the concurrent like test: m_tokens[k] belongs to the account fan k, and
    // m_schemes[i] is the scheme named "Cluster i".
    std::vector<QString> m_tokens;
    std::vector<QString> m_schemes;

    // Likes of each scheme as both servers' market pages show them, by uuid.
    std::map<QString, qint64> marketLikes(const MarketServer& server) {
        std::map<QString, qint64> likes;
        // One response has to hold every scheme a caller looks for. The like test has 21 shared
        // schemes by then, its own twenty and the one from the test before.
        const auto page =
            MarketSchemeTransMetaDataResp::parse(server.get("/scheme/market/likes/0/100").json());
        for (const auto& item : page.items()) {
            likes[item.uuid()] = item.likes().value_or(0);
        }
        return likes;
    }

    // A scheme that is not on the page fails the check instead of counting as zero likes. With no
    // schemes uploaded the answer would be true, so the uploads have to come first. Polling
    // callers fetch a new page on every try.
    bool everySchemeHas(const MarketServer& server, qint64 expected) {
        const auto likes = marketLikes(server);
        for (const QString& uuid : m_schemes) {
            const auto found = likes.find(uuid);
            if (found == likes.end() || found->second != expected) {
                return false;
            }
        }
        return true;
    }

    // The stored counters agree with the like records, scheme by scheme.
    QStringList storedCounts() {
        // Each row reads "counter/records", for example "10/10", so a lost or doubled update shows
        // as two different numbers. The name filter leaves out the other tests' schemes, and the
        // order by id lets the like test take the first row for m_schemes[0].
        return sqlColumn(m_database,
                         u"SELECT s.likes || '/' || (SELECT COUNT(*) FROM likes l "
                         "WHERE l.scheme_id = s.id) FROM schemes s WHERE s.name LIKE 'Cluster %' "
                         "ORDER BY s.id"_s);
    }

private Q_SLOTS:
    // Skipping here skips every test function, but cleanupTestCase still runs, which is why it
    // asks for PostgreSQL again.
    void initTestCase() {
        if (!PostgresCluster::available()) {
            QSKIP("PostgreSQL's programs (initdb, pg_ctl) are not installed: install the "
                  "postgresql package to run the two-process tests");
        }
        QVERIFY2(m_cluster.start(true), qPrintable(m_cluster.error()));
        m_database = m_cluster.createDatabase(u"shared"_s);
        QVERIFY2(!m_database.isEmpty(), qPrintable(m_cluster.error()));
        // Both start at once: their migrations meet on an empty database.
        QVERIFY2(m_a.begin(m_database, relaxedLimits), qPrintable(m_a.error()));
        QVERIFY2(m_b.begin(m_database, relaxedLimits), qPrintable(m_b.error()));
        // The waiting starts only after both processes were begun. Waiting for the first one
        // before beginning the second would let it finish the migrations alone.
        QVERIFY2(m_a.waitUntilListening(), qPrintable(m_a.error()));
        QVERIFY2(m_b.waitUntilListening(), qPrintable(m_b.error()));
        // One row for each known migration shows that the two processes together neither missed a
        // step nor recorded one twice.
        QCOMPARE(sqlColumn(m_database, u"SELECT COUNT(*) FROM schema_migrations"_s),
                 QStringList{QString::number(MarketMigrations::all().size())});
    }

    void cleanupTestCase() {
        if (PostgresCluster::available()) {
            QVERIFY2(m_a.stop(), qPrintable(m_a.log()));
            QVERIFY2(m_b.stop(), qPrintable(m_b.log()));
        }
    }

    void aTokenFromOneServerWorksOnTheOther() {
        const QString email = u"roamer@example.com"_s;
        // The first request for an unknown address is expected to answer 404 and to leave a
        // verification link in this server's outbox. The same request succeeds once the link was
        // opened.
        QCOMPARE(m_a.post("/auth/login_or_signup", loginBody(email, u"pw"_s)).status, 404);
        const QString link = verificationLink(m_a.outbox(), email);
        QVERIFY(!link.isEmpty());
        // The link is opened on the other process.
        QCOMPARE(confirmLink(m_b, link).status, 200);
        const Answer login = m_a.post("/auth/login_or_signup", loginBody(email, u"pw"_s));
        QCOMPARE(login.status, 200);
        const QString fromA = swipeloom_api::LoginSuccess::parse(login.json()).token();
        QCOMPARE(m_b.get("/auth/status", fromA).status, 204);
        const QString fromB =
            swipeloom_api::LoginSuccess::parse(
                m_b.post("/auth/login_or_signup", loginBody(email, u"pw"_s)).json())
                .token();
        QCOMPARE(m_a.get("/auth/status", fromB).status, 204);

        // The block is written by a third process, straight to the database. Both servers must
        // refuse their tokens on the very next request, so nothing is polled here.
        const CommandResult block =
            runProgram({u"user"_s, u"block"_s, email, u"--database"_s, m_database});
        QVERIFY2(block.exitCode == 0, qPrintable(block.err));
        QCOMPARE(m_a.get("/auth/status", fromA).status, 401);
        QCOMPARE(m_b.get("/auth/status", fromB).status, 401);
    }

    void changesOnOneServerReachTheOthersPages() {
        QString failure;
        const QString token = signUp(m_a, u"uploader@example.com"_s, u"pw"_s, &failure);
        QVERIFY2(!token.isEmpty(), qPrintable(failure));
        // The first number keeps the tests' uuids apart: 0x300 here, 0x301 for the liked schemes
        // and 0x302 for the popular one.
        const QString uuid = uuidOf(0x300, 1);
        // The other server has this page cached before the upload.
        QVERIFY(!marketLikes(m_b).count(uuid));
        QCOMPARE(
            m_a.post("/scheme/upload", schemeBody(uuid, u"Seen everywhere"_s, true), token).status,
            204);
        // The upload went through the other server, so this one's page may lag behind for a while,
        // and the check is repeated for up to 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(marketLikes(m_b).count(uuid), 15000);
        // Now the other way round: the like goes in through the second server and has to appear on
        // the first one's page.
        QCOMPARE(m_b.get("/scheme/like/" + uuid.toStdString() + "/like", token).status, 204);
        QTRY_COMPARE_WITH_TIMEOUT(marketLikes(m_a)[uuid], 1, 15000);
    }

    void concurrentLikesThroughBothLeaveExactCounts() {
        QString failure;
        const QString owner = signUp(m_b, u"cluster-owner@example.com"_s, u"pw"_s, &failure);
        QVERIFY2(!owner.isEmpty(), qPrintable(failure));
        for (int i = 0; i < 20; ++i) {
            m_schemes.push_back(uuidOf(0x301, i));
            QCOMPARE(m_b.post("/scheme/upload",
                              schemeBody(m_schemes.back(), u"Cluster %1"_s.arg(i), true), owner)
                         .status,
                     204);
        }
        for (int k = 0; k < 10; ++k) {
            const MarketServer& via = k % 2 ? m_b : m_a;
            m_tokens.push_back(signUp(via, u"fan%1@example.com"_s.arg(k), u"pw"_s, &failure));
            QVERIFY2(!m_tokens.back().isEmpty(), qPrintable(failure));
        }

        // 200 likes: ten accounts, twenty schemes, alternating between the servers.
        std::vector<LikeCall> calls;
        for (int k = 0; k < 10; ++k) {
            for (int i = 0; i < 20; ++i) {
                // The sum's parity sends each account's likes through both servers and gives each
                // scheme likes from both: scheme 0 gets those of accounts 0, 2, 4, 6 and 8 through
                // m_a and the rest through m_b.
                calls.push_back({(k + i) % 2 ? &m_b : &m_a, m_tokens[k], m_schemes[i], true});
            }
        }
        QCOMPARE(tally(runConcurrently(calls)), (std::map<int, int>{{204, 200}}));
        QCOMPARE(storedCounts(), QStringList(20, u"10/10"_s));
        QTRY_VERIFY_WITH_TIMEOUT(everySchemeHas(m_a, 10), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(everySchemeHas(m_b, 10), 15000);

        // 200 more: five accounts take their likes back, five like again (already so).
        calls.clear();
        for (int k = 0; k < 10; ++k) {
            for (int i = 0; i < 20; ++i) {
                // The servers are swapped, so each pair of account and scheme is now handled by
                // the process that did not store its like. Accounts 0 to 4 unlike (100 times 204),
                // accounts 5 to 9 repeat their like (100 times 409), and five likes remain on each
                // scheme.
                calls.push_back({(k + i) % 2 ? &m_a : &m_b, m_tokens[k], m_schemes[i], k >= 5});
            }
        }
        QCOMPARE(tally(runConcurrently(calls)), (std::map<int, int>{{204, 100}, {409, 100}}));
        QCOMPARE(storedCounts(), QStringList(20, u"5/5"_s));
        QTRY_VERIFY_WITH_TIMEOUT(everySchemeHas(m_a, 5), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(everySchemeHas(m_b, 5), 15000);

        // The same like forty times at once through both: it takes effect once.
        calls.assign(40, LikeCall{nullptr, m_tokens[0], m_schemes[0], true});
        for (std::size_t i = 0; i < calls.size(); ++i) {
            calls[i].server = i % 2 ? &m_a : &m_b;
        }
        QCOMPARE(tally(runConcurrently(calls)), (std::map<int, int>{{204, 1}, {409, 39}}));
        QCOMPARE(storedCounts().front(), u"6/6"_s);
        QTRY_COMPARE_WITH_TIMEOUT(marketLikes(m_b)[m_schemes[0]], 6, 15000);
    }

    // More clients at once than PostgreSQL takes connections, through both processes: each
    // process shares a few connections among its workers instead of one per worker.
    void manyClientsFitPostgresDefaults() {
        // If the query gives no row, the value becomes 0 and the next check stops the test.
        const int limit = sqlColumn(m_database, u"SHOW max_connections"_s).value(0).toInt();
        QVERIFY2(limit > 0 && limit <= 100, "the cluster should keep PostgreSQL's default limit");
        QString failure;
        const QString owner = signUp(m_a, u"popular@example.com"_s, u"pw"_s, &failure);
        QVERIFY2(!owner.isEmpty(), qPrintable(failure));
        const std::string uuid = uuidOf(0x302, 1).toStdString();
        QCOMPARE(m_a.post("/scheme/upload", schemeBody(uuidOf(0x302, 1), u"Popular"_s, true), owner)
                     .status,
                 204);
        // With a limit of 100 this is 58 clients for each process, 116 together, which is 16 more
        // than PostgreSQL would accept if each held a connection of its own.
        const int perProcess = limit / 2 + 8;
        std::mutex mutex;
        std::map<int, int> statuses;
        std::atomic<int> ready{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 2 * perProcess; ++c) {
            // The loop variable is captured by value because it changes while the threads start.
            // Everything else is captured by reference and lives until the joins below.
            clients.emplace_back([&, c] {
                httplib::Client client = (c % 2 ? m_b : m_a).client();
                client.set_keep_alive(true);
                ++ready;
                // A starting gate: no client sends anything before the last one is ready, so that
                // the requests really overlap.
                while (ready.load() < 2 * perProcess) {
                    std::this_thread::yield();
                }
                for (int i = 0; i < 6; ++i) {
                    // The request is made outside the lock. Under it the clients would take turns
                    // and there would be no crowd.
                    const int status =
                        MarketServer::answer(client.Get("/scheme/download/" + uuid)).status;
                    std::lock_guard lock(mutex);
                    ++statuses[status];
                }
            });
        }
        for (std::thread& client : clients) {
            client.join();
        }
        // With 58 clients for each process that makes 696 answers, and every one has to be 200.
        QCOMPARE(statuses, (std::map<int, int>{{200, 2 * perProcess * 6}}));
        QCOMPARE(m_a.get("/scheme/market/updated/0/30").status, 200);
        QCOMPARE(m_b.get("/scheme/market/updated/0/30").status, 200);
    }

    // When PostgreSQL takes no more connections, a request that needs one is told to retry.
    void refusedConnectionsAnswer503() {
        MarketServer fresh;
        QVERIFY2(fresh.start(m_database, relaxedLimits), qPrintable(fresh.error()));
        const std::string path = "/scheme/download/" + uuidOf(0x300, 1).toStdString();
        QCOMPARE(fresh.get(path).status, 200);
        // The servers' connections are cut, and the test takes every connection PostgreSQL has.
        sqlColumn(m_database, u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                              "WHERE application_name = 'swipeloom-market'"_s);
        const QUrl url(m_database);
        QStringList names;
        // The bound of 200 only ends the loop if no connection is ever refused. Normally it stops
        // at the first failed open, and that name is already in the list, so it is removed with
        // the others.
        for (int i = 0; i < 200; ++i) {
            const QString name = u"hog-%1"_s.arg(i);
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
            db.setHostName(url.host());
            db.setPort(url.port());
            db.setUserName(url.userName());
            // The URL's path begins with a slash, which is not part of the database name:
            // "/market" becomes "market".
            db.setDatabaseName(url.path().mid(1));
            names.append(name);
            if (!db.open()) {
                break;
            }
        }
        // The answer is only stored here and checked after the connections are given back, because
        // a failed check returns at once and would leave them all open.
        const Answer refused = fresh.get(path);
        for (const QString& name : std::as_const(names)) {
            // The false keeps the lookup from opening a closed connection again. No handle may be
            // alive when a connection is removed, and this one ends with its statement.
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        QCOMPARE(refused.status, 503);
        QCOMPARE(refused.header("Retry-After"), std::string("1"));
        QVERIFY(!Json::accept(refused.body));
        // The same process must recover by itself as soon as PostgreSQL has room again.
        QCOMPARE(fresh.get(path).status, 200);
        QVERIFY(fresh.stop());
    }
};

QTEST_GUILESS_MAIN(TestMarketCluster)
#include "tst_market_cluster.moc"
