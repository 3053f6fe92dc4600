#pragma once

#include "models/holders.h"
#include "models/scheme.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class DDataTable;
class DDropdown;
class GestureBindingsModel;
class QWidget;
class TableCellShortcutListener;
class TableCellTextField;

// The row of the bindings table in edit mode: real controls for the finger count, gesture,
// direction, type, command and remark of the binding the selection holder (GesturePropProvider)
// carries while it is in edit mode. The controls offer only the combinations the scheme leaves
// free and hand every change over to the holder; the binding in the scheme keeps its stored
// values until edit mode ends. The row follows the holder: sync() makes, updates or removes
// its controls.
class EditingRow : public QObject {
    Q_OBJECT
public:
    static constexpr int fingersWidth = 60;
    static constexpr int choiceWidth = 100;
    static constexpr int commandWidth = 250;
    static constexpr int remarkWidth = 200;
    static constexpr qreal choiceTextScale = 0.8;
    // How narrow the command and remark controls may become in a narrow table.
    static constexpr int commandMinimumWidth = 120;
    static constexpr int remarkMinimumWidth = 100;

    EditingRow(const Holders& holders, DDataTable* table, GestureBindingsModel* model,
               QObject* parent = nullptr);

    // The row shown in edit mode, or -1.
    int row() const { return m_cells.row; }
    // The id of the binding the controls show; empty when none.
    const QString& id() const { return m_cells.id; }
    // The control of a column (a DDropdown, TableCellTextField or TableCellShortcutListener);
    // null when no row is in edit mode.
    QWidget* cell(int column) const;
    // Whether the focus is on one of the row's controls.
    bool hasFocus() const;

    // Makes, updates or removes the controls so that they show the holder's binding.
    void sync();
    // Removes the controls; the focus, when one of them had it, goes to the table.
    void close();
    // Makes the controls anew (their widths follow the labels of the language in use), with
    // what the focused control holds handed over first.
    void rebuild();
    // The values of the text and shortcut controls as they are now, over the holder's: the
    // control that still has the focus has not handed its value over yet.
    void takeLiveValues(GestureProp& edited) const;
    // The controls stop handing anything over (for the panel going away).
    void detach();

Q_SIGNALS:
    // Enter or Escape in a text or shortcut control: the edit should end.
    void finishRequested();

private:
    struct Cells {
        QString id;
        int row = -1;
        std::optional<GestureType> commandType;
        QPointer<DDropdown> fingers;
        QPointer<DDropdown> gesture;
        QPointer<DDropdown> direction;
        QPointer<DDropdown> type;
        QPointer<DDropdown> builtIn;
        QPointer<TableCellTextField> commandText;
        QPointer<TableCellShortcutListener> shortcut;
        QPointer<TableCellTextField> remark;
    };

    void create(int row);
    // Tells the table how wide the controls of each column are, in the language in use, so
    // that its columns keep their places whether or not a row is being edited.
    void reserveColumns();
    // The command and remark controls take the width their columns have.
    void fitFlexibleCells();
    // A shortcut cell made while the user chooses the type with the keyboard leaves the focus
    // in the type cell: the Tab that follows moves into it instead of being recorded.
    void createCommandCell(int row, GestureType type, bool takeFocus = true);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void refresh();
    void updateAccessibleNames();
    QWidget* commandControl() const;
    // A control hands its value over: taken while its row is still in edit mode.
    void handOver(const GesturePropProvider::Props& props);

    const Holders m_h;
    DDataTable* m_table;
    GestureBindingsModel* m_model;
    Cells m_cells;
    bool m_syncing = false;
    // Whether the type cell was last worked with the keyboard rather than the pointer.
    bool m_typeByKeyboard = false;
};
