/*
 * Applies the user's changes to a scheme's gesture bindings and keeps one step of undo. Adding,
 * removing, pasting and editing each give store() a function that builds the new list; store()
 * writes it through the scheme store, brings the shown scheme in line and records the values
 * before and after. undo() puts the earlier values back only while the bindings still equal the
 * recorded later ones. The shown scheme, the selected binding and m_step are shared by these
 * paths, so the file is written first and the rest follows.
 */
#include "models/binding_actions.h"

#include "models/scheme_selection.h"
#include "models/scheme_tree.h"
#include "utils/uuid.h"

#include <algorithm>

BindingActions::BindingActions(SchemeSelection& selection, SchemeProvider& scheme,
                               GesturePropProvider& gestureProp, QObject* parent)
    : QObject(parent)
    , m_selection(selection)
    , m_scheme(scheme)
    , m_gestureProp(gestureProp) {
    // The history is the shown scheme's: another scheme shown ends it.
    connect(&scheme, &SchemeProvider::changed, this, [this] {
        if (m_step && m_scheme.value().id != m_step->schemeId) {
            drop();
        }
    });
}

LocalSchemeEntryPtr BindingActions::shownEntry() const {
    const QString& id = m_scheme.value().id;
    const LocalSchemeEntryPtr selected = m_selection.selectedEntry();
    if (selected && selected->scheme && selected->scheme->id == id) {
        return selected;
    }
    return m_selection.store().entryWithSchemeId(id);
}

// Copies the values out of the shared bindings. Copying the pointers would not do for an undo
// step, because storeEdit() changes the bindings in place and the earlier state would change with
// them. A null list gives no values; the pointers in a list must not be null.
BindingActions::Values BindingActions::valuesOf(const GesturePropListPtr& list) {
    Values values;
    if (list) {
        values.reserve(list->size());
        for (const GesturePropPtr& binding : *list) {
            GestureProp value = GestureProp::empty();
            value.copyFrom(*binding);
            values.push_back(std::move(value));
        }
    }
    return values;
}

// Compares position by position, so a changed order counts as a difference too. A null list equals
// an empty one.
bool BindingActions::sameValues(const Values& values, const GesturePropListPtr& list) {
    const std::size_t size = list ? list->size() : 0;
    if (values.size() != size) {
        return false;
    }
    for (std::size_t i = 0; i < size; ++i) {
        const GestureProp& now = *(*list)[i];
        if (values[i].id() != now.id() || !values[i].sameData(now)) {
            return false;
        }
    }
    return true;
}

void BindingActions::follow(const LocalSchemeEntryPtr& entry) {
    if (m_scheme.value().id == entry->scheme->id) {
        m_scheme.setProps({.gestures = entry->scheme->gestures});
    }
}

bool BindingActions::store(
    const LocalSchemeEntryPtr& entry, Change change, const QString& binding,
    const std::function<GesturePropListPtr(const GesturePropList&)>& makeList) {
    if (!entry || !entry->scheme || entry->scheme->readOnly()) {
        return false;
    }
    // The earlier values are taken before makeList runs, since it may change the bindings in
    // place. The number stays 0 and the later values stay empty until the write has succeeded.
    Step step{0, change, entry, entry->scheme->id, binding, valuesOf(entry->scheme->gestures), {}};
    // The file first: what the window shows follows.
    const bool stored = m_selection.store().update(entry, [&makeList](Scheme& scheme) {
        scheme.gestures = makeList(scheme.gestures ? *scheme.gestures : GesturePropList());
    });
    // After a failed write the entry holds its bindings as they were, and so does the table.
    follow(entry);
    if (!stored) {
        return false;
    }
    step.after = valuesOf(entry->scheme->gestures);
    if (change == Change::edit && sameValues(step.before, entry->scheme->gestures)) {
        return true; // nothing to undo; an earlier step stays undoable
    }
    // Only the shown scheme keeps a history: an edit stored into a scheme no longer shown makes
    // no step.
    if (m_scheme.value().id != step.schemeId) {
        return true;
    }
    // Numbers only go up, so a number kept from a dropped step cannot match a later one. The step
    // replaced here gets no stepDropped(); recorded() stands for that.
    step.number = ++m_lastStep;
    m_step = std::move(step);
    Q_EMIT recorded(change, m_step->number);
    return true;
}

bool BindingActions::add() {
    const LocalSchemeEntryPtr entry = shownEntry();
    if (!entry || !entry->scheme) {
        return false;
    }
    const GesturePropPtr added =
        SchemeTree::getNextAvailableGestureProp(entry->scheme->buildSchemeTree());
    if (!added) {
        return false;
    }
    return store(entry, Change::add, added->id(), [&added](const GesturePropList& bindings) {
        // A new list that shares the binding objects: the scheme's present list is left as it is
        // while the new one is built. paste() does the same.
        auto list = std::make_shared<GesturePropList>(bindings);
        list->push_back(added);
        Scheme::sortGestures(*list);
        return list;
    });
}

bool BindingActions::removeSelected() {
    const LocalSchemeEntryPtr entry = shownEntry();
    const QString id = m_gestureProp.value().id();
    if (!entry || !entry->scheme || !entry->scheme->gestures) {
        return false;
    }
    const GesturePropList& bindings = *entry->scheme->gestures;
    const auto found =
        std::find_if(bindings.begin(), bindings.end(),
                     [&id](const GesturePropPtr& binding) { return binding->id() == id; });
    if (found == bindings.end()) {
        return false;
    }
    // The position is kept rather than the iterator, because the erase happens in a copy of the
    // list. It also picks the next selection: removing position 1 of 3 selects the new position 1,
    // removing position 2 of 3 gives min(2, 1) and selects the new last one.
    const auto index = static_cast<std::size_t>(std::distance(bindings.begin(), found));
    const bool stored = store(entry, Change::remove, id, [index](const GesturePropList& before) {
        auto list = std::make_shared<GesturePropList>(before);
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(index));
        return list;
    });
    if (!stored) {
        return false;
    }
    const GesturePropListPtr& list = entry->scheme->gestures;
    if (list->empty()) {
        // Nothing is left to select.
        m_gestureProp.copyFrom(GestureProp::empty());
    } else {
        GestureProp neighbour = GestureProp::empty();
        neighbour.copyFrom(*(*list)[std::min(index, list->size() - 1)]);
        m_gestureProp.copyFrom(neighbour);
    }
    return true;
}

bool BindingActions::paste(const GestureProp& copied) {
    const LocalSchemeEntryPtr entry = shownEntry();
    if (!entry || !entry->scheme) {
        return false;
    }
    const GesturePropPtr pasted = entry->scheme->buildSchemeTree().pastedGestureProp(copied);
    if (!pasted) {
        return false;
    }
    // Needs its own id, as bindings are found by id when they are edited, removed or selected
    // after an undo.
    pasted->setId(Uuid::v1());
    return store(entry, Change::paste, pasted->id(), [&pasted](const GesturePropList& bindings) {
        auto list = std::make_shared<GesturePropList>(bindings);
        list->push_back(pasted);
        Scheme::sortGestures(*list);
        return list;
    });
}

bool BindingActions::storeEdit(const LocalSchemeEntryPtr& entry, const GestureProp& edited) {
    return store(entry, Change::edit, edited.id(), [&edited](const GesturePropList& bindings) {
        // The bindings are changed in place: the scheme, its entry and the table share them,
        // and the store puts their values back when the write fails.
        auto list = std::make_shared<GesturePropList>(bindings);
        for (const GesturePropPtr& binding : *list) {
            if (binding->id() == edited.id()) {
                binding->copyFrom(edited);
                break;
            }
        }
        Scheme::sortGestures(*list);
        return list;
    });
}

void BindingActions::drop() {
    // Needs a step to be present. The number is saved and the step cleared before the signal goes
    // out, so a slot that asks undoStep() already gets none.
    const quint64 number = m_step->number;
    m_step.reset();
    Q_EMIT stepDropped(number);
}

bool BindingActions::isCurrent(const Step& step) const {
    // The step holds its entry weakly, so the entry may be gone. One that is still alive but no
    // longer in the store is refused too, by its row.
    const LocalSchemeEntryPtr entry = step.entry.lock();
    return entry && entry->scheme && m_selection.store().rowOf(entry.get()) >= 0 &&
           entry->scheme->id == step.schemeId && m_scheme.value().id == step.schemeId &&
           sameValues(step.after, entry->scheme->gestures);
}

std::optional<quint64> BindingActions::undoStep() const {
    if (!m_step || !isCurrent(*m_step)) {
        return std::nullopt;
    }
    return m_step->number;
}

bool BindingActions::undo(std::optional<quint64> step) {
    // The open edit is stored first: it may be the change to undo.
    if (m_gestureProp.value().editMode()) {
        m_gestureProp.setProps({.editMode = false});
    }
    // Tested after the edit has ended, because that may record a new step: asked for step 4 while
    // the open edit becomes step 5, undo() returns false and leaves step 5 in place.
    if (!m_step || (step && *step != m_step->number)) {
        return false;
    }
    if (!isCurrent(*m_step)) {
        drop();
        return false;
    }
    const LocalSchemeEntryPtr entry = m_step->entry.lock();
    const Values before = m_step->before;
    const bool stored = m_selection.store().update(entry, [&before](Scheme& scheme) {
        auto list = std::make_shared<GesturePropList>();
        list->reserve(before.size());
        for (const GestureProp& value : before) {
            // Fresh objects with the old ids and values; nothing else holds them yet, so writing
            // to them leaves the present bindings alone.
            auto binding = std::make_shared<GestureProp>(GestureProp::empty());
            binding->copyFrom(value);
            list->push_back(std::move(binding));
        }
        scheme.gestures = list;
    });
    follow(entry);
    if (!stored) {
        return false;
    }
    // Copied because drop() destroys the step. After a failed write this point is not reached and
    // the step stays.
    const QString subject = m_step->binding;
    drop();
    const GesturePropList& list = *entry->scheme->gestures;
    const auto has = [&list](const QString& id) {
        return std::find_if(list.begin(), list.end(),
                            [&id](const GesturePropPtr& binding) { return binding->id() == id; });
    };
    // Undoing a removal, or an edit, finds the binding and selects it. Undoing an addition does
    // not, and then the selection is cleared only if the selected binding went away with it.
    if (const auto found = has(subject); found != list.end()) {
        GestureProp selected = GestureProp::empty();
        selected.copyFrom(**found);
        m_gestureProp.copyFrom(selected);
    } else if (has(m_gestureProp.value().id()) == list.end()) {
        m_gestureProp.copyFrom(GestureProp::empty());
    }
    return true;
}
