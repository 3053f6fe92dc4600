#pragma once

#include "markdown_renderer/markdown.h"

#include <QFutureWatcher>
#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <QString>

// A rendered Markdown text in a vertically scrolling area: what the description field and the
// market's panels show. It renders again when the theme changes. Long texts are parsed on a
// worker thread and shown when ready.
class MdPreview : public QScrollArea {
    Q_OBJECT
public:
    // Texts longer than this are parsed off the user-interface thread.
    static constexpr qsizetype backgroundParseSize = 64 * 1024;

    MdPreview(const QString& text, const QMargins& padding, MarkdownActions actions,
              QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setTextCursorShape(Qt::CursorShape shape);
    // The rendered column; null while a long text is still being parsed.
    Markdown* markdown() const { return m_markdown; }
    // The height the content needs at a width of the area (without scrolling).
    int contentHeightForWidth(int width) const;

Q_SIGNALS:
    // The content was rendered anew (its height may have changed).
    void rendered();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void display(MdBlockList blocks);
    // The rendered content, put into the scrolling area; until the area is shown it waits
    // hidden beside it.
    QWidget* content() const;
    void placeContent();

    QString m_text;
    QMargins m_padding;
    MarkdownActions m_actions;
    Qt::CursorShape m_cursor = Qt::IBeamCursor;
    QPointer<Markdown> m_markdown;
    QPointer<QWidget> m_waitingContent;
    QFutureWatcher<MdBlockList>* m_parsing = nullptr;
};
