/*
 * Checks how applying a scheme turns its bindings into the JSON text of gesture.json, writes it
 * below the configuration directory and then asks whether to log out. The question goes through
 * Notificator to a FakeAlert, where a test can read and answer it; a positive answer leads to a
 * call on the session bus, received here by a FakeSessionManager. Tests that look up or write the
 * file create a TestEnvironment first and take their paths from it. The system default scheme goes
 * the other way: applying it removes the file and asks nothing.
 */
#include "models/scheme.h"
#include "support/fake_alert.h"
#include "support/fake_session_manager.h"
#include "support/test_environment.h"
#include "utils/apply_scheme_linux.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened reads as empty. The callers compare with text that has at least
// "[]" in it, so a missing file still fails the test.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// The bindings differ on purpose in what they leave out: the pinch has a remark but no command,
// the tap has no direction but quotes inside its command. Their order, pinch, tap, swipe, is
// checked in configText.
std::shared_ptr<Scheme> sample() {
    return Scheme::parse(QByteArray("{\"id\":\"s\",\"name\":\"n\",\"desc\":\"d\",\"gestures\":[\n"
                                    "        "
                                    "{\"gesture\":\"pinch\",\"direction\":\"in\",\"fingers\":3,"
                                    "\"type\":\"built_in\",\"remark\":\"r\"},\n"
                                    "        "
                                    "{\"gesture\":\"tap\",\"fingers\":4,\"type\":\"commandline\","
                                    "\"command\":\"notify-send \\\"hi\\\"\"},\n"
                                    "        "
                                    "{\"gesture\":\"swipe\",\"direction\":\"up\",\"fingers\":5,"
                                    "\"type\":\"shortcut\",\"command\":\"Control_L+t\"}]}"));
}

} // namespace

// The alert is shared with Notificator, so a test sees the same questions that apply() raised.
class TestApplyScheme : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeAlert> m_alert;

private Q_SLOTS:
    // Runs before each test function and data row, so questions left by an earlier one are not
    // counted in the next.
    void init() {
        m_alert = std::make_shared<FakeAlert>();
        Notificator::setAlertImpl(m_alert);
    }

    // The text is compared byte for byte: indentation by four spaces, the order of the keys and no
    // line break at the end. The binding has no command, which gives "Action": null.
    void configText() {
        const auto scheme = sample();
        const QByteArray expected = R"([
    {
        "Event": {
            "Name": "tap",
            "Direction": "none",
            "Fingers": 3
        },
        "Action": {
            "Type": "built_in",
            "Action": null
        }
    }
])";
        GesturePropList one{std::make_shared<GestureProp>()};
        one[0]->gesture = Gesture::tap;
        one[0]->direction = GestureDirection::none;
        one[0]->fingers = 3;
        one[0]->type = GestureType::built_in;
        QCOMPARE(SchemeApplyUtil::transGesturePropsToConfig(one), expected);
        QCOMPARE(SchemeApplyUtil::transGesturePropsToConfig({}), QByteArray("[]"));

        const QByteArray text = SchemeApplyUtil::transGesturePropsToConfig(*scheme->gestures);
        QVERIFY(text.contains(R"("Name": "pinch",
            "Direction": "in",
            "Fingers": 3)"));
        // The command notify-send "hi" must have its quotes escaped again, or the file would not
        // be valid JSON.
        QVERIFY(text.contains("\"Action\": \"notify-send \\\"hi\\\"\""));
        // Remark and id belong to the scheme and stay out of the configuration; "r" is the value
        // of the remark in sample().
        QVERIFY(!text.contains("remark") && !text.contains("\"r\"") && !text.contains("\"id\""));
        QVERIFY(!text.endsWith('\n'));
        // Bindings appear in the scheme's order.
        QVERIFY(text.indexOf("pinch") < text.indexOf("tap"));
        // indexOf gives -1 for a text that is not there, which would pass as "earlier". The check
        // for pinch further up rules that out for the first comparison, and the first one does so
        // for tap here.
        QVERIFY(text.indexOf("tap") < text.indexOf("swipe"));
    }

    // The keys stay in place with null as their value; they are not left out.
    void absentFieldsBecomeNull() {
        GesturePropList one{std::make_shared<GestureProp>()};
        one[0]->gesture = Gesture::swipe;
        one[0]->type = GestureType::shortcut;
        const QByteArray text = SchemeApplyUtil::transGesturePropsToConfig(one);
        QVERIFY(text.contains("\"Direction\": null"));
        QVERIFY(text.contains("\"Fingers\": null"));
    }

    void configPath_data() {
        QTest::addColumn<bool>("setXdg");
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("expectedBelow");
        QTest::newRow("xdg set") << true << u"/tmp/cfg"_s << u"/tmp/cfg"_s;
        // An empty variable counts like an unset one. setXdg keeps the two rows apart, since the
        // xdg text is empty in both.
        QTest::newRow("xdg empty") << true << QString() << u"HOME/.config"_s;
        QTest::newRow("xdg unset") << false << QString() << u"HOME/.config"_s;
    }

    void configPath() {
        QFETCH(bool, setXdg);
        QFETCH(QString, xdg);
        QFETCH(QString, expectedBelow);
        TestEnvironment env;
        if (setXdg) {
            qputenv("XDG_CONFIG_HOME", xdg.toUtf8());
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
        // The rows are built before the environment exists, so they write HOME as a placeholder
        // that is filled in here. "/tmp/cfg" does not contain it and stays as it is.
        expectedBelow.replace(u"HOME"_s, env.home());
        QCOMPARE(Paths::gestureConfigFile(), expectedBelow + u"/deepin/dde-daemon/gesture.json"_s);
    }

    // With both variables gone there is no place to write to, so apply() throws before a question
    // is raised.
    void noPathWithoutHome() {
        TestEnvironment env;
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("HOME");
        SchemeApplyUtil util;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, util.apply(*sample()));
        QVERIFY(m_alert->questions.empty());
    }

    void applyWritesAndAsks() {
        TestEnvironment env;
        const QString path = env.configHome() + u"/deepin/dde-daemon/gesture.json"_s;
        SchemeApplyUtil util;
        const auto scheme = sample();
        util.apply(*scheme);
        QCOMPARE(readAll(path), SchemeApplyUtil::transGesturePropsToConfig(*scheme->gestures));
        QCOMPARE(m_alert->questions.size(), size_t(1));
        const FakeAlert::Question& question = m_alert->questions.front();
        QCOMPARE(question.title, Localization::text(u"info.apply_scheme.success"_s));
        QCOMPARE(question.text, Localization::text(u"info.apply_scheme.description"_s));
        QCOMPARE(question.positive, Localization::text(u"info.apply_scheme.logout_immediately"_s));
        QCOMPARE(question.negative, Localization::text(u"str.cancel"_s));

        // Applying another scheme replaces the content; one without bindings writes "[]".
        Scheme empty;
        empty.id = u"e"_s;
        util.apply(empty);
        QCOMPARE(readAll(path), QByteArray("[]"));
    }

    void systemDefaultDeletesTheFile() {
        TestEnvironment env;
        const QString path = env.configHome() + u"/deepin/dde-daemon/gesture.json"_s;
        SchemeApplyUtil util;
        // There is no file yet, so this must pass without an error and without creating the
        // directory.
        util.apply(*Scheme::systemDefault());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QDir(env.configHome() + u"/deepin"_s).exists());
        util.apply(*sample());
        QVERIFY(QFile::exists(path));
        // Applying the sample raised a question. Clearing it lets the last check speak for the
        // system default alone.
        m_alert->questions.clear();
        util.apply(*Scheme::systemDefault());
        QVERIFY(!QFile::exists(path));
        QVERIFY(m_alert->questions.empty());
    }

    void writeFailureAsksNothing() {
        TestEnvironment env;
        // A file where the directory should be makes the write fail.
        QFile blocker(env.configHome() + u"/deepin"_s);
        // Opening for writing creates the file, and it stays on disk after close().
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SchemeApplyUtil util;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, util.apply(*sample()));
        QVERIFY(m_alert->questions.empty());
    }

    void logoutOnlyOnThePositiveAnswer() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a bus neither the name nor the object can be registered, so the test is skipped
        // and not failed.
        if (!bus.isConnected()) {
            QSKIP("needs a session bus (run the tests through scripts/test.sh)");
        }
        FakeSessionManager manager;
        // The object is registered before the name, so a call that reaches the name finds it in
        // place.
        QVERIFY(bus.registerObject(u"/com/deepin/SessionManager"_s, &manager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(u"com.deepin.SessionManager"_s));

        TestEnvironment env;
        SchemeApplyUtil util;
        // Two applies raise two questions, one for the negative and one for the positive answer
        // below.
        util.apply(*sample());
        util.apply(*sample());
        m_alert->answer(AlertButton::negative);
        // A ping sent after the answer arrives after anything the answer would have sent.
        QCOMPARE(QProcess::execute(u"dbus-send"_s,
                                   {u"--type=method_call"_s, u"--dest=com.deepin.SessionManager"_s,
                                    u"/com/deepin/SessionManager"_s,
                                    u"com.deepin.SessionManager.Ping"_s}),
                 0);
        // dbus-send runs as a process of its own and, without --print-reply, ends without waiting
        // for a reply. The ping is handled once QTRY_COMPARE runs the event loop; until then it
        // waits, as execute() blocks this thread.
        QTRY_COMPARE(manager.pings, 1);
        // The ping has arrived, so a logout sent by the negative answer would have been counted by
        // now.
        QCOMPARE(manager.logoutRequests, 0);
        QVERIFY(QFile::exists(Paths::gestureConfigFile())); // the file stays either way

        m_alert->answer(AlertButton::positive);
        QTRY_COMPARE(manager.logoutRequests, 1);
        QCOMPARE(QProcess::execute(u"dbus-send"_s,
                                   {u"--type=method_call"_s, u"--dest=com.deepin.SessionManager"_s,
                                    u"/com/deepin/SessionManager"_s,
                                    u"com.deepin.SessionManager.Ping"_s}),
                 0);
        // The second ping serves the same end: once it is in, a repeated logout request would show
        // as 2.
        QTRY_COMPARE(manager.pings, 2);
        QCOMPARE(manager.logoutRequests, 1);

        // The session bus connection is shared by the whole process, so name and path are given
        // back before the manager goes out of scope.
        bus.unregisterService(u"com.deepin.SessionManager"_s);
        bus.unregisterObject(u"/com/deepin/SessionManager"_s);
    }

    // The question is used up by the answer, and nothing else follows from it.
    void neutralAnswersDoNothing() {
        TestEnvironment env;
        SchemeApplyUtil util;
        util.apply(*sample());
        m_alert->answer(AlertButton::neutral); // must not throw or start anything
        QVERIFY(m_alert->questions.empty());
    }
};

// The core application brings the event loop that the D-Bus test needs to receive its calls.
QTEST_GUILESS_MAIN(TestApplyScheme)
#include "tst_apply_scheme.moc"
