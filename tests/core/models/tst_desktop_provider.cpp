/*
 * Runs a DesktopProvider against a gesture service faked on the session bus, or against none, and
 * checks which bindings it reports as not holdable and how its value follows the desktop.
 * refresh() only starts a read: the result arrives through the event loop and shows as changed(),
 * so the tests connect their spy first, refresh and then wait. A read that finds the same desktop
 * emits nothing. Each test gets its own environment from init().
 */
#include "models/desktop_provider.h"
#include "models/scheme.h"
#include "support/fake_gesture_service.h"
#include "support/test_environment.h"
#include "utils/helper.h"
#include "utils/localization.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(FakeGestureService::Kind)

namespace {

// Dereferences the parse result unchecked, so the text must be a valid binding. The binding is
// returned by value and outlives the parsed object.
GestureProp bindingOf(const QByteArray& json) {
    return *GestureProp::parse(json);
}

} // namespace

// What the editor marks: the bindings the running desktop cannot hold, and why.
class TestDesktopProvider : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<TestEnvironment>();
        H::instance().openPreferenceStore();
        Localization::instance().init();
        // The expected marks are English literals, so the language is fixed here.
        Localization::instance().setLocale(SupportedLocale::en);
    }

    void cleanup() { m_env.reset(); }

    // One binding on each desktop: done by the desktop or the gesture agent (empty), or the
    // mark's text.
    void markPerDesktop_data() {
        QTest::addColumn<int>("service");
        QTest::addColumn<QByteArray>("binding");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("mark");
        const auto daemon = static_cast<int>(FakeGestureService::Kind::daemon);
        const auto shortcuts = static_cast<int>(FakeGestureService::Kind::shortcuts);
        const auto treeland = static_cast<int>(FakeGestureService::Kind::shortcutsWayland);
        const QByteArray fiveFingers =
            R"({"gesture":"swipe","direction":"up","fingers":5,"type":"built_in","command":"ShowWorkspace"})";
        const QByteArray commandLine =
            R"({"gesture":"tap","direction":"none","fingers":3,"type":"commandline","command":"x"})";
        const QByteArray shortcut =
            R"({"gesture":"pinch","direction":"in","fingers":4,"type":"shortcut","command":"Control_L+t"})";
        const QByteArray split =
            R"({"gesture":"swipe","direction":"left","fingers":3,"type":"built_in","command":"SplitWindowLeft"})";
        const QByteArray moveWindow =
            R"({"gesture":"swipe","direction":"left","fingers":4,"type":"built_in","command":"MoveWindow"})";
        const QString service = u"The DDE gesture service cannot hold this binding: "_s;
        // -1 stands for no service at all: markPerDesktop() starts a fake for values from 0 up,
        // which are Kind values cast to int.
        QTest::newRow("file: five fingers") << -1 << fiveFingers << false << QString();
        QTest::newRow("file: command line") << -1 << commandLine << false << QString();
        QTest::newRow("file: shortcut on Wayland") << -1 << shortcut << true << QString();
        QTest::newRow("daemon: five fingers (the agent)")
            << daemon << fiveFingers << false << QString();
        QTest::newRow("daemon: command line (the agent)")
            << daemon << commandLine << false << QString();
        QTest::newRow("daemon: shortcut (the agent)") << daemon << shortcut << false << QString();
        // The one row that expects a mark. The row before has the same binding and service on X11,
        // and "file: shortcut on Wayland" has the same binding and session without a service; both
        // expect none, so it takes the service and Wayland together.
        QTest::newRow("daemon: shortcut on Wayland")
            << daemon << shortcut << true
            << service + u"keys cannot be sent on a Wayland session"_s;
        QTest::newRow("daemon: split") << daemon << split << false << QString();
        QTest::newRow("daemon: MoveWindow (the agent)")
            << daemon << moveWindow << false << QString();
        QTest::newRow("shortcut service: split") << shortcuts << split << false << QString();
        QTest::newRow("Treeland: split (the agent)") << treeland << split << false << QString();
    }

    void markPerDesktop() {
        QFETCH(int, service);
        QFETCH(QByteArray, binding);
        QFETCH(bool, wayland);
        QFETCH(QString, mark);
        const QByteArray oldSession = qgetenv("XDG_SESSION_TYPE");
        // Set up before the variable is changed, because a failing QVERIFY returns from the
        // function early and the next row must still find the old session type.
        const auto restore = qScopeGuard([&] { qputenv("XDG_SESSION_TYPE", oldSession); });
        qputenv("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
        std::unique_ptr<FakeGestureService> fake;
        if (service >= 0) {
            fake = std::make_unique<FakeGestureService>(
                static_cast<FakeGestureService::Kind>(service));
            QVERIFY2(fake->start(), "needs a session bus of its own");
        }
        DesktopProvider desktop;
        QSignalSpy changed(&desktop, &DesktopProvider::changed);
        desktop.refresh();
        // The provider starts out as the gesture file's desktop, so finding a service is a change
        // to wait for. Without one there is no signal to wait for, hence the fixed pause and the
        // count of 0.
        if (service >= 0) {
            QVERIFY(changed.wait());
        } else {
            QTest::qWait(50);
            QCOMPARE(changed.count(), 0); // it started as the gesture file's desktop
        }
        // An empty optional means the binding can be held; it becomes an empty string to compare
        // with the rows' empty mark.
        QCOMPARE(desktop.cannotHold(bindingOf(binding)).value_or(QString()), mark);
    }

    // It follows the desktop: a service that goes away leaves the gesture file's desktop.
    void followsTheDesktop() {
        FakeGestureService fake(FakeGestureService::Kind::daemon);
        QVERIFY(fake.start());
        DesktopProvider desktop;
        QSignalSpy changed(&desktop, &DesktopProvider::changed);
        desktop.refresh();
        desktop.refresh(); // asked again while reading: read once more afterwards
        // Waits until both reads are over; counting earlier could miss a signal from the second
        // one.
        QTRY_VERIFY(!desktop.isRefreshing());
        QCOMPARE(changed.count(), 1); // the second read found the same desktop
        QCOMPARE(desktop.value().generation, DesktopGeneration::gestureDaemon);
        fake.vanish();
        desktop.refresh();
        // The spy is not cleared, so the count goes from 1 to 2.
        QTRY_COMPARE(changed.count(), 2);
        QCOMPARE(desktop.value().generation, DesktopGeneration::gestureFile);
    }
};

// A core application provides the event loop that the waits need, without a display.
QTEST_GUILESS_MAIN(TestDesktopProvider)
#include "tst_desktop_provider.moc"
