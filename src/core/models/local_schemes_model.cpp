/*
 * Presents the store's entries as a flat Qt list without keeping a copy: row counts and entries
 * are read from the store on each call, and the store's paired signals become the model's begin
 * and end calls. Rows are also refreshed when the applied scheme's id or digest changes in the
 * configuration and when the market's update answers change. The last seen id and digest are kept
 * here, so a configuration change refreshes just the rows concerned. data() works out a role on
 * request from the entry's scheme and this state.
 */
#include "models/local_schemes_model.h"

#include "models/configs.h"
#include "utils/apply_scheme_linux.h"
#include "utils/localization.h"

using namespace Qt::StringLiterals;

LocalSchemesModel::LocalSchemesModel(LocalSchemesProvider& store, ConfigsProvider& configs,
                                     QObject* parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_configs(configs)
    , m_applied(configs.value().appliedSchemeId)
    , m_appliedDigest(configs.value().appliedSchemeDigest) {
    // Qt wants the begin call before the row count changes and the end call after it. As
    // rowCount() reads the store live, each pair depends on the store signalling once before it
    // alters its list and once afterwards.
    connect(&store, &LocalSchemesProvider::aboutToBeReset, this, [this] { beginResetModel(); });
    connect(&store, &LocalSchemesProvider::reset, this, [this] { endResetModel(); });
    connect(&store, &LocalSchemesProvider::aboutToInsert, this,
            [this](int row) { beginInsertRows(QModelIndex(), row, row); });
    connect(&store, &LocalSchemesProvider::inserted, this, [this] { endInsertRows(); });
    connect(&store, &LocalSchemesProvider::aboutToRemove, this,
            [this](int row) { beginRemoveRows(QModelIndex(), row, row); });
    connect(&store, &LocalSchemesProvider::removed, this, [this] { endRemoveRows(); });
    // Moving row 1 to final row 3 passes 4 to Qt, while moving row 3 to row 1 passes 1. The two
    // rows must differ, because beginMoveRows refuses a move onto itself.
    connect(&store, &LocalSchemesProvider::aboutToMove, this, [this](int from, int to) {
        // The destination is the row the entry is inserted before, counted before the move.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    });
    connect(&store, &LocalSchemesProvider::moved, this, [this] { endMoveRows(); });
    connect(&store, &LocalSchemesProvider::entryChanged, this, [this](int row) {
        const QModelIndex changed = index(row);
        // Without a role list Qt treats every role as changed, which fits an edit that may alter
        // name, kind and digest at once.
        Q_EMIT dataChanged(changed, changed);
    });
    connect(&configs, &ConfigsProvider::changed, this, &LocalSchemesModel::appliedChanged);
    connect(&m_updates, &MarketUpdatesProvider::changed, this, [this](const QStringList& ids) {
        for (int row = 0; row < rowCount(); ++row) {
            if (ids.contains(m_store.entryAt(row)->scheme->id)) {
                Q_EMIT dataChanged(index(row), index(row), {UpdateRole, Qt::AccessibleTextRole});
            }
        }
    });
}

std::optional<MarketUpdate> LocalSchemesModel::updateOf(const Scheme& scheme) const {
    if (!scheme.marketVersion) {
        return std::nullopt;
    }
    const MarketUpdate* update = m_updates.find(scheme.id);
    // An answer can be older than the scheme held. With version 5 held, a newer answer naming 5 is
    // dropped and one naming 6 is returned; an answer without a version counts as 0 and is dropped
    // for any held version from 0 up. The other states are not compared by version.
    if (!update || !update->worthMarking() ||
        (update->state == MarketUpdateState::newer &&
         update->version.value_or(0) <= *scheme.marketVersion)) {
        return std::nullopt;
    }
    return *update;
}

QString LocalSchemesModel::updateText(const MarketUpdate& update) {
    switch (update.state) {
    case MarketUpdateState::newer:
        return Localization::text(u"market_versions.update_available"_s,
                                  {{u"version"_s, QString::number(update.version.value_or(0))}});
    case MarketUpdateState::withdrawn:
        return Localization::text(u"market_versions.withdrawn"_s);
    case MarketUpdateState::hidden:
        return Localization::text(u"market_versions.hidden"_s);
    case MarketUpdateState::deleted:
    case MarketUpdateState::privately:
        return Localization::text(u"market_versions.gone"_s);
    case MarketUpdateState::current:
        // A current version yields the empty text. Having no default case lets the compiler warn
        // when a state is added.
        break;
    }
    return {};
}

// The order decides when several marks are set: a scheme both from the market and uploaded counts
// as fromMarket. Absent flags do not equal true, so a scheme without them is the user's own.
LocalSchemesModel::Kind LocalSchemesModel::kindOf(const Scheme& scheme) {
    if (scheme.isSystemDefault()) {
        return Kind::systemDefault;
    }
    if (scheme.fromMarket == true) {
        return Kind::fromMarket;
    }
    if (scheme.uploaded == true) {
        return Kind::uploaded;
    }
    return Kind::own;
}

bool LocalSchemesModel::changedSinceApplied(const Scheme& scheme,
                                            const std::optional<QString>& digest) {
    // An empty digest counts as none. The scheme's digest is computed afresh on each call, but
    // only when there is one to compare with.
    return digest && !digest->isEmpty() && *digest != SchemeApplyUtil::appliedDigest(scheme);
}

void LocalSchemesModel::appliedChanged() {
    const std::optional<QString> applied = m_configs.value().appliedSchemeId;
    const std::optional<QString> digest = m_configs.value().appliedSchemeDigest;
    // The digest is compared too, since it can change while the id stays the same, and that alone
    // can set or clear the changed mark.
    if (applied == m_applied && digest == m_appliedDigest) {
        return;
    }
    // The new state is stored before any signal goes out, because views answer dataChanged by
    // calling data(). The previous id is kept to find the row that loses its mark: going from A to
    // B refreshes both rows.
    const std::optional<QString> previous = std::exchange(m_applied, applied);
    m_appliedDigest = digest;
    for (int row = 0; row < rowCount(); ++row) {
        const QString& id = m_store.entryAt(row)->scheme->id;
        if (id == previous || id == applied) {
            Q_EMIT dataChanged(index(row), index(row),
                               {AppliedRole, ChangedSinceAppliedRole, Qt::AccessibleTextRole});
        }
    }
}

LocalSchemeEntryPtr LocalSchemesModel::entryAt(const QModelIndex& index) const {
    // An index of another model, such as a proxy on top of this one, gives null instead of an
    // unrelated entry, so callers map it to this model first.
    if (!index.isValid() || index.model() != this || index.parent().isValid()) {
        return nullptr;
    }
    return m_store.entryAt(index.row());
}

QModelIndex LocalSchemesModel::indexOf(const LocalSchemeEntry* entry) const {
    const int row = m_store.rowOf(entry);
    return row < 0 ? QModelIndex() : index(row);
}

int LocalSchemesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_store.count();
}

QVariant LocalSchemesModel::data(const QModelIndex& index, int role) const {
    const LocalSchemeEntryPtr entry = entryAt(index);
    if (!entry) {
        return {};
    }
    const Scheme& scheme = *entry->scheme;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return scheme.name.value_or(QString());
    case Qt::AccessibleTextRole: {
        QString text = scheme.name.value_or(QString());
        if (m_applied == scheme.id) {
            text += u", "_s + Localization::text(changedSinceApplied(scheme, m_appliedDigest)
                                                     ? u"local_manager.changed_since_applied"_s
                                                     : u"local_manager.applied"_s);
        }
        if (const std::optional<MarketUpdate> update = updateOf(scheme)) {
            text += u", "_s + updateText(*update);
        }
        return text;
    }
    case UpdateRole:
        if (const std::optional<MarketUpdate> update = updateOf(scheme)) {
            return static_cast<int>(update->state);
        }
        return {};
    case PathRole:
        return entry->path;
    case SchemeIdRole:
        return scheme.id;
    case AppliedRole:
        return m_applied == scheme.id;
    case ChangedSinceAppliedRole:
        return m_applied == scheme.id && changedSinceApplied(scheme, m_appliedDigest);
    case KindRole:
        return QVariant::fromValue(kindOf(scheme));
    default:
        return {};
    }
}

QHash<int, QByteArray> LocalSchemesModel::roleNames() const {
    // Starting from the base names keeps the standard roles, such as display, reachable by name.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(PathRole, "path");
    names.insert(SchemeIdRole, "schemeId");
    names.insert(AppliedRole, "applied");
    names.insert(ChangedSinceAppliedRole, "changedSinceApplied");
    names.insert(KindRole, "kind");
    names.insert(UpdateRole, "update");
    return names;
}
