/*
 * Compares a scheme with another version of itself, keeps replaced versions on disk and moves a
 * local entry forward or back between them. An update stores the present version in the history
 * first, then overwrites the entry and marks it as current; a step back reads the nearest lower
 * version, writes it into the entry, removes it from the history and marks the version just left
 * as newer. Version numbers link the parts: they name the history files and decide which kept
 * version counts as older. MarketUpdatesProvider holds the known state for each scheme id and
 * tells listeners which ids changed.
 */
#include "models/scheme_update.h"

#include "models/command_marks.h"
#include "models/local_schemes.h"
#include "utils/file_io.h"
#include "utils/paths.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Both directions of the name lookup read this one table, so a name written by ascii() is
// understood by byName(). A new state needs an entry here, or its name comes out empty.
constexpr std::array<std::pair<MarketUpdateState, const char*>, 6> stateNames{{
    {MarketUpdateState::newer, "newer"},
    {MarketUpdateState::current, "current"},
    {MarketUpdateState::withdrawn, "withdrawn"},
    {MarketUpdateState::hidden, "hidden"},
    {MarketUpdateState::deleted, "deleted"},
    {MarketUpdateState::privately, "private"},
}};

// Bindings are matched by where they sit: a scheme holds each gesture at most once.
bool sameGesture(const GestureProp& a, const GestureProp& b) {
    // Missing fields compare equal to each other, so two bindings that both lack a direction can
    // still match.
    return a.fingers == b.fingers && a.gesture == b.gesture && a.direction == b.direction;
}

// The result points into the list itself, so it is valid only while that list is alive and
// unchanged. If several bindings share a gesture, the first one is found.
const GesturePropPtr* findGesture(const GesturePropList& list, const GestureProp& prop) {
    const auto found = std::find_if(list.begin(), list.end(), [&prop](const GesturePropPtr& p) {
        return sameGesture(*p, prop);
    });
    return found == list.end() ? nullptr : &*found;
}

} // namespace

const char* MarketUpdateNames::ascii(MarketUpdateState state) {
    for (const auto& [value, name] : stateNames) {
        if (value == state) {
            return name;
        }
    }
    return "";
}

QString MarketUpdateNames::of(MarketUpdateState state) {
    return QString::fromLatin1(ascii(state));
}

std::optional<MarketUpdateState> MarketUpdateNames::byName(const QString& name) {
    for (const auto& [value, text] : stateNames) {
        if (name == QLatin1StringView(text)) {
            return value;
        }
    }
    return std::nullopt;
}

// The pointer leads into the hash and must not be held across merge(), whose inserts can move the
// stored values.
const MarketUpdate* MarketUpdatesProvider::find(const QString& schemeId) const {
    const auto found = m_updates.constFind(schemeId);
    return found == m_updates.cend() ? nullptr : &*found;
}

void MarketUpdatesProvider::merge(const QHash<QString, MarketUpdate>& updates) {
    QStringList changedIds;
    for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
        const MarketUpdate* held = find(it.key());
        // Equal states are skipped, so a repeated answer causes no signal. Ids absent from the
        // argument keep the state they had, and all changes of one call are announced together
        // once the hash is complete.
        if (!held || !(*held == it.value())) {
            m_updates.insert(it.key(), it.value());
            changedIds.append(it.key());
        }
    }
    if (!changedIds.isEmpty()) {
        Q_EMIT changed(changedIds);
    }
}

void MarketUpdatesProvider::markCurrent(const QString& schemeId, int version) {
    merge({{schemeId, MarketUpdate{MarketUpdateState::current, version}}});
}

std::vector<SchemeChange> SchemeDiff::between(const GesturePropList& before,
                                              const GesturePropList& after) {
    std::vector<SchemeChange> changes;
    // Since the gesture is the key, a binding moved from swipe up to swipe down is reported as one
    // removal and one addition, not as a change. Removals and changes come first in the old order,
    // additions follow in the new order.
    for (const GesturePropPtr& old : before) {
        const GesturePropPtr* now = findGesture(after, *old);
        if (!now) {
            changes.push_back({SchemeChange::Kind::removed, *old, std::nullopt});
        } else if (!old->sameData(**now)) {
            changes.push_back({SchemeChange::Kind::changed, *old, **now});
        }
    }
    for (const GesturePropPtr& now : after) {
        if (!findGesture(before, *now)) {
            changes.push_back({SchemeChange::Kind::added, std::nullopt, *now});
        }
    }
    return changes;
}

SchemeDiff::Counts SchemeDiff::countsOf(const std::vector<SchemeChange>& changes) {
    Counts counts;
    for (const SchemeChange& change : changes) {
        switch (change.kind) {
        case SchemeChange::Kind::added:
            ++counts.added;
            break;
        case SchemeChange::Kind::removed:
            ++counts.removed;
            break;
        case SchemeChange::Kind::changed:
            ++counts.changed;
            break;
        }
    }
    return counts;
}

std::vector<SchemeRiskMark> SchemeDiff::riskMarksOf(const std::vector<SchemeChange>& changes) {
    // Only what the update brings: a mark the binding had before was seen when it came.
    std::vector<CommandFinding> brought;
    for (const SchemeChange& change : changes) {
        // A removed binding has no new state and can bring no mark.
        if (!change.after) {
            continue;
        }
        const std::vector<CommandMark> had =
            change.before ? CommandMarks::marksOf(CommandMarks::ofBinding(*change.before))
                          : std::vector<CommandMark>();
        for (const CommandFinding& finding : CommandMarks::ofBinding(*change.after)) {
            // The two searches differ on purpose: against the old binding only the mark counts, so
            // an altered command with the same mark is not reported again. Among the new findings
            // mark and cause both count, so one mark with two different causes gives two entries.
            if (std::find(had.begin(), had.end(), finding.mark) == had.end() &&
                std::find(brought.begin(), brought.end(), finding) == brought.end()) {
                brought.push_back(finding);
            }
        }
    }
    // The gravest first, as the marks are ordered; causes in the order of the changes.
    std::stable_sort(brought.begin(), brought.end(),
                     [](const CommandFinding& a, const CommandFinding& b) {
                         return static_cast<int>(a.mark) < static_cast<int>(b.mark);
                     });
    std::vector<SchemeRiskMark> marks;
    marks.reserve(brought.size());
    for (const CommandFinding& finding : brought) {
        marks.push_back({CommandMarks::shortText(finding.mark), finding.cause});
    }
    return marks;
}

// An empty root selects the default folder, which folderOf() works out at each use.
SchemeHistory::SchemeHistory(QString root)
    : m_root(std::move(root)) {}

QString SchemeHistory::folderOf(const QString& schemeId) const {
    // The id comes from a file anybody may have written: only a UUID names a folder.
    static const QRegularExpression uuid(
        u"^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"_s);
    if (!uuid.match(schemeId).hasMatch()) {
        return {};
    }
    const QString root =
        m_root.isEmpty() ? Paths::applicationSupportDirectory() + u"/scheme-versions"_s : m_root;
    // Lower case makes differently written forms of one UUID share a folder.
    return root + u'/' + schemeId.toLower();
}

void SchemeHistory::keep(const Scheme& scheme) const {
    const QString folder = folderOf(scheme.id);
    if (folder.isEmpty()) {
        throw std::runtime_error("a scheme without a UUID has no kept versions");
    }
    // A scheme that carries no version is filed as 0, below every positive version.
    const int version = scheme.marketVersion.value_or(0);
    FileIo::writeAtomically(folder + u'/' + QString::number(version) + u".json"_s,
                            scheme.toJsonText(), true);
    std::vector<int> kept = versions(scheme.id);
    // The list is sorted in ascending order, so the lowest version numbers go first until
    // keptVersions files are left.
    while (static_cast<int>(kept.size()) > keptVersions) {
        QFile::remove(folder + u'/' + QString::number(kept.front()) + u".json"_s);
        kept.erase(kept.begin());
    }
}

std::vector<int> SchemeHistory::versions(const QString& schemeId) const {
    const QString folder = folderOf(schemeId);
    std::vector<int> result;
    if (folder.isEmpty()) {
        return result;
    }
    for (const QString& name : QDir(folder).entryList({u"*.json"_s}, QDir::Files)) {
        bool ok = false;
        // Dropping the five characters of ".json" turns "12.json" into 12. Names that are not a
        // number, or are negative, are ignored, so foreign files in the folder are neither offered
        // nor pruned.
        const int version = name.chopped(5).toInt(&ok);
        if (ok && version >= 0) {
            result.push_back(version);
        }
    }
    // The directory lists names as text, which puts 10 before 9; the binary searches and the
    // pruning need numeric order.
    std::sort(result.begin(), result.end());
    return result;
}

std::shared_ptr<Scheme> SchemeHistory::before(const QString& schemeId, int version) const {
    const std::vector<int> kept = versions(schemeId);
    // Finds the first kept version that is not below the given one, so its predecessor is the
    // highest one strictly below. With 1, 2 and 4 kept, asking for 4 gives 2, and asking for 1
    // gives null, as does an empty history.
    const auto older = std::lower_bound(kept.begin(), kept.end(), version);
    if (older == kept.begin()) {
        return nullptr;
    }
    try {
        std::shared_ptr<Scheme> scheme = LocalSchemes::readSchemeFile(
            folderOf(schemeId) + u'/' + QString::number(*std::prev(older)) + u".json"_s);
        // A file whose content names another scheme is not accepted, even though it lies in this
        // scheme's folder. A file that cannot be read counts as no older version.
        return scheme->id == schemeId ? scheme : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void SchemeHistory::drop(const QString& schemeId, int version) const {
    const QString folder = folderOf(schemeId);
    if (!folder.isEmpty()) {
        QFile::remove(folder + u'/' + QString::number(version) + u".json"_s);
    }
}

SchemeUpdater::SchemeUpdater(LocalSchemesProvider& store, MarketUpdatesProvider& updates,
                             SchemeHistory history)
    : m_store(store)
    , m_updates(updates)
    , m_history(std::move(history)) {}

bool SchemeUpdater::replace(const LocalSchemeEntryPtr& entry, const Scheme& with) {
    // Through the JSON form: the entry gets bindings of its own.
    const std::shared_ptr<Scheme> copy = Scheme::parse(with.toJson());
    // Only these four fields are taken over; the entry's id and everything else in its scheme stay
    // as they are.
    return m_store.update(entry, [&copy](Scheme& scheme) {
        scheme.name = copy->name;
        scheme.description = copy->description;
        scheme.gestures = copy->gestures;
        scheme.marketVersion = copy->marketVersion;
    });
}

bool SchemeUpdater::update(const LocalSchemeEntryPtr& entry, const Scheme& newer, QString* error) {
    // The ids must match, otherwise one scheme's content would land in another's entry and its
    // history in the wrong folder.
    if (!entry || entry->isSystemDefault() || newer.id != entry->scheme->id) {
        return false;
    }
    try {
        // Keeping comes before replacing, so a failure here leaves the entry untouched and no
        // version is lost. If the replacement then fails, the copy just kept has the entry's own
        // version number and is not offered as a step back, which looks strictly below it.
        m_history.keep(*entry->scheme);
    } catch (const std::exception& e) {
        if (error) {
            *error = QString::fromUtf8(e.what());
        }
        return false;
    }
    if (!replace(entry, newer)) {
        return false;
    }
    if (newer.marketVersion) {
        m_updates.markCurrent(newer.id, *newer.marketVersion);
    }
    return true;
}

std::optional<int> SchemeUpdater::stepBackVersion(const LocalSchemeEntryPtr& entry) const {
    if (!entry || entry->isSystemDefault() || !entry->scheme->marketVersion) {
        return std::nullopt;
    }
    const std::vector<int> kept = m_history.versions(entry->scheme->id);
    // This is the same search as in SchemeHistory::before(), but without reading the file, so a
    // version named here can still fail to load in stepBack().
    const auto older = std::lower_bound(kept.begin(), kept.end(), *entry->scheme->marketVersion);
    if (older == kept.begin()) {
        return std::nullopt;
    }
    return *std::prev(older);
}

bool SchemeUpdater::stepBack(const LocalSchemeEntryPtr& entry) {
    if (!stepBackVersion(entry)) {
        return false;
    }
    // Read before replace(), which overwrites the entry's version with the older one; the number
    // is needed afterwards to announce what was left.
    const int left = *entry->scheme->marketVersion;
    const std::shared_ptr<Scheme> previous = m_history.before(entry->scheme->id, left);
    if (!previous || !previous->marketVersion || !replace(entry, *previous)) {
        return false;
    }
    // The restored version is now the live one, so its history file goes. With 2 and 3 kept and
    // the entry at 4, a step back shows 3, leaves 2 kept and marks 4 as newer; the next step leads
    // to 2. The version left is not kept here.
    m_history.drop(previous->id, *previous->marketVersion);
    m_updates.merge({{previous->id, MarketUpdate{MarketUpdateState::newer, left}}});
    return true;
}
