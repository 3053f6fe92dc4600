// The program's command line: help, usage errors, bad input, the administration commands, the
// three sources of settings, the mail transports, and start-up failures.

#include "market_crypto.h"
#include "market_harness.h"
#include "market_migrations.h"

#include <QSqlQuery>
#include <QTest>

using namespace market_test;
using namespace Qt::StringLiterals;

class TestMarketCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Builds a URL without creating anything: "admin" gives "sqlite:", the temporary folder and
    // "/admin.db". Equal names reach the same database, so a test that needs a fresh one has to
    // pick a name of its own.
    QString database(const QString& name) const {
        return u"sqlite:"_s + m_dir.filePath(name + u".db"_s);
    }

    // Environment without any of the server's variables, with XDG folders of the test.
    QProcessEnvironment cleanEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // keys() returns a separate list, so removing entries from the environment inside the loop
        // does not disturb the iteration.
        for (const QString& name : environment.keys()) {
            if (name.startsWith(u"SWIPELOOM_MARKET_"_s)) {
                environment.remove(name);
            }
        }
        // Configuration and data looked up in the XDG folders are sought inside the temporary
        // folder, so a developer's own settings cannot change a result. The folders are named here
        // but not created.
        environment.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(u"config-home"_s));
        environment.insert(u"XDG_DATA_HOME"_s, m_dir.filePath(u"data-home"_s));
        return environment;
    }

    // Replaces a file of the same name, which lets data rows reuse one file name. The content is
    // flushed when the local QFile is destroyed on return, so a program started afterwards reads
    // all of it. QFile creates no folders, so a name with a subfolder needs that folder made
    // first.
    QString writeFile(const QString& name, const QByteArray& content) const {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        return file.fileName();
    }

    // The address that verification links start with, as the server announces it.
    static QString linksOf(const MarketServer& server) {
        static const QRegularExpression links(u"verification links (\\S+);"_s);
        return links.match(server.log()).captured(1);
    }

private Q_SLOTS:
    // Accounts made before addresses were compared without regard to letter case: the oldest
    // of each address keeps it, the others are blocked, reported at start and listed, and can be
    // deleted by their exact address.
    void caseDuplicatesFromBeforeAreReported() {
        MarketCrypto::initialise();
        const QString path = m_dir.filePath(u"duplicates.db"_s);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"first-schema"_s);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QStringList statements = MarketMigrations::all().front().statements(SqlDialect::sqlite);
            statements << u"CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, "
                          "applied_at BIGINT NOT NULL)"_s
                       << u"INSERT INTO schema_migrations VALUES (1, 0)"_s;
            const QString hash =
                MarketCrypto::hashSecret(swipeloom_api::User(u"dup@example.org"_s, u"pw"_s)
                                             .secret(passwordHashingKey)
                                             .toLatin1());
            const QStringList accounts{u"Dup@Example.org"_s, u"dup@example.org"_s,
                                       u"DUP@EXAMPLE.ORG"_s, u"solo@example.org"_s};
            for (int i = 0; i < accounts.size(); ++i) {
                statements << u"INSERT INTO users (id, email, secret_hash, blocked, created_at, "
                              "updated_at) VALUES (%1, '%2', '%3', 0, %4, %4)"_s.arg(i + 1)
                                  .arg(accounts[i], hash)
                                  .arg((i + 1) * 1000);
            }
            statements << u"INSERT INTO tokens VALUES ('revoked', 2, 0, 99999999999999)"_s
                       << u"INSERT INTO schemes (uuid, user_id, name, description, gestures, "
                          "shared, created_at, updated_at) VALUES "
                          "('00000000-0000-4000-8000-000000000001', 3, 'Kept scheme', '', '[]', "
                          "1, 0, 0)"_s;
            for (const QString& statement : std::as_const(statements)) {
                QVERIFY2(query.exec(statement), qPrintable(statement));
            }
        }
        QSqlDatabase::removeDatabase(u"first-schema"_s);

        const QString url = u"sqlite:"_s + path;
        MarketServer server;
        QVERIFY2(server.start(url), qPrintable(server.error()));
        QVERIFY2(server.log().contains(u"2 account(s) have an address that an older account has"_s),
                 qPrintable(server.log()));
        const auto duplicates = [&url] {
            return runProgram({u"user"_s, u"duplicates"_s, u"--database"_s, url})
                .out.split(u'\n', Qt::SkipEmptyParts);
        };
        QStringList listed = duplicates();
        QCOMPARE(listed.size(), 2);
        QVERIFY(listed[0].startsWith(u"dup@example.org\tDup@Example.org\t"_s));
        QVERIFY(listed[0].endsWith(u"\t0"_s));
        QVERIFY(listed[1].startsWith(u"DUP@EXAMPLE.ORG\tDup@Example.org\t"_s));
        QVERIFY(listed[1].endsWith(u"\t1"_s));
        const QString accounts = runProgram({u"user"_s, u"list"_s, u"--database"_s, url}).out;
        QVERIFY(accounts.contains(u"Dup@Example.org\tactive\t"_s));
        QVERIFY(accounts.contains(u"dup@example.org\tblocked\t"_s));
        QVERIFY(accounts.contains(u"DUP@EXAMPLE.ORG\tblocked\t"_s));

        // Any spelling signs in to the oldest account; the others' tokens are gone.
        QCOMPARE(
            server.post("/auth/login_or_signup", loginBody(u"DUP@example.org"_s, u"pw"_s)).status,
            200);
        QCOMPARE(sqlColumn(url, u"SELECT user_id FROM tokens ORDER BY user_id"_s),
                 QStringList{u"1"_s});
        QCOMPARE(server.get("/scheme/download/00000000-0000-4000-8000-000000000001").status, 200);

        // Deleting a duplicate by its exact address leaves the account that kept it.
        const CommandResult deleted =
            runProgram({u"user"_s, u"delete"_s, u"dup@example.org"_s, u"--database"_s, url});
        QVERIFY2(deleted.exitCode == 0, qPrintable(deleted.err));
        listed = duplicates();
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed[0].startsWith(u"DUP@EXAMPLE.ORG\t"_s));
        QCOMPARE(
            server.post("/auth/login_or_signup", loginBody(u"dup@example.org"_s, u"pw"_s)).status,
            200);
        QVERIFY(server.stop());
    }

    // The order matters: the command has to fail while the database is absent, and then the server
    // is started to create it. Qt Test runs this before the other tests and does not run them if
    // it fails.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // A database for the commands that need one to exist.
        const CommandResult made = runProgram(
            {u"version"_s, u"set"_s, u"0.1"_s, u"1"_s, u"--database"_s, database(u"admin"_s)},
            cleanEnvironment());
        QCOMPARE(made.exitCode, 1); // no such database yet
        MarketServer server;
        // Starting a server creates the database file, which the administration commands refuse to
        // do themselves. The file remains after the stop.
        QVERIFY2(server.start(database(u"admin"_s)), qPrintable(server.error()));
        QVERIFY(server.stop());
    }

    void helpEverywhere_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--help") << QStringList{u"--help"_s};
        QTest::newRow("-h") << QStringList{u"-h"_s};
        QTest::newRow("help") << QStringList{u"help"_s};
        QTest::newRow("serve") << QStringList{u"serve"_s, u"--help"_s};
        QTest::newRow("serve with options")
            << QStringList{u"serve"_s, u"--listen"_s, u"127.0.0.1:1"_s, u"-h"_s};
        QTest::newRow("user") << QStringList{u"user"_s, u"--help"_s};
        QTest::newRow("user list") << QStringList{u"user"_s, u"list"_s, u"--help"_s};
        QTest::newRow("user block") << QStringList{u"user"_s, u"block"_s, u"--help"_s};
        QTest::newRow("user delete") << QStringList{u"user"_s, u"delete"_s, u"-h"_s};
        QTest::newRow("version") << QStringList{u"version"_s, u"--help"_s};
        QTest::newRow("version set") << QStringList{u"version"_s, u"set"_s, u"--help"_s};
        QTest::newRow("scheme") << QStringList{u"scheme"_s, u"--help"_s};
        QTest::newRow("scheme hide") << QStringList{u"scheme"_s, u"hide"_s, u"-h"_s};
        QTest::newRow("backup") << QStringList{u"backup"_s, u"--help"_s};
    }

    void helpEverywhere() {
        QFETCH(QStringList, arguments);
        const CommandResult result = runProgram(arguments, cleanEnvironment());
        QCOMPARE(result.exitCode, 0);
        // Asked-for help is a result, so it belongs on standard output with status 0. The usage
        // errors below are the opposite case: status 2, with the text on standard error alone.
        QVERIFY(result.out.startsWith(u"Usage: swipeloom-market"_s));
        QVERIFY(result.err.isEmpty());
    }

    // These rows are wrong in form, so they name no existing database and expect to be refused
    // without one.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown command") << QStringList{u"frobnicate"_s};
        QTest::newRow("unknown option") << QStringList{u"serve"_s, u"--bogus"_s};
        QTest::newRow("option without value") << QStringList{u"serve"_s, u"--listen"_s};
        QTest::newRow("serve with an argument") << QStringList{u"serve"_s, u"now"_s};
        QTest::newRow("listen without port") << QStringList{u"serve"_s, u"--listen"_s, u"x"_s};
        // Ports end at 65535, so 70000 is a number but not a port.
        QTest::newRow("listen with a bad port")
            << QStringList{u"serve"_s, u"--listen"_s, u"127.0.0.1:70000"_s};
        QTest::newRow("other database")
            << QStringList{u"serve"_s, u"--database"_s, u"mysql://root@localhost/market"_s};
        QTest::newRow("public url not http")
            << QStringList{u"serve"_s, u"--public-url"_s, u"ftp://example.com"_s};
        QTest::newRow("config file missing")
            << QStringList{u"serve"_s, u"--config"_s, u"/nonexistent/market.conf"_s};
        QTest::newRow("user alone") << QStringList{u"user"_s};
        QTest::newRow("user list with more") << QStringList{u"user"_s, u"list"_s, u"all"_s};
        QTest::newRow("user block without e-mail") << QStringList{u"user"_s, u"block"_s};
        QTest::newRow("user unknown action")
            << QStringList{u"user"_s, u"zap"_s, u"a@example.com"_s};
        // --listen is valid for serve, as the rows above show, yet it must be unknown to "user
        // list": options are accepted per command, not globally.
        QTest::newRow("user option unknown")
            << QStringList{u"user"_s, u"list"_s, u"--listen"_s, u"127.0.0.1:1"_s};
        QTest::newRow("version alone") << QStringList{u"version"_s};
        // The single argument is taken as the version's name, which leaves the code missing.
        QTest::newRow("version set without code") << QStringList{u"version"_s, u"set"_s, u"1"_s};
        QTest::newRow("version get") << QStringList{u"version"_s, u"get"_s, u"1"_s, u"2"_s};
    }

    void usageErrors() {
        QFETCH(QStringList, arguments);
        const CommandResult result = runProgram(arguments, cleanEnvironment());
        // Status 2 keeps a mistyped command apart from one that ran and failed, which gives 1.
        // Scripts can rely on the difference.
        QCOMPARE(result.exitCode, 2);
        QVERIFY(result.out.isEmpty());
        QVERIFY(!result.err.isEmpty());
    }

    // An address of a database kind the server does not speak is refused under its own name,
    // its password masked.
    void unknownDatabaseKindIsNamed() {
        const CommandResult result =
            runProgram({u"serve"_s, u"--database"_s, u"mysql://root:s3cret@localhost/market"_s},
                       cleanEnvironment());
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(u"\"mysql://root:***@localhost/market\""_s),
                 qPrintable(result.err));
        QVERIFY2(result.err.contains(u"the database kind \"mysql\" is unknown"_s),
                 qPrintable(result.err));
        QVERIFY(!result.err.contains(u"sqlite:mysql"_s));
        QVERIFY(!result.err.contains(u"s3cret"_s));
    }

    // These command lines have the right form but hold a value that is refused or an account that
    // does not exist, so they expect status 1 where usageErrors expects 2.
    void badInputOrNothingFound_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("block unknown")
            << QStringList{u"user"_s, u"block"_s, u"nobody@example.com"_s};
        QTest::newRow("unblock unknown")
            << QStringList{u"user"_s, u"unblock"_s, u"nobody@example.com"_s};
        QTest::newRow("delete unknown")
            << QStringList{u"user"_s, u"delete"_s, u"nobody@example.com"_s};
        QTest::newRow("block a non-address") << QStringList{u"user"_s, u"block"_s, u"nobody"_s};
        QTest::newRow("code not a number")
            << QStringList{u"version"_s, u"set"_s, u"1.0"_s, u"abc"_s};
        // The value starts with a dash and could be mistaken for an option, which would be a usage
        // error with status 2. Expecting 1 shows that it is read as the code and then refused.
        QTest::newRow("code negative") << QStringList{u"version"_s, u"set"_s, u"1.0"_s, u"-1"_s};
        // Twenty nines are about 1.0e20, while the largest unsigned 64-bit number is about 1.8e19.
        // The conversion has to report the overflow rather than wrap or clamp.
        QTest::newRow("code beyond 64 bits")
            << QStringList{u"version"_s, u"set"_s, u"1.0"_s, u"99999999999999999999"_s};
        QTest::newRow("code a fraction") << QStringList{u"version"_s, u"set"_s, u"1.0"_s, u"1.5"_s};
        // Two spaces are not an empty string, so a plain test for emptiness would let this name
        // through.
        QTest::newRow("name blank") << QStringList{u"version"_s, u"set"_s, u"  "_s, u"5"_s};
        QTest::newRow("name with a line break")
            << QStringList{u"version"_s, u"set"_s, u"1.0\n2.0"_s, u"5"_s};
    }

    // The database appended to each row exists since initTestCase, so a missing database cannot be
    // what causes the status 1. The options come after the positional arguments, so this order
    // must be accepted too.
    void badInputOrNothingFound() {
        QFETCH(QStringList, arguments);
        const CommandResult result =
            runProgram(arguments << u"--database"_s << database(u"admin"_s), cleanEnvironment());
        QCOMPARE(result.exitCode, 1);
        QVERIFY(!result.err.isEmpty());
        QVERIFY(result.out.isEmpty());
    }

    // SQLite by default creates a missing file when it is opened, so a mistyped path could quietly
    // yield an empty database. The last check makes sure that the refused command left no file
    // behind.
    void commandsNeedAnExistingDatabase() {
        const CommandResult result = runProgram(
            {u"user"_s, u"list"_s, u"--database"_s, database(u"typo"_s)}, cleanEnvironment());
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.err.contains(u"no database"_s));
        QVERIFY(!QFile::exists(m_dir.filePath(u"typo.db"_s)));
    }

    // Expects the "admin" database to hold no accounts, so tests that use it must not sign anyone
    // up there. An empty list is a success that prints nothing.
    void versionAndListSucceed() {
        CommandResult result = runProgram(
            {u"user"_s, u"list"_s, u"--database"_s, database(u"admin"_s)}, cleanEnvironment());
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.isEmpty());
        result = runProgram({u"version"_s, u"set"_s, u"3.0.0 beta"_s, u"300"_s, u"--database"_s,
                             database(u"admin"_s)},
                            cleanEnvironment());
        QCOMPARE(result.exitCode, 0);
        // The whole output is parsed, so an extra line of plain text around the JSON would make
        // this fail. The code must come back as the number 300, not as a string.
        const Json printed = Json::parse(result.out.toStdString());
        QVERIFY(printed["version_name"] == "3.0.0 beta");
        QVERIFY(printed["version_code"] == 300);
    }

    void theDatabaseComesFromEverySource() {
        // --database, then SWIPELOOM_MARKET_DATABASE, then the file.
        const QString fromFile = database(u"from-file"_s);
        const QString fromEnvironment = database(u"from-environment"_s);
        // The commands below work on existing databases only, so a server creates each one first
        // and stops again.
        for (const QString& made : {fromFile, fromEnvironment}) {
            MarketServer server;
            QVERIFY2(server.start(made), qPrintable(server.error()));
            QVERIFY(server.stop());
        }
        runProgram({u"version"_s, u"set"_s, u"file"_s, u"1"_s, u"--database"_s, fromFile});
        runProgram(
            {u"version"_s, u"set"_s, u"environment"_s, u"2"_s, u"--database"_s, fromEnvironment});
        const QString config = writeFile(u"admin.conf"_s, "database = " + fromFile.toUtf8() + "\n");
        QProcessEnvironment environment = cleanEnvironment();
        environment.insert(u"SWIPELOOM_MARKET_CONFIG"_s, config);
        // The environment is captured by reference, so the variable inserted further down takes
        // effect in later calls. Each call writes a version named "probe" to whichever database
        // the settings select.
        const auto probe = [&environment](const QStringList& extra) {
            return runProgram(QStringList{u"version"_s, u"set"_s, u"probe"_s, u"9"_s} + extra,
                              environment)
                .exitCode;
        };
        // Counts the "probe" rows in one database, which reveals where a probe landed. The rows
        // named "file" and "environment" are not counted.
        const auto probes = [](const QString& url) {
            return sqlColumn(url, u"SELECT COUNT(*) FROM app_versions WHERE version_name = "
                                  "'probe'"_s)
                .value(0)
                .toInt();
        };
        // With neither option nor variable, the configuration file decides, and its database gets
        // the first probe.
        QCOMPARE(probe({}), 0);
        QCOMPARE(probes(fromFile), 1);
        environment.insert(u"SWIPELOOM_MARKET_DATABASE"_s, fromEnvironment);
        // The variable now outranks the file: its database goes from 0 to 1, and the file's stays
        // at 1, which shows that the second probe did not go there.
        QCOMPARE(probe({}), 0);
        QCOMPARE(probes(fromEnvironment), 1);
        QCOMPARE(probes(fromFile), 1);
        // The option outranks both other sources, which are still set. The probe lands in "admin",
        // and the variable's database stays at 1.
        QCOMPARE(probe({u"--database"_s, database(u"admin"_s)}), 0);
        QCOMPARE(probes(database(u"admin"_s)), 1);
        QCOMPARE(probes(fromEnvironment), 1);
    }

    // Four servers run one after another on the same database, each stopped before the next
    // starts. The start of the verification links in each log tells which source of public_url
    // won.
    void settingsPrecedence() {
        const QString file =
            writeFile(u"precedence.conf"_s, "# links for the office\n"
                                            "public_url = https://file.example.com/\n"
                                            "mail_from = Market <market@example.com>\n");
        MarketServer server;
        QProcessEnvironment environment = cleanEnvironment();
        environment.insert(u"SWIPELOOM_MARKET_CONFIG"_s, file);
        server.setEnvironment(environment);
        QVERIFY2(server.start(database(u"precedence"_s)), qPrintable(server.error()));
        // The harness names a configuration file of its own with --config; the option wins
        // over the environment's file, so the default applies.
        QCOMPARE(linksOf(server), u"http://127.0.0.1:%1"_s.arg(server.port()));
        QVERIFY(server.stop());

        MarketServer fromFile;
        fromFile.setEnvironment(cleanEnvironment());
        QVERIFY2(fromFile.start(database(u"precedence"_s),
                                {u"public_url = https://file.example.com/"_s}),
                 qPrintable(fromFile.error()));
        // The file's value ends in a slash and the announced one does not. Since "/auth/verify/"
        // is appended to it, keeping the slash would put two in a row into the mailed link.
        QCOMPARE(linksOf(fromFile), u"https://file.example.com"_s);
        // 404 is the normal answer to a first login with an unknown address: the account is not
        // there yet, and a verification mail goes out.
        QCOMPARE(
            fromFile.post("/auth/login_or_signup", loginBody(u"p@example.com"_s, u"x"_s)).status,
            404);
        // The harness's helper gives no link for this mail, so the message file is opened and
        // searched directly.
        QVERIFY(verificationLink(fromFile.outbox(), u"p@example.com"_s).isEmpty());
        QDir outbox(fromFile.outbox());
        const QStringList mails = outbox.entryList({u"*.eml"_s});
        QCOMPARE(mails.size(), 1);
        QFile mail(outbox.filePath(mails.first()));
        QVERIFY(mail.open(QIODevice::ReadOnly));
        // The leading line break requires the link to start a line of its own, and "\r\n" is the
        // line ending that mail uses.
        QVERIFY(mail.readAll().contains("\r\nhttps://file.example.com/auth/verify/"));
        QVERIFY(fromFile.stop());

        MarketServer fromEnvironment;
        environment = cleanEnvironment();
        environment.insert(u"SWIPELOOM_MARKET_PUBLIC_URL"_s, u"https://environment.example.com"_s);
        fromEnvironment.setEnvironment(environment);
        QVERIFY2(fromEnvironment.start(database(u"precedence"_s),
                                       {u"public_url = https://file.example.com/"_s}),
                 qPrintable(fromEnvironment.error()));
        QCOMPARE(linksOf(fromEnvironment), u"https://environment.example.com"_s);
        QVERIFY(fromEnvironment.stop());

        MarketServer fromOption;
        // This environment still carries the public URL variable, so file, variable and option all
        // name different addresses and the option has to beat both.
        fromOption.setEnvironment(environment);
        QVERIFY2(fromOption.start(database(u"precedence"_s),
                                  {u"public_url = https://file.example.com/"_s},
                                  {u"--public-url"_s, u"https://option.example.com"_s}),
                 qPrintable(fromOption.error()));
        QCOMPARE(linksOf(fromOption), u"https://option.example.com"_s);
        QVERIFY(fromOption.stop());
    }

    void badConfigurationFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("complaint");
        // The first line is valid and the second is not, so the complaint must carry line number 2
        // along with the unknown key.
        QTest::newRow("unknown key")
            << QByteArray("listen = 127.0.0.1:0\nport = 80\n") << u":2: unknown setting \"port\""_s;
        QTest::newRow("no equals sign") << QByteArray("listen 127.0.0.1:0\n") << u":1:"_s;
        QTest::newRow("bad number")
            << QByteArray("max_connections = many\n") << u"max_connections"_s;
        // Zero parses as a number, so this row needs a range check beyond the one for "many".
        QTest::newRow("zero connections")
            << QByteArray("max_connections = 0\n") << u"max_connections"_s;
        QTest::newRow("bad flag") << QByteArray("benchmark_route = maybe\n")
                                  << u"benchmark_route"_s;
        // The first entry is a valid address and the second is a host name. The whole list has to
        // be checked, and the complaint must name the entry at fault rather than just the setting.
        QTest::newRow("bad proxy")
            << QByteArray("trusted_proxies = 10.0.0.1, proxy.lan\n") << u"proxy.lan"_s;
        QTest::newRow("header in mail_from")
            << QByteArray("mail_from = a@b.c\\r\\nBcc: x@y.z\nmail_from = a@b.c\x01\n")
            << u"mail_from"_s;
    }

    // A bad file must stop serve before it starts working, with the same status 2 as a bad command
    // line. The error text has to contain the row's complaint, so that the user can find the
    // place.
    void badConfigurationFiles() {
        QFETCH(QByteArray, content);
        QFETCH(QString, complaint);
        const QString file = writeFile(u"bad.conf"_s, content);
        const CommandResult result =
            runProgram({u"serve"_s, u"--config"_s, file}, cleanEnvironment());
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(complaint), qPrintable(result.err));
    }

    // The second server gets the port the first one really holds. Its arguments are correct, so
    // the failure is status 1 and not a usage error.
    void aBusyPortIsAFailure() {
        MarketServer first;
        QVERIFY2(first.start(database(u"busy"_s)), qPrintable(first.error()));
        const CommandResult second = runProgram(
            {u"serve"_s, u"--listen"_s, u"127.0.0.1:%1"_s.arg(first.port()), u"--database"_s,
             database(u"busy"_s), u"--mail-outbox"_s, m_dir.filePath(u"busy-outbox"_s)},
            cleanEnvironment());
        QCOMPARE(second.exitCode, 1);
        QVERIFY(second.err.contains(u"cannot listen"_s));
        // The first server must keep answering after the failed start. 401 is the expected reply
        // to a status request without a token.
        QCOMPARE(first.get("/auth/status").status, 401);
        QVERIFY(first.stop());
    }

    void migrationsMakeAFreshDatabase() {
        const QString path = m_dir.filePath(u"nested/folders/fresh.db"_s);
        MarketServer server;
        QVERIFY2(server.start(u"sqlite:"_s + path), qPrintable(server.error()));
        QVERIFY(server.stop());
        const auto& migrations = MarketMigrations::all();
        QCOMPARE(sqlColumn(u"sqlite:"_s + path, u"SELECT MAX(version) FROM schema_migrations"_s),
                 QStringList{QString::number(migrations.back().version)});
        // Starting again finds nothing left to do.
        QVERIFY2(server.restart(), qPrintable(server.error()));
        QVERIFY(server.stop());
        QCOMPARE(sqlColumn(u"sqlite:"_s + path, u"SELECT COUNT(*) FROM schema_migrations"_s),
                 QStringList{QString::number(migrations.size())});
    }

    void mailGoesThroughSendmailWhenSet() {
        const QString folder = m_dir.filePath(u"sendmail"_s);
        QDir().mkpath(folder);
        const QString script = writeFile(u"sendmail/fake-sendmail"_s,
                                         "#!/bin/sh\n"
                                         "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\n"
                                         "cat > \"$(dirname \"$0\")/message\"\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        MarketServer server;
        QVERIFY2(server.start(database(u"sendmail"_s), {u"sendmail = "_s + script}),
                 qPrintable(server.error()));
        const QString email = u"-oQ/tmp/x@example.com"_s;
        QCOMPARE(server.post("/auth/login_or_signup", loginBody(email, u"x"_s)).status, 404);
        // The message goes to the address in lower case, like every account's.
        const QString recipient = email.toLower();
        QFile arguments(folder + u"/arguments"_s);
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        // The address can never be taken for an option.
        QCOMPARE(QString::fromUtf8(arguments.readAll()), u"-i\n--\n"_s + recipient + u'\n');
        QFile message(folder + u"/message"_s);
        QVERIFY(message.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(message.readAll());
        QVERIFY(text.contains(u"\r\nTo: "_s + recipient + u"\r\n"_s));
        QVERIFY(text.contains(u"\r\nhttp://127.0.0.1:%1/auth/verify/"_s.arg(server.port())));
        QVERIFY(QDir(server.outbox()).entryList({u"*.eml"_s}).isEmpty());
        QVERIFY(server.stop());
    }

    void aFailedMailIsNoSuccess() {
        // The script reads the whole message before it fails, so the server sees a clean exit
        // status 75 rather than a broken pipe while writing.
        const QString script = writeFile(u"failing-sendmail"_s,
                                         "#!/bin/sh\ncat >/dev/null\necho refused >&2\nexit 75\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        MarketServer server;
        QVERIFY2(server.start(database(u"failing-mail"_s), {u"sendmail = "_s + script}),
                 qPrintable(server.error()));
        const Answer answer =
            server.post("/auth/login_or_signup", loginBody(u"lost@example.com"_s, u"x"_s));
        QCOMPARE(answer.status, 500);
        // A signup kept without its mail would wait for a link that nobody received, so the failed
        // request must leave no row.
        QCOMPARE(sqlColumn(server.database(), u"SELECT COUNT(*) FROM signups"_s),
                 QStringList{u"0"_s});
        // What the mailer writes to standard error has to reach the server's log, where an
        // administrator can see the reason.
        QVERIFY(server.log().contains(u"refused"_s));
        QVERIFY(server.stop());
    }

    void theBenchmarkRouteIsOptIn() {
        MarketServer server;
        // The setting switches the route on. The request below carries no token and still expects
        // 200.
        QVERIFY2(server.start(database(u"bench"_s), {u"benchmark_route = yes"_s}),
                 qPrintable(server.error()));
        const Answer answer = server.get("/system/benchmark-page");
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json()["items"].size(), 30u);
        QVERIFY(server.stop());
    }
};

QTEST_GUILESS_MAIN(TestMarketCli)
#include "tst_market_cli.moc"
