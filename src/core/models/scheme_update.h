#pragma once

#include "models/local_schemes.h"
#include "models/scheme.h"

#include <QDir>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

// What the market says of a scheme that was downloaded from it, against the version held.
enum class MarketUpdateState {
    // The market has a newer version.
    newer,
    // The version held is the newest.
    current,
    // Its author took it out of the market.
    withdrawn,
    // The market's operator took it out of the market.
    hidden,
    // The market no longer has it.
    deleted,
    // It was never shared: only its author may see it.
    privately,
};

struct MarketUpdateNames {
    // The names the market's answers use: "newer", "current", "withdrawn", "hidden", "deleted",
    // "private".
    static QString of(MarketUpdateState state);
    // The same name as plain ASCII, for writing answers without a conversion.
    static const char* ascii(MarketUpdateState state);
    static std::optional<MarketUpdateState> byName(const QString& name);
};

struct MarketUpdate {
    MarketUpdateState state = MarketUpdateState::current;
    // The market's newest version, for newer and current.
    std::optional<int> version;

    // Something the user is to hear of: a newer version, or the scheme left the market.
    bool worthMarking() const { return state != MarketUpdateState::current; }
    bool operator==(const MarketUpdate&) const = default;
};

// What the market answered for the downloaded schemes, by scheme id (the market's uuid). The
// manager and the account panel mark the schemes by it.
class MarketUpdatesProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const MarketUpdate* find(const QString& schemeId) const;
    // Takes over the answers of one check; schemes it did not ask about keep theirs.
    void merge(const QHash<QString, MarketUpdate>& updates);
    // The scheme now holds the version the market has.
    void markCurrent(const QString& schemeId, int version);

Q_SIGNALS:
    // The ids whose answer changed.
    void changed(const QStringList& schemeIds);

private:
    QHash<QString, MarketUpdate> m_updates;
};

// What an update changes, binding by binding. Bindings are matched by their gesture: finger
// count, gesture and direction (a scheme holds each at most once).
struct SchemeChange {
    enum class Kind { added, removed, changed };
    Kind kind = Kind::changed;
    // Absent for an added binding.
    std::optional<GestureProp> before;
    // Absent for a removed binding.
    std::optional<GestureProp> after;
};

// A reason to read an update closely, with the part of a command that gave it.
struct SchemeRiskMark {
    QString text;
    QString part;
};

class SchemeDiff {
public:
    // Removed and changed bindings in the order of the old list, then the added ones in the order
    // of the new one.
    static std::vector<SchemeChange> between(const GesturePropList& before,
                                             const GesturePropList& after);
    struct Counts {
        int added = 0;
        int removed = 0;
        int changed = 0;
    };
    static Counts countsOf(const std::vector<SchemeChange>& changes);
    // What the added and changed bindings of an update may do that they did not before (the
    // command classifier's findings), gravest first; shown before the changes.
    static std::vector<SchemeRiskMark> riskMarksOf(const std::vector<SchemeChange>& changes);
};

// The versions of downloaded schemes kept before an update replaced them: one folder per scheme
// under the data directory, one file per version ("<version>.json"), the newest keptVersions.
class SchemeHistory {
public:
    static constexpr int keptVersions = 5;

    // The folder of every scheme's history (the application's data directory unless given).
    explicit SchemeHistory(QString root = {});

    // Keeps the scheme as it is now, by its market version; drops the oldest beyond
    // keptVersions. Throws std::runtime_error when it cannot be written.
    void keep(const Scheme& scheme) const;
    // The newest kept version older than the given one, read from its file; null when there is
    // none (or it cannot be read).
    std::shared_ptr<Scheme> before(const QString& schemeId, int version) const;
    // Removes the kept version after stepping back to it.
    void drop(const QString& schemeId, int version) const;
    // The versions kept for the scheme, oldest first.
    std::vector<int> versions(const QString& schemeId) const;

private:
    QString folderOf(const QString& schemeId) const;

    QString m_root;
};

// Updating a downloaded scheme and stepping back: the store's entry changes in one operation
// (its file written, the editor following), and the version it held is kept before.
class SchemeUpdater {
public:
    SchemeUpdater(LocalSchemesProvider& store, MarketUpdatesProvider& updates,
                  SchemeHistory history = SchemeHistory());

    // Keeps the entry's scheme as it is, then gives it the newer one's name, description,
    // bindings and version (its id, origin and upload mark stay). False, with nothing changed,
    // when either cannot be written; the error's text in error.
    bool update(const LocalSchemeEntryPtr& entry, const Scheme& newer, QString* error = nullptr);
    // The version one step back would bring, when one is kept.
    std::optional<int> stepBackVersion(const LocalSchemeEntryPtr& entry) const;
    // Brings back the newest kept version older than the one held; the version left is marked
    // as newer again, so that updating can bring it back. False when none is kept or the write
    // fails.
    bool stepBack(const LocalSchemeEntryPtr& entry);

private:
    bool replace(const LocalSchemeEntryPtr& entry, const Scheme& with);

    LocalSchemesProvider& m_store;
    MarketUpdatesProvider& m_updates;
    SchemeHistory m_history;
};
