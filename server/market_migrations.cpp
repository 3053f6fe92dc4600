#include "market_migrations.h"

#include "market_requests.h"
#include "market_search.h"
#include "market_store.h"
#include "swipeloom_api/models/bindings_summary.h"

#include <map>

using namespace Qt::StringLiterals;

QStringList Migration::statements(SqlDialect dialect) const {
    QStringList result;
    // Each template is copied, because replace changes the string in place and the shared list
    // must stay as it is.
    for (QString statement : templates) {
        if (dialect == SqlDialect::sqlite) {
            // The placeholder covers the type and the key together: "id %ID%" becomes "id INTEGER
            // PRIMARY KEY AUTOINCREMENT". SQLite numbers rows by itself only for exactly INTEGER
            // PRIMARY KEY, and AUTOINCREMENT keeps the ids of deleted rows from being used again.
            statement.replace(u"%ID%"_s, u"INTEGER PRIMARY KEY AUTOINCREMENT"_s);
            statement.replace(u"%BIGINT%"_s, u"INTEGER"_s);
            statement.replace(u"%REAL%"_s, u"REAL"_s);
        } else {
            statement.replace(u"%ID%"_s, u"BIGSERIAL PRIMARY KEY"_s);
            // PostgreSQL's INTEGER has 32 bits and ends at 2147483647, which is under 25 days in
            // milliseconds, so times need BIGINT. SQLite's INTEGER already holds 64 bits.
            statement.replace(u"%BIGINT%"_s, u"BIGINT"_s);
            // REAL is a 4-byte number in PostgreSQL but 8 bytes in SQLite; DOUBLE PRECISION gives
            // scores the same precision in both.
            statement.replace(u"%REAL%"_s, u"DOUBLE PRECISION"_s);
        }
        result.append(statement);
    }
    return result;
}

const std::vector<Migration>& MarketMigrations::all() {
    // Times are milliseconds since the epoch; flags are 0 or 1.
    static const std::vector<Migration> migrations{
        {1,
         {
             u"CREATE TABLE users ("
             "id %ID%, "
             "email TEXT NOT NULL UNIQUE, "
             "secret_hash TEXT NOT NULL, "
             "blocked INTEGER NOT NULL DEFAULT 0, "
             "created_at %BIGINT% NOT NULL, "
             "updated_at %BIGINT% NOT NULL)"_s,

             u"CREATE TABLE tokens ("
             "token_hash TEXT PRIMARY KEY, "
             "user_id %BIGINT% NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
             "created_at %BIGINT% NOT NULL, "
             "expires_at %BIGINT% NOT NULL)"_s,
             u"CREATE INDEX tokens_user ON tokens (user_id)"_s,
             u"CREATE INDEX tokens_expiry ON tokens (expires_at)"_s,

             u"CREATE TABLE signups ("
             "token_hash TEXT PRIMARY KEY, "
             "email TEXT NOT NULL, "
             "secret_hash TEXT NOT NULL, "
             "created_at %BIGINT% NOT NULL, "
             "expires_at %BIGINT% NOT NULL)"_s,
             u"CREATE INDEX signups_email ON signups (email)"_s,
             u"CREATE INDEX signups_expiry ON signups (expires_at)"_s,

             u"CREATE TABLE schemes ("
             "id %ID%, "
             "uuid TEXT NOT NULL UNIQUE, "
             "user_id %BIGINT% NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
             "name TEXT NOT NULL UNIQUE, "
             "description TEXT NOT NULL, "
             "gestures TEXT NOT NULL, "
             "shared INTEGER NOT NULL, "
             "likes %BIGINT% NOT NULL DEFAULT 0, "
             "downloads %BIGINT% NOT NULL DEFAULT 0, "
             "score %REAL% NOT NULL DEFAULT 0, "
             "created_at %BIGINT% NOT NULL, "
             "updated_at %BIGINT% NOT NULL, "
             "shared_at %BIGINT%)"_s,
             u"CREATE INDEX schemes_user ON schemes (user_id, updated_at DESC, id DESC)"_s,
             // One index per market order, holding the shared schemes only.
             u"CREATE INDEX schemes_market_updated ON schemes (updated_at DESC, id DESC) "
             "WHERE shared = 1"_s,
             u"CREATE INDEX schemes_market_likes ON schemes (likes DESC, id DESC) "
             "WHERE shared = 1"_s,
             u"CREATE INDEX schemes_market_downloads ON schemes (downloads DESC, id DESC) "
             "WHERE shared = 1"_s,
             u"CREATE INDEX schemes_market_recommend ON schemes (score DESC, id DESC) "
             "WHERE shared = 1"_s,

             u"CREATE TABLE likes ("
             "user_id %BIGINT% NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
             "scheme_id %BIGINT% NOT NULL REFERENCES schemes(id) ON DELETE CASCADE, "
             "created_at %BIGINT% NOT NULL, "
             "PRIMARY KEY (user_id, scheme_id))"_s,
             u"CREATE INDEX likes_scheme ON likes (scheme_id)"_s,

             u"CREATE TABLE downloads ("
             "user_id %BIGINT% NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
             "scheme_id %BIGINT% NOT NULL REFERENCES schemes(id) ON DELETE CASCADE, "
             "downloaded_at %BIGINT% NOT NULL, "
             "PRIMARY KEY (user_id, scheme_id))"_s,
             u"CREATE INDEX downloads_scheme ON downloads (scheme_id)"_s,

             u"CREATE TABLE anonymous_downloads ("
             "scheme_id %BIGINT% NOT NULL REFERENCES schemes(id) ON DELETE CASCADE, "
             "client_key TEXT NOT NULL, "
             "created_at %BIGINT% NOT NULL, "
             "PRIMARY KEY (scheme_id, client_key))"_s,

             u"CREATE TABLE app_versions ("
             "id %ID%, "
             "version_name TEXT NOT NULL, "
             "version_code %BIGINT% NOT NULL, "
             "created_at %BIGINT% NOT NULL, "
             "updated_at %BIGINT% NOT NULL)"_s,

             u"CREATE TABLE login_attempts ("
             "attempt_key TEXT PRIMARY KEY, "
             "window_start %BIGINT% NOT NULL, "
             "attempts INTEGER NOT NULL)"_s,

             u"CREATE TABLE server_keys ("
             "name TEXT PRIMARY KEY, "
             "value TEXT NOT NULL)"_s,
         }},
        // Schemes the operator took out of the market, with the sharing their owner had chosen.
        {2,
         {
             u"CREATE TABLE hidden_schemes ("
             "scheme_id %BIGINT% PRIMARY KEY REFERENCES schemes(id) ON DELETE CASCADE, "
             "shared INTEGER NOT NULL, "
             "hidden_at %BIGINT% NOT NULL)"_s,
         }},
        // One account per address whatever its letter case: accounts are found by the address
        // in lower case; duplicates found on the way are kept, blocked, for the operator.
        {3,
         {
             u"ALTER TABLE users ADD COLUMN email_key TEXT"_s,
             u"ALTER TABLE users ADD COLUMN duplicate_of %BIGINT%"_s,
         },
         &MarketMigrations::foldEmailCase},
        // The number of bindings that run a command line, shown in the lists.
        {4,
         {
             u"ALTER TABLE schemes ADD COLUMN command_lines %BIGINT% NOT NULL DEFAULT 0"_s,
         },
         &MarketMigrations::countCommandLines},
        // Searching names and descriptions: their folded text, and a trigram index over it. The
        // text has a table of its own: a like or a download rewrites the scheme's row (and on
        // PostgreSQL enters a new version of it into every index), which must not rewrite a
        // text as long as the description nor its thousands of trigrams.
        {5,
         {
             u"CREATE TABLE search_texts ("
             "scheme_id %BIGINT% PRIMARY KEY REFERENCES schemes(id) ON DELETE CASCADE, "
             "search_text TEXT NOT NULL)"_s,
         },
         &MarketMigrations::indexSearchText},
        // SQLite: a count of the changes to what pages show, so that a server can tell them from
        // the other writes (sign-in attempts, tokens, sign-ups) that move the database's own
        // data_version.
        // What each scheme takes of its account's storage, which the account's limits count.
        {6,
         {
             u"ALTER TABLE schemes ADD COLUMN stored_bytes %BIGINT% NOT NULL DEFAULT 0"_s,
         },
         &MarketMigrations::countStorage},
        // Versions: every upload of a scheme its author already has in the market is its next
        // version; the bindings of the newest versions are kept with what each changed.
        {7,
         {
             u"ALTER TABLE schemes ADD COLUMN version %BIGINT% NOT NULL DEFAULT 1"_s,
             u"CREATE TABLE scheme_versions ("
             "scheme_id %BIGINT% NOT NULL REFERENCES schemes(id) ON DELETE CASCADE, "
             "version %BIGINT% NOT NULL, "
             "created_at %BIGINT% NOT NULL, "
             "note TEXT NOT NULL, "
             "gestures TEXT NOT NULL, "
             "bindings %BIGINT% NOT NULL, "
             "command_lines %BIGINT% NOT NULL, "
             "added %BIGINT% NOT NULL, "
             "removed %BIGINT% NOT NULL, "
             "changed %BIGINT% NOT NULL, "
             "PRIMARY KEY (scheme_id, version))"_s,
             // The update check finds hundreds of schemes by uuid at once: what it reads of them
             // is in the index, so no row of the table itself is read.
             u"CREATE INDEX schemes_held ON schemes (uuid, version, shared, user_id, shared_at)"_s,
         },
         &MarketMigrations::firstVersions},
        // Public display names (unique whatever their letter case; accounts that chose none
        // show a generated one), and the reports of users on schemes. A scheme hidden because
        // enough accounts reported it is marked so: the operator's review decides.
        {8,
         {
             u"ALTER TABLE users ADD COLUMN display_name TEXT"_s,
             u"ALTER TABLE users ADD COLUMN display_key TEXT"_s,
             u"CREATE UNIQUE INDEX users_display_key ON users (display_key)"_s,
             u"ALTER TABLE hidden_schemes ADD COLUMN by_reports INTEGER NOT NULL DEFAULT 0"_s,
             u"CREATE TABLE reports ("
             "id %ID%, "
             "scheme_id %BIGINT% NOT NULL REFERENCES schemes(id) ON DELETE CASCADE, "
             "reporter_id %BIGINT% NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
             "reason TEXT NOT NULL, "
             "note TEXT NOT NULL, "
             "state TEXT NOT NULL DEFAULT 'open', "
             "created_at %BIGINT% NOT NULL, "
             "reviewed_at %BIGINT%, "
             "UNIQUE (scheme_id, reporter_id))"_s,
             u"CREATE INDEX reports_reporter ON reports (reporter_id, created_at)"_s,
             u"CREATE INDEX reports_state ON reports (state, scheme_id)"_s,
         }},
        // What each scheme's commands do and what its bindings need of a desktop, as the lists
        // carry it (BindingsSummary's text).
        {9,
         {
             u"ALTER TABLE schemes ADD COLUMN listing TEXT NOT NULL DEFAULT '{}'"_s,
         },
         &MarketMigrations::summarizeBindings},
    };
    return migrations;
}

void MarketMigrations::foldEmailCase(Sql& sql) {
    struct Account {
        qint64 id;
        QString email;
    };
    std::vector<Account> accounts;
    sql.forEach(u"SELECT id, email FROM users ORDER BY created_at, id"_s, {},
                [&accounts](const QSqlQuery& row) {
                    accounts.push_back({row.value(0).toLongLong(), row.value(1).toString()});
                });
    std::map<QString, qint64> owners;
    for (const Account& account : accounts) {
        const QString key = MarketRequests::foldedEmail(account.email);
        const auto [owner, first] = owners.emplace(key, account.id);
        if (first) {
            sql.execute(u"UPDATE users SET email_key = ? WHERE id = ?"_s, {key, account.id});
        } else {
            sql.execute(u"UPDATE users SET duplicate_of = ?, blocked = 1 WHERE id = ?"_s,
                        {owner->second, account.id});
            sql.execute(u"DELETE FROM tokens WHERE user_id = ?"_s, {account.id});
        }
    }
    sql.direct(u"CREATE UNIQUE INDEX users_folded_email ON users (email_key)"_s);
}

void MarketMigrations::countCommandLines(Sql& sql) {
    std::vector<std::pair<qint64, QString>> schemes;
    sql.forEach(u"SELECT id, gestures FROM schemes"_s, {}, [&schemes](const QSqlQuery& row) {
        schemes.emplace_back(row.value(0).toLongLong(), row.value(1).toString());
    });
    for (const auto& [id, gestures] : schemes) {
        const qint64 count = MarketRequests::commandLinesOf(gestures);
        if (count > 0) {
            sql.execute(u"UPDATE schemes SET command_lines = ? WHERE id = ?"_s, {count, id});
        }
    }
}

void MarketMigrations::summarizeBindings(Sql& sql) {
    std::vector<std::pair<qint64, QString>> schemes;
    sql.forEach(u"SELECT id, gestures FROM schemes"_s, {}, [&schemes](const QSqlQuery& row) {
        schemes.emplace_back(row.value(0).toLongLong(), row.value(1).toString());
    });
    for (const auto& [id, gestures] : schemes) {
        sql.execute(u"UPDATE schemes SET listing = ? WHERE id = ?"_s,
                    {swipeloom_api::BindingsSummary::ofGesturesText(gestures).toText(), id});
    }
}

void MarketMigrations::firstVersions(Sql& sql) {
    struct Stored {
        qint64 id;
        qint64 updatedAt;
        QString gestures;
    };
    std::vector<Stored> schemes;
    sql.forEach(u"SELECT id, updated_at, gestures FROM schemes"_s, {},
                [&schemes](const QSqlQuery& row) {
                    schemes.push_back({row.value(0).toLongLong(), row.value(1).toLongLong(),
                                       row.value(2).toString()});
                });
    for (const Stored& scheme : schemes) {
        MarketStore::storeVersion(sql, scheme.id, 1, scheme.updatedAt, QString(), QString(),
                                  scheme.gestures);
    }
}

void MarketMigrations::indexSearchText(Sql& sql) {
    if (sql.dialect() == SqlDialect::postgresql) {
        try {
            sql.direct(u"CREATE EXTENSION IF NOT EXISTS pg_trgm"_s);
        } catch (const DatabaseError& error) {
            throw DatabaseError(
                std::string("the search index needs PostgreSQL's extension pg_trgm, which could "
                            "not be created: ") +
                    error.what() +
                    " -- it comes with PostgreSQL (Debian: postgresql-contrib) and is trusted, "
                    "so the database's owner can create it; otherwise a superuser can run "
                    "'CREATE EXTENSION pg_trgm;' in the market's database",
                false);
        }
        sql.direct(u"ALTER TABLE search_texts ADD COLUMN search_grams TEXT[] NOT NULL"_s);
        MarketSearch::storeAll(sql);
        // The planner weighs the two indexes against the orders' with the statistics it keeps
        // of the columns.
        sql.direct(u"CREATE INDEX search_texts_trigrams ON search_texts "
                   "USING gin (search_text gin_trgm_ops)"_s);
        sql.direct(u"CREATE INDEX search_texts_short ON search_texts USING gin (search_grams)"_s);
        return;
    }
    // FTS5 reads the text from search_texts (external content); the triggers keep the index in
    // step with every insert, change of the text and deletion (the scheme's deletion cascades
    // to its text), whichever statement makes it. The text is folded already, so the tokenizer
    // compares it as it is.
    sql.direct(u"CREATE VIRTUAL TABLE schemes_search USING fts5(search_text, "
               "content='search_texts', content_rowid='scheme_id', "
               "tokenize='trigram case_sensitive 1')"_s);
    sql.direct(u"CREATE TRIGGER schemes_search_insert AFTER INSERT ON search_texts BEGIN "
               "INSERT INTO schemes_search (rowid, search_text) "
               "VALUES (new.scheme_id, new.search_text); END"_s);
    sql.direct(u"CREATE TRIGGER schemes_search_delete AFTER DELETE ON search_texts BEGIN "
               "INSERT INTO schemes_search (schemes_search, rowid, search_text) "
               "VALUES ('delete', old.scheme_id, old.search_text); END"_s);
    sql.direct(u"CREATE TRIGGER schemes_search_update AFTER UPDATE OF search_text ON search_texts "
               "BEGIN INSERT INTO schemes_search (schemes_search, rowid, search_text) "
               "VALUES ('delete', old.scheme_id, old.search_text); "
               "INSERT INTO schemes_search (rowid, search_text) "
               "VALUES (new.scheme_id, new.search_text); END"_s);
    // The index's terms (the trigrams) with the schemes that hold them, in the order of the
    // terms: texts of one or two characters are found as the starts of trigrams.
    sql.direct(u"CREATE VIRTUAL TABLE schemes_search_terms USING "
               "fts5vocab(schemes_search, 'instance')"_s);
    MarketSearch::storeAll(sql);
}

void MarketMigrations::countStorage(Sql& sql) {
    struct Stored {
        qint64 id;
        qint64 bytes;
    };
    std::vector<Stored> schemes;
    sql.forEach(u"SELECT id, name, description, gestures FROM schemes"_s, {},
                [&schemes](const QSqlQuery& row) {
                    schemes.push_back(
                        {row.value(0).toLongLong(),
                         SchemeUpload::storedBytes(row.value(1).toString(), row.value(2).toString(),
                                                   row.value(3).toString())});
                });
    for (const Stored& scheme : schemes) {
        sql.execute(u"UPDATE schemes SET stored_bytes = ? WHERE id = ?"_s,
                    {scheme.bytes, scheme.id});
    }
    if (sql.dialect() == SqlDialect::postgresql) {
        // Its servers learn of market changes from notifications.
        return;
    }
    sql.direct(u"CREATE TABLE market_generation (id INTEGER PRIMARY KEY CHECK (id = 1), "
               "generation INTEGER NOT NULL)"_s);
    sql.direct(u"INSERT INTO market_generation (id, generation) VALUES (1, 0)"_s);
    // Triggers count whatever writes the tables (a server, the administration commands, a
    // hand-made statement); cascading deletes fire them too.
    for (const QString& table : {u"schemes"_s, u"search_texts"_s, u"hidden_schemes"_s}) {
        for (const QString& event : {u"INSERT"_s, u"UPDATE"_s, u"DELETE"_s}) {
            sql.direct(u"CREATE TRIGGER %1_%2_counted AFTER %3 ON %1 BEGIN "
                       "UPDATE market_generation SET generation = generation + 1 WHERE id = 1; "
                       "END"_s.arg(table, event.toLower(), event));
        }
    }
}
