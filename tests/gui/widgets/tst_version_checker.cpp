/*
 * Tests the update check end to end: the rule that compares build numbers, the button that asks on
 * demand, and the check made at start-up. Toasts, questions and opened addresses go to recording
 * fakes installed before each test, and the tests read their lists to learn what the user would
 * have seen. Answers come from one market process shared by the whole run, or from a local server
 * that sends a prepared answer. Because that market keeps its published version, the tests that
 * use it depend on the order in which they are declared.
 */
#include "http/api.h"
#include "http/version_check.h"
#include "models/configs.h"
#include "utils/deployment.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/package_info.h"
#include "widgets/version_checker.h"

#include "support/fake_alert.h"
#include "support/fake_toasts.h"
#include "support/market_server.h"
#include "support/misbehaving_server.h"
#include "support/recording_opener.h"
#include "support/test_environment.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

class TestVersionChecker : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // The fakes are shared with the program's notification and link handling; these pointers let a
    // test read what was recorded.
    std::shared_ptr<FakeToasts> m_toasts;
    std::shared_ptr<FakeAlert> m_alert;
    std::shared_ptr<RecordingOpener> m_opener;
    MarketServerProcess m_market;

    // Published codes are given relative to this number, so the tests hold for whatever build they
    // run in: with build 10, installed() + 1 announces 11.
    qint64 installed() const { return PackageInfo::buildNumber().toLongLong(); }

    bool publish(const QString& name, qint64 code) {
        return m_market.admin({u"version"_s, u"set"_s, name, QString::number(code)}).exitCode == 0;
    }

    // Presses the button and waits for what it shows.
    void press(VersionChecker& checker) {
        // The counts are taken before the click, so that what earlier presses left in the lists
        // does not end the wait. With one toast already there, the wait needs a second toast or a
        // new question.
        const std::size_t toasts = m_toasts->toasts.size();
        const std::size_t questions = m_alert->questions.size();
        QTest::mouseClick(checker.checkButton(), Qt::LeftButton);
        QTest::qWait(0);
        // On a timeout the macro marks the test as failed and returns from press(), not from the
        // test that called it.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_toasts->toasts.size() > toasts || m_alert->questions.size() > questions, 60000);
    }

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<TestEnvironment>();
        // Set before the preference store is opened, so that the system-wide configuration
        // directories this process sees lie inside the test's own root.
        qputenv("XDG_CONFIG_DIRS", m_env->root().toUtf8());
        H::instance().openPreferenceStore();
        Localization::instance().init();
        Localization::instance().setLocale(SupportedLocale::en);
        QVERIFY2(m_market.start(), qPrintable(m_market.error()));
    }

    void cleanupTestCase() { QVERIFY2(m_market.stop(), qPrintable(m_market.log())); }

    void init() {
        m_toasts = std::make_shared<FakeToasts>();
        Notificator::setToastImpl(m_toasts);
        m_alert = std::make_shared<FakeAlert>();
        Notificator::setAlertImpl(m_alert);
        m_opener = std::make_shared<RecordingOpener>();
        UrlOpener::install(m_opener);
        // atStartUp() stores an ignored version; left in place, it would carry over into later
        // tests.
        H::instance().sp().remove(PreferenceKeys::ignoredUpdateVersion);
    }

    void cleanup() {
        Notificator::setToastImpl(nullptr);
        Notificator::setAlertImpl(nullptr);
        UrlOpener::install(nullptr);
    }

    void showsTheInstalledVersion() {
        Api api;
        VersionChecker checker(api);
        QCOMPARE(checker.versionLabel()->text(), u"current version : "_s + PackageInfo::version());
        QCOMPARE(checker.checkButton()->text(), u"Check for updates"_s);
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(checker.checkButton()->text(), Localization::text(u"version.check_update"_s));
        // The locale belongs to the whole process, and the tests after this one compare English
        // texts.
        Localization::instance().setLocale(SupportedLocale::en);
    }

    // The rule has three results: newer, not newer, and no result when the installed number cannot
    // be read as an integer, as with "1.2". A missing code counts as 0, so it is not newer than an
    // installed 0.
    void theRule_data() {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<std::optional<qint64>>("latest");
        QTest::addColumn<std::optional<bool>>("newer");
        QTest::newRow("10 < 11") << u"10"_s << std::optional<qint64>(11) << std::optional(true);
        QTest::newRow("11 = 11") << u"11"_s << std::optional<qint64>(11) << std::optional(false);
        QTest::newRow("12 > 11") << u"12"_s << std::optional<qint64>(11) << std::optional(false);
        QTest::newRow("absent code is 0")
            << u"0"_s << std::optional<qint64>() << std::optional(false);
        QTest::newRow("not a number")
            << u"1.2"_s << std::optional<qint64>(11) << std::optional<bool>();
    }

    void theRule() {
        QFETCH(QString, installed);
        QFETCH(std::optional<qint64>, latest);
        QFETCH(std::optional<bool>, newer);
        QCOMPARE(VersionCheck::isNewer(installed, latest), newer);
    }

    // Against the real market: nothing announced, a newer version, the same version.
    void theButton() {
        // Has to run before anything is published on the shared market, because the first press
        // expects the 404. Qt Test runs the slots in the order of their declaration, and
        // atStartUp() publishes further down.
        Api api;
        api.setBaseUrl(m_market.url());
        VersionChecker checker(api);
        // Nothing announced yet (404): the user hears so.
        press(checker);
        QCOMPARE(m_toasts->toasts.size(), std::size_t(1));
        QCOMPARE(m_toasts->toasts.back().title,
                 u"No version has been published on the market yet"_s);
        QVERIFY(m_alert->questions.empty());
        QVERIFY(checker.checkButton()->isEnabled());

        QVERIFY(publish(u"9.0"_s, installed() + 1));
        press(checker);
        QCOMPARE(m_alert->questions.size(), std::size_t(1));
        QCOMPARE(m_alert->questions.front().title, u"Update found(v9.0)"_s);
        QCOMPARE(m_alert->questions.front().text, u"Visit the official website to see more?"_s);
        m_alert->answer(AlertButton::positive);
        QCOMPARE(m_opener->opened, QList<QUrl>{Deployment::changeLogUrl()});

        // Announcing exactly the installed number replaces the newer one from above; an equal code
        // is not an update, so a toast appears and no question.
        QVERIFY(publish(u"1.0"_s, installed()));
        press(checker);
        QCOMPARE(m_toasts->toasts.back().title, u"Already the latest version ~"_s);
        QCOMPARE(m_toasts->toasts.back().description, std::nullopt);
    }

    // Out of reach: the market's own error toast, and nothing after it.
    void theButtonWithTheMarketAway() {
        // Listening for a moment obtains a free port from the system; once the listener is closed,
        // a connection to that port is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        Api api;
        api.setBaseUrl(QUrl(u"http://127.0.0.1:%1"_s.arg(closed.serverPort())));
        closed.close();
        VersionChecker checker(api);
        press(checker);
        // Leaves time for a second toast to show up, which the count of one would then catch.
        QTest::qWait(200);
        QCOMPARE(m_toasts->toasts.size(), std::size_t(1));
        QCOMPARE(m_toasts->toasts.front().title, u"Server connection error"_s);
        QVERIFY(m_alert->questions.empty());
    }

    // A market that answers with an error or with something that is no version record.
    void theButtonWithAFailingMarket_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500") << 500 << QByteArray(R"({"message":"down"})");
        QTest::newRow("500 without body") << 500 << QByteArray();
        QTest::newRow("200 not JSON") << 200 << QByteArray("<html>hello</html>");
        // Valid JSON, but the name is a number and the code is missing, so no version can be built
        // from it.
        QTest::newRow("200 no record") << 200 << QByteArray(R"({"version_name":7})");
    }

    void theButtonWithAFailingMarket() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        MisbehavingServer server;
        server.setBehaviour(MisbehavingServer::answer(status, body));
        Api api;
        api.setBaseUrl(server.url());
        VersionChecker checker(api);
        press(checker);
        QCOMPARE(m_toasts->toasts.size(), std::size_t(1));
        QCOMPARE(m_toasts->toasts.back().title,
                 u"The market did not say which version is the latest"_s);
        QVERIFY(m_alert->questions.empty());
    }

    // While the market is slow to answer, the button says it is checking and a second press
    // sends nothing.
    void oneCheckAtATime() {
        MisbehavingServer server;
        QList<QPointer<QTcpSocket>> held;
        // The socket is kept and nothing is written, so the request stays open until the test
        // answers it by hand. QPointer turns null if the socket is deleted meanwhile.
        server.setBehaviour([&held](QTcpSocket* socket) { held << socket; });
        Api api;
        api.setBaseUrl(server.url());
        VersionChecker checker(api);
        QPushButton* button = checker.checkButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(server.requests().size(), 1);
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), u"Checking for updates…"_s);
        // The accessible name stays the same while the visible text changes; the progress is told
        // through the description, which is empty again at the end.
        QCOMPARE(button->accessibleName(), u"Check for updates"_s);
        QCOMPARE(button->accessibleDescription(), u"Checking for updates…"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        // A disabled button ignores the click by itself. The direct call goes past the button, so
        // the check needs its own guard against a second request.
        checker._checkUpdate();
        QTest::qWait(300);
        QCOMPARE(server.requests().size(), 1);

        const QByteArray record =
            R"({"version_name":"1.0","version_code":)" + QByteArray::number(installed()) + "}";
        QVERIFY(held.size() == 1 && held.front());
        // answer() returns a behaviour, a function taking a socket, which is called here directly
        // on the held one.
        MisbehavingServer::answer(200, record)(held.front());
        QTRY_COMPARE_WITH_TIMEOUT(m_toasts->toasts.size(), std::size_t(1), 60000);
        QCOMPARE(m_toasts->toasts.back().title, u"Already the latest version ~"_s);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), u"Check for updates"_s);
        QCOMPARE(button->accessibleDescription(), QString());
    }

    // At start-up: a newer version is offered once; no stores it as ignored, and it is not
    // offered at start-up again, while the button still offers it.
    void atStartUp() {
        Api api;
        api.setBaseUrl(m_market.url());
        QWidget context;
        // Two above the installed number, so it is newer whatever theButton() left on the market.
        QVERIFY(publish(u"9.1"_s, installed() + 2));
        VersionChecker::checkAtStartUp(api, &context);
        QTRY_COMPARE_WITH_TIMEOUT(m_alert->questions.size(), std::size_t(1), 60000);
        QCOMPARE(m_alert->questions.front().title, u"Update found(v9.1)"_s);
        QCOMPARE(m_alert->questions.front().text,
                 u"Click [Yes] to view, click [No] ignore this update"_s);
        m_alert->answer(AlertButton::negative);
        QCOMPARE(H::instance().sp().value(PreferenceKeys::ignoredUpdateVersion).toLongLong(),
                 installed() + 2);
        QVERIFY(m_opener->opened.isEmpty());

        VersionChecker::checkAtStartUp(api, &context);
        // That no question comes cannot be polled for, so the test waits a fixed second. The list
        // can be expected empty because answer() took the first question out of it.
        QTest::qWait(1000);
        QVERIFY(m_alert->questions.empty());
        VersionChecker checker(api);
        // The stored number silences the start-up check alone; a press of the button asks again
        // about the same version.
        press(checker);
        QCOMPARE(m_alert->questions.size(), std::size_t(1));
    }
};

QTEST_MAIN(TestVersionChecker)
#include "tst_version_checker.moc"
