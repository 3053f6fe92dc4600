#pragma once

#include "markdown_renderer/md_block.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QWidget>
#include <array>
#include <functional>
#include <utility>
#include <vector>

// A run of rendered text blocks (paragraphs, headings, list items behind their bullets) in one
// document, as one selectable, height-for-width control. Putting a whole run of blocks into one
// document keeps a long description to a few controls.
//
// The document is built through QTextCursor with plain text and character formats only: nothing
// of a description is ever read as HTML or rich text.
//
// The mouse selects text (drag, double-click for a word); a click on a link calls onTapLink with
// its address; a click elsewhere that selects nothing is left to the parent (the description
// field turns it into its editor). Links are reached with Tab and opened with Enter or Space,
// and screen readers read the text and see each link as a link.
class MdTextView : public QWidget {
    Q_OBJECT
public:
    struct Link {
        int start = 0;
        int end = 0;
        QString href;
        QString text;
    };

    explicit MdTextView(QWidget* parent = nullptr);
    ~MdTextView() override;

    // Appends a text, rich text or list item block's own runs as a paragraph, with space above.
    // A numbered item's number is part of its text, in front of it.
    void addParagraph(const MdBlock& block, double spaceAbove);
    // Makes the view show a table block: a heading row and body rows of wrapping cells, each
    // column aligned as the table says. Only for a view that holds nothing else.
    void setTable(const MdBlock& table);
    // The width the text needs when laid out at this width: more than it only where a word or
    // a table's columns cannot be made narrower.
    int widthNeededAt(int width) const;

    std::function<void(const QString& href)> onTapLink;
    // The pointer over text (over links it is always the hand).
    void setTextCursorShape(Qt::CursorShape shape);

    QTextDocument* document() const { return m_document; }
    // Lays the text out at the view's width. Resizing alone does not: a scrolling area resizes
    // its content at widths it does not keep, and the text is laid out when it is painted, hit
    // or measured.
    void ensureLaidOut() const;
    QString plainText() const;
    QString selectedText() const;
    void selectAll();
    // The selection as document offsets (equal when nothing is selected); offsets of the
    // document are those of plainText().
    int selectionStart() const;
    int selectionEnd() const;
    void setSelection(int anchor, int position);
    const std::vector<Link>& links() const;
    // The link that has the keyboard focus, -1 when none.
    int focusedLink() const { return m_focusedLink; }
    void activateLink(int index);
    // Where a link is drawn, in the view's coordinates.
    QRect linkRect(int index) const;
    // Where a paragraph's bullet is drawn; empty for a paragraph without one.
    QRectF bulletRect(int paragraph) const;
    int paragraphCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Bullet {
        int paragraph;
        double left;
        double top;
        QColor color;
    };

    QTextCharFormat runFormat(const MdTextRun& run);
    int positionAt(const QPointF& point) const;
    int linkAt(const QPointF& point) const;
    void layoutFor(int width) const;
    void setFocusedLink(int index);
    void copySelection() const;

    QTextDocument* m_document;
    // The character format of each style used, shared by its runs.
    QHash<quint64, QTextCharFormat> m_formats;
    // The height with a line for each paragraph, until the text is laid out.
    double m_estimatedHeight = 0;
    // The last heights found, by width, newest first (width -1 for none).
    mutable std::array<std::pair<int, int>, 3> m_heights{{{-1, -1}, {-1, -1}, {-1, -1}}};
    std::vector<Bullet> m_bullets;
    mutable std::vector<Link> m_links;
    mutable bool m_linksKnown = false;
    int m_paragraphs = 0;
    Qt::CursorShape m_textCursorShape = Qt::IBeamCursor;
    int m_anchor = -1;
    int m_position = -1;
    bool m_selecting = false;
    bool m_dragged = false;
    int m_pressedLink = -1;
    int m_focusedLink = -1;
};

// What screen readers see of a MdTextView: its text, and its links as children.
class MdTextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit MdTextViewAccessible(QWidget* widget);
    ~MdTextViewAccessible() override;

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text type) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    static QAccessibleInterface* factory(const QString& className, QObject* object);

private:
    MdTextView* view() const;
    mutable std::vector<QAccessible::Id> m_children;
};
