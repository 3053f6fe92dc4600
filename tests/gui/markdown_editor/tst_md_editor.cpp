/*
 * Drives a real MdEditor through simulated clicks and keys, and checks the text, cursor position,
 * undo and redo history and stored use counts that result. The use counts live in one settings
 * store shared by the tests and the editors, so they are cleared before a test runs and can then
 * be seeded to steer the toolbar order. An editor loads its preferences only once the event loop
 * runs, so most tests obtain it from a helper that waits for this. The history rules are also
 * checked without widgets, through a fake text and cursor.
 */
#include "extensions/shared_preferences_extenstion.h"
#include "markdown_editor/edit_perform.h"
#include "markdown_editor/md_editor.h"
#include "models/configs.h"
#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "widgets/character_counter.h"
#include "widgets/icons.h"

#include "support/gui_test_environment.h"

#include <QSettings>
#include <QTest>
#include <QTextBlock>

using namespace Qt::StringLiterals;

// Lets ActionType travel through QVariant and the meta type system, which the data table of the
// insertions test relies on.
Q_DECLARE_METATYPE(ActionType)

using StoredCounts = QHash<QString, QVariant>;

namespace {

// The tests write their counts here and expect a newly made editor to read them back, so both
// sides must use these same settings.
QSettings& store() {
    return H::instance().sp();
}

// Counts outlive the editor that wrote them, so without this a click in one test would change the
// toolbar order and the counts seen by the next. Only the keys of the listed actions go; other
// settings stay.
void clearCounts() {
    for (const ImageAttributes& row : ImageAttributes::all()) {
        store().remove(PreferenceKeys::markdownEditorAction(ImageAttributes::name(row.type)));
    }
}

// An action that was never used has no stored value and reads as 0.
int count(ActionType type) {
    return SharedPreferencesExtenstion::readInt(
               store(), PreferenceKeys::markdownEditorAction(ImageAttributes::name(type)))
        .value_or(0);
}

// Passing no text and passing an empty text stay distinct here, as the optional goes on to the
// editor unchanged. A timeout only warns, because QVERIFY returns without a value and so cannot
// stand in a function that returns one; the caller's own checks then fail.
std::unique_ptr<MdEditor> editor(const std::optional<QString>& text,
                                 std::function<void(const QString&)> done = {}) {
    auto created =
        std::make_unique<MdEditor>(text, QMargins(5, 0, 5, 0), u"hint"_s, std::move(done));
    // The editor has to be shown, since keyboard focus and the counter's isVisible() depend on a
    // visible window.
    created->resize(600, 300);
    created->show();
    // The preferences load on the event loop right after the editor is made.
    if (!QTest::qWaitFor([&created] { return created->preferencesLoaded(); })) {
        qWarning("the editor did not load its preferences");
    }
    return created;
}

// A text and cursor that the history acts on, without widgets.
struct FakeController {
    QString text;
    int position = 0;
    // The lambdas hold a pointer to this object, so it must outlive the EditPerform built on them
    // and must not be moved meanwhile.
    EditPerform::Controller controller() {
        return {[this] { return text; }, [this] { return position; },
                [this](const QString& value, int at) {
                    text = value;
                    position = at;
                }};
    }
};

} // namespace

// QTest runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the slot of the same name.
class TstMdEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;

private Q_SLOTS:
    // The environment must exist before the first editor is made. The light theme is fixed here
    // because textAreaLooks compares a toolbar pixel with the light colour.
    void initTestCase() {
        m_env = std::make_unique<GuiTestEnvironment>(GuiTestEnvironment::Options{
            .theme = Theme::resolve(BrightnessMode::light, false, std::nullopt)});
    }

    // Runs before each test function and also before each row of a data table, so counts seeded by
    // one row do not leak into the next.
    void init() { clearCounts(); }

    void toolbarOrder_data() {
        QTest::addColumn<StoredCounts>("stored");
        QTest::addColumn<QStringList>("order");
        // The order among actions with equal counts, here all at 0. The other rows are this list
        // with the used actions moved forward.
        const QStringList fixed{
            u"image"_s,     u"link"_s, u"fontBold"_s, u"fontItalic"_s, u"fontStrikethrough"_s,
            u"textQuote"_s, u"list"_s, u"h4"_s,       u"h5"_s,         u"h1"_s,
            u"h2"_s,        u"h3"_s};
        QTest::newRow("nothing stored") << StoredCounts{} << fixed;
        QTest::newRow("bold three times, link once")
            << StoredCounts{{u"fontBold"_s, 3}, {u"link"_s, 1}}
            << QStringList{
                   u"fontBold"_s,  u"link"_s, u"image"_s, u"fontItalic"_s, u"fontStrikethrough"_s,
                   u"textQuote"_s, u"list"_s, u"h4"_s,    u"h5"_s,         u"h1"_s,
                   u"h2"_s,        u"h3"_s};
        // The three actions with count 2 come out as image, h1, h3, which is their relative order
        // in the fixed list and not the order in which they are written here.
        QTest::newRow("equal counts keep the fixed order")
            << StoredCounts{{u"h3"_s, 2}, {u"image"_s, 2}, {u"h1"_s, 2}}
            << QStringList{u"image"_s,
                           u"h1"_s,
                           u"h3"_s,
                           u"link"_s,
                           u"fontBold"_s,
                           u"fontItalic"_s,
                           u"fontStrikethrough"_s,
                           u"textQuote"_s,
                           u"list"_s,
                           u"h4"_s,
                           u"h5"_s,
                           u"h2"_s};
        // The text "lots" gives image no lead: h2 with count 1 passes it, and image then heads the
        // rest only because it is first in the fixed order.
        QTest::newRow("a count that is no number counts as 0")
            << StoredCounts{{u"image"_s, u"lots"_s}, {u"h2"_s, 1}}
            << QStringList{u"h2"_s,        u"image"_s,      u"link"_s,
                           u"fontBold"_s,  u"fontItalic"_s, u"fontStrikethrough"_s,
                           u"textQuote"_s, u"list"_s,       u"h4"_s,
                           u"h5"_s,        u"h1"_s,         u"h3"_s};
    }

    void toolbarOrder() {
        QFETCH(StoredCounts, stored);
        QFETCH(QStringList, order);
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            store().setValue(PreferenceKeys::markdownEditorAction(it.key()), it.value());
        }
        QStringList names;
        // The sort is checked on its own first, so a failure here points at the sorting and a
        // failure further down at the toolbar that uses it.
        for (ActionType type : MdEditor::sortActions(&store())) {
            names << ImageAttributes::name(type);
        }
        QCOMPARE(names, order);
        // The toolbar shows done, undo and redo first, then that order.
        auto shown = editor(QString());
        QStringList toolbar;
        for (ActionType type : shown->toolbarActions()) {
            toolbar << ImageAttributes::name(type);
        }
        QCOMPARE(toolbar, QStringList({u"done"_s, u"undo"_s, u"redo"_s}) + order);
    }

    void formattingActionsAppearOncePreferencesLoad() {
        // Made directly, not through the helper, because the helper would already have waited for
        // the preferences. No event loop runs between the constructor and the next check, so only
        // done, undo and redo are there.
        MdEditor shown(QString(), QMargins(), u"hint"_s, {});
        QCOMPARE(shown.toolbarActions().size(), size_t(3));
        QVERIFY(!shown.actionButton(ActionType::image));
        // The 3 leading actions plus the 12 that are sorted by count.
        QTRY_COMPARE(shown.toolbarActions().size(), size_t(15));
    }

    void buttonsAreNamedReachableControls() {
        // An override for one action only, which shows that the remaining buttons keep their
        // built-in tooltip.
        QHash<ActionType, QString> tooltips{{ActionType::fontBold, u"Bold it"_s}};
        MdEditor shown(QString(), QMargins(), u"hint"_s, {}, tooltips);
        QTRY_VERIFY(shown.preferencesLoaded());
        for (const ImageAttributes& row : ImageAttributes::all()) {
            QToolButton* button = shown.actionButton(row.type);
            QVERIFY(button);
            QVERIFY(button->focusPolicy() & Qt::TabFocus);
            QVERIFY2(Icons::has(row.icon), qPrintable(row.icon));
            const QString expected =
                row.type == ActionType::fontBold ? u"Bold it"_s : row.builtInTooltip;
            QCOMPARE(button->toolTip(), expected);
            QCOMPARE(button->accessibleName(), expected);
        }
    }

    // Anchor and position are equal for a plain cursor and differ for a selection. The last column
    // is where the cursor must stand after the insertion.
    void insertions_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("position");
        QTest::addColumn<ActionType>("action");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("cursor");
        QTest::newRow("bold on empty text")
            << QString() << 0 << 0 << ActionType::fontBold << u"****"_s << 2;
        // The markup goes in at 2 and the cursor moves 1 further, to 3, between the square
        // brackets ready for the link text.
        QTest::newRow("link splits a word")
            << u"hello"_s << 2 << 2 << ActionType::link << u"he[]()llo"_s << 3;
        QTest::newRow("image") << u"a"_s << 1 << 1 << ActionType::image << u"a![]()"_s << 3;
        QTest::newRow("italic") << u"ab"_s << 1 << 1 << ActionType::fontItalic << u"a**b"_s << 2;
        QTest::newRow("strikethrough")
            << u""_s << 0 << 0 << ActionType::fontStrikethrough << u"~~~~"_s << 2;
        QTest::newRow("quote") << u"x"_s << 1 << 1 << ActionType::textQuote << u"x\n>"_s << 3;
        QTest::newRow("list") << u"x"_s << 1 << 1 << ActionType::list << u"x\n- "_s << 4;
        // The line break is inserted even at the very start of the text, and the cursor lands
        // behind the three inserted characters, before the x.
        QTest::newRow("h1") << u"x"_s << 0 << 0 << ActionType::h1 << u"\n# x"_s << 3;
        QTest::newRow("h5") << u"x"_s << 1 << 1 << ActionType::h5 << u"x\n##### "_s << 8;
        // The markup goes in at the anchor, where the selection began: at 1, so the cursor ends at
        // 1 + 2 = 3. The backwards row has its anchor at 3 and ends at 5.
        QTest::newRow("selection is not replaced")
            << u"abcd"_s << 1 << 3 << ActionType::fontBold << u"a****bcd"_s << 3;
        QTest::newRow("selection made backwards")
            << u"abcd"_s << 3 << 1 << ActionType::fontBold << u"abc****d"_s << 5;
    }

    void insertions() {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, position);
        QFETCH(ActionType, action);
        QFETCH(QString, expected);
        QFETCH(int, cursor);
        auto shown = editor(text);
        // The user clicks into the text area first.
        QTest::mouseClick(shown->textArea()->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
        QTextCursor selection = shown->textArea()->textCursor();
        // The first call moves anchor and position together; the second moves the position alone
        // and so spans the selection, in either direction.
        selection.setPosition(anchor);
        selection.setPosition(position, QTextCursor::KeepAnchor);
        shown->textArea()->setTextCursor(selection);
        QTest::mouseClick(shown->actionButton(action), Qt::LeftButton);
        QCOMPARE(shown->getText(), expected);
        QCOMPARE(shown->textArea()->textCursor().position(), cursor);
        QVERIFY(!shown->textArea()->textCursor().hasSelection());
        QCOMPARE(count(action), 1);
        // The insertion must reach the history as its newest state, with the cursor already inside
        // the markup, so that a later redo can restore both.
        QCOMPARE(shown->history().undoList().back().text, expected);
        QCOMPARE(shown->history().undoList().back().position, cursor);
    }

    void withoutACursorNothingIsInsertedButTheUseCounts() {
        auto shown = editor(u"set by the program"_s);
        // Text given to the constructor does not count as a cursor; in the insertions test a click
        // into the area comes first for this reason.
        QVERIFY(!shown->textArea()->hasCursor());
        QTest::mouseClick(shown->actionButton(ActionType::fontBold), Qt::LeftButton);
        QCOMPARE(shown->getText(), u"set by the program"_s);
        QCOMPARE(count(ActionType::fontBold), 1);
        QVERIFY(shown->history().undoList().empty());
        // Used three times, bold leads the toolbar of the next editor.
        QTest::mouseClick(shown->actionButton(ActionType::fontBold), Qt::LeftButton);
        QTest::mouseClick(shown->actionButton(ActionType::fontBold), Qt::LeftButton);
        QCOMPARE(count(ActionType::fontBold), 3);
        // The count is kept as a string, so it is read back here as "3" and not as a number.
        QCOMPARE(SharedPreferencesExtenstion::readString(
                     store(), PreferenceKeys::markdownEditorAction(u"fontBold"_s)),
                 std::optional<QString>(u"3"_s));
        auto next = editor(QString());
        // Index 3 is the first place after done, undo and redo.
        QCOMPARE(next->toolbarActions()[3], ActionType::fontBold);
    }

    void doneHandsOverTheText() {
        // Declared before the editor because the callback holds a reference to it. Comparing the
        // whole list also proves that one click hands the text over exactly once.
        QStringList handed;
        auto shown = editor(u"start"_s, [&handed](const QString& text) { handed << text; });
        shown->textArea()->setFocus();
        QTest::keyClicks(shown->textArea(), u" more"_s);
        QTest::mouseClick(shown->actionButton(ActionType::done), Qt::LeftButton);
        QCOMPARE(handed, QStringList{u"start more"_s});
    }

    void historyOfSixtyEdits() {
        auto shown = editor(u"init"_s);
        MdTextArea* area = shown->textArea();
        area->setFocus();
        QTest::keyClicks(area, QString(60, u'x'));
        // Sixty keys make sixty states but only 50 are kept. The oldest ten fall out, so the front
        // is the state after the eleventh key.
        QCOMPARE(shown->history().undoList().size(), size_t(50));
        QCOMPARE(shown->history().undoList().front().text, u"init"_s + QString(11, u'x'));
        // The newest state is the text on screen, so 49 steps lead from 60 typed characters back
        // to 60 - 49 = 11, the oldest state kept.
        for (int i = 0; i < 49; ++i) {
            QTest::mouseClick(shown->actionButton(ActionType::undo), Qt::LeftButton);
        }
        QCOMPARE(shown->getText(), u"init"_s + QString(11, u'x'));
        // With the kept states used up, one more undo jumps to the text the editor started with,
        // cursor at its end. A further undo changes nothing.
        QTest::mouseClick(shown->actionButton(ActionType::undo), Qt::LeftButton);
        QCOMPARE(shown->getText(), u"init"_s);
        QCOMPARE(area->textCursor().position(), 4);
        QTest::mouseClick(shown->actionButton(ActionType::undo), Qt::LeftButton);
        QCOMPARE(shown->getText(), u"init"_s);
        QTest::mouseClick(shown->actionButton(ActionType::redo), Qt::LeftButton);
        QCOMPARE(shown->getText(), u"init"_s + QString(11, u'x'));
        // Four characters of the starting text plus the eleven typed ones.
        QCOMPARE(area->textCursor().position(), 15);
    }

    void keyboardDrivesTheHistory() {
        auto shown = editor(QString());
        MdTextArea* area = shown->textArea();
        area->setFocus();
        QTest::keyClicks(area, u"ab"_s);
        QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(shown->getText(), u"a"_s);
        QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(shown->getText(), u"ab"_s);
    }

    // Every Enter starts a paragraph, the first blank line too, whatever the editor started
    // with; the line height stays on every paragraph.
    void enterKeepsEveryBlankLine_data() {
        QTest::addColumn<std::optional<QString>>("initial");
        QTest::newRow("no text") << std::optional<QString>();
        QTest::newRow("empty text") << std::optional<QString>(QString());
        QTest::newRow("a text") << std::optional<QString>(u"A"_s);
    }

    void enterKeepsEveryBlankLine() {
        QFETCH(std::optional<QString>, initial);
        auto shown = editor(initial);
        MdTextArea* area = shown->textArea();
        area->setFocus();
        QTRY_VERIFY(area->hasFocus());
        QTest::keyClicks(area, u"Hello"_s);
        QTest::keyClick(area, Qt::Key_Return);
        QTest::keyClick(area, Qt::Key_Return);
        QTest::keyClicks(area, u"World"_s);
        // The keypad's Enter is a different key code from Return, so both are tried.
        QTest::keyClick(area, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(area, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClicks(area, u"!"_s);
        QCOMPARE(shown->getText(), initial.value_or(QString()) + u"Hello\n\nWorld\n\n!"_s);
        for (QTextBlock block = area->document()->begin(); block.isValid(); block = block.next()) {
            // The format is checked block by block because a paragraph made by Enter could lose it
            // while the others keep it. The block stores the factor as a percentage.
            QCOMPARE(block.blockFormat().lineHeight(), MdTextArea::lineHeight * 100);
        }
        // Enter replaces a selection, as typing does.
        QTextCursor cursor = area->textCursor();
        // The last three characters are two paragraph breaks and the exclamation mark; one Enter
        // replaces them with a single break.
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, 3);
        area->setTextCursor(cursor);
        QTest::keyClick(area, Qt::Key_Return);
        QCOMPARE(shown->getText(), initial.value_or(QString()) + u"Hello\n\nWorld\n"_s);
    }

    // Typing, pasting and markup stop at the limit, with the counter from 90 % on; a longer
    // text set by the program stays, and only shrinks.
    void characterLimit() {
        auto shown = editor(u"abc"_s);
        shown->setCharacterLimit(10);
        CharacterCounter* counter = shown->characterCounter();
        QVERIFY(counter);
        QTRY_VERIFY(counter->isHidden());
        MdTextArea* area = shown->textArea();
        area->setFocus();
        QTRY_VERIFY(area->hasFocus());
        // Three characters plus five make 8 of 10, still below 90 %. The next key makes 9, where
        // the counter appears.
        QTest::keyClicks(area, u"defgh"_s);
        QVERIFY(counter->isHidden());
        QTest::keyClicks(area, u"i"_s);
        QVERIFY(counter->isVisible());
        QCOMPARE(counter->text(), u"9/10"_s);
        QTextCursor cursor = area->textCursor();
        cursor.setPosition(3);
        area->setTextCursor(cursor);
        // Only one place is left, so the pasted text is cut to its first character and the cursor
        // stops behind it, at 4.
        area->insertPlainText(u"XYZ"_s);
        QCOMPARE(shown->getText(), u"abcXdefghi"_s);
        QCOMPARE(area->textCursor().position(), 4);
        QCOMPARE(counter->text(), u"10/10"_s);
        QCOMPARE(shown->history().undoList().back().text, u"abcXdefghi"_s);
        // Italic needs two characters and none are left. Markup is dropped as a whole, unlike
        // pasted text, since half a pair would be useless.
        shown->_disposeAction(ActionType::fontItalic);
        QCOMPARE(shown->getText(), u"abcXdefghi"_s);
        // Two deletions from position 4 remove X and c, leaving 8 characters. Bold needs four and
        // would reach 12, so it is refused; italic needs two and fits exactly at 10.
        QTest::keyClick(area, Qt::Key_Backspace);
        QTest::keyClick(area, Qt::Key_Backspace);
        shown->_disposeAction(ActionType::fontBold);
        QCOMPARE(shown->getText(), u"abdefghi"_s);
        shown->_disposeAction(ActionType::fontItalic);
        QCOMPARE(shown->getText(), u"ab**defghi"_s);

        auto longer = editor(QString(15, u'x'));
        longer->setCharacterLimit(10);
        QCOMPARE(longer->characterCounter()->text(), u"15/10"_s);
        longer->textArea()->setFocus();
        QTRY_VERIFY(longer->textArea()->hasFocus());
        // Over the limit, typing is refused but deleting works, even though 14 characters are
        // still too many.
        QTest::keyClicks(longer->textArea(), u"y"_s);
        QCOMPARE(longer->getText(), QString(15, u'x'));
        QTest::keyClick(longer->textArea(), Qt::Key_Backspace);
        QCOMPARE(longer->getText(), QString(14, u'x'));
    }

    void clearingRecordsNothing() {
        auto shown = editor(QString());
        MdTextArea* area = shown->textArea();
        area->setFocus();
        QTest::keyClicks(area, u"ab"_s);
        area->selectAll();
        QTest::keyClick(area, Qt::Key_Delete);
        QCOMPARE(shown->getText(), QString());
        // The two states are "a" and "ab"; the emptied text was not added. Undo therefore still
        // takes "ab" as the present state and goes to the one before it.
        QCOMPARE(shown->history().undoList().size(), size_t(2));
        // The first undo skips the last non-empty state.
        QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(shown->getText(), u"a"_s);
    }

    void typingAfterUndoEmptiesRedo() {
        auto shown = editor(QString());
        MdTextArea* area = shown->textArea();
        area->setFocus();
        QTest::keyClicks(area, u"ab"_s);
        QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
        // Typing after the undo starts a new branch from "a", so the undone "ab" must go;
        // otherwise redo would overwrite the "ac" just typed.
        QTest::keyClicks(area, u"c"_s);
        QCOMPARE(shown->getText(), u"ac"_s);
        QVERIFY(shown->history().redoList().empty());
        QTest::mouseClick(shown->actionButton(ActionType::redo), Qt::LeftButton);
        QCOMPARE(shown->getText(), u"ac"_s);
    }

    void editPerformRules() {
        FakeController fake;
        fake.text = u"init"_s;
        EditPerform history(fake.controller(), u"init"_s);
        // The first change is recorded even though it equals the initial text. Repeating the same
        // text, or reporting an empty one, adds nothing.
        history.change();
        QCOMPARE(history.undoList().size(), size_t(1));
        history.change();
        QCOMPARE(history.undoList().size(), size_t(1));
        fake.text.clear();
        history.change();
        QCOMPARE(history.undoList().size(), size_t(1));
        // Together with "init" this makes 61 states. The 50 that remain are those numbered 10 to
        // 59, and position equals the number so that both fields can be checked.
        for (int i = 0; i < 60; ++i) {
            fake.text = QString::number(i);
            fake.position = i;
            history.change();
        }
        QCOMPARE(int(history.undoList().size()), EditPerform::_maxLength);
        QCOMPARE(history.undoList().front(), (EditPerform::EditData{u"10"_s, 10}));
        QCOMPARE(history.undoList().back().toString(), u"text:59 position:59"_s);
    }

    void textAreaLooks() {
        auto shown = editor(QString());
        MdTextArea* area = shown->textArea();
        QCOMPARE(area->font().pixelSize(), 17);
        QCOMPARE(area->placeholderText(), u"hint"_s);
        // At least seven lines of 17 pixels at line height 1.3, which is 154 after rounding down.
        QVERIFY(area->height() >= int(17 * 1.3 * 7));
        const int empty = area->height();
        area->setPlainText(QString(30, u'\n'));
        QVERIFY(area->height() > empty);
        QWidget* toolbar = shown->findChild<QWidget*>(u"mdEditorToolbar"_s);
        QCOMPARE(toolbar->height(), 40);
        // Sampled two pixels from the right edge at half the height, to meet the toolbar's
        // background and not a button.
        QCOMPARE(toolbar->grab().toImage().pixelColor(toolbar->width() - 2, 20).rgba(),
                 MdEditor::lightToolbar);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstMdEditor)
#include "tst_md_editor.moc"
