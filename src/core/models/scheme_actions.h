#pragma once

#include "models/local_schemes.h"

#include <QObject>
#include <deque>
#include <memory>
#include <optional>

class GesturePropProvider;
class SchemeSelection;

// What the user does to the local schemes as a whole: add one, duplicate or delete the selected
// one (and undo a deletion), and end every open edit first. Each action ends with the selection on
// its result; failures reach the store's failed() and leave the selection alone. Beside
// SchemeSelection, which only keeps which scheme is selected and shows it.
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
    // A deletion that can be undone.
    struct Deletion {
        // Names the deletion for undoDelete(); never 0.
        quint64 number = 0;
        LocalSchemeEntryPtr entry;
        // False when the file could not go to the desktop's trash: then only this session can
        // bring it back.
        bool inTrash = false;
    };
    // Deletes the selected scheme (never the system default one) and selects the one above it,
    // but not the system default while another scheme remains. The file goes to the desktop's
    // trash; absent when nothing was deleted.
    std::optional<Deletion> deleteSelected();
    // Puts a deletion back as it was (same file, same scheme, same place in the list) and
    // selects it. False when it was undone already, is too old or cannot be restored.
    bool undoDelete(quint64 number);
    // Undoes the latest deletion not undone yet.
    bool undoLastDelete();
    bool canUndoDelete() const { return !m_deletions.empty(); }
    // How many deletions are kept for undo; older ones stay in the trash only.
    static constexpr std::size_t keptDeletions = 32;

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
    // The deletion can no longer be undone: it was undone, or it is too old to be kept.
    void deletionEnded(quint64 number);
    // Another scheme was to be shown while a draft of the shown one could not be stored: the
    // shown scheme stays. The editor holding the draft asks the user whether to keep editing
    // or to discard it and then show the wanted scheme.
    void switchHeld(const LocalSchemeEntryPtr& wanted);

private:
    SchemeSelection& m_selection;
    GesturePropProvider& m_gestureProp;
    std::deque<std::pair<quint64, RemovedLocalScheme>> m_deletions;
    quint64 m_lastDeletion = 0;
    bool m_unsavedEdit = false;
};
