/*
 * Drives the shortcut cell of a table with simulated keyboard and mouse input and checks what it
 * records, shows and hands over. Most tests build a Window, feed keys through NativeKeyboard and
 * then read the listener's chips, keys, hint or border. The recorded text reaches the test through
 * the listener's callback, which is expected when the focus leaves the cell and not while keys
 * arrive, so tests move the focus to a neighbouring line edit to get it. Locale and theme are
 * shared by the whole process, so they are set anew before every test.
 */
#include "themes/theme.h"
#include "utils/localization.h"
#include "widgets/table_cell_shortcut_listener.h"

#include "support/native_keys.h"

#include <QAccessible>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A window with a line edit before the listener (to come in by Tab), the listener, and a line
// edit after it; window shortcuts on keys a shortcut may use.
struct Window {
    // One entry per call of the listener's callback, so a test sees how often it ran as well as
    // with what. It is declared before window and so destroyed after it: the callback writes here,
    // and the listener lives until window deletes its children.
    QStringList handedOver;
    // Counts all the window shortcuts together. Zero after a run of keys means none of them was
    // taken from the listener by a shortcut.
    int shortcutsFired = 0;
    QWidget window;
    QLineEdit* before;
    TableCellShortcutListener* listener = nullptr;
    QLineEdit* after;

    // The widgets are created without a parent; adding them to the layout installed on window
    // makes window their owner. The callbacks capture this, so a Window has to stay where it was
    // built.
    explicit Window(const QString& text) {
        auto* layout = new QVBoxLayout(&window);
        before = new QLineEdit;
        layout->addWidget(before);
        for (const QKeySequence& keys :
             {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T), QKeySequence(Qt::Key_T),
              QKeySequence(Qt::ALT | Qt::Key_Tab), QKeySequence(Qt::Key_Escape)}) {
            auto* shortcut = new QShortcut(keys, &window);
            QObject::connect(shortcut, &QShortcut::activated, &window,
                             [this] { ++shortcutsFired; });
        }
        // The stored text goes in at construction, so a test can begin with an empty cell or with
        // a shortcut already in it.
        listener = new TableCellShortcutListener(
            250, text, [this](const QString& value) { handedOver << value; });
        layout->addWidget(listener);
        after = new QLineEdit;
        layout->addWidget(after);
        // Keyboard focus needs an active window, hence the activation and the wait. The result of
        // the wait is dropped here; several tests check the focus widget first, which fails early
        // if activation did not happen.
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowActive(&window);
    }
};

} // namespace

class TestTableCellShortcutListener : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row. It is needed because one
    // test leaves the Chinese locale set and the look tests leave their own themes, while the chip
    // and hint texts compared elsewhere are the English ones.
    void init() {
        Localization::instance().setLocale(SupportedLocale::en);
        Theme::apply(Theme::light());
    }

    // To screen readers the cell is a field that takes keys, not a filler.
    void anEditFieldToScreenReaders() {
        TableCellShortcutListener listener(250, u"Control_L+t"_s, [](const QString&) {});
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&listener);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::EditableText);
    }

    // Each row gives a stored shortcut, the events played on it, the chips then shown and the text
    // handed over when the focus leaves. Chips are labels and the text holds keysym names, so two
    // different keys can share a chip. Both follow a fixed key order and not the order of
    // pressing: t, Control_L, Alt_L becomes Control_L+Alt_L+t.
    void recording_data() {
        QTest::addColumn<QString>("start");
        // "+K" presses K, "-K" releases it, "*K" is an auto-repeated press, "tap" taps the
        // cell; keys by keysym name or "#<scan code>".
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("handedOver");

        QTest::newRow("Ctrl, Alt, T one by one")
            << QString() << QStringList{u"+Control_L"_s, u"-Control_L"_s, u"+Alt_L"_s,
                                        u"-Alt_L"_s,     u"+t"_s,         u"-t"_s}
            << QStringList{u"Ctrl"_s, u"Alt"_s, u"T"_s} << u"Control_L+Alt_L+t"_s;
        QTest::newRow("Ctrl, Alt, T together")
            << QString() << QStringList{u"+Control_L"_s, u"+Alt_L"_s, u"+t"_s,
                                        u"-t"_s,         u"-Alt_L"_s, u"-Control_L"_s}
            << QStringList{u"Ctrl"_s, u"Alt"_s, u"T"_s} << u"Control_L+Alt_L+t"_s;
        QTest::newRow("T, Ctrl, Alt")
            << QString() << QStringList{u"+t"_s, u"+Control_L"_s, u"+Alt_L"_s}
            << QStringList{u"Ctrl"_s, u"Alt"_s, u"T"_s} << u"Control_L+Alt_L+t"_s;
        QTest::newRow("left and right Ctrl are two keys")
            << QString() << QStringList{u"+Control_L"_s, u"-Control_L"_s, u"+Control_R"_s}
            << QStringList{u"Ctrl"_s, u"Ctrl"_s} << u"Control_L+Control_R"_s;
        // The sort has to be stable. Both Ctrl keys rank the same and come before Shift, so
        // Control_R, Shift_L, Control_L becomes Control_R+Control_L+Shift_L, with the right Ctrl
        // still first because it was pressed first.
        QTest::newRow("equal positions keep the order of recording")
            << QString() << QStringList{u"+Control_R"_s, u"+Shift_L"_s, u"+Control_L"_s}
            << QStringList{u"Ctrl"_s, u"Ctrl"_s, u"Shift"_s} << u"Control_R+Control_L+Shift_L"_s;
        QTest::newRow("repeats and releases add nothing")
            << QString() << QStringList{u"+t"_s, u"*t"_s, u"*t"_s, u"-t"_s, u"+t"_s}
            << QStringList{u"T"_s} << u"t"_s;
        // An empty result is still handed over: the test expects one call with an empty string,
        // not no call.
        QTest::newRow("a release alone adds nothing")
            << QString() << QStringList{u"-t"_s} << QStringList{} << QString();
        // Nothing is recorded, yet the press must still be claimed by the cell, since the test
        // checks the accepted override for every "+" event.
        QTest::newRow("a key outside the table adds nothing")
            << QString() << QStringList{u"+#172"_s, u"-#172"_s} << QStringList{} << QString();
        // The two scan codes lead to one name, so the second press counts as a repeat of the first
        // and adds no chip.
        QTest::newRow("the two backslash keys are one key")
            << QString() << QStringList{u"+#51"_s, u"+#94"_s} << QStringList{u"\\"_s}
            << u"backslash"_s;
        QTest::newRow("[ is bracketleft") << QString() << QStringList{u"+bracketleft"_s}
                                          << QStringList{u"["_s} << u"bracketleft"_s;
        // No event is played, so the sorting here comes from reading the stored text: t+Control_L
        // goes in and Control_L+t comes out on leaving the cell.
        QTest::newRow("a stored shortcut is shown sorted and handed back in order")
            << u"t+Control_L"_s << QStringList{} << QStringList{u"Ctrl"_s, u"T"_s}
            << u"Control_L+t"_s;
        QTest::newRow("unknown names of a stored shortcut are dropped")
            << u"Control_L+nothing+t"_s << QStringList{} << QStringList{u"Ctrl"_s, u"T"_s}
            << u"Control_L+t"_s;
        QTest::newRow("parentheses of old are kept")
            << u"parenleft+Super_L"_s << QStringList{} << QStringList{u"Super"_s, u"("_s}
            << u"Super_L+parenleft"_s;
        // Right after the window is shown, new keys extend the stored shortcut. Coming in by Tab
        // is different: there the first key replaces it, see comingInByTabStartsANewShortcut.
        QTest::newRow("keys add to a stored shortcut")
            << u"Control_L"_s << QStringList{u"+e"_s} << QStringList{u"Ctrl"_s, u"E"_s}
            << u"Control_L+e"_s;
        QTest::newRow("a tap clears")
            << u"Control_L+t"_s << QStringList{u"tap"_s} << QStringList{} << QString();
        QTest::newRow("a tap, then a new shortcut")
            << u"Control_L+t"_s << QStringList{u"tap"_s, u"+Super_L"_s, u"+e"_s}
            << QStringList{u"Super"_s, u"E"_s} << u"Super_L+e"_s;
        QTest::newRow("Tab held with other keys is recorded")
            << QString() << QStringList{u"+Alt_L"_s, u"+Tab"_s} << QStringList{u"Alt"_s, u"Tab"_s}
            << u"Alt_L+Tab"_s;
        // Super_L is still down when Escape arrives, so Escape is recorded instead of stopping.
        // Return was pressed last but sorts before Escape.
        QTest::newRow("Escape with other keys and Return are keys like others")
            << QString() << QStringList{u"+Super_L"_s, u"+Escape"_s, u"+Return"_s}
            << QStringList{u"Super"_s, u"Return"_s, u"Escape"_s} << u"Super_L+Return+Escape"_s;
        QTest::newRow("Tab alone is recorded")
            << QString() << QStringList{u"+Tab"_s, u"-Tab"_s} << QStringList{u"Tab"_s} << u"Tab"_s;
        QTest::newRow("Shift+Tab is recorded, Shift included")
            << QString() << QStringList{u"+Shift_L"_s, u"+Tab"_s}
            << QStringList{u"Shift"_s, u"Tab"_s} << u"Shift_L+Tab"_s;
    }

    // Plays the events of a row and checks the cell twice: while it has the focus, when chips are
    // shown but nothing is handed over, and after the focus has left, when the text arrives
    // exactly once.
    void recording() {
        QFETCH(QString, start);
        QFETCH(QStringList, events);
        QFETCH(QStringList, chips);
        QFETCH(QString, handedOver);
        Window w(start);
        // It listens as soon as it is shown.
        QCOMPARE(QApplication::focusWidget(), w.listener);
        NativeKeyboard keyboard;
        for (const QString& event : events) {
            if (event == u"tap"_s) {
                QTest::mouseClick(w.listener, Qt::LeftButton);
                continue;
            }
            // Drops only the sign, so "+#51" leaves "#51" and the "#" still marks a scan code.
            const QString key = event.mid(1);
            if (event.startsWith(u'+')) {
                keyboard.press(key);
                // Qt offers a key to the focused widget as a shortcut override before it looks for
                // a matching shortcut. Accepting it is what makes Ctrl+Alt+T arrive as a key press
                // instead of firing the window's shortcut.
                QVERIFY2(keyboard.lastOverrideAccepted(), qPrintable(event));
            } else if (event.startsWith(u'*')) {
                keyboard.press(key, true);
            } else {
                keyboard.release(key);
            }
        }
        QCOMPARE(w.listener->chipTexts(), chips);
        // Matters most for the rows with Tab, which would otherwise have moved the focus to a
        // neighbour.
        QCOMPARE(QApplication::focusWidget(), w.listener);
        QCOMPARE(w.shortcutsFired, 0);
        QVERIFY(w.handedOver.isEmpty());
        // Leaving the cell is what triggers the callback, and it has run by the time setFocus
        // returns, so the next line can compare at once.
        w.after->setFocus();
        QCOMPARE(w.handedOver, QStringList{handedOver});
        QCOMPARE(w.listener->shortcut(), handedOver);
    }

    // A keyboard leaves the recording with Escape pressed on its own: what was recorded stays,
    // and the cell is then an ordinary control.
    void escapeStopsTheRecording_data() {
        // Each entry is one chord with its key names joined by "+", so "Shift_L+Tab" is a single
        // step while "Escape", "Tab" are two.
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("focus"); // "listener", "before" or "after"
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<int>("finishRequests");
        QTest::newRow("Escape stops and keeps the keys")
            << QStringList{u"Escape"_s} << u"listener"_s << false << QStringList{u"Ctrl"_s, u"T"_s}
            << 0;
        QTest::newRow("then Tab moves on") << QStringList{u"Escape"_s, u"Tab"_s} << u"after"_s
                                           << false << QStringList{u"Ctrl"_s, u"T"_s} << 0;
        QTest::newRow("then Shift+Tab moves back")
            << QStringList{u"Escape"_s, u"Shift_L+Tab"_s} << u"before"_s << false
            << QStringList{u"Ctrl"_s, u"T"_s} << 0;
        QTest::newRow("then Enter asks to finish the edit")
            << QStringList{u"Escape"_s, u"Return"_s} << u"listener"_s << false
            << QStringList{u"Ctrl"_s, u"T"_s} << 1;
        QTest::newRow("then Escape asks to finish the edit")
            << QStringList{u"Escape"_s, u"Escape"_s} << u"listener"_s << false
            << QStringList{u"Ctrl"_s, u"T"_s} << 1;
        // Space only restarts the recording and is not recorded itself. The keys after it replace
        // Ctrl and T, so the chips end as Alt and E.
        QTest::newRow("then Space records a new shortcut")
            << QStringList{u"Escape"_s, u"space"_s, u"Alt_L+e"_s} << u"listener"_s << true
            << QStringList{u"Alt"_s, u"E"_s} << 0;
        QTest::newRow("other keys do nothing while stopped")
            << QStringList{u"Escape"_s, u"e"_s} << u"listener"_s << false
            << QStringList{u"Ctrl"_s, u"T"_s} << 0;
    }

    void escapeStopsTheRecording() {
        QFETCH(QStringList, keys);
        QFETCH(QString, focus);
        QFETCH(bool, recording);
        QFETCH(QStringList, chips);
        QFETCH(int, finishRequests);
        Window w(u"Control_L+t"_s);
        int finishes = 0;
        connect(w.listener, &TableCellShortcutListener::finishRequested, this,
                [&finishes] { ++finishes; });
        NativeKeyboard keyboard;
        for (const QString& chord : keys) {
            keyboard.chord(chord.split(u'+'));
        }
        // The casts give the branches a common type, as a listener pointer and a line edit pointer
        // do not convert to each other. Any name other than "listener" or "before" means the edit
        // after the cell.
        QWidget* expected = focus == u"listener"_s ? static_cast<QWidget*>(w.listener)
                            : focus == u"before"_s ? static_cast<QWidget*>(w.before)
                                                   : static_cast<QWidget*>(w.after);
        QCOMPARE(QApplication::focusWidget(), expected);
        QCOMPARE(w.listener->isRecording(), recording);
        QCOMPARE(w.listener->chipTexts(), chips);
        QCOMPARE(finishes, finishRequests);
    }

    // Stopped, the cell still answers Escape itself: the window's shortcut on it never fires.
    void stoppedCellKeepsEscapeFromTheWindow() {
        Window w(u"Control_L+t"_s);
        int finishes = 0;
        connect(w.listener, &TableCellShortcutListener::finishRequested, this,
                [&finishes] { ++finishes; });
        NativeKeyboard keyboard;
        keyboard.chord({u"Escape"_s});
        QVERIFY(!w.listener->isRecording());
        // The first Escape ended the recording without a finish request; this second one must
        // bring the count to exactly one.
        QTest::keyClick(w.listener, Qt::Key_Escape);
        QCOMPARE(finishes, 1);
        QCOMPARE(w.shortcutsFired, 0);
    }

    void comingInByTabStartsANewShortcut() {
        Window w(u"Control_L+t"_s);
        w.before->setFocus();
        // Leaving the cell hands over the stored shortcut even though no key was pressed.
        QCOMPARE(w.handedOver, QStringList{u"Control_L+t"_s});
        QTest::keyClick(w.before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.listener);
        QCOMPARE(w.listener->chipTexts(), (QStringList{u"Ctrl"_s, u"T"_s}));
        NativeKeyboard keyboard;
        // A key outside the table keeps the old shortcut; the first key of the table replaces it.
        keyboard.press(u"#172"_s);
        QCOMPARE(w.listener->chipTexts(), (QStringList{u"Ctrl"_s, u"T"_s}));
        keyboard.release(u"#172"_s);
        keyboard.chord({u"Alt_L"_s, u"e"_s});
        QCOMPARE(w.listener->chipTexts(), (QStringList{u"Alt"_s, u"E"_s}));
    }

    // The Tab whose press moved the focus in is no key of the shortcut, even when its press
    // reaches the cell; once released, Tab is recorded as any key.
    void theTabThatBroughtTheFocusInIsNotRecorded() {
        // The braces are needed: with parentheses, Window w(QString()) would declare a function.
        Window w{QString()};
        w.before->setFocus();
        // Sets the focus with the reason a Tab press gives, before any Tab has reached the cell.
        // The press, its auto-repeat and the release that follow then stand for that same Tab.
        w.listener->setFocus(Qt::TabFocusReason);
        NativeKeyboard keyboard;
        keyboard.press(u"Tab"_s);
        QVERIFY(w.listener->keys().empty());
        keyboard.press(u"Tab"_s, true);
        QVERIFY(w.listener->keys().empty());
        keyboard.release(u"Tab"_s);
        keyboard.chord({u"Control_L"_s, u"Alt_L"_s, u"k"_s});
        QCOMPARE(w.listener->shortcut(), u"Control_L+Alt_L+k"_s);
        keyboard.press(u"Tab"_s);
        // Tab was pressed after k but sorts before it, and it joins the three keys already
        // recorded although those came from an earlier chord.
        QCOMPARE(w.listener->shortcut(), u"Control_L+Alt_L+Tab+k"_s);
    }

    // While it records, the box says what to do: which keys while it is empty, how to start
    // over once it holds some; stopped or without the focus it says nothing.
    void theBoxSaysThatItRecords() {
        Window w{QString()};
        QCOMPARE(w.listener->hintText(), u"press the keys"_s);
        NativeKeyboard keyboard;
        keyboard.chord({u"Super_L"_s, u"e"_s});
        QCOMPARE(w.listener->hintText(), u"click to start over"_s);
        // Taken while the hint is visible, to compare with the stopped cell. The chips are the
        // same in both pictures, so the test covers the drawing and not just the hint's text.
        const QImage withHint = w.listener->grab().toImage();
        keyboard.chord({u"Escape"_s});
        QVERIFY(!w.listener->isRecording());
        QCOMPARE(w.listener->hintText(), QString());
        QVERIFY(w.listener->grab().toImage() != withHint);
        keyboard.chord({u"space"_s});
        // Resuming with Space keeps the old keys until a new one comes, which is why the hint is
        // the one for a filled box and not "press the keys".
        QCOMPARE(w.listener->hintText(), u"click to start over"_s);
        w.after->setFocus();
        QCOMPARE(w.listener->hintText(), QString());
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        w.listener->setFocus();
        QCOMPARE(w.listener->hintText(),
                 Localization::text(u"gesture_editor.hints.shortcut_start_over"_s));
        // Guards against a missing translation: if the lookup gave the English text, the
        // comparison above would still pass.
        QVERIFY(w.listener->hintText() != u"click to start over"_s);
    }

    // Without an accent colour from the desktop the focused box keeps the idle border and the
    // chips are written in the theme's text colour, not in the default accent's blue.
    void lookWithoutAnAccentColour() {
        for (const bool dark : {false, true}) {
            const Theme theme = Theme::resolve(dark ? BrightnessMode::dark : BrightnessMode::light,
                                               dark, std::nullopt);
            // Applied before the window is built, so the cell is created and painted with this
            // theme.
            Theme::apply(theme);
            Window w(u"Control_L"_s);
            QCOMPARE(QApplication::focusWidget(), w.listener);
            QCOMPARE(w.listener->borderColor(),
                     QColor::fromRgba(TableCellShortcutListener::idleBorder));
            const QImage image = w.listener->grab().toImage();
            bool chipTextSeen = false;
            bool accentSeen = false;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    // Compares exact colours, so blended pixels at the edges of the letters do not
                    // count; one pixel in the full text colour is enough. In the same way a single
                    // pixel of the default accent makes the test fail.
                    chipTextSeen = chipTextSeen || pixel == theme.textColor.rgba();
                    accentSeen = accentSeen || pixel == Theme::defaultAccent;
                }
            }
            QVERIFY2(chipTextSeen, dark ? "dark" : "light");
            QVERIFY2(!accentSeen, dark ? "dark" : "light");
        }
    }

    void lookFollowsTheFocus() {
        Theme::apply(Theme::resolve(BrightnessMode::light, false, 0xFF22AA44));
        Window w(u"Control_L"_s);
        QCOMPARE(w.listener->borderColor(), QColor::fromRgba(0xFF22AA44));
        QCOMPARE(w.listener->height(), 41);
        QCOMPARE(w.listener->width(), 250);
        w.after->setFocus();
        QCOMPARE(w.listener->borderColor(),
                 QColor::fromRgba(TableCellShortcutListener::idleBorder));
        const QImage image = w.listener->grab().toImage();
        // Samples the middle of the top edge, x = 125 for a width of 250, away from the corners.
        // This checks that the idle border is really painted, not only reported by borderColor.
        QCOMPARE(image.pixelColor(w.listener->width() / 2, 0),
                 QColor::fromRgba(TableCellShortcutListener::idleBorder));
    }
};

// Supplies main with the application object the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTableCellShortcutListener)
#include "tst_table_cell_shortcut_listener.moc"
