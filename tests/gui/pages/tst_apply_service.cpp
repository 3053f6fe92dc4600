#include "models/agent_plan.h"
#include "models/configs.h"
#include "pages/local_manager.h"
#include "themes/theme.h"
#include "utils/gesture_service.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/paths.h"

#include "support/fake_alert.h"
#include "support/fake_gesture_service.h"
#include "support/fake_toasts.h"
#include "support/gui_test_environment.h"
#include "support/local_manager_panel.h"
#include "support/scheme_files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// The apply button on a desktop that takes gestures through its gesture service.
class TestApplyService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<GuiTestEnvironment>();
        m_alert = std::make_shared<FakeAlert>();
        Notificator::setAlertImpl(m_alert);
        m_toasts = std::make_shared<FakeToasts>();
        Notificator::setToastImpl(m_toasts);
    }

    void cleanup() {
        Notificator::setToastImpl(nullptr);
        Notificator::setAlertImpl(nullptr);
        m_env.reset();
    }

    // A market scheme with a command line, which the gesture agent runs: the only question is
    // the one about the service's changes, which names who does each binding; the yes sets
    // exactly the mapped gestures, writes the agent's plan, moves the mark, and asks nothing
    // about logging out.
    void applySetsTheMappedGesturesAfterOneQuestion() {
        FakeGestureService fake(FakeGestureService::Kind::shortcuts);
        QVERIFY2(fake.start(), "needs a session bus of its own");
        const QString path = writeSchemeFile(
            {.name = u"Market"_s,
             .fromMarket = true,
             .gestures =
                 uR"([{"gesture": "swipe", "direction": "up", "fingers": 3, "type": "built_in", )"
                 uR"("command": "SplitWindowLeft"},)"
                 uR"({"gesture": "tap", "direction": "none", "fingers": 4, )"
                 uR"("type": "commandline", "command": "notify-send hi"}])"_s});
        LocalManagerPanel panel;
        QVERIFY(panel.waitUntilReady());
        const int row = panel.rowOfPath(path);
        panel.clickRow(row);

        panel.click(u"apply"_s);
        QCOMPARE(m_alert->questions.size(), size_t(1));
        const FakeAlert::Question& question = m_alert->questions.front();
        QCOMPARE(question.title, u"Apply to the DDE gesture service?"_s);
        QVERIFY(
            question.text.contains(u"3 × swipe up: Maximize window → Current window left split"_s));
        QVERIFY(
            question.text.contains(u"The gesture agent does these:\n4 × tap: notify-send hi"_s));
        QVERIFY(!panel.applied(row));
        QCOMPARE(fake.calls(), QStringList{});

        m_alert->answer(AlertButton::positive);
        QVERIFY(panel.waitForApply());
        QStringList expected{u"ModifyGesture org.deepin.dde.keybinding.gesture.swipe3up 100"_s};
        for (const char* other : {"swipe3down", "swipe3left", "swipe3right", "tap3none", "swipe4up",
                                  "swipe4down", "swipe4left", "swipe4right", "tap4none"}) {
            expected << u"ModifyGesture org.deepin.dde.keybinding.gesture."_s +
                            QString::fromLatin1(other) + u" 0"_s;
        }
        QCOMPARE(fake.calls(), expected);
        QVERIFY(panel.applied(row));
        QVERIFY(m_alert->questions.empty());
        // The gesture agent has the command line; this bus cannot start it, which is said
        // beside the success once the bus has answered.
        const AgentPlan plan = AgentPlan::read(AgentPlan::path());
        QCOMPARE(plan.bindings.size(), size_t(1));
        QCOMPARE(plan.bindings.front().command, u"notify-send hi"_s);
        QTRY_COMPARE(m_toasts->toasts.size(), size_t(1));
        QCOMPARE(m_toasts->toasts.front().kind, ToastKind::success);
        QVERIFY(m_toasts->toasts.front().description);
        const QString& notes = *m_toasts->toasts.front().description;
        QVERIFY2(notes.contains(u"The gesture agent could not be started"_s), qPrintable(notes));
        QVERIFY2(notes.contains(u"No gesture recogniser answers on the system bus here"_s),
                 qPrintable(notes));
        QVERIFY(!QFile::exists(Paths::gestureConfigFile()));
    }

    // The desktop is read and changed off the GUI thread: while a slow service keeps the plan,
    // and then the change, waiting, the window goes on with its events, asks nothing and says
    // nothing yet, and takes a second press for the same apply.
    void aSlowServiceDoesNotHoldUpTheWindow() {
        FakeGestureService fake(FakeGestureService::Kind::daemon);
        QVERIFY2(fake.start(), "needs a session bus of its own");
        const QString path = writeSchemeFile(
            {.name = u"Slow"_s,
             .gestures = uR"([{"gesture": "swipe", "direction": "up", "fingers": 3, )"
                         uR"("type": "built_in", "command": "ToggleMaximize"}])"_s});
        LocalManagerPanel panel;
        const int row = panel.select(path);
        QVERIFY(row >= 0);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        timer.start();
        const auto windowKeepsGoing = [&ticks] {
            const int before = ticks;
            return QTest::qWaitFor([&] { return ticks >= before + 3; });
        };

        fake.holdAnswers();
        QTest::mouseClick(panel.button(u"apply"_s), Qt::LeftButton);
        QTRY_COMPARE(fake.heldCalls(), 1);
        QVERIFY(windowKeepsGoing());
        QVERIFY(panel.manager.applyBusy());
        QTest::mouseClick(panel.button(u"apply"_s), Qt::LeftButton);
        QVERIFY(windowKeepsGoing());
        QVERIFY(m_alert->questions.empty());
        QVERIFY(m_toasts->toasts.empty());
        fake.releaseAnswers();
        QTRY_COMPARE(m_alert->questions.size(), size_t(1));
        QVERIFY(!panel.manager.applyBusy());

        fake.holdAnswers();
        m_alert->answer(AlertButton::positive);
        QTRY_COMPARE(fake.heldCalls(), 2);
        QVERIFY(windowKeepsGoing());
        QVERIFY(panel.manager.applyBusy());
        QCOMPARE(fake.calls(), QStringList{});
        QVERIFY(m_toasts->toasts.empty());
        fake.releaseAnswers();
        QTRY_COMPARE(m_toasts->toasts.size(), size_t(1));
        QCOMPARE(m_toasts->toasts.front().kind, ToastKind::success);
        QCOMPARE(fake.actionOf(3, u"swipe"_s, u"up"_s), u"MaximizeWindow"_s);
        QVERIFY(panel.applied(row));
        QVERIFY(m_alert->questions.empty());
    }

    // The gesture agent's plan cannot be written after the service was set, so the service is
    // put back; when even that fails, the message says what each gesture of the desktop does
    // now, and claims neither success nor the old state.
    void anUnsavedAgentPlanSaysWhatTheDesktopHolds_data() {
        QTest::addColumn<bool>("putBackFails");
        QTest::newRow("put back") << false;
        QTest::newRow("not put back") << true;
    }

    void anUnsavedAgentPlanSaysWhatTheDesktopHolds() {
        QFETCH(bool, putBackFails);
        FakeGestureService fake(FakeGestureService::Kind::shortcuts);
        QVERIFY2(fake.start(), "needs a session bus of its own");
        const QStringList before = fake.state();
        // A folder where the file belongs: it cannot be replaced.
        QVERIFY(QDir().mkpath(AgentPlan::path()));
        const QString path = writeSchemeFile(
            {.name = u"Split"_s,
             .gestures =
                 uR"([{"gesture": "swipe", "direction": "up", "fingers": 3, "type": "built_in", )"
                 uR"("command": "SplitWindowLeft"},)"
                 uR"({"gesture": "swipe", "direction": "down", "fingers": 4, )"
                 uR"("type": "built_in", "command": "Minimize"}])"_s});
        LocalManagerPanel panel;
        const int row = panel.select(path);
        QVERIFY(row >= 0);
        panel.click(u"apply"_s);
        QCOMPARE(m_alert->questions.size(), size_t(1));
        const int changes = int(
            ServicePlan::of(GestureService().current(), *panel.localSchemes.entryAt(row)->scheme)
                .changes()
                .size());
        QVERIFY(changes > 1);
        if (putBackFails) {
            // Every change is made; the first call that would put one back fails.
            fake.failCall(changes + 1);
        }
        m_alert->answer(AlertButton::positive);
        QVERIFY(panel.waitForApply());
        QTRY_COMPARE(m_toasts->toasts.size(), size_t(1));
        const FakeToasts::Toast& toast = m_toasts->toasts.front();
        QCOMPARE(toast.kind, ToastKind::error);
        QVERIFY(!panel.applied(row));
        if (!putBackFails) {
            QCOMPARE(toast.title,
                     u"Applying failed: the gesture agent's bindings could not be saved; the "
                     "desktop's gestures were put back as they were"_s);
            QCOMPARE(fake.state(), before);
            return;
        }
        QCOMPARE(toast.title, u"Applying failed: the gesture agent's bindings could not be saved, "
                              "and the desktop's gestures could not all be put back"_s);
        QVERIFY(fake.state() != before);
        QVERIFY(toast.description);
        const QString& description = *toast.description;
        QVERIFY2(description.contains(u"The desktop's gestures now do this:\n"_s),
                 qPrintable(description));
        // Each gesture as the service reports it now, by the service's own names.
        const DdeDesktop now = GestureService().current();
        QCOMPARE(now.slots.size(), size_t(10));
        for (const DesktopSlot& slot : now.slots) {
            const QString line = slot.label() + u": "_s + slot.describe(slot.action) + u'\n';
            QVERIFY2(description.contains(line), qPrintable(line + u" in "_s + description));
        }
        QVERIFY(description.contains(u"3 × swipe up: Current window left split\n"_s));
        QVERIFY(description.contains(u"The gesture agent keeps the bindings it had"_s));
    }

private:
    std::unique_ptr<GuiTestEnvironment> m_env;
    std::shared_ptr<FakeAlert> m_alert;
    std::shared_ptr<FakeToasts> m_toasts;
};

QTEST_MAIN(TestApplyService)
#include "tst_apply_service.moc"
