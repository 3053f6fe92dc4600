/*
 * Drives the scheme list panel through its buttons, rows and keys, then checks the result in the
 * list model, the shared holders that feed the editor, the files on disk and the recorded toasts
 * and questions. A test usually writes its scheme files first, builds a Panel, waits until it is
 * ready and only then clicks, because the ages of the files decide the row numbers used
 * afterwards. Row 0 is the system default, whose path is the empty string; user schemes follow,
 * newest first. One test swaps the fake toasts for real ones, and one runs the command-line tool
 * as a separate process on the same folder.
 */
#include "constants.h"
#include "models/configs.h"
#include "models/content_layout.h"
#include "models/local_schemes.h"
#include "models/scheme.h"
#include "models/settings.h"
#include "pages/local_manager.h"
#include "swipeloom_api/models/scheme_for_download.h"
#include "themes/theme.h"
#include "utils/apply_scheme_linux.h"
#include "utils/file_io.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/paths.h"
#include "utils/uuid.h"
#include "widgets/dde_button.h"
#include "widgets/icons.h"
#include "widgets/toast.h"

#include "support/fake_alert.h"
#include "support/fake_toasts.h"
#include "support/gui_test_environment.h"
#include "support/local_manager_panel.h"
#include "support/scheme_files.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Fully opaque, and different from the 0xFF0069CC the theme falls back to without a desktop
// accent, so a background check can tell which of the two was used.
constexpr Argb accent = 0xFF22AA44;

// The name the add button gives. Two adds get the same name with no number appended, so tests tell
// such schemes apart by path.
QString newScheme() {
    return u"New gesture scheme"_s;
}

// A scheme file with the given modification time (seconds before now): older files sort lower.
QString writeScheme(const QString& name, int ageSeconds, bool fromMarket = false,
                    bool uploaded = false, const QString& gestures = u"[]"_s) {
    // Returns the path of the file, which tests compare with the panel's selection. The two flags
    // stand side by side at the call sites: first fromMarket, then uploaded. The designated
    // initialisers keep them from being swapped on the way through.
    return writeSchemeFile({.name = name,
                            .ageSeconds = ageSeconds,
                            .fromMarket = fromMarket,
                            .uploaded = uploaded,
                            .gestures = gestures});
}

// Parses what is on disk rather than what the panel holds, so a check through it proves that
// something was saved. Gives null when the file cannot be opened.
std::shared_ptr<Scheme> readScheme(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    return Scheme::parse(file.readAll());
}

// The file must exist and parse, since the result is dereferenced at once. A test that needs the
// id after a deletion therefore has to read it beforehand.
QString idOf(const QString& path) {
    return readScheme(path)->id;
}

// An unreadable file gives an empty array, the same as an empty file. Comparing with earlier,
// non-empty content therefore also proves that the file is there.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Shows real toasts for the test's lifetime; long enough that the test, not the timer, decides
// when they go.
struct RealToasts {
    // Replaces the fake that init() has just installed, so it has to be created inside the test.
    // Toasts recorded by the fake stay at none from then on; the widgets have to be looked up
    // instead.
    RealToasts() {
        Notificator::setToastImpl(std::make_shared<ToastImplQt>());
        Toast::setTimingForTesting(1, 60'000);
    }
    // Only the timing is reset here. The toast implementation stays in place until cleanup() sets
    // it to null.
    ~RealToasts() { Toast::setTimingForTesting(0, 0); }
};

// Finds the action button of a toast that is still staying. A toast on its way out can remain in
// the widget tree for a while; counting it would let a test press a button that is about to go, or
// wait longer for its absence. Null means that no such toast offers an action, and tests poll for
// both outcomes.
QPushButton* undoButtonOf(QWidget* window) {
    for (auto* toast : window->findChildren<Toast*>(u"toast"_s)) {
        if (!toast->isLeaving()) {
            if (auto* button = toast->findChild<QPushButton*>(u"toastAction"_s)) {
                return button;
            }
        }
    }
    return nullptr;
}

// Runs the tool to its end and returns what it printed. The wait blocks this thread without
// running its event loop, so whatever the panel does in response happens afterwards, which is why
// callers follow up with QTRY checks.
QByteArray runCliOutput(const QStringList& arguments, int* status = nullptr) {
    QProcess process;
    process.start(QStringLiteral(SWIPELOOM_CLI_PATH), arguments);
    // A tool that does not start, runs longer than 60 seconds or crashes gives status -1 and no
    // output. An ordinary exit code on Linux lies between 0 and 255, so -1 cannot be mistaken for
    // one.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        if (status) {
            *status = -1;
        }
        return {};
    }
    if (status) {
        *status = process.exitCode();
    }
    return process.readAllStandardOutput();
}

// The command-line tool, run as a user would beside the window; its exit status.
int runCli(const QStringList& arguments) {
    int status = -1;
    runCliOutput(arguments, &status);
    return status;
}

// The panel as the window wires it, with the desktop's accent colour known.
struct Panel : LocalManagerPanel {
    Panel()
        : LocalManagerPanel(accent) {}
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the test of the same name, and init() and cleanup() run around each row, so rows share no files,
// toasts or questions.
class TestLocalManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // The environment is made before anything else, so the schemes a test writes and the panel
        // it builds find it in place. New fakes for each test let the checks count toasts and
        // questions from zero.
        m_env = std::make_unique<GuiTestEnvironment>();
        m_alert = std::make_shared<FakeAlert>();
        Notificator::setAlertImpl(m_alert);
        m_toasts = std::make_shared<FakeToasts>();
        Notificator::setToastImpl(m_toasts);
    }

    void cleanup() {
        // The reverse of init(): the implementations are taken out while the environment still
        // exists. This also removes the real toasts if the test installed them.
        Notificator::setToastImpl(nullptr);
        Notificator::setAlertImpl(nullptr);
        m_env.reset();
    }

    // With no scheme file written, the only row is the built-in one. It is selected from the start
    // and can be neither deleted nor duplicated.
    void emptyStoreShowsOnlyTheSystemDefault() {
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        QCOMPARE(panel.names(), QStringList{u"System default scheme"_s});
        QCOMPARE(panel.manager.selectedItemPath(), QString());
        QVERIFY(panel.selected(0));
        QCOMPARE(panel.icon(0).name, u"restore"_s);
        QCOMPARE(panel.icon(0).size, 22);
        QCOMPARE(panel.background(0), QColor::fromRgba(accent));
        for (const QString& name : {u"delete"_s, u"duplicate"_s}) {
            QVERIFY(!panel.button(name)->isEnabled());
            QCOMPARE(panel.button(name)->iconOpacity(), DButton::disabledOpacity);
        }
        // Clicks on the disabled buttons have to leave the list as it is; the row count of 1
        // afterwards shows that no copy was made and nothing was removed.
        panel.click(u"delete"_s);
        panel.click(u"duplicate"_s);
        QCOMPARE(panel.rows(), 1);
        // Named for what they act on, apart from the editor's buttons for bindings.
        QCOMPARE(panel.button(u"delete"_s)->accessibleName(), u"Delete the scheme"_s);
        QCOMPARE(panel.button(u"duplicate"_s)->accessibleName(), u"Duplicate the scheme"_s);

        // Applying the system default deletes the desktop's file, asks nothing and says what
        // it did.
        const QString config = Paths::gestureConfigFile();
        // The file is created first, so that its absence after the click is the work of applying.
        // Its folder comes before it, because opening a file for writing does not create folders.
        // The temporary QFile closes at the end of its statement and leaves an empty file behind.
        QDir().mkpath(QFileInfo(config).path());
        QFile(config).open(QIODevice::WriteOnly);
        // Drops whatever was recorded so far, so the count of one below covers the click on apply
        // alone.
        m_toasts->toasts.clear();
        panel.click(u"apply"_s);
        // Applying the system default is recorded as the nil uuid. That differs from having no
        // value, which is what the tests of refused schemes expect when nothing was applied.
        QCOMPARE(panel.configs.value().appliedSchemeId, std::optional<QString>(Uuid::nil));
        QVERIFY(!QFile::exists(config));
        QVERIFY(m_alert->questions.empty());
        QVERIFY(panel.applied(0));
        QCOMPARE(m_toasts->toasts.size(), std::size_t(1));
        QCOMPARE(m_toasts->toasts.front().kind, ToastKind::success);
        QCOMPARE(m_toasts->toasts.front().title, u"System default restored"_s);
        QVERIFY(m_toasts->toasts.front().description->contains(u"log out"_s));
    }

    // Ages of 40, 30 and 20 seconds put "market" at row 1, "uploaded" at row 2 and "mine" at row
    // 3. The market scheme also carries the uploaded flag yet shows the shop icon, so coming from
    // the market wins over being uploaded.
    void rowsShowKindIconsAndAlternateColours() {
        writeScheme(u"mine"_s, 40);
        writeScheme(u"uploaded"_s, 30, false, true);
        writeScheme(u"market"_s, 20, true, true);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        QCOMPARE(panel.names(),
                 (QStringList{u"System default scheme"_s, u"market"_s, u"uploaded"_s, u"mine"_s}));
        QCOMPARE(panel.icon(1).name, u"local_grocery_store"_s);
        QCOMPARE(panel.icon(1).size, 20);
        QCOMPARE(panel.icon(2).name, u"cloud_done"_s);
        QCOMPARE(panel.icon(2).size, 18);
        QCOMPARE(panel.icon(3).name, u"person"_s);
        QCOMPARE(panel.icon(3).size, 22);
        const Theme& theme = Theme::light();
        // Odd rows take one colour and even rows the other. Row 0 is left out because it is
        // selected and so has the accent colour.
        QCOMPARE(panel.background(1), theme.background);
        QCOMPARE(panel.background(2), theme.scaffoldBackground);
        QCOMPARE(panel.background(3), theme.background);
    }

    // Rows are as wide as the list that shows them, also after the panel was laid out wider
    // first (a window starts at a default size), and report that place to screen readers.
    void rowsAreAsWideAsTheList() {
        writeScheme(u"mine"_s, 40);
        Panel panel;
        // Events are processed after each resize so that the list really is laid out at 640 first.
        // Without that step only the narrow layout would happen, and row widths left over from the
        // wide one could not show up.
        panel.manager.resize(640, 500);
        QVERIFY(panel.waitUntilReady());
        QCoreApplication::processEvents();
        panel.manager.resize(LocalManager::panelWidth, 500);
        QCoreApplication::processEvents();
        QListView* list = panel.list();
        QAccessibleInterface* listInterface = QAccessible::queryAccessibleInterface(list);
        QVERIFY(listInterface);
        // Accessible rectangles are in screen coordinates for the list and for its rows, so one
        // can be tested for lying inside the other without mapping either.
        const QRect listOnScreen = listInterface->rect();
        QCOMPARE(listInterface->childCount(), panel.rows());
        for (int row = 0; row < panel.rows(); ++row) {
            // Measured against the viewport, the part of the list that shows rows, and not against
            // the whole widget, which may include a frame or a scroll bar.
            QCOMPARE(list->visualRect(panel.model.index(row, 0)).width(),
                     list->viewport()->width());
            const QRect rowOnScreen = listInterface->child(row)->rect();
            QVERIFY2(listOnScreen.contains(rowOnScreen),
                     qPrintable(QStringLiteral("row %1: %2 wide in a list %3 wide")
                                    .arg(row)
                                    .arg(rowOnScreen.width())
                                    .arg(listOnScreen.width())));
        }
    }

    void startUpSelectsTheAppliedScheme() {
        writeScheme(u"A"_s, 30);
        const QString b = writeScheme(u"B"_s, 40);
        // Stored before the panel is built, as a previous session would have left it. B is the
        // older file and sits at row 2, so selecting it cannot be confused with simply taking the
        // first user scheme.
        H::instance().sp().setValue(PreferenceKeys::appliedSchemeId, idOf(b));
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        QCOMPARE(panel.manager.selectedItemPath(), b);
        QCOMPARE(panel.scheme.value().id, idOf(b));
        QCOMPARE(panel.scheme.value().name, std::optional<QString>(u"B"_s));
        QVERIFY(panel.applied(2));
        QVERIFY(!panel.applied(1));
        QVERIFY(panel.button(u"delete"_s)->isEnabled());
    }

    void startUpKeepsTheSystemDefaultWhenTheAppliedFileIsGone() {
        writeScheme(u"A"_s, 30);
        // A fresh uuid that no file carries, standing in the preferences as the id of a scheme
        // deleted since. The panel then neither picks A instead nor leaves the editor without a
        // scheme.
        H::instance().sp().setValue(PreferenceKeys::appliedSchemeId, Uuid::v1());
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        QCOMPARE(panel.rows(), 2);
        QCOMPARE(panel.manager.selectedItemPath(), QString());
        QVERIFY(panel.scheme.value().isSystemDefault());
    }

    void clickingARowLoadsItIntoTheEditor() {
        const QString a = writeScheme(
            u"A"_s, 30, false, false,
            uR"([{"gesture": "swipe", "direction": "up", "fingers": 3, "type": "built_in",
                 "command": "ShowWorkspace"}])"_s);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        // Puts the binding editor in the middle of an edit, so the click on the row has something
        // to clear: afterwards the id is nil, edit mode is off and the finger count is empty.
        panel.gestureProp.setProps({.id = Uuid::v1(), .fingers = 4, .editMode = true});
        panel.clickRow(1);
        QCOMPARE(panel.manager.selectedItemPath(), a);
        QCOMPARE(panel.scheme.value().name, std::optional<QString>(u"A"_s));
        QCOMPARE(panel.scheme.value().gestures->size(), 1u);
        QCOMPARE(panel.gestureProp.value().id(), Uuid::nil);
        QVERIFY(!panel.gestureProp.value().editMode());
        QVERIFY(!panel.gestureProp.value().fingers);
        QCOMPARE(panel.background(1), QColor::fromRgba(accent));
        QVERIFY(!panel.selected(0));

        // Without a desktop accent the selection uses the default one.
        Theme::apply(Theme::resolve(BrightnessMode::light, false, std::nullopt));
        QCOMPARE(panel.background(1), QColor::fromRgba(0xFF0069CC));

        // The way back to the system default: the path becomes empty and the delete button is
        // disabled again, although it was enabled for A.
        panel.clickRow(0);
        QCOMPARE(panel.manager.selectedItemPath(), QString());
        QVERIFY(panel.scheme.value().isSystemDefault());
        QVERIFY(!panel.button(u"delete"_s)->isEnabled());
    }

    void theLastHoveredRowKeepsTheHoverColour() {
        writeScheme(u"A"_s, 30);
        writeScheme(u"B"_s, 40);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        // Pointer moves are sent to the list below, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&panel.manager));
        const Theme& theme = Theme::light();
        // No value means that no row has been entered yet. The empty string, expected further
        // down, means that the system default row was entered, so the two must not be treated
        // alike.
        QCOMPARE(panel.manager.hoveredItemPath(), std::nullopt);
        QTest::mouseMove(panel.list()->viewport(), panel.rowCentre(2));
        QTRY_COMPARE(panel.manager.hoveredItemPath(), std::optional<QString>(panel.path(2)));
        QCOMPARE(panel.background(2), theme.dialogBackground);
        QCOMPARE(panel.list()->viewport()->cursor().shape(), Qt::PointingHandCursor);

        // Leaving the list keeps the colour on the last row entered.
        QTest::mouseMove(&panel.manager, panel.button(u"apply"_s)->geometry().center());
        QCOMPARE(panel.manager.hoveredItemPath(), std::optional<QString>(panel.path(2)));
        QCOMPARE(panel.background(2), theme.dialogBackground);

        // The selected row stays in the accent colour while hovered.
        QTest::mouseMove(panel.list()->viewport(), panel.rowCentre(0));
        QTRY_COMPARE(panel.manager.hoveredItemPath(), std::optional<QString>(QString()));
        QCOMPARE(panel.background(0), QColor::fromRgba(accent));
        // Once another row has been entered, row 2 falls back to its ordinary colour, the one for
        // even rows.
        QCOMPARE(panel.background(2), theme.scaffoldBackground);
    }

    void addingTwiceGivesTwoSavedNewSchemes() {
        writeScheme(u"A"_s, 30);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.click(u"add"_s);
        // The new row may appear after the click has returned, so the count is polled. The path is
        // read only then, when the selection has moved to the new scheme.
        QTRY_COMPARE(panel.rows(), 3);
        const QString first = panel.manager.selectedItemPath();
        panel.click(u"add"_s);
        QTRY_COMPARE(panel.rows(), 4);
        const QString second = panel.manager.selectedItemPath();
        QVERIFY(first != second);
        QCOMPARE(panel.names(),
                 (QStringList{u"System default scheme"_s, newScheme(), newScheme(), u"A"_s}));
        // The newer scheme goes on top: the second takes row 1 and pushes the first from row 1 to
        // row 2. The names are equal, so only the paths show this.
        QCOMPARE(panel.path(1), second);
        QCOMPARE(panel.rowOfPath(first), 2);
        QVERIFY(QFile::exists(first));
        QVERIFY(QFile::exists(second));
        QCOMPARE(panel.scheme.value().name, std::optional<QString>(newScheme()));
        QCOMPARE(panel.scheme.value().id, idOf(second));
        QCOMPARE(panel.icon(1).name, u"person"_s);
    }

    void addsStartedTogetherBothStay() {
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        // The second click does not wait for the row of the first, unlike in the test above. Two
        // user rows and two files afterwards show that neither save replaced the other.
        panel.click(u"add"_s);
        panel.click(u"add"_s);
        QTRY_COMPARE(panel.rows(), 3);
        QCOMPARE(QDir(Paths::schemesDirectory()).entryList(QDir::Files).size(), 2);
    }

    void duplicateMakesAnOwnSavedCopy() {
        // The source is both uploaded and from the market, the case in which the most has to
        // change. The copy must be editable and show the icon of an own scheme, and both flags
        // must be false in its file.
        const QString a = writeScheme(
            u"A"_s, 30, true, true,
            uR"([{"gesture": "tap", "direction": "none", "fingers": 3, "type": "built_in",
                 "command": "ShowWorkspace"}])"_s);
        writeScheme(u"B"_s, 20);
        {
            // This panel lives in its own scope so that it is gone before the second one is built.
            // The second can then know of the copy only from the disk.
            Panel panel;
            QVERIFY(panel.waitUntilReady());
            panel.clickRow(panel.rowOfPath(a));
            panel.click(u"duplicate"_s);
            QTRY_COMPARE(panel.rows(), 4);
            QCOMPARE(panel.name(1), u"A (copy)"_s);
            QCOMPARE(panel.manager.selectedItemPath(), panel.path(1));
            QCOMPARE(panel.icon(1).name, u"person"_s);
            QCOMPARE(panel.scheme.value().name, std::optional<QString>(u"A (copy)"_s));
            QVERIFY(!panel.scheme.value().readOnly());
            QVERIFY(panel.scheme.value().id != idOf(a));
            // The copy's bindings are its own objects with the same data.
            const auto& entries = panel.localSchemes.entries();
            // The original is looked up by path because the copy, inserted at row 1, has moved the
            // rows below it.
            const auto original =
                std::find_if(entries.begin(), entries.end(),
                             [&a](const LocalSchemeEntryPtr& entry) { return entry->path == a; });
            QVERIFY(original != entries.end());
            QCOMPARE(panel.scheme.value().gestures->size(), 1u);
            // Compares pointers, not contents. Bindings are held through shared pointers, so a
            // copy that reused them would change together with the original when edited.
            QVERIFY(panel.scheme.value().gestures->front() !=
                    (*original)->scheme->gestures->front());
            QCOMPARE(panel.scheme.value().gestures->front()->command,
                     std::optional<QString>(u"ShowWorkspace"_s));
        }
        // Saved at once, so it survives a restart.
        Panel restarted;
        QVERIFY(restarted.waitUntilReady());
        QVERIFY(restarted.names().contains(u"A (copy)"_s));
        const auto copy = readScheme(restarted.path(restarted.names().indexOf(u"A (copy)"_s)));
        QCOMPARE(copy->fromMarket, std::optional<bool>(false));
        QCOMPARE(copy->uploaded, std::optional<bool>(false));
        QCOMPARE(copy->gestures->size(), 1u);
    }

    void duplicateUsesTheCurrentLanguage() {
        writeScheme(u"Work"_s, 30);
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        panel.click(u"duplicate"_s);
        QTRY_COMPARE(panel.rows(), 3);
        // Only the word in the brackets is translated; the scheme's own name stays as the user
        // wrote it. The expected text is put together from the same translation entry, so the test
        // does not depend on its wording.
        QCOMPARE(panel.name(1), u"Work ("_s + Localization::text(u"str.copy"_s) + u')');
    }

    void deleteSelectsANeighbour() {
        const QString a = writeScheme(u"A"_s, 30);
        const QString b = writeScheme(u"B"_s, 20);
        const QString c = writeScheme(u"C"_s, 10);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        // Ages of 30, 20 and 10 seconds give C, B, A. The checks after each delete are not polled:
        // the file, the row and the selection have all changed by the time the click returns.
        QCOMPARE(panel.names(), (QStringList{u"System default scheme"_s, u"C"_s, u"B"_s, u"A"_s}));
        // The first user scheme: the one that followed it takes its place.
        panel.clickRow(1);
        panel.click(u"delete"_s);
        QCOMPARE(panel.names(), (QStringList{u"System default scheme"_s, u"B"_s, u"A"_s}));
        QVERIFY(!QFile::exists(c));
        QCOMPARE(panel.manager.selectedItemPath(), b);
        QCOMPARE(panel.scheme.value().name, std::optional<QString>(u"B"_s));
        // A later one: the one above it.
        panel.clickRow(2);
        panel.click(u"delete"_s);
        QVERIFY(!QFile::exists(a));
        QCOMPARE(panel.names(), (QStringList{u"System default scheme"_s, u"B"_s}));
        QCOMPARE(panel.manager.selectedItemPath(), b);
    }

    // The file goes to the desktop's trash and the toast's Undo, reached from the keyboard, puts
    // the scheme back as it was.
    void deleteGoesToTheTrashAndUndoBringsItBack() {
        // Has to come before the delete, so that the toast is a real widget with a button that can
        // take the focus and a key press.
        RealToasts real;
        const QString gestures =
            uR"([{"id": "b1", "gesture": "swipe", "direction": "up", "fingers": 3, "type": "commandline", "command": "ls", "remark": "note"}])"_s;
        const QString a = writeScheme(u"A"_s, 30, false, false, gestures);
        writeScheme(u"B"_s, 20);
        // The content and the id are taken now, because the file is no longer at this path once
        // the scheme is deleted.
        const QByteArray before = bytesOf(a);
        const QString id = idOf(a);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(2);
        QCOMPARE(panel.manager.selectedItemPath(), a);
        panel.click(u"delete"_s);
        QVERIFY(!QFile::exists(a));
        // The layout of a freedesktop trash: the file itself under files and a record of the same
        // name plus .trashinfo under info. The name is unchanged because the trash of this test's
        // environment holds nothing else by that name.
        const QString trashed = m_env->dataHome() + u"/Trash/files/"_s + QFileInfo(a).fileName();
        QCOMPARE(bytesOf(trashed), before);
        QVERIFY(QFile::exists(m_env->dataHome() + u"/Trash/info/"_s + QFileInfo(a).fileName() +
                              u".trashinfo"_s));
        QCOMPARE(panel.names(), (QStringList{u"System default scheme"_s, u"B"_s}));
        // The keys are on the list now, not on the button.
        QVERIFY(panel.list()->hasFocus());

        QPushButton* undo = nullptr;
        // The assignment is part of the polled expression, so the search is repeated until the
        // toast is there and the pointer from the successful try is kept for the steps below.
        QTRY_VERIFY((undo = undoButtonOf(panel.manager.window())) != nullptr);
        QCOMPARE(undo->accessibleName(), u"Undo"_s);
        QVERIFY(undo->focusPolicy() & Qt::TabFocus);
        undo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(undo, Qt::Key_Space);
        QTRY_VERIFY(QFile::exists(a));
        // The same bytes at the old path and nothing left in the trash: the undo takes the file
        // back out instead of leaving a second copy there.
        QCOMPARE(bytesOf(a), before);
        QVERIFY(!QFile::exists(trashed));
        QCOMPARE(panel.names(), (QStringList{u"System default scheme"_s, u"B"_s, u"A"_s}));
        QCOMPARE(panel.manager.selectedItemPath(), a);
        QCOMPARE(panel.scheme.value().id, id);
        QCOMPARE(panel.scheme.value().name, std::optional<QString>(u"A"_s));
        QCOMPARE(panel.scheme.value().gestures->size(), std::size_t(1));
        QCOMPARE(panel.scheme.value().gestures->front()->command, std::optional<QString>(u"ls"_s));
        // Undone once: the toast is gone, and Ctrl+Z has nothing left to undo.
        QTRY_VERIFY(undoButtonOf(panel.manager.window()) == nullptr);
        QTest::keyClick(panel.list(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(panel.rows(), 3);
        // Undone by Ctrl+Z, the toast goes as well.
        panel.click(u"delete"_s);
        QTRY_VERIFY(undoButtonOf(panel.manager.window()) != nullptr);
        QTest::keyClick(panel.list(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(panel.rows(), 3);
        QTRY_VERIFY(undoButtonOf(panel.manager.window()) == nullptr);
    }

    // Ctrl+Z on the list undoes the latest deletion first.
    void ctrlZOnTheListUndoesTheLastDelete() {
        // B is newer and sits at row 1. Deleting it selects A, so the second click deletes A
        // without another row being chosen. Undoing in reverse order then brings back A first and
        // B second.
        const QString a = writeScheme(u"A"_s, 30);
        const QString b = writeScheme(u"B"_s, 20);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        panel.click(u"delete"_s);
        panel.click(u"delete"_s);
        QCOMPARE(panel.rows(), 1);
        QTest::keyClick(panel.list(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(panel.names(), (QStringList{u"System default scheme"_s, u"A"_s}));
        QVERIFY(QFile::exists(a));
        QVERIFY(!QFile::exists(b));
        QCOMPARE(panel.manager.selectedItemPath(), a);
        QTest::keyClick(panel.list(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(panel.names(), (QStringList{u"System default scheme"_s, u"B"_s, u"A"_s}));
        QCOMPARE(panel.manager.selectedItemPath(), b);
        // Each toast undoes its own deletion; both are done already.
        QCOMPARE(m_toasts->toasts.size(), std::size_t(2));
        QVERIFY(m_toasts->toasts[0].action);
        // The first toast belongs to the deletion of B, which Ctrl+Z has already undone. Running
        // its action late must add nothing, so the count stays at three rows: the system default,
        // B and A.
        m_toasts->toasts[0].action->run();
        QCOMPARE(panel.rows(), 3);
    }

    void aDoubleClickDeletesOneScheme() {
        writeScheme(u"A"_s, 30);
        writeScheme(u"B"_s, 20);
        writeScheme(u"C"_s, 10);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        // As a pointer makes it: press, release, the second press as a double click, release.
        DButton* button = panel.button(u"delete"_s);
        // The first click deletes C and selects B, with the button still enabled. If the second
        // press counted as well, B would go too and a second toast would be recorded.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseDClick(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
        QCOMPARE(panel.names(), (QStringList{u"System default scheme"_s, u"B"_s, u"A"_s}));
        QCOMPARE(m_toasts->toasts.size(), std::size_t(1));
        // From the keyboard: the second Space reaches the list, not the button.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(panel.rows(), 2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(panel.rows(), 2);
        QCOMPARE(QApplication::focusWidget(), panel.list());
    }

    void deletingTheAppliedSchemeSaysTheDesktopKeepsIt() {
        const QString applied = writeScheme(u"Applied"_s, 30);
        const QString other = writeScheme(u"Other"_s, 20);
        Panel panel;
        // The mark is set directly instead of by clicking apply, so no question is asked and no
        // toast from applying mixes with those from the deletions.
        panel.configs.setProps({.appliedSchemeId = idOf(applied)});
        QVERIFY(panel.waitUntilReady());
        const QString keeps = u"It was the applied scheme: the desktop keeps its gestures until "
                              u"you apply another one."_s;
        panel.clickRow(panel.rowOfPath(other));
        panel.click(u"delete"_s);
        QCOMPARE(m_toasts->toasts.back().title, u"Deleted “Other”"_s);
        // The scheme that was not applied goes first and gets no description, which shows that the
        // extra sentence depends on the applied mark and is not part of every deletion toast.
        QCOMPARE(m_toasts->toasts.back().description, std::nullopt);
        panel.clickRow(panel.rowOfPath(applied));
        panel.click(u"delete"_s);
        QCOMPARE(m_toasts->toasts.back().title, u"Deleted “Applied”"_s);
        QCOMPARE(m_toasts->toasts.back().description, std::optional<QString>(keeps));
        QCOMPARE(m_toasts->toasts.back().action->label, u"Undo"_s);
        // Back again, it is marked as the applied one.
        m_toasts->toasts.back().action->run();
        QVERIFY(panel.applied(panel.rowOfPath(applied)));
    }

    // Without a trash (here: a file where the trash folder would be) the bytes are kept and the
    // scheme still comes back, and the toast says that only this session can bring it back.
    void withoutATrashTheSchemeStillComesBack() {
        const QString a = writeScheme(u"A"_s, 30);
        const QByteArray before = bytesOf(a);
        QFile blocker(m_env->dataHome() + u"/Trash"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        panel.click(u"delete"_s);
        QVERIFY(!QFile::exists(a));
        // Not in Qt's fallback either: a trash in the working directory.
        QVERIFY(!QFileInfo::exists(u"files"_s));
        QVERIFY(!QFileInfo::exists(u"info"_s));
        QCOMPARE(panel.rows(), 1);
        QCOMPARE(m_toasts->toasts.size(), std::size_t(1));
        QCOMPARE(m_toasts->toasts[0].description,
                 std::optional<QString>(u"There is no trash here: the scheme can be brought back "
                                        u"only until the window closes."_s));
        QTest::keyClick(panel.list(), Qt::Key_Z, Qt::ControlModifier);
        // Compares bytes and not parsed schemes, so a file written out afresh with other spacing
        // or key order would fail here.
        QCOMPARE(bytesOf(a), before);
        QCOMPARE(panel.manager.selectedItemPath(), a);
    }

    void deletingTheLastUserSchemeSelectsTheSystemDefault() {
        const QString a = writeScheme(u"A"_s, 30);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        panel.click(u"delete"_s);
        QVERIFY(!QFile::exists(a));
        QCOMPARE(panel.rows(), 1);
        // With no neighbour left, the selection falls back to row 0 and the editor gets the system
        // default, name included. Delete is disabled again because that row cannot be deleted.
        QCOMPARE(panel.manager.selectedItemPath(), QString());
        QVERIFY(panel.scheme.value().isSystemDefault());
        QCOMPARE(panel.scheme.value().name, std::optional<QString>(u"System default scheme"_s));
        QVERIFY(!panel.button(u"delete"_s)->isEnabled());
        QVERIFY(panel.selected(0));
    }

    void applyWritesTheDesktopFileAndOffersToLogOut() {
        const QString a = writeScheme(
            u"A"_s, 30, false, false,
            uR"([{"gesture": "swipe", "direction": "left", "fingers": 4, "type": "shortcut",
                 "command": "Control_L+c"}])"_s);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        panel.click(u"apply"_s);
        // The mark is kept twice, in the holder the rows follow and in the stored preferences that
        // the next start reads. Both have to hold the id found in the scheme's file.
        QCOMPARE(panel.configs.value().appliedSchemeId, std::optional<QString>(idOf(a)));
        QCOMPARE(H::instance().sp().value(PreferenceKeys::appliedSchemeId).toString(), idOf(a));
        QVERIFY(panel.applied(1));
        QVERIFY(!panel.applied(0));
        QFile config(Paths::gestureConfigFile());
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().contains("Control_L+c"));
        QCOMPARE(m_alert->questions.size(), 1u);
        QCOMPARE(m_alert->questions.front().title,
                 Localization::text(u"info.apply_scheme.success"_s));
        // Declines the offer to log out, which ends the question without going on to that step.
        m_alert->answer(AlertButton::negative);
    }

    // The desktop's file is written before the mark moves: a failure leaves the mark where it
    // was and says so, and asks nothing.
    void aFailedWriteLeavesTheMarkAndSaysSo() {
        const QString a = writeScheme(u"A"_s, 30);
        // A directory where the file should go: the write fails.
        QDir().mkpath(Paths::gestureConfigFile());
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        panel.click(u"apply"_s);
        QCOMPARE(panel.configs.value().appliedSchemeId, std::nullopt);
        QVERIFY(!panel.applied(1));
        QVERIFY(m_alert->questions.empty());
        QCOMPARE(m_toasts->toasts.size(), 1u);
        QCOMPARE(m_toasts->toasts.front().kind, ToastKind::error);
        QCOMPARE(m_toasts->toasts.front().title, Localization::text(u"info.apply_failed.file"_s));
    }

    // A shortcut the desktop would hand to its shell as code is refused before anything is
    // written.
    void anUnsafeShortcutIsRefused() {
        // In a shell the semicolon would end one command and start another, here touch X, so this
        // text is more than a key combination. The toast has to quote it, to let the user find the
        // binding.
        writeScheme(u"A"_s, 30, false, false,
                    uR"([{"gesture": "tap", "direction": "none", "fingers": 3, )"
                    uR"("type": "shortcut", "command": "a; touch X"}])"_s);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        panel.click(u"apply"_s);
        QVERIFY(!QFileInfo::exists(Paths::gestureConfigFile()));
        QCOMPARE(panel.configs.value().appliedSchemeId, std::nullopt);
        QVERIFY(m_alert->questions.empty());
        QCOMPARE(m_toasts->toasts.size(), 1u);
        QCOMPARE(m_toasts->toasts.front().title,
                 Localization::text(u"info.apply_failed.unsafe_shortcut.title"_s));
        QVERIFY(m_toasts->toasts.front().description->contains(u"a; touch X"_s));
    }

    // What validating refuses is not applied: an error naming the reasons, no file, no mark.
    // A market scheme's command lines are not even asked about.
    void anInvalidSchemeIsRefused_data() {
        QTest::addColumn<bool>("fromMarket");
        QTest::newRow("own") << false;
        QTest::newRow("from the market, with command lines") << true;
    }

    void anInvalidSchemeIsRefused() {
        QFETCH(bool, fromMarket);
        // Both bindings are a swipe up with four fingers, which is what makes the scheme invalid.
        // Their types differ, one a command line and one built-in, so the type does not make them
        // two separate gestures.
        writeScheme(
            u"A"_s, 30, fromMarket, fromMarket,
            uR"([{"gesture": "swipe", "direction": "up", "fingers": 4, )"
            uR"("type": "commandline", "command": "notify-send a"},)"
            uR"({"gesture": "swipe", "direction": "up", "fingers": 4, "type": "built_in"}])"_s);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        panel.click(u"apply"_s);
        QVERIFY(!QFileInfo::exists(Paths::gestureConfigFile()));
        QCOMPARE(panel.configs.value().appliedSchemeId, std::nullopt);
        QVERIFY(!panel.applied(1));
        // For the market row this also fixes the order of the steps: validation comes before the
        // question about command lines, which marketCommandsAreShownBeforeApplying expects for a
        // valid scheme.
        QVERIFY(m_alert->questions.empty());
        QCOMPARE(m_toasts->toasts.size(), 1u);
        QCOMPARE(m_toasts->toasts.front().kind, ToastKind::error);
        QCOMPARE(m_toasts->toasts.front().title,
                 Localization::text(u"info.apply_failed.invalid.title"_s));
        QVERIFY2(m_toasts->toasts.front().description->contains(u"bound more than once"_s),
                 qPrintable(*m_toasts->toasts.front().description));
    }

    // Editing the applied scheme leaves the desktop with what it was: the mark and the apply
    // button say so until it is applied again.
    void theMarkSaysWhenTheAppliedSchemeChanged() {
        const QString a = writeScheme(
            u"A"_s, 30, false, false,
            uR"([{"gesture": "swipe", "direction": "up", "fingers": 4, "type": "shortcut",
                 "command": "Control_L+c"}])"_s);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        DButton* apply = panel.button(u"apply"_s);
        QCOMPARE(apply->accessibleName(), Localization::text(u"operation.apply"_s));
        panel.click(u"apply"_s);
        m_alert->answer(AlertButton::negative);
        // The state is part of the text given to screen readers, after the name and a comma. The
        // system default row, which is not applied here, gives its name alone.
        const QString applied = u"A, "_s + Localization::text(u"local_manager.applied"_s);
        const QString changed =
            u"A, "_s + Localization::text(u"local_manager.changed_since_applied"_s);
        QCOMPARE(panel.data(1, Qt::AccessibleTextRole).toString(), applied);
        QCOMPARE(panel.data(0, Qt::AccessibleTextRole).toString(), u"System default scheme"_s);
        // The digest stored with the mark is that of the scheme as it was applied. What counts
        // later is the content and not whether an edit took place, as the last steps of this test
        // show.
        QCOMPARE(H::instance().sp().value(PreferenceKeys::appliedSchemeDigest).toString(),
                 SchemeApplyUtil::appliedDigest(*panel.localSchemes.entryAt(1)->scheme));

        // Changes the command the way an edit would: a copied binding in a new list replaces the
        // old list, so anything still holding the old pointers keeps the old command. The list has
        // one entry afterwards. A QVERIFY that fails in here leaves only the lambda, though the
        // test is still recorded as failed.
        const auto edit = [&panel](const QString& command) {
            const LocalSchemeEntryPtr entry = panel.localSchemes.entryAt(1);
            QVERIFY(panel.localSchemes.update(entry, [&command](Scheme& scheme) {
                auto list = std::make_shared<GesturePropList>();
                auto binding = std::make_shared<GestureProp>(*scheme.gestures->front());
                binding->command = command;
                list->push_back(binding);
                scheme.gestures = list;
            }));
        };
        edit(u"Control_L+v"_s);
        QTRY_COMPARE(panel.data(1, Qt::AccessibleTextRole).toString(), changed);
        QVERIFY(panel.applied(1));
        QVERIFY(panel.data(1, LocalSchemesModel::ChangedSinceAppliedRole).toBool());
        // The mark for a changed scheme has to be in the icon set and to differ from the ordinary
        // one; otherwise the difference would reach screen readers but not the eye.
        QVERIFY(Icons::has(LocalManager::appliedMarkIcon(true)));
        QVERIFY(LocalManager::appliedMarkIcon(true) != LocalManager::appliedMarkIcon(false));
        QTRY_COMPARE(apply->accessibleName(), Localization::text(u"operation.apply_again"_s));
        QCOMPARE(apply->toolTip(), Localization::text(u"operation.apply_again"_s));
        // Another scheme selected: the button applies that one.
        panel.clickRow(0);
        // The mark belongs to the applied row, but the wording of the button follows the selected
        // one. It therefore changes back and forth here without any scheme being edited.
        QCOMPARE(apply->accessibleName(), Localization::text(u"operation.apply"_s));
        panel.clickRow(1);
        QCOMPARE(apply->accessibleName(), Localization::text(u"operation.apply_again"_s));

        panel.click(u"apply"_s);
        QTRY_COMPARE(panel.data(1, Qt::AccessibleTextRole).toString(), applied);
        QVERIFY(!panel.data(1, LocalSchemesModel::ChangedSinceAppliedRole).toBool());
        QCOMPARE(apply->accessibleName(), Localization::text(u"operation.apply"_s));
        QFile config(Paths::gestureConfigFile());
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().contains("Control_L+v"));
        // Back to what the desktop holds: applied as it is.
        edit(u"Control_L+c"_s);
        QTRY_COMPARE(panel.data(1, Qt::AccessibleTextRole).toString(), changed);
        edit(u"Control_L+v"_s);
        QTRY_COMPARE(panel.data(1, Qt::AccessibleTextRole).toString(), applied);
    }

    // The window follows what the command-line tool does to the folder and the applied mark.
    void followsTheCommandLineTool() {
        const QString a = writeScheme(u"A"_s, 30);
        const QString b = writeScheme(u"B"_s, 20);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        QCOMPARE(panel.names(), (QStringList{u"System default scheme"_s, u"B"_s, u"A"_s}));
        panel.clickRow(2);

        const QString incoming = m_env->root() + u"/incoming.json"_s;
        FileIo::writeAtomically(incoming, R"({"name": "C", "gestures": [{"gesture": "tap",)"
                                          R"("direction": "none", "fingers": 3,)"
                                          R"("type": "built_in"}]})");
        // The tool runs as a process of its own and shares only the disk with the window. The exit
        // status shows that it did its work; the polled check after it shows that the window
        // noticed.
        QCOMPARE(runCli({u"import"_s, incoming}), 0);
        QTRY_COMPARE(panel.names(),
                     (QStringList{u"System default scheme"_s, u"C"_s, u"B"_s, u"A"_s}));
        // The selection stays where the user put it.
        QCOMPARE(panel.manager.selectedItemPath(), a);

        // C is applied while A stays selected, so the mark moves without the selection. C is at
        // row 1, as the newest file, and A has gone down to row 3.
        QCOMPARE(runCli({u"apply"_s, u"C"_s}), 0);
        QTRY_VERIFY(panel.applied(1));
        QCOMPARE(panel.configs.value().appliedSchemeId,
                 std::optional<QString>(idOf(panel.path(1))));
        QCOMPARE(panel.data(1, Qt::AccessibleTextRole).toString(),
                 u"C, "_s + Localization::text(u"local_manager.applied"_s));
        QCOMPARE(runCli({u"apply"_s, u"A"_s}), 0);
        QTRY_VERIFY(panel.applied(3));
        QVERIFY(!panel.applied(1));

        // A file changed outside is read again, and the editor shows it.
        FileIo::writeAtomically(a, R"({"name": "A2", "gestures": []})");
        QTRY_COMPARE(panel.names(),
                     (QStringList{u"System default scheme"_s, u"A2"_s, u"C"_s, u"B"_s}));
        QCOMPARE(panel.manager.selectedItemPath(), a);
        QCOMPARE(panel.scheme.value().name, std::optional<QString>(u"A2"_s));

        // The selected scheme deleted outside: its neighbour is selected, as a delete here does.
        QCOMPARE(runCli({u"delete"_s, u"A2"_s}), 0);
        QTRY_COMPARE(panel.names(), (QStringList{u"System default scheme"_s, u"C"_s, u"B"_s}));
        QCOMPARE(panel.manager.selectedItemPath(), panel.path(1));
        QCOMPARE(panel.scheme.value().name, std::optional<QString>(u"C"_s));
        // One not selected goes without moving the selection.
        QCOMPARE(runCli({u"delete"_s, u"B"_s}), 0);
        QTRY_COMPARE(panel.names(), (QStringList{u"System default scheme"_s, u"C"_s}));
        QCOMPARE(panel.scheme.value().name, std::optional<QString>(u"C"_s));
        QVERIFY(!QFile::exists(b));

        // The window's own saves are not taken for changes from outside: by the time a file
        // written afterwards shows, the save has been looked at.
        QSignalSpy reloaded(&panel.localSchemes, &LocalSchemesProvider::reloaded);
        QVERIFY(panel.localSchemes.update(panel.localSchemes.entryAt(1),
                                          [](Scheme& scheme) { scheme.name = u"C2"_s; }));
        writeScheme(u"D"_s, 0);
        QTRY_COMPARE(panel.rows(), 3);
        QCOMPARE(reloaded.size(), 0);
    }

    void marketCommandsAreShownBeforeApplying() {
        // One command line and one built-in action, so that the question can be seen to quote the
        // first and leave out the second. The check for {commands} shows that the placeholder in
        // the translated text was filled in.
        const QString market = writeScheme(
            u"M"_s, 30, true, true,
            uR"([{"gesture": "swipe", "direction": "up", "fingers": 3, "type": "commandline",
                 "command": "rm -rf ~/x"},
                {"gesture": "swipe", "direction": "down", "fingers": 3, "type": "built_in",
                 "command": "ShowWorkspace"}])"_s);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        panel.click(u"apply"_s);
        QCOMPARE(m_alert->questions.size(), 1u);
        // Held by reference, so it is used only before the answer below; answering takes the
        // question off the list, which is empty afterwards.
        const FakeAlert::Question& question = m_alert->questions.front();
        QCOMPARE(question.title, Localization::text(u"info.apply_market_commands.title"_s));
        QVERIFY(question.text.contains(u"rm -rf ~/x"_s));
        QVERIFY(!question.text.contains(u"ShowWorkspace"_s));
        QVERIFY(!question.text.contains(u"{commands}"_s));
        // Nothing happens before the answer, nor after a refusal.
        QCOMPARE(panel.configs.value().appliedSchemeId, std::nullopt);
        m_alert->answer(AlertButton::negative);
        QCOMPARE(panel.configs.value().appliedSchemeId, std::nullopt);
        QVERIFY(!panel.applied(1));
        QVERIFY(!QFile::exists(Paths::gestureConfigFile()));
        QVERIFY(m_alert->questions.empty());

        panel.click(u"apply"_s);
        m_alert->answer(AlertButton::positive);
        // After a positive answer the applying may still be going on, so the test waits for it.
        // Where no question comes first, the checks follow the click directly.
        QVERIFY(panel.waitForApply());
        QCOMPARE(panel.configs.value().appliedSchemeId, std::optional<QString>(idOf(market)));
        QVERIFY(QFile::exists(Paths::gestureConfigFile()));
        // Then the usual offer to log out.
        QCOMPARE(m_alert->questions.size(), 1u);
        QCOMPARE(m_alert->questions.front().title,
                 Localization::text(u"info.apply_scheme.success"_s));
    }

    void ownCommandsAndMarketSchemesWithoutCommandsApplyAtOnce_data() {
        // Each row lacks one of the two conditions for the question about commands: the first is a
        // command line but not from the market, the second is from the market but has no command
        // line.
        QTest::addColumn<bool>("fromMarket");
        QTest::addColumn<QString>("type");
        QTest::newRow("own command line") << false << u"commandline"_s;
        QTest::newRow("market built-in") << true << u"built_in"_s;
    }

    void ownCommandsAndMarketSchemesWithoutCommandsApplyAtOnce() {
        QFETCH(bool, fromMarket);
        QFETCH(QString, type);
        // The type of the row goes into the %1 of the text; gesture, direction and command are the
        // same for both.
        const QString path =
            writeScheme(u"S"_s, 30, fromMarket, fromMarket,
                        uR"([{"gesture": "swipe", "direction": "up", "fingers": 3, "type": "%1",
                 "command": "xclock"}])"_s.arg(type));
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        panel.clickRow(1);
        panel.click(u"apply"_s);
        QCOMPARE(panel.configs.value().appliedSchemeId, std::optional<QString>(idOf(path)));
        // The scheme is applied without any answer having been given, and the one question is the
        // offer to log out. Nothing was asked before applying.
        QCOMPARE(m_alert->questions.size(), 1u);
        QCOMPARE(m_alert->questions.front().title,
                 Localization::text(u"info.apply_scheme.success"_s));
    }

    void downloadedSchemesBecomeLocalSchemes_data() {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("readOnly");
        // Someone else's scheme becomes a read-only market scheme, while an upload of one's own
        // comes back editable. The shared flag alone decides between them.
        QTest::newRow("someone's shared scheme") << true << u"local_grocery_store"_s << true;
        QTest::newRow("own upload") << false << u"cloud_done"_s << false;
    }

    void downloadedSchemesBecomeLocalSchemes() {
        QFETCH(bool, shared);
        QFETCH(QString, icon);
        QFETCH(bool, readOnly);
        writeScheme(u"A"_s, 30);
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        OrderedJson json = OrderedJson::parse(R"({
            "uuid": "22222222-2222-1222-2222-222222222222", "name": "Market one",
            "description": "from the market",
            "gestures": [{"gesture": "pinch", "direction": "in", "fingers": 4,
                          "type": "built_in", "command": "ShowWindow"}]})");
        json["shared"] = shared;
        // A static function that is given the holders and not the panel. The new row and the
        // selection reach the panel through those shared holders, so the result is polled.
        LocalManager::handleDownloadScheme(panel.holders, SchemeForDownload::parse(json));
        QTRY_COMPARE(panel.rows(), 3);
        QCOMPARE(panel.name(1), u"Market one"_s);
        QCOMPARE(panel.icon(1).name, icon);
        QCOMPARE(panel.manager.selectedItemPath(), panel.path(1));
        // The scheme takes the uuid of the download as its id, which keeps it recognisable as the
        // same scheme, while the name of its file is chosen separately.
        QCOMPARE(panel.scheme.value().id, u"22222222-2222-1222-2222-222222222222"_s);
        QCOMPARE(panel.scheme.value().readOnly(), readOnly);
        QCOMPARE(panel.scheme.value().description, std::optional<QString>(u"from the market"_s));
        const auto saved = readScheme(panel.path(1));
        QVERIFY(saved);
        // The uploaded flag is true for both rows; only fromMarket follows shared. The flags are
        // read from the file, so they outlast the session.
        QCOMPARE(saved->uploaded, std::optional<bool>(true));
        QCOMPARE(saved->fromMarket, std::optional<bool>(shared));
        QCOMPARE(saved->gestures->size(), 1u);
        QCOMPARE(saved->gestures->front()->command, std::optional<QString>(u"ShowWindow"_s));
        // The file keeps its own fresh name, not the market's uuid.
        QVERIFY(!panel.path(1).contains(u"22222222"_s));
    }

    // A first scheme can start from what the desktop does now.
    void importsTheDesktopsCurrentGestures() {
        QDir().mkpath(QFileInfo(Paths::gestureConfigFile()).path());
        QFile desktop(Paths::gestureConfigFile());
        QVERIFY(desktop.open(QIODevice::WriteOnly));
        // The desktop's own format, with Event and Action objects. The two entries differ only in
        // the finger count, 3 and 2, and one binding arrives in the scheme: the one with two
        // fingers is left out. The toast therefore gives the number 1.
        desktop.write(R"([{"Event": {"Name": "swipe", "Direction": "up", "Fingers": 3},
                           "Action": {"Type": "built-in", "Action": "ShowWorkspace"}},
                          {"Event": {"Name": "swipe", "Direction": "up", "Fingers": 2},
                           "Action": {"Type": "built-in", "Action": "ShowWorkspace"}}])");
        desktop.close();
        Panel panel;
        QVERIFY(panel.waitUntilReady());
        DButton* button = panel.button(u"importDesktop"_s);
        QVERIFY(button);
        QCOMPARE(button->toolTip(), Localization::text(u"local_manager.import_desktop"_s));
        QCOMPARE(button->accessibleName(), button->toolTip());
        panel.click(u"importDesktop"_s);
        QCOMPARE(panel.rows(), 2);
        QCOMPARE(panel.name(1), u"Desktop gestures"_s);
        QVERIFY(panel.selected(1));
        QCOMPARE(panel.scheme.value().gestures->size(), 1u);
        QCOMPARE(m_toasts->toasts.size(), 1u);
        QCOMPARE(m_toasts->toasts.front().kind, ToastKind::success);
        QVERIFY(m_toasts->toasts.front().description->contains(u'1'));
        // Again: the name is taken now.
        panel.click(u"importDesktop"_s);
        QCOMPARE(panel.name(1), u"Desktop gestures (2)"_s);
        // Without a desktop file there is nothing to import, and the user is told.
        QVERIFY(QFile::remove(Paths::gestureConfigFile()));
        // Points the search for shared data at a folder inside the test's environment, so a
        // gesture file installed on the machine cannot take the place of the one just removed. The
        // rows stay at three: the system default and the two earlier imports.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_env->root() + u"/none"_s));
        panel.click(u"importDesktop"_s);
        qunsetenv("XDG_DATA_DIRS");
        QCOMPARE(panel.rows(), 3);
        QCOMPARE(m_toasts->toasts.back().kind, ToastKind::error);
        QCOMPARE(m_toasts->toasts.back().title,
                 Localization::text(u"info.import_desktop.failed"_s));
    }

    // Needs no waiting for schemes, because the button only flips a flag in the shared layout. The
    // first click gives false and the second gives true again, so it toggles and does not merely
    // close.
    void chevronClosesThePanel() {
        Panel panel;
        DButton* close = panel.button(u"close"_s);
        QCOMPARE(close->width(), 34);
        QVERIFY(close->toolTip().isEmpty());
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(panel.layout.value().localManagerOpened, std::optional<bool>(false));
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(panel.layout.value().localManagerOpened, std::optional<bool>(true));
    }

    void titleFollowsTheLanguage() {
        Panel panel;
        auto* title = panel.manager.findChild<QLabel*>(u"title"_s);
        QCOMPARE(title->text(), u"Local scheme management"_s);
        // The language changes while the panel exists, and the label has to follow at once without
        // being built again.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(title->text(), Localization::text(u"local_manager.title"_s));
        // Without this check the line before would also pass if the translation were missing and
        // the lookup gave the English text for both.
        QVERIFY(title->text() != u"Local scheme management"_s);
    }

private:
    // Shared pointers let a test look into the same fakes that the Notificator calls. They stay
    // until the next init() replaces them, whereas the environment is released by each cleanup().
    std::unique_ptr<GuiTestEnvironment> m_env;
    std::shared_ptr<FakeAlert> m_alert;
    std::shared_ptr<FakeToasts> m_toasts;
};

// Supplies main() with a QApplication, which the widgets need, and runs the slots. Because the
// class with Q_OBJECT is defined in a source file and not in a header, its generated moc code is
// included below, after the definition.
QTEST_MAIN(TestLocalManager)
#include "tst_local_manager.moc"
