/*
 * Turns a parsed list of blocks into a column of widgets, all of it built while the Markdown
 * constructor runs. A ColumnBuilder walks the blocks in order, writes neighbouring text into one
 * shared text view and closes that view when another widget goes in. Code boxes and quotes run a
 * second builder on their own layout, so nesting is plain recursion. Space between blocks is
 * summed up first, then handed to the text view or to the layout. Afterwards sizes follow the
 * width: resize events place the copy button and size a table's text.
 */
#include "markdown_renderer/markdown.h"

#include "markdown_renderer/md_text_view.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "widgets/dde_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Lays blocks out in one column, gathering consecutive text into one text view.
class ColumnBuilder {
public:
    ColumnBuilder(QVBoxLayout* layout, QWidget* owner, const MarkdownActions& actions)
        : m_layout(layout)
        , m_owner(owner)
        , m_actions(actions) {}

    // The space is gathered in m_gap instead of being placed at once, because only the next block
    // decides where it goes. Two top-level paragraphs in a row have 5 below the first and 5 above
    // the second, so the second joins the text view with a gap of 10.
    void add(const MdBlock& block, bool topLevel) {
        if (topLevel) {
            m_gap += Markdown::blockSpace;
        }
        switch (block.kind) {
        case MdBlockKind::text:
        case MdBlockKind::richText:
            paragraph(block);
            break;
        case MdBlockKind::listItem:
            paragraph(block);
            // Children bring no space of their own and go on in the item's text view until one of
            // them needs its own widget.
            for (const MdBlock& child : block.children) {
                add(child, false);
            }
            break;
        case MdBlockKind::column:
            for (const MdBlock& child : block.children) {
                add(child, false);
            }
            break;
        case MdBlockKind::codeBlock:
            codeBlock(block);
            break;
        case MdBlockKind::quote:
            quote(block);
            break;
        case MdBlockKind::image:
            image(block);
            break;
        case MdBlockKind::rule:
            place(new MdRule(QColor::fromRgba(m_ruleColor), m_owner));
            break;
        case MdBlockKind::table: {
            auto* table = new MdTable(block, m_owner);
            // A table fills its own text view without passing through paragraph(), so the link
            // callback has to be set here.
            table->view()->onTapLink = m_actions.onTapLink;
            place(table);
            break;
        }
        case MdBlockKind::tableRow:
            for (const MdBlock& child : block.children) {
                add(child, false);
            }
            break;
        case MdBlockKind::tableCell:
            paragraph(block);
            break;
        }
        if (topLevel) {
            m_gap += Markdown::blockSpace;
        }
    }

    void finish() {
        // Needed after the last add(), when the space below the last block is still waiting in
        // m_gap.
        endText();
        if (m_gap > 0) {
            m_layout->addSpacing(int(m_gap));
            m_gap = 0;
        }
    }

private:
    void paragraph(const MdBlock& block) {
        // A new view gets the waiting space as layout spacing above it, so its first paragraph has
        // a gap of 0; later paragraphs have their gap inside the view.
        if (!m_text) {
            placeGap();
            m_text = new MdTextView(m_owner);
            m_text->onTapLink = m_actions.onTapLink;
            m_layout->addWidget(m_text);
        }
        m_text->addParagraph(block, m_gap);
        m_gap = 0;
        // A paragraph without a colour leaves the earlier one in force for the next rule.
        m_ruleColor = block.style.color.value_or(m_ruleColor);
    }

    // Space after the last paragraph of a run goes to the layout, before what follows.
    void endText() { m_text = nullptr; }

    void placeGap() {
        if (m_gap > 0) {
            m_layout->addSpacing(int(m_gap));
        }
        m_gap = 0;
    }

    void place(QWidget* widget, const QMargins& margins = {}) {
        // Closing the text view first makes later text start a new view below this widget instead
        // of joining the one above it.
        endText();
        placeGap();
        if (margins.isNull()) {
            m_layout->addWidget(widget);
            return;
        }
        auto* holder = new MdColumn(m_owner);
        auto* inner = new QVBoxLayout(holder);
        inner->setContentsMargins(margins);
        widget->setParent(holder);
        inner->addWidget(widget);
        m_layout->addWidget(holder);
    }

    void codeBlock(const MdBlock& block) {
        auto* box = new MdCodeBlock(block.code, m_owner);
        box->onCodeCopied = m_actions.onCodeCopied;
        // The cast relies on MdCodeBlock's constructor installing a QVBoxLayout; quote() relies on
        // the same from MdQuote.
        auto* inner = static_cast<QVBoxLayout*>(box->layout());
        ColumnBuilder content(inner, box, m_actions);
        for (const MdBlock& child : block.children) {
            content.add(child, false);
        }
        content.finish();
        // 15 of space on the right; the 5 above and below come with every top-level block.
        place(box, QMargins(0, 0, 15, 0));
    }

    void quote(const MdBlock& block) {
        auto* bar = new MdQuote(m_owner);
        auto* inner = static_cast<QVBoxLayout*>(bar->layout());
        ColumnBuilder content(inner, bar, m_actions);
        for (const MdBlock& child : block.children) {
            content.add(child, false);
        }
        content.finish();
        place(bar);
    }

    void image(const MdBlock& block) {
        // When no widget comes of a picture, the current text view stays open and the text that
        // follows joins it.
        if (!m_actions.imageBuilder) {
            return;
        }
        if (QWidget* widget = m_actions.imageBuilder(block.src, block.alt)) {
            widget->setParent(m_owner);
            place(widget);
        }
    }

    QVBoxLayout* m_layout;
    QWidget* m_owner;
    // Held by reference, so the actions must outlive the builder. They are the constructor
    // parameter of Markdown, and the widgets keep copies of the callbacks they need.
    const MarkdownActions& m_actions;
    MdTextView* m_text = nullptr;
    double m_gap = 0;
    // A rule takes the colour of the text before it.
    QRgb m_ruleColor = MdTextStyle::defaultTextStyle(Theme::current().dark).color.value_or(0);
};

} // namespace

QSize MdColumn::sizeHint() const {
    return layout() ? layout()->sizeHint() : QWidget::sizeHint();
}

Markdown::Markdown(const MdBlockList& blocks, MarkdownActions actions, QWidget* parent)
    : MdColumn(parent) {
    setObjectName(u"markdown"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ColumnBuilder column(layout, this, actions);
    for (const MdBlock& block : blocks) {
        column.add(block, true);
    }
    column.finish();
    // The stretch takes any surplus height, which keeps the blocks packed at the top.
    layout->addStretch(1);
}

void Markdown::setTextCursorShape(Qt::CursorShape shape) {
    // findChildren searches the whole tree, so views inside code boxes, quotes and tables change
    // as well.
    for (MdTextView* view : findChildren<MdTextView*>()) {
        view->setTextCursorShape(shape);
    }
}

MdCodeBlock::MdCodeBlock(const QString& code, QWidget* parent)
    : MdColumn(parent)
    , m_code(code) {
    setObjectName(u"mdCode"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 14, 8, 0);
    layout->setSpacing(0);
    // The button is a child outside the layout, so it takes no room from the code; resizeEvent()
    // gives it its place.
    m_copy = DButton::withIcon(
        u"content_copy"_s, 16, 30, 30, u"md_preview.copy_code"_s, true, [this] { copy(); }, this);
    m_copy->setObjectName(u"copyCode"_s);
    m_copy->raise();
}

void MdCodeBlock::copy() {
    QGuiApplication::clipboard()->setText(m_code);
    if (onCodeCopied) {
        Guard::run("Telling that code was copied", onCodeCopied);
    }
}

void MdCodeBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize size = m_copy->sizeHint();
    m_copy->setGeometry(width() - 10 - size.width(), 10, size.width(), size.height());
    // The code's text views are created after the constructor has run and would lie over the
    // button, so it is raised again here.
    m_copy->raise();
}

void MdCodeBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(ContextExtension::t(this).dark ? 0xFF111111 : 0xFFEEEEEE));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

MdQuote::MdQuote(QWidget* parent)
    : MdColumn(parent) {
    setObjectName(u"mdQuote"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(barWidth + barSpace, 0, 0, 0);
    layout->setSpacing(0);
}

void MdQuote::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, barWidth, height()), QColor::fromRgba(barColor));
}

MdRule::MdRule(QColor color, QWidget* parent)
    : QWidget(parent)
    , m_color(color) {
    setObjectName(u"mdRule"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(ruleHeight);
}

void MdRule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor line = m_color;
    line.setAlphaF(0.5F);
    // With a height of 17 the line is drawn at y = 8, leaving 8 above and 8 below.
    painter.fillRect(QRect(0, height() / 2, width(), 1), line);
}

MdTable::MdTable(const MdBlock& table, QWidget* parent)
    : QScrollArea(parent)
    , m_view(new MdTextView) {
    setObjectName(u"mdTable"_s);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_view->setTable(table);
    setWidget(m_view);
    // This has to follow setWidget, which switches the background fill of its widget on.
    m_view->setAutoFillBackground(false);
}

int MdTable::heightForWidth(int width) const {
    // If 400 is given and the columns need 520, the text is measured at 520 and the height of the
    // sideways scroll bar is added. If 400 is enough, no bar is counted.
    const int needed = m_view->widthNeededAt(width);
    const int bar = needed > width ? horizontalScrollBar()->sizeHint().height() : 0;
    return m_view->heightForWidth(needed) + bar;
}

QSize MdTable::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 300;
    return {width, heightForWidth(width)};
}

void MdTable::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The area does not resize its widget itself, so the view is sized here, by the same width
    // rule as heightForWidth(), to match the height asked of the layout.
    const int needed = m_view->widthNeededAt(width());
    m_view->resize(needed, m_view->heightForWidth(needed));
}
