#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <type_traits>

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

struct ThreadConnection;

// One transaction (or one autocommit read) on the calling thread's connection. Statements are
// prepared once per thread and reused; every value travels as a bound parameter.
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
    // Calls row for the first row; false when there is none.
    bool first(const QString& statement, std::initializer_list<QVariant> values,
               const std::function<void(const QSqlQuery&)>& row);
    // Statements that cannot be prepared (schema changes, transaction control, NOTIFY).
    void direct(const QString& statement);

    // The market's pages change when this transaction commits: other server processes on the
    // same database are told, and this one drops its cached pages.
    void marketChanged();

    // Picks the statement for the dialect.
    QString pick(const QString& sqlite, const QString& postgresql) const {
        return m_dialect == SqlDialect::sqlite ? sqlite : postgresql;
    }

private:
    friend class MarketDatabase;
    Sql(ThreadConnection& connection, SqlDialect dialect)
        : m_connection(connection)
        , m_dialect(dialect) {}
    QSqlQuery& prepared(const QString& statement, const QVariant* values, std::size_t count);
    QSqlQuery& prepared(const QString& statement, std::initializer_list<QVariant> values) {
        return prepared(statement, values.begin(), values.size());
    }
    [[noreturn]] void fail(const QSqlError& error, const QString& statement);

    ThreadConnection& m_connection;
    SqlDialect m_dialect;
    bool m_marketChanged = false;
};

// The database of the market: one connection per thread, opened on first use, numbered schema
// migrations, and transactions that are run again after a transient failure.
class MarketDatabase {
public:
    explicit MarketDatabase(DatabaseUrl url);
    ~MarketDatabase();
    MarketDatabase(const MarketDatabase&) = delete;
    MarketDatabase& operator=(const MarketDatabase&) = delete;

    SqlDialect dialect() const { return m_url.dialect; }
    const DatabaseUrl& url() const { return m_url; }

    // Opens the calling thread's connection (throws DatabaseError when it cannot).
    void open();
    // A connection of its own under the given name, set up but not opened (for listening to
    // notifications on an event loop).
    QSqlDatabase addConnection(const QString& name) const;
    // Closes the calling thread's connection; worker threads call it before they end.
    void releaseConnection();
    // Brings the schema to the newest version; several processes may start at once.
    void migrate();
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
                Sql sql = begin();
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
                    rollback();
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
                Sql sql = session();
                return body(sql);
            } catch (const DatabaseError& error) {
                if (!error.transient() || attempt >= 5) {
                    throw;
                }
                backOff(attempt);
            }
        }
    }

    // SQLite only: whether another connection (thread or process) has committed since this
    // thread last asked. PostgreSQL answers false; its changes arrive as notifications.
    bool changedElsewhere();

    static constexpr const char* notificationChannel = "swipeloom_market";

private:
    ThreadConnection& connection();
    Sql session();
    Sql begin();
    void commit(Sql& sql);
    void rollback();
    static void backOff(int attempt);

    DatabaseUrl m_url;
    const int m_instance;
    std::function<void()> m_marketChanged;
};
