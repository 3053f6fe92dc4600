// The operator's commands on schemes (list, hide, unhide, delete) and the online backup, run
// while the real server serves, and checked through the routes afterwards: on SQLite and on a
// throw-away PostgreSQL cluster.

#include "market_harness.h"
#include "swipeloom_api/models/market_scheme.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"
#include "swipeloom_api/models/scheme_for_download.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace market_test;
using namespace Qt::StringLiterals;
using namespace std::string_literals;
using swipeloom_api::MarketSchemeTransMetaDataResp;
using swipeloom_api::SimpleSchemeTransMetaData;

namespace {

// Passed to every server start here. The tests sign in many accounts from one machine, so without
// the raised limits a refused sign-in could look like a failure of the command under test.
const QStringList relaxedLimits{u"login_limit_per_email = 1000"_s,
                                u"login_limit_per_address = 100000"_s};

// marketUuids puts these into the market route, and marketListings goes through all four. Adding
// or removing an order changes the total that the constant everywhere stands for.
const char* const marketOrders[] = {"recommend", "updated", "likes", "downloads"};

std::vector<SimpleSchemeTransMetaData> listOf(const Answer& answer) {
    std::vector<SimpleSchemeTransMetaData> list;
    for (const Json& item : answer.json()) {
        list.push_back(SimpleSchemeTransMetaData::parse(item));
    }
    return list;
}

// The pointer leads into the given list and is null when no item has the uuid. With a temporary
// list it may be used only within the same expression, as in findIn(list(...), uuid)->id(); to use
// it longer, keep the list in a variable of its own.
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
    // Goes on until a page says there is no more; 1000 pages is only a stop against a server that
    // never says so. With 250 schemes, pages 0, 1 and 2 are read.
    for (int page = 0; page < 1000; ++page) {
        const Answer answer =
            server.get("/scheme/market/"s + order + "/" + std::to_string(page) + "/100");
        // One failed page discards what the earlier pages gave, so the caller gets an empty set
        // and not a part of the market that looks whole. The status goes to the log.
        if (answer.status != 200) {
            qWarning("market page answered %d", answer.status);
            return {};
        }
        const MarketSchemeTransMetaDataResp resp =
            MarketSchemeTransMetaDataResp::parse(answer.json());
        for (const auto& item : resp.items()) {
            // A set, so a scheme that moves to a later page between two requests and is met twice
            // counts once.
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
        // The uuid stays in the list as field 0, so the checks count from there: 1 name, 2 owner's
        // e-mail, 3 state, 4 downloads, 5 likes, 6 time of the last update.
        lines[fields.value(0)] = fields;
    }
    return lines;
}

} // namespace

// The slots run once for each database, on one long-lived server per database that initTestCase
// starts and cleanupTestCase stops. Data stays from slot to slot, so each slot has account names
// and uuid groups of its own (0x301, 0x302 and so on); a new slot must do the same. The two SQLite
// backup slots start servers of their own instead.
class TestMarketModeration : public QObject {
    Q_OBJECT

    struct Backend {
        // Stays null when skip holds a reason, so skip must be looked at before the server is
        // used.
        std::unique_ptr<MarketServer> server;
        QString skip;
        // Session tokens by short account name, kept per database because an account made in one
        // does not exist in the other.
        std::map<QString, QString> tokens;
    };

    // The order of these three matters at the end: members are destroyed last to first, so the
    // servers go before the cluster they use, and the folder with the SQLite files goes last.
    QTemporaryDir m_dir;
    PostgresCluster m_cluster;
    std::map<QString, Backend> m_backends;

    Backend& backend() {
        // Reads the global row of the running slot, so backend() and the helpers built on it work
        // only while a test with such a row runs.
        QFETCH_GLOBAL(QString, database);
        return m_backends[database];
    }
    // Follows the pointer unchecked, so a slot calls BACKEND_OR_SKIP before its first use.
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

    // Takes its own copy of the arguments, to which the running server's database is appended. The
    // command therefore works on the same data as the server, from a process of its own.
    CommandResult admin(QStringList arguments) {
        return runProgram(arguments << u"--database"_s << server().database());
    }

    // The second argument is the last part of the route: uploaded, liked or downloaded. The list
    // is returned by value, which matters to callers that keep a pointer from findIn.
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
    // Four orders times three rounds; it must change with marketOrders or the number of rounds. A
    // count between 0 and 12 means that some answers had the scheme and others did not.
    static constexpr int everywhere = 12;

    // marketListings right after an administration command. On PostgreSQL another process's
    // commit reaches the server's page cache as a notification, within moments, so the answer
    // is awaited there; on SQLite the very next page must already reflect it.
    int listingsAfterCommand(const QString& uuid, int expected) {
        QFETCH_GLOBAL(QString, database);
        int seen = marketListings(uuid);
        if (database != "postgresql"_L1) {
            return seen;
        }
        QElapsedTimer waited;
        waited.start();
        // The expected count only ends the wait. The last count seen is returned whether or not it
        // matches, so after 15 seconds the caller's QCOMPARE fails and shows it. A mixed count
        // such as 5 of 12 keeps the loop going.
        while (seen != expected && waited.elapsed() < 15000) {
            QTest::qWait(50);
            seen = marketListings(uuid);
        }
        return seen;
    }

// A macro because QSKIP returns from the function it stands in: in a helper it would leave only
// the helper, and the slot would go on to a null server. The do-while makes it one statement.
#define BACKEND_OR_SKIP()                                                                          \
    do {                                                                                           \
        if (!backend().skip.isEmpty())                                                             \
            QSKIP(qPrintable(backend().skip));                                                     \
    } while (false)

private Q_SLOTS:
    void initTestCase_data() {
        // A data function for initTestCase makes global rows: every slot runs for both databases,
        // and a slot with rows of its own runs each of them for both.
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
        // Without the programs only the PostgreSQL rows are skipped. SQLite's server is already
        // running by now, and the early return leaves the PostgreSQL one null, which
        // cleanupTestCase allows for.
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
        // The upload order counts: the private scheme comes after the shared one, and the end of
        // this test expects it first in the list.
        QCOMPARE(
            server().post("/scheme/upload", schemeBody(shared, u"Listed"_s, true), owner).status,
            204);
        QCOMPARE(
            server()
                .post("/scheme/upload", schemeBody(privately, u"Listed privately"_s, false), owner)
                .status,
            204);
        QCOMPARE(server().post("/scheme/upload", schemeBody(oddName, u"Odd"_s, true), fan).status,
                 204);
        // Texts as an older server stored them, before it refused control characters.
        const QString oddText = u"Tab\there\\back\x1b[2K\rline\n\u009b\x7f\u202eevil"_s;
        // These texts are put straight into SQL below, so they must not hold a single quote. They
        // go in by SQL because the upload route now refuses control characters.
        const QString oddEmail = u"lister-\x1b[2Kfan@example.com"_s;
        QCOMPARE(
            sqlColumn(server().database(),
                      u"UPDATE schemes SET name = '%1' WHERE uuid = '%2'"_s.arg(oddText, oddName)),
            QStringList());
        QCOMPARE(
            sqlColumn(server().database(),
                      u"UPDATE users SET email = '%1' WHERE email = 'lister-fan@example.com'"_s.arg(
                          oddEmail)),
            QStringList());
        // One like and two downloads, one by an account and one without a token, give the 2 and 1
        // expected below. They come after both of the owner's uploads and must not move this
        // scheme up in the last-updated order.
        QCOMPARE(server().get("/scheme/like/" + shared.toStdString() + "/like", fan).status, 204);
        QCOMPARE(server().get("/scheme/download/" + shared.toStdString(), fan).status, 200);
        QCOMPARE(server().get("/scheme/download/" + shared.toStdString()).status, 200);

        const CommandResult all = admin({u"scheme"_s, u"list"_s});
        QVERIFY2(all.exitCode == 0, qPrintable(all.err));
        for (const QString& line : all.out.split(u'\n', Qt::SkipEmptyParts)) {
            // The tab inside the odd name must come out escaped; printed raw, it would make eight
            // fields of seven.
            QCOMPARE(line.split(u'\t').size(), 7);
        }
        const auto lines = schemeLines(all.out);
        QCOMPARE(lines.at(shared).mid(1, 5),
                 (QStringList{u"Listed"_s, u"lister@example.com"_s, u"shared"_s, u"2"_s, u"1"_s}));
        // Checked apart from the other fields because its value cannot be known beforehand, only
        // that it is a time.
        QVERIFY(QDateTime::fromString(lines.at(shared).at(6), Qt::ISODateWithMs).isValid());
        QCOMPARE(lines.at(privately).at(3), u"private"_s);
        // A stored text cannot break the one-scheme-per-line form, nor reach the terminal as
        // anything but visible characters.
        QCOMPARE(lines.at(oddName).at(1),
                 u"Tab\\there\\\\back\\x1b[2K\\rline\\n\\u009b\\x7f\\u202eevil"_s);
        QCOMPARE(lines.at(oddName).at(2), u"lister-\\x1b[2Kfan@example.com"_s);
        const CommandResult users = admin({u"user"_s, u"list"_s});
        QVERIFY2(users.out.split(u'\n').filter(u"lister-\\x1b[2Kfan@example.com\t"_s).size() == 1,
                 qPrintable(users.out + users.err));
        for (const QString& output : {all.out, users.out}) {
            // Goes by whole code points and allows tab and newline, which separate fields and
            // lines. The direction mark U+202E lies outside the refused ranges, so only the exact
            // comparison of the name above covers it.
            for (const char32_t c : output.toUcs4()) {
                QVERIFY2(c == u'\t' || c == u'\n' ||
                             (c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F)),
                         qPrintable(QString::number(static_cast<uint>(c), 16)));
            }
        }
        // The address is put back because the account stays in the database that the later slots
        // use.
        QCOMPARE(
            sqlColumn(server().database(),
                      u"UPDATE users SET email = 'lister-fan@example.com' WHERE email = '%1'"_s.arg(
                          oddEmail)),
            QStringList());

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
        // No test uploads this uuid, so the rows with it are well formed but name a scheme that
        // does not exist.
        const QString unknown = uuidOf(0x3ff, 1);
        // Exit code 2 is for a command of the wrong shape: a missing or unknown action, or too
        // many or too few arguments. Code 1 is for a well-shaped command that cannot be carried
        // out, and a malformed uuid or e-mail address counts among those.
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
        QTest::newRow("backup without file") << QStringList{u"backup"_s} << 2;
    }

    void commandLineErrors() {
        BACKEND_OR_SKIP();
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        const CommandResult result = admin(arguments);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY(!result.err.isEmpty());
        // The message goes to the error stream alone, so a script that reads the output never
        // takes an error for a scheme line.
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
        // The number is read while the scheme is still visible, as user-likes answers with numbers
        // and not uuids.
        const Json id = findIn(list("uploaded", owner), uuid)->id();
        const auto likedIds = [&] { return server().get("/scheme/user-likes", fan).json(); };
        QVERIFY(likedIds() == Json::array({id}));

        // Given in capitals on purpose: the command must find the scheme all the same and print
        // the uuid in its usual form.
        CommandResult result = admin({u"scheme"_s, u"hide"_s, uuid.toUpper()});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, uuid + u": hidden\n"_s);

        // Gone for everyone else: pages, downloads, likes, their lists.
        QCOMPARE(listingsAfterCommand(uuid, 0), 0);
        QCOMPARE(server().get("/scheme/download/" + path).status, 404);
        QCOMPARE(server().get("/scheme/download/" + path, fan).status, 404);
        QCOMPARE(server().get("/scheme/like/" + path + "/unlike", fan).status, 404);
        QCOMPARE(server().get("/scheme/like/" + path + "/like", fan).status, 404);
        QVERIFY(!findIn(list("liked", fan), uuid));
        QVERIFY(!findIn(list("downloaded", fan), uuid));
        QVERIFY(likedIds() == Json::array());
        // Its owner has it as not shared, with its likes and downloads, and cannot share it.
        const auto uploaded = list("uploaded", owner);
        // Points into uploaded, which is kept in a variable so that the pointer stays good for the
        // checks below.
        const auto* mine = findIn(uploaded, uuid);
        QVERIFY(mine);
        QVERIFY(!mine->shared());
        QCOMPARE(mine->likes(), std::optional<qint64>(1));
        const Answer own = server().get("/scheme/download/" + path, owner);
        QCOMPARE(own.status, 200);
        QVERIFY(!SchemeForDownload::parse(own.json()).shared());
        // Both ways to share are tried, the share route and a new upload marked as shared, and
        // both must answer 403. An upload that keeps the scheme private is accepted, as the next
        // test shows.
        QCOMPARE(server().post("/scheme/share/" + path, std::string(), owner).status, 403);
        const Answer reshare = server().post(
            "/scheme/upload", schemeBody(uuid, u"Reported"_s, true, u"Not spam"_s), owner);
        QCOMPARE(reshare.status, 403);
        QVERIFY(reshare.text().startsWith(u"error: "_s));
        QCOMPARE(marketListings(uuid), 0);
        QCOMPARE(schemeLines(admin({u"scheme"_s, u"list"_s}).out).at(uuid).at(3), u"hidden"_s);

        // Hiding twice is no error: the scheme is already as asked, so the exit code is 0 and only
        // the text differs. Unhiding twice behaves alike, but a second delete fails.
        result = admin({u"scheme"_s, u"hide"_s, uuid});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, uuid + u": already hidden\n"_s);

        // Unhidden, it is back as it was, likes and all.
        result = admin({u"scheme"_s, u"unhide"_s, uuid});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, uuid + u": unhidden\n"_s);
        QCOMPARE(listingsAfterCommand(uuid, everywhere), everywhere);
        QCOMPARE(server().get("/scheme/download/" + path).status, 200);
        QVERIFY(findIn(list("liked", fan), uuid));
        QVERIFY(findIn(list("uploaded", owner), uuid)->shared());
        QCOMPARE(findIn(list("uploaded", owner), uuid)->likes(), std::optional<qint64>(1));
        // 409 because the fan's like from before the hiding still counts; a 204 would mean that
        // hiding had dropped it.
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
        // The same kind of upload that gets 403 when marked as shared is accepted as private, and
        // the hidden scheme takes the new description.
        QCOMPARE(server()
                     .post("/scheme/upload", schemeBody(uuid, u"Kept"_s, false, u"Mended"_s), owner)
                     .status,
                 204);
        // The owner's last word was "private": unhiding keeps it so.
        QCOMPARE(admin({u"scheme"_s, u"unhide"_s, uuid}).exitCode, 0);
        // No wait is needed on either database: the count was already 0 while the scheme was
        // hidden, and unhiding must leave it so.
        QCOMPARE(marketListings(uuid), 0);
        QVERIFY(!findIn(list("uploaded", owner), uuid)->shared());
        QCOMPARE(server().get("/scheme/download/" + path).status, 404);
        // Shared through the server's own route, not by another process, so the listings below are
        // read at once on PostgreSQL too.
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
        // The comparison scheme: it gets the same like and downloads as the doomed one and must
        // keep its place in the market and in the fan's liked list, so a delete that reaches too
        // far shows.
        const QString kept = uuidOf(0x304, 2);
        const std::string path = uuid.toStdString();
        QCOMPARE(server().post("/scheme/upload", schemeBody(uuid, u"Doomed"_s, true), owner).status,
                 204);
        QCOMPARE(server().post("/scheme/upload", schemeBody(kept, u"Spared"_s, true), owner).status,
                 204);
        for (const QString& scheme : {uuid, kept}) {
            QCOMPARE(server().get("/scheme/like/" + scheme.toStdString() + "/like", fan).status,
                     204);
            // Downloads by an account and downloads without one are kept in separate tables, so
            // both kinds are made here to give the counts below something to find.
            QCOMPARE(server().get("/scheme/download/" + scheme.toStdString(), fan).status, 200);
            QCOMPARE(server().get("/scheme/download/" + scheme.toStdString()).status, 200);
        }
        QCOMPARE(marketListings(uuid), everywhere);
        // Taken before the delete, since the server no longer lists the scheme afterwards and the
        // tables refer to it by this number.
        const QString id = QString::number(findIn(list("uploaded", owner), uuid)->id());

        CommandResult result = admin({u"scheme"_s, u"delete"_s, uuid});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, uuid + u": deleted\n"_s);

        QCOMPARE(listingsAfterCommand(uuid, 0), 0);
        QCOMPARE(marketListings(kept), everywhere);
        // Even the owner gets 404 here, while a hidden scheme still answers its owner with 200.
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

    void backupOfPostgresqlNamesPgDump() {
        BACKEND_OR_SKIP();
        QFETCH_GLOBAL(QString, database);
        if (database != "postgresql"_L1) {
            QSKIP("a PostgreSQL market only");
        }
        const CommandResult result = admin({u"backup"_s, m_dir.filePath(u"pg.db"_s)});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(u"pg_dump"_s), qPrintable(result.err));
        // The refusal must come before anything is created at the target path.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(u"pg.db"_s)));
    }

    void backupNeverWritesOverAFile_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("refusal");
        // {db} is the live database's path, {dir} its folder.
        QTest::newRow("the database") << u"{db}"_s << u"the database's file"_s;
        QTest::newRow("its -wal") << u"{db}-wal"_s << u"the database's file"_s;
        QTest::newRow("its -shm") << u"{db}-shm"_s << u"the database's file"_s;
        QTest::newRow("its -journal, absent in WAL mode")
            << u"{db}-journal"_s << u"the database's file"_s;
        QTest::newRow("its -wal through a linked folder")
            << u"{dir}/../alias-{row}/market.db-wal"_s << u"the database's file"_s;
        QTest::newRow("its -journal through a linked folder")
            << u"{dir}/../alias-{row}/market.db-journal"_s << u"the database's file"_s;
        QTest::newRow("a symbolic link to its -wal")
            << u"symlink:{db}-wal"_s << u"the database's file"_s;
        QTest::newRow("a hard link to its -wal")
            << u"hardlink:{db}-wal"_s << u"the database's file"_s;
        QTest::newRow("a hard link to the database")
            << u"hardlink:{db}"_s << u"the database's file"_s;
        QTest::newRow("another file") << u"file:"_s << u"already exists"_s;
        // A check that follows the link finds nothing at its end, and writing through it would
        // create that file. The link itself has to count as existing.
        QTest::newRow("a dangling symbolic link")
            << u"symlink:{dir}/nothing"_s << u"already exists"_s;
    }

    // A backup never writes over a file, least of all one of the live database's: the market
    // then survives a crash whole.
    void backupNeverWritesOverAFile() {
        QFETCH_GLOBAL(QString, database);
        if (database != "sqlite"_L1) {
            QSKIP("the online backup is SQLite's");
        }
        QFETCH(QString, target);
        QFETCH(QString, refusal);
        // The row's name has spaces and commas, so its hash names the folder. Each row gets a
        // folder and a server of its own, as the server is killed at the end.
        const QString row = QString::number(qHash(QString::fromLatin1(QTest::currentDataTag())));
        const QString dir = m_dir.filePath(u"refusal-"_s + row);
        QVERIFY(QDir().mkpath(dir));
        // A second path to the same folder: alias-N/market.db-wal and refusal-N/market.db-wal are
        // one file, which comparing the paths as text would miss.
        QVERIFY(QFile::link(dir, m_dir.filePath(u"alias-"_s + row)));
        const QString db = dir + u"/market.db"_s;
        MarketServer market;
        QVERIFY2(market.start(u"sqlite:"_s + db, relaxedLimits), qPrintable(market.error()));
        QString failure;
        const QString token = signUp(market, u"survivor@example.com"_s, u"pw"_s, &failure);
        QVERIFY2(!token.isEmpty(), qPrintable(failure));
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(market
                         .post("/scheme/upload",
                               schemeBody(uuidOf(0x3fe, i), u"Survivor %1"_s.arg(i), true), token)
                         .status,
                     204);
        }
        // Makes sure that the -wal file has content before the backup is tried, so that writing
        // over it would destroy something.
        QVERIFY(QFileInfo(db + u"-wal"_s).size() > 0);

        target.replace(u"{db}"_s, db).replace(u"{dir}"_s, dir).replace(u"{row}"_s, row);
        QString path = target;
        // For hardlink:/x/market.db-wal the kind is hardlink and the rest is the file to link to.
        // A plain path is expected to have no colon, so indexOf gives -1 and the path stays as it
        // is.
        if (const qsizetype colon = target.indexOf(u':'); colon > 0) {
            const QString kind = target.left(colon);
            const QString to = target.mid(colon + 1);
            path = dir + u"/copy.db"_s;
            if (kind == "symlink"_L1) {
                QVERIFY(QFile::link(to, path));
            } else if (kind == "hardlink"_L1) {
                // The system call is used because QFile::link makes symbolic links only.
                QCOMPARE(
                    ::link(QFile::encodeName(to).constData(), QFile::encodeName(path).constData()),
                    0);
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("an older copy");
            }
        }
        const auto contents = [](const QString& name) {
            QFile file(name);
            // A missing file reads as "(none)", so a target that was absent before must still be
            // absent afterwards to compare equal.
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
        };
        const QByteArray before = contents(path);
        // QDir::System is needed for the list to include a dangling link. The names catch a file
        // created beside the target, which comparing the target's contents would not show.
        const QStringList filesBefore = QDir(dir).entryList(QDir::Files | QDir::System);

        const CommandResult result =
            runProgram({u"backup"_s, path, u"--database"_s, market.database()});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(refusal), qPrintable(result.err));
        QCOMPARE(contents(path), before);
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::System), filesBefore);

        // Killed, not stopped, so the restart has to recover from the files as they lie, the -wal
        // among them. Damage done by the refused backup would show as missing schemes.
        market.kill();
        QVERIFY2(market.restart(), qPrintable(market.log()));
        QCOMPARE(market.get("/scheme/user/uploaded", token).json().size(), 20u);
        QVERIFY(runProgram({u"user"_s, u"list"_s, u"--database"_s, market.database()})
                    .out.contains(u"survivor@example.com"_s));
        QVERIFY(market.stop());
    }

    // A backup taken while 50 clients upload restores to a market that serves every scheme it
    // holds whole, and holds each client's uploads up to some point with none missing before it.
    void backupDuringUploads() {
        QFETCH_GLOBAL(QString, database);
        if (database != "sqlite"_L1) {
            QSKIP("the online backup is SQLite's; PostgreSQL markets are backed up with pg_dump");
        }
        MarketServer source;
        const QString sourceUrl = u"sqlite:"_s + m_dir.filePath(u"backup-source.db"_s);
        QVERIFY2(source.start(sourceUrl, relaxedLimits), qPrintable(source.error()));
        std::vector<QString> tokens;
        // Five accounts serve 50 clients, each using account client % 5: client 7 uploads as
        // uploader2.
        for (int a = 0; a < 5; ++a) {
            QString failure;
            tokens.push_back(signUp(source, u"uploader%1@example.com"_s.arg(a), u"pw"_s, &failure));
            QVERIFY2(!tokens.back().isEmpty(), qPrintable(failure));
        }
        // Used for the upload and again for the check, so it must depend on its two arguments
        // alone. Client 3, upload 25 is filled with the letter c: 28 % 26 is 2.
        const auto descriptionOf = [](int client, int index) {
            return u"Client %1, upload %2\n\n"_s.arg(client).arg(index) +
                   QString(2000, QChar(u'a' + (client + index) % 26));
        };

        constexpr int clients = 50;
        std::atomic<int> uploaded{0};
        std::atomic<bool> backupDone{false};
        std::mutex failuresMutex;
        QStringList failures;
        // Sized before the threads start and not resized later. Each thread writes only its own
        // element and the main thread reads them after the joins, so no lock is needed.
        std::vector<int> counts(clients, 0);
        std::vector<std::thread> threads;
        for (int client = 0; client < clients; ++client) {
            threads.emplace_back([&, client] {
                int after = 0;
                // A client goes on until it has made five uploads that began after the backup was
                // done. Those cannot be in the copy, which is what the check that total is below
                // uploaded relies on.
                for (int index = 0; index < 2000 && after < 5; ++index) {
                    if (backupDone) {
                        ++after;
                    }
                    const Answer answer =
                        source.post("/scheme/upload",
                                    schemeBody(uuidOf(0x400 + client, index),
                                               u"Client %1 upload %2"_s.arg(client).arg(index),
                                               true, descriptionOf(client, index), allBindings()),
                                    tokens[static_cast<std::size_t>(client % 5)]);
                    if (answer.status != 204) {
                        const std::lock_guard lock(failuresMutex);
                        failures << u"client %1 upload %2: %3 %4"_s.arg(client)
                                        .arg(index)
                                        .arg(answer.status)
                                        .arg(answer.text());
                        return;
                    }
                    // Set only after a 204, so the indexes below this count are the uploads the
                    // server confirmed.
                    counts[static_cast<std::size_t>(client)] = index + 1;
                    ++uploaded;
                }
            });
        }
        QElapsedTimer waited;
        waited.start();
        // The backup starts only when 100 uploads are confirmed, which is why the copy must later
        // hold at least 100. A failed upload or two minutes of waiting end the loop early.
        while (uploaded < 100 && waited.elapsed() < 120000 && failures.isEmpty()) {
            QThread::msleep(10);
        }
        const QString copy = m_dir.filePath(u"backup.db"_s);
        const CommandResult backup = runProgram({u"backup"_s, copy, u"--database"_s, sourceUrl});
        // Read after the backup has ended but before the clients are told, to give the upper limit
        // for what the copy may hold.
        const int uploadedBeforeBackupEnded = uploaded;
        backupDone = true;
        // All threads are joined before the first check: a failing QVERIFY returns from the
        // function, and destroying a thread that was not joined ends the whole program.
        for (std::thread& thread : threads) {
            thread.join();
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
        QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));
        QVERIFY(backup.out.contains(u"bytes"_s));
        // The copy holds the accounts and their tokens, so neither the group nor others may read
        // it.
        QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(source.stop());

        // Restoring is putting the one file in a market's place: no -wal or -shm beside it.
        const QString restoredPath = m_dir.filePath(u"restored.db"_s);
        QVERIFY(QFile::copy(copy, restoredPath));
        // Checked before a server opens the file, so the result speaks for the copy as the backup
        // wrote it.
        QCOMPARE(sqlColumn(u"sqlite:"_s + restoredPath, u"PRAGMA integrity_check"_s),
                 QStringList{u"ok"_s});
        MarketServer restored;
        QVERIFY2(restored.start(u"sqlite:"_s + restoredPath, relaxedLimits),
                 qPrintable(restored.error()));

        // Each client's uploads are there up to some point, none missing before it, and each is
        // whole. The tokens are in the copy too.
        std::map<QString, std::pair<int, int>> clientAndIndex;
        for (int client = 0; client < clients; ++client) {
            for (int index = 0; index < counts[static_cast<std::size_t>(client)]; ++index) {
                // Leads back from a uuid to its client and index. No upload failed, so every
                // scheme in the copy must be found here, even one whose answer came after the copy
                // was taken.
                clientAndIndex[uuidOf(0x400 + client, index)] = {client, index};
            }
        }
        std::vector<std::set<int>> held(clients);
        int total = 0;
        for (const QString& token : tokens) {
            const Answer answer = restored.get("/scheme/user/uploaded", token);
            QCOMPARE(answer.status, 200);
            for (const SimpleSchemeTransMetaData& item : listOf(answer)) {
                const auto found = clientAndIndex.find(item.uuid());
                QVERIFY2(found != clientAndIndex.end(), qPrintable(item.uuid()));
                held[static_cast<std::size_t>(found->second.first)].insert(found->second.second);
                ++total;
            }
        }
        for (int client = 0; client < clients; ++client) {
            const std::set<int>& indexes = held[static_cast<std::size_t>(client)];
            // Distinct indexes from 0 up have no gap exactly when the largest is one less than
            // their number. For 0, 1, 2 that is 2 and 2; for 0, 1, 3 it is 3 against 2, so upload
            // 2 is missing.
            QVERIFY2(indexes.empty() || *indexes.rbegin() == static_cast<int>(indexes.size()) - 1,
                     qPrintable(u"client %1 has gaps"_s.arg(client)));
        }
        QVERIFY2(total >= 100, qPrintable(QString::number(total)));
        // Each client may have had one upload committed but not yet answered when the copy began.
        QVERIFY2(
            total <= uploadedBeforeBackupEnded + clients,
            qPrintable(u"%1 > %2 + %3"_s.arg(total).arg(uploadedBeforeBackupEnded).arg(clients)));
        QVERIFY2(total < uploaded, "the copy was not taken while uploads ran");
        // Every upload was shared, so the market must list as many schemes as the five accounts
        // own together.
        QCOMPARE(static_cast<int>(marketUuids(restored, "updated").size()), total);
        const Json bindings = allBindings();
        for (int client = 0; client < clients; ++client) {
            for (const int index : held[static_cast<std::size_t>(client)]) {
                // Asked without a token, as any visitor would. The texts are built anew from
                // client and index, so a scheme with another one's content fails as well as a cut
                // one.
                const Answer answer =
                    restored.get("/scheme/download/" + uuidOf(0x400 + client, index).toStdString());
                QCOMPARE(answer.status, 200);
                const SchemeForDownload record = SchemeForDownload::parse(answer.json());
                QCOMPARE(record.name(), u"Client %1 upload %2"_s.arg(client).arg(index));
                QCOMPARE(record.description(),
                         std::optional<QString>(descriptionOf(client, index)));
                QCOMPARE(record.gestures().size(), bindings.size());
            }
        }
        QVERIFY(restored.stop());
    }
};

// Runs with a QCoreApplication, which gives QTest::qWait its event loop and needs no display.
QTEST_GUILESS_MAIN(TestMarketModeration)
#include "tst_market_moderation.moc"
