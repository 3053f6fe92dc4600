#pragma once

#include "models/binding_actions.h"
#include "models/holders.h"
#include "models/scheme.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class DButton;
class DDataTable;
class EditingRow;
class GestureBindingsModel;
class QLabel;
class QVBoxLayout;
class SystemBusGestureEvents;

// The middle panel: the bindings of the scheme opened in the local manager as a table, edited
// in place, with the toolbar that adds, deletes, copies and pastes bindings, and below it the
// box for the scheme's name and description.
//
// The panel keeps no state of its own: what it shows comes from the holders. The selection
// holder (GesturePropProvider) says which row is selected and whether it is in edit mode, and
// carries the edited values while it is; the binding in the scheme keeps its stored values
// until edit mode ends. Ending edit mode (a tap elsewhere, Enter or Escape, another scheme
// opened, the window closing) stores the edited binding into the scheme it came from and
// writes that scheme's file. Only the row in edit mode has real controls (EditingRow); every
// other row is painted.
//
// Keyboard: Up and Down move the selection, Enter or F2 edits the selected row, Enter or Escape
// ends the edit, Tab moves between the editing cells, Delete deletes the selected binding,
// Ctrl+C and Ctrl+V copy and paste one, Ctrl+Z undoes the last change of the bindings (a
// delete, paste or edit also offers Undo in its toast).
//
// Live test: a gesture made on the touchpad while a scheme is shown, as the desktop's recogniser
// announces it on the system bus, is named in the line under the table with the row that would
// fire, which is selected (outside edit mode), or with the words that no row binds it. Nothing
// runs; without a system bus or a recogniser the line stays hidden. Screen readers hear the line
// as an alert.
class GestureEditor : public QWidget {
    Q_OBJECT
public:
    enum class RowState { normal, selected, editing };

    // The table shows at least this many rows (or all it has), whatever the window's height.
    static constexpr int minimumVisibleRows = 5;

    struct ToolbarState {
        bool add = false;
        bool remove = false;
        bool copy = false;
        bool paste = false;
        bool operator==(const ToolbarState&) const = default;
    };

    explicit GestureEditor(const Holders& holders, QWidget* parent = nullptr);
    ~GestureEditor() override;

    DButton* openLocalManagerButton() const { return m_openLocalManager; }
    DButton* openMarketOrMeButton() const { return m_openMarketOrMe; }
    QWidget* tableArea() const { return m_tableArea; }
    DDataTable* table() const { return m_table; }
    GestureBindingsModel* model() const { return m_model; }
    // The operations on the bindings and their undo.
    BindingActions& bindingActions() const { return *m_actions; }
    DButton* addButton() const { return m_add; }
    DButton* deleteButton() const { return m_delete; }
    DButton* duplicateButton() const { return m_duplicate; }
    DButton* pasteButton() const { return m_paste; }
    // The live test's line under the table: hidden until the first gesture.
    QLabel* liveGestureLine() const { return m_liveLine; }

    // The box under the toolbar that holds the scheme's name and description: empty and hidden
    // until its content is given; the content is owned by the box from then on.
    QWidget* schemeInfoBox() const { return m_infoBox; }
    void setInfoBox(QWidget* content);

    RowState rowState(int row) const;
    // The control of an editing cell of the row in edit mode (a DDropdown, TableCellTextField
    // or TableCellShortcutListener); null when no row is in edit mode.
    QWidget* editingCell(int column) const;
    ToolbarState toolbarState() const;

    // A tap on a row (select: the row was not selected), as the table reports it.
    void _onSelectToggle(int row, bool select);
    // Ends edit mode, storing the edit; the row stays selected.
    void _finishEditing();
    // Enters edit mode on the selected row (not in a read-only scheme).
    void _editSelected();
    void _moveSelection(int step);

    // The toolbar's actions.
    void _add();
    void _delete();
    void _copy();
    void _paste();
    void _undo();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void _fitTableArea();
    // Says what an empty table means and how to fill it.
    void _showEmptyNote();
    void _retranslate();
    void _schemeChanged();
    void _openScreenshotRow();
    void _selectionChanged();
    void _syncSelection();
    void _refreshToolbar();
    void _enterEditMode(const GesturePropPtr& binding);
    GesturePropPtr _bindingOfSelection() const;
    // A toast for a change that can be undone, with its Undo; shown once the change has been
    // handled and only while it can still be undone (not for an edit stored on the way to
    // another scheme).
    void _offerUndo(BindingActions::Change change, quint64 step);
    // The live test: names the gesture heard and selects the row it would fire.
    void _onGesture(Gesture gesture, GestureDirection direction, int fingers);
    // The row whose binding the gesture fires; -1 when none does.
    int _rowOfGesture(Gesture gesture, GestureDirection direction, int fingers) const;
    // Names the last gesture heard against the bindings shown now; a new text is announced, and
    // so is every gesture heard, the same again too.
    void _showLiveLine(bool heardNow = false);

    struct HeardGesture {
        Gesture gesture;
        GestureDirection direction;
        int fingers;
    };

    const Holders m_h;
    // Shared with the hook that stores the edit when edit mode ends, which the selection holder
    // keeps.
    std::shared_ptr<BindingActions> m_actions;
    // Lives while the toast of the last step may offer its Undo; its toast goes with it.
    QPointer<QObject> m_undoOffer;
    GestureBindingsModel* m_model;
    DButton* m_openLocalManager;
    DButton* m_openMarketOrMe;
    QLabel* m_title;
    QWidget* m_tableArea;
    DDataTable* m_table;
    DButton* m_add;
    DButton* m_delete;
    DButton* m_duplicate;
    DButton* m_paste;
    QLabel* m_liveLine;
    SystemBusGestureEvents* m_gestures;
    // The last gesture heard, named again in another language or after the bindings changed.
    std::optional<HeardGesture> m_heard;
    QWidget* m_infoBox;
    QVBoxLayout* m_infoLayout;
    EditingRow* m_editingRow;
    QString m_shownSelection;
    int m_paintedRow = -1;
    std::optional<ToolbarState> m_shownToolbar;
    RowState m_paintedState = RowState::normal;
    // Opt-in hook for screenshots of the window (SWIPELOOM_SCREENSHOT_EDIT_ROW): the row that
    // the first scheme shown with enough rows opens in edit mode.
    std::optional<int> m_screenshotEditRow;
};
