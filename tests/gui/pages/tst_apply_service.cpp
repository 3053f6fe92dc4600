#include "models/agent_plan.h"
#include "models/configs.h"
#include "pages/local_manager.h"
#include "themes/theme.h"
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
#include <QFile>
#include <QTest>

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
        QVERIFY(!QFile::exists(Paths::gestureConfigFile()));
    }

private:
    std::unique_ptr<GuiTestEnvironment> m_env;
    std::shared_ptr<FakeAlert> m_alert;
    std::shared_ptr<FakeToasts> m_toasts;
};

QTEST_MAIN(TestApplyService)
#include "tst_apply_service.moc"
