#pragma once

#include "models/local_schemes.h"
#include "models/scheme_update.h"

#include <QAbstractListModel>
#include <optional>

class ConfigsProvider;

// The local schemes as a list model: one row per entry of the store, in the store's order. It
// follows the store's row signals, so views keep their scroll position and selection across
// adds, saves and deletes. A row's accessible text is its name and, for the applied scheme,
// whether it is applied or changed since, and what the market said of its version.
class LocalSchemesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        SchemeIdRole,
        // The row's scheme is the applied one.
        AppliedRole,
        // The row's scheme is the applied one and was changed since: the desktop holds what it
        // was then.
        ChangedSinceAppliedRole,
        // System default, from the market, uploaded or the user's own (Kind).
        KindRole,
        // What the market's last update check said of a downloaded scheme that the user is to
        // hear of (a MarketUpdateState as int), or nothing.
        UpdateRole,
    };
    enum class Kind { systemDefault, fromMarket, uploaded, own };
    Q_ENUM(Kind)

    LocalSchemesModel(LocalSchemesProvider& store, ConfigsProvider& configs,
                      QObject* parent = nullptr);

    static Kind kindOf(const Scheme& scheme);
    // Whether the scheme, being the applied one, differs from what was applied. False when the
    // applied mark has no digest (set by an older version): nothing says it changed.
    static bool changedSinceApplied(const Scheme& scheme, const std::optional<QString>& digest);

    LocalSchemesProvider& store() const { return m_store; }
    // The answers of the market's update checks; the rows follow them.
    MarketUpdatesProvider& updates() { return m_updates; }
    const MarketUpdatesProvider& updates() const { return m_updates; }
    // What the user is to hear of the scheme: a newer version than the one held, or that it
    // left the market; nothing for schemes not downloaded from it.
    std::optional<MarketUpdate> updateOf(const Scheme& scheme) const;
    // The text that says it, for the row's accessible text and tooltips.
    static QString updateText(const MarketUpdate& update);
    LocalSchemeEntryPtr entryAt(const QModelIndex& index) const;
    QModelIndex indexOf(const LocalSchemeEntry* entry) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void appliedChanged();

    LocalSchemesProvider& m_store;
    ConfigsProvider& m_configs;
    std::optional<QString> m_applied;
    std::optional<QString> m_appliedDigest;
    MarketUpdatesProvider m_updates;
};
