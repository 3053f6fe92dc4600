/*
 * Builds the complete MyApp window under Qt Test and checks what it shows, stores and asks while
 * it starts, runs and closes. The window tests create their GuiTestEnvironment before the window,
 * so the window is destroyed first. Theme, InitLinux, Notificator and SimpleThrottle hold
 * process-wide state that outlives one window, so init() and the tests set or reset the parts they
 * depend on. The executable also has a second role: missingSchemaStartsLight() starts it again
 * with a special argument, and main() then makes a single start-up check and reports through the
 * exit code.
 */
#include "markdown_editor/md_editor.h"
#include "models/configs.h"
#include "models/gesture_bindings_model.h"
#include "models/local_schemes.h"
#include "models/scheme_selection.h"
#include "pages/gesture_editor.h"
#include "pages/home.h"
#include "pages/my_app.h"
#include "support/fake_alert.h"
#include "support/gui_test_environment.h"
#include "support/misbehaving_server.h"
#include "support/read_only_folder.h"
#include "support/scheme_files.h"
#include "themes/theme.h"
#include "utils/desktop_settings.h"
#include "utils/helper.h"
#include "utils/init_linux.h"
#include "utils/localization.h"
#include "utils/simple_throttle.h"
#include "widgets/dde_data_table.h"
#include "widgets/dde_dropdown.h"
#include "widgets/dde_markdown_field.h"
#include "widgets/scheme_info_box.h"
#include "widgets/sliding_panel.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gio/gio.h>

using namespace Qt::StringLiterals;

namespace {

// Shared by the test that starts the child and by main(), which compares it with argv[1]; one
// constant keeps both sides of the process boundary in step.
const char* const missingSchemaChild = "--missing-schema-child";

// Syncs first, so the value reflects what has been stored and not a stale copy. A missing key
// gives -1, which matches none of the modes 0, 1 and 2 and therefore fails the comparison in the
// caller.
int brightnessStored() {
    H::instance().sp().sync();
    return H::instance().sp().value(u"BRIGHTNESS_MODE"_s, -1).toInt();
}

// Sets desktop keys as another program on the desktop would.
void setDesktopKey(const char* key, const char* value) {
    // GLib ends the whole process when the named schema is not installed, so a caller has to know
    // beforehand that the schema is there.
    GSettings* settings = g_settings_new("com.deepin.xsettings");
    g_settings_set_string(settings, key, value);
    // GSettings may hand writes to its backend asynchronously; the sync waits until they are done,
    // so the change is really out before the test starts waiting for its effect.
    g_settings_sync();
    g_object_unref(settings);
}

// Drops the user's values, so the defaults of the schema apply again.
// followsTheDesktopWhileRunning() calls it at both ends: at the start against values left by an
// earlier run, at the end so that later windows see the defaults.
void resetDesktopKeys() {
    GSettings* settings = g_settings_new("com.deepin.xsettings");
    g_settings_reset(settings, "theme-name");
    g_settings_reset(settings, "qt-active-color");
    g_settings_sync();
    g_object_unref(settings);
}

// In a process whose schema directory lacks the desktop's schema: the window must still start,
// light and with the default accent.
int runMissingSchemaChild() {
    // No test function is running in the child, so QVERIFY is of no use here and the result
    // travels as the exit code: 0 for success, 3 when the home page did not show within 10
    // seconds, 4 when the theme is not light or has another accent.
    GuiTestEnvironment env(GuiTestEnvironment::preferencesOnly());
    MyApp app;
    app.show();
    if (!QTest::qWaitFor([&app] { return app.showsHomePage(); }, 10000)) {
        return 3;
    }
    const Theme& theme = Theme::current();
    // The conditional operator binds more loosely than &&, so both conditions together choose
    // between 0 and 4.
    return !theme.dark && theme.highlight == QColor::fromRgba(Theme::defaultAccent) ? 0 : 4;
}

} // namespace

class TestMyApp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row. The platform is
    // set to light after the reset, so a test that wants a dark desktop has to say so itself,
    // before it builds its window.
    void init() {
        SlidingPanel::setAnimationsEnabled(false);
        InitLinux::resetForTesting();
        InitLinux::setPlatformIsDark(false);
    }

    void placeholderUntilTheDesktopIsKnown() {
        GuiTestEnvironment env(GuiTestEnvironment::preferencesOnly());
        InitLinux::setPlatformIsDark(true);
        MyApp app;
        // Checked before the event loop gets a turn, so this is the state the constructor alone
        // leaves: the home page exists but can't be used yet.
        QVERIFY(!app.showsHomePage());
        QVERIFY(!app.homePage()->isEnabled());
        app.resize(1200, 800);
        app.show();
        // The platform says dark: the desktop's settings are not needed.
        QTRY_VERIFY(app.showsHomePage());
        QVERIFY(app.homePage()->isEnabled());
        QCOMPARE(app.settings().value().isDarkMode, std::optional<bool>(true));
        QVERIFY(Theme::current().dark);
        // Waited for separately, because the placeholder may still be on screen when the home page
        // is already showing.
        QTRY_VERIFY(app.findChild<QWidget*>(u"placeholder"_s)->isHidden());
    }

    // The mode is the stored number: 0 follows the desktop, 1 is light, 2 is dark. The rows for 1
    // and 2 pair the choice with a desktop of the opposite brightness, so a window that followed
    // the desktop regardless would fail them.
    void themeChoiceWinsOverTheDesktop_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("desktopDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("system, dark desktop") << 0 << true << true;
        QTest::newRow("system, light desktop") << 0 << false << false;
        QTest::newRow("light on a dark desktop") << 1 << true << false;
        QTest::newRow("dark on a light desktop") << 2 << false << true;
    }

    void themeChoiceWinsOverTheDesktop() {
        QFETCH(int, mode);
        QFETCH(bool, desktopDark);
        QFETCH(bool, dark);
        GuiTestEnvironment env(GuiTestEnvironment::preferencesOnly());
        // Stored before the window is built, so that start-up finds it as a choice made earlier.
        H::instance().sp().setValue(u"BRIGHTNESS_MODE"_s, mode);
        InitLinux::setPlatformIsDark(desktopDark);
        MyApp app;
        app.show();
        QTRY_VERIFY(app.showsHomePage());
        QCOMPARE(Theme::current().dark, dark);
        // Starting must leave the stored choice alone; for mode 0 this means the resolved
        // brightness is not written back in its place.
        QCOMPARE(brightnessStored(), mode);
        // Choosing another mode is stored and applied at once.
        app.configs().setProps({.brightnessMode = BrightnessMode::dark});
        // QVERIFY and not QTRY_VERIFY: the theme has to have changed by the time setProps()
        // returns, without a turn of the event loop.
        QVERIFY(Theme::current().dark);
        QCOMPARE(brightnessStored(), 2);
    }

    void followsTheDesktopWhileRunning() {
        // Has to come before resetDesktopKeys(), since opening a schema that is not installed
        // would end the process and not just this test.
        if (!DesktopSettings().isAvailable()) {
            QSKIP("needs the test desktop-settings schema (run the tests through scripts/test.sh)");
        }
        resetDesktopKeys();
        GuiTestEnvironment env(GuiTestEnvironment::preferencesOnly());
        MyApp app;
        app.show();
        QTRY_VERIFY(app.showsHomePage());
        QVERIFY(!Theme::current().dark);
        setDesktopKey("theme-name", "deepin-dark");
        QTRY_VERIFY(Theme::current().dark);
        // Four channels from 0 to 65535, in the order red, green, blue, alpha. Dividing by 257
        // gives the 8-bit value: 33153 / 257 = 129 = 0x81 and 65535 / 257 = 255, hence 0xFF0081FF
        // with the alpha in front.
        setDesktopKey("qt-active-color", "0,33153,65535,65535");
        QTRY_COMPARE(Theme::current().highlight, QColor::fromRgba(0xFF0081FF));
        // The match is case-sensitive: "Dark" with a capital does not count as dark. As the theme
        // was dark until now, this also shows that the window goes back to light while running.
        setDesktopKey("theme-name", "Deepin-Dark-with-capital");
        QTRY_VERIFY(!Theme::current().dark);
        resetDesktopKeys();
    }

    // The whole window with a binding in edit mode, in both themes: the picture the README shows.
    void editorInEditModeScreenshot_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << 1;
        QTest::newRow("dark") << 2;
    }

    void editorInEditModeScreenshot() {
        QFETCH(int, mode);
        GuiTestEnvironment env(GuiTestEnvironment::preferencesOnly());
        // Theme and language are stored before Localization::init() and before the window is
        // built, so the picture is in English with the wanted theme from the start.
        H::instance().sp().setValue(u"BRIGHTNESS_MODE"_s, mode);
        H::instance().sp().setValue(u"locale"_s, u"en"_s);
        H::instance().sp().setValue(u"USER_LANGUAGE"_s, 1);
        H::instance().sp().sync();
        Localization::instance().init();
        // The returned path is what finds the scheme's row in the list later. The second binding,
        // row 1, is the one put into edit mode below.
        const QString path = writeSchemeFile(
            {.name = u"Work"_s,
             .gestures = uR"([{"gesture":"swipe","direction":"up","fingers":3,"type":"built_in",)"
                         uR"("command":"ShowWorkspace","remark":"overview"},)"
                         uR"({"gesture":"pinch","direction":"in","fingers":4,"type":"commandline",)"
                         uR"("command":"deepin-terminal","remark":null},)"
                         uR"({"gesture":"tap","direction":"none","fingers":3,"type":"shortcut",)"
                         uR"("command":"Control_L+Alt_L+t","remark":"terminal"}])"_s});
        MyApp app;
        app.resize(1366, 768);
        app.show();
        QTRY_VERIFY(app.showsHomePage());
        HomePage* home = app.homePage();
        // The row of the file is only asked for once the selection is ready, as the list of local
        // schemes has to hold the file by then.
        QTRY_VERIFY(home->schemeSelection().isReady());
        home->schemeSelection().selectRow(home->localSchemesProvider().rowOfPath(path));
        auto* editor = app.findChild<GestureEditor*>();
        QVERIFY(editor);
        QTRY_COMPARE(editor->model()->rowCount(), 3);
        // A tap selects the row, a second tap edits it.
        DDataTable* table = editor->table();
        // The rectangle is worked out anew for the second tap, because selecting the row may have
        // moved it. The click lands 4 pixels from the left edge of the first cell, halfway down
        // the row, and the pause lets the tap take effect before the next one.
        for (int tap = 0; tap < 2; ++tap) {
            const QRect rect = table->visualRect(editor->model()->index(1, 0));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                              QPoint(rect.left() + 4, rect.center().y()));
            QTest::qWait(50);
        }
        QTRY_COMPARE(editor->rowState(1), GestureEditor::RowState::editing);
        QVERIFY(qobject_cast<DDropdown*>(editor->editingCell(0)));
        // Waits out the cross-fade from the placeholder with 100 ms to spare; a picture taken
        // earlier could show the two blended.
        QTest::qWait(MyApp::crossFadeMs + 100);

        const QImage image = app.grab().toImage();
        QDir().mkpath(QStringLiteral(SWIPELOOM_ARTIFACT_DIR));
        QVERIFY(image.save(QStringLiteral(SWIPELOOM_ARTIFACT_DIR) + u"/swipeloom-editing-"_s +
                           QString::fromLatin1(QTest::currentDataTag()) + u".png"_s));
        // Samples one pixel in the middle of the window, 4 above its lower edge. Lightness runs
        // from 0 to 255, so below 128 is the dark half, which is expected for mode 2 only.
        const QColor footer = image.pixelColor(image.width() / 2, image.height() - 4);
        QCOMPARE(footer.lightness() < 128, mode == 2);
    }

    // A description draft the scheme file did not take is not lost by closing the window: the
    // user is asked, keeps editing or discards it, and only then the window closes.
    void closingWithAnUnsavedDraftAsks() {
        GuiTestEnvironment env;
        // Shared between Notificator and the test, so the test can read the questions asked and
        // answer them itself.
        auto alert = std::make_shared<FakeAlert>();
        Notificator::setAlertImpl(alert);
        // A failed QVERIFY returns from the function at once; the guard takes the fake alert out
        // on that path too.
        const auto resetAlert = qScopeGuard([] { Notificator::setAlertImpl(nullptr); });
        const QString path = writeSchemeFile({.name = u"Work"_s, .gestures = u"[]"_s});
        MyApp app;
        app.resize(1280, 800);
        app.show();
        QTRY_VERIFY(app.showsHomePage());
        HomePage* home = app.homePage();
        QTRY_VERIFY(home->schemeSelection().isReady());
        home->schemeSelection().selectRow(home->localSchemesProvider().rowOfPath(path));
        auto* box = app.findChild<SchemeInfoBox*>();
        QVERIFY(box);
        DMarkdownField* field = box->descriptionField();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_F2);
        QTRY_VERIFY(field->editor());
        QTRY_VERIFY(field->editor()->preferencesLoaded());
        // The folder becomes read-only only after the editor has opened and loaded, so what fails
        // is the writing of the draft and nothing earlier. Declared after the window, the guard is
        // also destroyed before it.
        std::optional<ReadOnlyFolder> readOnly(std::in_place, Paths::schemesDirectory());
        if (!readOnly->isReadOnly()) {
            QSKIP(qPrintable(readOnly->error()));
        }
        field->editor()->textArea()->setPlainText(u"not written"_s);

        // close() returns false when the window refuses. The question does not block: the call
        // comes back at once and the answer follows later through the fake alert.
        QVERIFY(!app.close());
        QVERIFY(app.isVisible());
        QCOMPARE(alert->questions.size(), std::size_t(1));
        QCOMPARE(alert->questions.front().negative, u"Discard"_s);
        // Asked once, however often the window is asked to close meanwhile.
        QVERIFY(!app.close());
        QCOMPARE(alert->questions.size(), std::size_t(1));
        alert->answer(AlertButton::positive);
        QVERIFY(app.isVisible());
        QVERIFY(field->hasUnsavedDraft());
        QCOMPARE(field->editor()->getText(), u"not written"_s);

        // Keeping the draft settles nothing for later: the next close is refused again. The answer
        // "Discard" then closes the window by itself, without another call of close().
        QVERIFY(!app.close());
        QCOMPARE(alert->questions.size(), std::size_t(1));
        alert->answer(AlertButton::negative);
        QVERIFY(!app.isVisible());
    }

    void signInCheckAtMostOncePerInterval() {
        GuiTestEnvironment env(GuiTestEnvironment::preferencesOnly());
        // The test owns the clock: time moves only where now is increased, so the outcome does not
        // depend on how fast the machine is. The starting value is arbitrary; only the differences
        // matter.
        qint64 now = 1'700'000'000'000;
        SimpleThrottle::reset();
        SimpleThrottle::setClock([&now] { return now; });
        QList<QWidget*> contexts;
        const auto record = [&contexts](QWidget* context) { contexts.append(context); };
        {
            MyApp app;
            // In place of the market's check, which the root installs as it is built; the
            // start-up work that asks for it is queued behind.
            InitLinux::setAuthStatusCheck(record);
            app.show();
            QTRY_VERIFY(app.showsHomePage());
            // The start-up work runs it once, with the root's own context.
            QTRY_COMPARE(contexts.size(), 1);
            // The context has to be a widget inside this window, not the window itself, since
            // isAncestorOf() is false for the widget it is called on.
            QVERIFY(contexts.constFirst() && app.isAncestorOf(contexts.constFirst()));

            // Rebuilds within the interval ask again but are held back.
            now += 299'000;
            app.configs().setProps({.brightnessMode = BrightnessMode::dark});
            QCoreApplication::processEvents();
            // The pending events have been handled by now, so a check that was not held back would
            // already have been counted.
            QCOMPARE(contexts.size(), 1);

            // 299,000 + 2,000 = 301,000 after the first check. The first step alone was held back
            // and the sum passes, so the two steps enclose the length of the interval.
            now += 2'000;
            app.configs().setProps({.brightnessMode = BrightnessMode::light});
            QTRY_COMPARE(contexts.size(), 2);
        }
        // A new root (a new window in the same process) is throttled like a rebuild.
        {
            // The clock has not moved since the second check, so the count stays at 2 only if the
            // throttle's memory lives outside the window that was just destroyed.
            MyApp again;
            InitLinux::setAuthStatusCheck(record);
            QCoreApplication::processEvents();
            QCOMPARE(contexts.size(), 2);
        }
        // The recorder refers to the local list of contexts and must not stay installed once this
        // function returns.
        InitLinux::setAuthStatusCheck(nullptr);
        SimpleThrottle::reset();
    }

    // A status check that the market could not answer keeps the session and is made again by
    // itself once the throttle's interval has passed, with no rebuild to ask for it; the
    // market's refusal at that second check signs out.
    void failedStatusCheckIsMadeAgain() {
        GuiTestEnvironment env(GuiTestEnvironment::preferencesOnly());
        qint64 now = 1'700'000'000'000;
        SimpleThrottle::reset();
        SimpleThrottle::setClock([&now] { return now; });
        MisbehavingServer server;
        server.setBehaviour(MisbehavingServer::answer(503, "error: the database is busy"));
        // The space that ends the prefix closes the path, so a longer path or one with a query is
        // not counted, nor are other requests the window makes.
        const auto statusChecks = [&server] {
            int count = 0;
            for (const QByteArray& request : server.requests()) {
                count += request.startsWith("GET /auth/status ") ? 1 : 0;
            }
            return count;
        };
        {
            MyApp app;
            app.api().setBaseUrl(server.url());
            // The retry timer runs in real time, every 50 ms, while the throttle reads the fake
            // clock. Retries therefore come quickly but are held back until the test moves now.
            app.setAuthRetryInterval(std::chrono::milliseconds(50));
            app.configs().setProps({.accessToken = u"tok-abc"_s, .email = u"gus@example.org"_s});
            H::instance().loadAccessToken();
            QSignalSpy checked(&app.session(), &Session::statusChecked);
            app.show();
            // The spy was set up before show(), so a check made during start-up can't be missed.
            QVERIFY(checked.wait(30000));
            // True although the server answered 503: a server that can't answer says nothing
            // against the session, so token and address stay.
            QCOMPARE(checked.takeFirst().at(0).toBool(), true);
            QCOMPARE(statusChecks(), 1);
            QCOMPARE(app.configs().value().accessToken, std::optional(u"tok-abc"_s));
            QCOMPARE(app.configs().value().email, std::optional(u"gus@example.org"_s));

            // Within the interval the throttle holds the retries back.
            QCoreApplication::processEvents();
            QCOMPARE(statusChecks(), 1);
            server.setBehaviour(MisbehavingServer::answer(401, "error: not signed in"));
            // The server's answer was changed before the clock moves, so the check this lets
            // through can only meet the 401.
            now += 301'000;
            QVERIFY(checked.wait(30000));
            QCOMPARE(checked.takeFirst().at(0).toBool(), false);
            QCOMPARE(statusChecks(), 2);
            // Signing out leaves an empty string in the settings and not an absent value, hence an
            // optional that holds a QString().
            QCOMPARE(app.configs().value().accessToken, std::optional(QString()));
            QCOMPARE(app.configs().value().email, std::optional(QString()));
        }
        SimpleThrottle::reset();
    }

    void missingSchemaStartsLight() {
        QTemporaryDir emptySchemas;
        // execute() returns -2 when the tool can't be started and -1 when it crashes, so this
        // accepts whatever exit code the tool itself gives for a folder without schemas.
        QVERIFY(QProcess::execute(u"glib-compile-schemas"_s, {emptySchemas.path()}) >= 0);
        // Needs a process of its own, because GLib sets up its default schema source once per
        // process; changing the variable in this one could come too late.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"GSETTINGS_SCHEMA_DIR"_s, emptySchemas.path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(missingSchemaChild)});
        // Longer than the 10 seconds the child waits for its home page, so a window that never
        // starts shows up as exit code 3 and not as a timeout here.
        QVERIFY(child.waitForFinished(30000));
        // Comes before the exit code, which means something only after a normal exit.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // The missing schema is reported on standard output, on one line.
        QVERIFY(child.readAllStandardOutput().contains("com.deepin.xsettings"));
    }
};

// QApplication is built before argv is looked at, since it takes Qt's own options out of the list.
// In the child init() never runs, so the panel animations are switched off here.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], missingSchemaChild) == 0) {
        SlidingPanel::setAnimationsEnabled(false);
        return runMissingSchemaChild();
    }
    TestMyApp test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_my_app.moc"
