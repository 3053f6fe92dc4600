/*
 * Presents a data table to Qt's accessibility layer as one flat list of children: the heading
 * cells first, then the data cells row by row. A child index and a (row, column) pair convert into
 * each other, with the heading as row -1, and child() is where cell lookups end up. Painted cells
 * and heading cells get small interfaces that are made on demand, registered with Qt and
 * remembered by child index until the model changes. A cell that holds a control is represented by
 * its own widget's interface instead. Both kinds of cell report their place on screen through the
 * same clipping helper and reach their heading cell through the table interface.
 */
#include "widgets/dde_data_table_accessible.h"

#include "widgets/dde_data_table.h"

#include <QItemSelectionModel>
#include <QWindow>

namespace {

// What of a rectangle of the widget (in its own coordinates) is on screen: the part that the
// widget and every widget around it show. Side panels keep their content at full width and
// clip it, so a rectangle can reach far beyond what the window shows of it.
QRect visibleOnScreen(const QWidget* widget, const QRect& rect) {
    if (!widget->isVisible() || rect.isEmpty()) {
        return {};
    }
    // Everything is compared in global coordinates, since each widget on the way up has its own
    // origin. A section 300 wide inside a viewport 120 wide comes out 120 wide; one scrolled
    // wholly past the edge comes out empty.
    QRect shown(widget->mapToGlobal(rect.topLeft()), rect.size());
    for (const QWidget* around = widget; around; around = around->parentWidget()) {
        shown &= QRect(around->mapToGlobal(QPoint(0, 0)), around->size());
        // The walk ends at the window: a dialog can have a parent widget, but that parent does not
        // clip it.
        if (shown.isEmpty() || around->isWindow()) {
            break;
        }
    }
    return shown.isEmpty() ? QRect() : shown;
}

// A painted cell of the data rows, or a cell of the heading row (row -1).
class DDataTableCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    DDataTableCellAccessible(DDataTable* table, int row, int column)
        : m_table(table)
        , m_column(column)
        , m_heading(row < 0) {
        if (!m_heading && table->model()) {
            // A persistent index follows its row when the model inserts or moves rows, and turns
            // invalid when the row is removed. A heading cell leaves it unset, so m_index must not
            // be used to judge one.
            m_index = QPersistentModelIndex(table->model()->index(row, column));
        }
    }

    bool isValid() const override {
        if (!m_table || !m_table->model()) {
            return false;
        }
        // A heading cell has no index to go stale, so its column is checked against the model's
        // present column count.
        return m_heading ? m_column < m_table->model()->columnCount() : m_index.isValid();
    }
    // A painted cell has no QObject behind it, so Qt cannot find its interface by object. This is
    // why DDataTableAccessible registers it by hand and keeps the id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return m_table ? m_table->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(m_table.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text type) const override {
        if (!isValid() || type != QAccessible::Name) {
            return {};
        }
        if (m_heading) {
            return m_table->model()->headerData(m_column, Qt::Horizontal).toString();
        }
        // The model's accessible text wins over the displayed text as soon as it is valid, even if
        // it is an empty string.
        const QVariant name = m_index.data(Qt::AccessibleTextRole);
        return name.isValid() ? name.toString() : m_index.data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        if (m_heading) {
            const DDataTableHeader* heading = m_table->heading();
            // The section position already includes horizontal scrolling and may be negative;
            // visibleOnScreen() cuts off what lies outside the heading's viewport.
            const QRect section(heading->sectionViewportPosition(m_column), 0,
                                heading->sectionSize(m_column), heading->viewport()->height());
            return visibleOnScreen(heading->viewport(), section);
        }
        return visibleOnScreen(m_table->viewport(), m_table->visualRect(m_index));
    }

    QAccessible::Role role() const override {
        return m_heading ? QAccessible::ColumnHeader : QAccessible::Cell;
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            return state;
        }
        // An empty rectangle covers a hidden table, a section of no width and a cell scrolled out
        // of sight alike.
        if (rect().isEmpty()) {
            state.invisible = true;
            state.offscreen = true;
        }
        if (!m_heading) {
            state.selectable = true;
            state.selected = isSelected();
            state.focusable = true;
            // Focus is reported by row, not by cell: with the current index in row 3, each painted
            // cell of row 3 says it is focused. Without a current index the row is -1, which
            // matches no valid cell.
            state.focused = m_table->hasFocus() && m_table->currentIndex().row() == m_index.row();
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters because the result is a void pointer: with two base classes the table
        // cell part lies at another address than the object itself.
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        if (m_heading) {
            return {};
        }
        // The parent is looked up through Qt and may be null once the table is gone; the dynamic
        // cast turns that, or an interface of another class, into an empty list.
        auto* table = dynamic_cast<DDataTableAccessible*>(parent());
        QAccessibleInterface* heading = table ? table->headingCell(m_column) : nullptr;
        return heading ? QList<QAccessibleInterface*>{heading} : QList<QAccessibleInterface*>{};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_heading ? -1 : m_index.row(); }
    bool isSelected() const override {
        // The order of the tests matters: isValid() makes sure that the table still exists before
        // it is asked about the row.
        return !m_heading && isValid() && m_table->isRowSelected(m_index.row());
    }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Turns null when the table is destroyed, so a cell interface that outlives it reports itself
    // invalid instead of reaching into freed memory.
    QPointer<DDataTable> m_table;
    int m_column;
    bool m_heading;
    QPersistentModelIndex m_index;
};

} // namespace

// --- DDataTableAccessible --------------------------------------------------------------------

DDataTableAccessible::DDataTableAccessible(DDataTable* table)
    : QAccessibleWidget(table, QAccessible::Table) {}

DDataTableAccessible::~DDataTableAccessible() {
    // The cell interfaces belong to Qt's registry, not to this object, so they have to be removed
    // from there explicitly.
    forgetCells();
}

// Returning null leaves the object to the other installed factories. The name is compared first,
// so the cast is tried for this one class name alone.
QAccessibleInterface* DDataTableAccessible::factory(const QString& className, QObject* object) {
    if (className == QLatin1StringView(DDataTable::staticMetaObject.className())) {
        if (auto* table = qobject_cast<DDataTable*>(object)) {
            return new DDataTableAccessible(table);
        }
    }
    return nullptr;
}

DDataTable* DDataTableAccessible::table() const {
    // The static cast holds because the constructor accepts nothing but a DDataTable.
    return static_cast<DDataTable*>(widget());
}

void* DDataTableAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface) {
        return static_cast<QAccessibleTableInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

int DDataTableAccessible::columnCount() const {
    return table()->model() ? table()->model()->columnCount() : 0;
}

int DDataTableAccessible::rowCount() const {
    return table()->model() ? table()->model()->rowCount() : 0;
}

int DDataTableAccessible::childCount() const {
    // The extra row is the heading. With 4 columns and 10 rows there are 44 children; an empty
    // model still has its 4 heading cells, and no model gives 0.
    return (rowCount() + 1) * columnCount();
}

QAccessibleInterface* DDataTableAccessible::child(int index) const {
    const int columns = columnCount();
    if (index < 0 || index >= childCount() || columns == 0) {
        return nullptr;
    }
    // With 4 columns, index 2 gives row -1, column 2 (a heading cell), and index 9 gives row 1,
    // column 1.
    const int row = index / columns - 1;
    const int column = index % columns;
    if (row >= 0) {
        // A cell with a control is the cell widget itself.
        if (QWidget* cell = table()->indexWidget(table()->model()->index(row, column))) {
            // This interface is not put into m_cells, so forgetCells() never deletes the interface
            // of a live cell widget.
            return QAccessible::queryAccessibleInterface(cell);
        }
    }
    const auto known = m_cells.constFind(index);
    if (known != m_cells.constEnd()) {
        // The id is looked up again each time because Qt may have dropped the interface since; a
        // null result falls through and the new id replaces the old one.
        if (QAccessibleInterface* cached = QAccessible::accessibleInterface(known.value())) {
            return cached;
        }
    }
    auto* made = new DDataTableCellAccessible(table(), row, column);
    // Registering hands the interface over to Qt, which owns it from here on. The id is what gets
    // stored, so that no raw pointer has to be trusted later.
    m_cells.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
}

// The inverse of child(), worked out from the cell's own row and column, so it serves painted
// cells and cell widgets alike. With 4 columns, row 1 and column 1 give 9, and heading column 2
// gives 2.
int DDataTableAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child) {
        return -1;
    }
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!cell) {
        return -1;
    }
    const int row = cell->rowIndex();
    const int column = cell->columnIndex();
    if (column < 0 || column >= columnCount() || row < -1 || row >= rowCount()) {
        return -1;
    }
    return (row + 1) * columnCount() + column;
}

// Takes screen coordinates. The heading is tried first, then the data area, each in the
// coordinates of its own viewport, as their lookups expect. A point beyond the last section or
// below the last row yields null.
QAccessibleInterface* DDataTableAccessible::childAt(int x, int y) const {
    const QPoint global(x, y);
    const DDataTableHeader* heading = table()->heading();
    const QPoint inHeading = heading->viewport()->mapFromGlobal(global);
    if (heading->isVisible() && heading->viewport()->rect().contains(inHeading)) {
        const int column = heading->logicalIndexAt(inHeading.x());
        return column >= 0 ? headingCell(column) : nullptr;
    }
    const QModelIndex index = table()->indexAt(table()->viewport()->mapFromGlobal(global));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

// Serves data rows only; row -1 is refused here, and headingCell() is the way to the heading.
QAccessibleInterface* DDataTableAccessible::cellAt(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return nullptr;
    }
    return child((row + 1) * columnCount() + column);
}

QAccessibleInterface* DDataTableAccessible::headingCell(int column) const {
    if (column < 0 || column >= columnCount()) {
        return nullptr;
    }
    // The heading row comes first among the children, so a heading cell's child index is its
    // column.
    return child(column);
}

QString DDataTableAccessible::columnDescription(int column) const {
    return table()->model() ? table()->model()->headerData(column, Qt::Horizontal).toString()
                            : QString();
}

QString DDataTableAccessible::rowDescription(int row) const {
    return table()->model() ? table()->model()->headerData(row, Qt::Vertical).toString()
                            : QString();
}

// Asks the table about each row in turn, so the cost grows with the row count; selectedRowCount(),
// selectedCellCount() and selectedCells() all pay it.
QList<int> DDataTableAccessible::selectedRows() const {
    QList<int> rows;
    for (int row = 0; row < rowCount(); ++row) {
        if (table()->isRowSelected(row)) {
            rows.append(row);
        }
    }
    return rows;
}

int DDataTableAccessible::selectedRowCount() const {
    return int(selectedRows().size());
}

bool DDataTableAccessible::isRowSelected(int row) const {
    return table()->isRowSelected(row);
}

int DDataTableAccessible::selectedCellCount() const {
    // Selection goes by whole rows: 2 selected rows of 4 columns make 8 cells, the same number
    // that selectedCells() lists.
    return selectedRowCount() * columnCount();
}

QList<QAccessibleInterface*> DDataTableAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    for (int row : selectedRows()) {
        for (int column = 0; column < columnCount(); ++column) {
            cells.append(cellAt(row, column));
        }
    }
    return cells;
}

void DDataTableAccessible::modelChange(QAccessibleTableModelChangeEvent*) {
    // Rows came, went or moved: the cells are made again when asked for.
    forgetCells();
}

void DDataTableAccessible::forgetCells() {
    for (QAccessible::Id id : std::as_const(m_cells)) {
        // This deletes the interface as well, so a pointer that child() returned earlier for a
        // painted or heading cell must not be used after this.
        QAccessible::deleteAccessibleInterface(id);
    }
    m_cells.clear();
}

// --- DDataCellAccessible ---------------------------------------------------------------------

DDataCellAccessible::DDataCellAccessible(QWidget* cell)
    : QAccessibleWidget(cell, QAccessible::Cell) {}

QAccessibleInterface* DDataCellAccessible::factory(const QString& className, QObject* object) {
    if (className == QLatin1StringView(DDataCell::staticMetaObject.className())) {
        if (auto* cell = qobject_cast<DDataCell*>(object)) {
            return new DDataCellAccessible(cell);
        }
    }
    return nullptr;
}

DDataTable* DDataCellAccessible::dataTable() const {
    return static_cast<DDataCell*>(widget())->table();
}

void* DDataCellAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableCellInterface) {
        return static_cast<QAccessibleTableCellInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface* DDataCellAccessible::parent() const {
    // An index widget sits inside the table's viewport; naming the table as the parent directly
    // matches what child() of the table says.
    return QAccessible::queryAccessibleInterface(dataTable());
}

QString DDataCellAccessible::text(QAccessible::Text type) const {
    if (type == QAccessible::Name) {
        // The control says its column and the value being edited.
        const QWidget* control = static_cast<DDataCell*>(widget())->child();
        if (control && !control->accessibleName().isEmpty()) {
            return control->accessibleName();
        }
        return dataTable()->model()
                   ? dataTable()->model()->headerData(columnIndex(), Qt::Horizontal).toString()
                   : QString();
    }
    return QAccessibleWidget::text(type);
}

QRect DDataCellAccessible::rect() const {
    // The widget keeps its full size when the table scrolls, so its rectangle is clipped like that
    // of a painted cell.
    return visibleOnScreen(widget(), widget()->rect());
}

QAccessible::State DDataCellAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    // These flags are added to what the base class reports for the widget, so that a cell with a
    // control answers like the painted cells in its row.
    state.selectable = true;
    state.selected = isSelected();
    if (rect().isEmpty()) {
        state.invisible = true;
        state.offscreen = true;
    }
    return state;
}

QList<QAccessibleInterface*> DDataCellAccessible::columnHeaderCells() const {
    auto* table = dynamic_cast<DDataTableAccessible*>(this->table());
    QAccessibleInterface* heading = table ? table->headingCell(columnIndex()) : nullptr;
    return heading ? QList<QAccessibleInterface*>{heading} : QList<QAccessibleInterface*>{};
}

int DDataCellAccessible::columnIndex() const {
    return static_cast<DDataCell*>(widget())->column();
}

int DDataCellAccessible::rowIndex() const {
    // Looked up in the table at each call, so there is no stored row number here to keep up to
    // date when rows move.
    return dataTable()->rowOfCell(static_cast<DDataCell*>(widget()));
}

bool DDataCellAccessible::isSelected() const {
    return dataTable()->isRowSelected(rowIndex());
}

QAccessibleInterface* DDataCellAccessible::table() const {
    return parent();
}
