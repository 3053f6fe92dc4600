/*
 * A table view that paints its own row fills and heading, fits its columns to their contents and
 * reports taps and keys as signals instead of changing the selection. Changes of the model lead to
 * updateColumnWidths(), which measures the columns, narrows the spacing and the yielding columns
 * to the viewport and resizes the header. Row fills are painted first, the delegate's texts over
 * them. Controls sit in DDataCell wrappers with the same paddings as painted text. The hovered and
 * pressed rows are kept in the table, and header and cells pass the outcome of their mouse events
 * on to it.
 */
#include "widgets/dde_data_table.h"

#include "themes/theme.h"
#include "widgets/dde_data_table_accessible.h"

#include <QAccessible>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

namespace {

constexpr int bodyPixelSize = 14;

QColor withOpacity(QColor color, qreal opacity) {
    // Scales the alpha the colour already has: 0.5 at opacity 0.5 gives 0.25.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Models give alignments as Qt::Alignment or, in older code, as plain numbers.
Qt::Alignment horizontalAlignment(const QVariant& alignment) {
    if (!alignment.isValid()) {
        return Qt::AlignLeft;
    }
    const Qt::Alignment value = alignment.metaType() == QMetaType::fromType<Qt::Alignment>()
                                    ? alignment.value<Qt::Alignment>()
                                    : Qt::Alignment(alignment.toInt());
    // A value with only a vertical part, such as AlignVCenter, leaves nothing here and counts as
    // left.
    const Qt::Alignment horizontal = value & Qt::AlignHorizontal_Mask;
    return horizontal ? horizontal : Qt::AlignLeft;
}

bool isCentred(const QAbstractItemModel* model, int column) {
    return horizontalAlignment(model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole)) ==
           Qt::AlignHCenter;
}

} // namespace

// --- DDataCell -------------------------------------------------------------------------------

DDataCell::DDataCell(DDataTable* table, int column, QWidget* child)
    : QWidget(table->viewport())
    , m_table(table)
    , m_column(column)
    , m_child(child) {
    setObjectName(QStringLiteral("dataCell"));
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    // The control keeps its own width at the left, and the stretch takes the rest of the cell.
    layout->addWidget(child, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch(1);
    updatePadding();
}

void DDataCell::updatePadding() {
    layout()->setContentsMargins(m_table->leadingPadding(m_column), 0,
                                 m_table->trailingPadding(m_column), 0);
}

int DDataCell::row() const {
    // Worked out from where the cell stands, not stored, so it stays right when rows above come or
    // go; -1 if no row is there.
    return m_table->indexAt(mapTo(m_table->viewport(), rect().center())).row();
}

void DDataCell::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    // Accepted, so the press doesn't reach the viewport and count a second time in the table.
    event->accept();
}

void DDataCell::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->pos());
    // Reset before the tap is reported: the owner's answer may remove this very cell, which
    // takeCellWidget() deletes only later.
    m_pressed = false;
    event->accept();
    if (tap) {
        m_table->cellTapped(row());
    }
}

// --- DDataCellDelegate -----------------------------------------------------------------------

DDataCellDelegate::DDataCellDelegate(DDataTable* table)
    : QStyledItemDelegate(table)
    , m_table(table) {}

QRect DDataCellDelegate::contentRect(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    // The paddings of DDataCell::updatePadding(), so that a text and a control in the same column
    // start at the same x.
    return option.rect.adjusted(m_table->leadingPadding(index.column()), 0,
                                -m_table->trailingPadding(index.column()), 0);
}

QColor DDataCellDelegate::textColor(const QStyleOptionViewItem& option) const {
    return (option.state & QStyle::State_Selected) ? QColor(Qt::white) : Theme::current().textColor;
}

void DDataCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    if (m_table->indexWidget(index)) {
        // The control in the cell shows the value; nothing may shine through its glass.
        return;
    }
    const Qt::Alignment horizontal = horizontalAlignment(index.data(Qt::TextAlignmentRole));
    painter->save();
    painter->setFont(m_table->bodyFont());
    painter->setPen(textColor(option));
    // A column narrowed to fit the table cuts its longer texts with an ellipsis.
    const QRect content = contentRect(option, index);
    painter->drawText(
        content, int(horizontal | Qt::AlignVCenter),
        QFontMetrics(painter->font())
            .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, content.width()));
    painter->restore();
}

QSize DDataCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const QFontMetrics metrics(m_table->bodyFont());
    // The bare text width without paddings, which updateColumnWidths() adds itself; counting them
    // here would make columns too wide.
    return {metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()),
            DDataTable::dataRowHeight};
}

// --- DDataTableHeader ------------------------------------------------------------------------

DDataTableHeader::DDataTableHeader(DDataTable* table)
    : QHeaderView(Qt::Horizontal, table)
    , m_table(table) {
    setObjectName(QStringLiteral("heading"));
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    // Only the table sets section widths. With a minimum of 0 (below), a computed width isn't
    // raised to the style's minimum.
    setSectionResizeMode(QHeaderView::Fixed);
    setFixedHeight(DDataTable::headingRowHeight);
    setMinimumSectionSize(0);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

QColor DDataTableHeader::gradientTop() const {
    const QColor base = m_table->headerBaseColor();
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    float alpha = 0;
    base.getHslF(&hue, &saturation, &lightness, &alpha);
    // Lowers only the HSL lightness, stopping at 0. A grey has the hue -1, which fromHslF()
    // accepts as it is.
    return QColor::fromHslF(hue, saturation,
                            std::max(0.0F, lightness - float(DDataTable::headingDarkening)), alpha);
}

void DDataTableHeader::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    // Spans the whole header, not the exposed part, so that a partial repaint meets the rest
    // without a seam.
    QLinearGradient gradient(area.topLeft(), area.bottomLeft());
    gradient.setColorAt(0, gradientTop());
    gradient.setColorAt(1, m_table->headerBaseColor());
    painter.fillRect(area, gradient);
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (isSectionHidden(logical)) {
            continue;
        }
        const QRect section(sectionViewportPosition(logical), 0, sectionSize(logical),
                            area.height());
        if (section.intersects(event->rect())) {
            paintSection(&painter, section, logical);
        }
    }
    // bottom() is the last row of pixels inside: with a height of 40 and a thickness of 1 it is
    // 39, and the line starts at 39 + 1 - 1 = 39.
    painter.fillRect(QRect(area.left(), area.bottom() + 1 - DDataTable::dividerThickness,
                           area.width(), DDataTable::dividerThickness),
                     Theme::current().divider);
}

void DDataTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!model()) {
        return;
    }
    const QRect content = rect.adjusted(m_table->leadingPadding(logicalIndex), 0,
                                        -m_table->trailingPadding(logicalIndex), 0);
    painter->save();
    painter->setFont(m_table->headingFont());
    painter->setPen(Theme::current().textColor);
    // A right-aligned column gets a left-aligned heading; only centring is carried over.
    const Qt::Alignment horizontal =
        isCentred(model(), logicalIndex) ? Qt::AlignHCenter : Qt::AlignLeft;
    painter->drawText(content, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine),
                      model()->headerData(logicalIndex, Qt::Horizontal).toString());
    painter->restore();
}

void DDataTableHeader::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DDataTableHeader::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a quick pair arrives as a double click; without this its release would
    // be no tap.
    mousePressEvent(event);
}

void DDataTableHeader::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->pos());
    m_pressed = false;
    event->accept();
    if (tap) {
        Q_EMIT tapped();
    }
}

void DDataTableHeader::mouseMoveEvent(QMouseEvent* event) {
    // The header lies outside the viewport, so a pointer over it is over no row.
    m_table->setHoveredRow(-1);
    event->accept();
}

// --- DDataTable ------------------------------------------------------------------------------

DDataTable::DDataTable(QWidget* parent)
    : QTableView(parent)
    , m_header(new DDataTableHeader(this))
    , m_headerBaseColor(Theme::current().dialogBackground) {
    // Screen readers reach the controls of the row in edit mode through the table.
    [[maybe_unused]] static const bool accessible = [] {
        QAccessible::installFactory(&DDataTableAccessible::factory);
        QAccessible::installFactory(&DDataCellAccessible::factory);
        return true;
    }();
    setHorizontalHeader(m_header);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(dataRowHeight);
    verticalHeader()->setDefaultSectionSize(dataRowHeight);
    setItemDelegate(new DDataCellDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Row fills are the table's own, drawn under the whole row: the style's selection panel
    // behind each cell stays invisible.
    QPalette clear = palette();
    clear.setColor(QPalette::Highlight, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::AlternateBase, Qt::transparent);
    setPalette(clear);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_header, &DDataTableHeader::tapped, this, &DDataTable::emptyAreaTapped);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] {
        viewport()->update();
        m_header->viewport()->update();
    });
}

void DDataTable::setModel(QAbstractItemModel* model) {
    if (this->model()) {
        disconnect(this->model(), nullptr, this, nullptr);
    }
    // The base class connects first. Qt calls slots in the order of connection, so the view has
    // taken in a change before followModel() asks for its index widgets.
    QTableView::setModel(model);
    if (!model) {
        return;
    }
    connect(model, &QAbstractItemModel::modelReset, this, &DDataTable::followModel);
    connect(model, &QAbstractItemModel::layoutChanged, this, &DDataTable::followModel);
    connect(model, &QAbstractItemModel::rowsInserted, this, &DDataTable::followModel);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &DDataTable::followModel);
    connect(model, &QAbstractItemModel::dataChanged, this, &DDataTable::updateColumnWidths);
    connect(model, &QAbstractItemModel::headerDataChanged, this, &DDataTable::updateColumnWidths);
    followModel();
}

void DDataTable::followModel() {
    // The first column's padding depends on whether there are rows.
    for (int row = 0; row < model()->rowCount(); ++row) {
        for (int column = 0; column < model()->columnCount(); ++column) {
            if (auto* cell = qobject_cast<DDataCell*>(indexWidget(model()->index(row, column)))) {
                cell->updatePadding();
            }
        }
    }
    // A row number that no longer exists is forgotten: with 3 rows left, a hovered row 4 becomes
    // -1.
    if (m_hoveredRow >= model()->rowCount()) {
        m_hoveredRow = -1;
    }
    updateColumnWidths();
}

void DDataTable::setRowColor(RowColor rowColor) {
    m_rowColor = std::move(rowColor);
    viewport()->update();
}

void DDataTable::setHeaderBaseColor(const QColor& color) {
    if (m_headerBaseColor == color) {
        return;
    }
    m_headerBaseColor = color;
    m_header->viewport()->update();
}

QFont DDataTable::headingFont() const {
    QFont heading = font();
    heading.setPixelSize(bodyPixelSize);
    heading.setWeight(QFont::Medium);
    return heading;
}

QFont DDataTable::bodyFont() const {
    QFont body = font();
    body.setPixelSize(bodyPixelSize);
    body.setWeight(QFont::Normal);
    return body;
}

// Takes ownership of child in either case. For an invalid index it is deleted at once and null
// comes back, so the caller must not use it any more.
DDataCell* DDataTable::setCellWidget(int row, int column, QWidget* child) {
    const QModelIndex index = model() ? model()->index(row, column) : QModelIndex();
    if (!index.isValid()) {
        delete child;
        return nullptr;
    }
    // An earlier cell goes first, by deferred deletion, so a control may be replaced from its own
    // signal handler.
    takeCellWidget(row, column);
    auto* cell = new DDataCell(this, column, child);
    setIndexWidget(index, cell);
    // Leaving the control for the padding, or for the rest of the row, keeps the row lit.
    cell->installEventFilter(this);
    updateColumnWidths();
    return cell;
}

QWidget* DDataTable::cellWidget(int row, int column) const {
    if (!model()) {
        return nullptr;
    }
    auto* cell = qobject_cast<DDataCell*>(indexWidget(model()->index(row, column)));
    return cell ? cell->child() : nullptr;
}

// Compares the widgets themselves, where DDataCell::row() goes by position, so the answer doesn't
// depend on scrolling or a pending layout.
int DDataTable::rowOfCell(const DDataCell* cell) const {
    if (!model() || !cell) {
        return -1;
    }
    const QModelIndex top = model()->index(0, cell->column());
    for (int row = 0; row < model()->rowCount(); ++row) {
        if (indexWidget(top.siblingAtRow(row)) == cell) {
            return row;
        }
    }
    return -1;
}

void DDataTable::removeCellWidget(int row, int column) {
    if (takeCellWidget(row, column)) {
        updateColumnWidths();
    }
}

void DDataTable::removeRowWidgets(int row) {
    bool removed = false;
    for (int column = 0; model() && column < model()->columnCount(); ++column) {
        // takeCellWidget() stands left of ||; the other way round, the first removal would
        // short-circuit the remaining columns. Widths are measured once, after the loop.
        removed = takeCellWidget(row, column) || removed;
    }
    if (removed) {
        updateColumnWidths();
    }
}

bool DDataTable::takeCellWidget(int row, int column) {
    QWidget* cell = model() ? indexWidget(model()->index(row, column)) : nullptr;
    if (!cell) {
        return false;
    }
    // The view only forgets the widget; it goes from sight now and is deleted once the event
    // being handled (possibly one of its own) is over.
    setIndexWidget(model()->index(row, column), nullptr);
    cell->hide();
    cell->deleteLater();
    return true;
}

// Two neighbouring columns each hold half the spacing; the outer edges hold margins instead. The
// paddings therefore change with the row count and with m_spacing, and cell widgets must be told
// through updatePadding().
int DDataTable::leadingPadding(int column) const {
    if (column == 0) {
        const bool hasRows = model() && model()->rowCount() > 0;
        return hasRows ? horizontalMargin / 2 : horizontalMargin;
    }
    return m_spacing / 2;
}

int DDataTable::trailingPadding(int column) const {
    const int last = model() ? model()->columnCount() - 1 : 0;
    return column == last ? horizontalMargin : m_spacing / 2;
}

void DDataTable::setColumnReserve(int column, int contentWidth, int minimum) {
    // The minimum is capped at contentWidth: a width of 80 with a minimum of 120 is stored as 80
    // and 80. updateColumnWidths() narrows only columns with a minimum above 0.
    const Reserve reserve{contentWidth, std::min(minimum, contentWidth)};
    if (m_reserves.contains(column) && m_reserves.value(column).width == reserve.width &&
        m_reserves.value(column).minimum == reserve.minimum) {
        return;
    }
    m_reserves.insert(column, reserve);
    updateColumnWidths();
}

int DDataTable::cellContentWidth(int column) const {
    // The reverse of the sum in updateColumnWidths(), so it gives the width after any narrowing.
    return m_header->sectionSize(column) - leadingPadding(column) - trailingPadding(column);
}

// The widest of the heading, the reserve and the cells, without paddings. It goes through all
// rows, so the cost grows with the model on each width update.
int DDataTable::contentWidth(int column) const {
    if (!model()) {
        return 0;
    }
    const QFontMetrics heading(headingFont());
    int width = heading.horizontalAdvance(model()->headerData(column, Qt::Horizontal).toString());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const bool reserved = m_reserves.contains(column);
    if (reserved) {
        width = std::max(width, m_reserves.value(column).width);
    }
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, column);
        auto* cell = qobject_cast<DDataCell*>(indexWidget(index));
        if (cell && reserved) {
            // The reserve holds the column's control; what its cell shows is measured below
            // the control, where the painted text lies.
            width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
        } else if (cell) {
            // A control of fixed width may hint a smaller size than it takes.
            const QWidget* child = cell->child();
            width = std::max({width, child->sizeHint().width(), child->minimumWidth()});
        } else {
            width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
        }
    }
    return width;
}

void DDataTable::updateColumnWidths() {
    if (!model() || m_updatingWidths) {
        return;
    }
    // Resizing sections can lead back here through resizeEvent(); the flag stops that inner call.
    m_updatingWidths = true;
    const int columns = model()->columnCount();
    m_header->setStretchLastSection(columns == 1);
    QList<int> contents;
    int natural = 0;
    for (int column = 0; column < columns; ++column) {
        contents << contentWidth(column);
        natural += contents.back();
    }
    // Spacing and the columns that may give way are fitted to the width the table has; a
    // table not laid out yet keeps the full measures.
    const int available = viewport()->width();
    const int previousSpacing = m_spacing;
    // Starts from the full spacing each time, so that columns move apart again when the table
    // grows.
    m_spacing = columnSpacing;
    if (columns > 1 && available > 0) {
        const int edges = leadingPadding(0) + horizontalMargin;
        const int room = available - natural - edges;
        if (room < (columns - 1) * columnSpacing) {
            const int spacing =
                std::clamp(room / (columns - 1), int(narrowColumnSpacing), int(columnSpacing));
            // Kept even, because each side takes m_spacing / 2 in whole pixels: three columns with
            // room 35 get 35 / 2 = 17, if the limits allow it, then 16, so 8 + 8 with no pixel
            // lost.
            m_spacing = spacing - spacing % 2;
        }
        int excess = natural + edges + (columns - 1) * m_spacing - available;
        int yielding = 0;
        for (auto it = m_reserves.cbegin(); it != m_reserves.cend(); ++it) {
            if (it.value().minimum > 0 && it.key() < columns) {
                yielding += std::max(0, contents.at(it.key()) - it.value().minimum);
            }
        }
        if (excess > 0 && yielding > 0) {
            // If the columns can't give enough, the rest stays and the table is wider than its
            // viewport.
            const int share = std::min(excess, yielding);
            int given = 0;
            for (auto it = m_reserves.cbegin(); it != m_reserves.cend(); ++it) {
                const int column = it.key();
                if (it.value().minimum <= 0 || column >= columns) {
                    continue;
                }
                const int slack = std::max(0, contents.at(column) - it.value().minimum);
                // Each gives way in proportion to what it can give; the rounding's remainder
                // goes to the last one.
                const int cut =
                    std::min(slack, int((qint64(share) * slack + yielding - 1) / yielding));
                // Rounded up, the cuts may add up to too much, so the total is capped. For a share
                // of 10 and slacks of 30 and 15, yielding is 45 and the cuts are 344 / 45 = 7 and
                // 194 / 45 = 4; the second takes only the 3 left.
                const int take = std::min(cut, share - given);
                contents[column] -= take;
                given += take;
            }
        }
    }
    // Painted cells read the paddings when they are drawn; the widgets' layouts hold copies that
    // need renewing.
    if (m_spacing != previousSpacing) {
        for (int row = 0; row < model()->rowCount(); ++row) {
            for (int column = 0; column < columns; ++column) {
                if (auto* cell =
                        qobject_cast<DDataCell*>(indexWidget(model()->index(row, column)))) {
                    cell->updatePadding();
                }
            }
        }
    }
    bool changed = m_spacing != previousSpacing;
    for (int column = 0; column < columns; ++column) {
        const int width = leadingPadding(column) + contents.at(column) + trailingPadding(column);
        // The stretched section sets its own width, so the content only gives the lower bound.
        if (columns == 1) {
            m_header->setMinimumSectionSize(width);
        } else if (m_header->sectionSize(column) != width) {
            m_header->resizeSection(column, width);
            changed = true;
        }
    }
    // Cleared before the signal, so that a slot may ask for another update.
    m_updatingWidths = false;
    if (changed) {
        Q_EMIT columnWidthsChanged();
    }
}

bool DDataTable::isRowSelected(int row) const {
    return selectionModel() && model() && row >= 0 && row < model()->rowCount() &&
           selectionModel()->isRowSelected(row, QModelIndex());
}

std::optional<QColor> DDataTable::rowFill(int row) const {
    const bool selected = isRowSelected(row);
    if (m_rowColor) {
        const DDataRowStates states =
            selected ? DDataRowStates(DDataRowState::selected) : DDataRowStates();
        // The callback may decline by returning nullopt, after which the default fill for a
        // selected row applies.
        if (std::optional<QColor> color = m_rowColor(states)) {
            return color;
        }
    }
    if (selected) {
        return withOpacity(Theme::current().primary, primarySelectedOpacity);
    }
    return std::nullopt;
}

std::optional<QColor> DDataTable::rowHoverColor(int row) const {
    // Without a callback there is no hover colour. A pressed row shows as pressed only while the
    // pointer is over it.
    if (row != m_hoveredRow || !m_rowColor) {
        return std::nullopt;
    }
    DDataRowStates states(DDataRowState::hovered);
    if (row == m_pressedRow) {
        states |= DDataRowState::pressed;
    }
    return m_rowColor(states);
}

QRect DDataTable::rowRect(int row) const {
    // In viewport coordinates, reaching to the end of the columns or of the viewport, whichever
    // lies further right. Columns of 500 scrolled by 40 in a viewport of 300 give left -40, right
    // 460 and width 500; unscrolled columns of 200 give 0 to 300.
    const int left = -horizontalOffset();
    const int columnsRight = left + m_header->length();
    const int right = std::max(columnsRight, viewport()->width());
    return {left, rowViewportPosition(row), right - left, rowHeight(row)};
}

int DDataTable::rowAtPoint(const QPoint& viewportPosition) const {
    // Only y counts, so the space right of the last column belongs to the row, as rowRect() paints
    // it.
    return rowAt(viewportPosition.y());
}

void DDataTable::setHoveredRow(int row) {
    if (row == m_hoveredRow) {
        return;
    }
    const int previous = m_hoveredRow;
    m_hoveredRow = row;
    // Both rows need repainting: the one that loses the hover colour and the one that gets it; -1
    // stands for none.
    for (int changed : {previous, row}) {
        if (changed >= 0) {
            viewport()->update(rowRect(changed));
        }
    }
}

void DDataTable::cellTapped(int row) {
    if (row < 0) {
        Q_EMIT emptyAreaTapped();
        return;
    }
    // Only a request: the second argument is the state the row would change to, and the selection
    // stays until the owner acts.
    Q_EMIT selectToggled(row, !isRowSelected(row));
}

void DDataTable::paintEvent(QPaintEvent* event) {
    if (model()) {
        // This painter ends with the block, before the base class opens its own on the viewport;
        // two at once aren't allowed.
        QPainter painter(viewport());
        const Theme& theme = Theme::current();
        const int first = std::max(0, rowAt(event->rect().top()));
        int last = rowAt(event->rect().bottom());
        // rowAt() gives -1 below the last row, so an exposed area that reaches past the rows ends
        // with the last one. In an empty model last is -1 and the loop doesn't run.
        if (last < 0) {
            last = model()->rowCount() - 1;
        }
        for (int row = first; row <= last; ++row) {
            const QRect whole = rowRect(row);
            if (std::optional<QColor> hover = rowHoverColor(row)) {
                painter.fillRect(whole, *hover);
            }
            // An opaque fill hides the hover colour under it; the divider comes last and stays
            // visible.
            if (std::optional<QColor> fill = rowFill(row)) {
                painter.fillRect(whole, *fill);
            }
            painter.fillRect(QRect(whole.left(), whole.bottom() + 1 - dividerThickness,
                                   whole.width(), dividerThickness),
                             theme.divider);
        }
    }
    QTableView::paintEvent(event);
}

void DDataTable::mousePressEvent(QMouseEvent* event) {
    // Presses select nothing by themselves: the owner answers the tap.
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_pressedRow = rowAtPoint(event->position().toPoint());
    // Remembers a press beside the rows, since -1 in m_pressedRow also means no press at all.
    m_pressedEmpty = m_pressedRow < 0;
    if (m_pressedRow >= 0) {
        viewport()->update(rowRect(m_pressedRow));
    }
}

void DDataTable::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is the second of two taps.
    mousePressEvent(event);
}

void DDataTable::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int row = rowAtPoint(event->position().toPoint());
    // Copied and cleared before the returns and signals below, so a release outside the viewport
    // can't leave a row pressed.
    const int pressed = m_pressedRow;
    const bool pressedEmpty = m_pressedEmpty;
    m_pressedRow = -1;
    m_pressedEmpty = false;
    if (pressed >= 0) {
        viewport()->update(rowRect(pressed));
    }
    if (!viewport()->rect().contains(event->position().toPoint())) {
        return;
    }
    // A tap needs press and release on the same row; sliding from one row to another does nothing.
    if (row >= 0 && row == pressed) {
        cellTapped(row);
    } else if (row < 0 && pressedEmpty) {
        Q_EMIT emptyAreaTapped();
    }
}

void DDataTable::mouseMoveEvent(QMouseEvent* event) {
    setHoveredRow(rowAtPoint(event->position().toPoint()));
    event->accept();
}

bool DDataTable::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        setHoveredRow(-1);
    }
    return QTableView::viewportEvent(event);
}

bool DDataTable::eventFilter(QObject* watched, QEvent* event) {
    // Over a cell widget the moves go to the widget, not the viewport, so its Enter event lights
    // the row. The cell is a child of the viewport, and its geometry can go to indexAt()
    // unchanged.
    if (event->type() == QEvent::Enter) {
        if (auto* cell = qobject_cast<DDataCell*>(watched)) {
            setHoveredRow(indexAt(cell->geometry().center()).row());
        }
    }
    return QTableView::eventFilter(watched, event);
}

void DDataTable::keyPressEvent(QKeyEvent* event) {
    // The base class isn't called, so its own cursor movement never runs; an ignored key goes on
    // to the parent widget.
    switch (event->key()) {
    case Qt::Key_Up:
        Q_EMIT keyCommand(KeyCommand::previousRow);
        break;
    case Qt::Key_Down:
        Q_EMIT keyCommand(KeyCommand::nextRow);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
        Q_EMIT keyCommand(KeyCommand::activate);
        break;
    case Qt::Key_Escape:
        Q_EMIT keyCommand(KeyCommand::cancel);
        break;
    default:
        // Nothing else moves the current row: the owner keeps the selection.
        event->ignore();
        return;
    }
    event->accept();
}

void DDataTable::updateGeometries() {
    QTableView::updateGeometries();
    // After the base class, so that listeners read the new geometry.
    Q_EMIT geometriesUpdated();
}

void DDataTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        updateColumnWidths();
    }
}

void DDataTable::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Heading and body fonts derive from font(), so the measured widths are out of date.
        updateColumnWidths();
    }
}
