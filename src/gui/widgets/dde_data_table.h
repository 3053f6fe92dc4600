#pragma once

#include <QColor>
#include <QFlags>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <optional>

class DDataTable;

// The interaction states a row's colour depends on.
enum class DDataRowState {
    selected = 0x1,
    hovered = 0x2,
    focused = 0x4,
    pressed = 0x8,
};
Q_DECLARE_FLAGS(DDataRowStates, DDataRowState)
Q_DECLARE_OPERATORS_FOR_FLAGS(DDataRowStates)

// A cell of the table that holds a real control (an editing cell): the control inside the
// column's padding, aligned to the start and centred vertically. A tap on the padding around
// the control is a tap on the row.
class DDataCell : public QWidget {
    Q_OBJECT
public:
    DDataCell(DDataTable* table, int column, QWidget* child);

    QWidget* child() const { return m_child; }
    DDataTable* table() const { return m_table; }
    int column() const { return m_column; }
    // The padding follows the table's rules, which depend on whether the table has rows.
    void updatePadding();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int row() const;

    DDataTable* m_table;
    int m_column;
    QWidget* m_child;
    bool m_pressed = false;
};

// Paints a display cell: the text of Qt::DisplayRole in the body text style, in white on a
// selected row, centred when the model's Qt::TextAlignmentRole says so and at the start
// otherwise. Owners derive from it to draw other content into contentRect().
class DDataCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DDataCellDelegate(DDataTable* table);

    // Paints nothing under a cell that holds a control.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The content's width (without the padding) and the row height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Cells are edited by the controls the owner places into them, never through the
    // delegate: its editor plumbing stays out of their key handling.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        return nullptr;
    }
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    const DDataTable* table() const { return m_table; }

protected:
    bool eventFilter(QObject*, QEvent*) override { return false; }
    // The cell's rectangle without the column's padding.
    QRect contentRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QColor textColor(const QStyleOptionViewItem& option) const;

private:
    DDataTable* m_table;
};

// The pinned heading row: one cell per column with the model's heading text in the small title
// style, on a vertical gradient from the base colour darkened to the base colour. It follows
// the table's horizontal scrolling and takes no taps of its own: a tap on it reaches the table
// as a tap beside the rows.
class DDataTableHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit DDataTableHeader(DDataTable* table);

    QColor gradientTop() const;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    DDataTable* m_table;
    bool m_pressed = false;
};

// The table control: a heading row pinned at the top over data rows that scroll under it, a
// whole-row highlight under the pointer and coloured selected rows. It knows nothing of its
// content: the model gives the heading texts (Qt::DisplayRole of the horizontal header; a
// Qt::TextAlignmentRole with Qt::AlignHCenter centres a column) and the display cells, the
// owner places real controls into cells with setCellWidget(), and the rows the view's
// selection model selects are drawn selected. Taps on rows are reported, never acted on: the
// owner decides what a tap does (selectToggled) and rebuilds what it shows.
//
// Measures: heading row 56, data rows 48, a divider of 1 under every row; every column is as
// wide as its widest cell plus its padding, and a single column takes all the width. Padding:
// the first column starts 12 in (24 when the table has no rows), every other column 28; the
// last column ends 24 before the edge, every other 28. Rows and the heading span the whole
// width of the view even where the columns end earlier.
//
// The view's own scrollbars stay hidden: the owner lays scrollbars (DScrollBar) over the table
// that follow verticalController() and horizontalController().
class DDataTable : public QTableView {
    Q_OBJECT
public:
    static constexpr int headingRowHeight = 56;
    static constexpr int dataRowHeight = 48;
    static constexpr int horizontalMargin = 24;
    static constexpr int columnSpacing = 56;
    static constexpr int narrowColumnSpacing = 16;
    static constexpr int dividerThickness = 1;
    static constexpr qreal primarySelectedOpacity = 0.08;
    static constexpr qreal headingDarkening = 0.1;

    // The colour of a row in the given states; absent for none.
    using RowColor = std::function<std::optional<QColor>(DDataRowStates)>;

    // What a key pressed on the table (not in one of its cells) asks for.
    enum class KeyCommand { previousRow, nextRow, activate, cancel };

    explicit DDataTable(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    void setRowColor(RowColor rowColor);
    void setHeaderBaseColor(const QColor& color);
    const QColor& headerBaseColor() const { return m_headerBaseColor; }
    QScrollBar* verticalController() const { return verticalScrollBar(); }
    QScrollBar* horizontalController() const { return horizontalScrollBar(); }
    DDataTableHeader* heading() const { return m_header; }

    // Places a control into a cell (replacing and deleting what was there) and returns the
    // cell that holds it. The table owns it from then on; it goes when the row goes or the
    // model is reset.
    DDataCell* setCellWidget(int row, int column, QWidget* child);
    // The control of a cell, or null.
    QWidget* cellWidget(int row, int column) const;
    // The row of a cell that holds a control; -1 for a cell not (or no longer) in the table.
    int rowOfCell(const DDataCell* cell) const;
    void removeCellWidget(int row, int column);
    // Removes the controls of every cell of a row.
    void removeRowWidgets(int row);

    // Measures and rules.
    int leadingPadding(int column) const;
    int trailingPadding(int column) const;
    // The width of the content of the widest cell of a column, heading included.
    int contentWidth(int column) const;
    // Sets every column's width from its content; runs by itself whenever the content or the
    // table's width changes. When the columns are wider than the table, the spacing between
    // them narrows (down to narrowColumnSpacing) and then the columns with a minimum give way.
    void updateColumnWidths();
    // Room a column keeps for the control that edits its cells, whether or not a row is being
    // edited, so that no column moves when a row enters or leaves edit mode; controls in its
    // cells are not measured. A minimum above 0 lets the column give way down to it in a narrow
    // table: the controls in it then take the width it has (cellContentWidth()).
    void setColumnReserve(int column, int contentWidth, int minimum = 0);
    // The width inside a column's padding.
    int cellContentWidth(int column) const;
    // Lays out rows whose layout the view still has pending (after a reset), so that scrolling
    // to one of them works at once.
    void ensureLayout() { executeDelayedItemsLayout(); }

    bool isRowSelected(int row) const;
    int hoveredRow() const { return m_hoveredRow; }
    // The fill a row is drawn with: rowColor for its state, else the primary colour at 8 % for
    // a selected row; absent for none.
    std::optional<QColor> rowFill(int row) const;
    // What is drawn under the row's fill while the pointer is over the row.
    std::optional<QColor> rowHoverColor(int row) const;
    // The rectangle of a whole row in viewport coordinates, as wide as the view or the columns.
    QRect rowRect(int row) const;

    QFont headingFont() const;
    QFont bodyFont() const;

    // For the cells: the row under a point of a cell, and a tap on a row.
    void cellTapped(int row);
    void setHoveredRow(int row);

Q_SIGNALS:
    // A tap on a row: select is the negation of the row's selected state.
    void selectToggled(int row, bool select);
    // A tap inside the table that no row took: below the rows or on the heading.
    void emptyAreaTapped();
    void keyCommand(DDataTable::KeyCommand command);
    // The scroll ranges may have changed.
    void geometriesUpdated();
    // updateColumnWidths() gave a column another width.
    void columnWidthsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void updateGeometries() override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowAtPoint(const QPoint& viewportPosition) const;
    bool takeCellWidget(int row, int column);
    void followModel();

    DDataTableHeader* m_header;
    RowColor m_rowColor;
    QColor m_headerBaseColor;
    int m_hoveredRow = -1;
    int m_pressedRow = -1;
    bool m_pressedEmpty = false;
    bool m_updatingWidths = false;
    struct Reserve {
        int width = 0;
        int minimum = 0;
    };
    QHash<int, Reserve> m_reserves;
    int m_spacing = columnSpacing;
};
