/*
 * Shows a list of schemes from a model under a row of exclusive tabs, with the selected entry's
 * description, byline, command marks and bindings below it. The delegate paints each row from the
 * model's roles, the view finds rows by arithmetic on one constant row height instead of
 * QListView's layout, and the panel ties both to the model. The selection belongs to the model: a
 * new current row in the view writes the selected uuid there, the model's signal leads back to
 * showSelection, and that moves the current row only if it differs, which ends the round. Previews
 * are asked for when the selected uuid changes and come back as signals that fill the marks and
 * the bindings.
 */
#include "widgets/scheme_list_panel.h"

#include "pages/local_manager.h"

#include "http/market_lists.h"
#include "markdown_renderer/md_preview.h"
#include "models/command_marks.h"
#include "models/local_schemes.h"
#include "models/scheme_validator.h"
#include "models/settings.h"
#include "themes/theme.h"
#include "utils/compact_count.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "widgets/dde_markdown_field.h"
#include "widgets/icons.h"
#include "widgets/row_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The orders (or lists) above the rows are one exclusive choice: to screen readers radio
// buttons, the chosen one checked, not push buttons.
class OrderTabAccessible : public QAccessibleWidget {
public:
    // The button must be a QAbstractButton: the methods below cast widget() back to one without
    // checking.
    explicit OrderTabAccessible(QAbstractButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {
        addControllingSignal(u"clicked(bool)"_s);
    }

    // The state is read from the button at each request, so there is no copy here that could fall
    // out of step with the chosen tab.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = static_cast<QAbstractButton*>(widget())->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    // Pressing goes through click(), so the button group sees it like a mouse click: setCurrentTab
    // runs and tabChosen is emitted. Setting the checked state directly would skip both.
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            static_cast<QAbstractButton*>(widget())->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// The dynamic property by which the panel marks its tabs and the factory below recognises them. It
// has to be set before a screen reader first asks for the button, because Qt keeps the interface
// it made for an object.
constexpr const char* orderTabProperty = "swipeloomOrderTab";

// Qt asks with the class names of an object from the most derived upwards. A null answer leaves
// the object to Qt's own interfaces, so push buttons without the property stay push buttons.
QAccessibleInterface* orderTabAccessible(const QString& className, QObject* object) {
    auto* button = qobject_cast<QPushButton*>(object);
    if (className == u"QPushButton"_s && button && button->property(orderTabProperty).toBool()) {
        return new OrderTabAccessible(button);
    }
    return nullptr;
}

constexpr int rowPadding = 8;
// Used between the icons of a row and also between icon and text in the lines that showMarks
// builds.
constexpr int iconGap = 4;
constexpr qreal boxRadius = 8;

} // namespace

// --- SchemeRowDelegate -----------------------------------------------------------------------

SchemeRowDelegate::SchemeRowDelegate(const SettingsProvider& settings, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_settings(settings) {}

// Selection wins over hover, and hover over the stripes. Without either, row 0 gets the scaffold
// background, row 1 the other one, row 2 the scaffold background again.
QColor SchemeRowDelegate::_getItemBackgroundColor(int index, bool selected, bool hovered,
                                                  const SettingsProvider& settings) {
    const Theme& theme = Theme::current();
    if (selected) {
        // fromRgba keeps the alpha part of the stored colour; building a QColor straight from the
        // number would make it opaque.
        return QColor::fromRgba(settings.value().activeColor.value_or(defaultActiveColor));
    }
    if (hovered) {
        return theme.dialogBackground;
    }
    return index % 2 == 1 ? theme.background : theme.scaffoldBackground;
}

// Tries one pixel less at a time until the text fits the count box. If it first fits two pixels
// below countPixelSize, that size is returned after three measurements. The smallest size is
// returned unmeasured, so a text too wide even for it can exceed the box. The font is a copy, so
// the caller's stays as it was.
int SchemeRowDelegate::countPixelSizeFor(const QString& text, QFont font) {
    int size = countPixelSize;
    for (; size > smallestCountPixelSize; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= countBoxWidth) {
            break;
        }
    }
    return size;
}

QString SchemeRowDelegate::thumbIconName(bool liked) {
    return liked ? u"thumb_up"_s : u"thumb_up_off_alt"_s;
}

// Fills the row from its right edge to the left, then gives what is left over to the name and the
// author. The order of the icon and count calls below is therefore the order on screen read
// backwards.
void SchemeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const Theme& theme = Theme::current();
    const QRect row = option.rect;
    // Selected and hovered come from the model, not from the view's option.state, so the colours
    // follow the model's uuids even where the view's own selection differs.
    const bool selected = index.data(SchemeListModel::SelectedRole).toBool();
    const QColor foreground = selected ? QColor(Qt::white) : theme.textColor;
    const QColor iconColor = selected ? QColor(Qt::white) : theme.iconColor;
    const qreal ratio = painter->device()->devicePixelRatioF();
    // The view paints all its rows with one painter. Without this save and the restore at the end,
    // the pen and font of one row would carry over to the next.
    painter->save();
    painter->fillRect(row, _getItemBackgroundColor(
                               index.row(), selected,
                               index.data(SchemeListModel::HoveredRole).toBool(), m_settings));
    painter->setPen(foreground);

    // From the right: thumb, like count, download icon, download count, the local mark.
    int right = row.right() - rowPadding;
    // Moves right by the icon's size, draws there, then leaves a gap for whatever comes next. In a
    // row with its right edge at 299, right starts at 291; a 16 pixel icon is drawn from 275 and
    // the next item ends at 271.
    const auto icon = [&](const QString& name, int size) {
        right -= size;
        painter->drawPixmap(right, row.center().y() - size / 2,
                            Icons::pixmap(name, size, iconColor, 1.0, ratio));
        right -= iconGap;
    };
    // Takes the full box width however short the number is, which keeps the counts and the icons
    // beside them in the same columns from row to row.
    const auto count = [&](qint64 value) {
        const QString text = CompactCount::padded(value);
        QFont font = option.font;
        font.setPixelSize(countPixelSizeFor(text, font));
        painter->setFont(font);
        right -= countBoxWidth;
        painter->drawText(QRect(right, row.top(), countBoxWidth, row.height()),
                          Qt::AlignVCenter | Qt::AlignRight, text);
        right -= iconGap;
    };
    icon(thumbIconName(index.data(SchemeListModel::LikedRole).toBool()), thumbIconSize);
    count(index.data(SchemeListModel::LikesRole).toLongLong());
    icon(u"download"_s, downloadIconSize);
    count(index.data(SchemeListModel::DownloadsRole).toLongLong());
    // From here on the marks are optional and take no width when absent, so a row with fewer marks
    // has more room for its name.
    if (index.data(SchemeListModel::LocalRole).toBool()) {
        icon(u"download_done"_s, markIconSize);
    }
    if (index.data(SchemeListModel::CommandLinesRole).toLongLong() > 0) {
        icon(u"terminal"_s, markIconSize);
    }
    const QStringList marks = index.data(SchemeListModel::CommandMarksRole).toStringList();
    // Walked backwards because drawing goes from right to left: the marks then read from left to
    // right in the order of the model's list. A name that CommandMarks does not know is skipped
    // and takes no room.
    for (auto name = marks.crbegin(); name != marks.crend(); ++name) {
        if (const std::optional<CommandMark> mark = CommandMarks::byName(*name)) {
            icon(CommandMarks::iconName(*mark), markIconSize);
        }
    }
    // Compared with an explicit false instead of using toBool(): a role without a value would also
    // turn into false, and a scheme about which nothing is known would get the mark.
    if (index.data(SchemeListModel::WorksHereRole) == QVariant(false)) {
        icon(QString::fromUtf16(notHereIconName), markIconSize);
    }
    // An invalid variant means there is no update state to show. A valid one carries the enum as
    // an int.
    if (const QVariant update = index.data(SchemeListModel::UpdateRole); update.isValid()) {
        icon(LocalManager::updateMarkIcon(static_cast<MarketUpdateState>(update.toInt())),
             markIconSize);
    }

    const int left = row.left() + rowPadding;
    // In a very narrow row the marks can reach past the left padding; the width is then held at 0
    // instead of going negative.
    const QRect textRect(left, row.top(), std::max(0, right - left), row.height());
    QFont nameFont = option.font;
    nameFont.setWeight(QFont::Medium);
    painter->setFont(nameFont);
    const QString name = QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, name);
    // The author after the name, smaller and fainter, where the name leaves room for it.
    const QString author = index.data(SchemeListModel::AuthorRole).toString();
    // Measured from the name as drawn, after shortening. With left at 8, a name 100 wide and right
    // at 271, the author has 163 pixels less authorGap; if that is below minimumAuthorWidth, no
    // author is drawn.
    const int authorLeft = left + QFontMetrics(nameFont).horizontalAdvance(name) + authorGap;
    if (!author.isEmpty() && right - authorLeft >= minimumAuthorWidth) {
        QFont authorFont = option.font;
        authorFont.setPixelSize(smallestCountPixelSize);
        painter->setFont(authorFont);
        // Derived from the row's text colour, so the author stays readable on the selected row,
        // where the text is white.
        QColor faint = foreground;
        faint.setAlphaF(0.65f);
        painter->setPen(faint);
        const QRect authorRect(authorLeft, row.top(), right - authorLeft, row.height());
        painter->drawText(authorRect, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(authorFont)
                              .elidedText(Localization::text(u"community.byline.author"_s,
                                                             {{u"author"_s, author}}),
                                          Qt::ElideRight, authorRect.width()));
    }
    painter->restore();
}

QSize SchemeRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: the list makes every row as wide as its viewport.
    return {0, rowHeight};
}

// --- SchemeListView --------------------------------------------------------------------------

namespace {

// The whole geometry of the view rests on this one constant: a row's position is its number times
// the height. A delegate with rows of differing heights would break hit testing, painting and the
// scroll range together.
constexpr int rowHeight = SchemeRowDelegate::rowHeight;

} // namespace

// Without a model the count is 0, so the last row computed from it becomes -1 and the loops and
// ranges below come out empty.
int SchemeListView::rowCount() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Gives the row at a height in the viewport, without checking that such a row exists: callers
// clamp or test the result. With rows 30 high, contents heights -1 and -30 both give row -1 and
// -31 gives -2; a plain division would put -1 into row 0.
int SchemeListView::rowAt(int y) const {
    const int contentsY = y + verticalOffset();
    // Rounded down for heights above the first row too.
    return contentsY < 0 ? (contentsY + 1) / rowHeight - 1 : contentsY / rowHeight;
}

QModelIndex SchemeListView::indexOfRow(int row) const {
    return model() ? model()->index(row, modelColumn(), rootIndex()) : QModelIndex();
}

// The result is in viewport coordinates and is not clipped: a row scrolled out has a negative top
// or one beyond the viewport's height. scrollTo needs exactly that to work out its distance. An
// index of another parent or column gets a null rectangle.
QRect SchemeListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn()) {
        return {};
    }
    return {0, index.row() * rowHeight - verticalOffset(), viewport()->width(), rowHeight};
}

// Heights above the first or below the last row give an invalid index, so a click on the empty
// area under a short list hits no row.
QModelIndex SchemeListView::indexAt(const QPoint& point) const {
    if (point.x() < 0 || point.x() >= viewport()->width()) {
        return {};
    }
    const int row = rowAt(point.y());
    return row < 0 || row >= rowCount() ? QModelIndex() : indexOfRow(row);
}

// Computes how many pixels the contents must move for the hint. EnsureVisible moves nothing when
// the row is wholly in sight and otherwise the least that shows it.
void SchemeListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    const QRect rect = visualRect(index);
    if (rect.isNull()) {
        return;
    }
    // As QListView scrolls: a row taller than the viewport shows its top.
    const int height = viewport()->height();
    const bool above = hint == EnsureVisible && rect.top() < 0;
    const bool below = hint == EnsureVisible && rect.bottom() >= height;
    int move = 0;
    if (hint == PositionAtTop || above) {
        move = rect.top();
    } else if (hint == PositionAtBottom || below) {
        // Brings the row's bottom to the viewport's last pixel. With a viewport 100 high and a row
        // from 90 to 119, the move is min(90, 20) = 20 and the row ends at 99. In a viewport 20
        // high, a row from 5 to 34 gives min(5, 15) = 5, which puts its top at the upper edge.
        move = std::min(rect.top(), rect.bottom() - height + 1);
    } else if (hint == PositionAtCenter) {
        move = rect.top() - (height - rect.height()) / 2;
    }
    if (move != 0) {
        // The scroll bar clamps the value to its range, so a row near either end may stop short of
        // the asked position.
        verticalScrollBar()->setValue(verticalOffset() + move);
    }
}

void SchemeListView::doItemsLayout() {
    // Past QListView's layout: the scroll bars and a repaint are all there is to do.
    QAbstractItemView::doItemsLayout();
}

// Sets the scroll range in pixels so that the last row can end at the viewport's bottom: ten rows
// of 30 in a viewport of 100 give 0 to 200. When all rows fit, the range is 0 to 0. It must run
// again whenever the number of rows or the viewport's height changes.
void SchemeListView::updateGeometries() {
    const int height = viewport()->height();
    verticalScrollBar()->setSingleStep(rowHeight);
    verticalScrollBar()->setPageStep(height);
    verticalScrollBar()->setRange(0, std::max(0, rowCount() * rowHeight - height));
    // The rows are as wide as the viewport.
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void SchemeListView::scrollContentsBy(int dx, int dy) {
    // Past QListView's, which scrolls nothing without its layout.
    QAbstractItemView::scrollContentsBy(dx, dy);
}

int SchemeListView::horizontalOffset() const {
    return 0;
}

// The scroll bar's value is the offset in pixels itself. rowAt and visualRect both take it from
// here, so hit testing and painting agree.
int SchemeListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

// Paints just the rows that touch the exposed area. With rows 30 high, an offset of 45 and an area
// from 0 to 99, these are rows 1 to 4. For an area under the last row, first is larger than last
// and nothing is painted.
void SchemeListView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Kept aside because one option object serves all rows: each row starts again from this state,
    // or the selected and focus flags of one row would stay on for those after it.
    const QStyle::State state = option.state;
    const QModelIndex current = currentIndex();
    const QRect area = event->rect();
    const int first = std::max(0, rowAt(area.top()));
    const int last = std::min(rowCount() - 1, rowAt(area.bottom()));
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = indexOfRow(row);
        option.rect = visualRect(index);
        option.state = state;
        if (selectionModel() && selectionModel()->isSelected(index)) {
            option.state |= QStyle::State_Selected;
        }
        if (index == current && hasFocus()) {
            option.state |= QStyle::State_HasFocus;
        }
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

// Only works out where a key leads; the base class makes that index current. An empty list gives
// an invalid index, and without a current row any of these keys leads to the first one.
QModelIndex SchemeListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int count = rowCount();
    const QModelIndex current = currentIndex();
    if (count == 0) {
        return {};
    }
    if (!current.isValid()) {
        return indexOfRow(0);
    }
    // A page keeps one row of the previous one in sight.
    const int page = std::max(1, viewport()->height() / rowHeight - 1);
    int row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        row -= 1;
        break;
    case MoveDown:
    case MoveNext:
        row += 1;
        break;
    // With rows 30 high, a viewport of 100 moves by 100 / 30 - 1 = 2 rows. In a viewport too low
    // for two rows the page is held at 1, so the key still moves.
    case MovePageUp:
        row -= page;
        break;
    case MovePageDown:
        row += page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    // A list of one column has nowhere to go sideways, so the current row is returned unchanged.
    case MoveLeft:
    case MoveRight:
        break;
    }
    // Moves past either end stop at the first or last row: Up on row 0 stays there, and Page Down
    // near the end lands on the last row.
    return indexOfRow(std::clamp(row, 0, count - 1));
}

// Takes a rectangle in viewport coordinates and selects whole rows, however small the part of each
// that it touches.
void SchemeListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel()) {
        return;
    }
    const QRect rows = rect.normalized().intersected(viewport()->rect());
    const int first = std::max(0, rowAt(rows.top()));
    const int last = std::min(rowCount() - 1, rowAt(rows.bottom()));
    QItemSelection selection;
    if (!rows.isEmpty() && last >= first) {
        selection.select(indexOfRow(first), indexOfRow(last));
    }
    // Runs even when no row was hit: a command that clears before selecting then still removes the
    // old selection.
    selectionModel()->select(selection, command);
}

void SchemeListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    // Past QListView's, which lays every row out again.
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex()) {
        return;
    }
    // The model already counts the new rows here. The scroll range has to be extended by hand
    // because QListView's own handling, which would do it through a new layout, is passed over.
    updateGeometries();
    // The rows from start on are new or moved down; only what of them is in sight is drawn.
    const QRect moved(0, start * rowHeight - verticalOffset(), viewport()->width(),
                      (rowCount() - start) * rowHeight);
    // Rows appended below the visible part cost no repaint: with ten rows of 30, an offset of 0
    // and a viewport of 100, new rows start at 300 and the intersection is empty.
    const QRect shown = moved.intersected(viewport()->rect());
    if (!shown.isEmpty()) {
        viewport()->update(shown);
    }
}

void SchemeListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
    // Past QListView's, which lays every row out again: a row keeps its place whatever its data.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

namespace {

// What QListView tells screen readers about its rows, with the row as the item's number: no
// row is ever hidden here.
void announce(SchemeListView* view, QAccessible::Event kind, const QModelIndex& index) {
    if (!QAccessible::isActive() || !index.isValid()) {
        return;
    }
    // The event can live on the stack because updateAccessibility is done with it when it returns.
    QAccessibleEvent event(view, kind);
    event.setChild(index.row());
    QAccessible::updateAccessibility(&event);
}

} // namespace

// The focus is announced only while the list has it. Otherwise a change of the current row made by
// the program, as showSelection does, would draw a screen reader away from where the user is.
void SchemeListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (hasFocus()) {
        announce(this, QAccessible::Focus, current);
    }
    QAbstractItemView::currentChanged(current, previous);
}

// Only the first index of each set is announced. For an empty set value(0) gives an invalid index,
// which announce ignores.
void SchemeListView::selectionChanged(const QItemSelection& selected,
                                      const QItemSelection& deselected) {
    announce(this, QAccessible::SelectionAdd, selected.indexes().value(0));
    announce(this, QAccessible::SelectionRemove, deselected.indexes().value(0));
    QAbstractItemView::selectionChanged(selected, deselected);
}

// The key is accepted and goes no further when it is reported as enterPressed, so parent widgets
// do not act on it too. The remaining keys go to QListView, which calls moveCursor for those that
// move the current row.
void SchemeListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        Q_EMIT enterPressed();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// --- SchemeListPanel -------------------------------------------------------------------------

SchemeListPanel::SchemeListPanel(SchemeListModel& model, const SettingsProvider& settings,
                                 const LocalSchemesProvider& localSchemes, QStringList tabKeys,
                                 QString tabsNameKey, QString listNameKey, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_settings(settings)
    , m_tabKeys(std::move(tabKeys))
    , m_tabsNameKey(std::move(tabsNameKey))
    , m_listNameKey(std::move(listNameKey)) {
    // The model and the settings are used by reference for as long as the panel lives, so both
    // must outlive it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    // A static local runs this once per process, with the first panel. It comes before the tabs
    // are made, so that their first accessible interface is already the factory's.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&orderTabAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    m_tabGroup = new QButtonGroup(this);
    m_tabGroup->setExclusive(true);
    for (int tab = 0; tab < m_tabKeys.size(); ++tab) {
        auto* button = new QPushButton(this);
        // Named after the last part of the translation key: a key ending in ".newest" gives
        // "tab_newest". Two keys with the same last part would share a name.
        button->setObjectName(u"tab_"_s + m_tabKeys[tab].section(u'.', -1));
        button->setFlat(true);
        button->setCheckable(true);
        button->setProperty(orderTabProperty, true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::StrongFocus);
        // The id is the tab's position in m_tabKeys; idClicked hands it back, and setCurrentTab
        // uses it as an index into m_tabs.
        m_tabGroup->addButton(button, tab);
        tabRow->addWidget(button, 1);
        m_tabs << button;
    }
    // idClicked follows a click but not setChecked, so tabChosen stands for a choice by the user.
    // Calling setCurrentTab from code shows the tab without reporting it.
    connect(m_tabGroup, &QButtonGroup::idClicked, this, [this](int tab) {
        setCurrentTab(tab);
        Q_EMIT tabChosen(tab);
    });
    column->addLayout(tabRow);

    m_notice = new QLabel(this);
    m_notice->setObjectName(u"notice"_s);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->hide();
    column->addWidget(m_notice);

    // What the list is waiting for, or why it is empty, with a way to ask again after a failure.
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    m_status = new QLabel(this);
    m_status->setObjectName(u"listStatus"_s);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->hide();
    statusRow->addWidget(m_status, 1);
    m_retry = new QPushButton(this);
    m_retry->setObjectName(u"retry"_s);
    m_retry->setFocusPolicy(Qt::StrongFocus);
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->hide();
    connect(m_retry, &QPushButton::clicked, this,
            [this] { Guard::run("Asking for a market list again", [this] { m_model.retry(); }); });
    statusRow->addWidget(m_retry);
    column->addLayout(statusRow);

    // Created without a parent: adding it to the layout of listBox below hands it over. The same
    // holds for the description widgets further down.
    m_list = new SchemeListView;
    m_list->setObjectName(u"schemeList"_s);
    // setModel gives the view a new selection model, so it must come before the connection to
    // selectionModel() below; a later setModel would leave that connection on the old one.
    m_list->setModel(&m_model);
    // The view does not take ownership of a delegate, so the list is made its parent and deletes
    // it.
    m_list->setItemDelegate(new SchemeRowDelegate(m_settings, m_list));
    RowList::setUp(m_list);
    // Leaving a row does not clear the hover: the last row entered keeps its colour.
    connect(m_list, &QListView::entered, this, [this](const QModelIndex& index) {
        m_model.setHoveredUuid(index.data(SchemeListModel::UuidRole).toString());
    });
    // A tap, Up and Down move the current row: it becomes the selected entry.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // An invalid current row, as after clearCurrentIndex in showSelection, is not
                // passed on: it does not make the model forget its selected uuid.
                if (current.isValid()) {
                    m_model.setSelectedUuid(current.data(SchemeListModel::UuidRole).toString());
                }
            });
    connect(&m_model, &SchemeListModel::selectionChanged, this, &SchemeListPanel::showSelection);
    auto* listBox = new FramedBox(boxRadius);
    listBox->setObjectName(u"listBox"_s);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(1, 1, 1, 1);
    listLayout->addWidget(m_list);
    column->addWidget(listBox, 1);

    m_description = new MdPreview(QString(), QMargins(), DMarkdownField::previewActions());
    m_description->setObjectName(u"description"_s);
    m_description->setFrameShape(QFrame::NoFrame);
    auto* descriptionBox = new FramedBox(boxRadius);
    descriptionBox->setObjectName(u"descriptionBox"_s);
    auto* descriptionLayout = new QVBoxLayout(descriptionBox);
    descriptionLayout->setContentsMargins(4, 4, 4, 4);
    // The author's display name and the bindings are shown as the market has them: a stranger's
    // name or command line is never taken for markup.
    const auto plainLabel = [](const QString& objectName) {
        auto* label = new QLabel;
        label->setObjectName(objectName);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setFocusPolicy(Qt::StrongFocus);
        return label;
    };
    m_byline = plainLabel(u"byline"_s);
    descriptionLayout->addWidget(m_byline);
    descriptionLayout->addWidget(m_description, 1);
    m_marks = new QWidget;
    m_marks->setObjectName(u"commandMarks"_s);
    m_marksLayout = new QVBoxLayout(m_marks);
    m_marksLayout->setContentsMargins(0, 0, 0, 0);
    m_marksLayout->setSpacing(2);
    m_marks->hide();
    descriptionLayout->addWidget(m_marks);
    // The findings arrive with the uuid they belong to, and showMarks fetches them from the model
    // by it.
    connect(&m_model, &SchemeListModel::findingsPreviewed, this, &SchemeListPanel::showMarks);
    m_bindings = plainLabel(u"bindings"_s);
    descriptionLayout->addWidget(m_bindings);
    column->addWidget(descriptionBox, 1);
    // Reached after previewSelected, when another entry is selected, and after previewAgain, when
    // the language changes.
    connect(&m_model, &SchemeListModel::previewed, this,
            [this](const QString&, const QStringList& lines, int commandLines) {
                showBindings(lines, commandLines);
            });

    m_actions = new QHBoxLayout;
    m_actions->setContentsMargins(0, 0, 0, 0);
    m_actions->setSpacing(6);
    m_actions->addStretch(1);
    column->addLayout(m_actions);

    // The function given to the model keeps a reference to the local schemes, so these must exist
    // for as long as the model may call it.
    m_model.setIsLocal([&localSchemes](const QString& uuid) {
        return localSchemes.entryWithSchemeId(uuid) != nullptr;
    });
    // The model is brought up to date before the panel's own signal goes out, so whoever listens
    // to the signal already finds the new local marks.
    const auto localChanged = [this] {
        m_model.localSchemesChanged();
        Q_EMIT localSchemesChanged();
    };
    connect(&localSchemes, &LocalSchemesProvider::reset, this, localChanged);
    connect(&localSchemes, &LocalSchemesProvider::inserted, this, localChanged);
    connect(&localSchemes, &LocalSchemesProvider::removed, this, localChanged);
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &SchemeListPanel::retranslate);
    // The delegate reads its colours from the theme and the settings while painting, so a repaint
    // is enough and no row has to be rebuilt.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this,
            [this] { m_list->viewport()->update(); });
    connect(&m_settings, &SettingsProvider::changed, this,
            [this] { m_list->viewport()->update(); });
    // refreshStatus works its text out anew from the model's state, so it does no harm that
    // several of these signals may come for one answer.
    connect(&m_model, &SchemeListModel::loadingChanged, this, &SchemeListPanel::refreshStatus);
    connect(&m_model, &SchemeListModel::loaded, this, &SchemeListPanel::refreshStatus);
    connect(&m_model, &QAbstractItemModel::modelReset, this, &SchemeListPanel::refreshStatus);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &SchemeListPanel::refreshStatus);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &SchemeListPanel::refreshStatus);
    // The tabs and the labels exist by now, which these three calls rely on. showSelection comes
    // last to show an entry the model may already have selected before the panel was built.
    setCurrentTab(0);
    retranslate();
    showSelection();
}

// Changes the look and the checked state of the tabs, but neither asks the model for other rows
// nor emits tabChosen. The tab should be a valid position: with another number no button is made
// bold.
void SchemeListPanel::setCurrentTab(int tab) {
    m_currentTab = tab;
    for (int other = 0; other < m_tabs.size(); ++other) {
        QPushButton* button = m_tabs[other];
        QFont font = button->font();
        font.setBold(other == tab);
        if (other == tab) {
            font.setPixelSize(tabPixelSize);
        } else {
            // A default font sets nothing of its own, so the tab falls back to the inherited font.
            // Merely switching off bold would leave it with the larger or smaller size from when
            // it was chosen.
            font = QFont();
        }
        button->setFont(font);
        button->setChecked(other == tab);
    }
}

// Gives the same colour as the delegate, but looks up selection and hover by uuid instead of from
// the row's roles.
QColor SchemeListPanel::_getItemBackgroundColor(int index, const QString& uuid) const {
    return SchemeRowDelegate::_getItemBackgroundColor(index, m_model.selectedUuid() == uuid,
                                                      m_model.hoveredUuid() == uuid, m_settings);
}

// Sets every text anew that was made from a key. Texts handed in ready made, the notice and the
// empty text, stay as they are until their owner sets them again.
void SchemeListPanel::retranslate() {
    for (int tab = 0; tab < m_tabs.size(); ++tab) {
        const QString text = Localization::text(m_tabKeys[tab]);
        m_tabs[tab]->setText(text);
        m_tabs[tab]->setAccessibleName(text);
    }
    for (QPushButton* tab : std::as_const(m_tabs)) {
        // Each tab carries the name of the whole choice as its description, so a screen reader
        // tells what the tab chooses among.
        tab->setAccessibleDescription(Localization::text(m_tabsNameKey));
    }
    m_list->setAccessibleName(Localization::text(m_listNameKey));
    m_description->setAccessibleName(Localization::text(u"market.description"_s));
    m_bindings->setAccessibleName(Localization::text(u"market.preview.name"_s));
    m_retry->setText(Localization::text(u"waiting.retry"_s));
    m_retry->setAccessibleName(m_retry->text());
    m_retry->setAccessibleDescription(Localization::text(u"waiting.retry_description"_s));
    refreshStatus();
    // The rows' accessible texts are in the new language too.
    m_model.localSchemesChanged();
    showByline();
    // The selected entry's bindings and marks, made of words of the language they were shown in.
    if (!m_bindings->isHidden()) {
        m_model.previewAgain();
    }
}

// Without a selected entry, or with one that has neither author nor times, the byline is empty and
// its label is hidden, so it takes no room above the description.
void SchemeListPanel::showByline() {
    const SchemeListRow* selected = m_model.selected();
    const QString byline = selected ? bylineOf(selected->authorship) : QString();
    m_byline->setText(byline);
    m_byline->setAccessibleName(byline);
    m_byline->setVisible(!byline.isEmpty());
}

// Converts to the computer's time zone but formats by the language chosen in the program, which
// may differ from the system's.
QString SchemeListPanel::localeTime(const QDateTime& time) {
    const QLocale locale(Constants::localeName(Localization::instance().locale()));
    return locale.toString(time.toLocalTime(), QLocale::ShortFormat);
}

// Joins what is known: an author, a sharing time and a different update time give three parts with
// dots between them. With a single part there is no dot, with none the result is empty.
QString SchemeListPanel::bylineOf(const swipeloom_api::SchemeAuthorship& authorship) {
    QStringList parts;
    if (authorship.author && !authorship.author->isEmpty()) {
        parts << Localization::text(u"community.byline.author"_s,
                                    {{u"author"_s, *authorship.author}});
    }
    if (authorship.sharedAt) {
        parts << Localization::text(u"community.byline.shared"_s,
                                    {{u"time"_s, localeTime(*authorship.sharedAt)}});
    }
    // An update later than the first sharing says more than the same time again.
    if (authorship.updatedAt && authorship.updatedAt != authorship.sharedAt) {
        // An update is also shown when no sharing time is known, since an empty optional differs
        // from a filled one.
        parts << Localization::text(u"community.byline.updated"_s,
                                    {{u"time"_s, localeTime(*authorship.updatedAt)}});
    }
    return parts.join(u" · "_s);
}

// The notice has its own label beside the status, so refreshStatus does not overwrite it when rows
// arrive. An empty text hides it.
void SchemeListPanel::setNotice(const QString& text) {
    m_notice->setText(text);
    m_notice->setAccessibleName(text);
    m_notice->setVisible(!text.isEmpty());
    describeList();
}

// Kept rather than shown at once: it appears when nothing is loading, nothing has failed and no
// rows were loaded.
void SchemeListPanel::setEmptyText(const QString& text) {
    m_emptyText = text;
    refreshStatus();
}

// Loading comes before failure, and failure before the empty text, so a retry after a failure
// shows that it is loading. With loaded rows and no failure the text is empty and the label is
// hidden.
void SchemeListPanel::refreshStatus() {
    QString text;
    // Offline, the market is asked again quietly now and then: the kept rows say enough.
    if (m_model.isLoading() && !m_model.isOffline()) {
        text = Localization::text(u"waiting.loading"_s);
    } else if (m_model.hasFailed()) {
        text = Localization::text(u"waiting.failed"_s);
    } else if (m_model.loadedRowCount() == 0) {
        text = m_emptyText;
    }
    m_status->setText(text);
    m_status->setAccessibleName(text);
    m_status->setVisible(!text.isEmpty());
    // The button stays hidden during any request, even a quiet one made offline, so a second one
    // cannot be started from here while the first runs.
    m_retry->setVisible(!m_model.isLoading() && m_model.hasFailed());
    describeList();
}

void SchemeListPanel::showBusy(QWidget* button, bool busy, const QString& busyKey) {
    button->setAccessibleDescription(busy ? Localization::text(busyKey) : QString());
}

// Joins the notice and the status with a space, leaving out empty ones. It has to run after either
// label changes, which is why setNotice and refreshStatus both end with it.
void SchemeListPanel::describeList() {
    // Heard with the list, where a screen reader user is.
    QStringList parts;
    for (const QLabel* label : {m_notice, m_status}) {
        if (!label->text().isEmpty()) {
            parts << label->text();
        }
    }
    m_list->setAccessibleDescription(parts.join(u' '));
}

// Builds one text with a line for each binding. Two command lines and three bindings give five
// lines: the note about commands, the title and the bindings. Without bindings a sentence saying
// so takes the title's place.
void SchemeListPanel::showBindings(const QStringList& lines, int commandLines) {
    QStringList text;
    if (commandLines > 0) {
        text << Localization::text(u"market.preview.runs_commands"_s,
                                   {{u"count"_s, QString::number(commandLines)}});
    }
    text << (lines.isEmpty() ? Localization::text(u"market.preview.empty"_s)
                             : Localization::text(u"market.preview.title"_s));
    text << lines;
    m_bindings->setText(text.join(u'\n'));
    m_bindings->setAccessibleDescription(m_bindings->text());
    m_bindings->show();
}

// Calls download at once when nothing was found, otherwise only after the user confirms. With no
// entry selected it does neither.
void SchemeListPanel::askBeforeDownload(const std::function<void()>& download) {
    const SchemeListRow* row = m_model.selected();
    if (!row) {
        return;
    }
    // What this program read in the preview, else what the market says.
    QStringList findings;
    // A finished preview decides even when it found nothing: its empty list leads straight to the
    // download, whatever marks the market's summary has. Those count only while there is no
    // preview, and missing marks count as none.
    if (const auto previewed = m_model.previewFindings(row->uuid)) {
        findings = CommandMarks::describe(*previewed);
    } else {
        for (CommandMark mark : row->summary.marks.value_or(std::vector<CommandMark>())) {
            findings << CommandMarks::accessibleText(mark);
        }
    }
    if (findings.isEmpty()) {
        download();
        return;
    }
    // A question stays readable whatever the scheme holds.
    findings = SchemeValidator::summarize(
        findings,
        [](qsizetype left) {
            return Localization::text(u"info.apply_failed.invalid.more"_s,
                                      {{u"count"_s, QString::number(left)}});
        },
        maxQuestionFindings);
    // It informs: downloading stays the user's choice.
    Guard::run("Asking before a marked download", [&] {
        // The answer comes later, when the panel may be gone and the row's pointer no longer
        // valid. The question therefore keeps a guarded pointer, the uuid and a copy of download,
        // and checks that the same scheme is still selected.
        Notificator::showConfirm(
            Localization::text(u"command_marks.download_title"_s),
            Localization::text(u"command_marks.download_description"_s,
                               {{u"name"_s, row->name}, {u"findings"_s, findings.join(u'\n')}}),
            [self = QPointer<SchemeListPanel>(this), uuid = row->uuid,
             download](AlertButton button) {
                // Only for the scheme asked about.
                if (button == AlertButton::positive && self && self->m_model.selected() &&
                    self->m_model.selected()->uuid == uuid) {
                    download();
                }
            },
            Localization::text(u"command_marks.download_confirm"_s));
    });
}

// Rebuilds the lines from nothing each time. showSelection passes an empty uuid to clear them;
// when the model has no findings for the uuid, or an empty list, the whole block is hidden.
void SchemeListPanel::showMarks(const QString& uuid) {
    // takeAt hands over the layout item but not the widget in it, so both are deleted here.
    // Deleting the item alone would leave the old lines on screen.
    while (QLayoutItem* item = m_marksLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<std::vector<CommandFinding>> findings = m_model.previewFindings(uuid);
    m_marks->setVisible(findings && !findings->empty());
    if (!findings || findings->empty()) {
        return;
    }
    auto* title = new QLabel(Localization::text(u"command_marks.preview_title"_s));
    title->setObjectName(u"commandMarksTitle"_s);
    title->setWordWrap(true);
    m_marksLayout->addWidget(title);
    const QColor color = Theme::current().iconColor;
    for (const CommandFinding& finding : *findings) {
        auto* row = new QWidget;
        row->setObjectName(u"commandMark_"_s + CommandMarks::nameOf(finding.mark));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(iconGap);
        auto* icon = new QLabel;
        icon->setPixmap(Icons::pixmap(CommandMarks::iconName(finding.mark),
                                      SchemeRowDelegate::markIconSize, color, 1.0,
                                      devicePixelRatioF()));
        icon->setAccessibleName(CommandMarks::shortText(finding.mark));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QLabel;
        // A command line is shown as written, never taken for markup.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setText(CommandMarks::shortText(finding.mark) + u": "_s + finding.cause);
        // Asks for the text of this single finding and takes the first entry, which relies on
        // describe returning at least one for it.
        text->setAccessibleName(CommandMarks::describe({finding}).constFirst());
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFocusPolicy(Qt::StrongFocus);
        line->addWidget(text, 1);
        m_marksLayout->addWidget(row);
    }
}

// Runs on each change of the model's selection. For another uuid the old preview is cleared and a
// new one asked for; for the same uuid the marks and bindings stay, and only the description, the
// byline and the current row are brought up to date.
void SchemeListPanel::showSelection() {
    const SchemeListRow* selected = m_model.selected();
    const QString uuid = selected ? selected->uuid : QString();
    if (uuid != m_shownUuid) {
        m_bindings->clear();
        m_bindings->hide();
        showMarks(QString());
        m_shownUuid = uuid;
        // Asked for last: an answer that arrives within this call would otherwise be wiped by the
        // clearing above, and a nested call already finds the uuid recorded.
        m_model.previewSelected();
    }
    m_description->setText(selected ? selected->description : QString());
    showByline();
    const QModelIndex current = selected ? m_model.index(m_model.selectedRow()) : QModelIndex();
    // Without this comparison each round would set the current row again. When the user picked the
    // row, it is already current and nothing more happens; when the program chose the entry, the
    // view is moved to it here.
    if (current != m_list->currentIndex()) {
        if (current.isValid()) {
            m_list->setCurrentIndex(current);
        } else {
            m_list->selectionModel()->clearCurrentIndex();
        }
    }
}
