#include "markdown_renderer/md_preview.h"

#include "markdown_renderer/markdown_builder.h"
#include "themes/theme.h"
#include "utils/guard.h"

#include <QDebug>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

MdPreview::MdPreview(const QString& text, const QMargins& padding, MarkdownActions actions,
                     QWidget* parent)
    : QScrollArea(parent)
    , m_text(text)
    , m_padding(padding)
    , m_actions(std::move(actions)) {
    setObjectName(u"mdPreview"_s);
    setFrameShape(QFrame::NoFrame);
    // The text and its links take the focus, not the area around them.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Taps on links are written to the debug output before the owner sees them.
    auto onTapLink = m_actions.onTapLink;
    m_actions.onTapLink = [onTapLink](const QString& href) {
        qDebug().noquote() << "Markdown link:" << href;
        if (onTapLink) {
            onTapLink(href);
        }
    };
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &MdPreview::render);
    render();
}

void MdPreview::setText(const QString& text) {
    if (text == m_text && (m_markdown || m_parsing)) {
        return;
    }
    m_text = text;
    render();
}

void MdPreview::setTextCursorShape(Qt::CursorShape shape) {
    m_cursor = shape;
    viewport()->setCursor(shape == Qt::IBeamCursor ? Qt::IBeamCursor : Qt::ArrowCursor);
    if (m_markdown) {
        m_markdown->setTextCursorShape(shape);
    }
}

void MdPreview::render() {
    const bool dark = Theme::current().dark;
    if (m_parsing) {
        m_parsing->disconnect(this);
        m_parsing->deleteLater();
        m_parsing = nullptr;
    }
    if (m_text.size() <= backgroundParseSize) {
        display(MarkdownBuilder::parseMarkdown(m_text, dark));
        return;
    }
    m_parsing = new QFutureWatcher<MdBlockList>(this);
    QFutureWatcher<MdBlockList>* watcher = m_parsing;
    connect(watcher, &QFutureWatcher<MdBlockList>::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher != m_parsing) {
            return;
        }
        m_parsing = nullptr;
        Guard::run("Showing a description", [&] { display(watcher->result()); });
    });
    const QString text = m_text;
    watcher->setFuture(
        QtConcurrent::run([text, dark] { return MarkdownBuilder::parseMarkdown(text, dark); }));
}

void MdPreview::display(MdBlockList blocks) {
    // Made where setWidget puts it: moving a widget to another parent polishes all of it again.
    auto* content = new MdColumn(viewport());
    content->hide();
    content->setObjectName(u"mdPreviewContent"_s);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(m_padding);
    layout->setSpacing(0);
    m_markdown = new Markdown(blocks, m_actions, content);
    m_markdown->setTextCursorShape(m_cursor);
    layout->addWidget(m_markdown);
    delete m_waitingContent;
    m_waitingContent = content;
    // A scrolling area lays its content out at once, at the size it has: before it is shown
    // that is a size of no use (and laying out text is what rendering costs most).
    if (isVisible()) {
        placeContent();
    }
    Q_EMIT rendered();
}

void MdPreview::placeContent() {
    QWidget* content = m_waitingContent;
    if (!content) {
        return;
    }
    m_waitingContent = nullptr;
    // With its scroll bar shown as needed, the area lays its content out at its full width,
    // then beside the bar once it finds the bar needed. Content surely taller than the area (its
    // size hint counts a line a paragraph) gets the bar first and is laid out once.
    const bool barFirst = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
                          !verticalScrollBar()->isVisible() &&
                          content->sizeHint().height() > viewport()->height();
    if (barFirst) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    // The old content goes with setWidget.
    setWidget(content);
    content->setAutoFillBackground(false);
    if (barFirst) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

void MdPreview::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    placeContent();
}

QWidget* MdPreview::content() const {
    return m_waitingContent ? m_waitingContent.data() : widget();
}

int MdPreview::contentHeightForWidth(int width) const {
    QWidget* content = this->content();
    return content ? content->heightForWidth(width) : 0;
}
