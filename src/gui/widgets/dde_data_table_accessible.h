#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>

class DDataTable;

// The data table as screen readers see it: a table whose children are the heading's cells,
// then the data cells row by row. A cell that holds a control (the row in edit mode) is that
// cell's own widget, whose children are the control, so that its drop-downs, text fields and
// shortcut cell are reachable, named and placed like every other control. Every cell reports
// the part of the screen it occupies: what of it the table's viewport shows, nothing when it
// is scrolled out of sight.
class DDataTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit DDataTableAccessible(DDataTable* table);
    ~DDataTableAccessible() override;

    static QAccessibleInterface* factory(const QString& className, QObject* object);

    DDataTable* table() const;

    // QAccessibleInterface
    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int row) const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    // The selection follows the editor's taps, not the accessibility client's requests.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The heading cell of a column.
    QAccessibleInterface* headingCell(int column) const;

private:
    void forgetCells();

    // Interfaces made here for painted cells and heading cells, by child index.
    mutable QHash<int, QAccessible::Id> m_cells;
};

// A cell of the data table that holds a control (DDataCell).
class DDataCellAccessible : public QAccessibleWidget, public QAccessibleTableCellInterface {
public:
    explicit DDataCellAccessible(QWidget* cell);

    static QAccessibleInterface* factory(const QString& className, QObject* object);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text type) const override;
    QRect rect() const override;
    QAccessible::State state() const override;

    // QAccessibleTableCellInterface
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override;
    int rowIndex() const override;
    bool isSelected() const override;
    QAccessibleInterface* table() const override;

private:
    DDataTable* dataTable() const;
};
