#pragma once

#include <QString>
#include <optional>

class QSettings;

// Conditional writers and typed readers of the preference store. The writers skip a write when
// the store already holds the value, so callers can write on every change without churning the
// file.
class SharedPreferencesExtenstion {
public:
    // Stores the text when the stored entry differs (an absent entry differs from every text),
    // then syncs. True when it wrote and the store reported success.
    static bool updateString(QSettings& store, const QString& key, const QString& value);
    // The same with an integer; a stored text that is not this integer counts as different.
    static bool updateInt(QSettings& store, const QString& key, int value);

    // Stores the text (removes the key for absent or empty text) and says whether the file holds
    // it. A QSettings object keeps the first error it met for the rest of its life, so the write
    // goes through a fresh object on the same file, which shares the loaded content and reports
    // this write alone. It is skipped when the store holds the text already, unless an earlier
    // write of the entry failed (the loaded content then holds what the file may not).
    static bool storeString(QSettings& store, const QString& key,
                            const std::optional<QString>& value);

    static std::optional<QString> readString(const QSettings& store, const QString& key);
    // Absent when the entry is missing or does not read as a decimal integer.
    static std::optional<int> readInt(const QSettings& store, const QString& key);
    // Removes the entry when it exists, then syncs. True when it removed one.
    static bool remove(QSettings& store, const QString& key);
};
