// Versions of market schemes and the batched update check, through the real server on SQLite
// and on a throw-away PostgreSQL cluster.

#include "market_database.h"
#include "market_harness.h"
#include "swipeloom_api/models/scheme_for_download.h"
#include "swipeloom_api/models/scheme_versions.h"

#include <QTest>

using namespace market_test;
using namespace Qt::StringLiterals;
using namespace std::string_literals;
using swipeloom_api::SchemeUpdate;
using swipeloom_api::SchemeVersion;

namespace {

// Handed to m_backends.start(). The accounts of all the tests come from this one process, so
// limits meant for a single visitor could refuse them before a test reached what it checks.
const QStringList relaxedLimits{u"login_limit_per_email = 1000"_s,
                                u"login_limit_per_address = 100000"_s};

// Takes the body by value, so the caller's Json stays as it was and can be uploaded again without
// the note. The note is text only; a note of another type has to be set by hand.
Json withNote(Json body, const char* note) {
    body["note"] = note;
    return body;
}

// Keeps the order of the answer, which the tests depend on: they expect the newest version at
// index 0 and the oldest kept one at the back.
std::vector<SchemeVersion> versionsOf(const Answer& answer) {
    std::vector<SchemeVersion> list;
    for (const Json& item : answer.json()) {
        list.push_back(SchemeVersion::parse(item));
    }
    return list;
}

// Builds the body of an update check, such as {"schemes": [{"uuid": "...", "version": 1}]}, with
// the entries in the order given.
Json heldBody(const std::vector<std::pair<QString, qint64>>& held) {
    // Starts as an array because a default Json is null: with nothing held the body must still
    // carry an empty list.
    Json list = Json::array();
    for (const auto& [uuid, version] : held) {
        list.push_back(Json{{"uuid", uuid.toStdString()}, {"version", version}});
    }
    return Json{{"schemes", std::move(list)}};
}

} // namespace

// Every test runs against servers that m_backends starts once, so what one test stores is still
// there for the next. The tests stay apart by using account names of their own and their own first
// number for uuidOf(), 0x701 to 0x706; a new test needs its own as well.
class TestMarketVersions : public QObject {
    Q_OBJECT

    TwoBackends m_backends;

    // Reads the global row that initTestCase_data() made, so this and the helpers built on it
    // belong in test functions. initTestCase() and cleanupTestCase() run once for both rows and
    // use m_backends directly.
    QString database() const {
        QFETCH_GLOBAL(QString, database);
        return database;
    }
    TwoBackends::Backend& backend() { return m_backends.of(database()); }
    MarketServer& server() { return *backend().server; }
    // Gives the token that uploads and requests are sent with. updateCheck() asks for the same
    // names in each row and needs the same people back, since the schemes of its author are
    // uploaded only once.
    QString account(const QString& name) { return m_backends.account(database(), name); }

    // Gives only the status: 204 when the upload was stored, 400 when it was refused.
    int upload(const Json& body, const QString& token) {
        return server().post("/scheme/upload", body.dump(), token).status;
    }

    // Without a token the question is asked signed out. A QCOMPARE cannot leave a function that
    // returns a value, so an answer other than 200 is logged and becomes an empty list; callers
    // compare the size before they read an entry.
    std::vector<SchemeUpdate> check(const std::vector<std::pair<QString, qint64>>& held,
                                    const QString& token = {}) {
        const Answer answer = server().post("/scheme/updates", heldBody(held).dump(), token);
        std::vector<SchemeUpdate> list;
        if (answer.status != 200) {
            qWarning("the update check answered %d: %s", answer.status, answer.body.c_str());
            return list;
        }
        for (const Json& item : answer.json()) {
            list.push_back(SchemeUpdate::parse(item));
        }
        return list;
    }

// A macro and not a function, because QSKIP returns from the function it stands in and has to end
// the test itself. It comes first in a test, before server() dereferences the backend's server.
#define BACKEND_OR_SKIP()                                                                          \
    do {                                                                                           \
        if (!backend().skip.isEmpty())                                                             \
            QSKIP(qPrintable(backend().skip));                                                     \
    } while (false)

private Q_SLOTS:
    // Global data: each test function runs once per row here, multiplied by its own rows.
    // updateCheck() has 13, so it runs 26 times.
    void initTestCase_data() {
        QTest::addColumn<QString>("database");
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }

    void initTestCase() {
        // Starts both backends in one go. An error here fails initTestCase(), and Qt Test then
        // runs none of the tests.
        const QString error = m_backends.start(u"versions"_s, relaxedLimits);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase() {
        const QString failures = m_backends.stop();
        QVERIFY2(failures.isEmpty(), qPrintable(failures));
    }

    // Each upload of the same uuid is the next version; the market keeps the newest 20, says
    // what each changed, and a download brings the newest with its number.
    void everyUploadIsTheNextVersion() {
        BACKEND_OR_SKIP();
        const QString author = account(u"versions-author"_s);
        const QString reader = account(u"versions-reader"_s);
        const QString uuid = uuidOf(0x701, 1);
        const Json first = schemeBody(uuid, u"Versioned"_s, true, u"A scheme"_s,
                                      Json::array({binding(3, "swipe", "up")}));
        QCOMPARE(upload(withNote(first, "first"), author), 204);
        // Version 2 adds a command line and changes the swipe.
        const Json second =
            schemeBody(uuid, u"Versioned"_s, true, u"A scheme"_s,
                       Json::array({binding(3, "swipe", "up", "built_in", "ToggleMaximize"),
                                    binding(4, "tap", "none", "commandline", "notify-send hi")}));
        QCOMPARE(upload(withNote(second, "adds a tap"), author), 204);

        std::vector<SchemeVersion> versions =
            versionsOf(server().get("/scheme/versions/"s + uuid.toStdString()));
        // A shared scheme's list is readable without a token, as asked here.
        QCOMPARE(versions.size(), 2u);
        QCOMPARE(versions[0].version(), 2);
        QCOMPARE(versions[0].note(), u"adds a tap"_s);
        QCOMPARE(versions[0].bindings(), 2);
        QCOMPARE(versions[0].commandLines(), 1);
        // Bindings are matched by gesture, not by action. The 4-finger tap is not in version 1, so
        // it is added; the 3-finger swipe up is in both with another action, so it is changed and
        // not removed and added again.
        QCOMPARE(versions[0].added(), 1);
        QCOMPARE(versions[0].changed(), 1);
        QCOMPARE(versions[0].removed(), 0);
        QCOMPARE(versions[1].version(), 1);
        QCOMPARE(versions[1].note(), u"first"_s);
        // The first version has none before it to compare with, so its single binding counts as
        // added.
        QCOMPARE(versions[1].added(), 1);
        // Not a strict comparison: two uploads in a row can get the same time.
        QVERIFY(versions[0].createdAt() >= versions[1].createdAt());

        // Uploads 3 to 21 repeat the gestures of version 2 under a new description. With 21
        // uploads and 20 kept, exactly one version, number 1, has to go.
        for (int n = 3; n <= 21; ++n) {
            QCOMPARE(upload(schemeBody(uuid, u"Versioned"_s, true, u"Version %1"_s.arg(n),
                                       second["gestures"]),
                            author),
                     204);
        }
        versions = versionsOf(server().get("/scheme/versions/"s + uuid.toStdString(), reader));
        QCOMPARE(versions.size(), 20u);
        QCOMPARE(versions.front().version(), 21);
        // Dropping the oldest does not renumber the rest: the last one kept is still 2, with its
        // own note.
        QCOMPARE(versions.back().version(), 2);
        QCOMPARE(versions.back().note(), u"adds a tap"_s);
        // Only the description changed.
        QCOMPARE(versions.front().added() + versions.front().removed() + versions.front().changed(),
                 0);

        const Answer download = server().get("/scheme/download/"s + uuid.toStdString(), reader);
        QCOMPARE(download.status, 200);
        const SchemeForDownload record = SchemeForDownload::parse(download.json());
        QCOMPARE(record.version(), std::optional<qint64>(21));
        // The number also has to survive the conversion to a local scheme, where it is an int and
        // no longer a qint64.
        QCOMPARE(record.toLocalScheme()->marketVersion, std::optional<int>(21));
    }

    // A private scheme's versions are its author's; a note must be one short line.
    void versionsFollowWhoMaySeeTheScheme() {
        BACKEND_OR_SKIP();
        const QString author = account(u"private-author"_s);
        const QString other = account(u"private-other"_s);
        const QString uuid = uuidOf(0x702, 1);
        QCOMPARE(upload(schemeBody(uuid, u"Kept private"_s, false), author), 204);
        QCOMPARE(server().get("/scheme/versions/"s + uuid.toStdString(), author).status, 200);
        // Another account gets 404, the same as for a uuid that was never uploaded, so the answer
        // does not tell that a private scheme exists.
        QCOMPARE(server().get("/scheme/versions/"s + uuid.toStdString(), other).status, 404);
        QCOMPARE(server().get("/scheme/versions/"s + uuid.toStdString()).status, 404);
        // A malformed uuid is a bad request, 400; a well-formed one that nobody uploaded, as in
        // the next check, is 404.
        QCOMPARE(server().get("/scheme/versions/not-a-uuid").status, 400);
        QCOMPARE(server().get("/scheme/versions/"s + uuidOf(0x702, 9).toStdString()).status, 404);

        QCOMPARE(upload(withNote(schemeBody(uuid, u"Kept private"_s, false), "two\nlines"), author),
                 400);
        // The temporary string lives until the whole expression ends, and withNote() has copied
        // its text into the Json by then.
        QCOMPARE(upload(withNote(schemeBody(uuid, u"Kept private"_s, false),
                                 std::string(201, 'x').c_str()),
                        author),
                 400);
        Json numberNote = schemeBody(uuid, u"Kept private"_s, false);
        numberNote["note"] = 5;
        QCOMPARE(upload(numberNote, author), 400);
        // The three refused uploads must leave nothing behind: only the first, accepted one counts
        // as a version.
        QCOMPARE(versionsOf(server().get("/scheme/versions/"s + uuid.toStdString(), author)).size(),
                 1u);
    }

    // "scheme" is a key into the uuid map of updateCheck(), whose set-up decides the expected
    // numbers. "version" is empty where the asker may not see the scheme or it is gone.
    void updateCheck_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<qint64>("held");
        QTest::addColumn<bool>("asAuthor");
        QTest::addColumn<QString>("state");
        QTest::addColumn<std::optional<qint64>>("version");

        const auto row = [](const char* name, const char* scheme, qint64 held, bool asAuthor,
                            const char* state, std::optional<qint64> version) {
            QTest::newRow(name) << QString::fromLatin1(scheme) << held << asAuthor
                                << QString::fromLatin1(state) << version;
        };
        row("older held", "shared", 1, false, "newer", 3);
        row("one behind", "shared", 2, false, "newer", 3);
        row("newest held", "shared", 3, false, "current", 3);
        // Holding 9 while the market has 3 is no error: whatever is not below the market's number
        // is current, and the answer still names 3.
        row("newer than the market", "shared", 9, false, "current", 3);
        row("version 0", "shared", 0, false, "newer", 3);
        row("unshared by its author", "withdrawn", 1, false, "withdrawn", std::nullopt);
        // The author still sees the unshared scheme. Its second upload was the one that withdrew
        // it, so a held 1 is behind 2.
        row("unshared, its author asks", "withdrawn", 1, true, "newer", 2);
        row("hidden by the operator", "hidden", 1, false, "hidden", std::nullopt);
        row("hidden, its author asks", "hidden", 1, true, "current", 1);
        row("deleted by the operator", "deleted", 1, false, "deleted", std::nullopt);
        // A uuid the market never had is answered just like one the operator deleted.
        row("never in the market", "unknown", 1, false, "deleted", std::nullopt);
        // Differs from "withdrawn" in its past: this scheme was never shared, the withdrawn one
        // was shared in version 1.
        row("never shared", "private", 1, false, "private", std::nullopt);
        row("never shared, its author asks", "private", 1, true, "current", 1);
    }

    void updateCheck() {
        BACKEND_OR_SKIP();
        QFETCH(QString, scheme);
        QFETCH(qint64, held);
        QFETCH(bool, asAuthor);
        QFETCH(QString, state);
        QFETCH(std::optional<qint64>, version);

        const QString author = account(u"check-author"_s);
        const QString reader = account(u"check-reader"_s);
        const std::map<QString, QString> uuids{
            {u"shared"_s, uuidOf(0x703, 1)},  {u"withdrawn"_s, uuidOf(0x703, 2)},
            {u"hidden"_s, uuidOf(0x703, 3)},  {u"deleted"_s, uuidOf(0x703, 4)},
            {u"private"_s, uuidOf(0x703, 5)}, {u"unknown"_s, uuidOf(0x703, 6)}};
        // The schemes are set up once per backend, in the first row that gets here, and an entry
        // in the backend's token map marks it done. Repeating it for each row would upload
        // "shared" again and move its newest version from 3 to 6.
        if (!backend().tokens.count(u"check-ready"_s)) {
            for (int n = 0; n < 3; ++n) {
                QCOMPARE(upload(schemeBody(uuids.at(u"shared"_s), u"Check shared"_s, true,
                                           u"Version %1"_s.arg(n + 1)),
                                author),
                         204);
            }
            QCOMPARE(
                upload(schemeBody(uuids.at(u"withdrawn"_s), u"Check withdrawn"_s, true), author),
                204);
            // The same scheme uploaded unshared becomes version 2, which takes it back from
            // everyone but its author.
            QCOMPARE(
                upload(schemeBody(uuids.at(u"withdrawn"_s), u"Check withdrawn"_s, false), author),
                204);
            QCOMPARE(upload(schemeBody(uuids.at(u"hidden"_s), u"Check hidden"_s, true), author),
                     204);
            QCOMPARE(upload(schemeBody(uuids.at(u"deleted"_s), u"Check deleted"_s, true), author),
                     204);
            QCOMPARE(upload(schemeBody(uuids.at(u"private"_s), u"Check private"_s, false), author),
                     204);
            const QString database = server().database();
            // Hiding and deleting go through the program's own commands on the database the
            // running server uses, so the server has to notice both without a restart.
            const CommandResult hidden = runProgram(
                {u"scheme"_s, u"hide"_s, uuids.at(u"hidden"_s), u"--database"_s, database});
            QVERIFY2(hidden.exitCode == 0, qPrintable(hidden.err));
            const CommandResult deleted = runProgram(
                {u"scheme"_s, u"delete"_s, uuids.at(u"deleted"_s), u"--database"_s, database});
            QVERIFY2(deleted.exitCode == 0, qPrintable(deleted.err));
            // Set last, so that only a set-up that went through to the end counts as done.
            backend().tokens[u"check-ready"_s] = u"yes"_s;
        }

        const QString uuid = uuids.at(scheme);
        // The uuid in capitals is the same scheme: the answer names it canonically.
        const std::vector<SchemeUpdate> answers =
            check({{uuid.toUpper(), held}}, asAuthor ? author : reader);
        QCOMPARE(answers.size(), 1u);
        QCOMPARE(answers[0].uuid(), uuid);
        QCOMPARE(MarketUpdateNames::of(answers[0].state()), state);
        QCOMPARE(answers[0].version(), version);
        // Signed out, a shared scheme is answered the same.
        if (!asAuthor && scheme == "shared"_L1) {
            QCOMPARE(check({{uuid, held}}), answers);
        }
    }

    // One request answers up to 500 held schemes, in the order asked; 501 are refused whole, as
    // is a body that is not a list of uuids and versions.
    void updateCheckBatches() {
        BACKEND_OR_SKIP();
        const QString author = account(u"batch-author"_s);
        const QString shared = uuidOf(0x704, 1);
        QCOMPARE(upload(schemeBody(shared, u"Batch shared"_s, true), author), 204);
        // The second upload makes version 2, so that the held 1 further down is out of date.
        QCOMPARE(upload(schemeBody(shared, u"Batch shared"_s, true), author), 204);

        std::vector<std::pair<QString, qint64>> held;
        // Nothing is uploaded under 0x705, so these 499 come back as deleted. Their uuids all
        // differ, which lets the loop below prove the order; the shared scheme makes it 500.
        for (int n = 0; n < 499; ++n) {
            held.emplace_back(uuidOf(0x705, n), 1);
        }
        held.emplace_back(shared, 1);
        const std::vector<SchemeUpdate> answers = check(held);
        QCOMPARE(answers.size(), 500u);
        for (int n = 0; n < 499; ++n) {
            QCOMPARE(answers[static_cast<std::size_t>(n)].uuid(), uuidOf(0x705, n));
            QCOMPARE(answers[static_cast<std::size_t>(n)].state(), MarketUpdateState::deleted);
        }
        QCOMPARE(answers.back().state(), MarketUpdateState::newer);
        QCOMPARE(answers.back().version(), std::optional<qint64>(2));

        // The 501st entry repeats a uuid already in the list. The message has to name 500, which
        // shows that the count was the reason for the refusal.
        held.emplace_back(shared, 2);
        const Answer tooMany = server().post("/scheme/updates", heldBody(held).dump());
        QCOMPARE(tooMany.status, 400);
        QVERIFY2(tooMany.text().contains(u"500"_s), qPrintable(tooMany.text()));

        QCOMPARE(check({}).size(), 0u);
        // Each body breaks the format in its own way: no object, no list, a list of the wrong
        // type, a malformed uuid, a version that is absent, negative or fractional, and a bare
        // uuid in place of an object.
        for (const char* body :
             {"[]", "{}", R"({"schemes": {}})", R"({"schemes": [{"uuid": "x", "version": 1}]})",
              R"({"schemes": [{"uuid": "00000000-0000-4000-8000-000000000001"}]})",
              R"({"schemes": [{"uuid": "00000000-0000-4000-8000-000000000001", "version": -1}]})",
              R"({"schemes": [{"uuid": "00000000-0000-4000-8000-000000000001", "version": 1.5}]})",
              R"({"schemes": ["00000000-0000-4000-8000-000000000001"]})"}) {
            QVERIFY2(server().post("/scheme/updates", std::string(body)).status == 400, body);
        }
        // The path exists but takes only a POST here, hence 405 and not 404.
        QCOMPARE(server().get("/scheme/updates").status, 405);
    }

    // A market of the shape before versions: its schemes become their first versions.
    void schemesStoredBeforeVersionsAreVersionOne() {
        BACKEND_OR_SKIP();
        // A database of its own on the same backend, because the one behind server() already has
        // the newest shape.
        const QString url = m_backends.databaseUrl(database(), u"before_versions"_s);
        QVERIFY(!url.isEmpty());
        const QString uuid = uuidOf(0x706, 1);
        {
            // The inner block closes this connection before the server opens the same database.
            MarketDatabase old(DatabaseUrl::parse(url));
            // Stops at step 5, whose tables know no versions; the remaining steps are left to the
            // server's start.
            old.migrate(5);
            old.write([&uuid](Sql& sql) {
                // Must stay the only user: the next statement finds the owner with a bare SELECT
                // id FROM users.
                sql.execute(u"INSERT INTO users (email, email_key, secret_hash, blocked, "
                            "created_at, updated_at) VALUES ('old@example.com', "
                            "'old@example.com', '$argon2id$placeholder', 0, 1, 1)"_s);
                // Only the scheme itself is stored, no version. The times are all 5, which makes
                // the origin of the version's time recognisable below.
                sql.execute(
                    u"INSERT INTO schemes (uuid, user_id, name, description, gestures, shared, "
                    "created_at, updated_at, shared_at) VALUES (?, (SELECT id FROM users), "
                    "'Old one', '', ?, 1, 5, 5, 5)"_s,
                    {uuid, QString::fromStdString(someBindings().dump())});
            });
        }
        // A second server, apart from server(): its start has to bring the old database up to date
        // and turn the stored scheme into version 1.
        MarketServer market;
        QVERIFY2(market.start(url), qPrintable(market.error()));
        const std::vector<SchemeVersion> versions =
            versionsOf(market.get("/scheme/versions/"s + uuid.toStdString()));
        QCOMPARE(versions.size(), 1u);
        QCOMPARE(versions[0].version(), 1);
        // The counts are worked out from the stored gestures: someBindings() holds three bindings,
        // one of them a command line.
        QCOMPARE(versions[0].bindings(), 3);
        QCOMPARE(versions[0].commandLines(), 1);
        // Version 1 carries the stored time, 5 ms after the epoch, and not the moment of the
        // migration.
        QCOMPARE(versions[0].createdAt(), QDateTime::fromMSecsSinceEpoch(5, Qt::UTC));
        const Answer download = market.get("/scheme/download/"s + uuid.toStdString());
        QCOMPARE(SchemeForDownload::parse(download.json()).version(), std::optional<qint64>(1));
        QVERIFY2(market.stop(), qPrintable(market.log()));
    }
};

QTEST_GUILESS_MAIN(TestMarketVersions)
#include "tst_market_versions.moc"
