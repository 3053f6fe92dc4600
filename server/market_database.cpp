#include "market_database.h"

#include "market_config.h"
#include "market_migrations.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

using namespace Qt::StringLiterals;

struct PooledConnection {
    QString name;
    QSqlDatabase db;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> statements;
    // SQLite's data_version when this connection last asked; -1 before it first asks.
    qint64 dataVersion = -1;
    // When the statements under a time limit are stopped.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // When raised, the statements under a time limit are stopped too.
    const std::atomic<bool>* cancelled = nullptr;
    // Set by a lost connection or a failed ROLLBACK; connection() then replaces the whole object.
    bool broken = false;

    ~PooledConnection() {
        statements.clear();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

namespace {

// Numbers are not handed out again, so an entry that a destroyed MarketDatabase left in another
// thread's map is not mistaken for a later object's connection.
std::atomic<int> nextInstance{1};
// Qt's connection names are shared by the whole process, so each connection that is opened, even a
// replacement on the same thread, takes a fresh number.
std::atomic<int> nextConnection{1};

// The connections the calling thread holds, one per database object at most.
thread_local std::map<int, PooledConnection*> heldConnections;

[[noreturn]] void configFail(const QString& message) {
    throw ConfigError(message.toStdString());
}

bool transientError(SqlDialect dialect, const QSqlError& error, bool* lostConnection) {
    const QString code = error.nativeErrorCode();
    if (dialect == SqlDialect::sqlite) {
        bool ok = false;
        const int number = code.toInt(&ok);
        if (ok && (number & 0xFF) == SQLITE_READONLY) {
            // A connection opened while the file could not be written stays read-only for
            // good: a new one is opened, which can write once the file can.
            *lostConnection = true;
            return true;
        }
        // A row that the transaction refers to was deleted by another process between the
        // look-up and the write: the next attempt finds it gone.
        if (ok &&
            (number == SQLITE_CONSTRAINT_FOREIGNKEY ||
             (number == SQLITE_CONSTRAINT && error.databaseText().contains("FOREIGN KEY"_L1)))) {
            return true;
        }
        // SQLITE_BUSY and SQLITE_LOCKED, with or without their extended codes.
        return ok && ((number & 0xFF) == 5 || (number & 0xFF) == 6);
    }
    // serialization_failure, deadlock_detected, unique_violation (two inserts raced; the next
    // attempt sees the winner), foreign_key_violation (a row looked up was deleted before the
    // write; the next attempt finds it gone), and a connection that the server or the network
    // dropped.
    if (code == "40001"_L1 || code == "40P01"_L1 || code == "23505"_L1 || code == "23503"_L1) {
        return true;
    }
    if (code == "25006"_L1) {
        // read_only_sql_transaction: the connection was opened while the database was set
        // read-only, and keeps that default; a new one takes the current setting.
        *lostConnection = true;
        return true;
    }
    if (code.startsWith("08"_L1) || code.startsWith("57P"_L1) ||
        error.type() == QSqlError::ConnectionError ||
        error.databaseText().contains("server closed the connection"_L1) ||
        error.databaseText().contains("no connection to the server"_L1) ||
        error.databaseText().contains("terminating connection"_L1)) {
        *lostConnection = true;
        return true;
    }
    return false;
}

// The database holds password hashes and the key behind the hashed client addresses: the
// folders made for it and the file itself are the server user's alone. SQLite gives its -wal and
// -shm files the mode of the database file.
void makePrivateFile(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
    QStringList missing;
    for (QString folder = QFileInfo(file).absolutePath(); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).absolutePath()) {
        missing.prepend(folder);
        if (folder == QFileInfo(folder).absolutePath()) {
            break;
        }
    }
    for (const QString& folder : std::as_const(missing)) {
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    const int descriptor =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

bool openedReadOnly(const QSqlDatabase& db, SqlDialect dialect) {
    if (dialect == SqlDialect::sqlite) {
        const QVariant handle = db.driver()->handle();
        sqlite3* const* connection = static_cast<sqlite3* const*>(handle.constData());
        return handle.isValid() && connection && *connection &&
               sqlite3_db_readonly(*connection, "main") == 1;
    }
    QSqlQuery query(db);
    return query.exec(u"SHOW transaction_read_only"_s) && query.next() &&
           query.value(0).toString() == "on"_L1;
}

} // namespace

DatabaseUrl DatabaseUrl::parse(const QString& text) {
    DatabaseUrl url;
    if (text.startsWith("sqlite:"_L1)) {
        url.dialect = SqlDialect::sqlite;
        url.path = text.mid(7);
        if (url.path.startsWith("//"_L1)) {
            // sqlite:///absolute/path
            url.path = url.path.mid(2);
        }
        if (url.path.isEmpty()) {
            configFail(u"database \"%1\": expected sqlite:PATH"_s.arg(text));
        }
        return url;
    }
    if (!text.startsWith("postgresql://"_L1) && !text.startsWith("postgres://"_L1)) {
        // Named as given, but for a password in it.
        QUrl shown(text, QUrl::TolerantMode);
        if (shown.isValid() && !shown.password().isEmpty()) {
            shown.setPassword(u"***"_s);
        }
        const QString scheme = shown.isValid() ? shown.scheme() : QString();
        configFail(u"database \"%1\": %2expected sqlite:PATH or postgresql://USER@HOST/NAME"_s.arg(
            shown.isValid() ? shown.toString() : text,
            scheme.isEmpty() ? QString() : u"the database kind \"%1\" is unknown; "_s.arg(scheme)));
    }
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid()) {
        configFail(u"database: not a valid postgresql:// address"_s);
    }
    url.dialect = SqlDialect::postgresql;
    url.host = parsed.host();
    url.port = parsed.port(-1);
    url.user = parsed.userName(QUrl::FullyDecoded);
    url.password = parsed.password(QUrl::FullyDecoded);
    url.name = parsed.path(QUrl::FullyDecoded);
    if (url.name.startsWith(u'/')) {
        url.name = url.name.mid(1);
    }
    if (url.name.isEmpty() || url.name.contains(u'/')) {
        configFail(u"database: the postgresql:// address must name one database"_s);
    }
    QStringList options;
    for (const auto& [key, value] : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded)) {
        // The options are joined into one libpq string: keep each one a single key=value.
        static const QString forbidden = u";= '\\"_s;
        bool clean = !key.isEmpty();
        for (const QChar c : key + value) {
            if (forbidden.contains(c) || c.unicode() < 0x20) {
                clean = false;
            }
        }
        if (!clean) {
            configFail(u"database: option \"%1\" has characters that are not allowed"_s.arg(key));
        }
        options.append(key + u'=' + value);
    }
    url.options = options.join(u';');
    return url;
}

// Rebuilds an address from the parsed parts; ":***" shows that a password was given without
// showing it.
QString DatabaseUrl::redacted() const {
    if (dialect == SqlDialect::sqlite) {
        return u"sqlite:"_s + path;
    }
    QString text = u"postgresql://"_s;
    if (!user.isEmpty()) {
        text += QString::fromLatin1(QUrl::toPercentEncoding(user));
        if (!password.isEmpty()) {
            text += u":***"_s;
        }
        text += u'@';
    }
    // An IPv6 host needs its brackets back, or its colons would run into the port: "::1" with port
    // 5432 becomes "[::1]:5432".
    text += host.contains(u':') ? u'[' + host + u']' : host;
    if (port >= 0) {
        text += u':' + QString::number(port);
    }
    text += u'/' + name;
    if (!options.isEmpty()) {
        // Turns the joined options back into query form. parse refuses semicolons inside keys and
        // values, so each one here is a separator.
        text += u'?' + QString(options).replace(u';', u'&');
    }
    return text;
}

MarketDatabase::MarketDatabase(DatabaseUrl url, int maxConnections,
                               std::chrono::milliseconds connectionWait)
    : m_url(std::move(url))
    , m_instance(nextInstance++)
    , m_maxConnections(std::max(1, maxConnections))
    , m_connectionWait(connectionWait)
    , m_origin(QString::number(QRandomGenerator::system()->generate64(), 16)) {}

MarketDatabase::~MarketDatabase() {
    releaseConnection();
}

void MarketDatabase::releaseConnection() {
    std::vector<std::unique_ptr<PooledConnection>> closing;
    {
        std::lock_guard lock(m_poolMutex);
        closing.swap(m_idle);
        m_open -= static_cast<int>(closing.size());
    }
    m_poolFreed.notify_all();
}

void MarketDatabase::open() {
    const Lease lease(*this);
}

MarketDatabase::Lease::Lease(MarketDatabase& database)
    : m_database(database) {
    const auto held = heldConnections.find(database.m_instance);
    if (held != heldConnections.end()) {
        m_connection = held->second;
        m_nested = true;
        return;
    }
    m_connection = database.acquire().release();
    heldConnections[database.m_instance] = m_connection;
}

MarketDatabase::Lease::~Lease() {
    if (m_nested) {
        return;
    }
    heldConnections.erase(m_database.m_instance);
    m_database.giveBack(std::unique_ptr<PooledConnection>(m_connection));
}

std::unique_ptr<PooledConnection> MarketDatabase::acquire() {
    {
        std::unique_lock lock(m_poolMutex);
        const auto until = std::chrono::steady_clock::now() + m_connectionWait;
        while (m_idle.empty() && m_open >= m_maxConnections) {
            if (m_poolFreed.wait_until(lock, until) == std::cv_status::timeout && m_idle.empty() &&
                m_open >= m_maxConnections) {
                throw DatabaseUnavailable(
                    u"all %1 database connections stayed busy"_s.arg(m_maxConnections)
                        .toStdString());
            }
        }
        if (!m_idle.empty()) {
            std::unique_ptr<PooledConnection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            return connection;
        }
        ++m_open;
    }
    try {
        return connect();
    } catch (...) {
        {
            std::lock_guard lock(m_poolMutex);
            --m_open;
        }
        m_poolFreed.notify_one();
        throw;
    }
}

void MarketDatabase::giveBack(std::unique_ptr<PooledConnection> connection) {
    {
        std::lock_guard lock(m_poolMutex);
        if (connection->broken) {
            --m_open;
        } else {
            m_idle.push_back(std::move(connection));
        }
    }
    // A broken connection is closed outside the lock; its place is free again either way.
    connection.reset();
    m_poolFreed.notify_one();
}

QSqlDatabase MarketDatabase::addConnection(const QString& name,
                                           const QString& applicationName) const {
    QSqlDatabase db;
    if (m_url.dialect == SqlDialect::sqlite) {
        if (!QSqlDatabase::isDriverAvailable(u"QSQLITE"_s)) {
            throw DatabaseError("the Qt SQLite driver (QSQLITE) is not installed", false);
        }
        makePrivateFile(m_url.path);
        db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(m_url.path);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=15000"_s);
        return db;
    }
    if (!QSqlDatabase::isDriverAvailable(u"QPSQL"_s)) {
        throw DatabaseError("the Qt PostgreSQL driver (QPSQL) is not installed", false);
    }
    db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
    db.setHostName(m_url.host);
    if (m_url.port >= 0) {
        db.setPort(m_url.port);
    }
    db.setUserName(m_url.user);
    db.setPassword(m_url.password);
    db.setDatabaseName(m_url.name);
    QString options = u"connect_timeout=10;application_name="_s + applicationName;
    if (!m_url.options.isEmpty()) {
        options += u';' + m_url.options;
    }
    db.setConnectOptions(options);
    return db;
}

std::unique_ptr<PooledConnection> MarketDatabase::connect() {
    if (m_url.dialect == SqlDialect::sqlite) {
        // SQLite counts every allocation in statistics kept under one mutex of the process; the
        // workers' searches allocate much (texts, the full-text index's lists), and would wait
        // for each other there. Nothing reads the statistics. Possible only before SQLite's
        // first use in the process, which the first connection makes.
        static std::once_flag statistics;
        std::call_once(statistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    }
    auto holder = std::make_unique<PooledConnection>();
    holder->name = u"swipeloom-market-%1-%2"_s.arg(m_instance).arg(nextConnection++);
    holder->db = addConnection(holder->name);
    if (!holder->db.open()) {
        const QString message = holder->db.lastError().text();
        throw DatabaseUnavailable(
            u"cannot open %1: %2"_s.arg(m_url.redacted(), message.trimmed()).toStdString());
    }
    if (m_url.dialect == SqlDialect::postgresql) {
        // Statements are prepared once per connection, and after a few runs PostgreSQL may plan
        // one for any value. A search is planned well only for its text: a common word is best
        // read along the order's index, a rare one through the trigram index, and a text without
        // trigrams must not scan the whole trigram index. Planning anew each time costs little
        // beside a round trip.
        QSqlQuery setting(holder->db);
        if (!setting.exec(u"SET plan_cache_mode = force_custom_plan"_s)) {
            throw DatabaseUnavailable(
                u"cannot set up %1: %2"_s.arg(m_url.redacted(), setting.lastError().text())
                    .toStdString());
        }
    }
    // A connection opened while the database cannot be written keeps that state: it serves
    // this one lease and is not kept, so that writes work again once the database does.
    holder->broken = openedReadOnly(holder->db, m_url.dialect);
    if (m_url.dialect == SqlDialect::sqlite) {
        QSqlQuery pragma(holder->db);
        // Readers never wait for the writer, and a killed process leaves every committed
        // transaction in place. Cascading deletes need the foreign keys enforced.
        for (const QString& statement : {u"PRAGMA journal_mode=WAL"_s, u"PRAGMA synchronous=FULL"_s,
                                         u"PRAGMA foreign_keys=ON"_s}) {
            if (!pragma.exec(statement)) {
                throw DatabaseUnavailable(
                    u"cannot set up %1: %2"_s.arg(m_url.redacted(), pragma.lastError().text())
                        .toStdString());
            }
        }
    }
    return holder;
}

Sql MarketDatabase::begin(PooledConnection& connection) {
    Sql sql(connection, m_url.dialect);
    sql.direct(m_url.dialect == SqlDialect::sqlite ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s);
    return sql;
}

void MarketDatabase::commit(Sql& sql) {
    if (sql.m_marketChanged && m_url.dialect == SqlDialect::postgresql) {
        sql.direct(u"NOTIFY "_s + QLatin1String(notificationChannel) + u", '"_s + m_origin +
                   u"'"_s);
    }
    sql.direct(u"COMMIT"_s);
    if (sql.m_marketChanged && m_marketChanged) {
        m_marketChanged();
    }
}

void MarketDatabase::rollback(PooledConnection& connection) {
    if (connection.broken) {
        return;
    }
    QSqlQuery query(connection.db);
    if (!query.exec(u"ROLLBACK"_s)) {
        // A connection that cannot even roll back is of no further use.
        connection.broken = true;
    }
}

// Waits between base and 2 * base - 1 milliseconds: 10 to 19 after the first attempt, 80 to 159
// after the fourth, the last that is followed by another. The random part keeps threads that
// collided from meeting again in step.
void MarketDatabase::backOff(int attempt) {
    thread_local std::minstd_rand random(std::random_device{}());
    const int base = 5 << attempt;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(base + static_cast<int>(random() % static_cast<unsigned>(base))));
}

bool MarketDatabase::changedElsewhere() {
    if (m_url.dialect != SqlDialect::sqlite) {
        return false;
    }
    // One question at a time, on the watcher's own connection: a few microseconds, and never a
    // wait for the pool that the searches and the writers share.
    std::lock_guard lock(m_watchMutex);
    try {
        if (!m_watcher || m_watcher->broken) {
            m_watcher = connect();
            m_seenGeneration = -1;
        }
        Sql sql(*m_watcher, m_url.dialect);
        qint64 version = -1;
        sql.first(u"PRAGMA data_version"_s, {},
                  [&version](const QSqlQuery& row) { version = row.value(0).toLongLong(); });
        // data_version moves with every commit of another connection (sign-in attempts,
        // tokens, sign-ups included); only a moved counter says that what pages show has
        // changed. A new watcher has nothing to compare with.
        if (m_seenGeneration >= 0 && version == m_watcher->dataVersion) {
            return false;
        }
        m_watcher->dataVersion = version;
        qint64 generation = -1;
        sql.first(u"SELECT generation FROM market_generation WHERE id = 1"_s, {},
                  [&generation](const QSqlQuery& row) { generation = row.value(0).toLongLong(); });
        const bool changed = m_seenGeneration < 0 || generation != m_seenGeneration;
        m_seenGeneration = generation;
        return changed;
    } catch (const DatabaseError&) {
        // Unknown: the pages are made anew until the question can be answered again.
        m_watcher.reset();
        return true;
    }
}

void MarketDatabase::migrate(std::optional<int> upTo) {
    write([this, upTo](Sql& sql) {
        if (m_url.dialect == SqlDialect::postgresql) {
            // Processes that start together take turns; the second finds the work done.
            sql.first(u"SELECT pg_advisory_xact_lock(7263541)"_s, {}, [](const QSqlQuery&) {});
            // "already exists, skipping" is expected at every start after the first.
            sql.direct(u"SET LOCAL client_min_messages = warning"_s);
        } else {
            checkSqliteSearch(sql);
        }
        sql.direct(u"CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                   "applied_at BIGINT NOT NULL)"_s);
        int current = 0;
        sql.first(u"SELECT COALESCE(MAX(version), 0) FROM schema_migrations"_s, {},
                  [&current](const QSqlQuery& row) { current = row.value(0).toInt(); });
        for (const Migration& migration : MarketMigrations::all()) {
            if (migration.version <= current || (upTo && migration.version > *upTo)) {
                continue;
            }
            for (const QString& statement : migration.statements(m_url.dialect)) {
                sql.direct(statement);
            }
            if (migration.step) {
                migration.step(sql);
            }
            sql.execute(u"INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)"_s,
                        {migration.version, QDateTime::currentMSecsSinceEpoch()});
        }
    });
    // Statements prepared before the schema changed would keep the old shape.
    releaseConnection();
}

void MarketDatabase::checkSqliteSearch(Sql& sql) {
    // The SQLite that Qt's driver loads is the system's library, which a distribution may build
    // without FTS5; the trigram tokenizer came with SQLite 3.34.
    QString version;
    sql.first(u"SELECT sqlite_version()"_s, {},
              [&version](const QSqlQuery& row) { version = row.value(0).toString(); });
    try {
        sql.direct(u"CREATE VIRTUAL TABLE temp.search_probe USING fts5(t, tokenize='trigram')"_s);
        sql.direct(u"DROP TABLE temp.search_probe"_s);
    } catch (const DatabaseError& error) {
        throw DatabaseError(
            (u"the SQLite library that Qt's SQLite driver uses (version %1) has no FTS5 full-text "
             "search with the trigram tokenizer, which the market's search needs: it takes "
             "SQLite 3.34 or newer built with FTS5 (Debian 12's libsqlite3-0 is)"_s.arg(version))
                    .toStdString() +
                " (" + error.what() + ")",
            false);
    }
}

// Gives 0 for an empty schema_migrations table; a missing table is a DatabaseError.
int MarketDatabase::schemaVersion() {
    return read([](Sql& sql) {
        int version = 0;
        sql.first(u"SELECT COALESCE(MAX(version), 0) FROM schema_migrations"_s, {},
                  [&version](const QSqlQuery& row) { version = row.value(0).toInt(); });
        return version;
    });
}

// Finds or prepares the statement, binds the values by position from 0, and runs it. The query
// comes back still active, and the caller must finish it.
QSqlQuery& Sql::prepared(const QString& statement, const QVariant* values, std::size_t count) {
    auto& slot = m_connection.statements[statement];
    if (!slot) {
        auto query = std::make_unique<QSqlQuery>(m_connection.db);
        // Rows are read once, front to back, so the driver need not keep those already passed. Qt
        // wants this set before the statement is prepared.
        query->setForwardOnly(true);
        if (!query->prepare(statement)) {
            const QSqlError error = query->lastError();
            // Removes the empty slot made by the lookup above. slot dangles from here on, which is
            // harmless because fail does not return.
            m_connection.statements.erase(statement);
            fail(error, statement);
        }
        slot = std::move(query);
    }
    QSqlQuery& query = *slot;
    for (std::size_t i = 0; i < count; ++i) {
        query.bindValue(static_cast<int>(i), values[i]);
    }
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        query.finish();
        fail(error, statement);
    }
    return query;
}

void Sql::fail(const QSqlError& error, const QString& statement) {
    // SQLITE_INTERRUPT from the progress handler; query_canceled from statement_timeout.
    const QString code = error.nativeErrorCode();
    if (m_connection.cancelled && m_connection.cancelled->load() &&
        m_dialect == SqlDialect::sqlite && code == "9"_L1) {
        throw QueryCancelled((u"stopped, its request given up: "_s + statement).toStdString());
    }
    if (m_connection.deadline &&
        (m_dialect == SqlDialect::sqlite ? code == "9"_L1 : code == "57014"_L1)) {
        throw QueryTimedOut((u"stopped after its time limit: "_s + statement).toStdString());
    }
    bool lostConnection = false;
    const bool transient = transientError(m_dialect, error, &lostConnection);
    if (lostConnection) {
        m_connection.broken = true;
    }
    throw DatabaseError(
        (error.text() + u" ["_s + error.nativeErrorCode() + u"] in: "_s + statement).toStdString(),
        transient);
}

int Sql::execute(const QString& statement, std::initializer_list<QVariant> values) {
    QSqlQuery& query = prepared(statement, values);
    // Read before finish, since Qt gives -1 for a query that is no longer active.
    const int affected = query.numRowsAffected();
    query.finish();
    return affected;
}

int Sql::execute(const QString& statement, const QVariantList& values) {
    QSqlQuery& query =
        prepared(statement, values.constData(), static_cast<std::size_t>(values.size()));
    const int affected = query.numRowsAffected();
    query.finish();
    return affected;
}

void Sql::forEach(const QString& statement, std::initializer_list<QVariant> values,
                  const std::function<void(const QSqlQuery&)>& row) {
    readRows(prepared(statement, values), statement, row);
}

void Sql::forEach(const QString& statement, const QVariantList& values,
                  const std::function<void(const QSqlQuery&)>& row) {
    readRows(prepared(statement, values.constData(), static_cast<std::size_t>(values.size())),
             statement, row);
}

void Sql::readRows(QSqlQuery& query, const QString& statement,
                   const std::function<void(const QSqlQuery&)>& row) {
    while (query.next()) {
        row(query);
    }
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid()) {
        fail(error, statement);
    }
}

bool Sql::first(const QString& statement, std::initializer_list<QVariant> values,
                const std::function<void(const QSqlQuery&)>& row) {
    QSqlQuery& query = prepared(statement, values);
    const bool found = query.next();
    if (found) {
        row(query);
    }
    const QSqlError error = query.lastError();
    query.finish();
    // An error matters only when no row came; otherwise the row has already been handed over.
    if (!found && error.isValid()) {
        fail(error, statement);
    }
    return found;
}

// Uses a fresh query outside the cache and takes no values, so the text must be complete SQL.
void Sql::direct(const QString& statement) {
    QSqlQuery query(m_connection.db);
    if (!query.exec(statement)) {
        fail(query.lastError(), statement);
    }
}

// Only sets a flag for commit to read. Each attempt of write has its own Sql, so a rolled-back
// attempt leaves no mark, and inside read the flag has no effect.
void Sql::marketChanged() {
    m_marketChanged = true;
}

namespace {

sqlite3* sqliteHandle(QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Called by SQLite every few hundred steps of a statement: non-zero stops it.
int pastDeadline(void* pooled) {
    const auto& connection = *static_cast<PooledConnection*>(pooled);
    if (connection.cancelled && connection.cancelled->load(std::memory_order_relaxed)) {
        return 1;
    }
    return connection.deadline && std::chrono::steady_clock::now() > *connection.deadline ? 1 : 0;
}

} // namespace

Sql::TimeLimit::TimeLimit(Sql& sql, std::chrono::milliseconds limit,
                          const std::atomic<bool>* cancelled)
    : m_sql(sql) {
    PooledConnection& connection = sql.m_connection;
    connection.deadline = std::chrono::steady_clock::now() + limit;
    connection.cancelled = cancelled;
    if (sql.m_dialect == SqlDialect::sqlite) {
        if (sqlite3* handle = sqliteHandle(connection.db)) {
            sqlite3_progress_handler(handle, 500, &pastDeadline, &connection);
        }
        return;
    }
    sql.direct(u"SET statement_timeout = %1"_s.arg(std::max<qint64>(1, limit.count())));
}

Sql::TimeLimit::~TimeLimit() {
    PooledConnection& connection = m_sql.m_connection;
    connection.deadline.reset();
    connection.cancelled = nullptr;
    if (m_sql.m_dialect == SqlDialect::sqlite) {
        if (sqlite3* handle = sqliteHandle(connection.db)) {
            sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        }
        return;
    }
    if (connection.broken) {
        return;
    }
    QSqlQuery query(connection.db);
    if (!query.exec(u"RESET statement_timeout"_s)) {
        // A connection that would keep the limit is not lent again.
        connection.broken = true;
    }
}
