/*
 * Keeps the scheme in the editor in step with the current row. Moves made in a view arrive through
 * currentRowChanged, moves made by code go through selectRow(), and both end in mirror(), which
 * asks the switch check, announces the change and then copies the scheme over. All handlers that
 * react to row moves look at the shared flag m_quiet, which is set while code moves the row itself
 * or the list is changing; whatever should be shown after that needs an explicit selectRow() or
 * mirror().
 */
#include "models/scheme_selection.h"

#include "models/configs.h"
#include "utils/guard.h"

#include <QScopedValueRollback>
#include <algorithm>
#include <utility>

SchemeSelection::SchemeSelection(LocalSchemesModel& model, ConfigsProvider& configs,
                                 SchemeProvider& scheme, GesturePropProvider& gestureProp,
                                 QObject* parent)
    : QItemSelectionModel(&model, parent)
    , m_model(model)
    , m_configs(configs)
    , m_scheme(scheme)
    , m_gestureProp(gestureProp) {
    connect(this, &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& row) {
        if (!m_quiet) {
            Guard::run("Selecting a scheme", [&] { mirror(m_model.entryAt(row)); });
        }
    });
    // A view may clear the selection (a click beside the rows); the current row stays chosen.
    connect(this, &QItemSelectionModel::selectionChanged, this, [this] {
        // Calling select() brings the highlight back without moving the current index, so nothing
        // is copied into the editor again. The flag also keeps this handler from answering the
        // selectionChanged that its own select() causes.
        if (!m_quiet && !hasSelection() && currentIndex().isValid()) {
            QScopedValueRollback<bool> quiet(m_quiet, true);
            select(currentIndex(), ClearAndSelect);
        }
    });
    LocalSchemesProvider& store = model.store();
    connect(&store, &LocalSchemesProvider::entryChanged, this, [this](int row) {
        if (row == selectedRow()) {
            Guard::run("Following the selected scheme",
                       [&] { m_scheme.copyFrom(*m_model.store().entryAt(row)->scheme); });
        }
    });
    // Someone else changed or deleted the selected scheme's file: the open edits end first.
    connect(&store, &LocalSchemesProvider::aboutToChangeOutside, this, [this](int row) {
        if (row == selectedRow()) {
            Q_EMIT aboutToShowScheme();
        }
    });
    connect(&store, &LocalSchemesProvider::reloaded, this, [this](int row) {
        if (row == selectedRow()) {
            Guard::run("Showing the scheme read again",
                       [&] { mirror(m_model.entryAt(m_model.index(row, 0))); });
        }
    });
    // The selected scheme's file is gone: the row goes quietly, then the neighbour that
    // deleting it here would choose is selected.
    connect(&store, &LocalSchemesProvider::aboutToVanish, this, [this](int row) {
        // Qt moves the current index to another row by itself while the current one is being
        // removed, and without m_quiet that passing row would be shown. The earlier value is saved
        // instead of being taken as false, so a removal inside withoutFollowing() stays quiet
        // until that call ends.
        m_vanishingSelected = row == selectedRow();
        m_quietBeforeVanishing = std::exchange(m_quiet, m_quiet || m_vanishingSelected);
    });
    connect(&store, &LocalSchemesProvider::vanished, this, [this](int row) {
        m_quiet = m_quietBeforeVanishing;
        if (std::exchange(m_vanishingSelected, false) && rowCount() > 0) {
            Guard::run("Selecting after a scheme went",
                       [&] { selectRow(neighbourOfRemoved(row, rowCount())); });
        }
    });
    connect(&store, &LocalSchemesProvider::filled, this,
            [this] { Guard::run("Selecting the applied scheme", [this] { selectApplied(); }); });
    // A listing that arrived before the connection above has already sent its signal, so the
    // selection is made here. In that case ready() goes out during construction, before an owner
    // can connect to it, and isReady() is the way to find out.
    if (store.isFilled()) {
        selectApplied();
    }
}

LocalSchemeEntryPtr SchemeSelection::selectedEntry() const {
    return m_model.entryAt(currentIndex());
}

QString SchemeSelection::selectedPath() const {
    const LocalSchemeEntryPtr entry = selectedEntry();
    return entry ? entry->path : QString();
}

int SchemeSelection::selectedRow() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

int SchemeSelection::neighbourOfRemoved(int removedRow, int count) {
    // Row 0 is the system default. With 4 rows left, removing row 3 gives 2, and removing row 1
    // gives 1 because 0 is clamped up. The count check also keeps the clamp valid, since its lower
    // bound of 1 must not exceed count - 1.
    return count > 1 ? std::clamp(removedRow - 1, 1, count - 1) : 0;
}

void SchemeSelection::withoutFollowing(const std::function<void()>& change) {
    // The rollback restores the previous value even when change() throws, and nested calls stay
    // quiet until the outermost one ends.
    QScopedValueRollback<bool> quiet(m_quiet, true);
    change();
}

void SchemeSelection::mirror(const LocalSchemeEntryPtr& entry) {
    if (!entry) {
        return;
    }
    // The check is asked only when the scheme id differs, so showing the same scheme afresh is
    // never refused. On refusal the row has already moved, so it is put back quietly if the shown
    // scheme is still in the list.
    if (m_switchCheck && entry->scheme->id != m_scheme.value().id && !m_switchCheck(entry)) {
        if (const LocalSchemeEntryPtr shown = store().entryWithSchemeId(m_scheme.value().id)) {
            QScopedValueRollback<bool> quiet(m_quiet, true);
            setCurrentIndex(m_model.index(store().rowOf(shown.get()), 0), ClearAndSelect);
        }
        return;
    }
    // This must come before copyFrom(): listeners finish the open edits while the provider still
    // holds the scheme they belong to.
    Q_EMIT aboutToShowScheme();
    // The editor identifies bindings by id from now on.
    entry->scheme->drawBindingIds();
    m_scheme.copyFrom(*entry->scheme);
    m_gestureProp.copyFrom(GestureProp::empty());
}

void SchemeSelection::selectRow(int row) {
    const QModelIndex index = m_model.index(row, 0);
    if (!index.isValid()) {
        return;
    }
    {
        // The row moves quietly and mirror() is called once by hand, because currentRowChanged
        // would not fire when the row is already the current one.
        QScopedValueRollback<bool> quiet(m_quiet, true);
        setCurrentIndex(index, ClearAndSelect);
    }
    mirror(m_model.entryAt(index));
}

void SchemeSelection::selectEntry(const LocalSchemeEntry* entry) {
    selectRow(m_model.store().rowOf(entry));
}

void SchemeSelection::selectApplied() {
    // Until the list arrives the system default scheme is what the editor shows; afterwards the
    // applied scheme when it is still there.
    const std::optional<QString>& applied = m_configs.value().appliedSchemeId;
    const LocalSchemeEntryPtr entry =
        applied ? m_model.store().entryWithSchemeId(*applied) : nullptr;
    // Row 0 is the fallback when no scheme is applied or the applied one is not listed. Later
    // calls select again, but m_ready lets the signal out only once.
    selectRow(entry ? m_model.store().rowOf(entry.get()) : 0);
    if (!m_ready && m_model.store().isFilled()) {
        m_ready = true;
        Q_EMIT ready();
    }
}
