#pragma once

#include "markdown_renderer/md_block.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <vector>

// Turns a Markdown text into display blocks. md4c parses GitHub-flavoured Markdown (tables,
// strikethrough, autolinks of bare web and e-mail addresses; inline HTML kept as literal text)
// in linear time and reports elements depth first; this class builds the blocks from those
// reports, keeping every element being built on a stack of its own, never on the call stack.
//
// Nothing of the text is interpreted beyond Markdown: HTML in it stays text, and addresses are
// kept as written; a link to an address that would not be opened (see opensLink) is plain text.
struct MarkdownLimits {
    // Quotes and lists nested deeper than this are not turned into blocks of their own:
    // their content joins the innermost one allowed.
    int maxNesting = 10;
    // Code boxes, quotes and pictures beyond this many are shown as plain blocks (code text
    // without its box, quote content without its bar, a picture's alternative text).
    int maxBoxes = 200;
    // Table cells beyond this many, over the whole text, are shown as plain blocks of their
    // text: a table is laid out as a whole, each cell a frame of its own, about 50 µs a cell.
    int maxTableCells = 600;
};

class MarkdownBuilder {
public:
    explicit MarkdownBuilder(bool dark, MarkdownLimits limits = {});

    // The blocks of a text.
    MdBlockList build(const QString& markdown);
    // The same from UTF-8 bytes, which need not be valid UTF-8.
    MdBlockList buildUtf8(QByteArrayView markdown);

    // The most elements the last build held at once: bounded by the nesting limit, however
    // deep the text nests (for tests and diagnostics).
    int deepestElementStack() const { return m_deepestStack; }

    // Shorthand: the blocks of a text in the given theme with the default limits.
    static MdBlockList parseMarkdown(const QString& markdown, bool dark);

    // Replaces every ":name:" that names an emoji by the emoji.
    static QString replaceEmojiShortCodes(const QString& text);

    // The walk's steps, for md4c's callbacks.
    void visitElementBefore(const QString& tag, QHash<QString, QString> attributes = {});
    void visitText(const QString& text);
    void visitElementAfter();

private:
    struct Element {
        QString tag;
        MdTextStyle style;
        QHash<QString, QString> attributes;
        MdBlockList children;
        QList<MdTextRun> textSpans;
        // Where text inside this element goes: the element itself, or the paragraph, heading
        // or list item that its inline text joins.
        int runTarget = 0;
        // The innermost link around the element, -1 when none.
        int link = -1;
        // The first quote or list nested too deep to get a block of its own. Everything in it
        // lands in its children one block after the other; the quotes, lists and items inside
        // it get no element of their own, so that depth stops costing memory.
        bool flattened = false;
        // Inside a code block: its text is taken whole.
        bool inPre = false;
        // A list item's number in a numbered list, -1 otherwise.
        int number = -1;
    };

    // What md4c has open, innermost last: an element of _tree, or one that needs none (a quote,
    // list or item inside a flattened one; emphasis inside emphasis that changes nothing).
    enum class Open : quint8 { element, blockquote, ul, ol, li, em, strong, del };
    static Open hiddenKind(const QString& tag);
    // The tag of the innermost open element, "" at the top.
    QString openTag() const;
    bool hides(const QString& tag, const MdTextStyle& style) const;
    // A flattened element's text so far becomes a block of its own, before what follows it.
    void flushFlattened(Element& element);

    void place(MdBlockList result);
    MdBlockList _resolveToLi(Element& element);
    MdBlockList _resolveToPre(Element& element, const QString& code);
    MdBlockList _resolveToBlockquote(Element& element);
    MdBlockList resolveToTable(Element& element);
    MdBlockList textBlock(MdBlockKind kind, const MdTextStyle& style, QList<MdTextRun> runs);
    static QString getTextFromElement(const Element& element);

    friend struct MarkdownParserCallbacks;

    MarkdownLimits m_limits;
    bool m_dark;
    MdTextStyle m_defaultStyle;
    MdBlockList _widgets;
    std::vector<Element> _tree;
    std::vector<Open> m_open;
    int m_listItems = 0;
    int m_nesting = 0;
    int m_boxes = 0;
    int m_deepestStack = 0;
    int m_tableCells = 0;
    // Inside a table: pictures there give their alternative text, as a cell holds one line.
    int m_tableDepth = 0;
    // The next number of each open list, innermost last; -1 for a bulleted list.
    std::vector<int> m_listNumbers;
    // The start of the numbered list md4c is opening.
    int m_nextListStart = 1;
    // Inside a picture its text is its alternative text: the depth of pictures around.
    int m_imageDepth = 0;
};
