/*
 * Puts the real message box in front of a fake session manager and checks that just the button for
 * logging out leads to a logout request. Each row of the answer table applies a scheme through the
 * local manager, dismisses the box in its own way, then applies again and logs out, so a stray
 * request from the first answer shows up in the final count. The fake is published once and
 * outlives the rows, so its counters are reset before each one, while the environment and the
 * alert implementation are built anew. The desktop's file is compared before and after the answer,
 * since the answer must not touch it.
 */
#include "constants.h"
#include "models/configs.h"
#include "models/content_layout.h"
#include "models/local_schemes.h"
#include "models/scheme.h"
#include "models/settings.h"
#include "pages/local_manager.h"
#include "themes/theme.h"
#include "utils/alert_platform.h"
#include "utils/apply_scheme_linux.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/paths.h"
#include "utils/uuid.h"
#include "widgets/dde_button.h"

#include "support/fake_session_manager.h"
#include "support/gui_test_environment.h"
#include "support/local_manager_panel.h"
#include "support/message_box.h"
#include "support/scheme_files.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// How the user gets rid of the question about logging out.
enum class Answer { logOut, cancel, escape, closeWindow, enter };
// Lets the enum be stored in the columns of the test table.
Q_DECLARE_METATYPE(Answer)

namespace {

// A user scheme with one binding.
QString writeScheme(const QString& name) {
    return writeSchemeFile(
        {.name = name,
         .gestures =
             uR"([{"gesture": "swipe", "direction": "left", "fingers": 4, )"
             uR"("type": "shortcut", "command": "Control_L+Alt_L+Left", "remark": "back"}])"_s});
}

// A file that cannot be opened looks the same as an empty one here, so a comparison proves a write
// only when the expected bytes are not empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestApplyLogout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // When publishing fails here, Qt Test runs none of the rows, which would otherwise wait for
    // requests that cannot arrive.
    void initTestCase() { QVERIFY2(m_sessionManager.publish(), "needs a session bus of its own"); }

    void init() {
        m_env = std::make_unique<GuiTestEnvironment>();
        Notificator::setAlertImpl(std::make_shared<AlertImplQt>());
        m_sessionManager.logoutRequests = 0;
        m_sessionManager.pings = 0;
    }

    // This also runs after a check that failed halfway, when the question may still be open; left
    // there, the next row would find it in place of its own.
    void cleanup() {
        if (QMessageBox* box = openMessageBox()) {
            box->close();
        }
        QTRY_VERIFY(!openMessageBox());
        Notificator::setAlertImpl(nullptr);
        m_env.reset();
    }

    // The logouts column counts the requests after the first answer alone; the second apply in the
    // test adds one more to it.
    void onlyLoggingOutAsksTheSessionManager_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("logouts");
        QTest::newRow("log out") << Answer::logOut << 1;
        QTest::newRow("cancel") << Answer::cancel << 0;
        QTest::newRow("escape") << Answer::escape << 0;
        QTest::newRow("close the window") << Answer::closeWindow << 0;
        // A reflexive Enter keeps the session.
        QTest::newRow("enter") << Answer::enter << 0;
    }

    void onlyLoggingOutAsksTheSessionManager() {
        QFETCH(Answer, answer);
        QFETCH(int, logouts);
        const QString schemePath = writeScheme(u"Work"_s);
        LocalManagerPanel panel;
        panel.manager.activateWindow();
        QVERIFY(panel.waitUntilReady());
        const int row = panel.rowOfPath(schemePath);
        QVERIFY(row > 0);
        panel.clickRow(row);
        QCOMPARE(panel.manager.selectedItemPath(), schemePath);

        QMessageBox* box = applyAndWaitForTheQuestion(panel);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), Localization::text(u"info.apply_scheme.success"_s));
        QCOMPARE(box->text(), Localization::text(u"info.apply_scheme.description"_s));
        QCOMPARE(box->buttons().size(), 2);
        QAbstractButton* logOut =
            buttonCaptioned(box, Localization::text(u"info.apply_scheme.logout_immediately"_s));
        QAbstractButton* cancel = buttonCaptioned(box, Localization::text(u"str.cancel"_s));
        QVERIFY(logOut);
        QVERIFY(cancel);

        // The desktop's file is written before the question is put up.
        const QString config = m_env->configHome() + u"/deepin/dde-daemon/gesture.json"_s;
        const QByteArray expected =
            SchemeApplyUtil::transGesturePropsToConfig(*panel.scheme.value().gestures);
        QCOMPARE(readAll(config), expected);
        // Without this, a conversion that returned nothing would compare equal to a file that was
        // never written.
        QVERIFY(expected.contains("Control_L+Alt_L+Left"));
        QCOMPARE(panel.configs.value().appliedSchemeId,
                 std::optional<QString>(panel.scheme.value().id));
        QCOMPARE(m_sessionManager.logoutRequests, 0);

        switch (answer) {
        case Answer::logOut:
            QTest::mouseClick(logOut, Qt::LeftButton);
            break;
        case Answer::cancel:
            QTest::mouseClick(cancel, Qt::LeftButton);
            break;
        case Answer::escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Answer::closeWindow:
            QVERIFY(box->close());
            break;
        case Answer::enter:
            // Pins down which button Enter will press, so the row cannot pass merely because the
            // key had no effect on the logout button.
            QCOMPARE(box->defaultButton(), cancel);
            QTest::keyClick(box, Qt::Key_Return);
            break;
        }
        QTRY_VERIFY(!openMessageBox());
        // The rows that expect 0 do not wait here, as a missing request cannot be waited for; the
        // second apply catches a late one.
        if (logouts > 0) {
            // The request is sent by a detached process: it arrives some time later.
            QTRY_COMPARE(m_sessionManager.logoutRequests, logouts);
        }
        QCOMPARE(readAll(config), expected); // the file stays whatever the answer

        // A second apply answered with "log out" must bring exactly one more request: a request
        // sent because of the first answer would make it one too many.
        box = applyAndWaitForTheQuestion(panel);
        QVERIFY(box);
        QTest::mouseClick(
            buttonCaptioned(box, Localization::text(u"info.apply_scheme.logout_immediately"_s)),
            Qt::LeftButton);
        // For "log out" the count goes from 1 to 2, for the other rows from 0 to 1. Reaching the
        // number is not enough, so the bus is settled and the count read once more.
        QTRY_COMPARE(m_sessionManager.logoutRequests, logouts + 1);
        settleTheBus();
        QCOMPARE(m_sessionManager.logoutRequests, logouts + 1);
    }

private:
    // Returns null when no box appears in time. The caller does the QVERIFY, because that macro
    // returns without a value and so cannot stand in a function that returns a pointer.
    static QMessageBox* applyAndWaitForTheQuestion(const LocalManagerPanel& panel) {
        panel.click(u"apply"_s);
        QMessageBox* box = nullptr;
        if (!QTest::qWaitFor([&box] { return (box = openMessageBox()) != nullptr; })) {
            return nullptr;
        }
        return box;
    }

    void settleTheBus() { QVERIFY(m_sessionManager.settle()); }

    std::unique_ptr<GuiTestEnvironment> m_env;
    FakeSessionManager m_sessionManager;
};

QTEST_MAIN(TestApplyLogout)
#include "tst_apply_logout.moc"
