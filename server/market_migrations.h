#pragma once

#include "market_database.h"

#include <QStringList>
#include <vector>

struct Migration {
    int version;
    // Statements written once for both dialects; %ID%, %BIGINT% and %REAL% become each
    // dialect's types.
    QStringList templates;

    QStringList statements(SqlDialect dialect) const;
};

// The schema's history. Append only: a released migration is never edited.
class MarketMigrations {
public:
    static const std::vector<Migration>& all();
};
