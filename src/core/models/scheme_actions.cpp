/*
 * Adds, duplicates, deletes and restores schemes through the selection's store, then moves the
 * selection to the result. Duplicating, deleting and undoing first run finishEditing(), so open
 * edits are stored before the list changes. Removed schemes wait in m_deletions, oldest first,
 * each under a number that undoDelete() looks up.
 */
#include "models/scheme_actions.h"

#include "models/scheme.h"
#include "models/scheme_selection.h"

SchemeActions::SchemeActions(SchemeSelection& selection, GesturePropProvider& gestureProp,
                             QObject* parent)
    : QObject(parent)
    , m_selection(selection)
    , m_gestureProp(gestureProp) {
    // Direct: the edits are stored while the scheme they belong to is still shown.
    connect(&selection, &SchemeSelection::aboutToShowScheme, this, &SchemeActions::finishEditing,
            Qt::DirectConnection);
    // The answer decides whether the switch goes ahead: false while an editor still holds a draft
    // it could not store, and switchHeld() then carries the wanted entry.
    selection.setSwitchCheck([this](const LocalSchemeEntryPtr& wanted) {
        if (finishEditing()) {
            return true;
        }
        Q_EMIT switchHeld(wanted);
        return false;
    });
}

SchemeActions::~SchemeActions() {
    // The check captured this, and the selection can live on after this object, so it is replaced
    // by an empty one. The selection must still exist here.
    m_selection.setSwitchCheck({});
}

bool SchemeActions::finishEditing() {
    // Cleared before the signal, because editors call keepUnsavedEdit() while it is being sent;
    // the return value reads what they left.
    m_unsavedEdit = false;
    Q_EMIT editsEnding();
    if (m_gestureProp.value().editMode()) {
        m_gestureProp.setProps({.editMode = false});
    }
    return !m_unsavedEdit;
}

LocalSchemeEntryPtr SchemeActions::addScheme(std::shared_ptr<Scheme> scheme) {
    LocalSchemeEntryPtr entry = m_selection.store().add(std::move(scheme));
    if (entry) {
        m_selection.selectEntry(entry.get());
    }
    return entry;
}

LocalSchemeEntryPtr SchemeActions::duplicateSelected() {
    finishEditing();
    const LocalSchemeEntryPtr selected = m_selection.selectedEntry();
    if (!selected || selected->isSystemDefault()) {
        return nullptr;
    }
    LocalSchemeEntryPtr entry = m_selection.store().duplicate(selected);
    if (entry) {
        m_selection.selectEntry(entry.get());
    }
    return entry;
}

std::optional<SchemeActions::Deletion> SchemeActions::deleteSelected() {
    finishEditing();
    const LocalSchemeEntryPtr selected = m_selection.selectedEntry();
    if (!selected || selected->isSystemDefault()) {
        return std::nullopt;
    }
    // Read before the removal, since the row is needed afterwards to pick a neighbour.
    const int removedAt = m_selection.selectedRow();
    std::optional<RemovedLocalScheme> removed;
    // The model moves the current row by itself while the row goes; only the final choice is
    // shown.
    m_selection.withoutFollowing([&] { removed = m_selection.store().remove(selected); });
    if (!removed) {
        return std::nullopt;
    }
    // Built before the next line moves removed away. Counting up first makes the first number 1,
    // so 0 never names a deletion.
    const Deletion deletion{++m_lastDeletion, selected, removed->inTrash()};
    m_deletions.emplace_back(deletion.number, std::move(*removed));
    // One deletion is added per call, so dropping one is enough: the 33rd pushes out the oldest.
    if (m_deletions.size() > keptDeletions) {
        const quint64 oldest = m_deletions.front().first;
        m_deletions.pop_front();
        Q_EMIT deletionEnded(oldest);
    }
    const int count = m_selection.rowCount();
    if (count > 0) {
        m_selection.selectRow(SchemeSelection::neighbourOfRemoved(removedAt, count));
    }
    return deletion;
}

bool SchemeActions::undoDelete(quint64 number) {
    const auto found =
        std::find_if(m_deletions.begin(), m_deletions.end(),
                     [number](const auto& deletion) { return deletion.first == number; });
    if (found == m_deletions.end()) {
        return false;
    }
    finishEditing();
    // A copy, because its entry is still selected after the record has been erased.
    const RemovedLocalScheme removed = found->second;
    bool restored = false;
    m_selection.withoutFollowing([&] { restored = m_selection.store().restore(removed); });
    if (!restored) {
        return false; // the store said why; the deletion can be tried again
    }
    m_deletions.erase(std::find_if(m_deletions.begin(), m_deletions.end(),
                                   [number](const auto& other) { return other.first == number; }));
    m_selection.selectEntry(removed.entry.get());
    Q_EMIT deletionEnded(number);
    return true;
}

bool SchemeActions::undoLastDelete() {
    return !m_deletions.empty() && undoDelete(m_deletions.back().first);
}
