#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// The texts compiled into the program (resources/langs/<locale>.json), one table per supported
// locale, flattened to dotted keys ("info.apply_scheme.success"). Loaded once, on first use.
class TextTable {
public:
    // The text of the key in the locale named localeName ("zh_CN", "en"); absent for an unknown
    // locale or a key that is not a leaf of its table.
    static std::optional<QString> lookup(const QString& localeName, const QString& key);
    // Every dotted key of the locale's table, sorted; empty for an unknown locale.
    static QStringList keys(const QString& localeName);
    // Loads the tables now, on the calling thread (any thread); later lookups find them ready.
    static void preload();

private:
    using Table = QHash<QString, QString>;
    static const QHash<QString, Table>& tables();
    static Table load(const QString& localeName);
};
