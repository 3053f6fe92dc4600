#pragma once

#include "models/local_schemes.h"
#include "models/scheme.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SchemeSelection;

// What the user does to the bindings of the scheme shown in the editor: add one, delete the
// selected one, paste a copied one, store the end of an edit, and undo the last of these. Every
// change is stored as every edit is, through the store's update(), which puts the scheme back
// when its file cannot be written; the shown scheme (SchemeProvider) then takes what was stored.
// Beside SchemeActions, which changes the local schemes as a whole.
//
// Undo keeps one step: the bindings as they were before the last change. A step belongs to the
// scheme shown when it was made: it goes when another scheme is shown, and it is refused when
// the bindings are no longer what the change left (undoing it would drop a later change).
class BindingActions : public QObject {
    Q_OBJECT
public:
    enum class Change { add, remove, paste, edit };
    Q_ENUM(Change)

    BindingActions(SchemeSelection& selection, SchemeProvider& scheme,
                   GesturePropProvider& gestureProp, QObject* parent = nullptr);

    // The local scheme shown: the selected entry when it holds the shown scheme, else the first
    // entry with its id; null when there is none.
    LocalSchemeEntryPtr shownEntry() const;

    // Adds the first free combination to the shown scheme. False when nothing was stored.
    bool add();
    // Deletes the selected binding; the one that takes its place (or the new last one) becomes
    // the selection, none when the list is empty.
    bool removeSelected();
    // Adds a copy of the copied binding with a new id: on its own combination when that is free,
    // else on the first free one with the copied type, command and remark.
    bool paste(const GestureProp& copied);
    // Stores the edited values into the binding with the edited id in the entry's scheme (the
    // scheme the edit was opened in, shown or not), and rewrites its file even when nothing
    // changed. An edit that changed nothing makes no undo step.
    bool storeEdit(const LocalSchemeEntryPtr& entry, const GestureProp& edited);

    // The number of the step that undo() would undo now; absent when there is none.
    std::optional<quint64> undoStep() const;
    // Undoes the step (the latest when absent): ends an open edit first, then stores the
    // bindings as they were before the step and selects the binding it was about when that is
    // there again. False when there is nothing to undo, the step is not the one to undo any
    // more, or the write failed (the step stays then, and can be tried again).
    bool undo(std::optional<quint64> step = std::nullopt);

Q_SIGNALS:
    // A change that can be undone was stored as step number step (which replaces the one
    // before).
    void recorded(BindingActions::Change change, quint64 step);
    // The step can no longer be undone: it was undone, another scheme is shown, or the bindings
    // were changed past these actions.
    void stepDropped(quint64 step);

private:
    using Values = std::vector<GestureProp>;
    struct Step {
        quint64 number = 0;
        Change change = Change::add;
        std::weak_ptr<LocalSchemeEntry> entry;
        QString schemeId;
        // The binding the change was about: the added, deleted, pasted or edited one.
        QString binding;
        Values before;
        Values after;
    };

    // Stores the list that change makes from the entry's bindings and records the step.
    bool store(const LocalSchemeEntryPtr& entry, Change change, const QString& binding,
               const std::function<GesturePropListPtr(const GesturePropList&)>& makeList);
    // The shown scheme takes the entry's bindings when it is the entry's scheme.
    void follow(const LocalSchemeEntryPtr& entry);
    bool isCurrent(const Step& step) const;
    void drop();
    static Values valuesOf(const GesturePropListPtr& list);
    static bool sameValues(const Values& values, const GesturePropListPtr& list);

    SchemeSelection& m_selection;
    SchemeProvider& m_scheme;
    GesturePropProvider& m_gestureProp;
    std::optional<Step> m_step;
    quint64 m_lastStep = 0;
};
