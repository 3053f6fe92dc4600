/*
 * Renders markdown into real widgets and checks the result from the outside: the text and formats
 * of each view, the order of the boxes in the column, painted pixels, mouse and keyboard input,
 * the clipboard, screen-reader interfaces and how often text is laid out. Many tests go through
 * one fixture that opens a preview in an active window and records the links, pictures and copies
 * its callbacks report. The theme is state shared by the whole process, so tests that change it
 * affect whatever is shown next. Table-driven tests pair some markdown with what must be shown for
 * it.
 */
#include "markdown_renderer/markdown.h"
#include "markdown_renderer/markdown_builder.h"
#include "markdown_renderer/md_preview.h"
#include "markdown_renderer/md_text_view.h"
#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "widgets/dde_button.h"

#include "support/gui_test_environment.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextFragment>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The callbacks write into this object through its own address, so a Rendered has to stay where it
// was built and must not be moved. The lists are declared before the preview, so the widgets are
// destroyed first and no callback can meet a list that is already gone.
struct Rendered {
    QStringList links;
    QStringList images;
    int copied = 0;
    std::unique_ptr<MdPreview> preview;

    explicit Rendered(const QString& markdown, int width = 600) {
        MarkdownActions actions;
        actions.onTapLink = [this](const QString& href) { links << href; };
        actions.imageBuilder = [this](const QString& src, const QString& alt) -> QWidget* {
            images << src;
            auto* label = new QLabel(alt);
            label->setObjectName(u"picture"_s);
            label->setFixedHeight(50);
            return label;
        };
        actions.onCodeCopied = [this] { ++copied; };
        preview = std::make_unique<MdPreview>(markdown, QMargins(15, 0, 0, 0), actions);
        preview->resize(width, 800);
        preview->show();
        preview->activateWindow();
        // Keyboard focus and shortcuts reach only an active window, so tests that type need this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(preview.get()));
    }

    // Views nested in code blocks, quotes and tables are found too, parents before their children.
    QList<MdTextView*> texts() const { return preview->findChildren<MdTextView*>(); }
    MdTextView* text(int i = 0) const { return texts().value(i); }
    // The controls of the top-level column, in order, by object name.
    QStringList column() const {
        QStringList names;
        QLayout* layout = preview->markdown()->layout();
        for (int i = 0; i < layout->count(); ++i) {
            // Items without a widget, such as spacing, have no name to list; a widget without a
            // name gives an empty string.
            if (QWidget* widget = layout->itemAt(i)->widget()) {
                names << widget->objectName();
            }
        }
        return names;
    }
};

// The pointer rests at a place of the view long enough for a tip.
void restPointer(MdTextView* view, QPoint at) {
    // The event is sent directly, which skips the hover delay a real pointer would have to sit
    // through.
    QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &help);
}

QTextCharFormat formatAt(MdTextView* view, int position) {
    QTextCursor cursor(view->document());
    // A cursor reports the format of the character before it, so the one at index 0 is read from
    // position 1.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

void applyTheme(bool dark) {
    Theme::apply(
        Theme::resolve(dark ? BrightnessMode::dark : BrightnessMode::light, dark, std::nullopt));
}

} // namespace

class TstMdPreview : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<GuiTestEnvironment>(
            GuiTestEnvironment::Options{.theme = std::nullopt});
        applyTheme(false);
    }

    // Runs after a failed test too, so a dark theme left behind cannot change the colours the next
    // test expects.
    void cleanup() { applyTheme(false); }

    void textStyles_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QRgb>("color");
        QTest::addColumn<bool>("bold");
        // Headings stand out by size alone: the bold flag is false for them.
        QTest::newRow("h1") << u"# Title"_s << u"Title"_s << 27 << 0xFF444444u << false;
        QTest::newRow("h6") << u"###### Six"_s << u"Six"_s << 19 << 0xFF444444u << false;
        QTest::newRow("paragraph") << u"plain"_s << u"plain"_s << 18 << 0xFF444444u << false;
        QTest::newRow("inline code") << u"run `ls` now"_s << u"ls"_s << 15 << 0xFFC02727u << false;
        QTest::newRow("strong") << u"a **b**"_s << u"b"_s << 18 << 0xFF444444u << true;
        QTest::newRow("link") << u"[go](http://x)"_s << u"go"_s << 18 << 0xFF0A66B0u << false;
    }

    void textStyles() {
        QFETCH(QString, markdown);
        QFETCH(QString, word);
        QFETCH(int, pixelSize);
        QFETCH(QRgb, color);
        QFETCH(bool, bold);
        Rendered rendered(markdown);
        MdTextView* view = rendered.text();
        QVERIFY(view);
        // The plain text and the document count positions alike, so an index into one serves as a
        // place in the other.
        const int at = int(view->plainText().indexOf(word));
        QVERIFY(at >= 0);
        const QTextCharFormat format = formatAt(view, at);
        QCOMPARE(format.font().pixelSize(), pixelSize);
        QCOMPARE(format.foreground().color().rgba(), color);
        QCOMPARE(format.font().bold(), bold);
    }

    void consecutiveTextSharesOneView() {
        // Heading, paragraph and list items run into one view, with a paragraph for each; the code
        // block interrupts them and, having no object name, appears in the column as an empty
        // string.
        Rendered rendered(u"# a\n\nb\n\n- c\n- d\n\n```\ne\n```\n\nf"_s);
        QCOMPARE(rendered.column(), (QStringList{u"mdText"_s, QString(), u"mdText"_s}));
        QCOMPARE(rendered.text(0)->plainText(), u"a\nb\nc\nd"_s);
        QCOMPARE(rendered.text(0)->paragraphCount(), 4);
    }

    void darkTheme() {
        // The preview is built under the dark theme; then the theme changes while it is already
        // shown, and its text has to take on the new colour.
        applyTheme(true);
        Rendered rendered(u"text"_s);
        QCOMPARE(formatAt(rendered.text(), 0).foreground().color().rgba(), 0xFFBDBDBDu);
        applyTheme(false);
        QTRY_COMPARE(formatAt(rendered.text(), 0).foreground().color().rgba(), 0xFF444444u);
    }

    void listsIndentByLevel() {
        Rendered rendered(u"- a\n  - b\n    - c\n- d"_s);
        MdTextView* view = rendered.text();
        QCOMPARE(view->plainText(), u"a\nb\nc\nd"_s);
        // Each level adds 26: 8, 8 + 26 = 34, 34 + 26 = 60, then back to 8 for the outer item. The
        // item's text starts 18 right of that, which leaves 8 between it and the bullet of 10.
        const int lefts[] = {8, 34, 60, 8};
        for (int paragraph = 0; paragraph < 4; ++paragraph) {
            const QRectF bullet = view->bulletRect(paragraph);
            QCOMPARE(bullet.left(), qreal(lefts[paragraph]));
            QCOMPARE(bullet.width(), 10.0);
            const QTextBlock block = view->document()->findBlockByNumber(paragraph);
            QCOMPARE(block.blockFormat().leftMargin(), qreal(lefts[paragraph] + 18));
            // The bullet sits (size × 2 − 10) / 2.2 below the item's top.
            QCOMPARE(bullet.top() - block.layout()->position().y(), (18.0 * 2 - 10) / 2.2);
        }
        // The bullet is painted in the item's text colour.
        const QImage painted = view->grab().toImage();
        const QPoint centre = view->bulletRect(0).center().toPoint();
        QCOMPARE(painted.pixelColor(centre).rgba(), 0xFF444444u);
    }

    // A numbered list shows its numbers as part of its text, from its start; the texts of one
    // list start at one place however wide their numbers, and wrapped lines start there too.
    void numberedListsShowTheirNumbers() {
        // The list starts at 9 so that its numbers differ in width. U+2007 is a space as wide as a
        // digit: put before "9." it makes up for the digit that "10." has more.
        Rendered rendered(u"9. nine\n10. ten, long enough to wrap onto a second line at this "
                          u"width of the preview\n\n    1. nested"_s,
                          300);
        MdTextView* view = rendered.text();
        QCOMPARE(view->plainText(),
                 u"\u20079. nine\n10. ten, long enough to wrap onto a second line at this width of "
                 u"the preview\n1. nested"_s);
        // Line positions exist only once the text is laid out, which is put off until needed.
        view->ensureLaidOut();
        // Gives the x of a word in the document: the place of its paragraph plus the place of the
        // word within its line.
        const auto textStart = [view](int paragraph, const QString& word) {
            const QTextBlock block = view->document()->findBlockByNumber(paragraph);
            const int at = int(block.text().indexOf(word));
            const QTextLine line = block.layout()->lineForTextPosition(at);
            return block.layout()->position().x() + line.cursorToX(at);
        };
        QCOMPARE(textStart(0, u"nine"_s), textStart(1, u"ten"_s));
        const QTextBlock ten = view->document()->findBlockByNumber(1);
        QVERIFY(ten.layout()->lineCount() > 1);
        QCOMPARE(ten.layout()->position().x() + ten.layout()->lineAt(1).x(),
                 textStart(1, u"ten"_s));
        QVERIFY(textStart(2, u"nested"_s) > textStart(0, u"nine"_s));
        QVERIFY(view->bulletRect(0).isEmpty());
    }

    // A table shows its cells in a grid, the heading row bold, each column aligned as the
    // table says; a table too wide for the column scrolls sideways, the text around it does
    // not. A rule is a line of its own.
    void tablesAndRules() {
        Rendered rendered(u"before\n\n| name | count |\n|:--|--:|\n| **one** | 1 |\n"
                          u"| [two](http://two) | 22 |\n\n---\n\nafter"_s);
        QCOMPARE(rendered.column(),
                 (QStringList{u"mdText"_s, u"mdTable"_s, u"mdRule"_s, u"mdText"_s}));
        auto* table = rendered.preview->findChild<MdTable*>();
        QVERIFY(table);
        // The table is a scroll area around an ordinary text view, so its cells can be read and
        // searched like other text.
        MdTextView* cells = table->view();
        QVERIFY(cells->plainText().contains(u"name"_s));
        QVERIFY(cells->plainText().contains(u"22"_s));
        const int name = int(cells->plainText().indexOf(u"name"_s));
        QVERIFY(formatAt(cells, name).font().bold());
        QCOMPARE(cells->links().size(), size_t(1));
        QCOMPARE(cells->links().front().href, u"http://two"_s);
        // This table fits, so it must take no height for a scroll bar; the height shown is the one
        // it asks for at its width.
        QVERIFY(!table->horizontalScrollBar()->isVisible());
        QCOMPARE(table->height(), table->heightForWidth(table->width()));
        // Each column is aligned as its delimiter row says.
        QCOMPARE(cells->document()->find(u"22"_s).block().blockFormat().alignment(),
                 Qt::AlignRight);
        QCOMPARE(cells->document()->find(u"one"_s).block().blockFormat().alignment(),
                 Qt::AlignLeft);
        QDir().mkpath(QStringLiteral(SWIPELOOM_ARTIFACT_DIR));
        rendered.preview->grab().save(QStringLiteral(SWIPELOOM_ARTIFACT_DIR) +
                                      u"/markdown-table.png"_s);

        Rendered wide(u"| a | b | c |\n|---|---|---|\n| Donaudampfschifffahrtsgesellschaft | "
                      u"Rindfleischetikettierungsüberwachungsaufgabenübertragungsgesetz | x |"_s,
                      300);
        auto* wideTable = wide.preview->findChild<MdTable*>();
        QVERIFY(wideTable);
        QTRY_VERIFY(wideTable->horizontalScrollBar()->maximum() > 0);
        QVERIFY(wideTable->view()->width() > wideTable->viewport()->width());
        QVERIFY(wide.preview->markdown()->width() <= 300);
    }

    // A code block shows and copies what its author wrote: references stay as typed, and the
    // copy ends with the last line's line feed.
    void codeBlockCopiesTheAuthorsText() {
        // In a paragraph these references would turn into characters; in a code block they must
        // not.
        Rendered rendered(u"```\necho \"&lt;b&gt;\" &amp;&amp; ls\n```"_s);
        auto* box = rendered.preview->findChild<MdCodeBlock*>();
        QVERIFY(box);
        QCOMPARE(rendered.text()->plainText(), u"echo \"&lt;b&gt;\" &amp;&amp; ls"_s);
        DButton* copy = box->copyButton();
        QVERIFY(copy->isVisible());
        QVERIFY(copy->geometry().right() <= box->width() - 10);
        QCOMPARE(copy->geometry().top(), 10);
        // An emptied clipboard rules out that text from an earlier test passes for the copy.
        QApplication::clipboard()->clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), u"echo \"&lt;b&gt;\" &amp;&amp; ls\n"_s);
        QCOMPARE(rendered.copied, 1);
        // Named for screen readers and pressed from the keyboard too.
        QCOMPARE(copy->accessibleName(), u"Copy code"_s);
        // Space on the focused button has to take the same path as the click, so the count goes
        // from 1 to 2.
        copy->setFocus(Qt::TabFocusReason);
        QTest::keyClick(copy, Qt::Key_Space);
        QTRY_COMPARE(rendered.copied, 2);
    }

    void codeBoxLooks() {
        for (const bool dark : {false, true}) {
            applyTheme(dark);
            Rendered rendered(u"```\nx\n```"_s);
            auto* box = rendered.preview->findChild<MdCodeBlock*>();
            const QImage painted = box->grab().toImage();
            // The point is near the bottom edge, away from the single letter, so it shows the box
            // and not text.
            QCOMPARE(painted.pixelColor(20, box->height() - 3).rgba(),
                     dark ? 0xFF111111u : 0xFFEEEEEEu);
            // 15 of space on its right.
            QCOMPARE(rendered.preview->markdown()->width() -
                         box->mapTo(rendered.preview->markdown(), QPoint(box->width(), 0)).x(),
                     15);
        }
    }

    void quoteHasItsBar() {
        // The inner quote is a child of the outer one, and findChildren() lists parents first, so
        // first() is the outer.
        Rendered rendered(u"> quoted\n> > inner"_s);
        const QList<MdQuote*> quotes = rendered.preview->findChildren<MdQuote*>();
        QCOMPARE(quotes.size(), 2);
        const QImage painted = quotes.first()->grab().toImage();
        // 3 from the left lies within the bar; the contents start at 19, clear of it.
        QCOMPARE(painted.pixelColor(3, painted.height() / 2).rgba(), 0xFFBDBDBDu);
        QCOMPARE(quotes.first()->layout()->contentsMargins().left(), 19);
    }

    void imageSplitsItsParagraph() {
        Rendered rendered(u"before ![alt](http://i.example/a.png) after"_s);
        // The builder gets the address as written, and its widget takes the picture's place in the
        // column.
        QCOMPARE(rendered.images, QStringList{u"http://i.example/a.png"_s});
        QCOMPARE(rendered.column(), (QStringList{u"mdText"_s, u"picture"_s, u"mdText"_s}));
        // The spaces around the picture stay with the text on either side of it.
        QCOMPARE(rendered.text(0)->plainText(), u"before "_s);
        QCOMPARE(rendered.text(1)->plainText(), u" after"_s);
    }

    void tappedLink() {
        // An address outside code has its references decoded, so &amp; arrives at the callback as
        // a plain &.
        Rendered rendered(u"see [the manual](https://example.org/a?b=1&amp;c=2) now"_s);
        MdTextView* view = rendered.text();
        QCOMPARE(view->links().size(), size_t(1));
        const QRect link = view->linkRect(0);
        QVERIFY(!link.isEmpty());
        QTest::mouseClick(view, Qt::LeftButton, {}, link.center());
        QCOMPARE(rendered.links, QStringList{u"https://example.org/a?b=1&c=2"_s});
        // A click beside the link opens nothing.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(2, link.center().y()));
        QCOMPARE(rendered.links.size(), 1);
    }

    void linksByKeyboard() {
        QWidget window;
        // Gives the focus a place to come from, so the first Tab enters the text from outside.
        auto* before = new QLineEdit(&window);
        QStringList links;
        MarkdownActions actions;
        actions.onTapLink = [&links](const QString& href) { links << href; };
        auto* preview =
            new MdPreview(u"[one](http://1) and [two](http://2)"_s, QMargins(), actions, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(preview);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        MdTextView* view = preview->findChild<MdTextView*>();
        QVERIFY(view->focusPolicy() & Qt::TabFocus);
        // Were the scroll area a tab stop as well, the keyboard would halt once on nothing before
        // reaching the links.
        QVERIFY(!(preview->focusPolicy() & Qt::TabFocus));
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(view->hasFocus());
        // Entering by Tab picks the first link at once; a further Tab steps to the next, and
        // Return and Space both open the one that is picked.
        QCOMPARE(view->focusedLink(), 0);
        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClick(view, Qt::Key_Tab);
        QCOMPARE(view->focusedLink(), 1);
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(links, (QStringList{u"http://1"_s, u"http://2"_s}));
        // Past the last link the focus leaves the text.
        QTest::keyClick(view, Qt::Key_Tab);
        QVERIFY(!view->hasFocus());
    }

    void screenReadersReadTextAndLinks() {
        Rendered rendered(u"Read [the manual](http://m) first"_s);
        MdTextView* view = rendered.text();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
        QVERIFY(iface);
        QVERIFY(iface->textInterface());
        QCOMPARE(iface->textInterface()->text(0, iface->textInterface()->characterCount()),
                 u"Read the manual first"_s);
        QCOMPARE(iface->text(QAccessible::Name), u"Read the manual first"_s);
        QCOMPARE(iface->childCount(), 1);
        // The text is one object and its links are children of it, each with its label as name and
        // its address as value.
        QAccessibleInterface* link = iface->child(0);
        QCOMPARE(link->role(), QAccessible::Link);
        QCOMPARE(link->text(QAccessible::Name), u"the manual"_s);
        QCOMPARE(link->text(QAccessible::Value), u"http://m"_s);
        QCOMPARE(link->parent(), iface);
        QVERIFY(!link->rect().isEmpty());
        // Pressing through the accessibility interface has to end in the same callback as a mouse
        // click.
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(rendered.links, QStringList{u"http://m"_s});
        int start = 0;
        int end = 0;
        // Offset 6 is the "h" of "the", which covers 5 to 7 after "Read "; the whole word must
        // come back.
        QCOMPARE(iface->textInterface()->textAtOffset(6, QAccessible::WordBoundary, &start, &end),
                 u"the"_s);
    }

    void selectAndCopy() {
        Rendered rendered(u"alpha beta gamma"_s);
        MdTextView* view = rendered.text();
        const QTextBlock block = view->document()->firstBlock();
        const QTextLine line = block.layout()->lineAt(0);
        // In "alpha beta gamma" the word beta covers offsets 6 to 9, so the drag goes from the
        // edge before 6 to the edge before 10. The extra pixel keeps the press inside the "b"; the
        // height is the middle of the line.
        const QPoint from(int(line.cursorToX(6)) + 1, int(line.y() + line.height() / 2));
        const QPoint to(int(line.cursorToX(10)), from.y());
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, to);
        // A move counts as dragging only while a button is held, so this one states the left
        // button itself.
        QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        QCOMPARE(view->selectedText(), u"beta"_s);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), u"beta"_s);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view->selectedText(), u"alpha beta gamma"_s);
    }

    void longWordsBreakButCopyWhole() {
        // With no space in it the word cannot wrap the usual way and has to break between letters.
        // The breaks must exist in the layout only: one that got into the text would show up in
        // the copy, the link's label or the accessible name.
        const QString word(300, u'w');
        Rendered rendered(word + u" ["_s + word + u"](http://x)"_s, 300);
        MdTextView* view = rendered.text();
        QVERIFY(view->document()->firstBlock().layout()->lineCount() > 3);
        view->selectAll();
        QCOMPARE(view->selectedText(), word + u' ' + word);
        QCOMPARE(view->links().front().text, word);
        QCOMPARE(QAccessible::queryAccessibleInterface(view)->text(QAccessible::Name),
                 word + u' ' + word);
    }

    void hostileTextShowsLiterally_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("img tag") << u"<img src=\"file:///etc/passwd\">"_s
                                 << u"<img src=\"file:///etc/passwd\">"_s;
        QTest::newRow("script link") << u"<a href=\"javascript:alert(1)\">x</a>"_s
                                     << u"<a href=\"javascript:alert(1)\">x</a>"_s;
        QTest::newRow("bold tag") << u"<b>not bold</b>"_s << u"<b>not bold</b>"_s;
        // References are decoded, yet the tag they spell is still shown as characters and not
        // obeyed.
        QTest::newRow("rich text markup") << u"<font color=red>x</font> &lt;i&gt;y&lt;/i&gt;"_s
                                          << u"<font color=red>x</font> <i>y</i>"_s;
    }

    void hostileTextShowsLiterally() {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        Rendered rendered(markdown);
        QCOMPARE(rendered.text()->plainText(), shown);
        // The image tag must ask for no picture, and the link tag must yield no link.
        QVERIFY(rendered.images.isEmpty());
        QVERIFY(rendered.text()->links().empty());
        // Had a tag been obeyed, its letters would be gone from the text or carry its format.
        for (int i = 0; i < shown.size(); ++i) {
            QVERIFY(!formatAt(rendered.text(), i).font().bold());
        }
    }

    void refusedLinksAreText_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("script") << u"a [click](javascript:alert(1)) b"_s << u"a click b"_s;
        // &#x53; is the letter S, so the scheme is judged after references are decoded and without
        // regard to case.
        QTest::newRow("script in capitals and references")
            << u"[x](JaVa&#x53;cript:alert(1))"_s << u"x"_s;
        QTest::newRow("script autolink") << u"<javascript:alert(1)>"_s << u"javascript:alert(1)"_s;
        QTest::newRow("local file") << u"[passwords](file:///etc/passwd)"_s << u"passwords"_s;
        QTest::newRow("data") << u"[x](data:text/html;base64,PHNjcmlwdD4=)"_s << u"x"_s;
        QTest::newRow("relative") << u"[up](../../x)"_s << u"up"_s;
        QTest::newRow("no address") << u"[empty]()"_s << u"empty"_s;
        // Each cell is a paragraph of its own, so the two cells read as two lines.
        QTest::newRow("in a table") << u"| a |\n|---|\n| [t](file:///x) |"_s << u"a\nt"_s;
    }

    // A link the program would not open looks and behaves as the text around it.
    void refusedLinksAreText() {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        Rendered rendered(markdown);
        MdTextView* view = rendered.text();
        QVERIFY(view);
        QCOMPARE(view->plainText().trimmed(), shown);
        QVERIFY(view->links().empty());
        QCOMPARE(QAccessible::queryAccessibleInterface(view)->childCount(), 0);
        // Without links there is nothing to step to, so the text is no tab stop, but a click still
        // focuses it, which copying by keyboard needs.
        QCOMPARE(view->focusPolicy(), Qt::ClickFocus);
        // characterCount() includes the closing paragraph mark, hence one less; formatAt() adds
        // one, so the last position read is still valid.
        for (int i = 0; i + 1 < view->document()->characterCount(); ++i) {
            const QTextCharFormat format = formatAt(view, i);
            QVERIFY(!format.isAnchor());
            QVERIFY(!format.fontUnderline());
            QVERIFY(format.foreground().color() != QColor::fromRgba(MdTextStyle::lightLinkColor));
        }
        // Over the text the pointer stays the text's, and a click opens nothing.
        const QPoint middle = view->rect().center();
        QTest::mouseMove(view, QPoint(3, 3));
        QTest::mouseMove(view, middle);
        QCOMPARE(view->cursor().shape(), Qt::IBeamCursor);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(rendered.links.isEmpty());
    }

    void linkTargetShowsBeforeTheClick_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("target");
        QTest::newRow("text naming another address")
            << u"[https://bank.example](https://evil.example/login)"_s
            << u"https://evil.example/login"_s;
        // The second letter of the host is the Cyrillic U+0430, which looks like a Latin a; the
        // encoded form of the name makes the difference visible.
        QTest::newRow("look-alike host")
            << u"[x](https://b\u0430nk.example/)"_s << u"https://xn--bnk-6cd.example/"_s;
        // U+202E turns the direction of what follows, so shown raw it would make the end of the
        // name read backwards. Its UTF-8 bytes E2 80 AE are shown percent-encoded instead.
        QTest::newRow("right-to-left override")
            << u"[x](https://a.example/\u202Etxt.exe)"_s << u"https://a.example/%E2%80%AEtxt.exe"_s;
        // Encoded angle brackets also keep the tip from being taken for rich text, which a tool
        // tip guesses from its contents.
        QTest::newRow("markup in the address") << u"[x](https://a.example/<b>bold</b>)"_s
                                               << u"https://a.example/%3Cb%3Ebold%3C/b%3E"_s;
        QTest::newRow("mail") << u"write to c@d.example"_s << u"mailto:c@d.example"_s;
    }

    // The pointer over a link and a screen reader both tell where the link goes, as the
    // program will open it, before anything is opened.
    void linkTargetShowsBeforeTheClick() {
        QFETCH(QString, markdown);
        QFETCH(QString, target);
        Rendered rendered(markdown);
        MdTextView* view = rendered.text();
        QCOMPARE(view->links().size(), size_t(1));
        restPointer(view, view->linkRect(0).center());
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), target);
        QVERIFY(!Qt::mightBeRichText(QToolTip::text()));
        QAccessibleInterface* link = QAccessible::queryAccessibleInterface(view)->child(0);
        QCOMPARE(link->text(QAccessible::Description), target);
        QVERIFY(rendered.links.isEmpty());
        // Away from the link the tip goes.
        restPointer(view, QPoint(view->width() - 2, view->height() - 2));
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void longLinkTargetsShowBothEnds() {
        // The target is over 5000 characters long; the tip keeps its host and its end and drops
        // from the middle, staying under 300.
        const QString path(5000, u'p');
        Rendered rendered(u"[x](https://host.example/"_s + path + u"/end)"_s);
        MdTextView* view = rendered.text();
        restPointer(view, view->linkRect(0).center());
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().size() < 300);
        QVERIFY(QToolTip::text().startsWith(u"https://host.example/"_s));
        QVERIFY(QToolTip::text().endsWith(u"/end"_s));
        // A screen reader has it whole.
        QCOMPARE(
            QAccessible::queryAccessibleInterface(view)->child(0)->text(QAccessible::Description),
            u"https://host.example/"_s + path + u"/end"_s);
    }

    void manyBlocksStayFewControls() {
        QString many;
        for (int i = 0; i < 1000; ++i) {
            many += u"para\n\n```\nx\n```\n\n> q\n\n"_s;
        }
        Rendered rendered(many);
        const int boxes = int(rendered.preview->findChildren<MdCodeBlock*>().size() +
                              rendered.preview->findChildren<MdQuote*>().size());
        // The text asks for 2000 boxes, a code block and a quote 1000 times over, but they stop at
        // 200. Those leave at most 201 runs of text between and around them; with the 200 texts
        // inside, that makes 401 = 2 × 200 + 1.
        QCOMPARE(boxes, 200);
        // A text run between two boxes, and one inside each box.
        QVERIFY(rendered.texts().size() <= 2 * 200 + 1);
    }

    void longTextIsParsedInTheBackground() {
        QString longText;
        // Stops as soon as the text is longer than the threshold, so the test follows if that
        // constant changes.
        while (longText.size() <= MdPreview::backgroundParseSize) {
            longText += u"# heading\n\nsome paragraph text with *emphasis*\n\n"_s;
        }
        MdPreview preview(longText, QMargins(15, 0, 0, 0), MarkdownActions{});
        // Parsed on a worker: nothing is shown before the event loop has run to hear it is done
        // (a check after showing the window would race the worker).
        QVERIFY(!preview.markdown());
        preview.resize(600, 800);
        preview.show();
        QTRY_VERIFY(preview.markdown());
        const QList<MdTextView*> texts = preview.findChildren<MdTextView*>();
        QCOMPARE(texts.size(), 1);
        QVERIFY(texts.front()->plainText().startsWith(u"heading\nsome paragraph"_s));
    }

    // Laying text out is most of what rendering costs: a size hint lays nothing out, and a
    // height asked again at a width already seen is not laid out again.
    void sizeHintLaysNothingOut() {
        Markdown markdown(MarkdownBuilder::parseMarkdown(
                              u"# a\n\nsome words\n\n- b\n- c\n\n```\nd\n```\n\n> e"_s, false),
                          MarkdownActions{});
        // One view each for the top-level text, the code block and the quote.
        const QList<MdTextView*> views = markdown.findChildren<MdTextView*>();
        QCOMPARE(views.size(), 3);
        QVERIFY(markdown.sizeHint().height() > 0);
        for (MdTextView* view : views) {
            // A negative text width means that none has been set, so the hint above was reached
            // without laying the text out.
            QVERIFY(view->document()->textWidth() < 0);
            QVERIFY(view->sizeHint().height() > 0);
        }
        const int wide = markdown.heightForWidth(500);
        for (MdTextView* view : views) {
            QVERIFY(view->document()->textWidth() > 0);
        }
        const int narrow = markdown.heightForWidth(60);
        QVERIFY(narrow > wide);
        // After the narrow request the document is left at the narrow width. Asking for 500 again
        // must return the first height and leave that width alone, which shows that the height was
        // remembered and not worked out anew.
        const qreal narrowWidth = views.first()->document()->textWidth();
        QCOMPARE(markdown.heightForWidth(500), wide);
        QCOMPARE(views.first()->document()->textWidth(), narrowWidth);
    }

    // A scrolling area lays its content out at its full width and again beside its scroll bar
    // once it finds the bar needed; text surely taller than the area gets the bar first and is
    // laid out at one width only. Whatever the way, the text is shown laid out at its width.
    void textIsLaidOutAtTheWidthShown_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("scrolls");
        QString tall;
        for (int i = 0; i < 60; ++i) {
            tall += u"Paragraph with [a link](http://x) and `code`.\n\n- item\n\n"_s;
        }
        QTest::newRow("taller than the area") << tall << true;
        QTest::newRow("fits") << u"# short\n\nA few words."_s << false;
    }

    void textIsLaidOutAtTheWidthShown() {
        QFETCH(QString, markdown);
        QFETCH(bool, scrolls);
        auto preview =
            std::make_unique<MdPreview>(markdown, QMargins(15, 0, 0, 0), MarkdownActions{});
        MdTextView* view = preview->findChild<MdTextView*>();
        QVERIFY(view);
        // Creating the layout lays the text out unwrapped; the widths after it are counted.
        QList<qreal> widths;
        connect(view->document()->documentLayout(),
                &QAbstractTextDocumentLayout::documentSizeChanged, view, [&widths, view] {
                    const qreal width = view->document()->textWidth();
                    // Several reports at one width count once; a change of width and back again
                    // would count as three.
                    if (widths.isEmpty() || widths.back() != width) {
                        widths << width;
                    }
                });
        preview->resize(400, 300);
        preview->show();
        QVERIFY(QTest::qWaitForWindowExposed(preview.get()));
        (void)preview->grab();
        QCOMPARE(preview->verticalScrollBar()->isVisible(), scrolls);
        QCOMPARE(preview->widget()->width(), preview->viewport()->width());
        QCOMPARE(view->document()->textWidth(), qreal(view->width()));
        if (scrolls) {
            // One entry means the text went straight to its final width, without a try at the full
            // width first.
            QCOMPARE(widths, QList<qreal>{qreal(view->width())});
        }

        // A narrower area lays the text out again at its new width.
        preview->resize(300, 300);
        // The column keeps its left margin of 15; the rest of the viewport belongs to the text.
        QTRY_COMPARE(view->width(), preview->viewport()->width() - 15);
        (void)preview->grab();
        QCOMPARE(view->document()->textWidth(), qreal(view->width()));
        // The column is as tall as its content, and fills the area when the content is shorter.
        const int content = preview->contentHeightForWidth(preview->viewport()->width());
        QCOMPARE(preview->widget()->height(),
                 scrolls ? content : std::max(content, preview->viewport()->height()));
    }

    void tapOutsideLinksReachesTheParent() {
        // A mouse event that a widget does not accept goes on to its parent, so this counts the
        // clicks the preview let through.
        struct Catcher : QWidget {
            int taps = 0;
            void mouseReleaseEvent(QMouseEvent*) override { ++taps; }
        } catcher;
        MarkdownActions actions;
        auto* preview = new MdPreview(u"some text"_s, QMargins(), actions, &catcher);
        catcher.resize(400, 200);
        preview->resize(400, 200);
        catcher.show();
        QVERIFY(QTest::qWaitForWindowExposed(&catcher));
        MdTextView* view = preview->findChild<MdTextView*>();
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(catcher.taps, 1);
        // The second click goes to the viewport itself, not to a text view, and has to reach the
        // parent as well.
        QTest::mouseClick(preview->viewport(), Qt::LeftButton, {}, QPoint(300, 150));
        QCOMPARE(catcher.taps, 2);
    }
};

QTEST_MAIN(TstMdPreview)
#include "tst_md_preview.moc"
