/*
 * Fills a SchemeProvider from JSON and checks what GestureBindingsModel makes of it: cell texts,
 * key chips, accessible names, headers and the signals sent on a change. The model is built on the
 * holder and follows it, resetting for another set of bindings and reporting changed data when the
 * same bindings are edited. A DesktopProvider can be attached to add marks for bindings the
 * desktop cannot hold. These updates arrive within the call that causes them, so the spies are
 * read without waiting.
 */
#include "models/desktop_provider.h"
#include "models/gesture_bindings_model.h"
#include "models/scheme.h"
#include "utils/dde_desktop.h"
#include "utils/localization.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Puts a JSON array of bindings into a minimal scheme object. The parse result is used unchecked,
// so the text must be valid. The ids are drawn afterwards because the model identifies its rows by
// binding id, through BindingIdRole and rowOfId().
std::shared_ptr<Scheme> schemeOf(const char* gestures) {
    auto scheme = Scheme::parse(QByteArray("{\"id\":\"s\",\"gestures\":") + gestures + "}");
    scheme->drawBindingIds();
    return scheme;
}

} // namespace

class TestGestureBindingsModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        Localization::instance().init();
        // The language belongs to a shared instance and labelsFollowTheLanguage() switches it, so
        // it is set back before each test.
        Localization::instance().setLocale(SupportedLocale::en);
    }

    void rowsShowTheBindings_data() {
        QTest::addColumn<QByteArray>("binding");
        QTest::addColumn<QStringList>("shown");
        // The expected lists hold the six cells in column order: fingers, gesture, direction,
        // type, command, remark. A pinch's "in" is shown as "pinch-in", and a missing remark is an
        // empty cell.
        QTest::newRow("built-in") << QByteArray(
                                         R"({"gesture":"pinch","direction":"in","fingers":4,)"
                                         R"("type":"built_in","command":"MoveWindow"})")
                                  << QStringList{u"4"_s,        u"pinch"_s,      u"pinch-in"_s,
                                                 u"built-in"_s, u"MoveWindow"_s, QString()};
        // A built-in name that is not known is shown as ShowWorkspace, so "Reboot" does not appear
        // in the table. Direction "none" is shown as "/".
        QTest::newRow("unknown built-in name")
            << QByteArray(R"({"gesture":"tap","direction":"none","fingers":3,"type":"built_in",)"
                          R"("command":"Reboot","remark":"why"})")
            << QStringList{u"3"_s, u"tap"_s, u"/"_s, u"built-in"_s, u"ShowWorkspace"_s, u"why"_s};
        // Each key is translated in its place and the order is kept: t becomes T, Control_L
        // becomes Ctrl, and the unknown "nothing" becomes Null instead of being dropped.
        QTest::newRow("shortcut as its key chips")
            << QByteArray(R"({"gesture":"swipe","direction":"down","fingers":3,)"
                          R"("type":"shortcut","command":"t+Control_L+nothing"})")
            << QStringList{u"3"_s,        u"swipe"_s,       u"down"_s,
                           u"shortcut"_s, u"T+Ctrl+Null"_s, QString()};
        // A missing command still gives one chip, Null, so the cell is not empty.
        QTest::newRow("shortcut without a command")
            << QByteArray(R"({"gesture":"tap","direction":"none","fingers":4,"type":"shortcut"})")
            << QStringList{u"4"_s, u"tap"_s, u"/"_s, u"shortcut"_s, u"Null"_s, QString()};
        QTest::newRow("command line")
            << QByteArray(R"({"gesture":"swipe","direction":"up","fingers":5,)"
                          R"("type":"commandline","command":"notify-send hi"})")
            << QStringList{u"5"_s,           u"swipe"_s,          u"up"_s,
                           u"commandline"_s, u"notify-send hi"_s, QString()};
    }

    void rowsShowTheBindings() {
        QFETCH(QByteArray, binding);
        QFETCH(QStringList, shown);
        SchemeProvider holder;
        // The scheme made here is released at the end of this statement, so the holder has to keep
        // what the model reads later.
        holder.copyFrom(*schemeOf("[" + binding + "]"));
        GestureBindingsModel model(holder);
        // Checks the model's consistency now and again on each of its signals, and reports a
        // violation as a failure of the running test. It is declared after the model, so it is
        // destroyed first.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 1);
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column) {
            cells << model.index(0, column).data().toString();
        }
        QCOMPARE(cells, shown);
        // The id is what leads from a row back to its binding in the holder.
        QCOMPARE(model.index(0, 0).data(GestureBindingsModel::BindingIdRole).toString(),
                 holder.value().gestures->front()->id());
        QCOMPARE(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), u"command"_s);
    }

    void followsTheHolder() {
        SchemeProvider holder;
        GestureBindingsModel model(holder);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A holder without bindings gives an empty table, not an error.
        QCOMPARE(model.rowCount(), 0);
        const auto scheme =
            schemeOf(R"([{"gesture":"tap","direction":"none","fingers":3,"type":"built_in"},)"
                     R"({"gesture":"swipe","direction":"up","fingers":3,"type":"built_in"}])");
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        holder.copyFrom(*scheme);
        // One reset for the whole scheme, although it brings two rows.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 2);

        // The same bindings in a new list with a changed remark: the rows are updated in place.
        auto edited = std::make_shared<GesturePropList>(*scheme->gestures);
        (*edited)[1] = std::make_shared<GestureProp>(*(*edited)[1]);
        (*edited)[1]->remark = u"note"_s;
        // The list copy shares its bindings with the scheme, so the second one was cloned before
        // its remark was changed. The scheme's own binding keeps its old remark, and the model can
        // learn of the edit only through this call.
        holder.setProps({.gestures = edited});
        // Still the count from copyFrom(): views keep their selection and scroll position when
        // rows are updated without a reset.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.index(1, GestureBindingsModel::remark).data().toString(), u"note"_s);
        // The lookup by id still works after the update in place.
        QCOMPARE(model.rowOfId((*edited)[1]->id()), 1);

        // Another binding list: a new table.
        holder.setProps({.gestures = std::make_shared<GesturePropList>()});
        QCOMPARE(reset.count(), 2);
        QCOMPARE(model.rowCount(), 0);
        // An id that is no longer listed gives -1, also just after a reset.
        QCOMPARE(model.rowOfId((*edited)[1]->id()), -1);
    }

    void chipsAndScreenReaderTexts() {
        SchemeProvider holder;
        holder.copyFrom(*schemeOf(R"([{"gesture":"tap","direction":"none","fingers":3,)"
                                  R"("type":"built_in","command":"MoveWindow"},)"
                                  R"({"gesture":"pinch","direction":"out","fingers":5,)"
                                  R"("type":"shortcut","command":"Super_L+bracketleft",)"
                                  R"("remark":"note"}])"));
        GestureBindingsModel model(holder);
        // Shortens the lookups below; it captures the model by reference and returns the raw
        // QVariant, so that a missing value can be told from an empty text.
        const auto data = [&](int row, int column, int role) {
            return model.index(row, column).data(role);
        };
        // Chips are the key names as a list, one per key: Super_L becomes "Super" and bracketleft
        // becomes "[".
        QCOMPARE(
            data(1, GestureBindingsModel::command, GestureBindingsModel::ChipsRole).toStringList(),
            (QStringList{u"Super"_s, u"["_s}));
        // Only shortcuts have chips.
        QVERIFY(!data(0, GestureBindingsModel::command, GestureBindingsModel::ChipsRole).isValid());
        QVERIFY(!data(1, GestureBindingsModel::remark, GestureBindingsModel::ChipsRole).isValid());
        // An accessible name is the column's label, a colon and the cell's text, so a cell read
        // out alone still makes sense.
        QCOMPARE(data(0, GestureBindingsModel::fingers, Qt::AccessibleTextRole).toString(),
                 u"fingers: 3"_s);
        QCOMPARE(data(1, GestureBindingsModel::direction, Qt::AccessibleTextRole).toString(),
                 u"direction: pinch-out"_s);
        // For a shortcut the text is its chips joined with "+".
        QCOMPARE(data(1, GestureBindingsModel::command, Qt::AccessibleTextRole).toString(),
                 u"command: Super+["_s);
        // The vertical header names the row from its fingers, gesture and direction.
        QCOMPARE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).toString(),
                 u"5 fingers pinch pinch-out"_s);
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::Alignment(Qt::AlignCenter));
        QCOMPARE(model.headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::Alignment(Qt::AlignCenter));
        // The mask leaves out the vertical bits, as only the horizontal alignment matters here.
        // The command column is left-aligned, while columns 0 and 3 are centred.
        QCOMPARE(model.headerData(4, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                     Qt::AlignHorizontal_Mask,
                 Qt::Alignment(Qt::AlignLeft));
        // Works without a model; no command at all gives the same single chip as in the table.
        QCOMPARE(GestureBindingsModel::chipsOf(std::nullopt), QStringList{u"Null"_s});
    }

    // Bindings the running desktop cannot hold are marked with the reason: on every cell for
    // the delegate, as the fingers cell's tooltip and after its accessible name, and after the
    // row's name; the marks follow the desktop.
    void marksWhatTheDesktopCannotHold() {
        SchemeProvider holder;
        holder.copyFrom(*schemeOf(R"([{"gesture":"swipe","direction":"up","fingers":3,)"
                                  R"("type":"built_in","command":"ToggleMaximize"},)"
                                  R"({"gesture":"tap","direction":"none","fingers":3,)"
                                  R"("type":"commandline","command":"notify-send hi"}])"));
        GestureBindingsModel model(holder);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        DesktopProvider desktop;
        // The provider is never refreshed in this test, so it still has its starting value, the
        // gesture file's desktop. Values are set by hand below and no service is needed.
        model.setDesktop(&desktop);
        const auto data = [&](int row, int column, int role) {
            return model.index(row, column).data(role);
        };
        // The gesture file's desktop holds both.
        for (int row : {0, 1}) {
            // A binding that can be held gives an invalid QVariant, not an empty string.
            QVERIFY(!data(row, GestureBindingsModel::fingers, GestureBindingsModel::UnheldRole)
                         .isValid());
            QVERIFY(!data(row, GestureBindingsModel::fingers, Qt::ToolTipRole).isValid());
        }

        DdeDesktop service;
        service.generation = DesktopGeneration::gestureDaemon;
        for (Gesture gesture : {Gesture::swipe, Gesture::tap}) {
            // Makes two three-finger slots, swipe up and tap without a direction, to match the two
            // bindings. Both accept just MaximizeWindow: the swipe's ToggleMaximize is expected to
            // fit that, while "Disable" is the current action but not an accepted one, so the
            // tap's slot cannot be switched off.
            service.slots.push_back({.fingers = 3,
                                     .gesture = gesture,
                                     .direction = gesture == Gesture::tap ? GestureDirection::none
                                                                          : GestureDirection::up,
                                     .id = {},
                                     .action = u"Disable"_s,
                                     .changeable = true,
                                     .accepted = {{u"MaximizeWindow"_s, u"Maximize Window"_s}},
                                     .anyAction = false});
        }
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
        desktop.setValue(service);
        // One signal covers the cells and one the headers, since the mark is part of both. The
        // rows themselves stay, so there is no reset.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(header.count(), 1);
        // Bindings are in the scheme's order: the tap first.
        // The gesture agent could run the command line, but the slot cannot be turned off.
        const QString mark = u"The DDE gesture service cannot hold this binding: this desktop "
                             "cannot turn this gesture off, and the gesture agent would act "
                             "beside it"_s;
        // Row 1 is the swipe, which the slot can hold, so it stays unmarked although it is on the
        // same desktop.
        QVERIFY(!data(1, GestureBindingsModel::remark, GestureBindingsModel::UnheldRole).isValid());
        QCOMPARE(data(0, GestureBindingsModel::remark, GestureBindingsModel::UnheldRole).toString(),
                 mark);
        QCOMPARE(data(0, GestureBindingsModel::fingers, Qt::ToolTipRole).toString(), mark);
        QVERIFY(!data(0, GestureBindingsModel::command, Qt::ToolTipRole).isValid());
        QCOMPARE(data(0, GestureBindingsModel::fingers, Qt::AccessibleTextRole).toString(),
                 u"fingers: 3. "_s + mark);
        // The other cells keep their plain names, so a screen reader does not repeat the long
        // reason in each column.
        QCOMPARE(data(0, GestureBindingsModel::command, Qt::AccessibleTextRole).toString(),
                 u"command: notify-send hi"_s);
        QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
                 u"3 fingers tap /. "_s + mark);
        QCOMPARE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).toString(),
                 u"3 fingers swipe up"_s);

        // A null desktop is accepted and takes the marks away. It is detached while both objects
        // live: desktop is declared after the model and is therefore destroyed before it.
        model.setDesktop(nullptr);
        QVERIFY(
            !data(1, GestureBindingsModel::fingers, GestureBindingsModel::UnheldRole).isValid());
    }

    void labelsFollowTheLanguage() {
        SchemeProvider holder;
        holder.copyFrom(
            *schemeOf(R"([{"gesture":"tap","direction":"none","fingers":3,"type":"built_in"}])"));
        GestureBindingsModel model(holder);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Nothing in the holder changes here; the language switch alone must make the model
        // announce its cells again.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(changed.count(), 1);
        // Compared with the translation table instead of a literal, so a reworded translation does
        // not break the test. The check after it makes sure that the text did change from English.
        QCOMPARE(model.index(0, GestureBindingsModel::gesture).data().toString(),
                 Localization::text(u"gesture_editor.gestures.tap"_s));
        QVERIFY(model.index(0, GestureBindingsModel::gesture).data().toString() != u"tap"_s);
    }
};

QTEST_GUILESS_MAIN(TestGestureBindingsModel)
#include "tst_gesture_bindings_model.moc"
