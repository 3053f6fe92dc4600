/*
 * Checks the text cell of a table with simulated keys: its text and limit, when it hands its text
 * over, which keys it keeps, its border and its menu. Each test builds its own Window, which puts
 * the field inside a recording parent and next to a second line edit. What leaves the field shows
 * up in three places: handedOver for its text, parentKeys for keys it ignored, shortcutsFired for
 * keys a window shortcut took. The field must have the focus before keys are sent, and moving it
 * to the other line edit triggers the handover.
 */
#include "themes/theme.h"
#include "utils/localization.h"
#include "widgets/table_cell_text_field.h"

#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A window with a cell field, a plain line edit to move the focus to, and window shortcuts on
// the keys a user types.
struct Window {
    // Declared before the window: the field hands its text over as the window goes.
    QStringList handedOver;
    // Names of the keys that got past the field, such as "F5"; the tests expect none.
    QStringList parentKeys;
    int shortcutsFired = 0;
    QWidget window;
    TableCellTextField* field;
    QLineEdit* other;

    explicit Window(const std::optional<QString>& text) {
        auto* layout = new QVBoxLayout(&window);
        // Stands between window and field because Qt passes a key event that a widget ignores on
        // to its parent.
        auto* cell = new KeyRecorder(this);
        auto* cellLayout = new QVBoxLayout(cell);
        field = new TableCellTextField(
            text, u"hint"_s, [this](const QString& value) { handedOver << value; }, 250);
        cellLayout->addWidget(field);
        layout->addWidget(cell);
        other = new QLineEdit;
        layout->addWidget(other);
        // Some of these keys edit text, others mean nothing to a line edit. Qt offers a key to the
        // shortcuts before the focused widget gets it as a press, unless that widget claims it, so
        // a field that claims too little makes the counter rise.
        for (const QKeySequence& keys :
             {QKeySequence(Qt::Key_A), QKeySequence(Qt::Key_Delete),
              QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::CTRL | Qt::Key_S),
              QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_Escape)}) {
            auto* shortcut = new QShortcut(keys, &window);
            QObject::connect(shortcut, &QShortcut::activated, &window,
                             [this] { ++shortcutsFired; });
        }
        // Focus changes and window shortcuts only work in an active window, so the constructor
        // waits for that.
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
    }

    // The field's parent: sees every key the field lets go on.
    class KeyRecorder : public QWidget {
    public:
        explicit KeyRecorder(Window* owner)
            : m_owner(owner) {}

    protected:
        // Does not call the base class, so the event stays accepted and goes no further up.
        void keyPressEvent(QKeyEvent* event) override {
            m_owner->parentKeys << QKeySequence(event->key()).toString();
        }

    private:
        Window* m_owner;
    };
};

} // namespace

class TestTableCellTextField : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and data row, so the accent colours set by the border tests
    // do not carry over.
    void init() {
        Localization::instance().setLocale(SupportedLocale::en);
        Theme::apply(Theme::light());
    }

    void startsWithItsText() {
        // No text at all is shown as an empty field with the hint as placeholder. Given text keeps
        // its outer spaces.
        Window absent(std::nullopt);
        QCOMPARE(absent.field->text(), QString());
        QCOMPARE(absent.field->placeholderText(), u"hint"_s);
        Window given(u"  ls -l "_s);
        QCOMPARE(given.field->text(), u"  ls -l "_s);
        QCOMPARE(given.field->height(), 41);
        QCOMPARE(given.field->width(), 250);
    }

    void handsOverAtEveryFocusLossUntrimmed() {
        // Three losses of focus give three entries. Gaining the focus and typing add none, which
        // the size of 1 after the typing shows.
        Window w(u" start "_s);
        w.field->setFocus();
        QVERIFY(w.handedOver.isEmpty());
        w.other->setFocus();
        QCOMPARE(w.handedOver, QStringList{u" start "_s});
        w.field->setFocus();
        QTest::keyClicks(w.field, u" more "_s);
        QCOMPARE(w.handedOver.size(), 1);
        w.other->setFocus();
        // " start " and " more " are joined with both inner spaces, so two stand in the middle.
        QCOMPARE(w.handedOver.last(), u" start  more "_s);
        // Unchanged, it is handed over again.
        w.field->setFocus();
        w.other->setFocus();
        QCOMPARE(w.handedOver.size(), 3);
        QCOMPARE(w.handedOver.last(), u" start  more "_s);
    }

    // What the market would refuse is cut as it is typed or pasted, counted in characters (an
    // emoji is one); a longer text the binding already had stays whole.
    void holdsTypedAndPastedTextToItsLimit() {
        Window typed(u"ab"_s);
        typed.field->setCharacterLimit(4);
        typed.field->setFocus();
        // Puts the cursor behind the text without selecting, so that the keys add to the text and
        // do not replace it.
        typed.field->end(false);
        QTest::keyClicks(typed.field, u"cdef"_s);
        // Two characters were there, so "c" and "d" fit and "e" and "f" are dropped.
        QCOMPARE(typed.field->text(), u"abcd"_s);

        Window pasted(u"xy"_s);
        pasted.field->setCharacterLimit(4);
        pasted.field->setFocus();
        pasted.field->home(false);
        pasted.field->insert(u"\U0001F600\U0001F600\U0001F600"_s);
        // "xy" leaves room for two of the three emoji. The cut falls on the inserted text, not on
        // what stood behind the cursor.
        QCOMPARE(pasted.field->text(), u"\U0001F600\U0001F600xy"_s);
        // The cursor counts UTF-16 units, two for each emoji, so it stands at 4 after only two
        // characters.
        QCOMPARE(pasted.field->cursorPosition(), 4);

        Window longer(u"abcdef"_s);
        longer.field->setCharacterLimit(4);
        longer.field->setFocus();
        longer.field->end(false);
        // With six characters the text is already over the limit of four: the key adds nothing,
        // and nothing is cut off either.
        QTest::keyClick(longer.field, Qt::Key_Z);
        QCOMPARE(longer.field->text(), u"abcdef"_s);
        // Shortened, it may not grow back beyond the limit.
        QTest::keyClick(longer.field, Qt::Key_Backspace);
        QTest::keyClick(longer.field, Qt::Key_Backspace);
        QTest::keyClick(longer.field, Qt::Key_Backspace);
        // Three Backspaces left "abc". The first z makes four characters, the second is refused.
        QTest::keyClick(longer.field, Qt::Key_Z);
        QTest::keyClick(longer.field, Qt::Key_Z);
        QCOMPARE(longer.field->text(), u"abcz"_s);
    }

    void keysStayInTheCell_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("a letter") << int(Qt::Key_A) << 0 << u"abca"_s;
        QTest::newRow("Backspace deletes") << int(Qt::Key_Backspace) << 0 << u"ab"_s;
        // Has no effect on the text, yet the field must still keep the key, or the window's Delete
        // shortcut would fire.
        QTest::newRow("Delete at the end deletes nothing") << int(Qt::Key_Delete) << 0 << u"abc"_s;
        QTest::newRow("a window shortcut with Ctrl")
            << int(Qt::Key_S) << int(Qt::ControlModifier) << u"abc"_s;
        QTest::newRow("a key the field has no use for") << int(Qt::Key_F5) << 0 << u"abc"_s;
    }

    void keysStayInTheCell() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        Window w(u"abc"_s);
        w.field->setFocus();
        w.field->end(false);
        // keyClick() tries the shortcuts before it sends the press, as Qt does for a real key, so
        // the counter below is meaningful.
        QTest::keyClick(w.field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w.field->text(), text);
        QCOMPARE(w.shortcutsFired, 0);
        QVERIFY(w.parentKeys.isEmpty());
    }

    // Enter keeps what was typed; Escape puts back the text the field started with. Both end
    // the edit, and the text the owner then takes is the field's.
    void enterAndEscapeFinishTheEdit_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("Return") << int(Qt::Key_Return) << u"abcd"_s;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << u"abcd"_s;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << u"abc"_s;
    }

    void enterAndEscapeFinishTheEdit() {
        QFETCH(int, key);
        QFETCH(QString, text);
        Window w(u"abc"_s);
        QSignalSpy finish(w.field, &TableCellTextField::finishRequested);
        w.field->setFocus();
        w.field->end(false);
        QTest::keyClick(w.field, Qt::Key_D);
        QString textAtFinish;
        // Takes the text at the moment of the signal. A field that put its old text back only
        // after emitting would pass the last check but fail this one.
        connect(w.field, &TableCellTextField::finishRequested, this,
                [&] { textAtFinish = w.field->text(); });
        QTest::keyClick(w.field, Qt::Key(key));
        QCOMPARE(finish.count(), 1);
        // Escape is also a window shortcut here, so this shows that the field keeps it for itself.
        QCOMPARE(w.shortcutsFired, 0);
        QVERIFY(w.parentKeys.isEmpty());
        QCOMPARE(textAtFinish, text);
        QCOMPARE(w.field->text(), text);
    }

    // The recording parent takes no focus, so the other line edit is next in the tab order.
    // Leaving by Tab hands the text over once, like any other loss of focus.
    void tabMovesOn() {
        Window w(u"abc"_s);
        w.field->setFocus();
        QTest::keyClick(w.field, Qt::Key_Tab);
        QVERIFY(w.other->hasFocus());
        QCOMPARE(w.handedOver, QStringList{u"abc"_s});
    }

    void borderFollowsTheFocus() {
        Theme::apply(Theme::resolve(BrightnessMode::light, false, 0xFF22AA44));
        Window w(u"abc"_s);
        // Moves the focus away first, so that the idle colour is seen on a field that surely lacks
        // it.
        w.other->setFocus();
        QCOMPARE(w.field->borderColor(), QColor::fromRgba(TableCellTextField::idleBorder));
        w.field->setFocus();
        QCOMPARE(w.field->borderColor(), QColor::fromRgba(0xFF22AA44));
        // borderColor() only tells the chosen colour. The pixel in the middle of the top row shows
        // that it is really painted.
        const QImage image = w.field->grab().toImage();
        QCOMPARE(image.pixelColor(w.field->width() / 2, 0), QColor::fromRgba(0xFF22AA44));
    }

    // Without an accent colour from the desktop a focused field keeps the idle border, not
    // the default accent's blue.
    void borderWithoutAnAccentColour() {
        Theme::apply(Theme::resolve(BrightnessMode::light, false, std::nullopt));
        Window w(u"abc"_s);
        w.field->setFocus();
        // Needed because an unfocused field has the idle border too and would pass the checks
        // below.
        QVERIFY(w.field->hasFocus());
        QCOMPARE(w.field->borderColor(), QColor::fromRgba(TableCellTextField::idleBorder));
        const QImage image = w.field->grab().toImage();
        QCOMPARE(image.pixelColor(w.field->width() / 2, 0),
                 QColor::fromRgba(TableCellTextField::idleBorder));
    }

    void contextMenuFromTheTextTable() {
        Window w(u"abc"_s);
        w.field->setFocus();
        w.field->selectAll();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                w.field->mapToGlobal(QPoint(5, 5)));
        // sendEvent() returns while the menu is still open, so the field must show it without
        // blocking; otherwise the test would stop here.
        QCoreApplication::sendEvent(w.field, &event);
        auto* menu = w.field->findChild<QMenu*>();
        QVERIFY(menu);
        QStringList entries;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                entries << action->text();
            }
        }
        // The whole list is compared, so further entries of Qt's standard line edit menu, such as
        // Undo, would fail the test.
        QCOMPARE(entries, (QStringList{u"Cut"_s, u"Copy"_s, u"Paste"_s, u"Select all"_s}));
        menu->close();
    }
};

QTEST_MAIN(TestTableCellTextField)
#include "tst_table_cell_text_field.moc"
