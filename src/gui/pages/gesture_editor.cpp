/*
 * Builds the panel that lists a scheme's gesture bindings in a table and lets the user select,
 * edit, add, delete, copy, paste and undo them. The selection, the edit mode and the copied
 * binding live in shared holders: taps, keys and buttons write to a holder or call the binding
 * actions, and the holders' changed signals lead back into the methods that update the table, the
 * editing row and the toolbar. An edit is stored by a callback that is put on the selection holder
 * when edit mode opens. Gestures heard on the system bus select the matching row and are told in a
 * line under the table.
 */
#include "pages/gesture_editor.h"

#include "models/content_layout.h"
#include "models/desktop_provider.h"
#include "models/gesture_bindings_model.h"
#include "models/local_schemes.h"
#include "models/scheme_actions.h"
#include "models/scheme_selection.h"
#include "models/scheme_tree.h"
#include "pages/editing_row.h"
#include "pages/local_manager.h"
#include "themes/theme.h"
#include "utils/dde_desktop.h"
#include "utils/gesture_event_source.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/uuid.h"
#include "widgets/dde_button.h"
#include "widgets/dde_data_table.h"
#include "widgets/dde_scroll_bar.h"
#include "widgets/icons.h"
#include "widgets/panel_header.h"
#include "widgets/scheme_info_box.h"
#include "widgets/table_cell_shortcut_listener.h"
#include "widgets/toast.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Column = GestureBindingsModel::Column;

// A frame with a thin divider-coloured border and rounded corners.
class FramedArea : public QWidget {
public:
    explicit FramedArea(QWidget* parent)
        : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(ContextExtension::t(this).divider);
        // With antialiasing, a pen thinner than a pixel gives a faint line instead of a full one.
        pen.setWidthF(0.2);
        painter.setPen(pen);
        // The half-pixel inset puts the line on pixel centres inside the widget; on the bare
        // rectangle, part of it would fall outside and be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The framed table area: the table clipped to the frame's rounded corners, with its scrollbars
// laid over it, the vertical one beside the data rows only. A tap on the area that nothing in
// it takes is reported.
class TableArea : public FramedArea {
public:
    // The same radius as the frame's corners. The table lies one pixel further in, so its mask
    // uses radius - 1.
    static constexpr qreal radius = 8;

    // Members are initialised in the order they are declared, not in the order of this list:
    // m_noteActions has to stay declared before the two buttons, which take it as their parent.
    TableArea(DDataTable* table, QWidget* parent)
        : FramedArea(parent)
        , m_table(table)
        , m_vertical(new DScrollBar(Qt::Vertical, this))
        , m_horizontal(new DScrollBar(Qt::Horizontal, this))
        , m_emptyNote(new QLabel(this))
        , m_noteActions(new QWidget(this))
        , m_newScheme(new QPushButton(m_noteActions))
        , m_importDesktop(new QPushButton(m_noteActions)) {
        table->setParent(this);
        // Under the system default's note: the ways to a scheme of one's own.
        m_noteActions->setObjectName(u"emptyNoteActions"_s);
        auto* actions = new QHBoxLayout(m_noteActions);
        actions->setContentsMargins(0, 0, 0, 12);
        actions->setSpacing(8);
        m_newScheme->setObjectName(u"newSchemeFromNote"_s);
        m_importDesktop->setObjectName(u"importDesktopFromNote"_s);
        for (QPushButton* button : {m_newScheme, m_importDesktop}) {
            button->setFocusPolicy(Qt::StrongFocus);
            button->setCursor(Qt::PointingHandCursor);
            actions->addWidget(button);
        }
        m_noteActions->hide();
        // What an empty table means and what to do, under its heading.
        m_emptyNote->setObjectName(u"emptyBindingsNote"_s);
        m_emptyNote->setWordWrap(true);
        m_emptyNote->setTextFormat(Qt::PlainText);
        m_emptyNote->setAlignment(Qt::AlignCenter);
        m_emptyNote->setContentsMargins(24, 12, 24, 12);
        // The note lies over the table, so mouse events have to pass through it to reach what is
        // beneath.
        m_emptyNote->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_emptyNote->hide();
        m_vertical->setObjectName(u"verticalScrollBar"_s);
        m_horizontal->setObjectName(u"horizontalScrollBar"_s);
        m_vertical->follow(table->verticalController());
        m_horizontal->follow(table->horizontalController());
        // A changed range can show or hide a scrollbar, and each bar's length depends on whether
        // the other one is there, so both are placed again.
        for (QScrollBar* controller :
             {table->verticalController(), table->horizontalController()}) {
            connect(controller, &QAbstractSlider::rangeChanged, this, [this] { layoutChildren(); });
        }
        connect(table, &DDataTable::geometriesUpdated, this, [this] {
            m_vertical->sync();
            m_horizontal->sync();
            layoutChildren();
        });
        m_vertical->raise();
        m_horizontal->raise();
    }

    // Called after a left press and release that both reached this area; may be left empty.
    std::function<void()> onTap;

    QLabel* emptyNote() const { return m_emptyNote; }
    QPushButton* newSchemeButton() const { return m_newScheme; }
    QPushButton* importDesktopButton() const { return m_importDesktop; }
    // Shows the note with this text over the rows' place, or hides it for an empty text; with
    // offerSchemes, the buttons that make a scheme or import the desktop's gestures follow it.
    void setEmptyNote(const QString& text, bool offerSchemes) {
        m_emptyNote->setText(text);
        m_emptyNote->setAccessibleName(text);
        m_emptyNote->setVisible(!text.isEmpty());
        m_emptyNote->raise();
        // The labels are set on every call, also while the buttons stay hidden. That is how they
        // follow a language change, which reaches this method through _showEmptyNote().
        m_newScheme->setText(Localization::text(u"waiting.new_scheme"_s));
        m_newScheme->setAccessibleName(m_newScheme->text());
        m_newScheme->setAccessibleDescription(
            Localization::text(u"waiting.new_scheme_description"_s));
        m_importDesktop->setText(Localization::text(u"waiting.import_desktop"_s));
        m_importDesktop->setAccessibleName(m_importDesktop->text());
        m_importDesktop->setAccessibleDescription(
            Localization::text(u"local_manager.import_desktop"_s));
        // The buttons belong to the note: without a text they stay hidden, whatever offerSchemes
        // says.
        m_noteActions->setVisible(offerSchemes && !text.isEmpty());
        m_noteActions->raise();
        // The note's height depends on its text, and its place on whether the buttons are shown,
        // so the positions are worked out again.
        layoutChildren();
    }

protected:
    void resizeEvent(QResizeEvent*) override { layoutChildren(); }

    void mousePressEvent(QMouseEvent* event) override {
        // A press of another button clears the flag, so a left release counts as a tap only when
        // the latest press here was a left one.
        m_pressed = event->button() == Qt::LeftButton;
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool tap = m_pressed && event->button() == Qt::LeftButton;
        // Cleared before onTap runs, so one press gives at most one tap.
        m_pressed = false;
        event->accept();
        if (tap && onTap) {
            onTap();
        }
    }

private:
    // Places the table, the scrollbars and the note by hand, since no layout manages them. The
    // scrollbars lie over the table and take no width from it.
    void layoutChildren() {
        const QRect inner = rect().adjusted(1, 1, -1, -1);
        // The mask is built again only when the geometry differs. Leaving an unchanged table alone
        // also matters because this method runs on the table's own geometriesUpdated signal.
        if (m_table->geometry() != inner) {
            m_table->setGeometry(inner);
            QPainterPath corners;
            // A mask is given in the table's own coordinates, hence the rectangle at 0, 0 rather
            // than at the inner rectangle's corner.
            corners.addRoundedRect(QRectF(0, 0, inner.width(), inner.height()), radius - 1,
                                   radius - 1);
            m_table->setMask(QRegion(corners.toFillPolygon().toPolygon()));
        }
        const int thickness = DScrollBar::thickness;
        // isVisibleTo() tells whether a bar would show within this area, and so gives the right
        // answer also before the window itself is on screen.
        const bool horizontal = m_horizontal->isVisibleTo(this);
        const bool vertical = m_vertical->isVisibleTo(this);
        const int top = inner.top() + DDataTable::headingRowHeight;
        // Each bar is shortened by one thickness while the other is visible, so that they do not
        // cross in the corner. The lower bound of 0 keeps a very small area from giving a negative
        // length.
        m_vertical->setGeometry(
            inner.right() - thickness - 1, top, thickness,
            std::max(0, inner.bottom() - top - 1 - (horizontal ? thickness : 0)));
        m_horizontal->setGeometry(inner.left() + 1, inner.bottom() - thickness - 1,
                                  std::max(0, inner.width() - 2 - (vertical ? thickness : 0)),
                                  thickness);
        const QRect notes(inner.left(), top, inner.width(), std::max(0, inner.bottom() - top));
        // Without buttons the label gets the whole place under the heading and its own centre
        // alignment does the rest.
        if (m_noteActions->isHidden()) {
            m_emptyNote->setGeometry(notes);
            return;
        }
        // The note and its buttons, centred together.
        const QSize actions = m_noteActions->sizeHint();
        // The text wraps, so its height is known only for a given width.
        const int noteHeight = m_emptyNote->heightForWidth(notes.width());
        // With a place 300 high, a note of 60 and buttons of 44, the pair starts (300 - 60 - 44) /
        // 2 = 98 below the top. When they do not fit, they start at the top instead of above it.
        const int y =
            notes.top() + std::max(0, (notes.height() - noteHeight - actions.height()) / 2);
        m_emptyNote->setGeometry(notes.left(), y, notes.width(), noteHeight);
        const int width = std::min(actions.width(), notes.width());
        m_noteActions->setGeometry(notes.left() + (notes.width() - width) / 2, y + noteHeight,
                                   width, actions.height());
    }

    DDataTable* m_table;
    DScrollBar* m_vertical;
    DScrollBar* m_horizontal;
    QLabel* m_emptyNote;
    QWidget* m_noteActions;
    QPushButton* m_newScheme;
    QPushButton* m_importDesktop;
    bool m_pressed = false;
};

// The command column: a shortcut is drawn as a row of key chips.
class CommandCellDelegate : public DDataCellDelegate {
public:
    using DDataCellDelegate::DDataCellDelegate;

    // Used for measuring in sizeHint() as well as for drawing in paint(): with two different fonts
    // the column width would not fit the chips.
    static QFont chipFont(const DDataTable* table) {
        QFont font = table->bodyFont();
        font.setPixelSize(13);
        return font;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant chips = index.data(GestureBindingsModel::ChipsRole);
        // Without chips the command is drawn as plain text. A cell that holds a real control also
        // goes to the base class, so that no chips appear behind the control.
        if (!chips.isValid() || table()->indexWidget(index)) {
            DDataCellDelegate::paint(painter, option, index);
            return;
        }
        const Theme& theme = Theme::current();
        // A column narrowed to fit the table cuts its chips at its edge.
        painter->save();
        painter->setClipRect(contentRect(option, index));
        TableCellShortcutListener::paintChips(
            *painter, contentRect(option, index), chips.toStringList(), chipFont(table()),
            {.text = Theme::readableOn(theme.highlight, theme.dialogBackground),
             .fill = theme.dialogBackground,
             .border = QColor::fromRgba(TableCellShortcutListener::idleBorder)});
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QVariant chips = index.data(GestureBindingsModel::ChipsRole);
        if (!chips.isValid()) {
            return DDataCellDelegate::sizeHint(option, index);
        }
        // The width is that of the whole row of chips, measured from the same list that paint()
        // draws.
        return {TableCellShortcutListener::chipsWidth(chips.toStringList(), chipFont(table())),
                DDataTable::dataRowHeight};
    }
};

// The fingers column: a binding the running desktop cannot hold gets a warning mark before its
// finger count; the model gives the reason as the cell's tooltip and accessible name.
class FingersCellDelegate : public DDataCellDelegate {
public:
    using DDataCellDelegate::DDataCellDelegate;

    static constexpr int markSize = 16;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The base class draws the cell first; drawn earlier, the mark could be covered by the
        // cell's fill.
        DDataCellDelegate::paint(painter, option, index);
        // While the row is being edited the cell holds a control, and the mark is left out.
        if (table()->indexWidget(index) ||
            !index.data(GestureBindingsModel::UnheldRole).isValid()) {
            return;
        }
        const QRect content = contentRect(option, index);
        // The mark is centred on the row: with a size of 16 its top lies 8 pixels above the
        // centre. It takes the cell's text colour and the device's pixel ratio, so it stays sharp
        // on scaled screens.
        painter->drawPixmap(content.left(), content.center().y() - markSize / 2,
                            Icons::pixmap(u"warning"_s, markSize, textColor(option), 1.0,
                                          painter->device()->devicePixelRatioF()));
    }
};

} // namespace

// The order of construction matters: the model exists before the table that shows it, and the
// table before the editing row and the area that use it. The last calls, refresh(), _retranslate()
// and _schemeChanged(), show what the holders already contain, since their changed signals tell
// only of later changes.
GestureEditor::GestureEditor(const Holders& holders, QWidget* parent)
    : QWidget(parent)
    , m_h(holders)
    , m_actions(std::make_shared<BindingActions>(holders.schemeSelection, holders.scheme,
                                                 holders.gestureProp))
    , m_model(new GestureBindingsModel(holders.scheme, this)) {
    setObjectName(u"GestureEditor"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);

    // The window's width, not the panel's, is handed over, and it is read at the click, so it is
    // the current one.
    m_openLocalManager = DButton::withIcon(u"list"_s, 20, 36, 36, QString(), true, [this] {
        m_h.layout.openPanel(PanelType::local_manager, window()->width());
    });
    m_openLocalManager->setObjectName(u"openLocalManager"_s);
    m_openLocalManager->setAccessibleNameKey(u"gesture_editor.open_local_manager"_s);
    m_openMarketOrMe = DButton::withIcon(u"shopping_cart"_s, 20, 36, 36, QString(), true, [this] {
        m_h.layout.openPanel(PanelType::market_or_me, window()->width());
    });
    m_openMarketOrMe->setObjectName(u"openMarketOrMe"_s);
    m_openMarketOrMe->setAccessibleNameKey(u"gesture_editor.open_market_or_me"_s);
    // Both buttons keep their place when hidden, so the title stays centred.
    for (DButton* button : {m_openLocalManager, m_openMarketOrMe}) {
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
    }
    auto* header = new PanelHeader(u"editorTitle"_s, m_openLocalManager, m_openMarketOrMe, 0, this);
    m_title = header->title();
    column->addWidget(header);
    column->addSpacing(10);

    // Made without a parent; TableArea takes the table in as its child further down.
    m_table = new DDataTable;
    m_table->setObjectName(u"bindingsTable"_s);
    m_table->setModel(m_model);
    m_table->setItemDelegateForColumn(GestureBindingsModel::command,
                                      new CommandCellDelegate(m_table));
    m_table->setItemDelegateForColumn(GestureBindingsModel::fingers,
                                      new FingersCellDelegate(m_table));
    // What the running desktop cannot hold is marked before anything is applied.
    auto* desktop = new DesktopProvider(this);
    m_model->setDesktop(desktop);
    // Asked only after the model has been given the provider, so the model is already attached
    // when the answer comes.
    desktop->refresh();
    // Hovering is tested before selection, so a selected row under the pointer shows the hover
    // colour. A row that is neither gets no colour from here.
    m_table->setRowColor([](DDataRowStates states) -> std::optional<QColor> {
        const Theme& theme = Theme::current();
        if (states.testFlag(DDataRowState::hovered)) {
            return theme.dialogBackground;
        }
        if (states.testFlag(DDataRowState::selected)) {
            return theme.highlight;
        }
        return std::nullopt;
    });
    m_editingRow = new EditingRow(holders, m_table, m_model, this);
    connect(m_editingRow, &EditingRow::finishRequested, this,
            [this] { Guard::run("Ending an edit", [this] { _finishEditing(); }); });
    auto* tableArea = new TableArea(m_table, this);
    tableArea->setObjectName(u"tableArea"_s);
    tableArea->onTap = [this] { _finishEditing(); };
    // The manager's own add and import.
    connect(tableArea->newSchemeButton(), &QPushButton::clicked, this, [this] {
        Guard::run("Adding a local scheme", [this] { m_h.schemeActions.addScheme(); });
    });
    connect(tableArea->importDesktopButton(), &QPushButton::clicked, this,
            [this] { LocalManager::importDesktop(m_h, this); });
    // Has to be set before the first _fitTableArea() below, which reaches the area through this
    // member.
    m_tableArea = tableArea;
    column->addWidget(m_tableArea, 1);
    // The area's minimum height and the empty note both depend on the number of rows, so each
    // change of that number leads to _fitTableArea().
    connect(m_model, &QAbstractItemModel::modelReset, this, &GestureEditor::_fitTableArea);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &GestureEditor::_fitTableArea);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &GestureEditor::_fitTableArea);
    _fitTableArea();
    m_liveLine = new QLabel(this);
    m_liveLine->setObjectName(u"liveGestureLine"_s);
    m_liveLine->setWordWrap(true);
    m_liveLine->setContentsMargins(4, 6, 4, 0);
    // Stays hidden until _showLiveLine() has a first gesture to tell of.
    m_liveLine->hide();
    column->addWidget(m_liveLine);
    column->addSpacing(10);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(0, 0, 0, 0);
    toolbar->setSpacing(6);
    toolbar->addStretch(1);
    // The four buttons start without an action; _refreshToolbar() gives them their state and their
    // action at the end of construction and after each relevant change.
    m_add = DButton::add(false, {}, this);
    m_delete = DButton::delete_(false, {}, this);
    m_duplicate = DButton::duplicate(false, {}, this);
    m_paste = DButton::paste(false, {}, this);
    // Named for what they act on: the manager's buttons beside them act on schemes.
    m_add->setAccessibleNameKey(u"feel.names.add_binding"_s);
    m_delete->setAccessibleNameKey(u"feel.names.delete_binding"_s);
    m_duplicate->setAccessibleNameKey(u"feel.names.duplicate_binding"_s);
    m_paste->setAccessibleNameKey(u"feel.names.paste_binding"_s);
    for (DButton* button : {m_add, m_delete, m_duplicate, m_paste}) {
        toolbar->addWidget(button);
    }
    column->addLayout(toolbar);
    column->addSpacing(10);

    m_infoBox = new FramedArea(this);
    m_infoBox->setObjectName(u"schemeInfoBox"_s);
    m_infoLayout = new QVBoxLayout(m_infoBox);
    // The box's content keeps its own margins; the frame is this one, like the table's.
    m_infoLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_infoBox);
    setInfoBox(new SchemeInfoBox(holders, m_infoBox));

    // Taps only report the row and whether it should become selected; _onSelectToggle() decides
    // between selecting and editing.
    connect(m_table, &DDataTable::selectToggled, this, [this](int row, bool select) {
        Guard::run("Tapping a binding", [&] { _onSelectToggle(row, select); });
    });
    connect(m_table, &DDataTable::emptyAreaTapped, this,
            [this] { Guard::run("Tapping beside the bindings", [this] { _finishEditing(); }); });
    connect(m_table, &DDataTable::keyCommand, this, [this](DDataTable::KeyCommand command) {
        Guard::run("A key on the bindings", [&] {
            switch (command) {
            case DDataTable::KeyCommand::previousRow:
                _moveSelection(-1);
                break;
            case DDataTable::KeyCommand::nextRow:
                _moveSelection(1);
                break;
            case DDataTable::KeyCommand::activate:
                // One command both opens and closes the edit, depending on the holder's mode at
                // that moment.
                if (m_h.gestureProp.value().editMode()) {
                    _finishEditing();
                } else {
                    _editSelected();
                }
                break;
            case DDataTable::KeyCommand::cancel:
                _finishEditing();
                break;
            }
        });
    });

    // The table's own keys: they act only while the table has the focus, so that every other
    // control of the panel (the description, its editor, the name) keeps Delete and Ctrl+C for
    // its text. In edit mode the actions are disabled anyway.
    const auto addShortcut = [this](const QKeySequence& keys, const char* what,
                                    bool ToolbarState::*enabled, void (GestureEditor::*action)()) {
        // The pointer to member picks the flag of ToolbarState that rules this key. The text in
        // what is kept as a bare pointer, so callers have to pass something that lasts, such as
        // the string literals below.
        auto* shortcut = new QShortcut(keys, m_table);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, what, enabled, action] {
            // The state is worked out at the key press, so a key does nothing where the rule for
            // its button forbids the action.
            if (toolbarState().*enabled) {
                Guard::run(what, [&] { (this->*action)(); });
            }
        });
    };
    addShortcut(QKeySequence::Delete, "Deleting a binding", &ToolbarState::remove,
                &GestureEditor::_delete);
    addShortcut(QKeySequence::Copy, "Copying a binding", &ToolbarState::copy,
                &GestureEditor::_copy);
    addShortcut(QKeySequence::Paste, "Pasting a binding", &ToolbarState::paste,
                &GestureEditor::_paste);
    // Undo has no flag in ToolbarState and so does not go through addShortcut; _undo() makes its
    // own check.
    auto* undo = new QShortcut(QKeySequence::Undo, m_table);
    undo->setContext(Qt::WidgetShortcut);
    connect(undo, &QShortcut::activated, this,
            [this] { Guard::run("Undoing a change of the bindings", [this] { _undo(); }); });
    connect(m_actions.get(), &BindingActions::recorded, this, &GestureEditor::_offerUndo);
    // The object was handed to the toast along with its undo action, and goes when the step it
    // stands for can no longer be undone.
    connect(m_actions.get(), &BindingActions::stepDropped, this, [this] { delete m_undoOffer; });

    // Each holder updates only what depends on it: the layout the two header buttons, the scheme
    // nearly everything, the selection the rows and the toolbar, the copied binding the toolbar
    // alone.
    connect(&m_h.layout, &ContentLayoutProvider::changed, this, &GestureEditor::refresh);
    connect(&m_h.scheme, &SchemeProvider::changed, this,
            [this] { Guard::run("Showing the scheme's bindings", [this] { _schemeChanged(); }); });
    connect(&m_h.gestureProp, &GesturePropProvider::changed, this, [this] {
        Guard::run("Showing the selected binding", [this] { _selectionChanged(); });
    });
    connect(&m_h.copiedGestureProp, &GesturePropProvider::changed, this,
            [this] { Guard::run("Showing the copied binding", [this] { _refreshToolbar(); }); });
    // A model reset empties the view's selection, so it is put back from the holder, which still
    // has the id.
    connect(m_model, &QAbstractItemModel::modelReset, this,
            [this] { Guard::run("Showing the scheme's bindings", [this] { _syncSelection(); }); });
    connect(&Localization::instance(), &Localization::localeChanged, this,
            [this] { Guard::run("Switching the language", [this] { _retranslate(); }); });
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] {
        // The table keeps the heading's base colour as a value, so a new theme has to be handed to
        // it; update() repaints the panel's own background.
        m_table->setHeaderBaseColor(Theme::current().dialogBackground);
        update();
    });
    m_table->setHeaderBaseColor(Theme::current().dialogBackground);
    // A toast is read against the columns it speaks of: it leaves their heading in sight.
    Toast::keepClear(m_table->heading());
    // The recogniser is root's, on the system bus: without either, nothing is ever heard.
    m_gestures = new SystemBusGestureEvents(QDBusConnection::systemBus(), this);
    connect(m_gestures, &GestureEventSource::gesture, this,
            [this](Gesture gesture, GestureDirection direction, int fingers) {
                Guard::run("Showing a gesture made on the touchpad",
                           [&] { _onGesture(gesture, direction, fingers); });
            });
    // Started only after the signal is connected, so that no early gesture goes unheard.
    m_gestures->start();
    bool numeric = false;
    const int screenshotRow =
        qEnvironmentVariableIntValue("SWIPELOOM_SCREENSHOT_EDIT_ROW", &numeric);
    // An unset or non-numeric variable also reads as 0, which is a valid row; only the numeric
    // flag tells the cases apart.
    if (numeric && screenshotRow >= 0) {
        m_screenshotEditRow = screenshotRow;
    }
    refresh();
    _retranslate();
    _schemeChanged();
}

GestureEditor::~GestureEditor() {
    // The window takes the focus from a cell while the panel's widgets go, after the panel's
    // own members: the cells must not hand anything over to it then.
    m_editingRow->detach();
}

// --- Layout and redraws ----------------------------------------------------------------------

void GestureEditor::refresh() {
    // Each button is shown while its panel is closed. A value that is not set counts as closed
    // here, and as the market side below.
    m_openLocalManager->setVisible(!m_h.layout.value().localManagerOpened.value_or(false));
    m_openMarketOrMe->setVisible(!m_h.layout.value().marketOrMeOpened.value_or(false));
    // The account side shows a person, the market a shopping cart.
    const bool market = m_h.layout.value().currentIsMarket.value_or(true);
    m_openMarketOrMe->setIconName(market ? u"shopping_cart"_s : u"person"_s);
}

void GestureEditor::_retranslate() {
    m_title->setText(Localization::text(u"gesture_editor.label"_s));
    m_table->setAccessibleName(m_title->text());
    // The note and the live line make their texts from state that is kept, so calling them again
    // is enough to put them into the new language.
    _showEmptyNote();
    _showLiveLine();
    // The drop-downs' widths follow their labels: the row's controls are made anew in the new
    // language.
    m_editingRow->rebuild();
}

// Chooses the text for a table without rows. The system default is tested first and so keeps its
// own text even if it is read-only too; then come other read-only schemes, then editable ones. A
// scheme with an empty id gets no note. The buttons are offered for the system default alone.
void GestureEditor::_showEmptyNote() {
    const Scheme& scheme = m_h.scheme.value();
    QString note;
    if (m_model->rowCount() == 0 && !scheme.id.isEmpty()) {
        note = Localization::text(scheme.isSystemDefault() ? u"feel.empty.system_default"_s
                                  : scheme.readOnly()      ? u"market.preview.empty"_s
                                                           : u"feel.empty.bindings"_s);
    }
    // The cast holds because the constructor puts a TableArea into this member and nothing else in
    // this code replaces it.
    static_cast<TableArea*>(m_tableArea)
        ->setEmptyNote(note, !scheme.id.isEmpty() && scheme.isSystemDefault());
}

void GestureEditor::_fitTableArea() {
    _showEmptyNote();
    // However short the window, the table keeps its heading and five rows (or all it has) in
    // view; the description below gives way first.
    const int rows = std::min(m_model->rowCount(), minimumVisibleRows);
    // With 3 rows the minimum covers the heading and 3 rows; with 20 rows it covers the heading
    // and minimumVisibleRows. The 2 extra pixels are the one-pixel inset that layoutChildren()
    // leaves above and below the table.
    const int height = DDataTable::headingRowHeight + rows * DDataTable::dataRowHeight + 2;
    if (m_tableArea->minimumHeight() != height) {
        m_tableArea->setMinimumHeight(height);
    }
}

// Replaces the content of the box under the toolbar. The new widget becomes a child of the box
// through the layout; null empties the box and hides it.
void GestureEditor::setInfoBox(QWidget* content) {
    while (QLayoutItem* item = m_infoLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deleted later rather than at once, so that a call coming from the old content itself
            // can still return into it.
            widget->deleteLater();
        }
        // takeAt() hands the layout item over to the caller, so it has to be deleted here, apart
        // from its widget.
        delete item;
    }
    if (content) {
        m_infoLayout->addWidget(content);
    }
    m_infoBox->setVisible(content != nullptr);
}

void GestureEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The rounded background stays 2 pixels inside the widget, which leaves a narrow gap to
    // whatever is beside the panel.
    path.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    painter.fillPath(path, ContextExtension::t(this).background);
}

// Brings everything that depends on the scheme's rows up to date. The live line is included
// because the heard gesture may now be bound to another row, or to none. The screenshot row comes
// last, after the selection and the controls have been settled.
void GestureEditor::_schemeChanged() {
    _showEmptyNote();
    _showLiveLine();
    _syncSelection();
    m_editingRow->sync();
    _refreshToolbar();
    _openScreenshotRow();
}

// --- Live test ---------------------------------------------------------------------------------

int GestureEditor::_rowOfGesture(Gesture gesture, GestureDirection direction, int fingers) const {
    // Finger count, gesture and direction must all match, and the first such row is taken. Without
    // a match the result is -1.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const GesturePropPtr binding = m_model->bindingAt(row);
        if (binding && binding->fingers == fingers && binding->gesture == gesture &&
            binding->direction == direction) {
            return row;
        }
    }
    return -1;
}

void GestureEditor::_onGesture(Gesture gesture, GestureDirection direction, int fingers) {
    // A hidden panel neither changes the selection nor speaks, and a scheme without a gesture list
    // has nothing to compare with.
    if (!isVisible() || !m_h.scheme.value().gestures) {
        return;
    }
    // Kept beyond this call, so that the line can be worded again when the scheme or the language
    // changes.
    m_heard = HeardGesture{gesture, direction, fingers};
    _showLiveLine(true);
    const int row = _rowOfGesture(gesture, direction, fingers);
    // An open edit is the user's: the line names the row without taking the edit away.
    if (row >= 0 && !m_h.gestureProp.value().editMode()) {
        // Only the id is set here; the row is drawn as selected through the holder's changed
        // signal and _selectionChanged().
        m_h.gestureProp.setProps({.id = m_model->bindingAt(row)->id()});
    }
}

// Words the line for the last gesture heard, and does nothing before the first one. heardNow tells
// a gesture made just now from a mere refresh after a change of the scheme or language.
void GestureEditor::_showLiveLine(bool heardNow) {
    if (!m_heard) {
        return;
    }
    const QString gesture =
        describeGestureForUser(m_heard->fingers, m_heard->gesture, m_heard->direction);
    // The row is looked up each time instead of being kept, since rows may have moved since. Users
    // count from 1, so row index 2 is told as 3.
    const int row = _rowOfGesture(m_heard->gesture, m_heard->direction, m_heard->fingers);
    const QString text =
        row < 0
            ? Localization::text(u"gesture_editor.live_unbound"_s, {{u"gesture"_s, gesture}})
            : Localization::text(u"gesture_editor.live_bound"_s,
                                 {{u"gesture"_s, gesture}, {u"row"_s, QString::number(row + 1)}});
    // A refresh that leaves the text as it was ends here; otherwise every change of the scheme
    // would make screen readers repeat the line.
    if (text == m_liveLine->text() && !heardNow) {
        return;
    }
    m_liveLine->setText(text);
    m_liveLine->show();
    // The name change is announced by the label itself; the alert makes screen readers speak
    // it although the focus is elsewhere, also when the same gesture comes again.
    m_liveLine->setAccessibleName(text);
    QAccessibleEvent alert(m_liveLine, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void GestureEditor::_openScreenshotRow() {
    // Until the scheme is editable and has enough rows, the request is kept and tried again at the
    // next change of the scheme. Row 4, for example, needs at least 5 rows.
    if (!m_screenshotEditRow || m_model->rowCount() <= *m_screenshotEditRow ||
        m_h.scheme.value().readOnly()) {
        return;
    }
    const QString id = m_model->bindingAt(*m_screenshotEditRow)->id();
    // Cleared before the edit is opened, so that it happens once and later changes of the scheme
    // do not open the row again.
    m_screenshotEditRow.reset();
    // Once the scheme's selection is settled, as two taps would do it.
    QTimer::singleShot(0, this, [this, id] {
        Guard::run("Opening a row for a screenshot", [&] {
            // The row is found again by its id, as the rows may have changed before the timer
            // fires. An edit opened in the meantime is left alone.
            const GesturePropPtr binding = m_model->bindingAt(m_model->rowOfId(id));
            if (binding && !m_h.gestureProp.value().editMode()) {
                m_h.gestureProp.setProps({.id = id});
                _enterEditMode(binding);
            }
        });
    });
}

// Runs on every change of the selection holder, including the start and end of edit mode; this is
// where the row's controls are made or removed.
void GestureEditor::_selectionChanged() {
    _syncSelection();
    m_editingRow->sync();
    _refreshToolbar();
}

// Compares the row's binding with the holder by id. A row without a binding, or with another id,
// is normal; the holder's edit mode then decides between editing and selected.
GestureEditor::RowState GestureEditor::rowState(int row) const {
    const GesturePropPtr binding = m_model->bindingAt(row);
    const GestureProp& held = m_h.gestureProp.value();
    if (!binding || binding->id() != held.id()) {
        return RowState::normal;
    }
    return held.editMode() ? RowState::editing : RowState::selected;
}

void GestureEditor::_syncSelection() {
    // The view's selection mirrors the holder: screen readers and the row fills read it.
    const GestureProp& held = m_h.gestureProp.value();
    // An id that is not in the scheme gives -1 and is treated like no selection at all.
    const int row = m_model->rowOfId(held.id());
    QItemSelectionModel* selection = m_table->selectionModel();
    if (row < 0) {
        selection->clear();
    } else {
        const QModelIndex index = m_model->index(row, 0);
        // A row in edit mode is not shown as selected, but it stays the current one through the
        // step below.
        if (held.editMode()) {
            selection->clearSelection();
        } else if (!selection->isRowSelected(row, QModelIndex()) ||
                   selection->selectedRows().size() != 1) {
            selection->select(index,
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        // NoUpdate moves the current index without touching the selection that was just set or
        // cleared.
        if (selection->currentIndex().row() != row) {
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
        // Scrolls only when another binding has become the selected one. Without this test each
        // change of the scheme would pull the view back to the row after the user had scrolled
        // away.
        if (m_shownSelection != held.id()) {
            m_table->ensureLayout();
            m_table->scrollTo(index);
        }
    }
    // Emptied when there is no row, so that the same id is scrolled to again once its row is back.
    m_shownSelection = row < 0 ? QString() : held.id();
    // The fills span the whole row, beyond the cells the view updates by itself: only the rows
    // whose state changed are drawn again.
    const RowState state = row < 0 ? RowState::normal : rowState(row);
    // When the selection goes from row 1 to row 4, both are drawn: the old one loses its fill and
    // the new one gains it. The row painted last may no longer exist after a deletion, hence the
    // range check in the loop.
    if (row != m_paintedRow || state != m_paintedState) {
        for (int changed : {m_paintedRow, row}) {
            if (changed >= 0 && changed < m_model->rowCount()) {
                m_table->viewport()->update(m_table->rowRect(changed));
            }
        }
    }
    m_paintedRow = row;
    m_paintedState = state;
}

// The one place that decides which actions are possible; the buttons, the keys and the action
// methods all ask it. Edit mode rules out all four.
GestureEditor::ToolbarState GestureEditor::toolbarState() const {
    const Scheme& scheme = m_h.scheme.value();
    const bool readOnly = scheme.readOnly();
    const bool editing = m_h.gestureProp.value().editMode();
    // Both an empty id and the nil UUID stand for no binding, here as well as for the copied one.
    const bool selected =
        m_h.gestureProp.value().id() != Uuid::nil && !m_h.gestureProp.value().id().isEmpty();
    const bool copied = m_h.copiedGestureProp.value().id() != Uuid::nil &&
                        !m_h.copiedGestureProp.value().id().isEmpty();
    const bool full = scheme.buildSchemeTree().fullFiled();
    // Copying is the only action open to a read-only scheme, since it leaves the scheme as it is.
    // Adding and pasting also need room, so a full tree rules them out.
    return {.add = !readOnly && !editing && !full,
            .remove = !readOnly && selected && !editing,
            .copy = selected && !editing,
            .paste = !readOnly && copied && !editing && !full};
}

void GestureEditor::_refreshToolbar() {
    const ToolbarState state = toolbarState();
    // Redrawn only when a button's state changes.
    if (m_shownToolbar == state) {
        return;
    }
    m_shownToolbar = state;
    // Makes the guarded call for a button. As with the keys, what is kept as a pointer and has to
    // outlive the button's action.
    const auto run = [this](const char* what, void (GestureEditor::*action)()) {
        return [this, what, action] { Guard::run(what, [&] { (this->*action)(); }); };
    };
    m_add->setAction(state.add, run("Adding a binding", &GestureEditor::_add));
    m_delete->setAction(state.remove, run("Deleting a binding", &GestureEditor::_delete));
    m_duplicate->setAction(state.copy, run("Copying a binding", &GestureEditor::_copy));
    m_paste->setAction(state.paste, run("Pasting a binding", &GestureEditor::_paste));
}

// --- Rows: taps, keys and edit mode ----------------------------------------------------------

void GestureEditor::_onSelectToggle(int row, bool select) {
    // A tap on an unselected row selects it and a further tap on it opens the edit. In a read-only
    // scheme the further tap does nothing.
    const GesturePropPtr binding = m_model->bindingAt(row);
    if (!binding) {
        return;
    }
    if (select) {
        // The edit still open is stored now; the new selection is drawn once the tap has been
        // handled, so that the stored row is already in the scheme then.
        m_h.gestureProp.setProps({.editMode = false});
        QTimer::singleShot(0, this, [this, id = binding->id()] {
            Guard::run("Selecting a binding", [&] {
                // Storing the open edit may have changed the rows, so the id is looked up again
                // and a binding that has gone is not selected.
                if (m_model->rowOfId(id) >= 0) {
                    m_h.gestureProp.setProps({.id = id});
                }
            });
        });
        return;
    }
    if (!m_h.scheme.value().readOnly()) {
        _enterEditMode(binding);
    }
}

void GestureEditor::_finishEditing() {
    // Outside edit mode this does nothing, so taps, keys and row moves can call it without asking
    // first.
    if (!m_h.gestureProp.value().editMode()) {
        return;
    }
    // Has to be read before edit mode ends: the controls are removed during that step, and
    // afterwards none of them could report the focus.
    const bool hadFocus = m_editingRow->hasFocus();
    m_h.gestureProp.setProps({.editMode = false});
    if (hadFocus) {
        m_table->setFocus(Qt::OtherFocusReason);
    }
}

void GestureEditor::_editSelected() {
    const GesturePropPtr binding = _bindingOfSelection();
    // The keyboard reaches this also without a selected row or in a read-only scheme; both are
    // turned away here.
    if (!binding || m_h.gestureProp.value().editMode() || m_h.scheme.value().readOnly()) {
        return;
    }
    _enterEditMode(binding);
    // From the keyboard the edit starts at the first cell, also on a shortcut row.
    if (QWidget* first = m_editingRow->cell(GestureBindingsModel::fingers)) {
        first->setFocus(Qt::TabFocusReason);
    }
}

void GestureEditor::_moveSelection(int step) {
    const int rows = m_model->rowCount();
    if (rows == 0) {
        return;
    }
    // An open edit is stored before any row is looked up, since storing may change where the
    // selected binding stands.
    _finishEditing();
    const int current = m_model->rowOfId(m_h.gestureProp.value().id());
    // With 5 rows and nothing selected, a step down takes row 0 and a step up row 4. From row 4 a
    // step down is held at 4, so the selection stops at the ends instead of wrapping round.
    const int next =
        current < 0 ? (step > 0 ? 0 : rows - 1) : std::clamp(current + step, 0, rows - 1);
    if (next == current) {
        return;
    }
    m_h.gestureProp.setProps({.id = m_model->bindingAt(next)->id()});
}

// Opens the edit on a copy in the selection holder. The callback has to be in place before the
// holder enters edit mode, because it is what stores the result when the mode ends.
void GestureEditor::_enterEditMode(const GesturePropPtr& binding) {
    // Stored into the scheme the edit was opened in, not the one shown by then.
    const std::weak_ptr<LocalSchemeEntry> entry = m_actions->shownEntry();
    // The callback shares ownership of the actions but holds the panel and the scheme entry only
    // weakly. It can therefore still store an edit after the panel has gone, and it does not keep
    // a removed scheme alive.
    m_h.gestureProp.setOnEditEnd([actions = m_actions, entry,
                                  self = QPointer<GestureEditor>(this)](const GestureProp& held) {
        // The held value is read-only here, so the live texts of the controls are laid over a
        // copy. Without the panel, the holder's values are stored as they are.
        GestureProp edited = GestureProp::empty();
        edited.copyFrom(held);
        if (self) {
            self->m_editingRow->takeLiveValues(edited);
        }
        Guard::run("Storing an edited binding", [&] { actions->storeEdit(entry.lock(), edited); });
    });
    GestureProp opened = GestureProp::empty();
    opened.copyFrom(*binding);
    // The flag is set on the local copy first, so that the holder gets the binding and edit mode
    // together.
    opened.setEditMode(true);
    m_h.gestureProp.copyFrom(opened);
}

QWidget* GestureEditor::editingCell(int column) const {
    return m_editingRow->cell(column);
}

// Finds the selected binding in the model by its id. The result may be null, which callers have to
// test.
GesturePropPtr GestureEditor::_bindingOfSelection() const {
    return m_model->bindingAt(m_model->rowOfId(m_h.gestureProp.value().id()));
}

// --- Toolbar ---------------------------------------------------------------------------------

void GestureEditor::_add() {
    // Asked again at the moment of the call, so the rule holds whichever way the method is
    // reached.
    if (toolbarState().add) {
        m_actions->add();
    }
}

void GestureEditor::_delete() {
    if (toolbarState().remove) {
        m_actions->removeSelected();
    }
}

void GestureEditor::_copy() {
    if (!toolbarState().copy) {
        return;
    }
    const GesturePropPtr binding = _bindingOfSelection();
    if (!binding) {
        return;
    }
    GestureProp copied = GestureProp::empty();
    copied.copyFrom(*binding);
    // The copied binding goes into a holder of its own, so selecting or editing another row does
    // not replace it. The change of that holder refreshes the toolbar, where paste may now become
    // possible.
    m_h.copiedGestureProp.copyFrom(copied);
    Notificator::success(this, Localization::text(u"info.gesture_prop_duplicated.title"_s),
                         Localization::text(u"info.gesture_prop_duplicated.description"_s));
}

void GestureEditor::_paste() {
    if (toolbarState().paste) {
        m_actions->paste(m_h.copiedGestureProp.value());
    }
}

void GestureEditor::_undo() {
    // This is the keyboard's way to undo and names no step; the toast's button passes the number
    // of its own step instead.
    if (!m_h.scheme.value().readOnly()) {
        m_actions->undo();
    }
}

// Called when a change has been recorded, with the number of its undo step. One offer is kept at a
// time, in m_undoOffer.
void GestureEditor::_offerUndo(BindingActions::Change change, quint64 step) {
    // The step before is replaced: its toast has nothing left to undo.
    delete m_undoOffer;
    if (change == BindingActions::Change::add) {
        return; // the new row is in sight, and delete takes it away again
    }
    QTimer::singleShot(0, this, [this, change, step] {
        Guard::run("Offering to undo a change of the bindings", [&] {
            // Another change may have been recorded before the timer fired. If steps 7 and 8 come
            // in a row, the call for 7 finds 8 and leaves, and only 8 is offered.
            if (m_actions->undoStep() != step) {
                return;
            }
            // A child of the panel, so the offer goes with the panel at the latest.
            m_undoOffer = new QObject(this);
            const QString title =
                change == BindingActions::Change::remove  ? u"info.gesture_prop_deleted.title"_s
                : change == BindingActions::Change::paste ? u"info.gesture_prop_pasted.title"_s
                                                          : u"info.gesture_prop_edited.title"_s;
            // The undo action holds the panel only weakly, as it may be called after the panel has
            // gone. It names its step, so it asks for that change to be undone and not simply for
            // the latest one.
            Notificator::withAction(ToastKind::info, this, Localization::text(title), std::nullopt,
                                    {Localization::text(u"str.undo"_s),
                                     [self = QPointer<GestureEditor>(this), step] {
                                         if (self) {
                                             Guard::run("Undoing a change of the bindings",
                                                        [&] { self->m_actions->undo(step); });
                                         }
                                     },
                                     m_undoOffer});
        });
    });
}
