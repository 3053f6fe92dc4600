/*
 * Drives a scheme selection end to end against scheme files on disk and checks that the list, the
 * selection and the two holders behind the editor stay in step. A typical case writes its files,
 * builds a fixture, waits until the selection is ready, then selects, edits, saves, deletes or
 * changes a file from outside. After that it compares the row names with what the scheme holder
 * and the gesture holder contain. Rows run from the system default at row 0 to user schemes from
 * newest to oldest, so the ages given to the files decide which row numbers a case uses.
 */
#include "models/configs.h"
#include "models/local_schemes.h"
#include "models/local_schemes_model.h"
#include "models/scheme.h"
#include "models/scheme_actions.h"
#include "models/scheme_selection.h"
#include "support/scheme_files.h"
#include "support/test_environment.h"
#include "utils/file_io.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/paths.h"
#include "utils/uuid.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A larger age means an older file and so a lower place in the list. The result is the path of the
// file, which a case needs if it changes or removes that file later. The gesture is written
// without an id.
QString writeScheme(const QString& id, const QString& name, int ageSeconds) {
    return writeSchemeFile(
        {.name = name,
         .ageSeconds = ageSeconds,
         .gestures =
             uR"([{"gesture": "tap", "direction": "none", "fingers": 3, "type": "built_in"}])"_s,
         .id = id});
}

// The store, its model under QAbstractItemModelTester, the selection and the holders it fills.
struct Fixture {
    // The members are built in this order and destroyed in reverse. The model refers to the store
    // and configs, and the selection to the model and the holders, so moving a member above one it
    // uses would hand out a reference to an object not yet constructed.
    ConfigsProvider configs;
    SchemeProvider scheme;
    GesturePropProvider gestureProp;
    LocalSchemesProvider store;
    LocalSchemesModel model{store, configs};
    // Checks the model's signals and indexes after every change and reports a broken rule as a
    // failure of the running test, even where the test itself compares only names.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    SchemeSelection selection{model, configs, scheme, gestureProp};
    SchemeActions actions{selection, gestureProp};

    // Returns false if the signal does not come before the spy's timeout. The early return is
    // needed because a spy records only emissions made after it was created, so waiting for a
    // signal already sent would time out.
    bool waitReady() {
        if (selection.isReady()) {
            return true;
        }
        QSignalSpy ready(&selection, &SchemeSelection::ready);
        return ready.wait();
    }
    // Includes the system default at row 0, which is why callers interested only in user schemes
    // use mid(1).
    QStringList names() const {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row) {
            result << model.index(row).data().toString();
        }
        return result;
    }
    // Dereferences the selected entry, so call it only after waitReady() has succeeded. A scheme
    // without a name gives an empty string.
    QString selectedName() const {
        return selection.selectedEntry()->scheme->name.value_or(QString());
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. init() and cleanup() run around every row, so no row sees another's
// files.
class TestSchemeSelection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<TestEnvironment>();
        H::instance().openPreferenceStore();
        Localization::instance().init();
        // The cases compare English labels such as "System default scheme", and one of them
        // switches the locale, so it is set again before each test.
        Localization::instance().setLocale(SupportedLocale::en);
    }

    // The fixture is a local of the test function, so it is already gone when the environment is
    // torn down here.
    void cleanup() { m_env.reset(); }

    void startsOnTheAppliedScheme_data() {
        QTest::addColumn<QString>("applied");
        QTest::addColumn<QString>("selected");
        QTest::newRow("nothing applied") << QString() << u"System default scheme"_s;
        QTest::newRow("an older scheme") << u"a"_s << u"A"_s;
        // No file with this id is written, so the selection has to fall back to row 0.
        QTest::newRow("its file is gone") << u"gone"_s << u"System default scheme"_s;
    }

    void startsOnTheAppliedScheme() {
        QFETCH(QString, applied);
        QFETCH(QString, selected);
        writeScheme(u"a"_s, u"A"_s, 60);
        writeScheme(u"b"_s, u"B"_s, 30);
        Fixture f;
        // The applied id is set before waitReady() lets events run, so it is in place when the
        // selection picks its first row.
        if (!applied.isEmpty()) {
            f.configs.setProps({.appliedSchemeId = applied});
        }
        // Nothing is selected until loading has finished, which happens only once the event loop
        // runs.
        QCOMPARE(f.selection.selectedPath(), QString());
        QVERIFY(f.waitReady());
        // B is 30 seconds old and A 60, so B comes first although A was written first.
        QCOMPARE(f.names(), (QStringList{u"System default scheme"_s, u"B"_s, u"A"_s}));
        QCOMPARE(f.selectedName(), selected);
        QCOMPARE(f.scheme.value().name, std::optional<QString>(selected));
        // Only the row for "a" expects the mark. In both fallback cases the system default is
        // selected without being marked as applied.
        QCOMPARE(f.model.index(f.selection.selectedRow()).data(LocalSchemesModel::AppliedRole),
                 QVariant(!applied.isEmpty() && applied != u"gone"_s));
    }

    void selectingShowsTheSchemeAndClearsTheBinding() {
        writeScheme(u"a"_s, u"A"_s, 60);
        Fixture f;
        QVERIFY(f.waitReady());
        // Puts an open binding in the holder, so that the checks for a nil id and a closed edit
        // mode below have something to detect.
        f.gestureProp.setProps({.id = Uuid::v1(), .fingers = 3, .editMode = true});
        f.selection.setCurrentIndex(f.model.index(1), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(f.scheme.value().id, u"a"_s);
        // The editor shares the entry's bindings, which now have ids to be told apart by.
        const LocalSchemeEntryPtr entry = f.selection.selectedEntry();
        QCOMPARE(f.scheme.value().gestures, entry->scheme->gestures);
        // The file gave its gesture no id, so this one was assigned after reading.
        QVERIFY(entry->scheme->gestures->front()->hasId());
        QCOMPARE(f.gestureProp.value().id(), Uuid::nil);
        QVERIFY(!f.gestureProp.value().editMode());
        // Clearing the selection (a click beside the rows) keeps the scheme selected.
        f.selection.clearSelection();
        QVERIFY(f.selection.isRowSelected(1, QModelIndex()));
        QCOMPARE(f.scheme.value().id, u"a"_s);
    }

    void addDuplicateAndDeleteMoveTheSelection() {
        writeScheme(u"a"_s, u"A"_s, 60);
        writeScheme(u"b"_s, u"B"_s, 50);
        writeScheme(u"c"_s, u"C"_s, 40);
        Fixture f;
        QVERIFY(f.waitReady());
        // Ages 40, 50 and 60 put C, B and A at rows 1, 2 and 3, which the row numbers below rely
        // on.
        QCOMPARE(f.names().mid(1), (QStringList{u"C"_s, u"B"_s, u"A"_s}));

        // Deleting a later scheme selects the one above it.
        f.selection.selectRow(3);
        f.actions.deleteSelected();
        QCOMPARE(f.names().mid(1), (QStringList{u"C"_s, u"B"_s}));
        QCOMPARE(f.selectedName(), u"B"_s);
        QCOMPARE(f.scheme.value().name, std::optional<QString>(u"B"_s));

        // Deleting the first one selects the one that followed it, not the system default.
        f.selection.selectRow(1);
        f.actions.deleteSelected();
        QCOMPARE(f.selectedName(), u"B"_s);
        QCOMPARE(f.scheme.value().id, u"b"_s);

        // A copy and a new scheme come in below the system default and are selected.
        QVERIFY(f.actions.duplicateSelected());
        QCOMPARE(f.names(), (QStringList{u"System default scheme"_s, u"B (copy)"_s, u"B"_s}));
        QCOMPARE(f.selection.selectedRow(), 1);
        QCOMPARE(f.scheme.value().name, std::optional<QString>(u"B (copy)"_s));
        QVERIFY(f.actions.addScheme());
        QCOMPARE(f.selectedName(), u"New gesture scheme"_s);
        QCOMPARE(f.selection.selectedRow(), 1);

        // Deleting the last user scheme leaves the system default selected.
        for (int left = 3; left > 0; --left) {
            // Three user schemes remain: the new one, "B (copy)" and B. Each deletion moves the
            // next one up to row 1, so the same row is deleted every time.
            f.selection.selectRow(1);
            f.actions.deleteSelected();
        }
        QCOMPARE(f.model.rowCount(), 1);
        QCOMPARE(f.selection.selectedRow(), 0);
        QVERIFY(f.scheme.value().isSystemDefault());
        // Nothing to delete or duplicate there.
        f.actions.deleteSelected();
        QVERIFY(!f.actions.duplicateSelected());
        QCOMPARE(f.model.rowCount(), 1);
    }

    void appliedMarkFollowsTheConfiguration() {
        writeScheme(u"a"_s, u"A"_s, 60);
        Fixture f;
        QVERIFY(f.waitReady());
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        f.configs.setProps({.appliedSchemeId = u"a"_s});
        // No row was marked before, so only the row of "a" changes.
        QCOMPARE(changed.count(), 1);
        QVERIFY(f.model.index(1).data(LocalSchemesModel::AppliedRole).toBool());
        f.configs.setProps({.appliedSchemeId = Uuid::nil});
        // Two more signals: one row loses the mark and the system default gains it, since the nil
        // id stands for that scheme.
        QCOMPARE(changed.count(), 3);
        QVERIFY(!f.model.index(1).data(LocalSchemesModel::AppliedRole).toBool());
        QVERIFY(f.model.index(0).data(LocalSchemesModel::AppliedRole).toBool());
        QCOMPARE(
            f.model.index(0).data(LocalSchemesModel::KindRole).value<LocalSchemesModel::Kind>(),
            LocalSchemesModel::Kind::systemDefault);
    }

    // The editor shows the selected scheme through SchemeProvider: it must follow a language
    // switch as the list does, or the editor keeps the old language's name and description.
    void languageSwitchReachesTheEditorToo() {
        Fixture f;
        QVERIFY(f.waitReady());
        QCOMPARE(f.scheme.value().name, std::optional<QString>(u"System default scheme"_s));
        QSignalSpy changed(&f.scheme, &SchemeProvider::changed);
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        // One notification carries both the new name and the new description.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.scheme.value().name,
                 Localization::text(u"local_manager.default_scheme.label"_s));
        QCOMPARE(f.scheme.value().description,
                 Localization::text(u"local_manager.default_scheme.description"_s));
        QCOMPARE(f.model.index(0).data().toString(), *f.scheme.value().name);
    }

    // An edit still open in the editor belongs to the scheme shown when it began: it is ended
    // (and so stored by the editor) before another scheme is shown, deleted or copied.
    void openEditEndsBeforeTheSchemeChanges_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("select") << u"select"_s;
        QTest::newRow("delete") << u"delete"_s;
        QTest::newRow("duplicate") << u"duplicate"_s;
    }

    // The callback notes which scheme the holder shows at the moment the edit ends. Row 1 is B,
    // the newer file, so "b" proves the edit ended before the switch; ending it after selecting
    // row 2 would record "a". The single element also proves that it ended just once.
    void openEditEndsBeforeTheSchemeChanges() {
        QFETCH(QString, action);
        writeScheme(u"a"_s, u"A"_s, 60);
        writeScheme(u"b"_s, u"B"_s, 30);
        Fixture f;
        QVERIFY(f.waitReady());
        f.selection.selectRow(1);
        QStringList shownWhenEnded;
        f.gestureProp.setOnEditEnd(
            [&](const GestureProp&) { shownWhenEnded << f.scheme.value().id; });
        f.gestureProp.setProps({.id = Uuid::v1(), .editMode = true});
        if (action == u"select"_s) {
            f.selection.selectRow(2);
        } else if (action == u"delete"_s) {
            f.actions.deleteSelected();
        } else {
            f.actions.duplicateSelected();
        }
        QCOMPARE(shownWhenEnded, QStringList{u"b"_s});
        QVERIFY(!f.gestureProp.value().editMode());
    }

    // Someone else changes or deletes the file of the scheme shown: an edit still open on it is
    // stored and wins; without one the file wins.
    void anOpenEditWinsOverAnOutsideChange_data() {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("changed") << false;
        QTest::newRow("deleted") << true;
    }

    void anOpenEditWinsOverAnOutsideChange() {
        QFETCH(bool, deleted);
        writeScheme(u"a"_s, u"A"_s, 60);
        const QString b = writeScheme(u"b"_s, u"B"_s, 30);
        Fixture f;
        QVERIFY(f.waitReady());
        f.selection.selectRow(1);
        const LocalSchemeEntryPtr entry = f.selection.selectedEntry();
        // Plays the editor's part: when the edit ends, its result is stored under a new name
        // through the entry held since before the outside change.
        f.gestureProp.setOnEditEnd([&](const GestureProp&) {
            f.store.update(entry, [](Scheme& scheme) { scheme.name = u"B edited"_s; });
        });
        f.gestureProp.setProps({.id = Uuid::v1(), .editMode = true});
        if (deleted) {
            QVERIFY(QFile::remove(b));
        } else {
            FileIo::writeAtomically(b, R"({"id": "b", "name": "B outside"})");
        }
        // The outside change is noticed through the event loop, so the checks have to poll instead
        // of comparing at once.
        QTRY_VERIFY(!f.gestureProp.value().editMode());
        QTRY_COMPARE(f.names(), (QStringList{u"System default scheme"_s, u"B edited"_s, u"A"_s}));
        // The entry must be the same object, not a new one read from the file, because the
        // selection and the callback both hold on to it.
        QCOMPARE(f.selection.selectedEntry(), entry);
        QCOMPARE(f.scheme.value().name, std::optional<QString>(u"B edited"_s));
        QFile file(b);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The stored edit has replaced the outside content or, in the deleted case, created the
        // file again at the same path.
        QVERIFY(file.readAll().contains("B edited"));

        // Nothing open: the file's content is taken, and shown.
        FileIo::writeAtomically(b, R"({"id": "b", "name": "B outside"})");
        QTRY_COMPARE(f.names(), (QStringList{u"System default scheme"_s, u"B outside"_s, u"A"_s}));
        QCOMPARE(f.selection.selectedEntry(), entry);
        QCOMPARE(f.scheme.value().name, std::optional<QString>(u"B outside"_s));
    }

    // Saving makes a scheme the newest, so its row moves. A starts at row 2 below B, and after the
    // save it stands at row 1 as "A2"; a selection tied to the row number would now be on B.
    void savesKeepTheSelectionOnTheirScheme() {
        writeScheme(u"a"_s, u"A"_s, 60);
        writeScheme(u"b"_s, u"B"_s, 30);
        Fixture f;
        QVERIFY(f.waitReady());
        f.selection.selectRow(2);
        const LocalSchemeEntryPtr entry = f.selection.selectedEntry();
        // Changes the shared entry in place, so the save has to bring the list and the scheme
        // holder up to date.
        entry->scheme->name = u"A2"_s;
        QVERIFY(f.store.save(entry));
        QCOMPARE(f.names().mid(1), (QStringList{u"A2"_s, u"B"_s}));
        QCOMPARE(f.selection.selectedEntry(), entry);
        QCOMPARE(f.scheme.value().name, std::optional<QString>(u"A2"_s));
    }

private:
    // Held by pointer so that init() can build a new environment for each test and cleanup() can
    // destroy it.
    std::unique_ptr<TestEnvironment> m_env;
};

// Provides an application object without a GUI, which is enough for the event loop that the spies
// and the polling checks wait on.
QTEST_GUILESS_MAIN(TestSchemeSelection)
#include "tst_scheme_selection.moc"
