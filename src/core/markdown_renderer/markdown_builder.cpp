/*
 * Turns Markdown text into a list of display blocks by letting md4c parse it and reacting to its
 * events. The static callbacks translate blocks and spans into HTML-like tags and drive three
 * steps of the builder: opening an element, adding text, closing an element. Open elements live on
 * the stack _tree, while m_open records one entry per opened tag, including the hidden ones that
 * get no element, so closings must mirror openings exactly. Inline elements write their runs into
 * the paragraph, heading, item or cell around them, and a closing element hands its finished
 * blocks to its parent or, at the top, to _widgets. Limits on nesting, boxes and table cells make
 * deep or huge input degrade to plain blocks instead of growing further.
 */
#include "markdown_renderer/markdown_builder.h"

#include "generated/markdown/emoji_table.h"
#include "markdown_renderer/character_references.h"

#include <algorithm>
#include <md4c.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The length test and the digit range together keep "hr" out: it has two characters and starts
// with h, but r is not between 1 and 6.
bool isHeading(const QString& tag) {
    return tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6';
}

// Elements whose inline content is one text: a paragraph, a heading or a list item.
bool isTableCell(const QString& tag) {
    return tag == u"td"_s || tag == u"th"_s;
}

// An element of these kinds owns the run list that inline elements inside it write to. "pre" is
// not among them, so the "code" inside a code block keeps runs of its own, whereas "code" inside a
// paragraph joins the paragraph.
bool collectsRuns(const QString& tag) {
    return tag == u"p"_s || tag == u"li"_s || isHeading(tag) || isTableCell(tag);
}

// Zero counts as one digit because the loop starts from number / 10: for 120 the rest goes 12, 1,
// 0, which gives 3.
int digitsOf(int number) {
    int digits = 1;
    for (int rest = number / 10; rest > 0; rest /= 10) {
        ++digits;
    }
    return digits;
}

// An empty result means no alignment was given, and enterBlock then leaves the attribute out. The
// words returned here must match those alignOf reads back when the cell closes.
QString alignAttribute(MD_ALIGN align) {
    switch (align) {
    case MD_ALIGN_LEFT:
        return QStringLiteral("left");
    case MD_ALIGN_CENTER:
        return QStringLiteral("center");
    case MD_ALIGN_RIGHT:
        return QStringLiteral("right");
    default:
        return QString();
    }
}

MdAlign alignOf(const QString& attribute) {
    if (attribute == u"left"_s) {
        return MdAlign::left;
    }
    if (attribute == u"center"_s) {
        return MdAlign::center;
    }
    if (attribute == u"right"_s) {
        return MdAlign::right;
    }
    return MdAlign::none;
}

bool isInline(const QString& tag) {
    return tag == u"strong"_s || tag == u"em"_s || tag == u"del"_s || tag == u"a"_s ||
           tag == u"code"_s;
}

// List items and table cells are absent although they collect runs too: visitElementAfter gives
// them blocks of their own kind, not plain text blocks.
bool isTextElement(const QString& tag) {
    return isInline(tag) || tag == u"p"_s || isHeading(tag);
}

// Set on a code block whose shown text lost the line feed that ends its last line.
const QString finalLineFeed = QStringLiteral("finalLineFeed");

// These tags count towards the nesting limit. List items do not, since they come with the list
// that holds them.
bool isNestingContainer(const QString& tag) {
    return tag == u"blockquote"_s || tag == u"ul"_s || tag == u"ol"_s;
}

// Lower-case ASCII only, so a name made of these characters survives the conversion to Latin-1 for
// the table lookup unchanged, and an upper-case letter ends the name.
bool isEmojiNameCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'+' ||
           c == u'-';
}

// md4c splits an attribute into typed pieces. Piece i runs from offset i to offset i + 1, and the
// offset that follows the last piece equals the size; that both ends the loop and makes reading i
// + 1 valid inside it. An entity that does not decode stays as written.
QString attributeText(const MD_ATTRIBUTE& attribute) {
    QString out;
    if (attribute.text == nullptr) {
        return out;
    }
    for (unsigned i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        const MD_OFFSET begin = attribute.substr_offsets[i];
        const MD_OFFSET end = attribute.substr_offsets[i + 1];
        const QString piece = QString::fromUtf8(attribute.text + begin, qsizetype(end - begin));
        switch (attribute.substr_types[i]) {
        case MD_TEXT_NULLCHAR:
            out += QChar(0xFFFD);
            break;
        case MD_TEXT_ENTITY:
            // An address or title is data, not text to show: references in it mean their
            // characters.
            out += CharacterReferences::decode(piece).value_or(piece);
            break;
        default:
            out += piece;
            break;
        }
    }
    return out;
}

} // namespace

// md4c's callbacks. Ordinary text may arrive in several pieces; it is gathered and handed on
// whole, so that an emoji short code split by the parser is still found.
struct MarkdownParserCallbacks {
    MarkdownBuilder& builder;
    // The text md4c parses; pieces it reports are kept inside it.
    const char* begin = nullptr;
    const char* end = nullptr;
    // Kept as UTF-8 bytes and converted in flush, so a multi-byte character is decoded whole even
    // if its bytes came in separate pieces.
    QByteArray pendingText;

    // Has to run before an element opens or closes, because visitText adds to whatever is
    // innermost at that moment; gathered text handed on later would land in the wrong element.
    // Short codes in a picture's alternative text are left as typed.
    void flush() {
        if (pendingText.isEmpty()) {
            return;
        }
        const QString text = QString::fromUtf8(pendingText);
        pendingText.clear();
        builder.visitText(builder.m_imageDepth > 0 ? text
                                                   : MarkdownBuilder::replaceEmojiShortCodes(text));
    }

    static MarkdownParserCallbacks& self(void* userdata) {
        return *static_cast<MarkdownParserCallbacks*>(userdata);
    }

    // A non-zero return would make md4c stop parsing, so the callbacks return 0 throughout.
    static int enterBlock(MD_BLOCKTYPE type, void* detail, void* userdata) {
        MarkdownParserCallbacks& c = self(userdata);
        c.flush();
        MarkdownBuilder& b = c.builder;
        switch (type) {
        case MD_BLOCK_DOC:
            break;
        case MD_BLOCK_QUOTE:
            b.visitElementBefore(u"blockquote"_s);
            break;
        case MD_BLOCK_UL:
            b.visitElementBefore(u"ul"_s);
            break;
        case MD_BLOCK_OL:
            // Set before the list is opened, since visitElementBefore reads it to start the
            // numbering. The cap keeps the unsigned start within int and leaves room to count up
            // from it.
            b.m_nextListStart =
                int(std::min<unsigned>(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start, 999999999));
            b.visitElementBefore(u"ol"_s);
            break;
        case MD_BLOCK_LI:
            b.visitElementBefore(u"li"_s);
            break;
        case MD_BLOCK_HR:
            b.visitElementBefore(u"hr"_s);
            break;
        case MD_BLOCK_H:
            b.visitElementBefore(u"h"_s +
                                 QString::number(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level));
            break;
        // One md4c block opens two elements here; leaveBlock closes two for it, first "code", then
        // "pre".
        case MD_BLOCK_CODE:
            b.visitElementBefore(u"pre"_s);
            b.visitElementBefore(u"code"_s);
            break;
        case MD_BLOCK_HTML:
            // Raw HTML is shown as the text it is, like a paragraph.
            b.visitElementBefore(u"p"_s, {{u"html"_s, u"1"_s}});
            break;
        case MD_BLOCK_P:
            b.visitElementBefore(u"p"_s);
            break;
        case MD_BLOCK_TABLE:
            b.visitElementBefore(u"table"_s);
            break;
        case MD_BLOCK_THEAD:
            b.visitElementBefore(u"thead"_s);
            break;
        case MD_BLOCK_TBODY:
            b.visitElementBefore(u"tbody"_s);
            break;
        case MD_BLOCK_TR:
            b.visitElementBefore(u"tr"_s);
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            // The alignment travels as an attribute, because the cell's block is not built until
            // the cell closes.
            const QString align = alignAttribute(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
            b.visitElementBefore(type == MD_BLOCK_TH ? u"th"_s : u"td"_s,
                                 align.isEmpty() ? QHash<QString, QString>()
                                                 : QHash<QString, QString>{{u"align"_s, align}});
            break;
        }
        }
        return 0;
    }

    // The document itself opened no element, so closing one for it would unbalance the stacks.
    static int leaveBlock(MD_BLOCKTYPE type, void*, void* userdata) {
        MarkdownParserCallbacks& c = self(userdata);
        c.flush();
        if (type == MD_BLOCK_DOC) {
            return 0;
        }
        if (type == MD_BLOCK_CODE) {
            c.builder.visitElementAfter();
        }
        c.builder.visitElementAfter();
        return 0;
    }

    static int enterSpan(MD_SPANTYPE type, void* detail, void* userdata) {
        MarkdownParserCallbacks& c = self(userdata);
        c.flush();
        MarkdownBuilder& b = c.builder;
        // Pictures can be nested in alternative text, so the depth is counted. For a picture
        // inside a picture it goes 1, 2, 1, 0, and the one "img" element closes at 0. Other spans
        // in there open nothing, and leaveSpan ignores their ends accordingly.
        if (b.m_imageDepth > 0) {
            // Spans inside a picture's alternative text only give their text.
            b.m_imageDepth += type == MD_SPAN_IMG ? 1 : 0;
            return 0;
        }
        switch (type) {
        case MD_SPAN_EM:
            b.visitElementBefore(u"em"_s);
            break;
        case MD_SPAN_STRONG:
            b.visitElementBefore(u"strong"_s);
            break;
        case MD_SPAN_A: {
            const auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
            QHash<QString, QString> attributes{{u"href"_s, attributeText(a->href)}};
            if (a->title.size > 0) {
                attributes.insert(u"title"_s, attributeText(a->title));
            }
            b.visitElementBefore(u"a"_s, std::move(attributes));
            break;
        }
        case MD_SPAN_IMG: {
            const auto* img = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            b.visitElementBefore(u"img"_s, {{u"src"_s, attributeText(img->src)}});
            // Set after the element is opened, so that the text that follows is added to this
            // element's "alt" attribute.
            b.m_imageDepth = 1;
            break;
        }
        case MD_SPAN_CODE:
            b.visitElementBefore(u"code"_s);
            break;
        case MD_SPAN_DEL:
            b.visitElementBefore(u"del"_s);
            break;
        default:
            b.visitElementBefore(u"span"_s);
            break;
        }
        return 0;
    }

    static int leaveSpan(MD_SPANTYPE type, void*, void* userdata) {
        MarkdownParserCallbacks& c = self(userdata);
        // Hands over the last of the alternative text while the depth still marks it as such;
        // after the decrement it would become visible text.
        c.flush();
        MarkdownBuilder& b = c.builder;
        if (b.m_imageDepth > 0) {
            if (type != MD_SPAN_IMG) {
                return 0;
            }
            if (--b.m_imageDepth > 0) {
                return 0;
            }
        }
        b.visitElementAfter();
        return 0;
    }

    static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata) {
        MarkdownParserCallbacks& c = self(userdata);
        // md4c 0.4.8 can report a piece reaching past the end of the text (found by fuzzing):
        // what lies beyond the end is no part of the description.
        if (text >= c.begin && text <= c.end) {
            // With a text of 10 bytes, a piece at offset 8 that claims 5 bytes is cut to 2, and
            // one starting right at the end to 0. A pointer outside the buffer keeps its reported
            // size.
            size = MD_SIZE(std::min<qsizetype>(size, c.end - text));
        }
        // Only ordinary text is gathered. Code, raw HTML and entities go on directly, which is why
        // an emoji short code inside a code span stays as typed.
        if (type == MD_TEXT_NORMAL) {
            c.pendingText.append(text, qsizetype(size));
            return 0;
        }
        c.flush();
        MarkdownBuilder& b = c.builder;
        const QString piece = QString::fromUtf8(text, qsizetype(size));
        switch (type) {
        case MD_TEXT_NULLCHAR:
            b.visitText(QString(QChar(0xFFFD)));
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            b.visitText(b.m_imageDepth > 0 ? u" "_s : u"\n"_s);
            break;
        default:
            b.visitText(piece);
            break;
        }
        return 0;
    }
};

MarkdownBuilder::MarkdownBuilder(bool dark, MarkdownLimits limits)
    : m_limits(limits)
    , m_dark(dark)
    , m_defaultStyle(MdTextStyle::defaultTextStyle(dark)) {}

MdBlockList MarkdownBuilder::parseMarkdown(const QString& markdown, bool dark) {
    return MarkdownBuilder(dark).build(markdown);
}

MdBlockList MarkdownBuilder::build(const QString& markdown) {
    return buildUtf8(markdown.toUtf8());
}

MdBlockList MarkdownBuilder::buildUtf8(QByteArrayView markdown) {
    // The state of a previous run is dropped first, so one builder can be used for several texts
    // in turn.
    _widgets.clear();
    _tree.clear();
    m_open.clear();
    m_listItems = 0;
    m_nesting = 0;
    m_boxes = 0;
    m_deepestStack = 0;
    m_imageDepth = 0;
    m_tableCells = 0;
    m_tableDepth = 0;
    m_listNumbers.clear();
    // md4c may also read a little past the end of what it is given: it gets a copy followed
    // by zero bytes, so that such reads stay inside memory of ours and read nothing.
    constexpr qsizetype padding = 64;
    // The cap keeps the length within what md4c's size type and an int can hold; longer input is
    // cut there.
    const auto size = std::min<qsizetype>(markdown.size(), 0x7FFFFFFF);
    QByteArray text(size + padding, '\0');
    std::copy_n(markdown.data(), size, text.data());
    // The end given to the callbacks excludes the padding, so a piece reaching into the zero bytes
    // is trimmed too.
    MarkdownParserCallbacks callbacks{*this, text.constData(), text.constData() + size, {}};
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS;
    parser.enter_block = &MarkdownParserCallbacks::enterBlock;
    parser.leave_block = &MarkdownParserCallbacks::leaveBlock;
    parser.enter_span = &MarkdownParserCallbacks::enterSpan;
    parser.leave_span = &MarkdownParserCallbacks::leaveSpan;
    parser.text = &MarkdownParserCallbacks::text;
    md_parse(text.constData(), MD_SIZE(size), &parser, &callbacks);
    // Text still gathered belongs to an element that is open now, so it goes out before the loop
    // below closes what is left.
    callbacks.flush();
    // md4c closes every element it opens; should it stop early, what was built still shows.
    while (!m_open.empty()) {
        visitElementAfter();
    }
    return std::move(_widgets);
}

// Takes "1:2:smile:" as follows: the first colon starts the name "2", and if the table lacks it,
// the colon after it is tried as an opening one. That yields "smile", so "1:2" is copied and the
// emoji follows. Unknown codes stay in the text.
QString MarkdownBuilder::replaceEmojiShortCodes(const QString& text) {
    qsizetype colon = text.indexOf(u':');
    if (colon < 0) {
        return text;
    }
    QString out;
    // Index of the first character not yet copied to out. It moves when a code is replaced, so
    // unmatched stretches are copied in one go later.
    qsizetype copied = 0;
    while (colon >= 0) {
        qsizetype end = colon + 1;
        while (end < text.size() && isEmojiNameCharacter(text[end])) {
            ++end;
        }
        // The last condition rejects "::", whose name would be empty.
        if (end < text.size() && text[end] == u':' && end > colon + 1) {
            const QByteArray name = text.sliced(colon + 1, end - colon - 1).toLatin1();
            if (const char* emoji =
                    EmojiTable::find(std::string_view(name.constData(), name.size()))) {
                out += QStringView(text).sliced(copied, colon - copied);
                out += QString::fromUtf8(emoji);
                copied = end + 1;
                // Both colons of a replaced code are used up, so the search resumes behind the
                // closing one.
                colon = text.indexOf(u':', end + 1);
                continue;
            }
        }
        // The closing colon (or whatever ended the name) may open the next short code.
        colon = end < text.size() && text[end] == u':' ? end : text.indexOf(u':', end);
    }
    out += QStringView(text).sliced(copied);
    return out;
}

// Names the kinds that may go without an element of their own; Open::element stands for a tag that
// needs one. Whether a tag is really hidden is decided in hides.
MarkdownBuilder::Open MarkdownBuilder::hiddenKind(const QString& tag) {
    static const std::pair<QString, Open> kinds[] = {{u"blockquote"_s, Open::blockquote},
                                                     {u"ul"_s, Open::ul},
                                                     {u"ol"_s, Open::ol},
                                                     {u"li"_s, Open::li},
                                                     {u"em"_s, Open::em},
                                                     {u"strong"_s, Open::strong},
                                                     {u"del"_s, Open::del}};
    for (const auto& [name, kind] : kinds) {
        if (tag == name) {
            return kind;
        }
    }
    return Open::element;
}

// The innermost open tag, hidden ones included. Asking _tree alone would skip hidden tags and
// report an outer element as the parent.
QString MarkdownBuilder::openTag() const {
    if (m_open.empty()) {
        return QString();
    }
    switch (m_open.back()) {
    case Open::element:
        return _tree.back().tag;
    case Open::blockquote:
        return u"blockquote"_s;
    case Open::ul:
        return u"ul"_s;
    case Open::ol:
        return u"ol"_s;
    case Open::li:
        return u"li"_s;
    case Open::em:
        return u"em"_s;
    case Open::strong:
        return u"strong"_s;
    case Open::del:
        return u"del"_s;
    }
    return QString();
}

// Only what would change nothing in the blocks is hidden, so that the blocks are the same as
// with an element for everything; what is hidden costs one byte of m_open however deep it goes.
bool MarkdownBuilder::hides(const QString& tag, const MdTextStyle& style) const {
    // Hidden tags lean on the element around them for style and text, so the outermost tag is
    // never hidden.
    if (_tree.empty()) {
        return false;
    }
    switch (hiddenKind(tag)) {
    case Open::element:
        return false;
    case Open::blockquote:
    case Open::ul:
    case Open::ol:
    case Open::li:
        // Inside a flattened container, further quotes, lists and items add no structure, so the
        // flattened element takes their text directly.
        return _tree.back().flattened;
    case Open::em:
    case Open::strong:
    case Open::del: {
        // Emphasis inside emphasis of the same kind: its text joins the same run.
        const QString parentTag = openTag();
        // The style comparison decides: emphasis that changes nothing against the surrounding
        // element is dropped, while one that alters the style, such as bold in plain text, keeps
        // its element.
        return (collectsRuns(parentTag) || isInline(parentTag)) && style == _tree.back().style;
    }
    }
    return false;
}

// Turns the text gathered so far into a block among the element's children and leaves the run list
// empty, so that later text starts a new block. The early return matters: textBlock gives an empty
// list for no runs, and front() needs one block.
void MarkdownBuilder::flushFlattened(Element& element) {
    if (element.textSpans.isEmpty()) {
        return;
    }
    MdBlockList blocks =
        textBlock(MdBlockKind::text, element.style, std::exchange(element.textSpans, {}));
    element.children.push_back(std::move(blocks.front()));
}

void MarkdownBuilder::visitElementBefore(const QString& tag, QHash<QString, QString> attributes) {
    // This pointer and the style reference below point into _tree and must not be used after the
    // push_back near the end, which may move the elements.
    const Element* parent = _tree.empty() ? nullptr : &_tree.back();
    const QString parentTag = openTag();
    const MdTextStyle& parentStyle = parent ? parent->style : m_defaultStyle;
    // A link the program would not follow is its plain text: nothing about it looks tappable.
    const bool link = tag == u"a"_s && opensLink(attributes.value(u"href"_s));
    MdTextStyle style = tag == u"a"_s && !link
                            ? parentStyle
                            : MdTextStyle::defaultTagTextStyle(parentTag, tag, parentStyle, m_dark);
    if (tag == u"th"_s) {
        style.fontWeight = 700;
    }

    // An element with attributes is never hidden, since the attributes would have nowhere to live.
    if (attributes.isEmpty() && hides(tag, style)) {
        const Open kind = hiddenKind(tag);
        if (kind != Open::em && kind != Open::strong && kind != Open::del) {
            // Inside a flattened quote or list every item's text is a block of its own, in the
            // order of the text.
            flushFlattened(_tree.back());
        }
        m_open.push_back(kind);
        return;
    }

    Element element;
    element.tag = tag;
    element.style = std::move(style);
    element.attributes = std::move(attributes);
    // The position the element will get in _tree. runTarget and link hold such indices rather than
    // pointers, so they stay valid when the stack grows.
    const int index = int(_tree.size());
    element.runTarget = index;
    // Inherited, so that bold text inside a link still finds the link's address; -1 means no link.
    element.link = parent ? parent->link : -1;
    element.inPre = parent && (parent->inPre || parent->tag == u"pre"_s);
    if (link) {
        element.link = index;
    }
    // Inline text joins the paragraph, heading, list item or inline element around it.
    if (parent && isTextElement(tag) && (collectsRuns(parentTag) || isInline(parentTag))) {
        // Copying the parent's target leads straight to the owner of the runs: with a paragraph at
        // 0, "strong" at 1 and "em" at 2, both inline elements write to 0.
        element.runTarget = parent->runTarget;
        // A second paragraph of a list item starts on a line of its own.
        QList<MdTextRun>& runs = _tree[size_t(element.runTarget)].textSpans;
        if (!isInline(tag) && !runs.isEmpty()) {
            runs.back().text += u'\n';
        }
    }
    if (isNestingContainer(tag)) {
        // With a limit of 2, the third container inside one another is flattened. Flattened ones
        // do not raise the count, and visitElementAfter does not lower it for them.
        element.flattened = m_nesting >= m_limits.maxNesting;
        if (!element.flattened) {
            ++m_nesting;
        }
        if (tag != u"blockquote"_s) {
            // The entry is the number of the next item, or -1 for a bullet list. It is pushed for
            // a flattened list as well, because closing the list pops it regardless.
            m_listNumbers.push_back(tag == u"ol"_s ? m_nextListStart : -1);
        }
    } else if (tag == u"li"_s) {
        ++m_listItems;
        // The item takes the current number and then advances it, so a list starting at 3 gives 3,
        // 4, 5. An inner list pushes its own counter and leaves this one untouched.
        if (!m_listNumbers.empty() && m_listNumbers.back() >= 0) {
            element.number = m_listNumbers.back()++;
        }
    } else if (tag == u"table"_s) {
        ++m_tableDepth;
    }
    _tree.push_back(std::move(element));
    // Pushed together with the element: an Open::element entry on m_open stands for one entry of
    // _tree, and closing pops both.
    m_open.push_back(Open::element);
    m_deepestStack = std::max(m_deepestStack, int(_tree.size()));
}

// Adds text to the innermost element's run target, or to the picture's "alt" while one is open.
// Text outside any element is dropped.
void MarkdownBuilder::visitText(const QString& text) {
    if (_tree.empty()) {
        return;
    }
    Element& innermost = _tree.back();
    if (m_imageDepth > 0) {
        innermost.attributes[u"alt"_s] += text;
        return;
    }
    QString shown = text;
    // A code block is the author's text as written: the parser hands it over verbatim, and
    // what the box shows and its copy button copies is exactly that (people copy command lines
    // from here; a decoded "&lt;" would run something else).
    if (!innermost.inPre) {
        shown.replace(u"&gt;"_s, u">"_s).replace(u"&lt;"_s, u"<"_s);
    }
    // A run carries the innermost element's style even though it is stored in an outer element.
    // For "a &lt; b" three pieces arrive with equal style and no link, and they end up as the
    // single run "a < b".
    MdTextRun run{shown, innermost.style, std::nullopt};
    if (innermost.link >= 0) {
        run.href = _tree[size_t(innermost.link)].attributes.value(u"href"_s);
    }
    QList<MdTextRun>& runs = _tree[size_t(innermost.runTarget)].textSpans;
    // Neighbouring pieces of one style and link are one run.
    if (!runs.isEmpty() && runs.back().style == run.style && runs.back().href == run.href) {
        runs.back().text += run.text;
    } else {
        runs.append(std::move(run));
    }
}

void MarkdownBuilder::visitElementAfter() {
    if (m_open.empty()) {
        return;
    }
    const Open open = m_open.back();
    m_open.pop_back();
    // A hidden quote, list or item ends its text as a block. Hidden emphasis does not, because its
    // text continues the surrounding run.
    if (open != Open::element) {
        if (open != Open::em && open != Open::strong && open != Open::del) {
            flushFlattened(_tree.back());
        }
        return;
    }
    const int index = int(_tree.size()) - 1;
    // The element leaves the stack before its blocks are built, so that _tree.back() is its parent
    // from here on and place delivers there.
    Element element = std::move(_tree.back());
    _tree.pop_back();
    const QString& tag = element.tag;
    // Undoes the counters raised on opening. It happens before the blocks are built, so the item
    // count no longer includes the item being closed.
    if (isNestingContainer(tag)) {
        if (!element.flattened) {
            --m_nesting;
        }
        if (tag != u"blockquote"_s && !m_listNumbers.empty()) {
            m_listNumbers.pop_back();
        }
    } else if (tag == u"li"_s) {
        --m_listItems;
    } else if (tag == u"table"_s) {
        --m_tableDepth;
    }
    if (element.flattened) {
        flushFlattened(element);
    }

    if (isTextElement(tag)) {
        // The text already sits in an outer element's runs, which will produce the block, so there
        // is nothing to place.
        if (element.runTarget != index) {
            return;
        }
        // The line feed that ends a code block's or an HTML block's last line would show as an
        // empty line. The code block's copy keeps it: it is part of what the author wrote.
        if ((element.inPre || element.attributes.contains(u"html"_s)) &&
            !element.textSpans.isEmpty() && element.textSpans.back().text.endsWith(u'\n')) {
            element.textSpans.back().text.chop(1);
            // The note goes on the enclosing "pre", since this element is gone by the time the
            // code text is put together.
            if (element.inPre && !_tree.empty() && _tree.back().tag == u"pre"_s) {
                _tree.back().attributes.insert(finalLineFeed, u"1"_s);
            }
        }
        place(textBlock(MdBlockKind::text, element.style, std::move(element.textSpans)));
        return;
    }
    if (tag == u"li"_s) {
        place(_resolveToLi(element));
        return;
    }
    if (tag == u"pre"_s) {
        // Read first, because _resolveToPre moves the children away.
        QString code = getTextFromElement(element);
        if (element.attributes.contains(finalLineFeed)) {
            code += u'\n';
        }
        place(_resolveToPre(element, code));
        return;
    }
    if (tag == u"blockquote"_s) {
        place(_resolveToBlockquote(element));
        return;
    }
    if (tag == u"hr"_s) {
        MdBlock rule;
        rule.kind = MdBlockKind::rule;
        place({std::move(rule)});
        return;
    }
    // An empty cell still gives a block, which keeps the columns of its row in step with the other
    // rows.
    if (isTableCell(tag)) {
        MdBlock cell;
        cell.kind = MdBlockKind::tableCell;
        cell.style = element.style;
        cell.runs = std::move(element.textSpans);
        cell.header = tag == u"th"_s;
        cell.align = alignOf(element.attributes.value(u"align"_s));
        place({std::move(cell)});
        return;
    }
    if (tag == u"tr"_s) {
        MdBlock row;
        row.kind = MdBlockKind::tableRow;
        row.children = std::move(element.children);
        place({std::move(row)});
        return;
    }
    // Head and body dissolve into their rows, so a table's children are rows, as resolveToTable
    // expects.
    if (tag == u"thead"_s || tag == u"tbody"_s) {
        place(std::move(element.children));
        return;
    }
    if (tag == u"table"_s) {
        place(resolveToTable(element));
        return;
    }
    // Items 9, 10 and 11 all get a width of 2 digits. There is no return here: the list goes on to
    // the general case at the end.
    if (tag == u"ol"_s) {
        // Every item of the list starts its text where the widest number leaves room.
        int digits = 0;
        for (const MdBlock& child : element.children) {
            if (child.kind == MdBlockKind::listItem && child.number >= 0) {
                digits = std::max(digits, digitsOf(child.number));
            }
        }
        for (MdBlock& child : element.children) {
            if (child.kind == MdBlockKind::listItem && child.number >= 0) {
                child.numberDigits = digits;
            }
        }
    }
    if (tag == u"img"_s) {
        const QString alt = element.attributes.value(u"alt"_s);
        // Past the box limit, or inside a table, the alternative text stands in for the picture.
        // The picture is already off the stack and leaveSpan has lowered the depth to 0, so
        // visitText adds it to the surrounding text.
        if (m_boxes >= m_limits.maxBoxes || m_tableDepth > 0) {
            if (!alt.isEmpty()) {
                visitText(alt);
            }
            return;
        }
        ++m_boxes;
        if (!_tree.empty()) {
            // The picture goes straight to the top-level list, so text gathered before it must be
            // put there first to stay ahead of it. The paragraph then carries on with an empty run
            // list, and what follows becomes its block.
            Element& target = _tree[size_t(_tree.back().runTarget)];
            if (!target.textSpans.isEmpty()) {
                MdBlock before;
                before.kind = MdBlockKind::richText;
                before.style = target.style;
                before.runs = std::move(target.textSpans);
                target.textSpans.clear();
                _widgets.push_back(std::move(before));
            }
        }
        MdBlock image;
        image.kind = MdBlockKind::image;
        image.src = element.attributes.value(u"src"_s);
        image.alt = alt;
        _widgets.push_back(std::move(image));
        return;
    }
    // Lists, tables, rules and the rest: their blocks, without text of their own. A list nested
    // too deep hands its blocks on as they are, so that depth stops growing.
    if (element.children.size() == 1 || element.flattened) {
        place(std::move(element.children));
    } else if (!element.children.empty()) {
        MdBlock column;
        column.kind = MdBlockKind::column;
        column.children = std::move(element.children);
        place({std::move(column)});
    }
}

void MarkdownBuilder::place(MdBlockList result) {
    // Text gathered in a flattened parent precedes the new blocks, so it becomes a block before
    // they are added.
    if (!_tree.empty() && _tree.back().flattened) {
        flushFlattened(_tree.back());
    }
    MdBlockList& target = _tree.empty() ? _widgets : _tree.back().children;
    if (target.empty()) {
        target = std::move(result);
        return;
    }
    for (MdBlock& block : result) {
        target.push_back(std::move(block));
    }
}

// Gives no block for empty runs, so an empty paragraph leaves no gap; otherwise the list holds
// exactly one block.
MdBlockList MarkdownBuilder::textBlock(MdBlockKind kind, const MdTextStyle& style,
                                       QList<MdTextRun> runs) {
    if (runs.isEmpty()) {
        return {};
    }
    MdBlock block;
    block.kind = kind;
    block.style = style;
    block.runs = std::move(runs);
    return {std::move(block)};
}

MdBlockList MarkdownBuilder::_resolveToLi(Element& element) {
    MdBlock item;
    item.kind = MdBlockKind::listItem;
    item.style = element.style;
    item.runs = std::move(element.textSpans);
    // The item's own count was taken off before this call, so an item inside one other item has 1
    // + 1 = 2, and an outermost one has 1.
    item.depth = 1 + m_listItems;
    item.number = element.number;
    item.children = std::move(element.children);
    return {std::move(item)};
}

MdBlockList MarkdownBuilder::resolveToTable(Element& element) {
    int cells = 0;
    for (const MdBlock& row : element.children) {
        cells += int(row.children.size());
    }
    // The cell limit is for the whole text, not per table. With a limit of 100 and 90 used, a
    // table of 12 is broken up; its cells are not counted, so a later one of 10 still fits.
    if (m_boxes < m_limits.maxBoxes && m_tableCells + cells <= m_limits.maxTableCells) {
        ++m_boxes;
        m_tableCells += cells;
        MdBlock table;
        table.kind = MdBlockKind::table;
        table.children = std::move(element.children);
        return {std::move(table)};
    }
    // Past the limits each cell's text is a block of its own, in reading order.
    MdBlockList blocks;
    for (MdBlock& row : element.children) {
        for (MdBlock& cell : row.children) {
            if (!cell.runs.isEmpty()) {
                cell.kind = MdBlockKind::text;
                blocks.push_back(std::move(cell));
            }
        }
    }
    return blocks;
}

MdBlockList MarkdownBuilder::_resolveToPre(Element& element, const QString& code) {
    // Without a box left, the code is passed on as the text blocks it already consists of.
    if (m_boxes >= m_limits.maxBoxes) {
        return std::move(element.children);
    }
    ++m_boxes;
    MdBlock block;
    block.kind = MdBlockKind::codeBlock;
    block.code = code;
    block.children = std::move(element.children);
    return {std::move(block)};
}

MdBlockList MarkdownBuilder::_resolveToBlockquote(Element& element) {
    // Boxes are counted when an element closes, so inner ones come first: with one box left, a
    // code block inside a quote gets it, and the quote then hands its children on unframed.
    if (element.flattened || m_boxes >= m_limits.maxBoxes) {
        return std::move(element.children);
    }
    ++m_boxes;
    MdBlock block;
    block.kind = MdBlockKind::quote;
    block.children = std::move(element.children);
    return {std::move(block)};
}

// Reads the children without changing them, one line feed between two blocks, so they can still be
// moved into the code block afterwards.
QString MarkdownBuilder::getTextFromElement(const Element& element) {
    QStringList texts;
    for (const MdBlock& child : element.children) {
        texts << child.plainText();
    }
    return texts.join(u'\n');
}
