#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

enum class SqlDialect { sqlite, postgresql };

// "sqlite:PATH" or "postgresql://[USER[:PASSWORD]@][HOST][:PORT]/NAME[?OPTION=VALUE&...]".
struct DatabaseUrl {
    SqlDialect dialect = SqlDialect::sqlite;
    QString path;
    QString host;
    int port = -1;
    QString user;
    QString password;
    QString name;
    // libpq options ("sslmode=require;host=/run/postgresql").
    QString options;

    // Throws ConfigError.
    static DatabaseUrl parse(const QString& text);
    // The address with the password left out, fit for logs.
    QString redacted() const;
};

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string& message, bool transient)
        : std::runtime_error(message)
        , m_transient(transient) {}
    // A lock, a serialization conflict, a race on a unique key or a lost connection: the same
    // transaction may succeed when run again.
    bool transient() const { return m_transient; }

private:
    bool m_transient;
};

// The database cannot be reached or took no more connections, or every connection of this
// process stayed busy for the whole wait: the request may succeed a moment later.
class DatabaseUnavailable : public DatabaseError {
public:
    explicit DatabaseUnavailable(const std::string& message)
        : DatabaseError(message, false) {}
};

// A statement ran past the time limit its Sql was given, and was stopped.
class QueryTimedOut : public DatabaseError {
public:
    explicit QueryTimedOut(const std::string& message)
        : DatabaseError(message, false) {}
};

// A statement was stopped because the request it worked for was given up (its client left).
class QueryCancelled : public DatabaseError {
public:
    explicit QueryCancelled(const std::string& message)
        : DatabaseError(message, false) {}
};

struct PooledConnection;

// One transaction (or one autocommit read) on a connection lent by the pool. Statements are
// prepared once per connection and reused; every value travels as a bound parameter.
class Sql {
public:
    SqlDialect dialect() const { return m_dialect; }

    // Rows affected.
    int execute(const QString& statement, std::initializer_list<QVariant> values = {});
    // The same with values made at run time (rows of a bulk insert).
    int execute(const QString& statement, const QVariantList& values);
    // Calls row for every row of the result.
    void forEach(const QString& statement, std::initializer_list<QVariant> values,
                 const std::function<void(const QSqlQuery&)>& row);
    // The same with values made at run time.
    void forEach(const QString& statement, const QVariantList& values,
                 const std::function<void(const QSqlQuery&)>& row);
    // Calls row for the first row; false when there is none.
    bool first(const QString& statement, std::initializer_list<QVariant> values,
               const std::function<void(const QSqlQuery&)>& row);
    // Statements that cannot be prepared (schema changes, transaction control, NOTIFY).
    void direct(const QString& statement);

    // The market's pages change when this transaction commits: other server processes on the
    // same database are told, and this one drops its cached pages.
    void marketChanged();

    // While it lives, every statement of the Sql that runs longer than the limit is stopped and
    // fails with QueryTimedOut (SQLite: a progress handler; PostgreSQL: statement_timeout). On
    // SQLite a statement also stops, failing with QueryCancelled, as soon as the flag (when
    // given) is raised; on PostgreSQL the time limit bounds it.
    class TimeLimit {
    public:
        TimeLimit(Sql& sql, std::chrono::milliseconds limit,
                  const std::atomic<bool>* cancelled = nullptr);
        ~TimeLimit();
        TimeLimit(const TimeLimit&) = delete;
        TimeLimit& operator=(const TimeLimit&) = delete;

    private:
        Sql& m_sql;
    };

    // Picks the statement for the dialect.
    QString pick(const QString& sqlite, const QString& postgresql) const {
        return m_dialect == SqlDialect::sqlite ? sqlite : postgresql;
    }

private:
    friend class MarketDatabase;
    Sql(PooledConnection& connection, SqlDialect dialect)
        : m_connection(connection)
        , m_dialect(dialect) {}
    QSqlQuery& prepared(const QString& statement, const QVariant* values, std::size_t count);
    QSqlQuery& prepared(const QString& statement, std::initializer_list<QVariant> values) {
        return prepared(statement, values.begin(), values.size());
    }
    void readRows(QSqlQuery& query, const QString& statement,
                  const std::function<void(const QSqlQuery&)>& row);
    [[noreturn]] void fail(const QSqlError& error, const QString& statement);

    PooledConnection& m_connection;
    SqlDialect m_dialect;
    bool m_marketChanged = false;
};

// The database of the market: a bounded pool of connections shared by the threads of the
// process (opened when first needed), numbered schema migrations, and transactions that are run
// again after a transient failure. A connection is used by one thread at a time; Qt's SQLite and
// PostgreSQL drivers keep no state of the thread that opened them.
class MarketDatabase {
public:
    // At most maxConnections connections at once; a caller waits up to connectionWait for one.
    explicit MarketDatabase(DatabaseUrl url, int maxConnections = 1,
                            std::chrono::milliseconds connectionWait = std::chrono::seconds(5));
    ~MarketDatabase();
    MarketDatabase(const MarketDatabase&) = delete;
    MarketDatabase& operator=(const MarketDatabase&) = delete;

    SqlDialect dialect() const { return m_url.dialect; }
    const DatabaseUrl& url() const { return m_url; }

    // Opens a connection of the pool (throws DatabaseUnavailable when it cannot).
    void open();
    // A connection of its own under the given name, set up but not opened (for listening to
    // notifications on an event loop). PostgreSQL lists it under the application name.
    QSqlDatabase
    addConnection(const QString& name,
                  const QString& applicationName = QStringLiteral("swipeloom-market")) const;
    // Closes the pool's connections that no caller holds (before the process ends).
    void releaseConnection();
    int maxConnections() const { return m_maxConnections; }
    // Brings the schema to the newest version (or to version upTo, for a database as an older
    // release left it); several processes may start at once. On SQLite it first checks that the
    // library Qt's driver uses has what the search needs (FTS5 with the trigram tokenizer).
    void migrate(std::optional<int> upTo = std::nullopt);
    int schemaVersion();

    // Called after a transaction that changed the market has committed.
    void setMarketChangedHandler(std::function<void()> handler) {
        m_marketChanged = std::move(handler);
    }

    // Runs body in a write transaction (SQLite: BEGIN IMMEDIATE, so that writers queue instead
    // of failing on a lock upgrade), again after a transient failure, at most five times.
    template <typename F>
    auto write(F&& body) -> std::invoke_result_t<F, Sql&> {
        using Result = std::invoke_result_t<F, Sql&>;
        for (int attempt = 1;; ++attempt) {
            try {
                // SQLite takes one writer at a time. The writers of this process wait for their
                // turn here, in order and holding no connection, rather than in SQLite's busy
                // wait, which sleeps in growing steps and turns a queue of writers into seconds
                // of waiting. Writers of other processes still meet the busy timeout.
                std::unique_lock turn(m_writers, std::defer_lock);
                if (m_url.dialect == SqlDialect::sqlite) {
                    turn.lock();
                }
                const Lease lease(*this);
                Sql sql = begin(lease.connection());
                try {
                    if constexpr (std::is_void_v<Result>) {
                        body(sql);
                        commit(sql);
                        return;
                    } else {
                        Result result = body(sql);
                        commit(sql);
                        return result;
                    }
                } catch (...) {
                    rollback(lease.connection());
                    throw;
                }
            } catch (const DatabaseError& error) {
                if (!error.transient() || attempt >= 5) {
                    throw;
                }
                backOff(attempt);
            }
        }
    }

    // Runs body outside a transaction: each statement sees the newest committed state.
    template <typename F>
    auto read(F&& body) -> std::invoke_result_t<F, Sql&> {
        for (int attempt = 1;; ++attempt) {
            try {
                const Lease lease(*this);
                Sql sql(lease.connection(), m_url.dialect);
                return body(sql);
            } catch (const DatabaseError& error) {
                if (!error.transient() || attempt >= 5) {
                    throw;
                }
                backOff(attempt);
            }
        }
    }

    // SQLite only: whether the pages cached may be older than a commit that changed what pages
    // show (the market_generation counter moved) made by any connection, of this process or
    // another, since the last question; the first question answers true. It is asked on a
    // connection of its own, not one of the pool's, so that cached pages are served while every
    // pooled connection is busy. PostgreSQL answers false; its changes arrive as notifications.
    bool changedElsewhere();

    static constexpr const char* notificationChannel = "swipeloom_market";
    // The payload of this object's notifications: a listener of the same process, which has
    // already dropped its pages at the commit, tells its own from other processes'.
    const QString& notificationOrigin() const { return m_origin; }

private:
    // A connection of the pool held for one read or transaction. A thread that already holds
    // one (a read inside a transaction) is lent the same.
    class Lease {
    public:
        explicit Lease(MarketDatabase& database);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PooledConnection& connection() const { return *m_connection; }

    private:
        MarketDatabase& m_database;
        PooledConnection* m_connection = nullptr;
        bool m_nested = false;
    };

    std::unique_ptr<PooledConnection> acquire();
    void giveBack(std::unique_ptr<PooledConnection> connection);
    std::unique_ptr<PooledConnection> connect();
    static void checkSqliteSearch(Sql& sql);
    Sql begin(PooledConnection& connection);
    void commit(Sql& sql);
    void rollback(PooledConnection& connection);
    static void backOff(int attempt);

    DatabaseUrl m_url;
    const int m_instance;
    const int m_maxConnections;
    const std::chrono::milliseconds m_connectionWait;
    const QString m_origin;
    std::function<void()> m_marketChanged;

    // The connection that watches for market changes, and what it saw last.
    std::mutex m_watchMutex;
    std::unique_ptr<PooledConnection> m_watcher;
    qint64 m_seenGeneration = -1;

    std::mutex m_writers;
    std::mutex m_poolMutex;
    std::condition_variable m_poolFreed;
    std::vector<std::unique_ptr<PooledConnection>> m_idle;
    int m_open = 0;
};
