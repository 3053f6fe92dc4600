// What one account, one search and one address can cost the market, through real HTTP against
// the real server, on SQLite and on a throw-away PostgreSQL cluster.

#include "market_harness.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace market_test;
using namespace Qt::StringLiterals;
using swipeloom_api::MarketSchemeTransMetaDataResp;
using swipeloom_api::SimpleSchemeTransMetaDataPage;

namespace {

const QStringList relaxedLimits{u"login_limit_per_email = 1000"_s,
                                u"login_limit_per_address = 100000"_s};

QStringList uuidsOf(const Json& list) {
    QStringList uuids;
    for (const Json& item : list) {
        uuids.append(QString::fromStdString(item.at("uuid").get<std::string>()));
    }
    return uuids;
}

} // namespace

class TestMarketBounds : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    PostgresCluster m_cluster;
    QString m_postgresSkip;
    bool m_clusterStarted = false;

    // A new database of the row's kind.
    QString databaseOf(const QString& name) {
        QFETCH_GLOBAL(QString, database);
        if (database == "sqlite"_L1) {
            return u"sqlite:"_s + m_dir.filePath(name + u".db"_s);
        }
        return m_cluster.createDatabase(name);
    }

    bool isSqlite() const {
        QFETCH_GLOBAL(QString, database);
        return database == "sqlite"_L1;
    }

    static Answer signInFrom(const MarketServer& server, const char* address, const QString& email,
                             const QString& password) {
        httplib::Client client = server.client();
        return MarketServer::answer(
            client.Post("/auth/login_or_signup", httplib::Headers{{"X-Forwarded-For", address}},
                        loginBody(email, password).dump(), "application/json; charset=utf-8"));
    }

    static QString account(const MarketServer& server, const QString& email) {
        QString failure;
        const QString token = signUp(server, email, u"right secret"_s, &failure);
        if (token.isEmpty()) {
            qWarning("%s", qPrintable(failure));
        }
        return token;
    }

    // The status of a shared scheme's upload.
    static int upload(const MarketServer& server, const QString& token, const QString& uuid,
                      const QString& name, const QString& description = u"A scheme"_s) {
        return server.post("/scheme/upload", schemeBody(uuid, name, true, description), token)
            .status;
    }

    // A market whose searches for a hundred characters that repeat themselves are slow: 150
    // shared schemes of long descriptions from one account, whose token it gives (empty when
    // something failed).
    QString startSlowMarket(MarketServer& market, const QString& name, int searchTimeLimitMs,
                            int series) {
        if (!market.start(databaseOf(name),
                          relaxedLimits +
                              QStringList{u"search_time_limit = %1"_s.arg(searchTimeLimitMs)})) {
            qWarning("%s", qPrintable(market.error()));
            return {};
        }
        const QString owner = account(market, name + u"@example.com"_s);
        for (int i = 0; !owner.isEmpty() && i < 150; ++i) {
            if (upload(market, owner, uuidOf(series, i), name + u" %1"_s.arg(i),
                       QString(49000, u'a') + u" %1"_s.arg(i)) != 204) {
                return {};
            }
        }
        return owner;
    }

#define BACKEND_OR_SKIP()                                                                          \
    do {                                                                                           \
        if (!isSqlite() && !m_postgresSkip.isEmpty())                                              \
            QSKIP(qPrintable(m_postgresSkip));                                                     \
    } while (false)

private Q_SLOTS:
    void initTestCase_data() {
        QTest::addColumn<QString>("database");
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }

    void initTestCase() {
        QVERIFY(m_dir.isValid());
        if (!PostgresCluster::available()) {
            m_postgresSkip = u"PostgreSQL's programs (initdb, pg_ctl) are not installed: install "
                             "the postgresql package to run the PostgreSQL rows"_s;
            return;
        }
        QVERIFY2(m_cluster.start(), qPrintable(m_cluster.error()));
    }

    // Wrong passwords count against the address that gives them (an IPv6 address with its
    // /64): seven from elsewhere leave the owner, and any address that has not failed, free to
    // sign in with the right one.
    void wrongPasswordsLockOutOnlyTheirAddress() {
        BACKEND_OR_SKIP();
        MarketServer market;
        QVERIFY2(market.start(databaseOf(u"lockout"_s),
                              {u"trusted_proxies = 127.0.0.1"_s, u"login_limit_per_email = 3"_s,
                               u"login_limit_per_address = 1000"_s}),
                 qPrintable(market.error()));
        const QString email = u"owner@example.com"_s;
        QVERIFY(!account(market, email).isEmpty());

        for (int i = 0; i < 3; ++i) {
            QCOMPARE(signInFrom(market, "198.51.100.7", email, u"guess %1"_s.arg(i)).status, 401);
        }
        for (int i = 0; i < 4; ++i) {
            const Answer refused = signInFrom(market, "198.51.100.7", email, u"guess"_s);
            QCOMPARE(refused.status, 429);
            QVERIFY(!refused.header("Retry-After").empty());
        }
        // Even the right password, from the address that has used its guesses.
        QCOMPARE(signInFrom(market, "198.51.100.7", email, u"right secret"_s).status, 429);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(signInFrom(market, "2001:db8:7:8::1", email, u"guess"_s).status, 401);
        }
        QCOMPARE(signInFrom(market, "2001:db8:7:8:ffff::2", email, u"right secret"_s).status, 429);

        // Elsewhere the owner signs in, as does every address that has not failed.
        QCOMPARE(signInFrom(market, "203.0.113.9", email, u"right secret"_s).status, 200);
        QCOMPARE(signInFrom(market, "2001:db8:7:9::1", email, u"right secret"_s).status, 200);
        QCOMPARE(market.post("/auth/login_or_signup", loginBody(email, u"right secret"_s)).status,
                 200);
        // The guessing address may still try other accounts' sign-ups.
        QCOMPARE(signInFrom(market, "198.51.100.7", u"other@example.com"_s, u"pw"_s).status, 404);
        QVERIFY(market.stop());
    }

    // An account holds at most schemes_per_account schemes and bytes_per_account bytes of
    // texts; beyond, the upload is refused with the reason, and replacing a scheme by one no
    // larger always goes through.
    void accountLimits() {
        BACKEND_OR_SKIP();
        MarketServer market;
        QVERIFY2(market.start(databaseOf(u"quota"_s),
                              relaxedLimits + QStringList{u"schemes_per_account = 3"_s,
                                                          u"bytes_per_account = 20000"_s}),
                 qPrintable(market.error()));
        const QString token = account(market, u"many@example.com"_s);
        QVERIFY(!token.isEmpty());
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(upload(market, token, uuidOf(0x900, i), u"Quota %1"_s.arg(i)), 204);
        }
        const Answer fourth =
            market.post("/scheme/upload", schemeBody(uuidOf(0x900, 3), u"Quota 3"_s, true), token);
        QCOMPARE(fourth.status, 422);
        QVERIFY2(fourth.text().startsWith(u"error: this account already holds 3 schemes"_s),
                 qPrintable(fourth.text()));
        QVERIFY(!Json::accept(fourth.body));
        QCOMPARE(upload(market, token, uuidOf(0x900, 1), u"Quota 1 again"_s, u"Changed"_s), 204);
        QCOMPARE(market.get("/scheme/user/uploaded", token).json().size(), 3u);

        const QString writer = account(market, u"verbose@example.com"_s);
        QVERIFY(!writer.isEmpty());
        QCOMPARE(upload(market, writer, uuidOf(0x901, 0), u"Long"_s, QString(15000, u'l')), 204);
        const Answer tooMuch = market.post(
            "/scheme/upload", schemeBody(uuidOf(0x901, 1), u"Longer"_s, true, QString(6000, u'm')),
            writer);
        QCOMPARE(tooMuch.status, 422);
        QVERIFY2(tooMuch.text().contains(u"more than 20000 bytes"_s), qPrintable(tooMuch.text()));
        // Characters beyond ASCII count with their UTF-8 bytes.
        QCOMPARE(upload(market, writer, uuidOf(0x901, 2), u"Wide"_s, QString(2600, u'ж')), 422);
        QCOMPARE(upload(market, writer, uuidOf(0x901, 0), u"Long"_s, QString(9000, u'l')), 204);
        QCOMPARE(upload(market, writer, uuidOf(0x901, 1), u"Longer"_s, QString(6000, u'm')), 204);
        QVERIFY(market.stop());
    }

    // Uploads at once cannot both take an account's last place.
    void accountLimitsHoldForUploadsAtOnce() {
        BACKEND_OR_SKIP();
        MarketServer market;
        QVERIFY2(market.start(databaseOf(u"quotarace"_s),
                              relaxedLimits + QStringList{u"schemes_per_account = 5"_s}),
                 qPrintable(market.error()));
        const QString token = account(market, u"racer@example.com"_s);
        QVERIFY(!token.isEmpty());
        std::atomic<int> stored{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> uploaders;
        for (int t = 0; t < 12; ++t) {
            uploaders.emplace_back([&, t] {
                const int status = upload(market, token, uuidOf(0x907, t), u"Race %1"_s.arg(t));
                ++(status == 204 ? stored : refused);
            });
        }
        for (std::thread& uploader : uploaders) {
            uploader.join();
        }
        QCOMPARE(stored.load(), 5);
        QCOMPARE(refused.load(), 7);
        QCOMPARE(market.get("/scheme/user/uploaded", token).json().size(), 5u);
        QVERIFY(market.stop());
    }

    // The account lists come page by page, in the order of the whole list; the list without a
    // page gives its newest entries, as many as the largest page holds.
    void accountListsArePaged() {
        BACKEND_OR_SKIP();
        MarketServer market;
        QVERIFY2(market.start(databaseOf(u"lists"_s), relaxedLimits), qPrintable(market.error()));
        const QString owner = account(market, u"lister@example.com"_s);
        const QString fan = account(market, u"fan@example.com"_s);
        QVERIFY(!owner.isEmpty() && !fan.isEmpty());
        QStringList newestFirst;
        for (int i = 0; i < 105; ++i) {
            QCOMPARE(upload(market, owner, uuidOf(0x902, i), u"Listed %1"_s.arg(i)), 204);
            newestFirst.prepend(uuidOf(0x902, i));
        }
        for (int i = 0; i < 7; ++i) {
            const std::string uuid = uuidOf(0x902, i * 3).toStdString();
            QCOMPARE(market.get("/scheme/like/" + uuid + "/like", fan).status, 204);
            QCOMPARE(market.get("/scheme/download/" + uuid, fan).status, 200);
        }

        const auto whole = [&market](const std::string& list, const QString& token, int size) {
            QStringList uuids;
            for (int page = 0; page < 200; ++page) {
                const Answer answer =
                    market.get("/scheme/user/" + list + '/' + std::to_string(page) + '/' +
                                   std::to_string(size),
                               token);
                if (answer.status != 200) {
                    return QStringList{answer.text()};
                }
                const auto got = SimpleSchemeTransMetaDataPage::parse(answer.json());
                if (got.items().size() > static_cast<std::size_t>(size)) {
                    return QStringList{u"an oversized page"_s};
                }
                uuids += uuidsOf(got.toJson()["items"]);
                if (!got.hasMore()) {
                    break;
                }
            }
            return uuids;
        };
        QCOMPARE(whole("uploaded", owner, 30), newestFirst);
        QCOMPARE(whole("uploaded", owner, 100), newestFirst);
        QCOMPARE(whole("uploaded", owner, 1), newestFirst);
        QCOMPARE(whole("liked", fan, 3), uuidsOf(market.get("/scheme/user/liked", fan).json()));
        QCOMPARE(whole("liked", fan, 3).size(), 7);
        QCOMPARE(whole("downloaded", fan, 2).size(), 7);
        QCOMPARE(uuidsOf(market.get("/scheme/user/uploaded", owner).json()),
                 newestFirst.mid(0, 100));

        QCOMPARE(market.get("/scheme/user/uploaded/0/101", owner).status, 400);
        QCOMPARE(market.get("/scheme/user/uploaded/0/0", owner).status, 400);
        QCOMPARE(market.get("/scheme/user/uploaded/-1/30", owner).status, 400);
        QCOMPARE(market.get("/scheme/user/favourites/0/30", owner).status, 400);
        QCOMPARE(market.get("/scheme/user/uploaded/0/30").status, 401);
        const auto far = SimpleSchemeTransMetaDataPage::parse(
            market.get("/scheme/user/uploaded/999999999999/100", owner).json());
        QVERIFY(far.items().empty());
        QVERIFY(!far.hasMore());
        QVERIFY(market.stop());
    }

    // A search lists at most a thousand schemes: later pages are refused, and the page that
    // reaches the thousandth says that none follows.
    void farSearchPagesAreRefused() {
        BACKEND_OR_SKIP();
        MarketServer market;
        QVERIFY2(market.start(databaseOf(u"farsearch"_s), relaxedLimits),
                 qPrintable(market.error()));
        const QString owner = account(market, u"far@example.com"_s);
        QVERIFY(!owner.isEmpty());
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(upload(market, owner, uuidOf(0x903, i), u"Echo %1"_s.arg(i)), 204);
        }
        // 33 full pages of 30 end at 990; the 34th starts there and would end beyond 1000.
        const Answer last = market.get("/scheme/search/updated/33/30/e");
        QCOMPARE(last.status, 200);
        QVERIFY(!MarketSchemeTransMetaDataResp::parse(last.json()).hasMore());
        for (const char* path : {"/scheme/search/updated/34/30/e", "/scheme/search/likes/10/100/e",
                                 "/scheme/search/recommend/99999999999/100/e"}) {
            const Answer refused = market.get(path);
            QCOMPARE(refused.status, 400);
            QVERIFY2(refused.text().contains(u"at most 1000"_s), qPrintable(refused.text()));
        }
        const auto first = MarketSchemeTransMetaDataResp::parse(
            market.get("/scheme/search/updated/0/2/echo").json());
        QCOMPARE(first.items().size(), 2u);
        QVERIFY(first.hasMore());

        // A text that repeats itself is found as any other, in any letter case.
        QCOMPARE(upload(market, owner, uuidOf(0x903, 9), u"Runs"_s,
                        u"x ABABABABABABABABABABABAB y abababab"_s),
                 204);
        const auto runs = [&market](const std::string& text) {
            const auto page = MarketSchemeTransMetaDataResp::parse(
                market.get("/scheme/search/likes/0/30/" + text).json());
            QStringList names;
            for (const auto& item : page.items()) {
                names.append(item.name());
            }
            return names;
        };
        QCOMPARE(runs("abababababababababababab"), QStringList{u"Runs"_s});
        QCOMPARE(runs("x%20abababababababababababab%20y"), QStringList{u"Runs"_s});
        QCOMPARE(runs("ababababababababababababab"), QStringList());
        QVERIFY(market.stop());
    }

    // A search that runs past search_time_limit is stopped and answered 503, and the server
    // serves on.
    void slowSearchesAreStopped() {
        BACKEND_OR_SKIP();
        MarketServer market;
        const QString owner = startSlowMarket(market, u"slowsearch"_s, 1, 0x904);
        QVERIFY(!owner.isEmpty());
        const std::string worst = "/scheme/search/updated/0/30/" + std::string(99, 'a') + 'b';
        const Answer stopped = market.get(worst);
        QCOMPARE(stopped.status, 503);
        QVERIFY2(stopped.text().contains(u"too long"_s), qPrintable(stopped.text()));
        QCOMPARE(market.get("/scheme/market/updated/0/30").status, 200);
        QCOMPARE(market.get("/auth/status", owner).status, 204);
        QVERIFY(market.stop());
    }

    // A search whose client closes its connection while the search runs stops there, and the
    // server serves on.
    void searchesWhoseClientLeftStop() {
        if (!isSqlite()) {
            QSKIP("PostgreSQL's searches are bounded by their statement_timeout");
        }
        MarketServer market;
        const QString owner = startSlowMarket(market, u"leftsearch"_s, 60000, 0x907);
        QVERIFY(!owner.isEmpty());
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(sock >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<quint16>(market.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const std::string request = "GET /scheme/search/updated/0/30/" + std::string(99, 'a') +
                                    "b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QCOMPARE(::send(sock, request.data(), request.size(), MSG_NOSIGNAL),
                 static_cast<ssize_t>(request.size()));
        ::close(sock);
        QTRY_VERIFY2_WITH_TIMEOUT(market.log().contains(u"its client left"_s),
                                  qPrintable(market.log()), 30000);
        QCOMPARE(market.get("/scheme/market/updated/0/30").status, 200);
        QCOMPARE(market.get("/auth/status", owner).status, 204);
        QVERIFY(market.stop());
    }

    // Writes that change nothing a page shows (wrong sign-ins) leave the cached pages in place;
    // a change to the market still drops them. A page is seen to come from the cache when the
    // database holds something else: a name changed behind the server's back, without counting
    // as a change.
    void wrongSignInsKeepThePageCache() {
        BACKEND_OR_SKIP();
        MarketServer market;
        QVERIFY2(market.start(databaseOf(u"keepcache"_s), relaxedLimits),
                 qPrintable(market.error()));
        const QString owner = account(market, u"cached@example.com"_s);
        QVERIFY(!owner.isEmpty());
        const QString uuid = uuidOf(0x905, 1);
        QCOMPARE(upload(market, owner, uuid, u"As cached"_s), 204);
        const auto firstName = [&market] {
            const auto page = MarketSchemeTransMetaDataResp::parse(
                market.get("/scheme/market/updated/0/30").json());
            return page.items().empty() ? QString() : page.items().front().name();
        };
        QCOMPARE(firstName(), u"As cached"_s);
        const QString behindTheBack =
            isSqlite() ? u"UPDATE schemes SET name = 'Behind the back'; "
                         "UPDATE market_generation SET generation = generation - 1"_s
                       : u"UPDATE schemes SET name = 'Behind the back'"_s;
        for (const QString& statement : behindTheBack.split(u"; "_s)) {
            QCOMPARE(sqlColumn(market.database(), statement), QStringList());
        }
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(market
                         .post("/auth/login_or_signup",
                               loginBody(u"cached@example.com"_s, u"wrong %1"_s.arg(i)))
                         .status,
                     401);
            QCOMPARE(firstName(), u"As cached"_s);
        }
        const Answer liked = market.get("/scheme/like/" + uuid.toStdString() + "/like", owner);
        QCOMPARE(liked.status, 204);
        QCOMPARE(firstName(), u"Behind the back"_s);
        QVERIFY(market.stop());
    }

    // A cached page is served while every database connection of the process is taken.
    void cachedPagesNeedNoDatabaseConnection() {
        if (!isSqlite()) {
            QSKIP("PostgreSQL's pages learn of changes from notifications, with no question asked");
        }
        MarketServer market;
        QVERIFY2(market.start(databaseOf(u"nolease"_s),
                              relaxedLimits + QStringList{u"database_connections = 1"_s}),
                 qPrintable(market.error()));
        const QString owner = account(market, u"lease@example.com"_s);
        QVERIFY(!owner.isEmpty());
        const QString uuid = uuidOf(0x906, 1);
        QCOMPARE(upload(market, owner, uuid, u"Leased"_s), 204);
        QCOMPARE(market.get("/scheme/market/likes/0/30").status, 200);

        // The test holds the database's write lock: the server's like waits for it on the
        // process's only connection.
        {
            QSqlDatabase lock = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"write-lock"_s);
            lock.setDatabaseName(market.database().mid(7));
            QVERIFY(lock.open());
            QSqlQuery begin(lock);
            QVERIFY(begin.exec(u"BEGIN IMMEDIATE"_s));
            // The like may lose the connection to the probes below and give up waiting for it:
            // then another like is sent, until one holds the connection.
            std::atomic<int> likeStatus{0};
            std::thread liking;
            const auto likeHeld = [&] {
                if (likeStatus.load() != 0 || !liking.joinable()) {
                    if (liking.joinable()) {
                        liking.join();
                    }
                    likeStatus = 0;
                    liking = std::thread([&] {
                        const int status =
                            market.get("/scheme/like/" + uuid.toStdString() + "/like", owner)
                                .status;
                        likeStatus = status;
                    });
                }
                return true;
            };
            // A page that is not cached needs the connection, and waits in vain. (Each question
            // asks for a page of another size: none of them can have been cached.)
            int size = 0;
            const auto uncached = [&market, &size] {
                return market.get("/scheme/market/updated/0/" + std::to_string(++size)).status;
            };
            const auto guard = qScopeGuard([&] {
                begin.exec(u"ROLLBACK"_s);
                if (liking.joinable()) {
                    liking.join();
                }
            });
            // (Once seen, it stays seen: the macro asks again after the wait.)
            bool refused = false;
            QTRY_VERIFY2_WITH_TIMEOUT(refused || (refused = likeHeld() && uncached() == 503),
                                      qPrintable(market.log()), 60000);
            const Answer cached = market.get("/scheme/market/likes/0/30");
            QCOMPARE(cached.status, 200);
            QVERIFY(begin.exec(u"ROLLBACK"_s));
            liking.join();
            QCOMPARE(likeStatus.load(), 204);
            lock.close();
        }
        QSqlDatabase::removeDatabase(u"write-lock"_s);
        QCOMPARE(
            MarketSchemeTransMetaDataResp::parse(market.get("/scheme/market/likes/0/30").json())
                .items()
                .front()
                .likes(),
            std::optional<qint64>(1));
        QVERIFY(market.stop());
    }
};

QTEST_GUILESS_MAIN(TestMarketBounds)
#include "tst_market_bounds.moc"
