// What users do about each other's schemes, through the real server on SQLite and on a
// throw-away PostgreSQL cluster: public display names, authors taking their uploads back,
// reports with the operator's review of them.

#include "market_database.h"
#include "market_harness.h"
#include "market_migrations.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"

#include <QTest>
#include <map>
#include <thread>

using namespace market_test;
using namespace Qt::StringLiterals;
using namespace std::string_literals;
using swipeloom_api::MarketSchemeTransMetaData;
using swipeloom_api::MarketSchemeTransMetaDataResp;
using swipeloom_api::SimpleSchemeTransMetaData;

namespace {

// The tests are built around these numbers: the fifth report of an account within a day is
// refused, and the third account to report a scheme hides it. An account shared between tests or
// rounds must stay within its four reports.
const QStringList settings{u"login_limit_per_email = 1000"_s, u"login_limit_per_address = 100000"_s,
                           u"report_limit_per_day = 4"_s, u"report_hide_threshold = 3"_s};

// An empty text leaves the member out altogether, so reportBody("other") sends a report with no
// text, not one with an empty text.
Json reportBody(const char* reason, const std::string& text = {}) {
    Json body{{"reason", reason}};
    if (!text.empty()) {
        body["text"] = text;
    }
    return body;
}

} // namespace

// Each test function runs once per row of initTestCase_data, against the backend of that row. The
// servers run through the whole suite, so the tests keep apart by using their own account names
// and their own first number for uuidOf. Most of them act through HTTP requests, let the
// command-line program change the same database beside the running server, and then look at the
// market page again.
class TestMarketCommunity : public QObject {
    Q_OBJECT

    struct Backend {
        // Stays null for a backend that is skipped.
        std::unique_ptr<MarketServer> server;
        // Why this backend cannot run, or empty if it can.
        QString skip;
        // Login tokens by account name. They are kept for each backend because the two markets
        // have separate accounts.
        std::map<QString, QString> tokens;
    };

    // Members are destroyed in reverse order: first the servers in m_backends, then the cluster,
    // then the directory with the SQLite files, so no server outlives its database.
    QTemporaryDir m_dir;
    PostgresCluster m_cluster;
    std::map<QString, Backend> m_backends;

    // The backend of the current data row. The row names in initTestCase_data and the keys set in
    // initTestCase must match, since an unknown key would quietly create an empty backend.
    Backend& backend() {
        QFETCH_GLOBAL(QString, database);
        return m_backends[database];
    }
    // Dereferences the pointer without a check, so a test has to pass BACKEND_OR_SKIP first.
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

    // Runs the operator's command in a process of its own on the database that the server has
    // open, so its effects must reach a running server. The arguments are taken by value because
    // the database option is appended to them.
    CommandResult admin(QStringList arguments) {
        return runProgram(arguments << u"--database"_s << server().database());
    }

    // The entry of the scheme on the first market page in the newest-first order, fetched until
    // the page shows what is expected (on PostgreSQL an operator's command reaches the server's
    // page cache as a notification, within moments).
    std::optional<MarketSchemeTransMetaData> marketEntry(const QString& uuid, bool expected) {
        std::optional<MarketSchemeTransMetaData> found;
        // At most 300 tries, 50 ms apart, so about 15 seconds plus the time of the requests.
        for (int attempt = 0; attempt < 300; ++attempt) {
            // Cleared for each try, or an entry seen on an earlier page would still be returned
            // after it had left the market.
            found.reset();
            const Answer answer = server().get("/scheme/market/updated/0/100");
            if (answer.status != 200) {
                qWarning("market page answered %d", answer.status);
                return std::nullopt;
            }
            const auto page = MarketSchemeTransMetaDataResp::parse(answer.json());
            for (const auto& item : page.items()) {
                if (item.uuid() == uuid) {
                    found = item;
                }
            }
            // Stops as soon as presence or absence is as expected. When the tries run out, the
            // state of the last page is returned, so the caller's own check on the result fails.
            if (found.has_value() == expected) {
                break;
            }
            QTest::qWait(50);
        }
        return found;
    }

    // Looks a scheme up in one of the account's own lists, "uploaded" or "downloaded", which is
    // the last part of the path. It asks once and does not wait, unlike marketEntry.
    std::optional<SimpleSchemeTransMetaData> listed(const char* list, const QString& token,
                                                    const QString& uuid) {
        for (const Json& item : server().get("/scheme/user/"s + list, token).json()) {
            const auto record = SimpleSchemeTransMetaData::parse(item);
            if (record.uuid() == uuid) {
                return record;
            }
        }
        return std::nullopt;
    }

    // Also used to upload a scheme again, which updates it. A failed check here marks the test as
    // failed but returns only from this helper, so the calling test goes on.
    void upload(const QString& token, const QString& uuid, const QString& name, bool shared) {
        const Answer answer =
            server().post("/scheme/upload", schemeBody(uuid, name, shared), token);
        QVERIFY2(answer.status == 204, answer.body.c_str());
    }

// This has to be a macro: QSKIP returns from the function it stands in, so inside a helper it
// would only leave the helper. The loop that runs once makes it a single statement that takes a
// semicolon.
#define BACKEND_OR_SKIP()                                                                          \
    do {                                                                                           \
        if (!backend().skip.isEmpty())                                                             \
            QSKIP(qPrintable(backend().skip));                                                     \
    } while (false)

private Q_SLOTS:
    // Data for initTestCase is global: every test function is repeated for each of these rows,
    // while initTestCase itself runs once.
    void initTestCase_data() {
        QTest::addColumn<QString>("database");
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }

    void initTestCase() {
        QVERIFY(m_dir.isValid());
        Backend& sqlite = m_backends[u"sqlite"_s];
        sqlite.server = std::make_unique<MarketServer>();
        QVERIFY2(sqlite.server->start(u"sqlite:"_s + m_dir.filePath(u"community.db"_s), settings),
                 qPrintable(sqlite.server->error()));

        Backend& postgres = m_backends[u"postgresql"_s];
        if (!PostgresCluster::available()) {
            // The reason is stored instead of calling QSKIP here, which would skip the SQLite rows
            // as well.
            postgres.skip = u"PostgreSQL's programs (initdb, pg_ctl) are not installed: install "
                            "the postgresql package to run the PostgreSQL rows"_s;
            return;
        }
        QVERIFY2(m_cluster.start(), qPrintable(m_cluster.error()));
        const QString url = m_cluster.createDatabase(u"community"_s);
        QVERIFY2(!url.isEmpty(), qPrintable(m_cluster.error()));
        postgres.server = std::make_unique<MarketServer>();
        QVERIFY2(postgres.server->start(url, settings), qPrintable(postgres.server->error()));
    }

    void cleanupTestCase() {
        // A skipped backend has no server to stop. The name in the message tells which of the two
        // failed.
        for (auto& [name, b] : m_backends) {
            if (b.server) {
                QVERIFY2(b.server->stop(), qPrintable(name + u": "_s + b.server->log()));
            }
        }
    }

    void displayNameIsGeneratedUntilChosen() {
        BACKEND_OR_SKIP();
        const QString token = account(u"nameless.person"_s);
        QCOMPARE(server().get("/auth/display-name").status, 401);
        const Answer answer = server().get("/auth/display-name", token);
        QCOMPARE(answer.status, 200);
        const QString name =
            QString::fromStdString(answer.json().at("displayName").get<std::string>());
        QVERIFY2(name.startsWith(u"Swiper "_s), qPrintable(name));
        // The account's address begins with "nameless", so this catches a generated name that
        // gives away part of the address.
        QVERIFY(!name.contains(u"nameless"_s, Qt::CaseInsensitive));

        // Its schemes carry it as their author, with the times of sharing and updating.
        const QString uuid = uuidOf(0x801, 1);
        // The server runs on the same machine and clock, so a scheme shared after this moment
        // cannot carry an earlier time.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        upload(token, uuid, u"Nameless scheme"_s, true);
        const auto entry = marketEntry(uuid, true);
        QVERIFY(entry);
        QCOMPARE(entry->authorship().author, std::optional(name));
        QVERIFY(entry->authorship().sharedAt);
        QVERIFY(entry->authorship().sharedAt->toMSecsSinceEpoch() >= before);
        // On the first upload, sharing and updating are the same event. The second upload below
        // has to pull the two times apart.
        QCOMPARE(entry->authorship().updatedAt, entry->authorship().sharedAt);

        // A later update moves the update time, not the first sharing.
        upload(token, uuid, u"Nameless scheme"_s, true);
        const auto updated = marketEntry(uuid, true);
        QVERIFY(updated);
        QCOMPARE(updated->authorship().sharedAt, entry->authorship().sharedAt);
        QVERIFY(*updated->authorship().updatedAt > *entry->authorship().updatedAt);
    }

    void displayNameIsUniqueInAnyLetterCase() {
        BACKEND_OR_SKIP();
        const QString ada = account(u"ada"_s);
        const QString other = account(u"ada-imitator"_s);
        QCOMPARE(server().post("/auth/display-name", Json{{"displayName", "Ada Lovelace"}}).status,
                 401);
        QCOMPARE(
            server().post("/auth/display-name", Json{{"displayName", "Ada Lovelace"}}, ada).status,
            204);
        QCOMPARE(
            server().get("/auth/display-name", ada).json().at("displayName").get<std::string>(),
            "Ada Lovelace"s);
        // The name as it stands, in capitals, and in small letters with blanks around it: all
        // three collide with the stored one, so neither letter case nor outer blanks make a name
        // different.
        for (const char* taken : {"Ada Lovelace", "ADA LOVELACE", "  ada lovelace "}) {
            const Answer answer =
                server().post("/auth/display-name", Json{{"displayName", taken}}, other);
            QCOMPARE(answer.status, 409);
            QVERIFY(answer.text().startsWith(u"error: "_s));
        }
        // Its owner may change its letter case; once given up, the name is free again.
        QCOMPARE(
            server().post("/auth/display-name", Json{{"displayName", "ada lovelace"}}, ada).status,
            204);
        // Taking another name releases the old one, which the other account, refused three times
        // above, can now have.
        QCOMPARE(server().post("/auth/display-name", Json{{"displayName", "Countess"}}, ada).status,
                 204);
        QCOMPARE(server()
                     .post("/auth/display-name", Json{{"displayName", "Ada Lovelace"}}, other)
                     .status,
                 204);

        const QString uuid = uuidOf(0x802, 1);
        upload(ada, uuid, u"Countess scheme"_s, true);
        const auto entry = marketEntry(uuid, true);
        QVERIFY(entry);
        QCOMPARE(entry->authorship().author, std::optional(u"Countess"_s));
        // The author's own list has to show the same name as the market page.
        QCOMPARE(listed("uploaded", ada, uuid)->authorship().author, std::optional(u"Countess"_s));
    }

    void displayNameRefusesTexts_data() {
        QTest::addColumn<std::string>("body");
        QTest::addColumn<int>("status");
        // The bodies are kept as finished text, so that the rows can also hold requests with a
        // number for the name or with no name at all.
        const auto named = [](const std::string& name) {
            return Json{{"displayName", name}}.dump();
        };
        // Sixteen characters of two bytes each, 32 bytes in all, to tell a limit on characters
        // from a limit on bytes.
        std::string wide;
        for (int i = 0; i < 16; ++i) {
            wide += "\xC3\xA9";
        }
        QTest::newRow("one character") << named("A") << 400;
        QTest::newRow("blank") << named("   ") << 400;
        QTest::newRow("33 characters") << named(std::string(33, 'x')) << 400;
        QTest::newRow("tab") << named("tab\tname") << 400;
        QTest::newRow("escape") << named("bell\x1b[2J") << 400;
        QTest::newRow("direction mark") << named("evil\xE2\x80\xAEname") << 400;
        QTest::newRow("line break") << named("two\nlines") << 400;
        // A chosen name must not look like a generated one, in any letter case and with a hyphen
        // as well as a space. The last row shows that "Swiper" followed by words is allowed.
        QTest::newRow("generated form") << named("swiper 12") << 400;
        QTest::newRow("generated form, no space") << named("SWIPER-7") << 400;
        QTest::newRow("not a string") << Json{{"displayName", 12}}.dump() << 400;
        QTest::newRow("missing") << Json::object().dump() << 400;
        QTest::newRow("two characters") << named("Jo") << 204;
        // 16 plus 16 characters make 32 and are accepted although they take 48 bytes. The next row
        // has one more character, 33, and is refused.
        QTest::newRow("32 characters, not ASCII") << named(std::string(16, 'y') + wide) << 204;
        QTest::newRow("33 characters, not ASCII") << named(std::string(17, 'y') + wide) << 400;
        QTest::newRow("swiper as a word") << named("Swiper the fox") << 204;
    }

    void displayNameRefusesTexts() {
        BACKEND_OR_SKIP();
        QFETCH(std::string, body);
        QFETCH(int, status);
        // One account serves all rows, so an accepted name simply replaces the one from an earlier
        // row.
        const QString token = account(u"picky.namer"_s);
        const Answer answer = server().post("/auth/display-name", body, token);
        QCOMPARE(answer.status, status);
        if (status == 400) {
            QVERIFY(answer.text().startsWith(u"error: "_s));
        }
    }

    void authorTakesUploadBack() {
        BACKEND_OR_SKIP();
        const QString author = account(u"taker"_s);
        const QString stranger = account(u"taker-stranger"_s);
        const QString uuid = uuidOf(0x803, 1);
        const std::string path = uuid.toStdString();
        upload(author, uuid, u"Taken back"_s, true);
        QCOMPARE(server().get("/scheme/download/" + path, stranger).status, 200);
        QVERIFY(marketEntry(uuid, true));

        // Nobody but the author, and nobody signed out.
        for (const char* action : {"/scheme/unshare/", "/scheme/delete/"}) {
            QCOMPARE(server().post(action + path, std::string()).status, 401);
            QCOMPARE(server().post(action + path, std::string(), stranger).status, 404);
            QCOMPARE(server().get(action + path, author).status, 405);
            QCOMPARE(server().post(action + "not-a-uuid"s, std::string(), author).status, 400);
        }
        QVERIFY(marketEntry(uuid, true));

        // Unshared: out of the market, still the author's, privately.
        QCOMPARE(server().post("/scheme/unshare/" + path, std::string(), author).status, 204);
        QVERIFY(!marketEntry(uuid, false));
        QCOMPARE(server().get("/scheme/download/" + path, stranger).status, 404);
        QCOMPARE(listed("uploaded", author, uuid)->shared(), false);
        // Unsharing a scheme that is already private succeeds again, whereas deleting a deleted
        // one answers 404 below.
        QCOMPARE(server().post("/scheme/unshare/" + path, std::string(), author).status, 204);
        // Shared again, it keeps its first publication.
        QCOMPARE(server().post("/scheme/share/" + path, std::string(), author).status, 204);
        QVERIFY(marketEntry(uuid, true));

        QCOMPARE(server().post("/scheme/delete/" + path, std::string(), author).status, 204);
        QVERIFY(!marketEntry(uuid, false));
        QVERIFY(!listed("uploaded", author, uuid));
        // The stranger downloaded the scheme at the start of the test, and must not find it in the
        // list of downloads after the deletion.
        QVERIFY(!listed("downloaded", stranger, uuid));
        QCOMPARE(server().get("/scheme/download/" + path, author).status, 404);
        QCOMPARE(server().post("/scheme/delete/" + path, std::string(), author).status, 404);
        // The uuid is free again: the author may upload it anew.
        upload(author, uuid, u"Taken back"_s, false);
    }

    void reportIsOnePerAccount() {
        BACKEND_OR_SKIP();
        const QString author = account(u"reported-author"_s);
        const QString reporter = account(u"reporter-one"_s);
        const QString uuid = uuidOf(0x804, 1);
        const std::string path = "/scheme/report/" + uuid.toStdString();
        upload(author, uuid, u"Reported once"_s, true);

        QCOMPARE(server().post(path, reportBody("spam")).status, 401);
        // The author takes a scheme back by unsharing it: a report of one's own is refused.
        QCOMPARE(server().post(path, reportBody("harmful"), author).status, 403);
        // The refused forms in turn: an unknown reason, "other" without a text, a text of two
        // lines, a text of 201 characters, and a body that is not an object.
        QCOMPARE(server().post(path, reportBody("rude"), reporter).status, 400);
        QCOMPARE(server().post(path, reportBody("other"), reporter).status, 400);
        QCOMPARE(server().post(path, reportBody("other", "two\nlines"), reporter).status, 400);
        QCOMPARE(server().post(path, reportBody("other", std::string(201, 'x')), reporter).status,
                 400);
        QCOMPARE(server().post(path, std::string("[]"), reporter).status, 400);
        QCOMPARE(server().get(path, reporter).status, 405);
        QCOMPARE(server()
                     .post("/scheme/report/"s + uuidOf(0x804, 99).toStdString(), reportBody("spam"),
                           reporter)
                     .status,
                 404);

        // The seven refused requests of this account before this one must not count: with a limit
        // of four a day, this report would otherwise be refused.
        QCOMPARE(server().post(path, reportBody("other", "Types my password"), reporter).status,
                 204);
        QCOMPARE(server().post(path, reportBody("spam"), reporter).status, 409);
        // One report is not enough to hide it.
        QVERIFY(marketEntry(uuid, true));

        const CommandResult shown = admin({u"report"_s, u"show"_s, uuid});
        QVERIFY2(shown.exitCode == 0, qPrintable(shown.err));
        const QStringList lines = shown.out.split(u'\n', Qt::SkipEmptyParts);
        // One line for the scheme, then one line for each report, with fields separated by tabs.
        // The empty part after the last line break is dropped by the split.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].split(u'\t').mid(0, 2), (QStringList{uuid, u"Reported once"_s}));
        QCOMPARE(lines[0].split(u'\t').mid(4, 3), (QStringList{u"1"_s, u"1"_s, u"shown"_s}));
        // The fields of a report's line checked here are the reporter's address, the reason and
        // the state of the review. The free text follows in field 5.
        QCOMPARE(lines[1].split(u'\t').mid(1, 3),
                 (QStringList{u"reporter-one@example.com"_s, u"other"_s, u"open"_s}));
        QCOMPARE(lines[1].split(u'\t').at(5), u"Types my password"_s);
    }

    void reportsAreLimitedPerDay() {
        BACKEND_OR_SKIP();
        const QString author = account(u"prolific-author"_s);
        const QString reporter = account(u"busy-reporter"_s);
        // Five schemes, one more than the daily limit, because an account can report the same
        // scheme only once.
        for (int n = 1; n <= 5; ++n) {
            upload(author, uuidOf(0x805, n), u"Prolific %1"_s.arg(n), true);
        }
        for (int n = 1; n <= 4; ++n) {
            QCOMPARE(server()
                         .post("/scheme/report/"s + uuidOf(0x805, n).toStdString(),
                               reportBody("spam"), reporter)
                         .status,
                     204);
        }
        // The scheme itself has no report yet, so only the account's limit can be the cause of
        // this refusal.
        const Answer over = server().post("/scheme/report/"s + uuidOf(0x805, 5).toStdString(),
                                          reportBody("spam"), reporter);
        QCOMPARE(over.status, 429);
        QVERIFY(!over.header("Retry-After").empty());
        // Another account has its own day.
        QCOMPARE(server()
                     .post("/scheme/report/"s + uuidOf(0x805, 5).toStdString(), reportBody("spam"),
                           account(u"other-reporter"_s))
                     .status,
                 204);
    }

    void reportsHideUntilReviewed() {
        BACKEND_OR_SKIP();
        const QString author = account(u"suspect-author"_s);
        const QString uuid = uuidOf(0x806, 1);
        const std::string path = "/scheme/report/" + uuid.toStdString();
        upload(author, uuid, u"Suspect"_s, true);
        QCOMPARE(server().post(path, reportBody("harmful"), account(u"witness-1"_s)).status, 204);
        QCOMPARE(server().post(path, reportBody("harmful"), account(u"witness-2"_s)).status, 204);
        // Two reports are one short of the threshold of three, so the scheme must still be in the
        // market.
        QVERIFY(marketEntry(uuid, true));
        // A different reason from the first two: the threshold counts the reporting accounts, not
        // equal reasons.
        QCOMPARE(server().post(path, reportBody("misleading"), account(u"witness-3"_s)).status,
                 204);
        // Three accounts: out of the market at once, for everyone but its author.
        QVERIFY(!marketEntry(uuid, false));
        QCOMPARE(server().get("/scheme/download/"s + uuid.toStdString()).status, 404);
        QCOMPARE(server().post(path, reportBody("spam"), account(u"witness-4"_s)).status, 404);
        // The author still has the scheme but sees it as not shared, and cannot bring it back by
        // sharing it again while it is held.
        QCOMPARE(listed("uploaded", author, uuid)->shared(), false);
        QCOMPARE(
            server().post("/scheme/share/"s + uuid.toStdString(), std::string(), author).status,
            403);

        // A name stored by an older version may hold anything.
        QFETCH_GLOBAL(QString, database);
        // The function that makes a character from its code is called char in SQLite and chr in
        // PostgreSQL.
        const QString chr = database == "sqlite"_L1 ? u"char"_s : u"chr"_s;
        // Written straight into the database, past the checks that the server makes on names. Code
        // 27 starts a terminal's escape sequences and 7 rings its bell, and the list must print
        // them as the plain text \x1b and \x07.
        sqlColumn(server().database(), u"UPDATE schemes SET name = 'Suspect ' || %1(27) || "
                                       "']0;owned' || %1(7) WHERE uuid = '%2'"_s.arg(chr, uuid));
        CommandResult result = admin({u"report"_s, u"list"_s});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QString line;
        for (const QString& each : result.out.split(u'\n', Qt::SkipEmptyParts)) {
            if (each.startsWith(uuid)) {
                line = each;
            }
        }
        // No control character of the name reaches the terminal.
        QCOMPARE(line.split(u'\t').at(1), u"Suspect \\x1b]0;owned\\x07"_s);
        QCOMPARE(line.split(u'\t').mid(4, 3), (QStringList{u"3"_s, u"3"_s, u"held"_s}));

        // Dismissed: back in the market as its author left it.
        result = admin({u"report"_s, u"dismiss"_s, uuid.toUpper()});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out, uuid + u": reports dismissed\n"_s);
        QVERIFY(marketEntry(uuid, true));
        QCOMPARE(admin({u"report"_s, u"dismiss"_s, uuid}).out, uuid + u": no open reports\n"_s);
        // The plain list holds only schemes with open reports. With --all the reviewed ones are
        // listed too.
        QVERIFY(!admin({u"report"_s, u"list"_s}).out.contains(uuid));
        QVERIFY(admin({u"report"_s, u"list"_s, u"--all"_s}).out.contains(uuid));
        // Who reported once cannot report again; others can.
        QCOMPARE(server().post(path, reportBody("spam"), account(u"witness-1"_s)).status, 409);
        // This account's earlier attempt was answered 404 while the scheme was held, so it left no
        // report behind and this one is its first.
        QCOMPARE(server().post(path, reportBody("spam"), account(u"witness-4"_s)).status, 204);

        // Upheld: hidden by the operator now, and the author blocked.
        result = admin({u"report"_s, u"uphold"_s, uuid, u"--block-author"_s});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(result.out,
                 uuid + u": reports upheld, hidden\n"_s + uuid + u": author blocked\n"_s);
        QVERIFY(!marketEntry(uuid, false));
        QCOMPARE(server().get("/auth/status", author).status, 401);
        QCOMPARE(schemeLinesState(uuid), u"hidden"_s);
        // The password is the one that account() made for this name, so the refusal comes from the
        // block and not from a wrong login.
        const Answer blocked =
            server().post("/auth/login_or_signup",
                          loginBody(u"suspect-author@example.com"_s, u"pw-suspect-author"_s));
        QCOMPARE(blocked.status, 403);
    }

    // Reports that reach the threshold at the same moment still hide the scheme: each counts the
    // others.
    void reportsAtOnceHide() {
        BACKEND_OR_SKIP();
        const QString author = account(u"raced-author"_s);
        QStringList reporters;
        for (int n = 1; n <= 6; ++n) {
            // All accounts are signed up here, before any thread starts, because account() reads
            // the current data row and changes the token map.
            reporters << account(u"racer-%1"_s.arg(n));
        }
        for (int round = 0; round < 3; ++round) {
            const QString uuid = uuidOf(0x80A, round);
            upload(author, uuid, u"Raced %1"_s.arg(round), true);
            const std::string path = "/scheme/report/" + uuid.toStdString();
            // One element for each thread, so the threads need no lock between them.
            std::vector<int> statuses(3);
            // The test's data is read on its own thread only.
            const MarketServer& market = server();
            std::vector<std::thread> threads;
            for (int i = 0; i < 3; ++i) {
                threads.emplace_back([&, i] {
                    statuses[static_cast<std::size_t>(i)] =
                        market.post(path, reportBody("spam"), reporters[(round * 3 + i) % 6])
                            .status;
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            QCOMPARE(statuses, (std::vector<int>{204, 204, 204}));
            // With exactly three reports for a threshold of three, a single one left out of the
            // count would leave the scheme in the market.
            QVERIFY(!marketEntry(uuid, false));
        }
    }

    // An author who stops sharing a scheme that its reports hold keeps it private whatever the
    // review decides; one who deletes it takes its reports with it.
    void authorTakesBackAHeldScheme() {
        BACKEND_OR_SKIP();
        const QString author = account(u"held-author"_s);
        const QString kept = uuidOf(0x80B, 1);
        const QString deleted = uuidOf(0x80B, 2);
        // The same three witnesses report both schemes, two reports each, which is within their
        // four a day.
        for (const QString& uuid : {kept, deleted}) {
            upload(author, uuid, u"Held "_s + uuid.right(1), true);
            for (int n = 1; n <= 3; ++n) {
                QCOMPARE(server()
                             .post("/scheme/report/"s + uuid.toStdString(), reportBody("spam"),
                                   account(u"held-witness-%1"_s.arg(n)))
                             .status,
                         204);
            }
            QVERIFY(!marketEntry(uuid, false));
        }
        // Sharing a held scheme is refused, as reportsHideUntilReviewed shows, but unsharing it is
        // accepted, and the review has to respect that choice.
        QCOMPARE(
            server().post("/scheme/unshare/"s + kept.toStdString(), std::string(), author).status,
            204);
        // Dismissing lifts the hold without sharing the scheme. The author's own share below then
        // works, which shows that no hold is left.
        QCOMPARE(admin({u"report"_s, u"dismiss"_s, kept}).exitCode, 0);
        QVERIFY(!marketEntry(kept, false));
        QCOMPARE(listed("uploaded", author, kept)->shared(), false);
        QCOMPARE(
            server().post("/scheme/share/"s + kept.toStdString(), std::string(), author).status,
            204);
        QVERIFY(marketEntry(kept, true));

        QCOMPARE(
            server().post("/scheme/delete/"s + deleted.toStdString(), std::string(), author).status,
            204);
        // Asked with --all, because the plain list would also leave out a scheme whose reports
        // were merely closed.
        QVERIFY(!admin({u"report"_s, u"list"_s, u"--all"_s}).out.contains(deleted));
    }

    void upholdingCanDelete() {
        BACKEND_OR_SKIP();
        const QString author = account(u"deleted-author"_s);
        const QString uuid = uuidOf(0x807, 1);
        upload(author, uuid, u"Deleted on review"_s, true);
        QCOMPARE(server()
                     .post("/scheme/report/"s + uuid.toStdString(), reportBody("offensive"),
                           account(u"offended"_s))
                     .status,
                 204);
        // A single report, below the threshold, is enough for the operator to act on.
        QCOMPARE(admin({u"report"_s, u"uphold"_s, uuid, u"--delete"_s}).out,
                 uuid + u": reports upheld, deleted\n"_s);
        QVERIFY(!marketEntry(uuid, false));
        QVERIFY(!listed("uploaded", author, uuid));
        // Its author is not blocked without being asked.
        QCOMPARE(server().get("/auth/status", author).status, 204);
        // Once the scheme is deleted, the command treats its uuid like one that never existed, as
        // in the error rows below.
        QCOMPARE(admin({u"report"_s, u"show"_s, uuid}).exitCode, 1);
    }

    void reportCommandErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Exit code 2 stands for a command line that is wrong in itself, 1 for a well-formed one
        // whose uuid is malformed or matches no scheme.
        QTest::newRow("no action") << QStringList{u"report"_s} << 2;
        QTest::newRow("unknown action") << QStringList{u"report"_s, u"burn"_s} << 2;
        QTest::newRow("show without uuid") << QStringList{u"report"_s, u"show"_s} << 2;
        // No scheme has this uuid, yet the code is 2 and not 1: an option that does not belong to
        // the action is refused before the scheme matters.
        QTest::newRow("delete on dismiss")
            << QStringList{u"report"_s, u"dismiss"_s, uuidOf(0x808, 1), u"--delete"_s} << 2;
        QTest::newRow("all on show")
            << QStringList{u"report"_s, u"show"_s, uuidOf(0x808, 1), u"--all"_s} << 2;
        QTest::newRow("not a uuid") << QStringList{u"report"_s, u"show"_s, u"nope"_s} << 1;
        QTest::newRow("no such scheme")
            << QStringList{u"report"_s, u"uphold"_s, uuidOf(0x808, 1)} << 1;
    }

    void reportCommandErrors() {
        BACKEND_OR_SKIP();
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        const CommandResult result = admin(arguments);
        QCOMPARE(result.exitCode, exitCode);
        // Nothing may be written to the standard output on an error, so a script that reads it
        // does not take a message for data.
        QVERIFY(result.out.isEmpty());
    }

    // A market of the shape before names and reports: its accounts get generated names, its
    // schemes can be reported.
    void olderMarketGainsNamesAndReports() {
        BACKEND_OR_SKIP();
        QFETCH_GLOBAL(QString, database);
        // A database of its own, because this one has to start from an older schema than the
        // market the other tests share.
        QString url;
        if (database == "sqlite"_L1) {
            url = u"sqlite:"_s + m_dir.filePath(u"older.db"_s);
        } else {
            url = m_cluster.createDatabase(u"older"_s);
        }
        QVERIFY(!url.isEmpty());
        {
            // The inner block closes this connection before the server opens the same database.
            MarketDatabase older(DatabaseUrl::parse(url));
            // Stops the schema at step 5. The server started below has to carry it the rest of the
            // way with the rows already in place.
            older.migrate(5);
            older.write([](Sql& sql) {
                // Nobody logs in to this account, so its hash only has to fill the column.
                sql.execute(u"INSERT INTO users (email, email_key, secret_hash, blocked, "
                            "created_at, updated_at) VALUES ('older@example.com', "
                            "'older@example.com', '$argon2id$placeholder', 0, 1, 1)"_s);
                // The small times are chosen to be told apart later: created and shared at 1,
                // updated at 2. The subquery gives one value because the table holds a single
                // user.
                sql.execute(u"INSERT INTO schemes (uuid, user_id, name, description, gestures, "
                            "shared, created_at, updated_at, shared_at) "
                            "VALUES (?, (SELECT id FROM users), 'Older', '', '[]', 1, 1, 2, 1)"_s,
                            {uuidOf(0x809, 1)});
            });
        }
        MarketServer market;
        QVERIFY2(market.start(url, settings), qPrintable(market.error()));
        const auto page =
            MarketSchemeTransMetaDataResp::parse(market.get("/scheme/market/updated/0/30").json());
        QCOMPARE(page.items().size(), std::size_t(1));
        const auto& authorship = page.items().front().authorship();
        // The old row had no name at all, so this one must have been generated for an account that
        // already existed.
        QVERIFY(authorship.author && authorship.author->startsWith(u"Swiper "_s));
        // The times come back as the milliseconds that were stored, so bringing the schema up to
        // date neither reset them nor mixed them up.
        QCOMPARE(authorship.sharedAt->toMSecsSinceEpoch(), 1);
        QCOMPARE(authorship.updatedAt->toMSecsSinceEpoch(), 2);
        const QString reporter = signUp(market, u"newer@example.com"_s);
        QVERIFY(!reporter.isEmpty());
        QCOMPARE(market
                     .post("/scheme/report/"s + uuidOf(0x809, 1).toStdString(), reportBody("spam"),
                           reporter)
                     .status,
                 204);
        QVERIFY2(market.stop(), qPrintable(market.log()));
    }

private:
    // The state "scheme list" shows for the scheme.
    QString schemeLinesState(const QString& uuid) {
        // The uuid is the first field of a line and the state the fourth. A line with too few
        // fields gives an empty string instead of an invalid access, and so does a scheme that is
        // not listed, which no caller can mistake for a real state.
        for (const QString& line :
             admin({u"scheme"_s, u"list"_s}).out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            if (fields.value(0) == uuid) {
                return fields.value(3);
            }
        }
        return {};
    }
};

QTEST_GUILESS_MAIN(TestMarketCommunity)
#include "tst_market_community.moc"
