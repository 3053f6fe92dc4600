#pragma once

// What the market server's tests share: the real program started on a free loopback port, a
// throw-away PostgreSQL cluster, accounts made through the real sign-up flow, plain HTTP.

#include "support/market_server.h"
#include "swipeloom_api/models/login_success.h"
#include "swipeloom_api/models/user.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <csignal>
#include <httplib.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace market_test {

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

// The deployment key that the app's configuration ships with; the client sends the HMAC of the
// password under it.
inline const QString passwordHashingKey = u"qzv_lanterns"_s;

struct Answer {
    // The HTTP status, or a negative httplib error code when no response arrived; see answer().
    int status = 0;
    std::string body;
    httplib::Headers headers;

    // httplib compares header names without regard to case. A missing header and one with an empty
    // value both give an empty string.
    std::string header(const char* name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
    // Throws when the body is not valid JSON, so check the status first where an error may come
    // back as plain text.
    Json json() const { return Json::parse(body); }
    QString text() const { return QString::fromStdString(body); }
};

using CommandResult = MarketServerProcess::CommandResult;

inline CommandResult
runProgram(const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    return MarketServerProcess::run(arguments, environment);
}

// One "swipeloom-market serve" process of the test.
class MarketServer : public MarketServerProcess {
public:
    httplib::Client client() const {
        httplib::Client client("127.0.0.1", port());
        client.set_connection_timeout(10, 0);
        client.set_read_timeout(60, 0);
        client.set_write_timeout(60, 0);
        return client;
    }

    Answer get(const std::string& path, const QString& token = {}) const {
        httplib::Client c = client();
        return answer(c.Get(path, headers(token)));
    }

    // Takes the body as raw text, so a test can also send something that is not valid JSON.
    Answer post(const std::string& path, const std::string& body, const QString& token = {}) const {
        httplib::Client c = client();
        return answer(c.Post(path, headers(token), body, "application/json; charset=utf-8"));
    }

    Answer post(const std::string& path, const Json& body, const QString& token = {}) const {
        return post(path, body.dump(), token);
    }

    static httplib::Headers headers(const QString& token) {
        httplib::Headers result;
        // The test is for null, not for empty: the default argument sends no Authorization header,
        // while an empty but non-null token still sends "Bearer " with nothing after it.
        if (!token.isNull()) {
            result.emplace("Authorization", "Bearer " + token.toStdString());
        }
        return result;
    }

    static Answer answer(const httplib::Result& result) {
        Answer a;
        if (result) {
            a.status = result->status;
            a.body = result->body;
            a.headers = result->headers;
        } else {
            // Negated so that a transport error cannot be mistaken for an HTTP status; a test
            // comparing with 200 or 404 simply fails.
            a.status = -static_cast<int>(result.error());
        }
        return a;
    }
};

// The body the client posts to sign in.
inline Json loginBody(const QString& email, const QString& password) {
    // The plain password does not go into the body, only what secret() makes of it. The same
    // e-mail and password must therefore be used for signing up and signing in.
    return Json{{"email", email.toStdString()},
                {"password",
                 swipeloom_api::User(email, password).secret(passwordHashingKey).toStdString()}};
}

// The verification link of the newest message to the address (in any letter case: messages go
// to the address in lower case) in the outbox; empty when none.
inline QString verificationLink(const QString& outbox, const QString& email) {
    return MarketServerProcess::verificationLinkIn(outbox, email);
}

inline std::string pathOf(const QString& link) {
    // Keeps only the path, since the client already has host and port. Full encoding leaves
    // escapes in place: %2F in a token must not turn into a slash, which would change the route.
    return QUrl(link).path(QUrl::FullyEncoded).toStdString();
}

// Opens a verification link and presses its page's button.
inline Answer confirmLink(const MarketServer& server, const QString& link) {
    const Answer page = server.get(pathOf(link));
    if (page.status != 200) {
        return page;
    }
    return server.post(pathOf(link), std::string());
}

// Signs up through the real flow (unknown e-mail, message in the outbox, link opened) and
// signs in; the token, or an empty text with the reason in *failure.
inline QString signUp(const MarketServer& server, const QString& email,
                      const QString& password = u"correct horse"_s, QString* failure = nullptr) {
    const auto fail = [failure](const QString& why) {
        if (failure) {
            *failure = why;
        }
        return QString();
    };
    const Answer first = server.post("/auth/login_or_signup", loginBody(email, password));
    if (first.status != 404) {
        return fail(u"sign-up answered %1: %2"_s.arg(first.status).arg(first.text()));
    }
    const QString link = verificationLink(server.outbox(), email);
    if (link.isEmpty()) {
        return fail(u"no verification message for "_s + email);
    }
    const Answer verified = confirmLink(server, link);
    if (verified.status != 200) {
        return fail(u"verification answered %1"_s.arg(verified.status));
    }
    const Answer login = server.post("/auth/login_or_signup", loginBody(email, password));
    if (login.status != 200) {
        return fail(u"sign-in answered %1: %2"_s.arg(login.status).arg(login.text()));
    }
    return swipeloom_api::LoginSuccess::parse(login.json()).token();
}

inline Json binding(int fingers, const char* gesture, const char* direction,
                    const char* type = "built_in", const char* command = "ShowWorkspace") {
    return Json{{"id", nullptr},      {"gesture", gesture}, {"direction", direction},
                {"fingers", fingers}, {"type", type},       {"command", command},
                {"remark", nullptr}};
}

// The upload body as the client builds it.
inline Json schemeBody(const QString& uuid, const QString& name, bool shared,
                       const QString& description = u"A scheme"_s, Json gestures = Json::array()) {
    return Json{{"id", nullptr},
                {"created_at", nullptr},
                {"updated_at", nullptr},
                {"metadata", Json::object()},
                {"description", description.toStdString()},
                {"uuid", uuid.toStdString()},
                {"name", name.toStdString()},
                {"shared", shared},
                {"gestures", std::move(gestures)}};
}

inline Json someBindings() {
    // One binding of each type used in this header (shortcut, built_in, commandline), with 3, 4
    // and 5 fingers and three different gestures.
    return Json::array({binding(3, "swipe", "up", "shortcut", "Control_L+t"),
                        binding(4, "pinch", "in"),
                        binding(5, "tap", "none", "commandline", "notify-send hello")});
}

// Every combination there is: 21 bindings.
inline Json allBindings() {
    Json list = Json::array();
    // Each finger count gives 1 tap, 4 swipes and 2 pinches, which is 7; the counts 3, 4 and 5
    // make 21.
    for (int fingers = 3; fingers <= 5; ++fingers) {
        list.push_back(binding(fingers, "tap", "none"));
        for (const char* direction : {"up", "down", "left", "right"}) {
            list.push_back(binding(fingers, "swipe", direction));
        }
        list.push_back(binding(fingers, "pinch", "in"));
        list.push_back(binding(fingers, "pinch", "out"));
    }
    return list;
}

// A version 4 style uuid made from a number, so tests can name schemes by index.
inline QString uuidOf(int series, int index) {
    // Both numbers are written in hexadecimal and padded with zeros: series 1, index 255 gives
    // 00000001-0000-4000-8000-0000000000ff. Different pairs of non-negative numbers give different
    // uuids.
    return u"%1-0000-4000-8000-%2"_s.arg(series, 8, 16, QChar(u'0'))
        .arg(index, 12, 16, QChar(u'0'));
}

// A throw-away PostgreSQL cluster in a temporary folder, run as the postgres user when the
// tests run as root.
class PostgresCluster {
public:
    ~PostgresCluster() {
        if (m_started) {
            // Immediate mode skips the orderly shutdown, which is fine for data about to be
            // deleted. The stop has to finish before m_folder removes the files under the running
            // processes.
            run(u"pg_ctl"_s, {u"-D"_s, dataDir(), u"-m"_s, u"immediate"_s, u"-w"_s, u"stop"_s});
        }
    }

    // The folder of initdb and pg_ctl: on the PATH, or the newest under /usr/lib/postgresql.
    static QString binDir() {
        const QString onPath = QStandardPaths::findExecutable(u"pg_ctl"_s);
        if (!onPath.isEmpty()) {
            // Symbolic links on the PATH lead to the folder that has createdb too.
            const QString dir = QFileInfo(QFileInfo(onPath).canonicalFilePath()).absolutePath();
            // The folder counts only if the sibling programs are there too; otherwise the search
            // goes on in the versioned folders.
            if (QFile::exists(dir + u"/initdb"_s) && QFile::exists(dir + u"/createdb"_s)) {
                return dir;
            }
        }
        QStringList versions =
            QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Sorted as numbers, because as text "9" would come after "16". Names that are not numbers
        // count as 0 and are tried last.
        std::sort(versions.begin(), versions.end(),
                  [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        for (auto version = versions.crbegin(); version != versions.crend(); ++version) {
            const QString dir = u"/usr/lib/postgresql/"_s + *version + u"/bin"_s;
            if (QFile::exists(dir + u"/initdb"_s) && QFile::exists(dir + u"/pg_ctl"_s) &&
                QFile::exists(dir + u"/createdb"_s)) {
                return dir;
            }
        }
        return {};
    }

    // Lets a test find out beforehand whether a cluster can be started on this machine.
    static bool available() { return !binDir().isEmpty(); }

    // initdb + pg_ctl start on a free port; false with the reason in error(). With
    // postgresDefaults the cluster keeps PostgreSQL's own connection limit.
    bool start(bool postgresDefaults = false) {
        m_bin = binDir();
        if (m_bin.isEmpty() || !m_folder.isValid()) {
            m_error = u"PostgreSQL's programs (initdb, pg_ctl) were not found"_s;
            return false;
        }
        if (::geteuid() == 0) {
            const passwd* postgres = ::getpwnam("postgres");
            if (!postgres) {
                m_error = u"running as root, but there is no postgres user to run the cluster"_s;
                return false;
            }
            if (::chown(m_folder.path().toLocal8Bit().constData(), postgres->pw_uid,
                        postgres->pw_gid) != 0) {
                m_error = u"cannot hand the cluster's folder to postgres"_s;
                return false;
            }
        }
        if (!run(u"initdb"_s, {u"-D"_s, dataDir(), u"-U"_s, u"postgres"_s, u"-A"_s, u"trust"_s,
                               u"-E"_s, u"UTF8"_s, u"--locale=C"_s, u"-N"_s})) {
            return false;
        }
        m_port = freePort();
        QString options =
            u"-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off "
            "-c full_page_writes=off"_s.arg(m_port)
                .arg(m_folder.path());
        if (!postgresDefaults) {
            options += u" -c max_connections=400 -c shared_buffers=64MB"_s;
        }
        if (!run(u"pg_ctl"_s, {u"-D"_s, dataDir(), u"-l"_s, m_folder.filePath(u"server.log"_s),
                               u"-w"_s, u"-t"_s, u"120"_s, u"-o"_s, options, u"start"_s})) {
            return false;
        }
        m_started = true;
        return true;
    }

    // A new database in the cluster and the address the server takes.
    QString createDatabase(const QString& name) {
        // On failure the address is empty and error() holds what createdb printed.
        if (!run(u"createdb"_s, {u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(m_port), u"-U"_s,
                                 u"postgres"_s, name})) {
            return {};
        }
        return u"postgresql://postgres@127.0.0.1:%1/%2"_s.arg(m_port).arg(name);
    }

    const QString& error() const { return m_error; }
    int port() const { return m_port; }

private:
    QString dataDir() const { return m_folder.filePath(u"data"_s); }

    // Runs one of the cluster's programs to its end, as postgres when the test is root. On failure
    // both output streams go into error(), since the tools differ in where they report.
    bool run(const QString& tool, const QStringList& arguments) {
        QProcess process;
        // The folder belongs to the user the tool runs as; the test's own working directory might
        // not be accessible to postgres.
        process.setWorkingDirectory(m_folder.path());
        const QString path = m_bin + u'/' + tool;
        if (::geteuid() == 0) {
            // The "--" ends runuser's own options, so -D and the rest reach the PostgreSQL
            // program.
            process.start(u"runuser"_s,
                          QStringList{u"-u"_s, u"postgres"_s, u"--"_s, path} + arguments);
        } else {
            process.start(path, arguments);
        }
        if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            m_error = tool + u" failed: "_s +
                      QString::fromLocal8Bit(process.readAllStandardError()) +
                      QString::fromLocal8Bit(process.readAllStandardOutput());
            return false;
        }
        return true;
    }

    static int freePort() {
        QTcpServer probe;
        // Port 0 makes the system pick a free port. The probe closes on return, which releases the
        // number for the cluster.
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QTemporaryDir m_folder;
    QString m_bin;
    QString m_error;
    int m_port = 0;
    bool m_started = false;
};

// Runs one statement on the server's database from the test (to age a token or a link, or to
// read what is stored); the first column of every row, as text.
inline QStringList sqlColumn(const QString& databaseUrl, const QString& statement) {
    // Qt keeps connections in a global registry by name, so each call uses a new one and cannot
    // replace another that is in use.
    static int serial = 0;
    const QString name = u"market-test-%1"_s.arg(++serial);
    QStringList values;
    {
        // The inner block ends the lives of the query and the database handle before
        // removeDatabase(), which requires that nothing still uses the connection.
        QSqlDatabase db;
        if (databaseUrl.startsWith(u"sqlite:"_s)) {
            db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            // Drops the 7 characters of "sqlite:", so "sqlite:/tmp/a.db" opens /tmp/a.db.
            db.setDatabaseName(databaseUrl.mid(7));
            // The running server may hold a lock on the same file; this waits up to 15 s for it
            // instead of failing at once.
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=15000"_s);
        } else {
            const QUrl url(databaseUrl);
            db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
            db.setHostName(url.host());
            db.setPort(url.port());
            db.setUserName(url.userName());
            // The URL's path is "/name", and the leading slash is not part of the database name.
            db.setDatabaseName(url.path().mid(1));
        }
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(statement)) {
                while (query.next()) {
                    // A NULL comes back as an empty text, like an empty string would.
                    values.append(query.value(0).toString());
                }
            } else {
                // An error is returned as a row, so a test comparing the list fails with the
                // message in view. A statement that yields no rows, such as an UPDATE, gives an
                // empty list.
                values.append(u"SQL ERROR: "_s + query.lastError().text());
            }
        } else {
            values.append(u"OPEN ERROR: "_s + db.lastError().text());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return values;
}

// A market server on SQLite and one on a throw-away PostgreSQL cluster, for tests whose rows run
// on both (the global data column "database"), with the accounts each has signed up.
class TwoBackends {
public:
    struct Backend {
        std::unique_ptr<MarketServer> server;
        // Why the rows of this database are skipped; empty when they run.
        QString skip;
        std::map<QString, QString> tokens;
    };

    // Starts both; the error, empty when they run (the PostgreSQL one may be skipped).
    QString start(const QString& name, const QStringList& settings) {
        if (!m_dir.isValid()) {
            return u"no temporary folder"_s;
        }
        Backend& sqlite = m_backends[u"sqlite"_s];
        sqlite.server = std::make_unique<MarketServer>();
        if (!sqlite.server->start(u"sqlite:"_s + m_dir.filePath(name + u".db"_s), settings)) {
            return sqlite.server->error();
        }
        Backend& postgres = m_backends[u"postgresql"_s];
        if (!PostgresCluster::available()) {
            postgres.skip = u"PostgreSQL's programs (initdb, pg_ctl) are not installed: install "
                            "the postgresql package to run the PostgreSQL rows"_s;
            return {};
        }
        if (!m_cluster.start()) {
            return m_cluster.error();
        }
        const QString url = m_cluster.createDatabase(name);
        if (url.isEmpty()) {
            return m_cluster.error();
        }
        postgres.server = std::make_unique<MarketServer>();
        return postgres.server->start(url, settings) ? QString() : postgres.server->error();
    }

    // The servers' logs of those that did not stop cleanly; empty when all did.
    QString stop() {
        QString failures;
        for (auto& [name, backend] : m_backends) {
            if (backend.server && !backend.server->stop()) {
                failures += name + u": "_s + backend.server->log();
            }
        }
        return failures;
    }

    Backend& of(const QString& database) { return m_backends[database]; }
    // A new database of that kind for a test of its own.
    QString databaseUrl(const QString& database, const QString& name) {
        return database == u"sqlite"_s ? u"sqlite:"_s + m_dir.filePath(name + u".db"_s)
                                       : m_cluster.createDatabase(name);
    }

    // The account's token on the database's server, signed up on first use.
    QString account(const QString& database, const QString& name) {
        Backend& backend = of(database);
        QString& token = backend.tokens[name];
        if (token.isEmpty()) {
            QString failure;
            token = signUp(*backend.server, name + u"@example.com"_s, u"pw-"_s + name, &failure);
            if (token.isEmpty()) {
                qWarning("%s", qPrintable(failure));
            }
        }
        return token;
    }

private:
    QTemporaryDir m_dir;
    PostgresCluster m_cluster;
    std::map<QString, Backend> m_backends;
};

} // namespace market_test
