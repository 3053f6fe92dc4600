/*
 * Turns parsed Markdown blocks into paragraphs or one table of a text document, then draws that
 * document and lets the user select, copy and follow links in it. Adding content drops the cached
 * heights and links, which are worked out again when next asked for. Anything that measures,
 * paints or hit-tests first lays the document out at the wanted width. Selection and links are
 * kept as document positions, and the accessibility classes at the end report the same positions
 * to screen readers, with each link as a child.
 */
#include "markdown_renderer/md_text_view.h"

#include "markdown_editor/text_context_menu.h"
#include "utils/guard.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextTable>
#include <QToolTip>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

int pixelSize(const MdTextStyle& style) {
    return std::clamp(int(std::lround(style.fontSize.value_or(0))), 1, 0xFFFF);
}

QTextCharFormat charFormat(const QFont& base, const MdTextStyle& style) {
    QTextCharFormat format;
    QFont font = base;
    font.setPixelSize(pixelSize(style));
    font.setWeight(QFont::Weight(style.fontWeight));
    font.setItalic(style.italic);
    font.setStrikeOut(style.lineThrough);
    format.setFont(font);
    // Without a colour of its own the text gets no foreground here, so painting takes the colour
    // from the view's palette.
    if (style.color) {
        format.setForeground(QColor::fromRgba(*style.color));
    }
    return format;
}

// What of a style makes its character format.
quint64 formatKey(const MdTextStyle& style) {
    // The fields sit side by side in the key: strike-out in bit 0, italic in bit 1, the weight in
    // hundreds from bit 2, the pixel size from bit 8 and the colour in the upper half. Italic 16
    // pixel text of weight 700 without a colour gives 4096 + 28 + 2 = 4126.
    quint64 key = quint64(pixelSize(style)) << 8;
    key |= quint64(std::clamp(style.fontWeight / 100, 0, 15)) << 2;
    key |= (style.italic ? 2u : 0u) | (style.lineThrough ? 1u : 0u);
    if (style.color) {
        // Bit 31 says that there is a colour, so that a fully transparent black, whose value is 0,
        // still differs from no colour at all.
        key |= (quint64(*style.color) << 32) | (quint64(1) << 31);
    }
    return key;
}

// A link of a rendered description as screen readers see it.
class MdLinkAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds the link's index, not the link itself: the view collects its links anew after content
    // is added, and a reference into the old list would not survive that.
    MdLinkAccessible(MdTextView* view, int index)
        : m_view(view)
        , m_index(index) {}

    // A screen reader can keep this object longer than the view or the link exists. The guarded
    // pointer turns null with the view, and the index is checked against the current links, so the
    // methods that read a link ask this first.
    bool isValid() const override { return m_view && m_index < int(m_view->links().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text type) const override {
        if (!isValid()) {
            return QString();
        }
        const MdTextView::Link& link = m_view->links()[size_t(m_index)];
        switch (type) {
        case QAccessible::Name:
            return link.text;
        case QAccessible::Value:
            return link.href;
        case QAccessible::Description:
            return shownLinkTarget(link.href);
        default:
            return QString();
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return QRect();
        }
        const QRect local = m_view->linkRect(m_index);
        // linkRect answers in the view's coordinates, while accessibility wants the screen's; only
        // the corner needs mapping, the size stays.
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.focusable = true;
        state.linked = true;
        // The view remembers a focused link even while its window is inactive, so the link counts
        // as focused only when the view has the keyboard focus too.
        state.focused = isValid() && m_view->hasFocus() && m_view->focusedLink() == m_index;
        state.invisible = !m_view || !m_view->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters because the result is a void pointer: the action interface is the
        // second base class and lies at another address than the object's start.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction() && isValid()) {
            m_view->activateLink(m_index);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<MdTextView> m_view;
    int m_index;
};

// Returns a value only so that a static variable can be initialised with it, which makes the
// installation happen once however many views are created.
bool installAccessibleFactory() {
    QAccessible::installFactory(&MdTextViewAccessible::factory);
    return true;
}

// Qt's line breaking looks for a word boundary through the whole of a long unbroken word for
// every line it makes, which makes a description of one 256 KiB word take many seconds to lay
// out. A zero-width space every so many characters of such a word gives it break
// opportunities; copied text leaves them out.
constexpr qsizetype unbrokenRun = 64;
constexpr char16_t breakOpportunity = 0x200B;

// The count starts again at each space, so ordinary words pass unchanged. A word of 130 characters
// gets a break before its 65th and its 129th character, leaving pieces of 64, 64 and 2.
QString withBreakOpportunities(const QString& text) {
    QString out;
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c.isSpace()) {
            run = 0;
        } else if (++run > unbrokenRun) {
            out += QChar(breakOpportunity);
            // The character about to be added is already the first of the new piece.
            run = 1;
        }
        out += c;
    }
    return out;
}

// For text that leaves the view: the selection, the links' labels and the accessible name. Text
// whose offsets must match document positions keeps the break characters.
QString withoutBreakOpportunities(QString text) {
    text.remove(QChar(breakOpportunity));
    return text;
}

// Each separator is replaced by exactly one character, so an offset into the result is still the
// same position in the document.
QString shownText(const QString& text) {
    QString out = text;
    out.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
    return out;
}

} // namespace

MdTextView::MdTextView(QWidget* parent)
    : QWidget(parent)
    , m_document(new QTextDocument(this)) {
    // Initialised when the first view is created and never again, so the factory is in place
    // before a screen reader can ask for any view.
    static const bool factoryInstalled = installAccessibleFactory();
    Q_UNUSED(factoryInstalled);
    setObjectName(u"mdText"_s);
    // With no margin, document coordinates equal the widget's coordinates, which hit-testing, link
    // frames and bullets rely on: none of them adds an offset.
    m_document->setDocumentMargin(0);
    m_document->setUndoRedoEnabled(false);
    QTextOption option = m_document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_document->setDefaultTextOption(option);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The text gets taller as it gets narrower, so layouts must ask heightForWidth instead of
    // trusting the hint alone.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Tab passes the view by until a link is added, which raises the policy to strong focus; a
    // click can focus it at any time, so that copying by key works.
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, move events come only while a button is held, and the pointer could not
    // change over a link.
    setMouseTracking(true);
    setCursor(m_textCursorShape);
}

MdTextView::~MdTextView() = default;

// Formats are cached by style, as many runs share one. The address is not in the key, so a link's
// format is made from a copy and the cached one stays free of anchors.
QTextCharFormat MdTextView::runFormat(const MdTextRun& run) {
    const quint64 key = formatKey(run.style);
    auto known = m_formats.constFind(key);
    if (known == m_formats.cend()) {
        known = m_formats.insert(key, charFormat(font(), run.style));
    }
    if (!run.href) {
        return *known;
    }
    // The address is kept as data for the tap; it is never shown or interpreted here.
    QTextCharFormat format = *known;
    format.setAnchor(true);
    format.setAnchorHref(*run.href);
    return format;
}

// Appends one block of the document for each call. The order inside matters: block format first,
// then a list number if there is one, then the runs, and last the bullet, which needs the final
// left margin.
void MdTextView::addParagraph(const MdBlock& block, double spaceAbove) {
    QTextCursor cursor(m_document);
    cursor.movePosition(QTextCursor::End);
    // Outside an edit block the cursor finds its place in the paragraph's lines after every
    // insertion, which lays the paragraph out again and again.
    cursor.beginEditBlock();
    QTextBlockFormat format;
    format.setTopMargin(spaceAbove);
    const double size = block.style.fontSize.value_or(0);
    double lineHeight = 0;
    if (block.kind == MdBlockKind::listItem) {
        // Depth counts from 1, so an outermost item is indented only by the bullet and the space
        // on both sides of it; each further level adds one listIndent.
        const double indent = (block.depth - 1) * MdBlock::listIndent + MdBlock::bulletSpace * 2 +
                              MdBlock::bulletSize;
        format.setLeftMargin(indent);
        // The item's line box: its font size tall plus as much again of leading.
        lineHeight = 2 * size;
        format.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
    } else if (size > 0) {
        lineHeight = size * block.style.height.value_or(1.0);
        format.setLineHeight(lineHeight, QTextBlockFormat::FixedHeight);
    }
    // Counts a single line however long the text is. sizeHint uses this sum until the document has
    // been laid out.
    m_estimatedHeight += spaceAbove + lineHeight;
    // A new document already holds one empty block. The first paragraph takes it over; inserting
    // another would leave an empty line on top.
    if (m_paragraphs == 0) {
        cursor.setBlockFormat(format);
    } else {
        cursor.insertBlock(format);
    }
    // The block's number ties a bullet to its paragraph; bulletRect finds the block again by it.
    const int paragraph = cursor.block().blockNumber();
    bool hasLink = false;
    if (block.kind == MdBlockKind::listItem && block.number >= 0) {
        // The number hangs in front of the text, padded to the list's widest number with
        // figure spaces, so that every item's text starts at the same place.
        const QString number = block.numberLabel();
        // With numberDigits 2 the label is filled up to three characters before the closing space:
        // a number label of two characters gets one figure space in front, one of three gets none.
        const QString label =
            QString(std::max<qsizetype>(0, block.numberDigits + 1 - number.size()), QChar(0x2007)) +
            number + u' ';
        const QTextCharFormat labelFormat = runFormat(MdTextRun{label, block.style, std::nullopt});
        // Measured in the very font the label is inserted with, padding and closing space
        // included, since the hanging indent below must match the drawn width.
        const qreal labelWidth = QFontMetricsF(labelFormat.font()).horizontalAdvance(label);
        QTextBlockFormat numbered = cursor.blockFormat();
        numbered.setLeftMargin((block.depth - 1) * MdBlock::listIndent + MdBlock::bulletSpace +
                               labelWidth);
        // The negative indent pulls only the first line back by the label's width. The label thus
        // starts at the bullet's place, and wrapped lines start under the item's text rather than
        // under its number.
        numbered.setTextIndent(-labelWidth);
        cursor.setBlockFormat(numbered);
        format = numbered;
        cursor.insertText(label, labelFormat);
    }
    for (const MdTextRun& run : block.runs) {
        QString text = withBreakOpportunities(run.text);
        // Line breaks stay inside the paragraph.
        text.replace(u'\n', QChar::LineSeparator);
        // A newline left in the text would make insertText start a new block, which would get a
        // number of its own and take the text after it out of the paragraph.
        cursor.insertText(text, runFormat(run));
        hasLink = hasLink || run.href.has_value();
    }
    cursor.endEditBlock();
    if (block.kind == MdBlockKind::listItem && block.number < 0) {
        // The left edge is reckoned back from the text: the margin less one space and the bullet,
        // which leaves the level's indent plus one space. The top is relative to the paragraph,
        // whose place is known only after layout.
        m_bullets.push_back(
            Bullet{paragraph, format.leftMargin() - MdBlock::bulletSpace - MdBlock::bulletSize,
                   block.bulletTop(), QColor::fromRgba(block.style.color.value_or(0xFF000000))});
    }
    ++m_paragraphs;
    m_linksKnown = false;
    // No layout asks for a width of -1, so this marks every entry as unused; heights measured
    // before the new text no longer hold.
    m_heights.fill({-1, -1});
    if (hasLink) {
        // A link must be reachable by keyboard, so Tab now stops at this view.
        setFocusPolicy(Qt::StrongFocus);
    }
    updateGeometry();
}

// Builds the table at the start of the document and flattens the block there, so it expects a view
// without paragraphs. Rows may differ in length: the longest sets the number of columns, and the
// cells a shorter row lacks stay empty.
void MdTextView::setTable(const MdBlock& table) {
    int columns = 0;
    for (const MdBlock& row : table.children) {
        columns = std::max(columns, int(row.children.size()));
    }
    const int rows = int(table.children.size());
    if (rows == 0 || columns == 0) {
        return;
    }
    // The cells' text colour, faint, draws the grid and shades the heading row.
    const MdBlock& first = table.children.front().children.front();
    QColor ink = QColor::fromRgba(first.style.color.value_or(0xFF000000));
    QColor grid = ink;
    grid.setAlphaF(0.35F);
    QColor headingFill = ink;
    headingFill.setAlphaF(0.07F);

    // A cell breaks its text between words only: a column as wide as its longest word, and a
    // table wider than the space it has scrolls instead of cutting words apart.
    QTextOption option = m_document->defaultTextOption();
    // The wrap mode belongs to the whole document, not to the table alone. Together with
    // widthNeededAt it lets the caller find out how wide the unbroken words make the table.
    option.setWrapMode(QTextOption::WordWrap);
    m_document->setDefaultTextOption(option);
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    // The blocks around the table take no room.
    QTextBlockFormat empty;
    empty.setLineHeight(0, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(empty);
    QTextCharFormat tiny;
    QFont tinyFont = font();
    // A block's line is at least influenced by its font, so the empty block gets the smallest one
    // as well as a line height of zero.
    tinyFont.setPixelSize(1);
    tiny.setFont(tinyFont);
    cursor.setBlockCharFormat(tiny);
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderBrush(grid);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellPadding(6);
    format.setCellSpacing(0);
    format.setMargin(0);
    // The first cell decides for the whole first row; the shading below goes by each cell's own
    // flag.
    format.setHeaderRowCount(table.children.front().children.front().header ? 1 : 0);
    QTextTable* cells = cursor.insertTable(rows, columns, format);
    for (int r = 0; r < rows; ++r) {
        const MdBlock& row = table.children[size_t(r)];
        for (int c = 0; c < int(row.children.size()); ++c) {
            const MdBlock& cell = row.children[size_t(c)];
            QTextTableCell tableCell = cells->cellAt(r, c);
            if (cell.header) {
                QTextTableCellFormat cellFormat = tableCell.format().toTableCellFormat();
                cellFormat.setBackground(headingFill);
                tableCell.setFormat(cellFormat);
            }
            QTextCursor inCell = tableCell.firstCursorPosition();
            QTextBlockFormat blockFormat;
            switch (cell.align) {
            case MdAlign::center:
                blockFormat.setAlignment(Qt::AlignHCenter);
                break;
            case MdAlign::right:
                blockFormat.setAlignment(Qt::AlignRight);
                break;
            case MdAlign::left:
            case MdAlign::none:
                blockFormat.setAlignment(Qt::AlignLeft);
                break;
            }
            const double size = cell.style.fontSize.value_or(0);
            if (size > 0) {
                // Lines in a cell are 1.4 times the font size: a size of 10 gives lines of 14. A
                // cell without a size keeps the font's natural height.
                blockFormat.setLineHeight(size * 1.4, QTextBlockFormat::FixedHeight);
            }
            inCell.setBlockFormat(blockFormat);
            for (const MdTextRun& run : cell.runs) {
                QString text = withBreakOpportunities(run.text);
                text.replace(u'\n', QChar::LineSeparator);
                inCell.insertText(text, runFormat(run));
                if (run.href) {
                    setFocusPolicy(Qt::StrongFocus);
                }
            }
        }
    }
    cursor.endEditBlock();
    // Each row counts as 30 pixels until the first layout, so a table of four rows is first
    // announced as 120 high.
    m_estimatedHeight += rows * 30.0;
    ++m_paragraphs;
    m_linksKnown = false;
    m_heights.fill({-1, -1});
    updateGeometry();
}

// The document comes out wider than asked when a column cannot shrink below its longest word.
// Asked for 300, a table that needs 420 returns 420 and one that needs 250 returns 300. The
// document stays laid out at the given width until another is asked for.
int MdTextView::widthNeededAt(int width) const {
    layoutFor(width);
    return std::max(width, int(std::ceil(m_document->size().width())));
}

void MdTextView::setTextCursorShape(Qt::CursorShape shape) {
    m_textCursorShape = shape;
    setCursor(shape);
}

// Keeps the added break characters, since the accessibility code uses offsets into this text as
// document positions. Use selectedText for text that is to leave the program.
QString MdTextView::plainText() const {
    return shownText(m_document->toPlainText());
}

QString MdTextView::selectedText() const {
    // An anchor of -1 means that nothing was ever selected or that a click cleared it; equal ends
    // are an empty selection.
    if (m_anchor < 0 || m_anchor == m_position) {
        return QString();
    }
    QTextCursor cursor(m_document);
    cursor.setPosition(m_anchor);
    cursor.setPosition(m_position, QTextCursor::KeepAnchor);
    return withoutBreakOpportunities(shownText(cursor.selectedText()));
}

void MdTextView::selectAll() {
    QTextCursor cursor(m_document);
    cursor.movePosition(QTextCursor::End);
    m_anchor = 0;
    m_position = cursor.position();
    update();
}

int MdTextView::selectionStart() const {
    // With nothing selected both ends are -1, and the bound turns them into 0. selectionStart and
    // selectionEnd then agree, which is how callers see that there is no selection.
    return std::max(0, std::min(m_anchor, m_position));
}

int MdTextView::selectionEnd() const {
    return std::max(0, std::max(m_anchor, m_position));
}

// Takes offsets from assistive programs as well, so both are brought into the text: a cursor
// refuses a position beyond the document's end. Equal offsets leave nothing selected.
void MdTextView::setSelection(int anchor, int position) {
    const int end = int(plainText().size());
    m_anchor = std::clamp(anchor, 0, end);
    m_position = std::clamp(position, 0, end);
    update();
}

// Collects the links on the first call after a change and keeps them. The reference stays the
// same, but its elements are replaced when content is added, so don't hold on to a single link
// across that.
const std::vector<MdTextView::Link>& MdTextView::links() const {
    if (m_linksKnown) {
        return m_links;
    }
    m_links.clear();
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor()) {
                continue;
            }
            const QString href = format.anchorHref();
            // A change of style splits a link into several fragments. Fragments that touch and
            // share an address are joined: 5 to 9, 9 to 14 and 14 to 20 become one link from 5 to
            // 20. Links in neighbouring paragraphs stay apart, as the paragraph's end takes a
            // position between them.
            if (!m_links.empty() && m_links.back().end == fragment.position() &&
                m_links.back().href == href) {
                m_links.back().end += fragment.length();
                m_links.back().text += fragment.text();
            } else {
                m_links.push_back(Link{fragment.position(), fragment.position() + fragment.length(),
                                       href, fragment.text()});
            }
        }
    }
    for (Link& link : m_links) {
        // Done after joining, because start and end must stay document positions; only the label
        // loses its break characters and line breaks.
        link.text = withoutBreakOpportunities(link.text.replace(QChar::LineSeparator, u' '));
    }
    m_linksKnown = true;
    return m_links;
}

void MdTextView::activateLink(int index) {
    if (index < 0 || index >= int(links().size())) {
        return;
    }
    // A copy, because the handler may change this view, and the list it came from would then be
    // filled anew.
    const QString href = links()[size_t(index)].href;
    if (onTapLink) {
        Guard::run("Opening a link", [this, &href] { onTapLink(href); });
    }
}

// Unites the boxes of the link's characters. A link wrapped over two lines gets one rectangle
// around both parts, which can also cover text that is not in the link.
QRect MdTextView::linkRect(int index) const {
    if (index < 0 || index >= int(links().size())) {
        return QRect();
    }
    layoutFor(width());
    const Link& link = links()[size_t(index)];
    QRectF rect;
    for (int position = link.start; position < link.end; ++position) {
        const QTextBlock block = m_document->findBlock(position);
        const QTextLayout* layout = block.layout();
        if (!layout) {
            continue;
        }
        const int inBlock = position - block.position();
        const QTextLine line = layout->lineForTextPosition(inBlock);
        if (!line.isValid()) {
            continue;
        }
        const qreal x1 = line.cursorToX(inBlock);
        const qreal x2 = line.cursorToX(inBlock + 1);
        // The two edges are put in order because in right-to-left text the next cursor place lies
        // to the left. Lines are placed relative to their block, so the block's own position is
        // added.
        rect |= QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height())
                    .translated(layout->position());
    }
    return rect.toAlignedRect();
}

// The left edge was fixed when the paragraph was added, but the top moves with the wrapping of the
// text above and is read from the layout each time. A paragraph without a bullet gives an empty
// rectangle.
QRectF MdTextView::bulletRect(int paragraph) const {
    layoutFor(width());
    for (const Bullet& bullet : m_bullets) {
        if (bullet.paragraph != paragraph) {
            continue;
        }
        const QTextBlock block = m_document->findBlockByNumber(paragraph);
        const qreal top = block.layout() ? block.layout()->position().y() : 0;
        return QRectF(bullet.left, top + bullet.top, MdBlock::bulletSize, MdBlock::bulletSize);
    }
    return QRectF();
}

int MdTextView::paragraphCount() const {
    return m_paragraphs;
}

void MdTextView::ensureLaidOut() const {
    layoutFor(width());
}

// Changing the width lays out the whole text, so the same width is passed over. The lower bound
// matters for a widget without width: the document reads a negative width as no wrapping at all.
void MdTextView::layoutFor(int width) const {
    const qreal textWidth = std::max(1, width);
    if (!qFuzzyCompare(m_document->textWidth(), textWidth)) {
        m_document->setTextWidth(textWidth);
    }
}

int MdTextView::heightForWidth(int width) const {
    // A scrolling area asks for the heights with and without its scroll bar, often in turns;
    // each new width lays the whole text out again.
    for (const auto& [known, height] : m_heights) {
        if (known == width) {
            return height;
        }
    }
    layoutFor(width);
    const int height = int(std::ceil(m_document->size().height()));
    // Brings the last entry to the front and moves the others back by one; the front is then
    // overwritten, so the height measured longest ago is the one lost. A hit above does not change
    // the order.
    std::rotate(m_heights.rbegin(), m_heights.rbegin() + 1, m_heights.rend());
    m_heights.front() = {width, height};
    return height;
}

QSize MdTextView::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 300;
    // Laying the text out is most of what showing it costs, and layouts ask for the hint before
    // they ask heightForWidth at the width they give: the hint does not lay the text out at a
    // width of its own. Until the text is laid out it counts a line for each paragraph.
    const qreal laidOut = m_document->textWidth();
    // A document that was never given a width reports -1. Afterwards the height is that of the
    // last layout, mostly a cached one, even if the widget has another width by now.
    if (laidOut > 0) {
        return QSize(width, heightForWidth(int(laidOut)));
    }
    return QSize(width, int(std::ceil(m_estimatedHeight)));
}

QSize MdTextView::minimumSizeHint() const {
    return QSize(0, 0);
}

void MdTextView::paintEvent(QPaintEvent* event) {
    // The widget may have been resized, or measured at another width, since the last layout.
    layoutFor(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = event->rect();
    // The selection is handed to the layout as a cursor with colours, so that the document's own
    // formats stay untouched by selecting.
    if (m_anchor >= 0 && m_anchor != m_position) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(m_document);
        selection.cursor.setPosition(m_anchor);
        selection.cursor.setPosition(m_position, QTextCursor::KeepAnchor);
        selection.format.setBackground(palette().highlight());
        selection.format.setForeground(palette().highlightedText());
        context.selections.append(selection);
    }
    m_document->documentLayout()->draw(&painter, context);
    painter.setPen(Qt::NoPen);
    for (const Bullet& bullet : m_bullets) {
        painter.setBrush(bullet.color);
        painter.drawEllipse(bulletRect(bullet.paragraph));
    }
    if (hasFocus() && m_focusedLink >= 0) {
        QPen pen(palette().highlight().color());
        pen.setWidth(1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The half pixels put the one-pixel line on the middle of the pixels, which keeps it sharp
        // with antialiasing on. A link from 10 to 50 is framed from 8.5 to 51.5.
        painter.drawRect(QRectF(linkRect(m_focusedLink)).adjusted(-1.5, 0.5, 1.5, -0.5));
    }
}

int MdTextView::positionAt(const QPointF& point) const {
    layoutFor(width());
    // The fuzzy test gives the nearest position for a point beside the text, so a drag can leave
    // the lines; a result of -1 becomes the start.
    return std::max(0, m_document->documentLayout()->hitTest(point, Qt::FuzzyHit));
}

// The layout tells only the address under the point, and several links may share it. The position
// under the point then picks the one that was meant, as an index into links().
int MdTextView::linkAt(const QPointF& point) const {
    layoutFor(width());
    const QString href = m_document->documentLayout()->anchorAt(point);
    if (href.isNull()) {
        return -1;
    }
    const int position = m_document->documentLayout()->hitTest(point, Qt::ExactHit);
    if (position < 0) {
        return -1;
    }
    for (size_t i = 0; i < links().size(); ++i) {
        const Link& link = links()[i];
        // A hit is a place between characters, so the right half of a character gives the position
        // after it. For a link from 5 to 9 the right half of its last character gives 9, and the
        // test with one less still finds it.
        const bool inside = (position >= link.start && position < link.end) ||
                            (position - 1 >= link.start && position - 1 < link.end);
        if (inside && link.href == href) {
            return int(i);
        }
    }
    return -1;
}

void MdTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press on a link starts no selection and keeps the present one; the release decides whether
    // the link is followed.
    m_pressedLink = linkAt(event->position());
    if (m_pressedLink >= 0) {
        event->accept();
        return;
    }
    m_selecting = true;
    m_dragged = false;
    m_anchor = m_position = positionAt(event->position());
    update();
    event->accept();
}

void MdTextView::mouseMoveEvent(QMouseEvent* event) {
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        const int position = positionAt(event->position());
        if (position != m_anchor) {
            // Stays set even if the pointer returns to where it began, so that such a release
            // still counts as a drag and not as a tap.
            m_dragged = true;
        }
        m_position = position;
        update();
        return;
    }
    setCursor(linkAt(event->position()) >= 0 ? Qt::PointingHandCursor : m_textCursorShape);
    // Plain hovering is left for the parent to see as well.
    event->ignore();
}

void MdTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (m_pressedLink >= 0) {
        const int link = linkAt(event->position());
        const int pressed = m_pressedLink;
        // Forgotten before the link is opened, so that whatever the handler sets off finds no
        // press under way.
        m_pressedLink = -1;
        // Releasing elsewhere calls the press off, even over another link.
        if (link == pressed) {
            activateLink(link);
        }
        event->accept();
        return;
    }
    if (m_selecting) {
        m_selecting = false;
        if (!m_dragged) {
            // A click that selected nothing is a tap for the parent.
            m_anchor = m_position = -1;
            update();
            event->ignore();
            return;
        }
        event->accept();
        return;
    }
    event->ignore();
}

void MdTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || linkAt(event->position()) >= 0) {
        event->ignore();
        return;
    }
    QTextCursor cursor(m_document);
    cursor.setPosition(positionAt(event->position()));
    cursor.select(QTextCursor::WordUnderCursor);
    m_anchor = cursor.anchor();
    m_position = cursor.position();
    // The button is still down, so moving on extends the selection from the word's start. The drag
    // flag keeps the release from taking this for a tap and clearing the word.
    m_selecting = true;
    m_dragged = true;
    update();
    event->accept();
}

bool MdTextView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Before a click follows a link the pointer over it shows where it goes.
        const auto* help = static_cast<QHelpEvent*>(event);
        const int link = linkAt(help->pos());
        if (link < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QString target = shownLinkTarget(links()[size_t(link)].href);
        // A tip stays one readable line: the start (the scheme and host) and the end show.
        constexpr qsizetype shownHead = 150;
        constexpr qsizetype shownTail = 50;
        if (target.size() > shownHead + shownTail) {
            // An address of 500 characters is shown as 201: the first 150, an ellipsis and the
            // last 50.
            target = target.left(shownHead) + QChar(0x2026) + target.right(shownTail);
        }
        // The rectangle makes the tip vanish once the pointer leaves the link.
        QToolTip::showText(help->globalPos(), target, this, linkRect(link));
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Copying and selecting text are this view's keys, whatever the window's shortcuts say.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            // Accepting the override makes Qt send the keys on as an ordinary key press, which
            // keyPressEvent handles, instead of triggering a shortcut.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void MdTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const int key = event->key();
    if (m_focusedLink >= 0 &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        activateLink(m_focusedLink);
        return;
    }
    QWidget::keyPressEvent(event);
}

void MdTextView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (links().empty()) {
        return;
    }
    // Focus walks through the links in the direction of travel: Tab enters at the first, Shift+Tab
    // at the last. A click focuses the view without choosing a link.
    if (event->reason() == Qt::TabFocusReason) {
        setFocusedLink(0);
    } else if (event->reason() == Qt::BacktabFocusReason) {
        setFocusedLink(int(links().size()) - 1);
    }
}

void MdTextView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // The context menu and a switch to another window take the focus only for a while, so the
    // chosen link is kept for the return.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        m_focusedLink = -1;
        update();
    }
}

// Tab moves between the links before it leaves the view. With three links, Tab from index 0 or 1
// goes to the next one, and from index 2 the base class passes the focus on. Without a chosen link
// Tab leaves at once.
bool MdTextView::focusNextPrevChild(bool next) {
    if (hasFocus() && m_focusedLink >= 0) {
        const int target = m_focusedLink + (next ? 1 : -1);
        if (target >= 0 && target < int(links().size())) {
            setFocusedLink(target);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void MdTextView::setFocusedLink(int index) {
    m_focusedLink = index;
    update();
    if (index >= 0 && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        // The number is also the index of the accessible child, as children and links are in the
        // same order; without it the event would speak of the whole text.
        focus.setChild(index);
        QAccessible::updateAccessibility(&focus);
    }
}

void MdTextView::copySelection() const {
    const QString text = selectedText();
    // With nothing selected the clipboard keeps what it holds.
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

void MdTextView::contextMenuEvent(QContextMenuEvent* event) {
    TextContextMenu::Actions actions;
    actions.copy = [this] { copySelection(); };
    actions.canCopy = !selectedText().isEmpty();
    actions.selectAll = [this] { selectAll(); };
    QMenu* menu = TextContextMenu::create(this, actions);
    // popup returns at once and the menu lives on after this function, so it must delete itself
    // when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

MdTextViewAccessible::MdTextViewAccessible(QWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Paragraph) {}

MdTextViewAccessible::~MdTextViewAccessible() {
    for (QAccessible::Id id : m_children) {
        // Registered interfaces belong to Qt's accessibility cache, so they are removed by their
        // id there and not deleted directly.
        QAccessible::deleteAccessibleInterface(id);
    }
}

QAccessibleInterface* MdTextViewAccessible::factory(const QString& className, QObject* object) {
    // Qt offers objects of any class to each factory, and null lets it try the next one. The check
    // of the name is also what makes the cast in view() valid.
    if (className == u"MdTextView"_s && object && object->isWidgetType()) {
        return new MdTextViewAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

MdTextView* MdTextViewAccessible::view() const {
    return static_cast<MdTextView*>(widget());
}

void* MdTextViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) {
        return static_cast<QAccessibleTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

// A view without a name of its own is read out as its whole text. The break characters are left
// out here, as nobody counts offsets in a name.
QString MdTextViewAccessible::text(QAccessible::Text type) const {
    if (type == QAccessible::Name && view()->accessibleName().isEmpty()) {
        return withoutBreakOpportunities(view()->plainText());
    }
    return QAccessibleWidget::text(type);
}

int MdTextViewAccessible::childCount() const {
    return int(view()->links().size());
}

QAccessibleInterface* MdTextViewAccessible::child(int index) const {
    const int count = childCount();
    if (index < 0 || index >= count) {
        return nullptr;
    }
    // The children are made on first use and all replaced when the number of links has changed,
    // which ends the old interfaces. With an equal number they can stay, because each looks up its
    // link by index whenever it is asked.
    if (int(m_children.size()) != count) {
        for (QAccessible::Id id : m_children) {
            QAccessible::deleteAccessibleInterface(id);
        }
        m_children.clear();
        for (int i = 0; i < count; ++i) {
            m_children.push_back(
                QAccessible::registerAccessibleInterface(new MdLinkAccessible(view(), i)));
        }
    }
    return QAccessible::accessibleInterface(m_children[size_t(index)]);
}

int MdTextViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
    for (size_t i = 0; i < m_children.size(); ++i) {
        // Only children already handed out by child() can be found; before that the list is empty
        // and the answer is -1.
        if (QAccessible::accessibleInterface(m_children[i]) == child) {
            return int(i);
        }
    }
    return -1;
}

void MdTextViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    // There is one selection at most, so any other index gives the empty range set above.
    if (selectionIndex == 0 && selectionCount() == 1) {
        *startOffset = view()->selectionStart();
        *endOffset = view()->selectionEnd();
    }
}

int MdTextViewAccessible::selectionCount() const {
    return view()->selectionStart() == view()->selectionEnd() ? 0 : 1;
}

void MdTextViewAccessible::addSelection(int startOffset, int endOffset) {
    view()->setSelection(startOffset, endOffset);
}

void MdTextViewAccessible::removeSelection(int) {
    // Equal ends are what the view takes for no selection.
    view()->setSelection(0, 0);
}

void MdTextViewAccessible::setSelection(int, int startOffset, int endOffset) {
    view()->setSelection(startOffset, endOffset);
}

int MdTextViewAccessible::cursorPosition() const {
    // The larger end is reported whichever way the user dragged, and 0 when nothing is selected.
    return view()->selectionEnd();
}

void MdTextViewAccessible::setCursorPosition(int position) {
    view()->setSelection(position, position);
}

QString MdTextViewAccessible::text(int startOffset, int endOffset) const {
    const QString all = view()->plainText();
    startOffset = std::clamp(startOffset, 0, int(all.size()));
    // The start is the lower bound for the end, so the length can't turn negative: in a text of
    // 10, the range 8 to 3 becomes 8 to 8 and gives an empty string.
    endOffset = std::clamp(endOffset, startOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
}

namespace {

// The range of the unit (character, word, sentence, line) around an offset.
std::pair<int, int> unitAround(const QString& text, int offset,
                               QAccessible::TextBoundaryType type) {
    const int size = int(text.size());
    offset = std::clamp(offset, 0, size);
    switch (type) {
    case QAccessible::CharBoundary:
        return {offset, std::min(offset + 1, size)};
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: {
        QTextBoundaryFinder finder(type == QAccessible::WordBoundary
                                       ? QTextBoundaryFinder::Word
                                       : QTextBoundaryFinder::Sentence,
                                   text);
        finder.setPosition(offset);
        // An offset on a boundary begins its own unit. In "one two", offset 5 gives the word from
        // 4 to 7, while offset 3 gives the space alone, from 3 to 4.
        int start = finder.isAtBoundary() ? offset : int(finder.toPreviousBoundary());
        // The search backwards has moved the finder, so it is set back before looking for the end.
        finder.setPosition(offset);
        int end = int(finder.toNextBoundary());
        // The finder answers -1 when it runs out of text; the range then reaches to the text's
        // start or end.
        return {std::max(0, start), end < 0 ? size : end};
    }
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
        const int start = int(text.lastIndexOf(u'\n', offset - 1)) + 1;
        int end = int(text.indexOf(u'\n', offset));
        return {start, end < 0 ? size : end};
    }
    case QAccessible::NoBoundary:
        return {0, size};
    }
    return {offset, offset};
}

} // namespace

QString MdTextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int* startOffset, int* endOffset) const {
    const QString all = view()->plainText();
    const auto [start, end] = unitAround(all, offset, boundaryType);
    *startOffset = start;
    *endOffset = end;
    return all.mid(start, end - start);
}

QString MdTextViewAccessible::textBeforeOffset(int offset,
                                               QAccessible::TextBoundaryType boundaryType,
                                               int* startOffset, int* endOffset) const {
    const QString all = view()->plainText();
    const auto [start, end] = unitAround(all, offset, boundaryType);
    Q_UNUSED(end);
    if (start <= 0) {
        *startOffset = *endOffset = 0;
        return QString();
    }
    // The character just before this unit belongs to the one before it. In "one two", offset 5
    // lies in the word that starts at 4, so the unit around 3 is returned, which is the space.
    return textAtOffset(start - 1, boundaryType, startOffset, endOffset);
}

QString MdTextViewAccessible::textAfterOffset(int offset,
                                              QAccessible::TextBoundaryType boundaryType,
                                              int* startOffset, int* endOffset) const {
    const QString all = view()->plainText();
    const auto [start, end] = unitAround(all, offset, boundaryType);
    Q_UNUSED(start);
    // Nothing follows the last unit, so the range is empty at the text's end.
    if (end >= int(all.size())) {
        *startOffset = *endOffset = int(all.size());
        return QString();
    }
    return textAtOffset(end, boundaryType, startOffset, endOffset);
}

int MdTextViewAccessible::characterCount() const {
    return int(view()->plainText().size());
}

QRect MdTextViewAccessible::characterRect(int offset) const {
    // Lines exist only after layout, and a screen reader may ask before the view was ever painted.
    view()->ensureLaidOut();
    const QTextBlock block = view()->document()->findBlock(offset);
    const QTextLayout* layout = block.layout();
    // An offset beyond the text finds no block, and an invalid block has no layout.
    if (!layout) {
        return QRect();
    }
    const int inBlock = offset - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid()) {
        return QRect();
    }
    const qreal x = line.cursorToX(inBlock);
    const QRectF local = QRectF(x, line.y(), line.cursorToX(inBlock + 1) - x, line.height())
                             .translated(layout->position());
    return QRect(view()->mapToGlobal(local.topLeft().toPoint()), local.size().toSize());
}

int MdTextViewAccessible::offsetAtPoint(const QPoint& point) const {
    view()->ensureLaidOut();
    // The point comes in screen coordinates. A point beside the text gives the nearest offset.
    return view()->document()->documentLayout()->hitTest(view()->mapFromGlobal(point),
                                                         Qt::FuzzyHit);
}

void MdTextViewAccessible::scrollToSubstring(int, int) {}

QString MdTextViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = offset;
    return QString();
}
