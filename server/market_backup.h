#pragma once

#include "market_database.h"

#include <QString>

// Copies of a running market's database.
class MarketBackup {
public:
    // Writes a consistent copy of the SQLite database to file while servers keep using it:
    // SQLite's online backup reads one snapshot (in WAL mode writers carry on meanwhile), so the
    // copy holds every transaction committed before it started and nothing of any other. The
    // copy is a self-contained database (no WAL beside it), readable by its owner only, checked,
    // and put in place under its name only once complete. The file must not exist: nothing is
    // ever replaced, and the database's own files (the database, its -wal, -shm and -journal,
    // through any link) are refused whatever their state. Returns its size in bytes. Throws
    // std::runtime_error with the reason.
    static qint64 copySqlite(const DatabaseUrl& url, const QString& file);
};
