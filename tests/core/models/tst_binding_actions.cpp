#include "models/binding_actions.h"
#include "models/configs.h"
#include "models/local_schemes.h"
#include "models/local_schemes_model.h"
#include "models/scheme.h"
#include "models/scheme_actions.h"
#include "models/scheme_selection.h"
#include "support/read_only_folder.h"
#include "support/scheme_files.h"
#include "support/test_environment.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/paths.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString threeBindings =
    uR"([{"gesture": "tap", "direction": "none", "fingers": 3, "type": "built_in", "command": "ShowWorkspace"},
         {"gesture": "swipe", "direction": "up", "fingers": 3, "type": "commandline", "command": "ls", "remark": "note"},
         {"gesture": "swipe", "direction": "down", "fingers": 4, "type": "shortcut", "command": "Control_L+c"}])"_s;

QString writeScheme(const QString& name = u"Work"_s) {
    return writeSchemeFile({.name = name, .ageSeconds = 30, .gestures = threeBindings});
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store, its model and selection, the editor's holders and the actions on the bindings of
// the scheme shown, as the window wires them.
struct Fixture {
    ConfigsProvider configs;
    SchemeProvider scheme;
    GesturePropProvider gestureProp;
    LocalSchemesProvider store;
    LocalSchemesModel model{store, configs};
    SchemeSelection selection{model, configs, scheme, gestureProp};
    SchemeActions schemeActions{selection, gestureProp};
    BindingActions actions{selection, scheme, gestureProp};
    QString path;

    // Shows the scheme of the file (written before the fixture, so that the store lists it) and
    // stores it once, so that the file holds the bindings' ids as after any edit.
    bool show(const QString& file) {
        path = file;
        if (!selection.isReady()) {
            QSignalSpy ready(&selection, &SchemeSelection::ready);
            if (!ready.wait()) {
                return false;
            }
        }
        selection.selectRow(store.rowOfPath(path));
        return actions.storeEdit(actions.shownEntry(), binding(0));
    }
    GestureProp binding(int row) const {
        GestureProp value = GestureProp::empty();
        value.copyFrom(*(*scheme.value().gestures)[static_cast<std::size_t>(row)]);
        return value;
    }
    void select(int row) { gestureProp.setProps({.id = binding(row).id()}); }
    QStringList commands() const {
        QStringList result;
        for (const GesturePropPtr& binding : *scheme.value().gestures) {
            result << binding->command.value_or(QString());
        }
        return result;
    }
    // What the program holds is what the file holds.
    bool memoryIsDisk() const {
        const LocalSchemeEntryPtr entry = store.entryAt(store.rowOfPath(path));
        return entry && entry->scheme->toJsonText() == readAll(path) &&
               scheme.value().gestures == entry->scheme->gestures;
    }
};

} // namespace

class TestBindingActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<TestEnvironment>();
        H::instance().openPreferenceStore();
        Localization::instance().init();
        Localization::instance().setLocale(SupportedLocale::en);
    }

    void cleanup() { m_env.reset(); }

    // Each change, then its undo: the file and the table are as before, and the binding the
    // change was about is selected when it is there again.
    void undoPutsTheBindingsBack_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<int>("selectedAfterUndo");
        QTest::newRow("delete") << u"delete"_s << QStringList{u"ShowWorkspace"_s, u"Control_L+c"_s}
                                << 1;
        QTest::newRow("paste") << u"paste"_s
                               << QStringList{u"ShowWorkspace"_s, u"ls"_s, u"ls"_s,
                                              u"Control_L+c"_s}
                               << 1;
        QTest::newRow("edit") << u"edit"_s
                              << QStringList{u"ShowWorkspace"_s, u"pwd"_s, u"Control_L+c"_s} << 1;
        QTest::newRow("add") << u"add"_s
                             << QStringList{u"ShowWorkspace"_s, u"ls"_s, u"ShowWorkspace"_s,
                                            u"Control_L+c"_s}
                             << 1;
    }

    void undoPutsTheBindingsBack() {
        QFETCH(QString, change);
        QFETCH(QStringList, changed);
        QFETCH(int, selectedAfterUndo);
        const QString path = writeScheme();
        Fixture f;
        QVERIFY(f.show(path));
        const QByteArray before = readAll(f.path);
        const QString selectedId = f.binding(1).id();
        f.select(1);
        QSignalSpy recorded(&f.actions, &BindingActions::recorded);

        if (change == u"delete"_s) {
            QVERIFY(f.actions.removeSelected());
            // The row that took its place is selected.
            QCOMPARE(f.gestureProp.value().id(), f.binding(1).id());
        } else if (change == u"paste"_s) {
            QVERIFY(f.actions.paste(f.binding(1)));
        } else if (change == u"edit"_s) {
            GestureProp edited = f.binding(1);
            edited.command = u"pwd"_s;
            QVERIFY(f.actions.storeEdit(f.actions.shownEntry(), edited));
        } else {
            QVERIFY(f.actions.add());
        }
        QCOMPARE(f.commands(), changed);
        QVERIFY(f.memoryIsDisk());
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(f.actions.undoStep(), std::optional(recorded[0][1].value<quint64>()));

        QVERIFY(f.actions.undo());
        QCOMPARE(readAll(f.path), before);
        QVERIFY(f.memoryIsDisk());
        QCOMPARE(f.commands(), (QStringList{u"ShowWorkspace"_s, u"ls"_s, u"Control_L+c"_s}));
        QCOMPARE(f.binding(1).id(), selectedId);
        QCOMPARE(f.gestureProp.value().id(), f.binding(selectedAfterUndo).id());
        // One level: nothing more to undo.
        QCOMPARE(f.actions.undoStep(), std::nullopt);
        QVERIFY(!f.actions.undo());
    }

    // An edit that changes nothing rewrites the file but leaves the last step undoable.
    void anUnchangedEditKeepsTheStep() {
        const QString path = writeScheme();
        Fixture f;
        QVERIFY(f.show(path));
        f.select(0);
        QVERIFY(f.actions.removeSelected());
        const std::optional<quint64> step = f.actions.undoStep();
        QVERIFY(step);
        QSignalSpy recorded(&f.actions, &BindingActions::recorded);
        QVERIFY(f.actions.storeEdit(f.actions.shownEntry(), f.binding(0)));
        QCOMPARE(recorded.size(), 0);
        QCOMPARE(f.actions.undoStep(), step);
        QVERIFY(f.actions.undo(step));
        QCOMPARE(f.commands(), (QStringList{u"ShowWorkspace"_s, u"ls"_s, u"Control_L+c"_s}));
    }

    // The step belongs to the scheme shown: showing another one drops it, and a step that a
    // later change has replaced is refused.
    void stepsBelongToTheShownSchemeAndTheLastChange() {
        const QString other = writeScheme(u"Other"_s);
        const QString work = writeScheme();
        Fixture f;
        QVERIFY(f.show(other));
        QVERIFY(f.show(work));
        f.select(0);
        QVERIFY(f.actions.removeSelected());
        const std::optional<quint64> deleted = f.actions.undoStep();
        QVERIFY(f.actions.paste(f.binding(0)));
        QVERIFY(!f.actions.undo(deleted));
        QCOMPARE(f.scheme.value().gestures->size(), std::size_t(3));

        const QByteArray workBefore = readAll(work);
        const std::optional<quint64> pasted = f.actions.undoStep();
        QSignalSpy dropped(&f.actions, &BindingActions::stepDropped);
        f.selection.selectRow(f.store.rowOfPath(other));
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(std::optional(dropped[0][0].value<quint64>()), pasted);
        QCOMPARE(f.actions.undoStep(), std::nullopt);
        QVERIFY(!f.actions.undo());
        f.selection.selectRow(f.store.rowOfPath(work));
        QVERIFY(!f.actions.undo());
        QCOMPARE(readAll(work), workBefore);

        // A change made past the actions (another writer of the same scheme) is not undone.
        f.select(0);
        QVERIFY(f.actions.removeSelected());
        QVERIFY(f.store.update(f.actions.shownEntry(),
                               [](Scheme& scheme) { scheme.gestures->front()->remark = u"x"_s; }));
        QCOMPARE(f.actions.undoStep(), std::nullopt);
        QVERIFY(!f.actions.undo());
    }

    // A write that fails changes nothing: neither the change nor its undo; memory and disk stay
    // equal, and the undo can be tried again once the file can be written.
    void aFailedWriteKeepsMemoryAndDiskEqual() {
        const QString path = writeScheme();
        Fixture f;
        QVERIFY(f.show(path));
        f.select(1);
        QVERIFY(f.actions.removeSelected());
        const std::optional<quint64> step = f.actions.undoStep();
        const QByteArray afterDelete = readAll(f.path);
        {
            ReadOnlyFolder readOnly(Paths::schemesDirectory());
            if (!readOnly.isReadOnly() && readOnly.needsMountNamespace()) {
                QSKIP(qPrintable(u"the superuser needs a mount namespace here: "_s +
                                 readOnly.error()));
            }
            QVERIFY2(readOnly.isReadOnly(), qPrintable(readOnly.error()));
            QSignalSpy failed(&f.store, &LocalSchemesProvider::failed);
            QVERIFY(!f.actions.undo());
            QCOMPARE(failed.size(), 1);
            QCOMPARE(readAll(f.path), afterDelete);
            QVERIFY(f.memoryIsDisk());
            QCOMPARE(f.actions.undoStep(), step);

            f.select(0);
            QVERIFY(!f.actions.removeSelected());
            QVERIFY(!f.actions.paste(f.binding(0)));
            QCOMPARE(readAll(f.path), afterDelete);
            QVERIFY(f.memoryIsDisk());
            QCOMPARE(f.actions.undoStep(), step);
        }
        QVERIFY(f.actions.undo(step));
        QCOMPARE(f.commands(), (QStringList{u"ShowWorkspace"_s, u"ls"_s, u"Control_L+c"_s}));
        QVERIFY(f.memoryIsDisk());
    }

    // Read-only schemes (the system default one) are never changed.
    void theSystemDefaultSchemeIsNotChanged() {
        Fixture f;
        QSignalSpy ready(&f.selection, &SchemeSelection::ready);
        QVERIFY(f.selection.isReady() || ready.wait());
        QVERIFY(f.scheme.value().isSystemDefault());
        QVERIFY(!f.actions.add());
        QVERIFY(!f.actions.paste(GestureProp::empty()));
        QCOMPARE(f.actions.undoStep(), std::nullopt);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

QTEST_GUILESS_MAIN(TestBindingActions)
#include "tst_binding_actions.moc"
