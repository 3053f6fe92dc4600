#include "models/scheme_actions.h"

#include "models/scheme.h"
#include "models/scheme_selection.h"

#include <algorithm>

SchemeActions::SchemeActions(SchemeSelection& selection, GesturePropProvider& gestureProp,
                             QObject* parent)
    : QObject(parent)
    , m_selection(selection)
    , m_gestureProp(gestureProp) {
    // Direct: the edits are stored while the scheme they belong to is still shown.
    connect(&selection, &SchemeSelection::aboutToShowScheme, this, &SchemeActions::finishEditing,
            Qt::DirectConnection);
    selection.setSwitchCheck([this](const LocalSchemeEntryPtr& wanted) {
        if (finishEditing()) {
            return true;
        }
        Q_EMIT switchHeld(wanted);
        return false;
    });
}

SchemeActions::~SchemeActions() {
    m_selection.setSwitchCheck({});
}

bool SchemeActions::finishEditing() {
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

void SchemeActions::deleteSelected() {
    finishEditing();
    const LocalSchemeEntryPtr selected = m_selection.selectedEntry();
    if (!selected || selected->isSystemDefault()) {
        return;
    }
    const int removedAt = m_selection.selectedRow();
    bool removed = false;
    // The model moves the current row by itself while the row goes; only the final choice is
    // shown.
    m_selection.withoutFollowing([&] { removed = m_selection.store().remove(selected); });
    if (!removed) {
        return;
    }
    const int count = m_selection.rowCount();
    if (count == 0) {
        return;
    }
    m_selection.selectRow(count > 1 ? std::clamp(removedAt - 1, 1, count - 1) : 0);
}
