#pragma once

#include "market_database.h"

#include <QStringList>
#include <functional>
#include <vector>

struct Migration {
    int version;
    // Statements written once for both dialects; %ID%, %BIGINT% and %REAL% become each
    // dialect's types.
    QStringList templates;
    // Work that SQL alone cannot do the same way on both databases, run after the statements in
    // the same transaction.
    std::function<void(Sql&)> step = {};

    QStringList statements(SqlDialect dialect) const;
};

// The schema's history. Append only: a released migration is never edited.
class MarketMigrations {
public:
    static const std::vector<Migration>& all();

    // Gives every account the key of its e-mail address in lower case. Where addresses differ
    // only in letter case, the oldest account keeps the address; the others are blocked, lose
    // their tokens, and are marked as duplicates of it for the operator to review.
    static void foldEmailCase(Sql& sql);
    // Counts the command lines of every stored scheme's bindings.
    static void countCommandLines(Sql& sql);
    // Stores every scheme's folded search text and builds the trigram index over it: FTS5, kept
    // in step by triggers, on SQLite; pg_trgm's GIN index on PostgreSQL, with a GIN index of
    // the texts' short substrings beside it.
    static void indexSearchText(Sql& sql);
    // Stores every scheme's BindingsSummary: the marks of its commands and its bindings'
    // gestures and kinds.
    static void summarizeBindings(Sql& sql);
    // Makes every stored scheme's bindings its first version.
    static void firstVersions(Sql& sql);
    // What every stored scheme takes of its account's storage; then, on SQLite, the
    // market_generation counter, raised by triggers on every change to the schemes, their search
    // texts and their hiding.
    static void countStorage(Sql& sql);
};
