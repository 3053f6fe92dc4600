/*
 * Builds a Markdown editor widget: a plain text area inside a scrolling page, with a toolbar of
 * actions below it. A user's edit raises contentsChange, which notes the range of new characters,
 * then textChanged, which trims the text to the character limit and records the result in the
 * EditPerform history. Toolbar clicks go through _disposeAction to the completion callback, to the
 * history, or to _disposeText, which inserts markup and counts its use. Those counts, read from
 * the preference store, set the order of the formatting buttons. Changes made by the code itself
 * run with m_applying set, so the textChanged handler neither trims nor records them.
 */
#include "markdown_editor/md_editor.h"

#include "extensions/shared_preferences_extenstion.h"
#include "extensions/sout_extension.h"
#include "markdown_editor/text_context_menu.h"
#include "models/configs.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/helper.h"
#include "widgets/character_counter.h"
#include "widgets/icons.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// The table is built on first use and lives until the program ends, so the references handed out
// by of stay valid. The last number of a row is how far the cursor steps back from the end of the
// inserted text: link inserts 4 characters and steps back 3, which leaves the cursor between the
// square brackets.
const std::vector<ImageAttributes>& ImageAttributes::all() {
    static const std::vector<ImageAttributes> rows = {
        {ActionType::done, u"完成"_s, u"check"_s, QString(), 0},
        {ActionType::undo, u"撤销"_s, u"undo"_s, QString(), 0},
        {ActionType::redo, u"恢复"_s, u"redo"_s, QString(), 0},
        {ActionType::image, u"图片"_s, u"image"_s, u"![]()"_s, 3},
        {ActionType::link, u"链接"_s, u"link"_s, u"[]()"_s, 3},
        {ActionType::fontBold, u"加粗"_s, u"format_bold"_s, u"****"_s, 2},
        {ActionType::fontItalic, u"斜体"_s, u"format_italic"_s, u"**"_s, 1},
        {ActionType::fontStrikethrough, u"删除线"_s, u"format_strikethrough"_s, u"~~~~"_s, 2},
        {ActionType::textQuote, u"文字引用"_s, u"format_quote"_s, u"\n>"_s, 0},
        {ActionType::list, u"无序列表"_s, u"format_list_bulleted"_s, u"\n- "_s, 0},
        {ActionType::h4, u"四级标题"_s, u"looks_4"_s, u"\n#### "_s, 0},
        {ActionType::h5, u"五级标题"_s, u"looks_5"_s, u"\n##### "_s, 0},
        {ActionType::h1, u"一级标题"_s, u"looks_one"_s, u"\n# "_s, 0},
        {ActionType::h2, u"二级标题"_s, u"looks_two"_s, u"\n## "_s, 0},
        {ActionType::h3, u"三级标题"_s, u"looks_3"_s, u"\n### "_s, 0},
    };
    return rows;
}

// Looks the row up by its type, so the order of the table does not matter. The first row is only a
// fallback: each ActionType has a row at present, and a new one needs its own.
const ImageAttributes& ImageAttributes::of(ActionType type) {
    for (const ImageAttributes& row : all()) {
        if (row.type == type) {
            return row;
        }
    }
    return all().front();
}

// These names become part of the preference keys for the usage counts and of the buttons' object
// names. Changing one makes the editor lose sight of the count already stored under the old name.
QString ImageAttributes::name(ActionType type) {
    switch (type) {
    case ActionType::done:
        return u"done"_s;
    case ActionType::undo:
        return u"undo"_s;
    case ActionType::redo:
        return u"redo"_s;
    case ActionType::image:
        return u"image"_s;
    case ActionType::link:
        return u"link"_s;
    case ActionType::fontBold:
        return u"fontBold"_s;
    case ActionType::fontItalic:
        return u"fontItalic"_s;
    case ActionType::fontStrikethrough:
        return u"fontStrikethrough"_s;
    case ActionType::textQuote:
        return u"textQuote"_s;
    case ActionType::list:
        return u"list"_s;
    case ActionType::h1:
        return u"h1"_s;
    case ActionType::h2:
        return u"h2"_s;
    case ActionType::h3:
        return u"h3"_s;
    case ActionType::h4:
        return u"h4"_s;
    case ActionType::h5:
        return u"h5"_s;
    }
    return QString();
}

QString ImageAttributes::textForm(ActionType type) {
    return PreferenceKeys::actionTypePrefix + name(type);
}

MdTextArea::MdTextArea(QWidget* parent)
    : QTextEdit(parent) {
    setObjectName(u"mdEditorText"_s);
    setAcceptRichText(false);
    // The document's own undo stack stays off because the keys and buttons act on the editor's
    // EditPerform history; two histories would drift apart.
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area grows to the height of its text, so the scrolling is left to the QScrollArea around
    // it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setCursorWidth(2);
    // Tab moves the focus to the next widget, so it never types a tab character.
    setTabChangesFocus(true);
    QFont font = this->font();
    font.setPixelSize(fontSize);
    setFont(font);
    document()->setDocumentMargin(0);
    connect(document(), &QTextDocument::contentsChanged, this, &MdTextArea::fitToContent);
}

void MdTextArea::fitToContent() {
    // The document must wrap at the visible width before its height is read, otherwise the height
    // would belong to a different set of line breaks.
    document()->setTextWidth(viewport()->width());
    // With a font of 17 pixels, a line height of 1.3 and 7 lines, this is 154.7, rounded up to 155
    // pixels.
    const int lines = int(std::ceil(fontSize * lineHeight * minimumLines));
    const int content = int(std::ceil(document()->size().height()));
    const int height = std::max(lines, content) + frameWidth() * 2;
    // Setting the height causes a resize event, which calls this method again; the comparison ends
    // that loop once the height fits.
    if (height != this->height()) {
        setFixedHeight(height);
    }
}

// A new width changes where lines wrap and with it the height needed, even though the text is the
// same.
void MdTextArea::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    fitToContent();
}

// Undo and redo are handled first and swallowed even without a callback. They return before
// m_hasCursor is set, so they do not count as the user placing a cursor; any other key does.
void MdTextArea::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Undo)) {
        if (onUndo) {
            Guard::run("Undo", onUndo);
        }
        return;
    }
    if (event->matches(QKeySequence::Redo) ||
        (event->key() == Qt::Key_Z &&
         event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))) {
        if (onRedo) {
            Guard::run("Redo", onRedo);
        }
        return;
    }
    m_hasCursor = true;
    // Enter on the numeric keypad carries the keypad modifier; without this mask it would miss the
    // plain Enter case below. Enter with Shift or Ctrl still goes to QTextEdit.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        modifiers == Qt::NoModifier && !isReadOnly()) {
        // The text area's own Enter, on an empty paragraph whose format is not the default one
        // (every paragraph carries the editor's line height), resets that format instead of
        // starting a paragraph: the first blank line typed would be lost. A plain paragraph
        // break keeps the format and the line.
        QTextCursor cursor = textCursor();
        cursor.insertBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void MdTextArea::focusInEvent(QFocusEvent* event) {
    // Only focus that arrives without a mouse click, and before the user has a cursor, moves to
    // the end. A click places the cursor itself, and later returns keep the position the user
    // left.
    if (!m_hasCursor && event->reason() != Qt::MouseFocusReason) {
        // A text area that gets the focus puts its cursor at the end of the text.
        QTextCursor cursor = textCursor();
        cursor.movePosition(QTextCursor::End);
        setTextCursor(cursor);
    }
    m_hasCursor = true;
    QTextEdit::focusInEvent(event);
}

void MdTextArea::mousePressEvent(QMouseEvent* event) {
    m_hasCursor = true;
    QTextEdit::mousePressEvent(event);
}

void MdTextArea::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = TextContextMenu::forTextEdit(this);
    // popup returns at once while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

namespace {

// The toolbar's strip, painted in the theme's toolbar colour.
class Toolbar : public QWidget {
public:
    explicit Toolbar(QWidget* parent)
        : QWidget(parent) {}

protected:
    // The colour is looked up on each paint, so a theme change needs no stored colour to be
    // updated here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(),
                         QColor::fromRgba(ContextExtension::t(this).dark ? MdEditor::darkToolbar
                                                                         : MdEditor::lightToolbar));
    }
};

} // namespace

// The order of the steps matters: the text is set first, then the history is created, and only
// then are the document's signals connected, because the textChanged handler uses m_history. The
// initial text is therefore passed to the history as its starting text and not recorded as an
// edit.
MdEditor::MdEditor(const std::optional<QString>& initText, const QMargins& padding,
                   const QString& hintText, std::function<void(const QString&)> onComplete,
                   QHash<ActionType, QString> actionTooltips, QWidget* parent)
    : QWidget(parent)
    , m_onComplete(std::move(onComplete))
    , m_tooltips(std::move(actionTooltips)) {
    setObjectName(u"mdEditor"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"mdEditorScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(padding);
    m_textArea = new MdTextArea(page);
    m_textArea->setPlaceholderText(hintText);
    pageLayout->addWidget(m_textArea);
    // The stretch takes up the spare height of a tall window, which keeps the text area at the top
    // of the page.
    pageLayout->addStretch(1);
    m_scroll->setWidget(page);
    column->addWidget(m_scroll, 1);

    m_toolbar = new Toolbar(this);
    m_toolbar->setObjectName(u"mdEditorToolbar"_s);
    m_toolbar->setFixedHeight(toolbarHeight);
    auto* toolbarLayout = new QHBoxLayout(m_toolbar);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    auto* toolbarScroll = new QScrollArea(m_toolbar);
    toolbarScroll->setFrameShape(QFrame::NoFrame);
    toolbarScroll->setWidgetResizable(true);
    toolbarScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    toolbarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    toolbarScroll->setAutoFillBackground(false);
    toolbarScroll->viewport()->setAutoFillBackground(false);
    // The row paints the toolbar's colour itself, over whatever the scrolling area draws.
    auto* row = new Toolbar(nullptr);
    m_toolbarRow = new QHBoxLayout(row);
    m_toolbarRow->setContentsMargins(4, 0, 4, 0);
    m_toolbarRow->setSpacing(2);
    toolbarScroll->setWidget(row);
    toolbarLayout->addWidget(toolbarScroll);
    column->addWidget(m_toolbar);

    const QString text = initText.value_or(QString());
    setValue(text, int(text.size()));
    m_textArea->setHasCursor(false);
    // A selection base of -1 stands for "no cursor yet". setValue clamps it to 0 if the history
    // hands such a position back.
    m_history = std::make_unique<EditPerform>(
        EditPerform::Controller{
            [this] { return getText(); },
            [this] { return m_textArea->hasCursor() ? m_textArea->textCursor().anchor() : -1; },
            [this](const QString& value, int position) { setValue(value, position); }},
        text);
    m_textArea->onUndo = [this] { m_history->undo(); };
    m_textArea->onRedo = [this] { m_history->redo(); };
    // textChanged says nothing about where the text changed, so the range is saved here. The
    // document emits contentsChange before the signal that leads to textChanged, so
    // keepWithinLimit finds the range of the current change.
    connect(m_textArea->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) {
                m_changeStart = position;
                m_changeEnd = qsizetype(position) + added;
            });
    connect(m_textArea, &QTextEdit::textChanged, this, [this] {
        Guard::run("Recording an edit", [this] {
            // keepWithinLimit has to be tested first: it must also run while m_applying is set, to
            // bring the kept count and the counter up to date.
            if (keepWithinLimit() && !m_applying) {
                m_history->change(getText());
            }
        });
    });
    // Keep the cursor in sight in the scrolling area.
    connect(m_textArea, &QTextEdit::cursorPositionChanged, this, [this] {
        const QRect cursor = m_textArea->cursorRect();
        // The vertical margin of one cursor height around the cursor's centre keeps the whole line
        // in view, with half a line to spare on either side.
        m_scroll->ensureVisible(0, m_textArea->y() + cursor.center().y(), 0, cursor.height());
    });
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] {
        // The order of the actions is the same after a theme change, and buildToolbar would return
        // early. Emptying the list forces a rebuild with icons in the new colour; the old buttons
        // are still in the layout and are deleted from there.
        m_buttons.clear();
        buildToolbar();
    });
    buildToolbar();
    // The preferences are fetched from the event loop, after the constructor has returned. Until
    // then m_store is null and the toolbar holds only done, undo and redo. The timer is tied to
    // this object and does not fire once the editor is gone.
    QTimer::singleShot(0, this, [this] {
        Guard::run("Loading the editor's preferences", [this] { _initSharedPreferences(); });
    });
}

// Zero or a negative limit turns limiting off. The counter exists exactly while m_limit is above
// zero, which keepWithinLimit relies on when it updates the counter without a null check. The
// current length is taken as kept, so text already beyond a new limit is not cut.
void MdEditor::setCharacterLimit(int limit) {
    m_limit = std::max(0, limit);
    m_keptCharacters = CharacterCounter::characters(getText());
    if (m_limit == 0) {
        delete m_counter;
        m_counter = nullptr;
        return;
    }
    delete m_counter;
    m_counter = new CharacterCounter(m_limit, m_toolbar);
    m_counter->setContentsMargins(0, 0, 8, 0);
    m_toolbar->layout()->addWidget(m_counter);
    m_counter->setCount(m_keptCharacters);
}

// The allowance is the larger of the limit and the last accepted length. With a limit of 100 and a
// text of 120 set by the program, 120 is allowed; after the user deletes down to 110 only 110 is,
// and below 100 the limit itself applies again.
bool MdEditor::keepWithinLimit() {
    if (m_limit == 0) {
        return true;
    }
    const QString text = getText();
    const int characters = CharacterCounter::characters(text);
    const int allowed = std::max(m_limit, m_keptCharacters);
    if (!m_applying && characters > allowed) {
        // What was typed or pasted last loses its end; removing it is a change of its own,
        // which is kept and recorded.
        const qsizetype end = std::min(m_changeEnd, text.size());
        // With a limit of 10, 9 characters kept and 4 pasted, the text has 13 characters, so 3 are
        // to be cut from the pasted range.
        const qsizetype from =
            CharacterCounter::cutFrom(text, m_changeStart, end, characters - allowed);
        if (from < end) {
            QTextCursor cursor(m_textArea->document());
            cursor.setPosition(int(from));
            cursor.setPosition(int(end), QTextCursor::KeepAnchor);
            // The removal emits textChanged again before this call returns. That inner pass
            // accepts and records the shortened text, so the outer one returns false to avoid
            // recording its outdated state.
            cursor.removeSelectedText();
            return false;
        }
    }
    m_keptCharacters = characters;
    m_counter->setCount(characters);
    return true;
}

QString MdEditor::getText() const {
    return m_textArea->toPlainText();
}

void MdEditor::_initSharedPreferences() {
    // The editor only borrows the store and never deletes it. Setting the pointer is what lets
    // buildToolbar add the formatting actions.
    m_store = &H::instance().sp();
    buildToolbar();
}

// Without a store every count is 0 and the fixed order comes back unchanged.
std::vector<ActionType> MdEditor::sortActions(const QSettings* store) {
    static const std::vector<ActionType> fixed = {ActionType::image,
                                                  ActionType::link,
                                                  ActionType::fontBold,
                                                  ActionType::fontItalic,
                                                  ActionType::fontStrikethrough,
                                                  ActionType::textQuote,
                                                  ActionType::list,
                                                  ActionType::h4,
                                                  ActionType::h5,
                                                  ActionType::h1,
                                                  ActionType::h2,
                                                  ActionType::h3};
    std::vector<std::pair<ActionType, int>> counted;
    for (ActionType type : fixed) {
        int count = 0;
        if (store) {
            // A value that is not an integer counts as never used.
            count = SharedPreferencesExtenstion::readInt(
                        *store, PreferenceKeys::markdownEditorAction(ImageAttributes::name(type)))
                        .value_or(0);
        }
        counted.emplace_back(type, count);
    }
    // The sort has to be stable for ties to keep the fixed order. If link and h1 were each used 3
    // times and the rest never, the result starts link, h1, image, fontBold.
    std::stable_sort(counted.begin(), counted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<ActionType> out;
    for (const auto& [type, count] : counted) {
        out.push_back(type);
    }
    return out;
}

std::vector<ActionType> MdEditor::_getSortActionWidgets() const {
    return sortActions(m_store);
}

std::vector<ActionType> MdEditor::toolbarActions() const {
    std::vector<ActionType> out;
    for (const auto& [type, button] : m_buttons) {
        out.push_back(type);
    }
    return out;
}

// The pointer is good only until the next rebuild of the toolbar, which deletes the buttons.
QToolButton* MdEditor::actionButton(ActionType type) const {
    for (const auto& [actionType, button] : m_buttons) {
        if (actionType == type) {
            return button;
        }
    }
    return nullptr;
}

void MdEditor::buildToolbar() {
    std::vector<ActionType> order = {ActionType::done, ActionType::undo, ActionType::redo};
    if (m_store) {
        for (ActionType type : _getSortActionWidgets()) {
            order.push_back(type);
        }
    }
    // This runs on each resize, so the buttons are left alone unless the order really differs from
    // what is shown.
    if (order == toolbarActions()) {
        return;
    }
    for (const auto& [type, button] : m_buttons) {
        delete button;
    }
    m_buttons.clear();
    // Deleting a button also takes it out of the layout, so normally just the stretch is left
    // here. After a theme change the old buttons are still present and are deleted in this loop.
    while (QLayoutItem* item = m_toolbarRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Theme& theme = ContextExtension::t(this);
    for (ActionType type : order) {
        const ImageAttributes& attributes = ImageAttributes::of(type);
        auto* button = new QToolButton(m_toolbarRow->parentWidget());
        button->setObjectName(u"mdAction_"_s + ImageAttributes::name(type));
        button->setAutoRaise(true);
        button->setIcon(Icons::icon(attributes.icon, 22, theme.iconColor));
        button->setIconSize(QSize(22, 22));
        button->setFixedSize(36, 36);
        const QString tooltip = m_tooltips.value(type, attributes.builtInTooltip);
        button->setToolTip(tooltip);
        // The button shows only an icon, so the tooltip text doubles as its name for screen
        // readers.
        button->setAccessibleName(tooltip);
        connect(button, &QToolButton::clicked, this, [this, type] {
            Guard::run("Markdown editor action", [this, type] { _disposeAction(type); });
        });
        m_toolbarRow->addWidget(button);
        m_buttons.emplace_back(type, button);
    }
    m_toolbarRow->addStretch(1);
}

void MdEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The order follows the counts whenever the editor is laid out again.
    buildToolbar();
}

void MdEditor::_disposeAction(ActionType type) {
    switch (type) {
    case ActionType::done:
        if (m_onComplete) {
            m_onComplete(getText());
        }
        return;
    case ActionType::undo:
        m_history->undo();
        return;
    case ActionType::redo:
        m_history->redo();
        return;
    default: {
        const ImageAttributes& attributes = ImageAttributes::of(type);
        _disposeText(type, attributes.insertText, attributes.cursorBack);
        return;
    }
    }
}

// The use is counted first, but the buttons keep their places during the click; the new count
// shows in the order at the next buildToolbar, for example after a resize.
void MdEditor::_disposeText(ActionType type, const QString& text, int cursorBack) {
    if (m_store) {
        const QString key = PreferenceKeys::markdownEditorAction(ImageAttributes::name(type));
        const int count = SharedPreferencesExtenstion::readInt(*m_store, key).value_or(0) + 1;
        SharedPreferencesExtenstion::updateInt(*m_store, key, count);
        qDebug().noquote() << key << count;
    }
    // The anchor is where a selection was started. For a selection dragged from 5 to 9 the markup
    // goes in at 5, and the selected text is not replaced.
    const int position = m_textArea->hasCursor() ? m_textArea->textCursor().anchor() : -1;
    if (position < 0) {
        SoutExtension::sout(u"WARN: The insert position value is "_s + QString::number(position));
        return;
    }
    // Markup is refused as a whole, since a trimmed piece would be broken syntax. With a limit of
    // 10 and 8 characters present, the 5 characters of an image would make 13, so nothing is
    // inserted.
    if (m_limit > 0 &&
        CharacterCounter::characters(getText()) + CharacterCounter::characters(text) >
            std::max(m_limit, m_keptCharacters)) {
        return; // the markup would take the text beyond its limit
    }
    {
        const bool applying = m_applying;
        // insertText emits textChanged while the visible cursor is not yet in its final place. The
        // flag holds back recording until the cursor is set, and the call to change below then
        // stores one state with the right position.
        m_applying = true;
        QTextCursor cursor(m_textArea->document());
        cursor.setPosition(std::min(position, int(getText().size())));
        cursor.insertText(text);
        QTextCursor shown = m_textArea->textCursor();
        // Inserting the 5 characters of an image at position 10 with a step back of 3 puts the
        // cursor at 12, between the square brackets. Setting a plain position also drops any
        // selection.
        shown.setPosition(std::max(0, position + int(text.size()) - cursorBack));
        m_textArea->setTextCursor(shown);
        m_applying = applying;
    }
    m_history->change(getText());
}

// Setting the text and its format both emit textChanged, so both happen under m_applying;
// otherwise undo and redo would record themselves. The former flag value is restored, not simply
// cleared, so a call made from within another guarded change leaves that guard in place.
void MdEditor::setValue(const QString& text, int position) {
    const bool applying = m_applying;
    m_applying = true;
    m_textArea->setPlainText(text);
    // Replacing the text discards the paragraph formats, so the line height has to be applied anew
    // each time.
    applyLineHeight();
    QTextCursor cursor = m_textArea->textCursor();
    cursor.setPosition(std::clamp(position, 0, int(text.size())));
    m_textArea->setTextCursor(cursor);
    m_applying = applying;
}

// Merging changes only the line height, given in percent (1.3 becomes 130), and leaves other
// paragraph properties alone. Paragraphs the user adds with Enter take over the format of the one
// they split from.
void MdEditor::applyLineHeight() {
    QTextCursor cursor(m_textArea->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(MdTextArea::lineHeight * 100, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}
