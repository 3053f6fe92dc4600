/*
 * Drives the gesture editor page with simulated taps, keys and drop-down choices, then checks what
 * the rows show and what has reached the scheme file. A test writes scheme files from compact
 * binding lines, opens one in an EditorPanel and either calls the panel directly or feeds step
 * strings to runStep. Row states, widgets and file text are then compared with expected values
 * built from the same compact lines. Much of the table is data-driven, so a new case is often just
 * one more row. Each test and data row starts with a new environment and alert fake, while the
 * toast implementation and its timing are set once for the whole run.
 */
#include "constants.h"
#include "markdown_editor/md_editor.h"
#include "markdown_renderer/md_preview.h"
#include "markdown_renderer/md_text_view.h"
#include "models/gesture_bindings_model.h"
#include "pages/gesture_editor.h"
#include "pages/local_manager.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/paths.h"
#include "utils/uuid.h"
#include "widgets/dde_markdown_field.h"
#include "widgets/dde_text_field.h"
#include "widgets/scheme_info_box.h"
#include "widgets/table_cell_shortcut_listener.h"
#include "widgets/table_cell_text_field.h"
#include "widgets/toast.h"

#include "support/editor_panel.h"
#include "support/fake_alert.h"
#include "support/fake_gesture_service.h"
#include "support/gui_test_environment.h"
#include "support/native_keys.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

// Fixed ids let the expected file text be built without reading the file first. The two differ in
// their last digit and have to stay distinct, because a test looks the second scheme up by its id.
const QString workId = u"6d1f2a3c-0000-1000-8000-000000000001"_s;
const QString otherId = u"6d1f2a3c-0000-1000-8000-000000000002"_s;

using Col = GestureBindingsModel::Column;

// The file holds exactly the expected text (bindings' ids aside); a failure shows where not.
#define QVERIFY_FILE(path, expected)                                                               \
    do {                                                                                           \
        QString why;                                                                               \
        QVERIFY2(EditorPanel::fileIs((path), (expected), &why), qPrintable(why));                  \
    } while (false)

// Bindings in the file form from compact "fingers gesture direction type command remark"
// lines ("-" for null, "~" for a space).
QString gesturesJson(const QStringList& bindings) {
    // Each line must give six fields when split at single spaces, since f[0] to f[5] are read
    // without a check. Two spaces in a row are meaningful: "3 tap none built_in  -" has an empty
    // fifth field, so the command becomes "" and not null.
    QStringList objects;
    for (const QString& binding : bindings) {
        const QStringList f = binding.split(u' ');
        // Turns "-" into a bare null and anything else into a quoted string. Text goes in
        // unescaped, so a quote or backslash in a command or remark would make the JSON invalid.
        const auto text = [](const QString& value) {
            return value == u"-"_s ? u"null"_s : u'"' + QString(value).replace(u'~', u' ') + u'"';
        };
        // All six values go into one arg call, which replaces the places in a single pass, so a
        // "%1" inside a command would stay as text. The compact line begins with the fingers but
        // the object begins with the gesture, hence f[1], f[2], f[0]. The finger count is left
        // unquoted as a JSON number.
        objects << uR"({"gesture": "%1", "direction": "%2", "fingers": %3, "type": "%4", )"
                   uR"("command": %5, "remark": %6})"_s.arg(f[1], f[2], f[0], f[3], text(f[4]),
                                                            text(f[5]));
    }
    return u'[' + objects.join(u", "_s) + u']';
}

// Every one of the 21 combinations, in order.
QStringList allCombinations() {
    // Three finger counts times seven gesture and direction pairs. The position is (fingers - 3) *
    // 7 plus the pair's place, so entries 0 to 6 are all the 3-finger ones and entry 20 is "5
    // pinch out"; tests pick rows by these positions.
    QStringList all;
    for (int fingers : {3, 4, 5}) {
        for (const QString& combination :
             {u"tap none"_s, u"swipe up"_s, u"swipe down"_s, u"swipe left"_s, u"swipe right"_s,
              u"pinch in"_s, u"pinch out"_s}) {
            all << QString::number(fingers) + u' ' + combination + u" built_in ShowWorkspace -"_s;
        }
    }
    return all;
}

// Gives the enum as an int, the form in which the drop-downs hold their values. A column name
// other than "gesture" or "direction" is looked up as a type.
QVariant enumValue(const QString& column, const QString& name) {
    if (column == u"gesture"_s) {
        return int(EnumByName::getGestureByName(name));
    }
    if (column == u"direction"_s) {
        return int(EnumByName::getGestureDirectionByName(name));
    }
    return int(EnumByName::getGestureTypeByName(name));
}

// Runs one step of a scenario; false (with a warning) for a step that could not be done.
// The Undo button of the toast with this title that is still shown, or null.
QPushButton* undoOfToast(QWidget* window, const QString& title) {
    // Several toasts can be children of the window at once, so they are told apart by the title
    // label. One that is already leaving is passed over even if its title fits. Null has two
    // meanings: no such toast is shown, or it is shown without an action button.
    for (auto* toast : window->findChildren<Toast*>()) {
        auto* label = toast->findChild<QLabel*>(u"toastTitle"_s);
        if (!toast->isLeaving() && label && label->text() == title) {
            return toast->findChild<QPushButton*>(u"toastAction"_s);
        }
    }
    return nullptr;
}

// Toasts that stay until the test is done with them.
struct LastingToasts {
    LastingToasts() { Toast::setTimingForTesting(1, 60'000); }
    // Puts back the timing that initTestCase set. Being a destructor, it also runs when a failed
    // QVERIFY returns early, so later tests do not inherit the long-lived toasts.
    ~LastingToasts() { Toast::setTimingForTesting(1, 1); }
};

// The first word of a step is its verb and the second its argument, and the first verb that fits
// handles the step. Taps, buttons and opening report success once they are sent; whether they had
// the wanted effect shows in the caller's checks. The path is needed by "open other" alone, so
// callers without a second scheme pass an empty one.
bool runStep(EditorPanel& panel, const QString& step, const QString& otherPath) {
    const QStringList words = step.split(u' ');
    const QString& verb = words.at(0);
    // A step such as "focus" has no second word and gets an empty argument.
    const QString argument = words.size() > 1 ? words.at(1) : QString();
    if (verb == u"tap"_s) {
        if (argument == u"empty"_s) {
            panel.tapEmpty();
        } else if (argument == u"heading"_s) {
            panel.tapHeading();
        } else {
            // toInt gives 0 for text that is not a number, so a misspelt target would tap row 0
            // rather than fail the step.
            panel.tapRow(argument.toInt());
        }
        return true;
    }
    if (verb == u"focus"_s) {
        // Keys go to the widget with the focus, so a scenario that begins with a key and no tap
        // needs this step first.
        panel.table()->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (verb == u"key"_s) {
        const QKeyCombination combination = QKeySequence::fromString(argument)[0];
        // The key is sent to the focused widget and not simply to the table. That is what lets
        // "key Escape" reach a text cell after a "text" step but the table after a "focus" step.
        QWidget* target = QApplication::focusWidget();
        if (!target) {
            qWarning("no focus widget for a key");
            return false;
        }
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
        EditorPanel::settle();
        return true;
    }
    if (verb == u"fingers"_s) {
        // The result of the choice is the result of the step, so a value that could not be chosen
        // ends the scenario here and not at a puzzling comparison later.
        return panel.choose(Col::fingers, argument.toInt());
    }
    if (verb == u"gesture"_s) {
        return panel.choose(Col::gesture, enumValue(verb, argument));
    }
    if (verb == u"direction"_s) {
        return panel.choose(Col::direction, enumValue(verb, argument));
    }
    if (verb == u"type"_s) {
        return panel.choose(Col::type, enumValue(verb, argument));
    }
    if (verb == u"command"_s) {
        return panel.choose(Col::command, argument);
    }
    if (verb == u"text"_s) {
        // "text command|remark words~with~tildes~for~spaces"
        auto* field = qobject_cast<TableCellTextField*>(
            panel.editor.editingCell(argument == u"remark"_s ? Col::remark : Col::command));
        if (!field) {
            qWarning("no text cell");
            return false;
        }
        // The click gives the field the focus and selectAll makes the typed text replace the old.
        // Nothing is confirmed here: the text stays pending until a later Return, Escape, tap or
        // other event decides what happens to it.
        QTest::mouseClick(field, Qt::LeftButton);
        field->selectAll();
        QTest::keyClicks(field, words.value(2).replace(u'~', u' '));
        return true;
    }
    if (verb == u"record"_s) {
        auto* listener =
            qobject_cast<TableCellShortcutListener*>(panel.editor.editingCell(Col::command));
        // The step does not focus the cell itself. It therefore also proves that the page gave the
        // listener the focus, for example right after the type was changed to shortcut.
        if (!listener || QApplication::focusWidget() != listener) {
            qWarning("the shortcut cell does not listen");
            return false;
        }
        NativeKeyboard keyboard;
        // All words after the verb form one chord, in the order written: "record t Alt_L
        // Control_L" passes t, Alt_L and Control_L. Tests use an unusual order on purpose, to see
        // that the stored order does not depend on it.
        keyboard.chord(words.mid(1));
        return true;
    }
    if (verb == u"button"_s) {
        panel.click(argument);
        return true;
    }
    if (verb == u"open"_s) {
        panel.open(otherPath);
        EditorPanel::settle();
        return true;
    }
    // An unknown verb fails the step, so a typing error in a table cannot pass as a step that does
    // nothing.
    qWarning("unknown step %s", qPrintable(step));
    return false;
}

} // namespace

// The two members belong to the test or data row being run: init makes them and cleanup takes the
// alert and the environment away again. Tests can write the same two scheme ids every time because
// of this.
class TestGestureEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;
    // Shared with Notificator, which holds it as the alert implementation while a test runs.
    std::shared_ptr<FakeAlert> m_alert;

    // Runs a scenario on a scheme "Work" (and an empty scheme "Other" to switch to) and checks
    // the rows' states and both files.
    void runScenario(const QStringList& bindings, const QStringList& steps, const QString& states,
                     const std::optional<QStringList>& stored,
                     const std::optional<QStringList>& otherStored = std::nullopt) {
        // A missing list means that the file must keep its exact bytes, while a given list is
        // compared as scheme text with the ids set aside. A failed check returns from this helper
        // alone and not from the calling test, so a caller should have nothing left to do after
        // it.
        const QString path = EditorPanel::writeScheme(workId, u"Work"_s, gesturesJson(bindings));
        const QString otherPath = EditorPanel::writeScheme(otherId, u"Other"_s, u"[]"_s);
        // Both files are read before the panel exists. A write caused merely by starting the page
        // or opening the scheme therefore counts as a change too.
        const QByteArray before = EditorPanel::read(path);
        const QByteArray otherBefore = EditorPanel::read(otherPath);
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        QCOMPARE(panel.rows(), bindings.size());
        for (const QString& step : steps) {
            // Stops at the first step that fails and names it, since the steps after it would act
            // on the wrong state.
            QVERIFY2(runStep(panel, step, otherPath), qPrintable(step));
        }
        QCOMPARE(panel.states(), states);
        if (stored) {
            QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s, *stored));
        } else {
            QCOMPARE(EditorPanel::read(path), before);
        }
        if (otherStored) {
            QVERIFY_FILE(otherPath, EditorPanel::schemeText(otherId, u"Other"_s, *otherStored));
        } else {
            QCOMPARE(EditorPanel::read(otherPath), otherBefore);
        }
    }

private Q_SLOTS:
    void initTestCase() {
        // With this implementation toasts are Toast widgets below the window, where the tests find
        // them with findChildren. It is set once and stays for all tests. LastingToasts returns to
        // the timing set here.
        Notificator::setToastImpl(std::make_shared<ToastImplQt>());
        Toast::setTimingForTesting(1, 1);
    }

    void init() {
        // Runs before each data row as well as before each plain test, so files and settings left
        // by one row are not seen by the next. The environment is made first because the panels
        // and files of the test live inside it.
        m_env = std::make_unique<GuiTestEnvironment>();
        m_alert = std::make_shared<FakeAlert>();
        Notificator::setAlertImpl(m_alert);
    }

    void cleanup() {
        // Undoes init in reverse: the alert is taken from Notificator before the environment goes.
        // The member still holds the fake until the next init replaces it.
        Notificator::setAlertImpl(nullptr);
        m_env.reset();
    }

    // --- Rows: states, taps and keys ----------------------------------------------------------

    void rowStates_data() {
        // The states are one letter per row, from the top: N for normal, S for selected, E for
        // being edited. "NE" thus means two rows with the second in edit mode, and an empty string
        // means a table without rows.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("states");
        // Absent: the file is untouched.
        QTest::addColumn<std::optional<QStringList>>("stored");
        // rowStates writes the same two bindings again when it runs the scenario. The two copies
        // have to stay equal, because the expected files below are derived from this one.
        const QStringList start{u"3 tap none built_in ShowWorkspace -"_s,
                                u"3 swipe up commandline ls note"_s};
        // Three outcomes for the file: not written at all, written with the same bindings, and
        // written with the second binding on four fingers. The first two hold equal bindings but
        // are checked differently, by bytes and by formatted text.
        const std::optional<QStringList> untouched;
        const std::optional<QStringList> rewritten = start;
        const std::optional<QStringList> fourFingers = QStringList{
            u"3 tap none built_in ShowWorkspace -"_s, u"4 swipe up commandline ls note"_s};

        // The first tap selects and the second starts the edit. Neither writes the file; a
        // selection is not part of the scheme.
        QTest::newRow("normal, tap: selected") << QStringList{u"tap 1"_s} << u"NS"_s << untouched;
        QTest::newRow("selected, tap: editing")
            << QStringList{u"tap 1"_s, u"tap 1"_s} << u"NE"_s << untouched;
        // A choice in a cell lives in the edit alone until edit mode ends, so the file still has
        // three fingers at this point.
        QTest::newRow("editing, change in a cell: editing, nothing stored")
            << QStringList{u"tap 1"_s, u"tap 1"_s, u"fingers 4"_s} << u"NE"_s << untouched;
        // The tap count matters: the first tap on row 1 selects it, the second edits it, and this
        // third one, outside the controls, ends the edit and leaves the row selected.
        QTest::newRow("editing, tap on the row outside its controls: selected, stored")
            << QStringList{u"tap 1"_s, u"tap 1"_s, u"fingers 4"_s, u"tap 1"_s} << u"NS"_s
            << fourFingers;
        // One tap does two things here: it ends and stores the edit of row 1, then selects row 0.
        // It does not start an edit of row 0, hence "SN" and not "EN".
        QTest::newRow("editing, tap on another row: that row selected, the edit stored")
            << QStringList{u"tap 1"_s, u"tap 1"_s, u"fingers 4"_s, u"tap 0"_s} << u"SN"_s
            << fourFingers;
        QTest::newRow("editing, tap on empty space: selected, stored")
            << QStringList{u"tap 1"_s, u"tap 1"_s, u"fingers 4"_s, u"tap empty"_s} << u"NS"_s
            << fourFingers;
        QTest::newRow("editing, tap on the heading: selected, stored")
            << QStringList{u"tap 1"_s, u"tap 1"_s, u"fingers 4"_s, u"tap heading"_s} << u"NS"_s
            << fourFingers;
        // Ending an edit saves even when nothing differs, so the expectation is the same two
        // bindings as text and not the same bytes. The next row is its counterpart: with no edit
        // going on, the same tap writes nothing.
        QTest::newRow("ending an edit without a change still writes the file")
            << QStringList{u"tap 0"_s, u"tap 0"_s, u"tap empty"_s} << u"SN"_s << rewritten;
        QTest::newRow("a tap on empty space without an edit does nothing")
            << QStringList{u"tap 0"_s, u"tap empty"_s} << u"SN"_s << untouched;
        // The expected states are empty because the scheme "Other" has no bindings and so no rows.
        // The changed binding must still arrive in the file of "Work".
        QTest::newRow("another scheme opened while editing: the edit is stored, nothing selected")
            << QStringList{u"tap 1"_s, u"tap 1"_s, u"fingers 4"_s, u"open other"_s} << u""_s
            << fourFingers;

        // Keyboard.
        QTest::newRow("Down from no selection selects the first row")
            << QStringList{u"focus"_s, u"key Down"_s} << u"SN"_s << untouched;
        // With two rows the first Down selects row 0, the second row 1, and the third has nowhere
        // to go and must not wrap round to the top.
        QTest::newRow("Down, Down, Down stops at the last row")
            << QStringList{u"focus"_s, u"key Down"_s, u"key Down"_s, u"key Down"_s} << u"NS"_s
            << untouched;
        QTest::newRow("Up from no selection selects the last row")
            << QStringList{u"focus"_s, u"key Up"_s} << u"NS"_s << untouched;
        QTest::newRow("Enter edits the selected row")
            << QStringList{u"tap 0"_s, u"key Return"_s} << u"EN"_s << untouched;
        QTest::newRow("F2 edits the selected row")
            << QStringList{u"tap 0"_s, u"key F2"_s} << u"EN"_s << untouched;
        // F2 puts the focus into the first drop-down. Escape there is not a cancel: the choice of
        // four fingers has been taken over already and is stored, unlike typed text, which Escape
        // in a text cell takes back.
        QTest::newRow("Escape in a drop-down ends the edit, storing it")
            << QStringList{u"tap 1"_s, u"key F2"_s, u"fingers 4"_s, u"key Escape"_s} << u"NS"_s
            << fourFingers;
        QTest::newRow("Enter in a drop-down ends the edit, storing it")
            << QStringList{u"tap 1"_s, u"key F2"_s, u"fingers 4"_s, u"key Return"_s} << u"NS"_s
            << fourFingers;
        // Return hands the typed text over before the edit ends. The tilde is a space both in the
        // step and in the expected binding, so the stored remark is "new note".
        QTest::newRow("Enter in a text cell ends the edit with the typed text")
            << QStringList{u"tap 1"_s, u"tap 1"_s, u"text remark new~note"_s, u"key Return"_s}
            << u"NS"_s
            << std::optional<QStringList>(QStringList{u"3 tap none built_in ShowWorkspace -"_s,
                                                      u"3 swipe up commandline ls new~note"_s});
        // The typed "ls -l" is dropped and the command is "ls" again, yet the edit does end and so
        // the file is written. That is why the unchanged bindings are expected as rewritten and
        // not as untouched.
        QTest::newRow("Escape in a text cell puts its text back and ends the edit")
            << QStringList{u"tap 1"_s, u"tap 1"_s, u"text command ls~-l"_s, u"key Escape"_s}
            << u"NS"_s << rewritten;
        // Escape reaches no further than its own field: the remark goes back to "note" while the
        // four fingers chosen before stay and are stored.
        QTest::newRow("Escape in a text cell keeps the changes of the other cells")
            << QStringList{u"tap 1"_s, u"tap 1"_s, u"fingers 4"_s, u"text remark other"_s,
                           u"key Escape"_s}
            << u"NS"_s << fourFingers;
        QTest::newRow("a tap elsewhere stores the typed text")
            << QStringList{u"tap 1"_s, u"tap 1"_s, u"text command ls~-l"_s, u"tap empty"_s}
            << u"NS"_s
            << std::optional<QStringList>(QStringList{u"3 tap none built_in ShowWorkspace -"_s,
                                                      u"3 swipe up commandline ls~-l note"_s});
        // Row 0 of two goes, the other moves up into its place and takes the selection, which
        // leaves the single letter "S".
        QTest::newRow("Delete deletes the selected row and selects its neighbour")
            << QStringList{u"tap 0"_s, u"key Delete"_s} << u"S"_s
            << std::optional<QStringList>(QStringList{u"3 swipe up commandline ls note"_s});
        // After F2 the focus is in a cell of the row and not on the table, so the table's Delete
        // must not act and both bindings stay.
        QTest::newRow("Delete in edit mode deletes nothing")
            << QStringList{u"tap 0"_s, u"key F2"_s, u"key Delete"_s} << u"EN"_s << untouched;
    }

    void rowStates() {
        QFETCH(QStringList, steps);
        QFETCH(QString, states);
        QFETCH(std::optional<QStringList>, stored);
        // These bindings must equal the list "start" in rowStates_data, from which the expected
        // files are made.
        runScenario({u"3 tap none built_in ShowWorkspace -"_s, u"3 swipe up commandline ls note"_s},
                    steps, states, stored);
    }

    void tabMovesBetweenTheEditingCells() {
        // A commandline row is used because its command cell is a text field, which lets Tab move
        // on. The listener of a shortcut row takes Tab as a key to record and would hold the
        // focus.
        const QString path = EditorPanel::writeScheme(
            workId, u"Work"_s, gesturesJson({u"3 swipe up commandline ls -"_s}));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(0);
        // The edit is started with F2 on the focused table because this way leads into the first
        // cell, the start of the chain. The check right after it fixes that starting point.
        panel.table()->setFocus();
        QTest::keyClick(panel.table(), Qt::Key_F2);
        QCOMPARE(QApplication::focusWidget(), panel.editor.editingCell(Col::fingers));
        // Each Tab goes to whatever has the focus at that moment, so one wrong hop makes the
        // comparison fail at the column where the chain breaks. The columns are listed from left
        // to right, and Backtab at the end must lead from remark back to command.
        for (int column : {Col::gesture, Col::direction, Col::type, Col::command, Col::remark}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), panel.editor.editingCell(column));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), panel.editor.editingCell(Col::command));
    }

    // --- Editing cells ------------------------------------------------------------------------

    void optionLists_data() {
        // The lists offered depend on which combinations other rows have taken, so each case gives
        // the bindings, the row being edited and any changes made before looking. The type list is
        // the same in all cases and is checked in the test itself.
        QTest::addColumn<QStringList>("bindings");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("fingers");
        QTest::addColumn<QStringList>("gestures");
        QTest::addColumn<QStringList>("directions");

        QTest::newRow("empty neighbourhood: everything is offered")
            << QStringList{u"3 swipe up built_in ShowWorkspace -"_s} << 0 << QStringList{}
            << QStringList{u"3"_s, u"4"_s, u"5"_s}
            << QStringList{u"tap"_s, u"swipe"_s, u"pinch"_s}
            // The row's own direction is taken in the tree, and stays as its value.
            << QStringList{u"up"_s, u"down"_s, u"left"_s, u"right"_s};
        // Of the four swipe directions on three fingers, down and left belong to other rows. Up is
        // the row's own and right is free, so up and right remain.
        QTest::newRow("the row's own direction stays, other taken ones go")
            << QStringList{u"3 swipe up built_in ShowWorkspace -"_s,
                           u"3 swipe down built_in ShowWorkspace -"_s,
                           u"3 swipe left built_in ShowWorkspace -"_s}
            << 0 << QStringList{} << QStringList{u"3"_s, u"4"_s, u"5"_s}
            << QStringList{u"tap"_s, u"swipe"_s, u"pinch"_s} << QStringList{u"up"_s, u"right"_s};
        // The first seven combinations use up three fingers completely, and the added four-finger
        // tap becomes row 7. For that row three fingers have no place left and are not offered.
        // The "/" is how the direction none is shown.
        QStringList threeFull = allCombinations().mid(0, 7);
        threeFull << u"4 tap none built_in ShowWorkspace -"_s;
        QTest::newRow("a full finger count disappears")
            << threeFull << 7 << QStringList{} << QStringList{u"4"_s, u"5"_s}
            << QStringList{u"tap"_s, u"swipe"_s, u"pinch"_s} << QStringList{u"/"_s};
        // Row 0 is itself one of the seven, so 3 must stay in its list as the current value. With
        // swipe and pinch on three fingers wholly taken by other rows, tap is the single gesture
        // left to it.
        QTest::newRow("the row's own full finger count stays")
            << threeFull << 0 << QStringList{} << QStringList{u"3"_s, u"4"_s, u"5"_s}
            << QStringList{u"tap"_s} << QStringList{u"/"_s};
        // Row 7 moves to five fingers, where tap is free, and keeps its gesture. Four fingers are
        // still offered because the place it came from is free again, while three stay full.
        QTest::newRow("a change of finger count changes the other lists at once")
            << threeFull << 7 << QStringList{u"fingers 5"_s} << QStringList{u"4"_s, u"5"_s}
            << QStringList{u"tap"_s, u"swipe"_s, u"pinch"_s} << QStringList{u"/"_s};
        // The file says "in" and "out", the list shows "pinch-in" and "pinch-out". The swipe
        // directions must not appear among them.
        QTest::newRow("a pinch offers pinch directions")
            << QStringList{u"4 pinch out built_in ShowWorkspace -"_s} << 0 << QStringList{}
            << QStringList{u"3"_s, u"4"_s, u"5"_s} << QStringList{u"tap"_s, u"swipe"_s, u"pinch"_s}
            << QStringList{u"pinch-in"_s, u"pinch-out"_s};
    }

    void optionLists() {
        QFETCH(QStringList, bindings);
        QFETCH(int, row);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, fingers);
        QFETCH(QStringList, gestures);
        QFETCH(QStringList, directions);
        const QString path = EditorPanel::writeScheme(workId, u"Work"_s, gesturesJson(bindings));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(row);
        // The second tap on the selected row starts the edit, and the option lists belong to the
        // controls of the edited row. The state is checked next so that a failed start is not
        // mistaken for empty lists.
        panel.tapRow(row);
        QCOMPARE(panel.editor.rowState(row), GestureEditor::RowState::editing);
        for (const QString& step : steps) {
            QVERIFY2(runStep(panel, step, QString()), qPrintable(step));
        }
        QCOMPARE(panel.optionTexts(Col::fingers), fingers);
        QCOMPARE(panel.optionTexts(Col::gesture), gestures);
        QCOMPARE(panel.optionTexts(Col::direction), directions);
        QCOMPARE(panel.optionTexts(Col::type),
                 (QStringList{u"built-in"_s, u"commandline"_s, u"shortcut"_s}));
        // The drop-down must agree with the binding being edited, also after steps that changed
        // it. The finger count is optional and is dereferenced, so a row has to be in hand here.
        QCOMPARE(panel.dropdown(Col::fingers)->currentText(),
                 QString::number(*panel.gestureProp.value().fingers));
    }

    void editsAndWhatIsStored_data() {
        // The last column is what the table shows in the command cell of row 0 after the steps. It
        // is kept apart from the stored text because the two may differ, as with an empty or
        // unknown built-in command.
        QTest::addColumn<QStringList>("bindings");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("commandShown");

        // The two spaces in the expected binding stand for an empty command. "ls" makes no sense
        // as a built-in, so it is emptied, and the table shows ShowWorkspace although the file
        // holds "".
        QTest::newRow("a change of type empties the command; built-in \"\" shows ShowWorkspace")
            << QStringList{u"3 tap none commandline ls -"_s}
            << QStringList{u"tap 0"_s, u"tap 0"_s, u"type built_in"_s, u"tap empty"_s}
            << QStringList{u"3 tap none built_in  -"_s} << u"ShowWorkspace"_s;
        // The counterpart of the row above: choosing the type that is already set is no change and
        // must not empty the command.
        QTest::newRow("choosing the same type keeps the command")
            << QStringList{u"3 tap none commandline ls -"_s}
            << QStringList{u"tap 0"_s, u"tap 0"_s, u"type commandline"_s, u"tap empty"_s}
            << QStringList{u"3 tap none commandline ls -"_s} << u"ls"_s;
        QTest::newRow("a built-in command is stored by its name")
            << QStringList{u"3 tap none built_in ShowWorkspace -"_s}
            << QStringList{u"tap 0"_s, u"tap 0"_s, u"command Handle4Or5FingersSwipeUp"_s,
                           u"tap empty"_s}
            << QStringList{u"3 tap none built_in Handle4Or5FingersSwipeUp -"_s}
            << u"4/5FingersSwipeUp"_s;
        // The table shows ShowWorkspace for a name it does not know, but that is display alone.
        // Ending an edit writes "Reboot" back, so opening and closing a row does not lose a name
        // this program cannot offer.
        QTest::newRow("an unknown built-in name stays until a command is chosen")
            << QStringList{u"3 tap none built_in Reboot -"_s}
            << QStringList{u"tap 0"_s, u"tap 0"_s, u"tap empty"_s}
            << QStringList{u"3 tap none built_in Reboot -"_s} << u"ShowWorkspace"_s;
        // ShowWorkspace is already what the cell shows, yet choosing it must count as a choice and
        // replace "Reboot". A check that compares the choice with the shown text would miss this.
        QTest::newRow("an unknown built-in name goes once ShowWorkspace is chosen")
            << QStringList{u"3 tap none built_in Reboot -"_s}
            << QStringList{u"tap 0"_s, u"tap 0"_s, u"command ShowWorkspace"_s, u"tap empty"_s}
            << QStringList{u"3 tap none built_in ShowWorkspace -"_s} << u"ShowWorkspace"_s;
        // The spaces before and after the command are the point of this row; they must survive in
        // the file and in the cell. The command starts as null, so it also covers the first text
        // put into an empty field.
        QTest::newRow("a typed command line is stored untrimmed")
            << QStringList{u"3 tap none commandline - -"_s}
            << QStringList{u"tap 0"_s, u"tap 0"_s, u"text command ~notify-send~hi~"_s,
                           u"tap empty"_s}
            << QStringList{u"3 tap none commandline ~notify-send~hi~ -"_s} << u" notify-send hi "_s;
        // The keys are given as t, Alt, Control and come back as Control_L+Alt_L+t, with the
        // modifiers first. The file has the keysym names and the table the short form
        // "Ctrl+Alt+T".
        QTest::newRow("a recorded shortcut is stored as keysym names in key order")
            << QStringList{u"3 tap none shortcut - -"_s}
            << QStringList{u"tap 0"_s, u"tap 0"_s, u"record t Alt_L Control_L"_s, u"tap empty"_s}
            << QStringList{u"3 tap none shortcut Control_L+Alt_L+t -"_s} << u"Ctrl+Alt+T"_s;
        // There is no tap between the type change and the recording: the new listener must have
        // taken the focus by itself, or the "record" step fails. The edit is ended by a tap on the
        // row, not on empty space.
        QTest::newRow("a type change to shortcut records at once")
            << QStringList{u"3 tap none built_in ShowWorkspace -"_s}
            << QStringList{u"tap 0"_s, u"tap 0"_s, u"type shortcut"_s, u"record Super_L e"_s,
                           u"tap 0"_s}
            << QStringList{u"3 tap none shortcut Super_L+e -"_s} << u"Super+E"_s;
        QTest::newRow("a remark typed and left by a tap elsewhere")
            << QStringList{u"3 tap none built_in ShowWorkspace old"_s}
            << QStringList{u"tap 0"_s, u"tap 0"_s, u"text remark new"_s, u"tap empty"_s}
            << QStringList{u"3 tap none built_in ShowWorkspace new"_s} << u"ShowWorkspace"_s;
        // No key is pressed during the edit, so the stored names must come back as they were,
        // although the table shows "(" for parenleft.
        QTest::newRow("a stored bracket shortcut of old keeps its names")
            << QStringList{u"3 tap none shortcut Control_L+parenleft -"_s}
            << QStringList{u"tap 0"_s, u"tap 0"_s, u"tap empty"_s}
            << QStringList{u"3 tap none shortcut Control_L+parenleft -"_s} << u"Ctrl+("_s;
        // Without steps there is no edit and no save, and the test looks at the shown text alone.
        QTest::newRow("a shortcut row whose command is empty shows one Null chip")
            << QStringList{u"3 tap none shortcut  -"_s} << QStringList{}
            << QStringList{u"3 tap none shortcut  -"_s} << u"Null"_s;
    }

    void editsAndWhatIsStored() {
        QFETCH(QStringList, bindings);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, stored);
        QFETCH(QString, commandShown);
        const QString path = EditorPanel::writeScheme(workId, u"Work"_s, gesturesJson(bindings));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        for (const QString& step : steps) {
            QVERIFY2(runStep(panel, step, QString()), qPrintable(step));
        }
        // Read after the edit has ended, so this is the plain cell of the table and not an editing
        // control.
        QCOMPARE(panel.cell(0, Col::command), commandShown);
        if (steps.isEmpty()) {
            return;
        }
        QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s, stored));
    }

    void builtInCommandsInChinese() {
        // The language is set before the panel is built, so the page is in Chinese from the start.
        // Shown texts are translated, while the names written to the file must not be.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        const QString path = EditorPanel::writeScheme(
            workId, u"Work"_s, gesturesJson({u"3 tap none built_in ShowWorkspace -"_s}));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(0);
        panel.tapRow(0);
        DDropdown* commands = panel.dropdown(Col::command);
        QVERIFY(commands);
        // The list is a fixed set of built-in commands, and the next check looks at its second
        // entry. A command added to the list or moved in it has to be followed here.
        QCOMPARE(commands->count(), 14);
        QCOMPARE(commands->itemText(1),
                 Localization::text(u"built_in_commands.Handle4Or5FingersSwipeUp"_s));
        // The choice is made by the command's name and not by its Chinese text, and that name is
        // what the file must hold afterwards.
        QVERIFY(panel.choose(Col::command, u"SplitWindowLeft"_s));
        panel.tapEmpty();
        QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s,
                                                   {u"3 tap none built_in SplitWindowLeft -"_s}));
    }

    void shortcutChips() {
        // The first shortcut is out of order and has a key name that means nothing, the second has
        // the left and right variant of one key. Such files can be written by hand, so they have
        // to open.
        const QString path = EditorPanel::writeScheme(
            workId, u"Work"_s,
            gesturesJson({u"3 tap none shortcut t+Control_L+nothing -"_s,
                          u"3 swipe up shortcut Control_L+Control_R -"_s}));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        // Reads the chips from the model, as the table shows them outside edit mode: in the order
        // of the file, with "Null" for an unknown name and "Ctrl" for either side.
        const auto chips = [&](int row) {
            return panel.bindings()
                ->index(row, Col::command)
                .data(GestureBindingsModel::ChipsRole)
                .toStringList();
        };
        QCOMPARE(chips(0), (QStringList{u"T"_s, u"Ctrl"_s, u"Null"_s}));
        QCOMPARE(chips(1), (QStringList{u"Ctrl"_s, u"Ctrl"_s}));
        // In edit mode the listener shows the recorded keys, sorted, unknown ones dropped.
        panel.tapRow(0);
        panel.tapRow(0);
        auto* listener =
            qobject_cast<TableCellShortcutListener*>(panel.editor.editingCell(Col::command));
        QVERIFY(listener);
        QCOMPARE(listener->chipTexts(), (QStringList{u"Ctrl"_s, u"T"_s}));
        // No key was pressed, but the listener had already dropped the unknown name and sorted the
        // rest, and ending the edit stores that. Row 0 becomes Control_L+t, while row 1, which was
        // not edited, keeps both of its keys.
        panel.tapEmpty();
        QVERIFY_FILE(path,
                     EditorPanel::schemeText(workId, u"Work"_s,
                                             {u"3 tap none shortcut Control_L+t -"_s,
                                              u"3 swipe up shortcut Control_L+Control_R -"_s}));
    }

    // --- Two rows never hold one combination --------------------------------------------------

    void noCombinationTwice_data() {
        // One step moves the edited row onto, or next to, a combination of another row. The
        // remarks "a" and "b" show which binding ended up where, since the expected lists are in
        // the sorted order of the file and not in the original one.
        QTest::addColumn<QStringList>("bindings");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("stored");

        // Four-finger tap belongs to "b" and a tap has no other direction, so the gesture has to
        // give way too. The first free place after it is swipe up, and "a" then sorts below "b".
        QTest::newRow("fingers onto a taken tap: the first free gesture and direction")
            << QStringList{u"3 tap none built_in ShowWorkspace a"_s,
                           u"4 tap none built_in ShowWorkspace b"_s}
            << 0 << u"fingers 4"_s
            << QStringList{u"4 tap none built_in ShowWorkspace b"_s,
                           u"4 swipe up built_in ShowWorkspace a"_s};
        // The gesture chosen before is kept as long as it has a free direction. Four-finger swipe
        // up is taken, so "a" goes to swipe down.
        QTest::newRow("fingers onto a taken swipe: the gesture stays, the next direction")
            << QStringList{u"3 swipe up built_in ShowWorkspace a"_s,
                           u"4 swipe up built_in ShowWorkspace b"_s}
            << 0 << u"fingers 4"_s
            << QStringList{u"4 swipe up built_in ShowWorkspace b"_s,
                           u"4 swipe down built_in ShowWorkspace a"_s};
        // Here nothing is in the way, so only the finger count may change. The neighbour on four
        // fingers is there to show that being full or taken is judged by the whole combination.
        QTest::newRow("fingers onto a free combination: kept as it is")
            << QStringList{u"3 swipe down built_in ShowWorkspace a"_s,
                           u"4 swipe up built_in ShowWorkspace b"_s}
            << 0 << u"fingers 4"_s
            << QStringList{u"4 swipe up built_in ShowWorkspace b"_s,
                           u"4 swipe down built_in ShowWorkspace a"_s};
        // "swipe in" is not one of the regular combinations. It is used so that changing the
        // gesture alone lands exactly on the taken "pinch in" and has to move to "pinch out".
        QTest::newRow("gesture onto a taken pinch: the free pinch direction")
            << QStringList{u"3 swipe in built_in ShowWorkspace a"_s,
                           u"3 pinch in built_in ShowWorkspace b"_s}
            << 0 << u"gesture pinch"_s
            << QStringList{u"3 pinch in built_in ShowWorkspace b"_s,
                           u"3 pinch out built_in ShowWorkspace a"_s};
        // No other row is involved. The tap's direction none does not exist for a swipe, so the
        // first swipe direction takes its place.
        QTest::newRow("gesture to swipe from a tap: a swipe direction, not none")
            << QStringList{u"3 tap none built_in ShowWorkspace a"_s} << 0 << u"gesture swipe"_s
            << QStringList{u"3 swipe up built_in ShowWorkspace a"_s};
    }

    void noCombinationTwice() {
        QFETCH(QStringList, bindings);
        QFETCH(int, row);
        QFETCH(QString, step);
        QFETCH(QStringList, stored);
        const QString path = EditorPanel::writeScheme(workId, u"Work"_s, gesturesJson(bindings));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(row);
        panel.tapRow(row);
        QVERIFY(runStep(panel, step, QString()));
        // The drop-downs show where the row went.
        const GestureProp& held = panel.gestureProp.value();
        // The drop-downs exist while the row is edited, so this comes before the tap that ends the
        // edit. It guards against the binding moving to a free place while the controls still show
        // the refused one.
        QCOMPARE(panel.dropdown(Col::fingers)->currentValue().toInt(), *held.fingers);
        QCOMPARE(panel.dropdown(Col::gesture)->currentValue().toInt(), int(*held.gesture));
        QCOMPARE(panel.dropdown(Col::direction)->currentValue().toInt(), int(*held.direction));
        panel.tapEmpty();
        QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s, stored));
    }

    void aDuplicateOnDiskStillOpens() {
        // Editing never produces two equal combinations, but a file may hold them. Both must be
        // shown and kept, so they differ in type, command and remark to be told apart.
        const QStringList twice{u"3 tap none built_in ShowWorkspace a"_s,
                                u"3 tap none commandline ls b"_s};
        const QString path = EditorPanel::writeScheme(workId, u"Work"_s, gesturesJson(twice));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        QCOMPARE(panel.rows(), 2);
        QCOMPARE(panel.cell(0, Col::remark), u"a"_s);
        QCOMPARE(panel.cell(1, Col::remark), u"b"_s);
        panel.tapRow(1);
        panel.tapRow(1);
        QCOMPARE(panel.states(), u"NE"_s);
        // Ending the edit saves the scheme. The second binding is unchanged and must be left on
        // its taken combination, not moved to a free one or merged with the first.
        panel.tapEmpty();
        QCOMPARE(panel.states(), u"NS"_s);
        QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s, twice));
    }

    // --- An unfinished edit is never lost -----------------------------------------------------

    void unfinishedEditIsStoredInItsScheme_data() {
        // The names choose a branch in the test below. "close" has no branch of its own there and
        // falls to the last one.
        QTest::addColumn<QString>("event");
        QTest::newRow("another scheme opened") << u"open"_s;
        QTest::newRow("the scheme duplicated") << u"duplicate"_s;
        QTest::newRow("the scheme deleted") << u"delete"_s;
        QTest::newRow("the scheme applied") << u"apply"_s;
        QTest::newRow("the window closing") << u"close"_s;
    }

    void unfinishedEditIsStoredInItsScheme() {
        QFETCH(QString, event);
        // Two rows, with the second one edited, so that a save into the wrong row would show. The
        // other scheme has a single binding, which gives the state "N" once it is opened.
        const QString path =
            EditorPanel::writeScheme(workId, u"Work"_s,
                                     gesturesJson({u"3 tap none built_in ShowWorkspace -"_s,
                                                   u"3 swipe up commandline ls -"_s}));
        const QString otherPath = EditorPanel::writeScheme(
            otherId, u"Other"_s, gesturesJson({u"3 swipe up built_in MoveWindow -"_s}));
        const QByteArray otherBefore = EditorPanel::read(otherPath);
        EditorPanel panel;
        // It works on the same holders as the panel, so its apply button acts on the scheme and
        // the edit under test. It is made for all events, though one of them uses it.
        LocalManager manager(panel.holders);
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(1);
        panel.tapRow(1);
        // Two changes are pending in different ways: the finger count has been taken over into the
        // edited binding, while the remark typed next is still just text in its field. Each event
        // must save both.
        QVERIFY(panel.choose(Col::fingers, 5));
        // Typed but not yet handed over: the text cell still has the focus.
        auto* remark = qobject_cast<TableCellTextField*>(panel.editor.editingCell(Col::remark));
        QTest::mouseClick(remark, Qt::LeftButton);
        QTest::keyClicks(remark, u"typed"_s);
        QCOMPARE(QApplication::focusWidget(), remark);
        // The finger count went from 3 to 5, which leaves this binding in second place. Tests that
        // read the last binding rely on it.
        const QStringList edited{u"3 tap none built_in ShowWorkspace -"_s,
                                 u"5 swipe up commandline ls typed"_s};

        if (event == u"open"_s) {
            panel.open(otherPath);
            QCOMPARE(panel.scheme.value().id, otherId);
            QCOMPARE(panel.states(), u"N"_s);
        } else if (event == u"duplicate"_s) {
            // The copy must be taken after the edit has ended, or it would hold the old remark and
            // three fingers. The last binding is the edited one.
            const LocalSchemeEntryPtr copy = panel.actions.duplicateSelected();
            QVERIFY(copy);
            QCOMPARE(copy->scheme->gestures->size(), 2U);
            QCOMPARE(*copy->scheme->gestures->back()->remark, u"typed"_s);
            QCOMPARE(*copy->scheme->gestures->back()->fingers, 5);
        } else if (event == u"delete"_s) {
            QByteArray deletedContent;
            // The store announces the save of the edit before the scheme goes.
            connect(&panel.localSchemes, &LocalSchemesProvider::entryChanged, this,
                    [&] { deletedContent = EditorPanel::read(path); });
            // The file is gone after this call, so its last content can be caught only from the
            // signal connected above, while the edit is being saved.
            panel.actions.deleteSelected();
            QVERIFY(!QFile::exists(path));
            // It was written with the edit before it went.
            const QString masked = QString::fromUtf8(deletedContent);
            QVERIFY2(masked.contains(u"\"remark\": \"typed\""_s), qPrintable(masked));
        } else if (event == u"apply"_s) {
            QTest::mouseClick(manager.findChild<DButton*>(u"apply"_s), Qt::LeftButton);
            // Applying goes on after the click, so the desktop's file is read once the manager is
            // no longer busy.
            QTRY_VERIFY(!manager.applyBusy());
            // The desktop's file holds the edited binding, not the stored one.
            const QByteArray desktop = EditorPanel::read(Paths::gestureConfigFile());
            // The desktop has a format of its own, with an Event and an Action object per binding.
            // Entry 1 is the edited one, and its command and five fingers prove that the
            // unfinished edit was saved before it was applied.
            const QJsonArray events = QJsonDocument::fromJson(desktop).array();
            QCOMPARE(events.size(), 2);
            const QJsonObject applied = events.at(1).toObject();
            QCOMPARE(applied[u"Event"_s][u"Fingers"_s].toInt(), 5);
            QCOMPARE(applied[u"Event"_s][u"Name"_s].toString(), u"swipe"_s);
            QCOMPARE(applied[u"Event"_s][u"Direction"_s].toString(), u"up"_s);
            QCOMPARE(applied[u"Action"_s][u"Action"_s].toString(), u"ls"_s);
        } else {
            // Stands for the closing window by making the call that ends an edit.
            panel.actions.finishEditing();
        }
        EditorPanel::settle();
        // Whatever the event was, no row may still be in edit mode; a leftover edit could later be
        // written into another scheme.
        QVERIFY(!panel.gestureProp.value().editMode());
        if (event != u"delete"_s) {
            QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s, edited));
        }
        // The edit must not leak into the scheme that was opened or merely exists beside it, so
        // that file keeps its bytes.
        QCOMPARE(EditorPanel::read(otherPath), otherBefore);
    }

    void editStoredIntoItsSchemeWhenTheOtherIsShownFirst() {
        // The hook stores into the scheme the edit began in, also when the holders show
        // another scheme by the time edit mode ends.
        const QString path = EditorPanel::writeScheme(
            workId, u"Work"_s, gesturesJson({u"3 tap none built_in ShowWorkspace -"_s}));
        const QString otherPath = EditorPanel::writeScheme(
            otherId, u"Other"_s, gesturesJson({u"3 tap none built_in MoveWindow -"_s}));
        const QByteArray otherBefore = EditorPanel::read(otherPath);
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(0);
        panel.tapRow(0);
        QVERIFY(panel.choose(Col::fingers, 4));
        const LocalSchemeEntryPtr other = panel.localSchemes.entryWithSchemeId(otherId);
        // The holder is filled directly instead of through panel.open, which would bring the edit
        // to its end in the usual order. This way the shown scheme changes first while the edit is
        // still going on.
        other->scheme->drawBindingIds();
        panel.scheme.copyFrom(*other->scheme);
        // Clearing the flag is what ends the edit. At this moment the scheme holder already has
        // "Other", so a save aimed at the shown scheme would write the four-finger tap into the
        // wrong file.
        panel.gestureProp.setProps({.editMode = false});
        QCOMPARE(
            EditorPanel::maskedFile(path),
            EditorPanel::schemeText(workId, u"Work"_s, {u"4 tap none built_in ShowWorkspace -"_s}));
        QCOMPARE(EditorPanel::read(otherPath), otherBefore);
    }

    // --- Read-only schemes --------------------------------------------------------------------

    void readOnlySchemes() {
        // The same bindings that can be edited elsewhere, so what is refused here is refused
        // because of the scheme. The last argument of writeScheme marks it as coming from the
        // market.
        const QStringList bindings{u"3 tap none built_in ShowWorkspace -"_s,
                                   u"3 swipe up commandline ls -"_s};
        const QString path =
            EditorPanel::writeScheme(workId, u"Market"_s, gesturesJson(bindings), true);
        const QByteArray before = EditorPanel::read(path);
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(1);
        // The second tap would start an edit in a scheme of one's own. Here the row stays selected
        // and no editing control is made, and F2 below must not find another way in.
        panel.tapRow(1);
        QCOMPARE(panel.states(), u"NS"_s);
        QVERIFY(!panel.editor.editingCell(Col::fingers));
        panel.table()->setFocus();
        QTest::keyClick(panel.table(), Qt::Key_F2);
        QCOMPARE(panel.states(), u"NS"_s);
        QVERIFY(!panel.button(u"add"_s)->isEnabled());
        QVERIFY(!panel.button(u"delete"_s)->isEnabled());
        QVERIFY(!panel.button(u"paste"_s)->isEnabled());
        QVERIFY(panel.button(u"duplicate"_s)->isEnabled());
        // Copying does not change the scheme, so it stays allowed. It also leaves a binding ready
        // to paste, which makes the paste check on the default scheme below mean more than an
        // empty clipboard would.
        panel.click(u"duplicate"_s);
        QCOMPARE(panel.copied.value().command, std::optional<QString>(u"ls"_s));
        // The key has to be refused as well as the button, since it does not go through the
        // disabled button.
        QTest::keyClick(panel.table(), Qt::Key_Delete);
        QCOMPARE(panel.rows(), 2);
        QCOMPARE(EditorPanel::read(path), before);

        // The system default scheme.
        panel.selection.selectRow(0);
        QVERIFY(panel.scheme.value().isSystemDefault());
        QVERIFY(!panel.button(u"add"_s)->isEnabled());
        QVERIFY(!panel.button(u"paste"_s)->isEnabled());
    }

    // --- Toolbar ------------------------------------------------------------------------------

    void toolbarEnabling_data() {
        // What the rows below add up to: add needs a writable scheme that is not full, delete a
        // selected row in a writable one, duplicate a selected row, and paste a copied binding
        // plus all that add needs. While a row is edited all four are off. The letters in the row
        // names are those conditions.
        QTest::addColumn<QStringList>("bindings");
        QTest::addColumn<bool>("fromMarket");
        QTest::addColumn<QStringList>("steps");
        // add, delete, duplicate, paste
        QTest::addColumn<QString>("enabled");
        const QStringList two{u"3 tap none built_in ShowWorkspace -"_s,
                              u"3 swipe up commandline ls -"_s};
        QTest::newRow("nothing selected or copied") << two << false << QStringList{} << u"1000"_s;
        QTest::newRow("S") << two << false << QStringList{u"tap 0"_s} << u"1110"_s;
        QTest::newRow("S, C") << two << false << QStringList{u"tap 0"_s, u"button duplicate"_s}
                              << u"1111"_s;
        QTest::newRow("E") << two << false
                           << QStringList{u"tap 0"_s, u"button duplicate"_s, u"tap 0"_s}
                           << u"0000"_s;
        QTest::newRow("R, S, C") << two << true << QStringList{u"tap 0"_s, u"button duplicate"_s}
                                 << u"0010"_s;
        // With all 21 combinations taken there is no place for another binding, so add and paste
        // are off although something was copied. Delete and duplicate need no free place and stay
        // on.
        QTest::newRow("F, S, C") << allCombinations() << false
                                 << QStringList{u"tap 0"_s, u"button duplicate"_s} << u"0110"_s;
        // Opening another scheme drops the selection but keeps the copied binding, which leaves
        // add and paste.
        QTest::newRow("C, nothing selected")
            << two << false << QStringList{u"tap 0"_s, u"button duplicate"_s, u"open other"_s}
            << u"1001"_s;
    }

    void toolbarEnabling() {
        QFETCH(QStringList, bindings);
        QFETCH(bool, fromMarket);
        QFETCH(QStringList, steps);
        QFETCH(QString, enabled);
        const QString path =
            EditorPanel::writeScheme(workId, u"Work"_s, gesturesJson(bindings), fromMarket);
        const QString otherPath = EditorPanel::writeScheme(otherId, u"Other"_s, u"[]"_s);
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        for (const QString& step : steps) {
            QVERIFY2(runStep(panel, step, otherPath), qPrintable(step));
        }
        QString shown;
        // The names must be in the order of the four digits in the table. Each button adds one
        // digit, so "0110" means that delete and duplicate can be used.
        for (const QString& name : {u"add"_s, u"delete"_s, u"duplicate"_s, u"paste"_s}) {
            DButton* button = panel.button(name);
            shown += button->isEnabled() ? u'1' : u'0';
            // A disabled button must look disabled too; its icon is drawn with less opacity,
            // checked for both states.
            QCOMPARE(button->iconOpacity(), button->isEnabled() ? 1.0 : DButton::disabledOpacity);
        }
        QCOMPARE(shown, enabled);
        QCOMPARE(panel.button(u"add"_s)->toolTip(), u"add"_s);
        QCOMPARE(panel.button(u"delete"_s)->toolTip(), u"delete"_s);
        QCOMPARE(panel.button(u"duplicate"_s)->toolTip(), u"duplicate"_s);
        QCOMPARE(panel.button(u"paste"_s)->toolTip(), u"paste"_s);
    }

    void toolbarActions_data() {
        // An empty last column means that "Other" must keep its bytes. When it is filled, the list
        // includes the binding with remark "z" that the test puts there beforehand.
        QTest::addColumn<QStringList>("bindings");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("states");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("otherStored");

        const QStringList three{u"3 tap none built_in ShowWorkspace a"_s,
                                u"3 swipe up commandline ls b"_s,
                                u"3 swipe down shortcut Control_L+t c"_s};
        // The new binding takes the first combination, tap on three fingers, with ShowWorkspace
        // and no remark. It is not selected, hence "N".
        QTest::newRow("add to an empty scheme")
            << QStringList{} << QStringList{u"button add"_s} << u"N"_s
            << QStringList{u"3 tap none built_in ShowWorkspace -"_s} << QStringList{};
        QTest::newRow("add: the first free combination, the selection stays")
            << QStringList{u"3 tap none built_in ShowWorkspace a"_s}
            << QStringList{u"tap 0"_s, u"button add"_s} << u"SN"_s
            << QStringList{u"3 tap none built_in ShowWorkspace a"_s,
                           u"3 swipe up built_in ShowWorkspace -"_s}
            << QStringList{};
        // The selection stays at the same position if there is still a row there, and otherwise
        // goes to the last one. The three delete rows cover the top, the bottom and the middle.
        QTest::newRow("delete the first row: the new first is selected")
            << three << QStringList{u"tap 0"_s, u"button delete"_s} << u"SN"_s << three.mid(1)
            << QStringList{};
        QTest::newRow("delete the last row: the new last is selected")
            << three << QStringList{u"tap 2"_s, u"button delete"_s} << u"NS"_s << three.mid(0, 2)
            << QStringList{};
        QTest::newRow("delete the middle row: the one below takes its place")
            << three << QStringList{u"tap 1"_s, u"button delete"_s} << u"NS"_s
            << QStringList{three[0], three[2]} << QStringList{};
        // "b" is 3 swipe up. Tap, up and down on three fingers are all taken here, so the copy
        // goes to swipe left and keeps its type, command and remark. The selection stays on row 1.
        QTest::newRow("paste into the same scheme: taken, so the first free combination")
            << three << QStringList{u"tap 1"_s, u"button duplicate"_s, u"button paste"_s}
            << u"NSNN"_s
            << QStringList{three[0], three[1], three[2], u"3 swipe left commandline ls b"_s}
            << QStringList{};
        // "Other" has just the three-finger tap, so the copied swipe down can keep its
        // combination. "Work" is expected unchanged, since copying writes nothing.
        QTest::newRow("paste into another scheme: free there")
            << three
            << QStringList{u"tap 2"_s, u"button duplicate"_s, u"open other"_s, u"button paste"_s}
            << u"NN"_s << three
            << QStringList{u"3 tap none built_in MoveWindow z"_s,
                           u"3 swipe down shortcut Control_L+t c"_s};
        // The copied tap meets the tap "z" that is already there. The existing binding keeps its
        // place and the pasted one moves to 3 swipe up.
        QTest::newRow("paste into another scheme: taken there, type, command and remark kept")
            << three
            << QStringList{u"tap 0"_s, u"button duplicate"_s, u"open other"_s, u"button paste"_s}
            << u"NN"_s << three
            << QStringList{u"3 tap none built_in MoveWindow z"_s,
                           u"3 swipe up built_in ShowWorkspace a"_s};
    }

    void toolbarActions() {
        QFETCH(QStringList, bindings);
        QFETCH(QStringList, steps);
        QFETCH(QString, states);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, otherStored);
        const QString path = EditorPanel::writeScheme(workId, u"Work"_s, gesturesJson(bindings));
        const QString otherPath = EditorPanel::writeScheme(
            otherId, u"Other"_s, gesturesJson({u"3 tap none built_in MoveWindow z"_s}));
        const QByteArray otherBefore = EditorPanel::read(otherPath);
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        for (const QString& step : steps) {
            QVERIFY2(runStep(panel, step, otherPath), qPrintable(step));
        }
        QCOMPARE(panel.states(), states);
        if (stored != bindings) {
            QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s, stored));
        }
        // Rows that never touch the second scheme compare bytes, which also catches a save that
        // would leave the bindings equal.
        if (otherStored.isEmpty()) {
            QCOMPARE(EditorPanel::read(otherPath), otherBefore);
        } else {
            QVERIFY_FILE(otherPath, EditorPanel::schemeText(otherId, u"Other"_s, otherStored));
        }
    }

    void pastedBindingsGetFreshIds() {
        const QString path = EditorPanel::writeScheme(
            workId, u"Work"_s, gesturesJson({u"3 tap none built_in ShowWorkspace -"_s}));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        // Ids are compared in memory because the file checks set them aside.
        const QString originalId = panel.bindings()->bindingAt(0)->id();
        panel.tapRow(0);
        panel.click(u"duplicate"_s);
        // The copy is the original binding, id and all; only pasting draws new ids.
        QCOMPARE(panel.copied.value().id(), originalId);
        panel.click(u"paste"_s);
        // Pasting twice from one copy shows that the id is drawn at each paste and not once when
        // copying. The copies find room at 3 swipe up and 3 swipe down.
        panel.click(u"paste"_s);
        QCOMPARE(panel.rows(), 3);
        QSet<QString> ids;
        for (int row = 0; row < 3; ++row) {
            const QString id = panel.bindings()->bindingAt(row)->id();
            // A written-out UUID has 32 hex digits and 4 hyphens. The version digit follows the
            // first two groups and their hyphens, 8 + 1 + 4 + 1 = 14.
            QCOMPARE(id.size(), 36);
            QCOMPARE(id.at(14), u'1'); // version 1
            ids.insert(id);
        }
        // The original kept its id, and each paste got one of its own.
        QCOMPARE(ids.size(), 3);
        QVERIFY(ids.contains(originalId));
        QCOMPARE(panel.bindings()->bindingAt(0)->id(), originalId);
        QCOMPARE(panel.copied.value().id(), originalId);
    }

    // Keys belong to the control that has the focus: the table's Delete and Ctrl+C act only
    // on the table, and every text control keeps them for its text.
    void keysBelongToTheFocusedControl_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("rowSelected");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("bindingDeleted");
        QTest::addColumn<QString>("clipboard"); // "-": left as it was
        QTest::addColumn<bool>("bindingCopied");
        // The preview is tried with and without a selected row: with one, a shortcut that reaches
        // too far would copy or delete that binding; without one, the text must still be copied.
        for (const bool selected : {true, false}) {
            const QByteArray row = selected ? " (a row selected)" : " (no row selected)";
            QTest::newRow(QByteArray("description preview, Ctrl+C" + row).constData())
                << u"preview"_s << selected << u"Ctrl+C"_s << false << u"alpha beta"_s << false;
            QTest::newRow(QByteArray("description preview, Delete" + row).constData())
                << u"preview"_s << selected << u"Delete"_s << false << u"-"_s << false;
        }
        QTest::newRow("description editor, Ctrl+C")
            << u"editor"_s << true << u"Ctrl+C"_s << false << u"alpha beta"_s << false;
        QTest::newRow("description editor, Delete")
            << u"editor"_s << true << u"Delete"_s << false << u"-"_s << false;
        // "Work" is the scheme's name, the whole text of the name field, which the test selects
        // before pressing the key.
        QTest::newRow("name field, Ctrl+C")
            << u"name"_s << true << u"Ctrl+C"_s << false << u"Work"_s << false;
        QTest::newRow("name field, Delete")
            << u"name"_s << true << u"Delete"_s << false << u"-"_s << false;
        QTest::newRow("table, Ctrl+C")
            << u"table"_s << true << u"Ctrl+C"_s << false << u"-"_s << true;
        QTest::newRow("table, Delete")
            << u"table"_s << true << u"Delete"_s << true << u"-"_s << false;
    }

    void keysBelongToTheFocusedControl() {
        QFETCH(QString, control);
        QFETCH(bool, rowSelected);
        QFETCH(QString, key);
        QFETCH(bool, bindingDeleted);
        QFETCH(QString, clipboard);
        QFETCH(bool, bindingCopied);
        // The last argument is the description. It is plain words without markup, so the preview,
        // the editor and the clipboard all have the same text.
        const QString path =
            EditorPanel::writeScheme(workId, u"Work"_s,
                                     gesturesJson({u"3 tap none built_in ShowWorkspace -"_s,
                                                   u"3 swipe up commandline ls note"_s}),
                                     false, u"alpha beta"_s);
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        if (rowSelected) {
            panel.tapRow(0);
            QCOMPARE(panel.states(), u"SN"_s);
        }
        auto* info = panel.editor.findChild<SchemeInfoBox*>();
        QVERIFY(info);
        DMarkdownField* description = info->descriptionField();
        QVERIFY(description->isPreview());
        QWidget* target = nullptr;
        // Each branch focuses one control and, where it has text, selects all of it, so that
        // Ctrl+C has something to copy. Delete in the editor and the name field then acts on that
        // selection, and the binding must survive.
        if (control == u"preview"_s) {
            auto* view = description->preview()->findChild<MdTextView*>();
            QVERIFY(view);
            view->setFocus(Qt::MouseFocusReason);
            view->selectAll();
            QCOMPARE(view->selectedText(), u"alpha beta"_s);
            target = view;
        } else if (control == u"editor"_s) {
            description->setFocus();
            // The description starts as a preview; F2 on it opens the editor, whose text area
            // exists for typing only then.
            QTest::keyClick(description, Qt::Key_F2);
            QVERIFY(!description->isPreview());
            QTextEdit* area = description->editor()->textArea();
            area->setFocus(Qt::MouseFocusReason);
            area->selectAll();
            target = area;
        } else if (control == u"name"_s) {
            info->nameField()->setFocus(Qt::MouseFocusReason);
            info->nameField()->selectAll();
            target = info->nameField();
        } else {
            panel.table()->setFocus(Qt::MouseFocusReason);
            target = panel.table();
        }
        // The focus may arrive a little later than the call, and a key sent before it would test
        // the wrong situation.
        QTRY_COMPARE(QApplication::focusWidget(), target);
        // A known text makes "left as it was" checkable: the expectation "-" is compared with this
        // word.
        QApplication::clipboard()->setText(u"before"_s);
        // Read after the focus has settled, because leaving a field can store its text, and such a
        // save is not what the key did.
        const QByteArray before = EditorPanel::read(path);
        const QKeyCombination keys = QKeySequence::fromString(key)[0];
        QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
        EditorPanel::settle();

        if (bindingDeleted) {
            QCOMPARE(panel.rows(), 1);
            QVERIFY(EditorPanel::read(path) != before);
        } else {
            QCOMPARE(panel.rows(), 2);
            QCOMPARE(EditorPanel::read(path), before);
        }
        QCOMPARE(QApplication::clipboard()->text(), clipboard == u"-"_s ? u"before"_s : clipboard);
        // An empty binding's id means that nothing was copied. The result must be true just for
        // Ctrl+C on the table, so text copied elsewhere does not replace a copied binding.
        QCOMPARE(panel.copied.value().id() != GestureProp::empty().id(), bindingCopied);
    }

    // The name and description box has one frame, the editor's, like the table's: going down
    // from above the box to the name field crosses one line.
    void infoBoxHasOneFrame() {
        const QString path = EditorPanel::writeScheme(workId, u"Work"_s, u"[]"_s);
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        EditorPanel::settle();
        QWidget* box = panel.editor.schemeInfoBox();
        auto* info = panel.editor.findChild<SchemeInfoBox*>();
        QVERIFY(info);
        // The whole editor is drawn into an image, so a second frame is found whichever widget
        // paints it. Widget coordinates are used as pixel positions below, which holds at a device
        // pixel ratio of 1.
        const QImage image = panel.editor.grab().toImage();
        const int x = box->geometry().center().x();
        // Starts three pixels above the box, where the colour is plain background, and ends just
        // before the name field, whose own border must not count. The field's position is mapped
        // because its own coordinates are relative to its parent.
        const int from = box->geometry().top() - 3;
        const int to = info->nameField()->mapTo(&panel.editor, QPoint(0, 0)).y();
        const QRgb background = image.pixel(x, from);
        int lines = 0;
        bool onLine = false;
        for (int y = from; y < to; ++y) {
            const bool differs = image.pixel(x, y) != background;
            // A line is counted where the colour changes away from the background, not once per
            // pixel. A frame two pixels thick still counts as one, and a second frame with
            // background between them would make two.
            lines += differs && !onLine ? 1 : 0;
            onLine = differs;
        }
        QCOMPARE(lines, 1);
    }

    void copyShowsAToastAndSurvivesAnotherScheme() {
        const QString path = EditorPanel::writeScheme(
            workId, u"Work"_s, gesturesJson({u"4 pinch out shortcut Super_L+d note"_s}));
        const QString otherPath = EditorPanel::writeScheme(otherId, u"Other"_s, u"[]"_s);
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(0);
        panel.table()->setFocus();
        // Uses the key instead of the button, so the toast and the copied binding are checked for
        // the shortcut as well.
        QTest::keyClick(panel.table(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(panel.copied.value().command, std::optional<QString>(u"Super_L+d"_s));
        // The toast may appear after the key has been handled, so its arrival is waited for before
        // its texts are read.
        QTRY_VERIFY(panel.editor.window()->findChild<Toast*>());
        const auto* toast = panel.editor.window()->findChild<Toast*>();
        QCOMPARE(toast->kind(), ToastKind::success);
        QCOMPARE(toast->findChild<QLabel*>(u"toastTitle"_s)->text(), u"Duplicated !"_s);
        QCOMPARE(toast->findChild<QLabel*>(u"toastDescription"_s)->text(),
                 u"Now you can go to other scheme and click the paste button ~"_s);
        panel.open(otherPath);
        QCOMPARE(panel.copied.value().command, std::optional<QString>(u"Super_L+d"_s));
        panel.table()->setFocus();
        // The other scheme is empty, so the pasted binding keeps four fingers, pinch and out.
        // Type, command and remark come along unchanged.
        QTest::keyClick(panel.table(), Qt::Key_V, Qt::ControlModifier);
        EditorPanel::settle();
        QVERIFY_FILE(otherPath,
                     EditorPanel::schemeText(otherId, u"Other"_s,
                                             {u"4 pinch out shortcut Super_L+d note"_s}));
    }

    // Ctrl+Z on the table undoes the last delete or paste: the file and the rows are as before,
    // and a deleted binding is selected again.
    void ctrlZOnTheTableUndoesTheLastChange() {
        const QStringList start{u"3 tap none built_in ShowWorkspace -"_s,
                                u"3 swipe up commandline ls note"_s};
        const QString path = EditorPanel::writeScheme(workId, u"Work"_s, gesturesJson(start));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(1);
        panel.table()->setFocus(Qt::OtherFocusReason);
        // Sends the key to the table itself, wherever the focus is, and lets the page settle
        // before the caller looks at rows or file.
        const auto press = [&panel](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(panel.table(), key, modifiers);
            EditorPanel::settle();
        };
        // One undo must bring back both the file and the rows. "NS" fits both uses: after a delete
        // the returned row 1 is selected again, and after a paste the selection was on row 1 all
        // along.
        const auto undoneToTheStart = [&] {
            press(Qt::Key_Z, Qt::ControlModifier);
            QString why;
            return EditorPanel::fileIs(path, EditorPanel::schemeText(workId, u"Work"_s, start),
                                       &why) &&
                   panel.states() == u"NS"_s;
        };
        press(Qt::Key_Delete);
        QCOMPARE(panel.rows(), 1);
        // The name field keeps Ctrl+Z for its text.
        auto* info = panel.editor.findChild<SchemeInfoBox*>();
        QVERIFY(info);
        // Undo in a text field belongs to that field. If the key reached the table, the deleted
        // binding would come back and there would be two rows.
        info->nameField()->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), info->nameField());
        QTest::keyClick(info->nameField(), Qt::Key_Z, Qt::ControlModifier);
        EditorPanel::settle();
        QCOMPARE(panel.rows(), 1);
        panel.table()->setFocus(Qt::OtherFocusReason);
        QVERIFY(undoneToTheStart());
        // Copying is not a change and leaves nothing to undo; the paste makes the third row. The
        // undo after it must take back the paste, not repeat the one for the delete.
        press(Qt::Key_C, Qt::ControlModifier);
        press(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(panel.rows(), 3);
        QVERIFY(undoneToTheStart());
        // One level only.
        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(panel.rows(), 2);
    }

    // The toast of a delete or an edit offers Undo; an edit that changed nothing offers none.
    void theToastsUndoPutsTheBindingBack() {
        // With the normal test timing the toasts would be gone before their button could be found
        // and clicked. The object has to live as long as the test needs them.
        LastingToasts lasting;
        const QStringList start{u"3 tap none built_in ShowWorkspace -"_s,
                                u"3 swipe up commandline ls note"_s};
        const QString path = EditorPanel::writeScheme(workId, u"Work"_s, gesturesJson(start));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        QWidget* window = panel.editor.window();

        panel.tapRow(1);
        panel.click(u"delete"_s);
        QPushButton* undo = nullptr;
        // The assignment is inside the condition because it is tried again until the toast
        // appears. The pointer then belongs to the toast that was finally found.
        QTRY_VERIFY((undo = undoOfToast(window, u"Binding deleted"_s)) != nullptr);
        QCOMPARE(undo->accessibleName(), u"Undo"_s);
        QTest::mouseClick(undo, Qt::LeftButton);
        EditorPanel::settle();
        QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s, start));

        // Into edit mode and out again without a change: no toast.
        panel.tapRow(1);
        // A single tap is enough, as the undo selected the returned row again. If it had not, this
        // tap would select the row and the state would be "NS".
        QCOMPARE(panel.states(), u"NE"_s);
        panel.tapEmpty();
        EditorPanel::settle();
        QVERIFY(!undoOfToast(window, u"Binding changed"_s));

        // The row is still selected after the edit that changed nothing, so one tap starts the
        // next edit.
        panel.tapRow(1);
        QVERIFY(panel.choose(Col::fingers, 4));
        panel.tapEmpty();
        QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s,
                                                   {u"3 tap none built_in ShowWorkspace -"_s,
                                                    u"4 swipe up commandline ls note"_s}));
        QTRY_VERIFY((undo = undoOfToast(window, u"Binding changed"_s)) != nullptr);
        QTest::mouseClick(undo, Qt::LeftButton);
        EditorPanel::settle();
        QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s, start));
        // Undoing an edit leaves the row selected, not in edit mode, and back on three fingers.
        QCOMPARE(panel.states(), u"NS"_s);

        // A later change replaces the step, and its toast goes.
        panel.click(u"delete"_s);
        QTRY_VERIFY(undoOfToast(window, u"Binding deleted"_s));
        // Undo knows just the latest change. Delete leaves one row, add makes two, and Ctrl+Z at
        // the end takes back the add and gives one; the deleted binding can no longer be brought
        // back.
        panel.click(u"add"_s);
        QTRY_VERIFY(!undoOfToast(window, u"Binding deleted"_s));
        panel.table()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(panel.table(), Qt::Key_Z, Qt::ControlModifier);
        EditorPanel::settle();
        QCOMPARE(panel.rows(), 1);
    }

    // Undo belongs to the scheme shown: once another scheme is opened the toast's Undo goes and
    // Ctrl+Z changes neither scheme.
    void undoEndsWhenAnotherSchemeIsShown() {
        // The toast must go because undo ended, not because its time ran out, so it is given a
        // long life.
        LastingToasts lasting;
        const QString path = EditorPanel::writeScheme(
            workId, u"Work"_s, gesturesJson({u"3 tap none built_in ShowWorkspace -"_s}));
        const QString otherPath = EditorPanel::writeScheme(
            otherId, u"Other"_s, gesturesJson({u"3 tap none built_in MoveWindow z"_s}));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(0);
        panel.click(u"delete"_s);
        QTRY_VERIFY(undoOfToast(panel.editor.window(), u"Binding deleted"_s));
        // The state after the delete is what must remain. Undoing it from the other scheme would
        // change this file unseen.
        const QByteArray work = EditorPanel::read(path);
        panel.open(otherPath);
        panel.table()->setFocus(Qt::OtherFocusReason);
        EditorPanel::settle();
        // Its toast goes: it has nothing left to undo.
        QTRY_VERIFY(!undoOfToast(panel.editor.window(), u"Binding deleted"_s));
        // Read once the focus is on the table: the name field stores its text when it goes.
        const QByteArray other = EditorPanel::read(otherPath);
        QTest::keyClick(panel.table(), Qt::Key_Z, Qt::ControlModifier);
        EditorPanel::settle();
        QCOMPARE(EditorPanel::read(path), work);
        QCOMPARE(EditorPanel::read(otherPath), other);
        // The one row is that of "Other"; the binding deleted from "Work" must not turn up here.
        QCOMPARE(panel.rows(), 1);
    }

    void deletingTheLastBindingSelectsNothing() {
        const QString path = EditorPanel::writeScheme(
            workId, u"Work"_s, gesturesJson({u"3 tap none built_in ShowWorkspace -"_s}));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(0);
        panel.click(u"delete"_s);
        QCOMPARE(panel.rows(), 0);
        // With no row left to take the selection, the held binding is the empty one, with the nil
        // id and no finger count. Code that reads the optional values must expect this state.
        QCOMPARE(panel.gestureProp.value().id(), Uuid::nil);
        QVERIFY(!panel.gestureProp.value().fingers);
        QVERIFY(!panel.button(u"delete"_s)->isEnabled());
        QVERIFY(!panel.button(u"duplicate"_s)->isEnabled());
        QVERIFY(panel.button(u"add"_s)->isEnabled());
        QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s, {}));
    }

    void fullSchemeTakesNoMore() {
        const QString path =
            EditorPanel::writeScheme(workId, u"Work"_s, gesturesJson(allCombinations()));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        QCOMPARE(panel.rows(), 21);
        // Row 20 is the last of the list, "5 pinch out". All other places are taken, so once it is
        // edited each drop-down is left with the row's current value.
        panel.tapRow(20);
        QCOMPARE(panel.states().back(), u'S');
        panel.tapRow(20);
        // Only the row's own values are offered.
        QCOMPARE(panel.optionTexts(Col::fingers), QStringList{u"5"_s});
        QCOMPARE(panel.optionTexts(Col::gesture), QStringList{u"pinch"_s});
        QCOMPARE(panel.optionTexts(Col::direction), QStringList{u"pinch-out"_s});
    }

    // --- The running desktop's limits ---------------------------------------------------------

    // On the gesture service the rows neither it nor the gesture agent can do carry a mark,
    // with the reason as the cell's tooltip and in what screen readers say; the other rows
    // (those the agent does among them) stay as they were.
    void rowsTheDesktopCannotHoldAreMarked() {
        // Keys cannot be sent on Wayland, so nobody does the shortcut there.
        const QByteArray oldSession = qgetenv("XDG_SESSION_TYPE");
        // The session type belongs to the whole process and other tests read it too, so it is put
        // back even if a check returns early. The guard captures by reference and must be declared
        // after the saved value.
        const auto restore = qScopeGuard([&] { qputenv("XDG_SESSION_TYPE", oldSession); });
        qputenv("XDG_SESSION_TYPE", "wayland");
        // The session type and the service are in place before the panel is built, so the page
        // finds this desktop when it starts.
        FakeGestureService fake(FakeGestureService::Kind::daemon);
        QVERIFY2(fake.start(), "needs a session bus of its own");
        const QString path =
            EditorPanel::writeScheme(workId, u"Work"_s,
                                     gesturesJson({u"3 swipe up built_in ToggleMaximize -"_s,
                                                   u"5 swipe up shortcut Control_L+t -"_s,
                                                   u"5 swipe down built_in ShowWorkspace -"_s}));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        const QString mark = u"The DDE gesture service cannot hold this binding: keys cannot be "
                             "sent on a Wayland session"_s;
        // Row 1 is the five-finger shortcut, the one binding here that needs keys to be sent. Rows
        // 0 and 2 must have no tooltip at all, not an empty one.
        const QModelIndex marked = panel.bindings()->index(1, Col::fingers);
        // What the desktop can do is learned after the start, so the mark may come late. The
        // checks for missing marks follow it, or they would pass simply because nothing had been
        // worked out yet.
        QTRY_COMPARE(marked.data(Qt::ToolTipRole).toString(), mark);
        QVERIFY(!panel.bindings()->index(0, Col::fingers).data(Qt::ToolTipRole).isValid());
        // The gesture agent does the 5-finger built-in: no mark.
        QVERIFY(!panel.bindings()->index(2, Col::fingers).data(Qt::ToolTipRole).isValid());

        QAccessibleTableInterface* cells =
            QAccessible::queryAccessibleInterface(panel.table())->tableInterface();
        // The reason is appended to the normal name of the cell, so a screen reader says the value
        // first. The unmarked row keeps the plain name.
        QCOMPARE(cells->cellAt(1, Col::fingers)->text(QAccessible::Name), u"fingers: 5. "_s + mark);
        QCOMPARE(cells->cellAt(0, Col::fingers)->text(QAccessible::Name), u"fingers: 3"_s);
        QCOMPARE(cells->rowDescription(1), u"5 fingers swipe up. "_s + mark);

        // The mark is drawn into the cell, and only while there is something to mark: the
        // cell has more ink with it than without.
        const auto ink = [&panel] {
            const QRect cell = panel.table()->visualRect(panel.bindings()->index(1, Col::fingers));
            const QImage image = panel.table()->viewport()->grab(cell).toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    count += image.pixel(x, y) != image.pixel(0, 0) ? 1 : 0;
                }
            }
            return count;
        };
        const int withMark = ink();
        // Without a desktop there is nothing to compare the bindings with, so the tooltip and the
        // drawn mark must both go. The digit stays, which is why the later count is smaller but
        // not zero.
        panel.bindings()->setDesktop(nullptr);
        QVERIFY(!marked.data(Qt::ToolTipRole).isValid());
        QVERIFY2(ink() < withMark, qPrintable(u"%1 < %2"_s.arg(ink()).arg(withMark)));
    }

    // --- Accessibility ------------------------------------------------------------------------

    // An empty table says what it means and what to do: an own scheme asks for a binding, the
    // system default says what it is and how to make a scheme of one's own.
    void emptyTablesSayWhatToDo() {
        const QString path = EditorPanel::writeScheme(workId, u"Work"_s, u"[]"_s);
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        auto* note = panel.editor.findChild<QLabel*>(u"emptyBindingsNote"_s);
        QVERIFY(note);
        QTRY_VERIFY(note->isVisible());
        QCOMPARE(note->text(), u"No bindings yet: add one with the + button under the table."_s);
        QCOMPARE(note->accessibleName(), note->text());
        panel.click(u"add"_s);
        QTRY_COMPARE(panel.rows(), 1);
        // The note must go as soon as there is a row, although the scheme is the same one.
        QVERIFY(!note->isVisible());
        // Row 0 is the system default, which cannot be given bindings, so its note explains and
        // offers buttons instead of pointing to the + button.
        panel.selection.selectRow(0);
        QVERIFY(panel.scheme.value().isSystemDefault());
        QTRY_VERIFY(note->isVisible());
        QVERIFY2(note->text().startsWith(u"The system default"_s), qPrintable(note->text()));
        QVERIFY(note->text().contains(u"import"_s));

        // Its buttons make a scheme of one's own, by keyboard too.
        auto* newScheme = panel.editor.findChild<QPushButton*>(u"newSchemeFromNote"_s);
        auto* import = panel.editor.findChild<QPushButton*>(u"importDesktopFromNote"_s);
        QVERIFY(newScheme && import);
        QTRY_VERIFY(newScheme->isVisible() && import->isVisible());
        QCOMPARE(newScheme->accessibleName(), u"New scheme"_s);
        QCOMPARE(import->accessibleName(), u"Import the desktop's gestures"_s);
        QVERIFY(newScheme->focusPolicy() & Qt::TabFocus);
        QVERIFY(import->focusPolicy() & Qt::TabFocus);
        // The buttons stand below or beside the note, and long text must not run into them.
        QVERIFY(!note->geometry().intersects(newScheme->parentWidget()->geometry()));
        // Counted here because a scheme was written before. The new scheme and the later import
        // are each expected to add exactly one.
        const int schemes = panel.localSchemes.entries().size();
        newScheme->setFocus(Qt::TabFocusReason);
        // Space presses a focused button, so this covers use without a mouse. The new scheme must
        // also become the shown one, which hides the buttons.
        QTest::keyClick(newScheme, Qt::Key_Space);
        QTRY_COMPARE(panel.localSchemes.entries().size(), schemes + 1);
        QTRY_VERIFY(!panel.scheme.value().isSystemDefault());
        QVERIFY(!newScheme->isVisible());
        // An own empty scheme asks for a binding, without the buttons.
        QCOMPARE(note->text(), u"No bindings yet: add one with the + button under the table."_s);

        // Importing reads the desktop's own gesture file, which has to exist first, together with
        // its folder. The file is closed before the import so that all of it is on disk.
        QDir().mkpath(QFileInfo(Paths::gestureConfigFile()).path());
        QFile desktop(Paths::gestureConfigFile());
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        desktop.write(R"([{"Event": {"Name": "swipe", "Direction": "up", "Fingers": 3},
                           "Action": {"Type": "built-in", "Action": "ShowWorkspace"}}])");
        desktop.close();
        // The buttons belong to the note of the system default, so it is shown again before the
        // import is clicked.
        panel.selection.selectRow(0);
        QTRY_VERIFY(import->isVisible());
        import->click();
        QTRY_COMPARE(panel.localSchemes.entries().size(), schemes + 2);
        QTRY_COMPARE(panel.scheme.value().name, std::optional<QString>(u"Desktop gestures"_s));
        // The desktop file above has one swipe, so the imported scheme must have one binding and
        // be the scheme shown.
        QCOMPARE(panel.scheme.value().gestures->size(), 1u);
        QVERIFY(QFile::remove(Paths::gestureConfigFile()));
    }

    void accessibleNames() {
        const QString path = EditorPanel::writeScheme(
            workId, u"Work"_s,
            gesturesJson({u"3 tap none built_in ShowWorkspace -"_s,
                          u"4 swipe up shortcut Control_L+Alt_L+t note"_s}));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        // Asks for the interface at each call, since editing controls come and go. An object
        // without one gives an empty name, so the comparison fails with a message instead of a
        // crash.
        const auto nameOf = [](QObject* object) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
            return iface ? iface->text(QAccessible::Name) : QString();
        };
        QCOMPARE(nameOf(panel.button(u"add"_s)), u"Add a gesture binding"_s);
        QCOMPARE(nameOf(panel.button(u"delete"_s)), u"Delete the gesture binding"_s);
        QCOMPARE(nameOf(panel.button(u"duplicate"_s)), u"Copy the gesture binding"_s);
        QCOMPARE(nameOf(panel.button(u"paste"_s)), u"Paste the gesture binding"_s);
        QCOMPARE(nameOf(panel.table()), u"Gesture scheme editing"_s);

        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(panel.table());
        QAccessibleTableInterface* cells = table->tableInterface();
        QVERIFY(cells);
        QCOMPARE(cells->rowCount(), 2);
        QCOMPARE(cells->columnCount(), 6);
        QCOMPARE(cells->cellAt(0, Col::fingers)->text(QAccessible::Name), u"fingers: 3"_s);
        // The name uses the shown form of a value, so the shortcut is read as Ctrl+Alt+T and not
        // by its keysym names.
        QCOMPARE(cells->cellAt(1, Col::command)->text(QAccessible::Name), u"command: Ctrl+Alt+T"_s);
        QCOMPARE(cells->cellAt(1, Col::remark)->text(QAccessible::Name), u"remark: note"_s);
        QCOMPARE(cells->rowDescription(1), u"4 fingers swipe up"_s);
        QCOMPARE(cells->columnDescription(Col::direction), u"direction"_s);

        // The selected row is selected to screen readers too.
        panel.tapRow(1);
        // The table interface is kept from before the tap, so this also shows that it follows the
        // live selection.
        QCOMPARE(cells->selectedRowCount(), 1);
        QCOMPARE(cells->selectedRows(), QList<int>{1});

        // Editing cells are named by their heading and value.
        panel.tapRow(1);
        QCOMPARE(nameOf(panel.editor.editingCell(Col::fingers)), u"fingers: 4"_s);
        QCOMPARE(nameOf(panel.editor.editingCell(Col::gesture)), u"gesture: swipe"_s);
        QCOMPARE(nameOf(panel.editor.editingCell(Col::direction)), u"direction: up"_s);
        QCOMPARE(nameOf(panel.editor.editingCell(Col::type)), u"type: shortcut"_s);
        QCOMPARE(nameOf(panel.editor.editingCell(Col::command)), u"command: Ctrl+Alt+T"_s);
        QCOMPARE(nameOf(panel.editor.editingCell(Col::remark)), u"remark: note"_s);
        QAccessibleInterface* listener =
            QAccessible::queryAccessibleInterface(panel.editor.editingCell(Col::command));
        QCOMPARE(listener->text(QAccessible::Description),
                 u"Press the keys of the shortcut (Tab too); Escape stops recording; click the "
                 u"cell to start again"_s);

        // The language changes while the row is still being edited. Both the buttons and the
        // editing cells have to take the new names at once, and the separator becomes the
        // full-width colon.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(nameOf(panel.button(u"add"_s)), Localization::text(u"feel.names.add_binding"_s));
        QCOMPARE(nameOf(panel.editor.editingCell(Col::fingers)),
                 Localization::text(u"gesture_editor.fingers"_s) + u"：4"_s);
    }

    // A screen reader walks down from the table: the row in edit mode hands out its controls
    // through its cells, each control's parents lead back to the table, and every cell and
    // control lies within the table on screen.
    void editingRowIsReachableThroughTheTable() {
        const QString path =
            EditorPanel::writeScheme(workId, u"Work"_s,
                                     gesturesJson({u"3 tap none built_in ShowWorkspace -"_s,
                                                   u"4 swipe up commandline ls~-l note"_s}));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(1);
        panel.tapRow(1);
        QCOMPARE(panel.states(), u"NE"_s);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(panel.table());
        // Accessible rectangles are in screen coordinates, so cell places can be compared with the
        // table's directly.
        const QRect tableOnScreen = table->rect();
        QStringList comboBoxes;
        QStringList textFields;
        int cellsWithControls = 0;
        // A std::function is needed because the walk calls itself. A failed check inside returns
        // from the current call alone, so the walk goes on elsewhere; the totals checked after it
        // show whether all controls were met.
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node,
                                                                   int depth) {
            QVERIFY(node && node->isValid());
            if (node->role() == QAccessible::Cell) {
                // What a cell reports is the part of the table it occupies on screen.
                const QRect place = node->rect();
                // An empty place is allowed, as for a cell that is not in view. One with a size
                // must not reach outside the table.
                QVERIFY2(place.isEmpty() || tableOnScreen.contains(place),
                         qPrintable(node->text(QAccessible::Name)));
            }
            if (node->role() == QAccessible::ComboBox) {
                comboBoxes << node->text(QAccessible::Name);
            } else if (node->role() == QAccessible::EditableText) {
                textFields << node->text(QAccessible::Name);
            }
            if (node->role() == QAccessible::ComboBox ||
                node->role() == QAccessible::EditableText) {
                // Up from a control: the cell, then the table.
                QAccessibleInterface* up = node->parent();
                QStringList chain;
                // Climbs from the control to the first cell above it. The ten-step limit stops a
                // chain of parents that loops, and the collected roles and class names tell in the
                // failure message where it went wrong.
                while (up && up->role() != QAccessible::Cell && chain.size() < 10) {
                    chain << QString::number(int(up->role())) + u' ' +
                                 (up->object()
                                      ? QString::fromLatin1(up->object()->metaObject()->className())
                                      : QString());
                    up = up->parent();
                }
                QVERIFY2(up && up->role() == QAccessible::Cell, qPrintable(chain.join(u" > "_s)));
                QCOMPARE(up->parent(), table);
            }
            if (node->role() == QAccessible::Cell && node->childCount() > 0) {
                ++cellsWithControls;
                // Children are counted row by row with the column headings as the first row. For
                // row 1 with six columns that is (1 + 1) * 6 = 12 for the first cell and 17 for
                // the last.
                QCOMPARE(table->indexOfChild(node),
                         (1 + 1) * 6 + node->tableCellInterface()->columnIndex());
            }
            // A drop-down's own children are its closed pop-up list.
            if (node->role() == QAccessible::ComboBox) {
                return;
            }
            // The depth limit keeps a faulty tree from being walked for ever; a node at depth 6 is
            // still looked at, but its children are not.
            for (int child = 0; child < node->childCount() && depth < 6; ++child) {
                walk(node->child(child), depth + 1);
            }
        };
        walk(table, 0);
        // The order is the order of the walk, so it also shows that the controls are handed out
        // from left to right. With a commandline row, four cells are drop-downs and two are text
        // fields.
        QCOMPARE(comboBoxes, (QStringList{u"fingers: 4"_s, u"gesture: swipe"_s, u"direction: up"_s,
                                          u"type: commandline"_s}));
        QCOMPARE(textFields, (QStringList{u"command: ls -l"_s, u"remark: note"_s}));
        QCOMPARE(cellsWithControls, 6);
    }

    // --- A new user's session, checked with the command-line tool -----------------------------

    void aSessionAsANewUserWouldHaveIt() {
        const QString path =
            EditorPanel::writeScheme(workId, u"Work"_s,
                                     gesturesJson({u"3 tap none built_in ShowWorkspace -"_s,
                                                   u"3 swipe up built_in SwitchWorkspace -"_s}));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        // Row 1 becomes a four-finger command line, which frees 3 swipe up. Row 0 becomes a
        // shortcut. The added binding takes 3 swipe up as row 1 and is deleted again. The copy of
        // row 0 then finds tap taken and lands on 3 swipe up, giving the three bindings expected
        // below.
        for (const QString& step :
             {u"tap 1"_s, u"tap 1"_s, u"fingers 4"_s, u"type commandline"_s,
              u"text command notify-send~hello"_s, u"tap empty"_s,
              // Row 0 is still 3 tap none; make it a shortcut.
              u"tap 0"_s, u"tap 0"_s, u"type shortcut"_s, u"record Control_L Alt_L t"_s,
              u"tap empty"_s, u"button add"_s, u"tap 1"_s, u"button delete"_s, u"tap 0"_s,
              u"button duplicate"_s, u"button paste"_s}) {
            QVERIFY2(runStep(panel, step, QString()), qPrintable(step));
        }
        const QStringList expected{u"3 tap none shortcut Control_L+Alt_L+t -"_s,
                                   u"3 swipe up shortcut Control_L+Alt_L+t -"_s,
                                   u"4 swipe up commandline notify-send~hello -"_s};
        QVERIFY_FILE(path, EditorPanel::schemeText(workId, u"Work"_s, expected));
        QProcess cli;
        // The tool runs as a process of its own and sees just what has been written to disk, so
        // this checks that the saved scheme can be read by another program.
        cli.start(QStringLiteral(SWIPELOOM_CLI_PATH), {u"show"_s, workId});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        // Replaces the drawn binding ids, which differ in each run, by the mark that the expected
        // text has in their place. The twelve spaces limit it to ids at the depth of the bindings;
        // the scheme's own id is fixed and stays.
        static const QRegularExpression bindingId(uR"re((\n {12}"id": )"[0-9a-f-]{36}")re"_s);
        const QString shown = QString::fromUtf8(cli.readAllStandardOutput())
                                  .trimmed()
                                  .replace(bindingId, uR"re(\1"<id>")re"_s);
        QCOMPARE(shown, EditorPanel::schemeText(workId, u"Work"_s, expected));
    }
};

QTEST_MAIN(TestGestureEditor)
#include "tst_gesture_editor.moc"
