/*
 * Exercises a single-line text field that gives its text to its owner when the user leaves it, and
 * lets the owner refuse. The tests build a small window with the field and a second control, then
 * drive it by real key presses and focus changes. A callback records each text handed over and
 * answers with a flag the test can flip, which decides whether the focus may go. Focus can settle
 * late, so the tests poll for it, or wait a little before stating that it has not come back.
 */
#include "models/settings.h"
#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "widgets/dde_text_field.h"

#include "support/gui_test_environment.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A window with the field and another control to move the focus to.
struct Form {
    SettingsProvider settings;
    // Declared after settings, so it is destroyed first, together with the field that was given
    // the address of settings. The field and the other control are its children and need no
    // delete.
    QWidget window;
    DTextField* field;
    QLineEdit* other;
    // Grows by one with each call of the field's callback, refused texts included.
    QStringList handed;
    // Read through the captured this at each call, so changing it affects the next hand-over of a
    // field that already exists.
    bool accept = true;

    // Passing std::nullopt as accent stands for a desktop that reports no accent colour. The
    // default is a plain green that the colour checks can recognise.
    explicit Form(const std::optional<QString>& text, bool readOnly = false,
                  std::optional<Argb> accent = 0xFF00AA00) {
        settings.setProps({.isDarkMode = false, .activeColor = accent});
        field = new DTextField(
            text, readOnly,
            [this](const QString& value) {
                handed << value;
                return accept;
            },
            &settings, &window);
        other = new QLineEdit(&window);
        field->setGeometry(0, 0, 300, DTextField::fieldHeight);
        other->setGeometry(0, 60, 300, 30);
        window.resize(320, 100);
        window.show();
        window.activateWindow();
        // Keyboard focus is only given in an active window; without this wait the hasFocus()
        // checks could fail on a slow desktop.
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // Renders the field and reads the second pixel row at half the width, for example (150, 1) for
    // a field 300 wide at a pixel ratio of 1. The width comes from the image, so the column stays
    // in the middle on scaled screens.
    QColor borderPixel() const {
        const QImage painted = field->grab().toImage();
        return painted.pixelColor(painted.width() / 2, 1);
    }
};

} // namespace

class TstDdeTextField : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;

private Q_SLOTS:
    // The environment is built once for the whole class; what differs between tests lives in the
    // Form each of them makes.
    void initTestCase() {
        m_env = std::make_unique<GuiTestEnvironment>(GuiTestEnvironment::Options{
            .theme = Theme::resolve(BrightnessMode::light, false, std::nullopt)});
    }

    void look() {
        Form form(u"Work"_s);
        // The field might hold the focus from the start, so it is moved away first to see the
        // resting border.
        form.other->setFocus();
        QTRY_VERIFY(form.other->hasFocus());
        QCOMPARE(form.field->height(), 41);
        QCOMPARE(form.field->textMargins().left(), 15);
        QCOMPARE(form.borderPixel().rgba(), 0xFF565656u);
        form.field->setFocus();
        QTRY_VERIFY(form.field->hasFocus());
        QCOMPARE(form.field->borderColor().rgba(), 0xFF00AA00u);
        // borderColor() is what the field reports and borderPixel() what it really paints; both
        // have to change with the focus.
        QCOMPARE(form.borderPixel().rgba(), 0xFF00AA00u);
        QCOMPARE(form.field->cursorColor().rgba(), 0xFF00AA00u);
    }

    // The focus shows also where the desktop gives no accent colour.
    void withoutAnAccentTheFocusTakesTheDefaultAccent() {
        Form form(u"Work"_s, false, std::nullopt);
        form.other->setFocus();
        QTRY_VERIFY(form.other->hasFocus());
        QCOMPARE(form.field->borderColor().rgba(), 0xFF565656u);
        form.field->setFocus();
        QTRY_VERIFY(form.field->hasFocus());
        QCOMPARE(form.field->borderColor().rgba(), Theme::defaultAccent);
    }

    void leavingHandsTheTextOver_data() {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("focus moves on") << false;
        QTest::newRow("enter") << true;
    }

    // Leaving by Enter and leaving by a focus change must have the same outcome: one hand-over,
    // the text accepted and the focus gone.
    void leavingHandsTheTextOver() {
        QFETCH(bool, byEnter);
        Form form(u"Work"_s);
        form.field->setFocus();
        QTRY_VERIFY(form.field->hasFocus());
        // With everything selected, the typed text replaces "Work" instead of being added to it.
        form.field->selectAll();
        QTest::keyClicks(form.field, u"Home"_s);
        if (byEnter) {
            QTest::keyClick(form.field, Qt::Key_Return);
        } else {
            form.other->setFocus();
        }
        // No wait comes before this check, so the hand-over has to happen within the key press or
        // focus change itself. Comparing the whole list also rules out a second call up to here.
        QCOMPARE(form.handed, QStringList{u"Home"_s});
        // Gives a delayed return of the focus time to happen, so that the next check would notice
        // it.
        QTest::qWait(50);
        QVERIFY(!form.field->hasFocus());
        QCOMPARE(form.field->acceptedText(), u"Home"_s);
    }

    // The field loses the focus, hands over "Taken", is refused and takes the focus back with the
    // typed text still in it.
    void refusedTextKeepsTheFocus() {
        Form form(u"Work"_s);
        form.accept = false;
        form.field->setFocus();
        QTRY_VERIFY(form.field->hasFocus());
        form.field->selectAll();
        QTest::keyClicks(form.field, u"Taken"_s);
        form.other->setFocus();
        QCOMPARE(form.handed, QStringList{u"Taken"_s});
        // The focus may come back only after events have been processed, hence the polling.
        QTRY_VERIFY(form.field->hasFocus());
        QCOMPARE(form.field->text(), u"Taken"_s);
        // Accepted at last: the user may leave.
        form.accept = true;
        QTest::keyClick(form.field, Qt::Key_Return);
        QTest::qWait(50);
        QVERIFY(!form.field->hasFocus());
    }

    // Enter with a refused text keeps the user in the field; Escape then restores "Work", hands
    // that over and lets the focus go.
    void escapePutsBackTheAcceptedText() {
        Form form(u"Work"_s);
        form.accept = false;
        form.field->setFocus();
        QTRY_VERIFY(form.field->hasFocus());
        form.field->selectAll();
        QTest::keyClicks(form.field, u"Taken"_s);
        QTest::keyClick(form.field, Qt::Key_Return);
        QTRY_VERIFY(form.field->hasFocus());
        // Escape hands a text over too, so the owner must accept again before the field can be
        // left.
        form.accept = true;
        QTest::keyClick(form.field, Qt::Key_Escape);
        QCOMPARE(form.field->text(), u"Work"_s);
        // Only the last entry counts, because the refused "Taken" is already in the list.
        QCOMPARE(form.handed.last(), u"Work"_s);
        QTest::qWait(50);
        QVERIFY(!form.field->hasFocus());
    }

    // Typing and pasting stop at the limit, counted in characters; the owner's longer text is
    // shown whole and can shrink but not grow.
    void characterLimit() {
        Form form(u"ab"_s);
        form.field->setCharacterLimit(5);
        form.field->setFocus();
        QTRY_VERIFY(form.field->hasFocus());
        form.field->end(false);
        // Two characters are there and the limit is 5, so c, d and e fit while f and g are
        // dropped.
        QTest::keyClicks(form.field, u"cdefg"_s);
        QCOMPARE(form.field->text(), u"abcde"_s);
        form.field->setCursorPosition(1);
        QTest::keyClick(form.field, Qt::Key_Delete);
        QTest::keyClick(form.field, Qt::Key_Delete);
        // The two deletions leave "ade", which has room for two more characters, so the third
        // emoji is cut off.
        form.field->insert(u"😀😀😀"_s);
        QCOMPARE(form.field->text(), u"a😀😀de"_s);
        // The cursor counts UTF-16 units, unlike the limit: 1 for the letter and 2 for each of the
        // two emoji make 5.
        QCOMPARE(form.field->cursorPosition(), 5);

        form.field->setProps(u"longer than five"_s, false);
        QCOMPARE(form.field->text(), u"longer than five"_s);
        form.field->end(false);
        QTest::keyClicks(form.field, u"!"_s);
        QCOMPARE(form.field->text(), u"longer than five"_s);
        // Deleting takes the text from 16 to 15 characters, still above 5, so the "e" typed next
        // is refused.
        QTest::keyClick(form.field, Qt::Key_Backspace);
        QTest::keyClicks(form.field, u"e"_s);
        QCOMPARE(form.field->text(), u"longer than fiv"_s);
    }

    // A read-only field takes the focus but ignores typing, and leaving it does not call the
    // owner.
    void readOnlyNeverHandsOver() {
        Form form(u"System default"_s, true);
        form.field->setFocus();
        QTRY_VERIFY(form.field->hasFocus());
        QTest::keyClicks(form.field, u"x"_s);
        QCOMPARE(form.field->text(), u"System default"_s);
        form.other->setFocus();
        QVERIFY(form.handed.isEmpty());
        QCOMPARE(form.field->palette().color(QPalette::Text), Theme::current().readOnlyText());
        form.field->setFocus();
        QTRY_VERIFY(form.field->hasFocus());
        // A read-only field shows the focus too: its text can be selected and copied.
        QVERIFY(form.field->borderColor().rgba() != 0xFF565656u);
    }

    // The focused column says whether the new text should pull the focus into the field. The last
    // row shows that the word "copy" without parentheses is not enough.
    void ownerUpdates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("focused");
        QTest::newRow("ordinary scheme") << u"Work"_s << false;
        QTest::newRow("new scheme") << u"New gesture scheme"_s << true;
        QTest::newRow("copied scheme") << u"Work (copy)"_s << true;
        QTest::newRow("copy without parentheses") << u"Work copy"_s << false;
    }

    void ownerUpdates() {
        QFETCH(QString, text);
        QFETCH(bool, focused);
        // Starts with a different text, so that setProps() brings a real change in each row.
        Form form(u"Other"_s);
        form.other->setFocus();
        QTRY_VERIFY(form.other->hasFocus());
        form.field->setProps(text, false);
        QCOMPARE(form.field->text(), text);
        // The rows that expect no focus need this wait as well, or a late focus would go
        // unnoticed.
        QTest::qWait(20);
        QCOMPARE(form.field->hasFocus(), focused);
    }

    // An owner update that repeats the text it gave before must not wipe out unfinished typing;
    // one that differs replaces it.
    void sameOwnerTextKeepsTheTyping() {
        Form form(u"Work"_s);
        form.field->setFocus();
        QTRY_VERIFY(form.field->hasFocus());
        QTest::keyClick(form.field, Qt::Key_End);
        QTest::keyClicks(form.field, u"ing"_s);
        form.field->setProps(u"Work"_s, false);
        QCOMPARE(form.field->text(), u"Working"_s);
        // std::nullopt differs from the earlier "Work", so the typing is dropped and the field
        // shows an empty text.
        form.field->setProps(std::nullopt, false);
        QCOMPARE(form.field->text(), QString());
    }

    void contextMenuTextsComeFromTheTextTable() {
        Form form(u"Work"_s);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                form.field->mapToGlobal(QPoint(5, 5)));
        // sendEvent() returns only when the handler is done, so the menu has to open without
        // blocking; it is then found by its object name among the field's children.
        QApplication::sendEvent(form.field, &event);
        QMenu* menu = form.field->findChild<QMenu*>(u"textContextMenu"_s);
        QVERIFY(menu);
        QStringList captions;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                captions << action->text();
            }
        }
        QCOMPARE(captions, (QStringList{u"Cut"_s, u"Copy"_s, u"Paste"_s, u"Select all"_s}));
        menu->close();
    }
};

QTEST_MAIN(TstDdeTextField)
#include "tst_dde_text_field.moc"
