/*
 * Checks how Markdown text becomes a tree of styled blocks, and that very large or deeply nested
 * text still gives a small tree. Most tests parse a text, write the tree out with MdBlock::dump
 * and compare it with expected lines, so one comparison covers structure, styles, links and order.
 * Where a full dump would be unwieldy, helpers walk the tree instead and measure its depth, its
 * text or the number of blocks of a kind. Tests of the limits give a MarkdownBuilder small limits
 * of its own, so that a few lines of text are enough to pass them. Style lookup, character
 * references and emoji short codes are also tested directly, without a parse.
 */
#include "markdown_renderer/character_references.h"
#include "markdown_renderer/markdown_builder.h"

#include <QElapsedTimer>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Takes no limits, so rows that need small ones have to build with a MarkdownBuilder directly.
QString dump(const QString& markdown, bool dark = false) {
    return MdBlock::dump(MarkdownBuilder::parseMarkdown(markdown, dark));
}

// Rows of expected dumps are written one block per line.
QString lines(std::initializer_list<const char*> rows) {
    QString out;
    for (const char* row : rows) {
        // Every row ends in a line feed, the last one too, as in a dump. The rows are read as
        // UTF-8 because some of them hold emoji.
        out += QString::fromUtf8(row) + u'\n';
    }
    return out;
}

// A block without children counts as 1, so a table with its rows and cells is 3 deep. The function
// calls itself once per level and relies on the builder to keep the tree shallow.
int treeDepth(const MdBlock& block) {
    int deepest = 0;
    for (const MdBlock& child : block.children) {
        deepest = std::max(deepest, treeDepth(child));
    }
    return deepest + 1;
}

// An empty list has depth 0; otherwise the deepest block decides.
int treeDepth(const MdBlockList& blocks) {
    int deepest = 0;
    for (const MdBlock& block : blocks) {
        deepest = std::max(deepest, treeDepth(block));
    }
    return deepest;
}

// Every character of text shown anywhere in the blocks.
QString allText(const MdBlockList& blocks) {
    QString out;
    // A lambda cannot name itself, so it is held in a std::function that it captures by reference.
    // A block's own text comes before that of its children, which keeps the reading order within a
    // block.
    std::function<void(const MdBlock&)> walk = [&](const MdBlock& block) {
        out += block.plainText();
        for (const MdBlock& child : block.children) {
            walk(child);
        }
    };
    for (const MdBlock& block : blocks) {
        walk(block);
    }
    return out;
}

// Counts blocks at every depth, so a quote inside another quote counts as well as the outer one.
int countKind(const MdBlockList& blocks, MdBlockKind kind) {
    int count = 0;
    std::function<void(const MdBlock&)> walk = [&](const MdBlock& block) {
        count += block.kind == kind ? 1 : 0;
        for (const MdBlock& child : block.children) {
            walk(child);
        }
    };
    for (const MdBlock& block : blocks) {
        walk(block);
    }
    return count;
}

} // namespace

class TstMarkdownBuilder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blocks_data();
    void blocks();
    void themeColours();
    void styles_data();
    void styles();
    void characterReferences_data();
    void characterReferences();
    void emojiShortCodes_data();
    void emojiShortCodes();
    void hostileInputsStayBounded_data();
    void hostileInputsStayBounded();
    void nestingBeyondTheLimitIsFlattened();
    void boxesBeyondTheLimitArePlain();
    void invalidUtf8();
    void flattened_data();
    void flattened();
    void tableCellsBeyondTheLimitArePlain();
    void deepInputsHoldFewElements_data();
    void deepInputsHoldFewElements();
};

// A dump has one line per block, indented by two spaces for each level. After the kind come the
// font size and the colour as alpha, red, green and blue, then the runs of text between bars. A
// run names only what differs from its block: a size, a colour, i for italic, w700 for bold, s for
// struck through, and an arrow before a link address. So "b" 15 #ffc02727 inside a block of size
// 18 is smaller and red, and a run without any marks looks like its block.
void TstMarkdownBuilder::blocks_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("expected");

    // Headings and paragraphs.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("headings")
        << u"# one\n## two\n### three\n#### four\n##### five\n###### six"_s
        << lines({R"(text 27 #ff444444 | "one")", R"(text 24 #ff444444 | "two")",
                  R"(text 22 #ff444444 | "three")", R"(text 21 #ff444444 | "four")",
                  R"(text 20 #ff444444 | "five")", R"(text 19 #ff444444 | "six")"});
    QTest::newRow("setext heading")
        << u"Title\n====="_s << lines({R"(text 27 #ff444444 | "Title")"});
    QTest::newRow("paragraphs") << u"one\n\ntwo"_s
                                << lines({R"(text 18 #ff444444 | "one")",
                                          R"(text 18 #ff444444 | "two")"});
    // A hard break, made by two trailing spaces, and a soft one both end up as a line feed inside
    // the same run.
    QTest::newRow("line breaks") << u"hard  \nsoft\nend"_s
                                 << lines({R"(text 18 #ff444444 | "hard\nsoft\nend")"});
    // The carriage returns vanish, and an empty line that consists of one still separates
    // paragraphs.
    QTest::newRow("crlf lines") << u"a\r\nb\r\n\r\nc"_s
                                << lines({R"(text 18 #ff444444 | "a\nb")",
                                          R"(text 18 #ff444444 | "c")"});

    // Inline content joins its paragraph with its own style.
    QTest::newRow("emphasis") << u"a *em* **strong** ~~del~~ ~one~"_s
                              << lines({R"(text 18 #ff444444 | "a " | "em" i | " " | "strong" w700)"
                                        R"( | " " | "del" s | " " | "one" s)"});
    // The inner word carries both styles, and the spaces around it stay with the outer runs;
    // losing them would join the words.
    QTest::newRow("nested emphasis keeps every word")
        << u"*a **b** c*"_s << lines({R"(text 18 #ff444444 | "a " i | "b" w700 i | " c" i)"});
    // Code is 3 smaller than the text around it: 18 gives 15 here, and 27 gives 24 in the heading
    // below.
    QTest::newRow("inline code in a paragraph is red")
        << u"run `ls -l` now"_s
        << lines({R"(text 18 #ff444444 | "run " | "ls -l" 15 #ffc02727 | " now")"});
    // Outside a paragraph the code keeps the text colour 444444 and only lowers its alpha from ff
    // to c8.
    QTest::newRow("inline code in a heading is not red")
        << u"# a `b`"_s << lines({R"(text 27 #ff444444 | "a " | "b" 24 #c8444444)"});
    // The item keeps its own size of 18, and the larger size sits on the run alone.
    QTest::newRow("heading inside a list item joins it")
        << u"- # big"_s << lines({R"(li 1 18 #ff444444 | "big" 27)"});

    // Links.
    QTest::newRow("link") << u"see [the manual](https://example.org/a?b=1&amp;c=2 \"t\")"_s
                          << lines({R"(text 18 #ff444444 | "see " | "the manual" #ff0a66b0)"
                                    R"( ->https://example.org/a?b=1&c=2)"});
    // One link becomes two runs because the weight changes inside it, so each run has to carry the
    // address to stay clickable.
    QTest::newRow("bold link") << u"[**bold** text](http://b)"_s
                               << lines({R"(text 18 #ff444444 | "bold" #ff0a66b0 w700 ->http://b)"
                                         R"( | " text" #ff0a66b0 ->http://b)"});
    QTest::newRow("link without address") << u"[x]()"_s << lines({R"(text 18 #ff444444 | "x")"});
    QTest::newRow("bare addresses")
        << u"http://a.example/x www.b.example c@d.example"_s
        << lines({R"(text 18 #ff444444)"
                  R"( | "http://a.example/x" #ff0a66b0 ->http://a.example/x)"
                  R"( | " ")"
                  R"( | "www.b.example" #ff0a66b0 ->http://www.b.example)"
                  R"( | " ")"
                  R"( | "c@d.example" #ff0a66b0 ->mailto:c@d.example)"});
    // Only web and mail addresses are links; any other is its text, in the text's style.
    QTest::newRow("script address is plain text")
        << u"a [x](javascript:alert(1)) **[y](JavaScript:alert(1))**"_s
        << lines({R"(text 18 #ff444444 | "a x " | "y" w700)"});
    // The refused links leave no trace in the style, so their texts and the spaces between them
    // merge into the single run "f d r ".
    QTest::newRow("file, data and relative addresses are plain text")
        << u"[f](file:///etc/passwd) [d](data:text/html,x) [r](../up) [m](mailto:a@b.example)"_s
        << lines({R"(text 18 #ff444444 | "f d r " | "m" #ff0a66b0 ->mailto:a@b.example)"});

    // Character references: only < and > in ordinary text; a code block is the author's text
    // as written, and its copy keeps the line feed that ends its last line.
    QTest::newRow("references in text")
        << u"&gt; &lt; &amp; &copy; &#65; 1 < 2 & 3"_s
        << lines({R"(text 18 #ff444444 | "> < &amp; &copy; &#65; 1 < 2 & 3")"});
    // Inline code follows the rule of ordinary text: the reference for > is decoded and the one
    // for & is not.
    QTest::newRow("references in inline code")
        << u"`&gt;&amp;`"_s << lines({R"(text 18 #ff444444 | ">&amp;" 15 #ffc02727)"});
    // The string on the code line is the text for copying, with its final line feed; the child
    // below it is what is shown, without it. References stay as typed in both.
    QTest::newRow("fenced code")
        << u"```sh\necho &quot;hi&quot; &#x3b; &lt;b&gt; &bogus;\nls\n```"_s
        << lines({R"(code "echo &quot;hi&quot; &#x3b; &lt;b&gt; &bogus;\nls\n")",
                  R"(  text 15 #c8444444 | "echo &quot;hi&quot; &#x3b; &lt;b&gt; &bogus;\nls")"});
    // The four spaces of indentation go, inner spaces stay, and the copy gets a final line feed
    // although the input ends without one.
    QTest::newRow("indented code")
        << u"    a  b\n    c"_s
        << lines({R"(code "a  b\nc\n")", R"(  text 15 #c8444444 | "a  b\nc")"});
    // Without content there is no child to show, only the block with an empty copy.
    QTest::newRow("empty code block") << u"```\n```"_s << lines({R"(code "")"});
    // Just one line feed is dropped for display, so the blank line at the end survives:
    // "a\n\nb\n\n" is shown as "a\n\nb\n".
    QTest::newRow("code keeps blank lines")
        << u"```\na\n\nb\n\n```"_s
        << lines({R"(code "a\n\nb\n\n")", R"(  text 15 #c8444444 | "a\n\nb\n")"});

    // Lists: bullets for every kind, 26 a level through the depth.
    QTest::newRow("list") << u"- a\n- b"_s
                          << lines({"column", R"(  li 1 18 #ff444444 | "a")",
                                    R"(  li 1 18 #ff444444 | "b")"});
    // In 1./1 the first part is the number shown and the second is the count of digits in the
    // widest number of the list, the same for all its items.
    QTest::newRow("numbered list has its numbers")
        << u"1. a\n2. b"_s
        << lines({"column", R"(  li 1 1./1 18 #ff444444 | "a")",
                  R"(  li 1 2./1 18 #ff444444 | "b")"});
    // Only the first number of a list counts, the later ones are ignored: 9, 1 and 7 become 9, 10
    // and 11. The widest has two digits, so even 9 gets width 2. The inner list starts at its own
    // 0 and has its own width of 1.
    QTest::newRow("numbered list from its start, widest number for all")
        << u"9. a\n1. b\n\n   0. c\n7. d"_s
        << lines({"column", R"(  li 1 9./2 18 #ff444444 | "a")",
                  R"(  li 1 10./2 18 #ff444444 | "b")", R"(    li 2 0./1 18 #ff444444 | "c")",
                  R"(  li 1 11./2 18 #ff444444 | "d")"});
    // The closing parenthesis of the marker is shown as a full stop, and the inner list does not
    // inherit the numbering.
    QTest::newRow("bullets inside a numbered item")
        << u"3) a\n   - b"_s
        << lines({R"(li 1 3./1 18 #ff444444 | "a")", R"(  li 2 18 #ff444444 | "b")"});
    // A list of one item stands without a column around it; only several items need one.
    QTest::newRow("single item") << u"* only"_s << lines({R"(li 1 18 #ff444444 | "only")"});
    QTest::newRow("nested list") << u"- a\n  - b\n    - c\n  - d\n- e"_s
                                 << lines({"column", R"(  li 1 18 #ff444444 | "a")",
                                           R"(    column)", R"(      li 2 18 #ff444444 | "b")",
                                           R"(        li 3 18 #ff444444 | "c")",
                                           R"(      li 2 18 #ff444444 | "d")",
                                           R"(  li 1 18 #ff444444 | "e")"});
    // Both paragraphs share one block, with a line feed between them, and do not become siblings
    // of the next item.
    QTest::newRow("loose item paragraphs stay apart")
        << u"- a\n\n  b\n- c"_s
        << lines({"column", R"(  li 1 18 #ff444444 | "a\nb")", R"(  li 1 18 #ff444444 | "c")"});
    // The code block becomes a child of its item, so it is indented with the item.
    QTest::newRow("code inside an item") << u"- a\n\n  ```\n  x\n  ```"_s
                                         << lines({R"(li 1 18 #ff444444 | "a")", R"(  code "x\n")",
                                                   R"(    text 15 #c8444444 | "x")"});

    // Quotes.
    QTest::newRow("quote") << u"> a\n>\n> b"_s
                           << lines({"quote", R"(  text 18 #ff444444 | "a")",
                                     R"(  text 18 #ff444444 | "b")"});
    QTest::newRow("nested quote") << u"> a\n> > b"_s
                                  << lines({"quote", R"(  text 18 #ff444444 | "a")", "  quote",
                                            R"(    text 18 #ff444444 | "b")"});

    // Pictures land in the top-level column after the text before them.
    QTest::newRow("image splits its paragraph")
        << u"before ![alt **x**](http://i.example/a.png) after"_s
        << lines({R"(rich 18 #ff444444 | "before ")", R"(image "http://i.example/a.png" "alt x")",
                  R"(text 18 #ff444444 | " after")"});
    // An empty alternative text is left out of the dump.
    QTest::newRow("image alone") << u"![](https://i.example/p.png)"_s
                                 << lines({R"(image "https://i.example/p.png")"});
    // The list is still open when the picture is met, so the text before it and the picture come
    // out ahead of the whole list. The first item is not split, and the second keeps only what
    // follows the picture.
    QTest::newRow("image in a list item")
        << u"- one\n- x ![i](http://i) y"_s
        << lines({R"(rich 18 #ff444444 | "x ")", R"(image "http://i" "i")", "column",
                  R"(  li 1 18 #ff444444 | "one")", R"(  li 1 18 #ff444444 | " y")"});
    // The address rule for links does not apply to pictures, whose address reaches the block
    // unchanged.
    QTest::newRow("local picture kept for the loader to refuse")
        << u"![p](file:///etc/passwd)"_s << lines({R"(image "file:///etc/passwd" "p")"});

    // Tables: a heading row and body rows of cells holding their text, aligned by column.
    QTest::newRow("table") << u"| a | b |\n|---|---|\n| plain | **bold** |\n| `c` | x |"_s
                           << lines({"table", "  row", R"(    cell head 18 #ff444444 w700 | "a")",
                                     R"(    cell head 18 #ff444444 w700 | "b")", "  row",
                                     R"(    cell 18 #ff444444 | "plain")",
                                     R"(    cell 18 #ff444444 | "bold" w700)", "  row",
                                     R"(    cell 18 #ff444444 | "c" 15 #c8444444)",
                                     R"(    cell 18 #ff444444 | "x")"});
    // A short row is filled up to the number of columns, so the row with only "1" still has three
    // cells. The added cells take the alignment of their column like the others.
    QTest::newRow("aligned columns, a missing cell, an empty one")
        << u"| l | c | r |\n|:--|:-:|--:|\n| 1 |\n|  | 2 | 3 |"_s
        << lines({"table", "  row", R"(    cell head left 18 #ff444444 w700 | "l")",
                  R"(    cell head center 18 #ff444444 w700 | "c")",
                  R"(    cell head right 18 #ff444444 w700 | "r")", "  row",
                  R"(    cell left 18 #ff444444 | "1")", R"(    cell center 18 #ff444444)",
                  R"(    cell right 18 #ff444444)", "  row", R"(    cell left 18 #ff444444)",
                  R"(    cell center 18 #ff444444 | "2")", R"(    cell right 18 #ff444444 | "3")"});
    // A picture cannot leave its cell, so its alternative text joins the words around it in one
    // run.
    QTest::newRow("a picture in a cell is its text")
        << u"| a |\n|---|\n| x ![pic](http://i) y |"_s
        << lines({"table", "  row", R"(    cell head 18 #ff444444 w700 | "a")", "  row",
                  R"(    cell 18 #ff444444 | "x pic y")"});
    // A table may consist of its heading row alone, and a link in it is coloured like any other
    // while the cell stays bold.
    QTest::newRow("link in a cell")
        << u"| [t](http://l) |\n|---|"_s
        << lines(
               {"table", "  row", R"(    cell head 18 #ff444444 w700 | "t" #ff0a66b0 ->http://l)"});

    // Thematic breaks.
    QTest::newRow("rules") << u"a\n\n---\n\n***\nb"_s
                           << lines({R"(text 18 #ff444444 | "a")", "rule", "rule",
                                     R"(text 18 #ff444444 | "b")"});

    // HTML is shown as the characters it is made of.
    QTest::newRow("html block")
        << u"<img src=\"file:///etc/passwd\">"_s
        << lines({R"(text 18 #ff444444 | "<img src=\"file:///etc/passwd\">")"});
    // The tags are not interpreted, and they merge with the text between them into one run in the
    // plain style.
    QTest::newRow("inline html")
        << u"<a href=\"javascript:alert(1)\">x</a> <b>y</b>"_s
        << lines({R"(text 18 #ff444444 | "<a href=\"javascript:alert(1)\">x</a> <b>y</b>")"});
    QTest::newRow("html comment") << u"a <!-- b --> c"_s
                                  << lines({R"(text 18 #ff444444 | "a <!-- b --> c")"});

    // Emoji short codes.
    QTest::newRow("emoji")
        << u"hi :smile: :+1: :nope: `:smile:`"_s
        << lines({R"(text 18 #ff444444 | "hi 😄 👍 :nope: " | ":smile:" 15 #ffc02727)"});
}

void TstMarkdownBuilder::blocks() {
    QFETCH(QString, markdown);
    QFETCH(QString, expected);
    QCOMPARE(dump(markdown), expected);
}

// The dark theme changes the text colour and the red of inline code. Code in a block follows the
// text colour in both themes at alpha c8: c8444444 in the light one, c8bdbdbd here.
void TstMarkdownBuilder::themeColours() {
    QCOMPARE(dump(u"a `b`\n\n```\nc\n```"_s, true),
             lines({R"(text 18 #ffbdbdbd | "a " | "b" 15 #ffeeadad)", R"(code "c\n")",
                    R"(  text 15 #c8bdbdbd | "c")"}));
}

// The values of a row must have exactly the types of the columns, or QtTest stops with an
// assertion; a size written as 27 would be an int where a double is expected.
void TstMarkdownBuilder::styles_data() {
    QTest::addColumn<QString>("parentTag");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<double>("size");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("lineThrough");
    QTest::newRow("h1") << QString() << u"h1"_s << 27.0 << 0xFF444444u << 400 << false << false;
    QTest::newRow("h6") << QString() << u"h6"_s << 19.0 << 0xFF444444u << 400 << false << false;
    QTest::newRow("p") << QString() << u"p"_s << 18.0 << 0xFF444444u << 400 << false << false;
    QTest::newRow("li") << u"ul"_s << u"li"_s << 18.0 << 0xFF444444u << 400 << false << false;
    // The parent tag decides the colour of code: red inside p, and the fainter text colour inside
    // pre in the next row. The size is 15 in both.
    QTest::newRow("code in p") << u"p"_s << u"code"_s << 15.0 << 0xFFC02727u << 400 << false
                               << false;
    QTest::newRow("code in pre") << u"pre"_s << u"code"_s << 15.0 << 0xC8444444u << 400 << false
                                 << false;
    QTest::newRow("strong") << u"p"_s << u"strong"_s << 18.0 << 0xFF444444u << 700 << false
                            << false;
    QTest::newRow("em") << u"p"_s << u"em"_s << 18.0 << 0xFF444444u << 400 << true << false;
    QTest::newRow("del") << u"p"_s << u"del"_s << 18.0 << 0xFF444444u << 400 << false << true;
    QTest::newRow("a") << u"p"_s << u"a"_s << 18.0 << 0xFF0A66B0u << 400 << false << false;
    // A tag without a style of its own returns the style it was given unchanged.
    QTest::newRow("other") << u"p"_s << u"table"_s << 18.0 << 0xFF444444u << 400 << false << false;
}

// Asks for styles directly, starting from the light default, so a wrong value shows up here
// without a parse in between. Fields that a tag does not change must come through from that base.
void TstMarkdownBuilder::styles() {
    QFETCH(QString, parentTag);
    QFETCH(QString, tag);
    QFETCH(double, size);
    QFETCH(quint32, color);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(bool, lineThrough);
    const MdTextStyle base = MdTextStyle::defaultTextStyle(false);
    QCOMPARE(base.height, 1.8);
    const MdTextStyle style = MdTextStyle::defaultTagTextStyle(parentTag, tag, base);
    QCOMPARE(style.fontSize, size);
    QCOMPARE(style.color, color);
    QCOMPARE(style.fontWeight, weight);
    QCOMPARE(style.italic, italic);
    QCOMPARE(style.lineThrough, lineThrough);
    // A parent without a size counts as size 0.
    MdTextStyle sizeless;
    // From this base h1 gives 9, where the base of 18 gave 27 in the first row: the heading adds
    // to the size of its parent and does not replace it.
    QCOMPARE(MdTextStyle::defaultTagTextStyle(QString(), u"h1"_s, sizeless).fontSize, 9.0);
}

// decodeAll turns every valid reference into its character, unlike the text of blocks, where those
// for < and > are decoded and others stay as typed.
void TstMarkdownBuilder::characterReferences_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("named") << u"a &amp; b &lt;&gt; &quot;&copy;"_s << u"a & b <> \"©"_s;
    // Leading zeros are allowed: 65 is A and 0066 is B.
    QTest::newRow("decimal") << u"&#65;&#0066;"_s << u"AB"_s;
    QTest::newRow("hexadecimal") << u"&#x41;&#X1F600;"_s << u"A😀"_s;
    // Zero, half of a surrogate pair and a number above 10FFFF, the last code point, each become
    // one replacement character.
    QTest::newRow("zero and surrogates are replaced")
        << u"&#0;&#xD800;&#x110000;"_s << u"\uFFFD\uFFFD\uFFFD"_s;
    // A decimal reference may have up to seven digits and a hexadecimal one up to six; with one
    // more, the text stays as it was.
    QTest::newRow("too many digits") << u"&#12345678;&#x1234567;"_s << u"&#12345678;&#x1234567;"_s;
    // The closing semicolon is required even for known names, and a reference without a name or
    // digits is plain text.
    QTest::newRow("unknown and unfinished")
        << u"&bogus; &amp &; &#; &#x;"_s << u"&bogus; &amp &; &#; &#x;"_s;
    // A failed start must not swallow what follows: the first two ampersands stay, and the third
    // still begins a valid reference.
    QTest::newRow("ampersand run") << u"&&&amp;"_s << u"&&&"_s;
    // One name can stand for two code points, so the result of a single reference may not be taken
    // for one character.
    QTest::newRow("multi-character entity") << u"&NotEqualTilde;"_s << u"≂̸"_s;
}

void TstMarkdownBuilder::characterReferences() {
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(CharacterReferences::decodeAll(text), decoded);
}

void TstMarkdownBuilder::emojiShortCodes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("replaced");
    QTest::newRow("one") << u":smile:"_s << u"😄"_s;
    // Two codes can stand back to back because each has both of its colons.
    QTest::newRow("signs") << u":+1::-1:"_s << u"👍👎"_s;
    QTest::newRow("underscore") << u"a :sweat_smile: b"_s << u"a 😅 b"_s;
    // The colon after an unknown name may open the next code, so the search has to go on from that
    // colon and not behind it.
    QTest::newRow("unknown keeps its colons for the next") << u":nope:smile:"_s << u":nope😄"_s;
    QTest::newRow("capitals are no short code") << u":Smile:"_s << u":Smile:"_s;
    // The part ":30:" has the shape of a short code but no emoji belongs to it, so the time keeps
    // its colons.
    QTest::newRow("time of day") << u"at 10:30:00"_s << u"at 10:30:00"_s;
    QTest::newRow("lonely colons") << u"::: :"_s << u"::: :"_s;
}

// Works on bare text, where code spans mean nothing. That a code in backticks stays as typed is
// covered by the emoji row of blocks().
void TstMarkdownBuilder::emojiShortCodes() {
    QFETCH(QString, text);
    QFETCH(QString, replaced);
    QCOMPARE(MarkdownBuilder::replaceEmojiShortCodes(text), replaced);
}

// Each row gives a ceiling for the depth of the tree and a floor for the length of its text, so
// neither deep nesting nor dropping the content can pass. Both leave some room: the 50000 link
// openers hold 200000 characters, and 150000 of them must remain.
void TstMarkdownBuilder::hostileInputsStayBounded_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<int>("minTextLength");
    QTest::newRow("50000 brackets") << QString(50000, u'[') + QString(50000, u']') << 3 << 100000;
    QTest::newRow("50000 link openers") << (u"[a]("_s).repeated(50000) << 3 << 150000;
    QTest::newRow("50000 emphasis markers")
        << QString(50000, u'*') + u'a' + QString(50000, u'*') << 3 << 1;
    // The markers alternate so that neighbouring ones cannot be taken as one run of the same
    // character.
    QTest::newRow("alternating emphasis")
        << (u"*_"_s).repeated(25000) + u'a' + (u"_*"_s).repeated(25000) << 3 << 1;
    QTest::newRow("10000 nested quotes") << QString(10000, u'>') + u" deep"_s << 30 << 4;
    QTest::newRow("10000 nested lists") << (u"- "_s).repeated(10000) + u"deep"_s << 40 << 4;
    QString indented;
    for (int i = 0; i < 2000; ++i) {
        indented += QString(i * 2, u' ') + u"- item\n"_s;
    }
    // Each line holds the word "item" of four letters, so no line may lose its text, however deep
    // it is indented.
    QTest::newRow("2000 indented list levels") << indented << 40 << 2000 * 4;
    QString table = u"| a | b |\n|---|---|\n"_s;
    for (int i = 0; i < 30000; ++i) {
        table += u"| x | **y** |\n"_s;
    }
    // Each row holds the two letters x and y, 60000 in all, of which half must remain.
    QTest::newRow("30000-row table") << table << 3 << 30000;
    // A text without any markup has to arrive whole, as a single block of 1048576 characters.
    QTest::newRow("one line of 1 MiB") << QString(1 << 20, u'x') << 1 << (1 << 20);
    QTest::newRow("backticks") << (u"`a"_s).repeated(50000) << 1 << 50000;
    QTest::newRow("html openers") << (u"<a "_s).repeated(50000) << 1 << 100000;
}

// On failure the message shows the measured number, which QVERIFY2 would otherwise not report.
void TstMarkdownBuilder::hostileInputsStayBounded() {
    QFETCH(QString, markdown);
    QFETCH(int, maxDepth);
    QFETCH(int, minTextLength);
    const MdBlockList blocks = MarkdownBuilder::parseMarkdown(markdown, false);
    QVERIFY2(treeDepth(blocks) <= maxDepth, qPrintable(QString::number(treeDepth(blocks))));
    QVERIFY2(allText(blocks).size() >= minTextLength,
             qPrintable(QString::number(allText(blocks).size())));
}

// With a limit of 2, the third quote gets no block and its text lands beside "b" in the second
// quote. In the list, "c" and "d" would be items of level 3 and become separate text blocks under
// the item of level 2.
void TstMarkdownBuilder::nestingBeyondTheLimitIsFlattened() {
    // The box limit is far above what these texts need, so only the nesting limit can take effect.
    // Limits have to be named in the order in which they are declared, and those left out keep
    // their defaults.
    const MarkdownLimits limits{.maxNesting = 2, .maxBoxes = 200};
    const MdBlockList quotes = MarkdownBuilder(false, limits).build(u"> a\n> > b\n> > > c"_s);
    QCOMPARE(MdBlock::dump(quotes),
             lines({"quote", R"(  text 18 #ff444444 | "a")", "  quote",
                    R"(    text 18 #ff444444 | "b")", R"(    text 18 #ff444444 | "c")"}));
    const MdBlockList lists =
        MarkdownBuilder(false, limits).build(u"- a\n  - b\n    - c\n    - d"_s);
    QCOMPARE(MdBlock::dump(lists),
             lines({R"(li 1 18 #ff444444 | "a")", R"(  li 2 18 #ff444444 | "b")",
                    R"(    text 18 #ff444444 | "c")", R"(    text 18 #ff444444 | "d")"}));
}

// Code blocks, quotes and pictures draw on one common budget. Here the first code block and the
// quote use up both boxes, so "three" keeps its code style but has no box and no copy text, and
// the picture leaves its alternative text.
void TstMarkdownBuilder::boxesBeyondTheLimitArePlain() {
    const MarkdownLimits limits{.maxNesting = 10, .maxBoxes = 2};
    const MdBlockList blocks = MarkdownBuilder(false, limits)
                                   .build(u"```\none\n```\n\n> two\n\n```\nthree\n```\n\n"
                                          u"![four](http://x)"_s);
    QCOMPARE(MdBlock::dump(blocks),
             lines({R"(code "one\n")", R"(  text 15 #c8444444 | "one")", "quote",
                    R"(  text 18 #ff444444 | "two")", R"(text 15 #c8444444 | "three")",
                    R"(text 18 #ff444444 | "four")"}));
    // This asks for 3000 boxes in a mix of all three kinds, under the default limits.
    QString many;
    for (int i = 0; i < 1000; ++i) {
        many += u"```\nx\n```\n\n> q\n\n![i](http://i)\n\n"_s;
    }
    const MdBlockList bounded = MarkdownBuilder::parseMarkdown(many, false);
    // The sum must meet the limit exactly: more would mean that the kinds are counted apart, fewer
    // that boxes are refused too early.
    QCOMPARE(countKind(bounded, MdBlockKind::codeBlock) + countKind(bounded, MdBlockKind::quote) +
                 countKind(bounded, MdBlockKind::image),
             MarkdownLimits().maxBoxes);
}

// Tables past the cell limit show their cells' texts as plain blocks, in reading order.
void TstMarkdownBuilder::tableCellsBeyondTheLimitArePlain() {
    // Whole tables are accepted or refused. The first one takes 4 of the 6 cells; the second needs
    // 4 more, which makes 8, so even its heading row turns into plain blocks although two cells
    // would still fit. Its empty cell leaves no block, and heading texts stay bold.
    const MarkdownLimits limits{.maxTableCells = 6};
    const MdBlockList blocks =
        MarkdownBuilder(false, limits)
            .build(u"| a | b |\n|---|---|\n| 1 | 2 |\n\n| c | d |\n|---|---|\n| 3 |  |"_s);
    QCOMPARE(MdBlock::dump(blocks),
             lines({"table", "  row", R"(    cell head 18 #ff444444 w700 | "a")",
                    R"(    cell head 18 #ff444444 w700 | "b")", "  row",
                    R"(    cell 18 #ff444444 | "1")", R"(    cell 18 #ff444444 | "2")",
                    R"(text 18 #ff444444 w700 | "c")", R"(text 18 #ff444444 w700 | "d")",
                    R"(text 18 #ff444444 | "3")"}));
}

void TstMarkdownBuilder::invalidUtf8() {
    // The bytes cover several ways to break UTF-8: values that never occur in it, lead bytes whose
    // followers are missing, a follower without a lead, and an encoded surrogate in the code
    // block. When editing, keep digits and the letters a to f from directly following an escape,
    // since a hexadecimal escape takes in all of them.
    const QByteArray bytes(
        "a \xff\xfe *b* \xc3 `\xe2\x82` [\x80](http://\xf0\x9f)\n\n```\n\xed\xa0\x80\n```");
    const MdBlockList blocks = MarkdownBuilder(false).buildUtf8(bytes);
    // The broken bytes must not disturb the structure: there is still one paragraph and one code
    // block.
    QCOMPARE(blocks.size(), size_t(2));
    QVERIFY(allText(blocks).contains(u"\uFFFD"_s));
    QVERIFY(allText(blocks).contains(u'b'));
}

// Below the nesting limit quotes, lists and items get no blocks of their own: each item's text
// is a block of its own, in the order of the text, under the deepest block allowed.
void TstMarkdownBuilder::flattened_data() {
    // The expected dumps hold for a nesting limit of 1, which flattened() sets, so only the
    // outermost quote or list gets blocks of its own.
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QString>("expected");
    // The two paragraphs of the third item share a block, joined by a line feed, while "d" starts
    // a new one. The outer item "e" follows at its usual level.
    QTest::newRow("items in the order of the text")
        << u"- a\n  - b\n    - c\n\n      c2\n  - d\n- e"_s
        << lines({"column", R"(  li 1 18 #ff444444 | "a")", R"(    text 18 #ff444444 | "b")",
                  R"(    text 18 #ff444444 | "c\nc2")", R"(    text 18 #ff444444 | "d")",
                  R"(  li 1 18 #ff444444 | "e")"});
    // The quote takes the only level there is, so even the first list is flattened, and all four
    // texts become direct children of the quote.
    QTest::newRow("quotes and lists mixed")
        << u"> a\n> - b\n>   > c\n>   > - d"_s
        << lines({"quote", R"(  text 18 #ff444444 | "a")", R"(  text 18 #ff444444 | "b")",
                  R"(  text 18 #ff444444 | "c")", R"(  text 18 #ff444444 | "d")"});
    // Losing the item's block does not cost the runs their styles or the link its address. The
    // code has the fainter text colour here, not the red it has in a paragraph.
    QTest::newRow("inline styles and links")
        << u"- a\n  - *b* [c](http://c) `d`"_s
        << lines({R"(li 1 18 #ff444444 | "a")",
                  R"(  text 18 #ff444444 | "b" i | " " | "c" #ff0a66b0 ->http://c | " ")"
                  R"( | "d" 15 #c8444444)"});
    // The nesting limit does not touch code blocks; they count against the box limit, which is far
    // from reached here.
    QTest::newRow("code keeps its box")
        << u"- a\n  - b\n\n    ```\n    x\n    ```"_s
        << lines({R"(li 1 18 #ff444444 | "a")", R"(  text 18 #ff444444 | "b")", R"(  code "x\n")",
                  R"(    text 15 #c8444444 | "x")"});
    // As without flattening, the text before the picture and the picture itself come out ahead of
    // the list, and the rest of the inner item stays under "a".
    QTest::newRow("picture splits the item")
        << u"- a\n  - b ![i](http://i) c"_s
        << lines({R"(rich 18 #ff444444 | "b ")", R"(image "http://i" "i")",
                  R"(li 1 18 #ff444444 | "a")", R"(  text 18 #ff444444 | " c")"});
    // The larger size must end with its item: "b" has 27, and "c" is back at 18.
    QTest::newRow("heading joins its item")
        << u"- a\n  - # b\n  - c"_s
        << lines({R"(li 1 18 #ff444444 | "a")", R"(  text 18 #ff444444 | "b" 27)",
                  R"(  text 18 #ff444444 | "c")"});
    // Emphasis within the same emphasis changes nothing, so "a b c" is one bold run. The end of
    // the inner one must not end the outer one either: " w" is still italic after the inner pair
    // closes.
    QTest::newRow("emphasis inside the same emphasis")
        << u"**a **b** c** *x *y `z`* w*"_s
        << lines({R"(text 18 #ff444444 | "a b c" w700 | " " | "x y " i | "z" 15 #c8444444 i)"
                  R"( | " w" i)"});
}

void TstMarkdownBuilder::flattened() {
    QFETCH(QString, markdown);
    QFETCH(QString, expected);
    // Only the nesting limit is low; the box limit stays out of the way of the code and picture
    // rows.
    const MarkdownLimits limits{.maxNesting = 1, .maxBoxes = 200};
    QCOMPARE(MdBlock::dump(MarkdownBuilder(false, limits).build(markdown)), expected);
}

void TstMarkdownBuilder::deepInputsHoldFewElements_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("minTextLength");
    QTest::newRow("50000 emphasis markers")
        << QString(50000, u'*') + u'a' + QString(50000, u'*') << 1;
    QTest::newRow("alternating emphasis")
        << (u"*_"_s).repeated(25000) + u'a' + (u"_*"_s).repeated(25000) << 1;
    QTest::newRow("10000 nested quotes") << QString(10000, u'>') + u" deep"_s << 4;
    QTest::newRow("10000 nested lists") << (u"- "_s).repeated(10000) + u"deep"_s << 4;
    // Every repetition opens a quote and a list, so this alternates both kinds over 10000 levels.
    QTest::newRow("quotes in lists in quotes") << (u"> - "_s).repeated(5000) + u"deep"_s << 4;
    QString indented;
    for (int i = 0; i < 2000; ++i) {
        indented += QString(i * 2, u' ') + u"- item *em* **strong**\n"_s;
    }
    // A line shows "item em strong", which is 14 characters once the emphasis markers are gone.
    QTest::newRow("2000 indented list levels") << indented << 2000 * 14;
}

// An element held for every level of nesting costs memory with the depth of the text, and in
// the hundreds of thousands of levels of a hostile text, more time than parsing it.
void TstMarkdownBuilder::deepInputsHoldFewElements() {
    QFETCH(QString, markdown);
    QFETCH(int, minTextLength);
    // The builder is kept in a variable because the deepest stack is read from it after the build;
    // the static parseMarkdown returns only the blocks.
    MarkdownBuilder builder(false);
    const MdBlockList blocks = builder.build(markdown);
    // The bound depends on the nesting limit alone and not on the input, so it holds equally for
    // 2000 levels and for 50000 markers.
    QVERIFY2(builder.deepestElementStack() <= 4 * MarkdownLimits().maxNesting,
             qPrintable(QString::number(builder.deepestElementStack())));
    // A small stack must not be bought by skipping the text inside the deep levels.
    QVERIFY(allText(blocks).size() >= minTextLength);
}

// Parsing and styling need no window, so these tests also run without a display.
QTEST_GUILESS_MAIN(TstMarkdownBuilder)
#include "tst_markdown_builder.moc"
