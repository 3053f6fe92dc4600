#pragma once

#include "models/local_schemes.h"

#include <QObject>
#include <memory>

class GesturePropProvider;
class SchemeSelection;

// What the user does to the local schemes as a whole: add one, duplicate or delete the selected
// one, and end every open edit first. Each action ends with the selection on its result;
// failures reach the store's failed() and leave the selection alone. Beside SchemeSelection,
// which only keeps which scheme is selected and shows it.
class SchemeActions : public QObject {
    Q_OBJECT
public:
    SchemeActions(SchemeSelection& selection, GesturePropProvider& gestureProp,
                  QObject* parent = nullptr);
    ~SchemeActions() override;

    // A new local scheme (a new empty one, or the given scheme), selected. Null on failure.
    LocalSchemeEntryPtr addScheme(std::shared_ptr<Scheme> scheme = nullptr);
    // A copy of the selected scheme, selected; null on failure and for the system default one.
    LocalSchemeEntryPtr duplicateSelected();
    // Deletes the selected scheme (never the system default one) and selects the one above it,
    // but not the system default while another scheme remains.
    void deleteSelected();

    // Ends every open edit (the editor's edit mode, the description being edited), so that an
    // unfinished edit is stored in the scheme it belongs to before anything else happens to
    // the schemes. Runs before another scheme is shown, deleted, copied or uploaded; the window
    // runs it before applying and closing. False when an editor could not store its draft: the
    // draft stays open there, marked unsaved.
    bool finishEditing();
    // Said by an editor while editsEnding() is sent: its draft could not be stored.
    void keepUnsavedEdit() { m_unsavedEdit = true; }

Q_SIGNALS:
    // Sent by finishEditing(), while the scheme whose edits are still open is shown: every
    // editor stores its open edit into that scheme now.
    void editsEnding();
    // Another scheme was to be shown while a draft of the shown one could not be stored: the
    // shown scheme stays. The editor holding the draft asks the user whether to keep editing
    // or to discard it and then show the wanted scheme.
    void switchHeld(const LocalSchemeEntryPtr& wanted);

private:
    SchemeSelection& m_selection;
    GesturePropProvider& m_gestureProp;
    bool m_unsavedEdit = false;
};
