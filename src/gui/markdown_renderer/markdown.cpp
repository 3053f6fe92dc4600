/*
 * Turns a list of parsed blocks into a tree of widgets and paints the boxes and bars around them.
 * The Markdown constructor feeds its blocks to a ColumnBuilder, which keeps an open text view and
 * a pending gap; text joins the open view, while other controls close it and go into the layout on
 * their own. Code boxes and quotes start a nested builder on their own layout, so nesting repeats
 * the same path. finish has to be called last, or the gap after the last block is lost.
 */
#include "markdown_renderer/markdown.h"

#include "markdown_renderer/md_text_view.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "widgets/dde_button.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Lays blocks out in one column, gathering consecutive text into one text view.
class ColumnBuilder {
public:
    // actions is held by reference and must outlive the builder, so a builder is used only within
    // the call that receives the actions.
    ColumnBuilder(QVBoxLayout* layout, QWidget* owner, const MarkdownActions& actions)
        : m_layout(layout)
        , m_owner(owner)
        , m_actions(actions) {}

    // Gaps add up until something is placed: two top-level paragraphs give 5 after the first and 5
    // before the second, so 10 between them. Children pass topLevel as false and add none.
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
        }
        if (topLevel) {
            m_gap += Markdown::blockSpace;
        }
    }

    void finish() {
        endText();
        if (m_gap > 0) {
            m_layout->addSpacing(int(m_gap));
            m_gap = 0;
        }
    }

private:
    void paragraph(const MdBlock& block) {
        // A new view takes the gap as layout spacing and its first paragraph gets 0; later
        // paragraphs get the gap inside the view through addParagraph.
        if (!m_text) {
            placeGap();
            m_text = new MdTextView(m_owner);
            m_text->onTapLink = m_actions.onTapLink;
            m_layout->addWidget(m_text);
        }
        m_text->addParagraph(block, m_gap);
        m_gap = 0;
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
        // The text view is closed first so that a paragraph after this widget starts a new view
        // below it instead of joining the one above.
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
        // Without a widget the text view stays open and the gap keeps growing: paragraph, absent
        // picture, paragraph gives 5 + 5 + 5 + 5 = 20 between the two texts.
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
    const MarkdownActions& m_actions;
    MdTextView* m_text = nullptr;
    double m_gap = 0;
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
    layout->addStretch(1);
}

void Markdown::setTextCursorShape(Qt::CursorShape shape) {
    // findChildren searches all levels, so views inside quotes and code boxes change too.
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
    m_copy = DButton::withIcon(
        u"content_copy"_s, 16, 30, 30, u"md_preview.copy_code"_s, true, [this] { copy(); }, this);
    m_copy->setObjectName(u"copyCode"_s);
    m_copy->raise();
}

// Copies the code string given at construction, not the text of the rendered children.
void MdCodeBlock::copy() {
    QGuiApplication::clipboard()->setText(m_code);
    if (onCodeCopied) {
        Guard::run("Telling that code was copied", onCodeCopied);
    }
}

void MdCodeBlock::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize size = m_copy->sizeHint();
    // The button is outside the layout, so it is placed by hand: in a box 400 wide with a hint of
    // 30, x is 400 - 10 - 30 = 360.
    m_copy->setGeometry(width() - 10 - size.width(), 10, size.width(), size.height());
    // Content is added after the button was made and would otherwise lie over it.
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
    // 7 of bar plus 12 of space put the content at x = 19, clear of what paintEvent fills.
    layout->setContentsMargins(barWidth + barSpace, 0, 0, 0);
    layout->setSpacing(0);
}

void MdQuote::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, barWidth, height()), QColor::fromRgba(barColor));
}
