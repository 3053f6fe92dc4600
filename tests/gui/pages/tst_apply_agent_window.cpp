#include "pages/local_manager.h"
#include "utils/notificator.h"

#include "support/agent_session.h"
#include "support/fake_alert.h"
#include "support/fake_toasts.h"
#include "support/gui_test_environment.h"
#include "support/local_manager_panel.h"
#include "support/scheme_files.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

// The local manager's apply button on Deepin 25 (see AgentSession): after the one question,
// which names who does each binding, the desktop takes what its slots hold and the gesture
// agent, started by the apply through D-Bus activation, carries out the rest.
class TestApplyAgentWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;
    std::unique_ptr<AgentSession> m_session;
    std::shared_ptr<FakeAlert> m_alert;
    std::shared_ptr<FakeToasts> m_toasts;

private Q_SLOTS:
    void initTestCase() {
        if (!PrivateDisplay::available()) {
            QSKIP("Xvfb is not installed (scripts/install-deps.sh installs it)");
        }
        // First the throw-away folders: the agent the session bus starts gets them too.
        m_env = std::make_unique<GuiTestEnvironment>();
        m_session = std::make_unique<AgentSession>();
        m_session->start();
        m_alert = std::make_shared<FakeAlert>();
        Notificator::setAlertImpl(m_alert);
        m_toasts = std::make_shared<FakeToasts>();
        Notificator::setToastImpl(m_toasts);
    }

    void cleanupTestCase() {
        Notificator::setToastImpl(nullptr);
        Notificator::setAlertImpl(nullptr);
        m_session.reset();
        m_env.reset();
    }

    void theWindowsApplyStartsTheAgent() {
        const QString path =
            writeSchemeFile({.name = u"Beside"_s, .gestures = m_session->gesturesJson()});
        LocalManagerPanel panel;
        QVERIFY(panel.waitUntilReady());
        const int row = panel.rowOfPath(path);
        panel.clickRow(row);

        panel.click(u"apply"_s);
        QCOMPARE(m_alert->questions.size(), size_t(1));
        const QString question = m_alert->questions.front().text;
        QVERIFY2(question.contains(u"The gesture agent does these:\n"_s), qPrintable(question));
        QVERIFY(question.contains(u"3 × pinch-in: Control_L+Alt_L+t"_s));
        QVERIFY(question.contains(u"4 × swipe down: Minimize"_s));
        QVERIFY(!question.contains(u"left out"_s));
        QVERIFY(!AgentSession::agentRuns());

        m_alert->answer(AlertButton::positive);
        // The success is said once the bus has answered, and the agent runs by then.
        QTRY_COMPARE_WITH_TIMEOUT(m_toasts->toasts.size(), size_t(1), 30000);
        QCOMPARE(m_toasts->toasts.front().kind, ToastKind::success);
        QCOMPARE(m_toasts->toasts.front().description, std::nullopt);
        QVERIFY(panel.applied(row));

        m_session->checkEachGestureDoesItsBinding();
    }
};

QTEST_MAIN(TestApplyAgentWindow)
#include "tst_apply_agent_window.moc"
