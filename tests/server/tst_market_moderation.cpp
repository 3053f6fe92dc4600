// The operator's commands on schemes (list, hide, unhide, delete), run while the real server
// serves, and checked through the routes afterwards: on SQLite and on a throw-away PostgreSQL
// cluster.

#include "market_harness.h"
#include "swipeloom_api/models/market_scheme.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"
#include "swipeloom_api/models/scheme_for_download.h"

#include <QDateTime>
#include <QTest>
#include <map>
#include <set>

using namespace market_test;
using namespace Qt::StringLiterals;
using namespace std::string_literals;
using swipeloom_api::MarketSchemeTransMetaDataResp;
using swipeloom_api::SimpleSchemeTransMetaData;

namespace {

const QStringList relaxedLimits{u"login_limit_per_email = 1000"_s,
                                u"login_limit_per_address = 100000"_s};

const char* const marketOrders[] = {"recommend", "updated", "likes", "downloads"};

std::vector<SimpleSchemeTransMetaData> listOf(const Answer& answer) {
    std::vector<SimpleSchemeTransMetaData> list;
    for (const Json& item : answer.json()) {
        list.push_back(SimpleSchemeTransMetaData::parse(item));
    }
    return list;
}

const SimpleSchemeTransMetaData* findIn(const std::vector<SimpleSchemeTransMetaData>& list,
                                        const QString& uuid) {
    for (const auto& item : list) {
        if (item.uuid() == uuid) {
            return &item;
        }
    }
    return nullptr;
}

// The uuids of every market page in one order.
std::set<QString> marketUuids(const MarketServer& server, const char* order) {
    std::set<QString> uuids;
    for (int page = 0; page < 1000; ++page) {
        const Answer answer =
            server.get("/scheme/market/"s + order + "/" + std::to_string(page) + "/100");
        if (answer.status != 200) {
            qWarning("market page answered %d", answer.status);
            return {};
        }
        const MarketSchemeTransMetaDataResp resp =
            MarketSchemeTransMetaDataResp::parse(answer.json());
        for (const auto& item : resp.items()) {
            uuids.insert(item.uuid());
        }
        if (!resp.hasMore()) {
            break;
        }
    }
    return uuids;
}

// One line of "scheme list", split into its fields, by uuid.
std::map<QString, QStringList> schemeLines(const QString& output) {
    std::map<QString, QStringList> lines;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        lines[fields.value(0)] = fields;
    }
    return lines;
}

} // namespace

class TestMarketModeration : public QObject {
    Q_OBJECT

    struct Backend {
        std::unique_ptr<MarketServer> server;
        QString skip;
        std::map<QString, QString> tokens;
    };

    QTemporaryDir m_dir;
    PostgresCluster m_cluster;
    std::map<QString, Backend> m_backends;

    Backend& backend() {
        QFETCH_GLOBAL(QString, database);
        return m_backends[database];
    }
    MarketServer& server() { return *backend().server; }

    QString account(const QString& name) {
        QString& token = backend().tokens[name];
        if (token.isEmpty()) {
            QString failure;
            token = signUp(server(), name + u"@example.com"_s, u"pw-"_s + name, &failure);
            if (token.isEmpty()) {
                qWarning("%s", qPrintable(failure));
            }
        }
        return token;
    }

    CommandResult admin(QStringList arguments) {
        return runProgram(arguments << u"--database"_s << server().database());
    }

    std::vector<SimpleSchemeTransMetaData> list(const char* which, const QString& token) {
        return listOf(server().get("/scheme/user/"s + which, token));
    }

    // On how many market listings the scheme is: every order three times, each page on a fresh
    // connection (each may land on another worker of the server, with its own view of the page
    // cache). 12 is everywhere, 0 nowhere.
    int marketListings(const QString& uuid) {
        int seen = 0;
        for (const char* order : marketOrders) {
            for (int round = 0; round < 3; ++round) {
                seen += marketUuids(server(), order).count(uuid) ? 1 : 0;
            }
        }
        return seen;
    }
    static constexpr int everywhere = 12;

#define BACKEND_OR_SKIP()                                                                          \
    do {                                                                                           \
        if (!backend().skip.isEmpty())                                                             \
            QSKIP(qPrintable(backend().skip));                                                     \
    } while (false)

private Q_SLOTS:
    void initTestCase_data() {
        QTest::addColumn<QString>("database");
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }

    void initTestCase() {
        QVERIFY(m_dir.isValid());
        Backend& sqlite = m_backends[u"sqlite"_s];
        sqlite.server = std::make_unique<MarketServer>();
        QVERIFY2(
            sqlite.server->start(u"sqlite:"_s + m_dir.filePath(u"moderation.db"_s), relaxedLimits),
            qPrintable(sqlite.server->error()));

        Backend& postgres = m_backends[u"postgresql"_s];
        if (!PostgresCluster::available()) {
            postgres.skip = u"PostgreSQL's programs (initdb, pg_ctl) are not installed: install "
                            "the postgresql package to run the PostgreSQL rows"_s;
            return;
        }
        QVERIFY2(m_cluster.start(), qPrintable(m_cluster.error()));
        const QString url = m_cluster.createDatabase(u"moderation"_s);
        QVERIFY2(!url.isEmpty(), qPrintable(m_cluster.error()));
        postgres.server = std::make_unique<MarketServer>();
        QVERIFY2(postgres.server->start(url, relaxedLimits), qPrintable(postgres.server->error()));
    }

    void cleanupTestCase() {
        for (auto& [name, b] : m_backends) {
            if (b.server) {
                QVERIFY2(b.server->stop(), qPrintable(name + u": "_s + b.server->log()));
            }
        }
    }

    void listShowsEveryScheme() {
        BACKEND_OR_SKIP();
        const QString owner = account(u"lister"_s);
        const QString fan = account(u"lister-fan"_s);
        const QString shared = uuidOf(0x301, 1);
        const QString privately = uuidOf(0x301, 2);
        const QString oddName = uuidOf(0x301, 3);
        QCOMPARE(
            server().post("/scheme/upload", schemeBody(shared, u"Listed"_s, true), owner).status,
            204);
        QCOMPARE(
            server()
                .post("/scheme/upload", schemeBody(privately, u"Listed privately"_s, false), owner)
                .status,
            204);
        QCOMPARE(server()
                     .post("/scheme/upload", schemeBody(oddName, u"Tab\there\\back"_s, true), fan)
                     .status,
                 204);
        QCOMPARE(server().get("/scheme/like/" + shared.toStdString() + "/like", fan).status, 204);
        QCOMPARE(server().get("/scheme/download/" + shared.toStdString(), fan).status, 200);
        QCOMPARE(server().get("/scheme/download/" + shared.toStdString()).status, 200);

        const CommandResult all = admin({u"scheme"_s, u"list"_s});
        QVERIFY2(all.exitCode == 0, qPrintable(all.err));
        for (const QString& line : all.out.split(u'\n', Qt::SkipEmptyParts)) {
            QCOMPARE(line.split(u'\t').size(), 7);
        }
        const auto lines = schemeLines(all.out);
        QCOMPARE(lines.at(shared).mid(1, 5),
                 (QStringList{u"Listed"_s, u"lister@example.com"_s, u"shared"_s, u"2"_s, u"1"_s}));
        QVERIFY(QDateTime::fromString(lines.at(shared).at(6), Qt::ISODateWithMs).isValid());
        QCOMPARE(lines.at(privately).at(3), u"private"_s);
        // A name cannot break the one-scheme-per-line form.
        QCOMPARE(lines.at(oddName).at(1), u"Tab\\there\\\\back"_s);

        const CommandResult own =
            admin({u"scheme"_s, u"list"_s, u"--email"_s, u"lister@example.com"_s});
        QVERIFY2(own.exitCode == 0, qPrintable(own.err));
        const QStringList ownLines = own.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(ownLines.size(), 2);
        // The last updated first.
        QVERIFY(ownLines[0].startsWith(privately));
        QVERIFY(ownLines[1].startsWith(shared));
    }

    void commandLineErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        const QString unknown = uuidOf(0x3ff, 1);
        QTest::newRow("no action") << QStringList{u"scheme"_s} << 2;
        QTest::newRow("unknown action") << QStringList{u"scheme"_s, u"ban"_s, unknown} << 2;
        QTest::newRow("hide without uuid") << QStringList{u"scheme"_s, u"hide"_s} << 2;
        QTest::newRow("two uuids") << QStringList{u"scheme"_s, u"delete"_s, unknown, unknown} << 2;
        QTest::newRow("list with argument") << QStringList{u"scheme"_s, u"list"_s, unknown} << 2;
        QTest::newRow("email with hide")
            << QStringList{u"scheme"_s, u"hide"_s, unknown, u"--email"_s, u"a@example.com"_s} << 2;
        QTest::newRow("not a uuid") << QStringList{u"scheme"_s, u"hide"_s, u"1; DROP TABLE"_s} << 1;
        QTest::newRow("unknown hide") << QStringList{u"scheme"_s, u"hide"_s, unknown} << 1;
        QTest::newRow("unknown unhide") << QStringList{u"scheme"_s, u"unhide"_s, unknown} << 1;
        QTest::newRow("unknown delete") << QStringList{u"scheme"_s, u"delete"_s, unknown} << 1;
        QTest::newRow("unknown account")
            << QStringList{u"scheme"_s, u"list"_s, u"--email"_s, u"nobody@example.com"_s} << 1;
        QTest::newRow("not an e-mail")
            << QStringList{u"scheme"_s, u"list"_s, u"--email"_s, u"nobody"_s} << 1;
    }

    void commandLineErrors() {
        BACKEND_OR_SKIP();
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        const CommandResult result = admin(arguments);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY(!result.err.isEmpty());
        QVERIFY(result.out.isEmpty());
    }

    void hidingTakesASchemeOutOfTheMarket() {
        BACKEND_OR_SKIP();
        const QString owner = account(u"hidden-owner"_s);
        const QString fan = account(u"hidden-fan"_s);
        const QString uuid = uuidOf(0x302, 1);
        const std::string path = uuid.toStdString();
        QCOMPARE(server()
                     .post("/scheme/upload",
                           schemeBody(uuid, u"Reported"_s, true, u"Spam"_s, someBindings()), owner)
                     .status,
                 204);
        QCOMPARE(server().get("/scheme/like/" + path + "/like", fan).status, 204);
        QCOMPARE(server().get("/scheme/download/" + path, fan).status, 200);
        // The pages are cached now; hiding must reach them.
        QCOMPARE(marketListings(uuid), everywhere);
        const Json id = findIn(list("uploaded", owner), uuid)->id();
        const auto likedIds = [&] { return server().get("/scheme/user-likes", fan).json(); };
        QVERIFY(likedIds() == Json::array({id}));

        CommandResult result = admin({u"scheme"_s, u"hide"_s, uuid.toUpper()});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, uuid + u": hidden\n"_s);

        // Gone for everyone else: pages, downloads, likes, their lists.
        QCOMPARE(marketListings(uuid), 0);
        QCOMPARE(server().get("/scheme/download/" + path).status, 404);
        QCOMPARE(server().get("/scheme/download/" + path, fan).status, 404);
        QCOMPARE(server().get("/scheme/like/" + path + "/unlike", fan).status, 404);
        QCOMPARE(server().get("/scheme/like/" + path + "/like", fan).status, 404);
        QVERIFY(!findIn(list("liked", fan), uuid));
        QVERIFY(!findIn(list("downloaded", fan), uuid));
        QVERIFY(likedIds() == Json::array());
        // Its owner has it as not shared, with its likes and downloads, and cannot share it.
        const auto* mine = findIn(list("uploaded", owner), uuid);
        QVERIFY(mine);
        QVERIFY(!mine->shared());
        QCOMPARE(mine->likes(), std::optional<qint64>(1));
        const Answer own = server().get("/scheme/download/" + path, owner);
        QCOMPARE(own.status, 200);
        QVERIFY(!SchemeForDownload::parse(own.json()).shared());
        QCOMPARE(server().post("/scheme/share/" + path, std::string(), owner).status, 403);
        const Answer reshare = server().post(
            "/scheme/upload", schemeBody(uuid, u"Reported"_s, true, u"Not spam"_s), owner);
        QCOMPARE(reshare.status, 403);
        QVERIFY(reshare.text().startsWith(u"error: "_s));
        QCOMPARE(marketListings(uuid), 0);
        QCOMPARE(schemeLines(admin({u"scheme"_s, u"list"_s}).out).at(uuid).at(3), u"hidden"_s);

        result = admin({u"scheme"_s, u"hide"_s, uuid});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, uuid + u": already hidden\n"_s);

        // Unhidden, it is back as it was, likes and all.
        result = admin({u"scheme"_s, u"unhide"_s, uuid});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, uuid + u": unhidden\n"_s);
        QCOMPARE(marketListings(uuid), everywhere);
        QCOMPARE(server().get("/scheme/download/" + path).status, 200);
        QVERIFY(findIn(list("liked", fan), uuid));
        QVERIFY(findIn(list("uploaded", owner), uuid)->shared());
        QCOMPARE(findIn(list("uploaded", owner), uuid)->likes(), std::optional<qint64>(1));
        QCOMPARE(server().get("/scheme/like/" + path + "/like", fan).status, 409);
        QCOMPARE(schemeLines(admin({u"scheme"_s, u"list"_s}).out).at(uuid).at(3), u"shared"_s);

        result = admin({u"scheme"_s, u"unhide"_s, uuid});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, uuid + u": not hidden\n"_s);
    }

    void ownerMayKeepAHiddenSchemePrivately() {
        BACKEND_OR_SKIP();
        const QString owner = account(u"keeper"_s);
        const QString uuid = uuidOf(0x303, 1);
        const std::string path = uuid.toStdString();
        QCOMPARE(server().post("/scheme/upload", schemeBody(uuid, u"Kept"_s, true), owner).status,
                 204);
        QCOMPARE(admin({u"scheme"_s, u"hide"_s, uuid}).exitCode, 0);
        QCOMPARE(server()
                     .post("/scheme/upload", schemeBody(uuid, u"Kept"_s, false, u"Mended"_s), owner)
                     .status,
                 204);
        // The owner's last word was "private": unhiding keeps it so.
        QCOMPARE(admin({u"scheme"_s, u"unhide"_s, uuid}).exitCode, 0);
        QCOMPARE(marketListings(uuid), 0);
        QVERIFY(!findIn(list("uploaded", owner), uuid)->shared());
        QCOMPARE(server().get("/scheme/download/" + path).status, 404);
        QCOMPARE(server().post("/scheme/share/" + path, std::string(), owner).status, 204);
        QCOMPARE(marketListings(uuid), everywhere);
        const Answer shared = server().get("/scheme/download/" + path);
        QCOMPARE(shared.status, 200);
        QCOMPARE(SchemeForDownload::parse(shared.json()).description(),
                 std::optional<QString>(u"Mended"_s));
    }

    void deletingTakesLikesAndDownloads() {
        BACKEND_OR_SKIP();
        const QString owner = account(u"deleted-owner"_s);
        const QString fan = account(u"deleted-fan"_s);
        const QString uuid = uuidOf(0x304, 1);
        const QString kept = uuidOf(0x304, 2);
        const std::string path = uuid.toStdString();
        QCOMPARE(server().post("/scheme/upload", schemeBody(uuid, u"Doomed"_s, true), owner).status,
                 204);
        QCOMPARE(server().post("/scheme/upload", schemeBody(kept, u"Spared"_s, true), owner).status,
                 204);
        for (const QString& scheme : {uuid, kept}) {
            QCOMPARE(server().get("/scheme/like/" + scheme.toStdString() + "/like", fan).status,
                     204);
            QCOMPARE(server().get("/scheme/download/" + scheme.toStdString(), fan).status, 200);
            QCOMPARE(server().get("/scheme/download/" + scheme.toStdString()).status, 200);
        }
        QCOMPARE(marketListings(uuid), everywhere);
        const QString id = QString::number(findIn(list("uploaded", owner), uuid)->id());

        CommandResult result = admin({u"scheme"_s, u"delete"_s, uuid});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, uuid + u": deleted\n"_s);

        QCOMPARE(marketListings(uuid), 0);
        QCOMPARE(marketListings(kept), everywhere);
        QCOMPARE(server().get("/scheme/download/" + path, owner).status, 404);
        QVERIFY(!findIn(list("uploaded", owner), uuid));
        QVERIFY(!findIn(list("liked", fan), uuid));
        QVERIFY(!findIn(list("downloaded", fan), uuid));
        QVERIFY(findIn(list("liked", fan), kept));
        for (const char* table : {"likes", "downloads", "anonymous_downloads"}) {
            QCOMPARE(sqlColumn(server().database(),
                               u"SELECT COUNT(*) FROM %1 WHERE scheme_id = %2"_s.arg(
                                   QLatin1String(table), id)),
                     QStringList{u"0"_s});
        }
        // Its name is free again.
        QCOMPARE(server()
                     .post("/scheme/upload", schemeBody(uuidOf(0x304, 3), u"Doomed"_s, true), fan)
                     .status,
                 204);

        result = admin({u"scheme"_s, u"delete"_s, uuid});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(!result.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMarketModeration)
#include "tst_market_moderation.moc"
