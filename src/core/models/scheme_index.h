#pragma once

#include "models/local_schemes.h"

#include <QString>
#include <optional>

// Which file of the schemes directory holds which scheme id and name, kept in the cache
// directory, so that a command naming one scheme reads that scheme's file and not every file
// of the directory (thousands of them take half a second). It is a cache: whatever it says is
// checked against the file before it is used, and when it cannot answer the caller lists the
// directory as before.
class SchemeIndex {
public:
    // Saves what a listing found. Passed over when the directory changed during the listing, or
    // was modified so recently that a change within the same clock tick would leave its
    // modification time as it was.
    static void save(const LocalSchemesListing& listing);
    // The entries whose id is idOrName, else those whose name is, each read from its file.
    // Absent when the index does not describe the directory as it is now (a file was added,
    // removed or replaced since), when a file differs from what the index says of it, or when
    // no entry matches (a file written in place may have changed its name): list then.
    static std::optional<LocalSchemeEntryList> find(const QString& idOrName);
    // What tells one state of the directory from another: a file added, removed or renamed in
    // it changes it.
    static QByteArray directorySignature(const QString& directory);
    // Where the index lives.
    static QString path();
    // A directory whose modification time is closer to now than this is not indexed.
    static constexpr int settleSeconds = 3;
};
