/*
 * Checks a button that opens the online manual, and the layer below it that passes addresses to
 * the desktop. For most tests a recording opener is installed in place of the real one, so a click
 * leaves only an entry in its lists and no browser starts. The last test uses the real desktop
 * opener, but asks it only whether it could open an address. Environment, locale, opener and
 * window are set up anew for each test, since the first three are shared by the whole process.
 */
#include "themes/theme.h"
#include "utils/deployment.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/url_opener.h"
#include "widgets/help_button.h"

#include "support/recording_opener.h"
#include "support/test_environment.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

class TstHelpButton : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The environment comes first because its root directory is used for the variable below, and
    // the opener is in place before the button exists.
    void init() {
        m_environment = std::make_unique<TestEnvironment>();
        // Neither the machine's deployment file nor the caller's variables may move the host.
        qputenv("XDG_CONFIG_DIRS", m_environment->root().toUtf8());
        qunsetenv("SWIPELOOM_HELP_HOST");
        Localization::instance().init();
        Localization::instance().setLocale(SupportedLocale::en);
        // The test keeps its own reference, so it can read the lists and switch handlerAvailable
        // after the opener has been installed.
        m_opener = std::make_shared<RecordingOpener>();
        UrlOpener::install(m_opener);
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_button = new HelpButton(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The window goes first and takes the button with it, while the opener and the environment are
    // still there.
    void cleanup() {
        m_window.reset();
        UrlOpener::install(nullptr);
        qunsetenv("XDG_CONFIG_DIRS");
        m_environment.reset();
    }

    void face() {
        QCOMPARE(m_button->text(), u"Help"_s);
        QCOMPARE(m_button->toolTip(), u"Display help documentation"_s);
        QCOMPARE(m_button->iconSize(), QSize(20, 20));
        QVERIFY(!m_button->icon().isNull());
        QCOMPARE(m_button->cursor().shape(), Qt::PointingHandCursor);
        // The button already exists here, so its caption has to follow the change of language by
        // itself. init() sets English again for the next test.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(m_button->text(), u"帮助"_s);
    }

    void opensTheManualForLinux() {
        QTest::mouseClick(m_button, Qt::LeftButton);
        QCOMPARE(m_opener->opened.size(), 1);
        const QUrl opened = m_opener->opened.front();
        QCOMPARE(opened, Deployment::manualUrl());
        // The parts are spelled out as well, because the comparison above would also pass if
        // manualUrl() itself gave a wrong address.
        QCOMPARE(opened.scheme(), u"https"_s);
        QCOMPARE(opened.host(), u"swipeloom.org"_s);
        QCOMPARE(opened.path(), u"/2022/01/21/swipeloom-manual"_s);
        QCOMPARE(opened.query(), u"from=app_linux"_s);
    }

    // With no handler the click asks once and then ends quietly: nothing is opened, and no window
    // or message box appears.
    void withoutHandlerNothingHappens() {
        m_opener->handlerAvailable = false;
        const QWidgetList before = QApplication::topLevelWidgets();
        QTest::mouseClick(m_button, Qt::LeftButton);
        QCOMPARE(m_opener->asked.size(), 1);
        QVERIFY(m_opener->opened.isEmpty());
        QCOMPARE(QApplication::topLevelWidgets(), before);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void launchUrlOpensTheAddressUnchanged() {
        // The escaped space, the query and the fragment are parts that careless conversion would
        // change or lose.
        const QUrl link(u"https://example.org/a/b?c=d&e=%20f#g"_s);
        UrlOpener::launchURL(link);
        QCOMPARE(m_opener->opened, QList<QUrl>{link});
    }

    // Called directly, launchURL() reports a missing handler by an exception that names the
    // address, whereas a click on the button stays silent.
    void launchUrlWithoutHandlerFails() {
        m_opener->handlerAvailable = false;
        try {
            UrlOpener::launchURL(QUrl(u"https://example.org/x"_s));
            // Reached only if nothing was thrown; it ends the test as failed.
            QFAIL("expected an error");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), u"Could not launch https://example.org/x"_s);
        }
        QVERIFY(m_opener->opened.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // An accepted scheme and an xdg-open program are both needed: the file and relative rows fail
    // with the program present, the last row fails without it.
    void desktopOpenerNeedsWebAddressAndXdgOpen_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("withXdgOpen");
        QTest::addColumn<bool>("expected");
        QTest::newRow("https") << u"https://example.org"_s << true << true;
        QTest::newRow("http") << u"http://example.org"_s << true << true;
        QTest::newRow("mailto") << u"mailto:someone@example.org"_s << true << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << true << false;
        QTest::newRow("relative") << u"just/a/path"_s << true << false;
        QTest::newRow("https, no xdg-open") << u"https://example.org"_s << false << false;
    }

    void desktopOpenerNeedsWebAddressAndXdgOpen() {
        QFETCH(QString, url);
        QFETCH(bool, withXdgOpen);
        QFETCH(bool, expected);
        QTemporaryDir bin;
        if (withXdgOpen) {
            QFile script(bin.path() + u"/xdg-open"_s);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QByteArray oldPath = qgetenv("PATH");
        // PATH holds nothing but the temporary directory, so an xdg-open installed on the machine
        // cannot affect the result.
        qputenv("PATH", bin.path().toUtf8());
        const bool result = DesktopUrlOpener().canOpen(QUrl(url));
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the changed PATH to later tests.
        qputenv("PATH", oldPath);
        QCOMPARE(result, expected);
    }

private:
    std::unique_ptr<TestEnvironment> m_environment;
    std::shared_ptr<RecordingOpener> m_opener;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window, so it is valid only between init() and cleanup().
    HelpButton* m_button = nullptr;
};

QTEST_MAIN(TstHelpButton)
#include "tst_help_button.moc"
