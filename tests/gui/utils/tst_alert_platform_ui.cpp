/*
 * Asks Notificator for alert and confirm boxes and checks both what the user sees and what the
 * caller's callback receives. A typical test requests a box, polls openMessageBox() until one is
 * there, acts on it with simulated input, and then reads the answers that record() collected in
 * m_answers. The tests poll because boxes and answers may arrive through the event loop after the
 * call has returned. init() and cleanup() bracket each test: the list starts empty, and no box may
 * still be open when the implementation is taken away.
 */
#include "support/message_box.h"
#include "support/test_environment.h"
#include "utils/alert_platform.h"
#include "utils/helper.h"
#include "utils/localization.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <optional>

using namespace Qt::StringLiterals;

class TstAlertPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // One test object serves the whole run, so answers would carry over into the next test or
        // data row without this.
        m_answers.clear();
        Notificator::setAlertImpl(std::make_shared<AlertImplQt>());
    }

    void cleanup() {
        // Wait for the box to go before removing the implementation. A test that leaves its box
        // open fails here instead of disturbing the next one.
        QTRY_VERIFY(!openMessageBox());
        Notificator::setAlertImpl(nullptr);
    }

    // The box belongs to the application's window even while another window is active, so it
    // blocks that window: the action that asked cannot be started a second time behind it.
    void boxBlocksTheApplicationWindowWhenInactive() {
        QWidget window;
        window.resize(400, 300);
        auto* apply = new QPushButton(u"apply"_s, &window);
        apply->setGeometry(10, 10, 100, 30);
        int presses = 0;
        connect(apply, &QPushButton::clicked, this, [&presses] { ++presses; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget other;
        other.show();
        other.activateWindow();
        // Activation takes a few events. Without the wait, the first window could still be active
        // and get the box for that reason alone.
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        // The context is the button, yet the box is expected on its window: any widget inside the
        // window will do.
        H::instance().initTopContext(apply);

        Notificator::showConfirm(u"t"_s, u"d"_s, record());
        QMessageBox* box = nullptr;
        // The assignment inside the condition runs again at each poll and leaves the pointer in
        // box for the lines below.
        QTRY_VERIFY((box = openMessageBox()) != nullptr);
        QCOMPARE(box->parentWidget(), &window);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        // A press that comes through the window system does not reach the window's button.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, apply->geometry().center());
        QCOMPARE(presses, 0);
        box->reject();
        QTRY_VERIFY(!openMessageBox());
        // The same click at the same point now counts. This shows that the 0 above came from the
        // modal box and not from a click that missed the button.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, apply->geometry().center());
        QCOMPARE(presses, 1);
    }

    void confirmShowsTitleTextAndCaptions() {
        Notificator::showConfirm(u"Apply success"_s, u"Log out now?"_s, record(), u"Logout"_s,
                                 u"Later"_s);
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = openMessageBox()) != nullptr);
        QCOMPARE(box->windowTitle(), u"Apply success"_s);
        QCOMPARE(box->text(), u"Log out now?"_s);
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->buttons().size(), 2);
        QVERIFY(buttonCaptioned(box, u"Logout"_s));
        QVERIFY(buttonCaptioned(box, u"Later"_s));
        // Asynchronous: nothing is answered until the user clicks.
        QVERIFY(m_answers.empty());
        QTest::mouseClick(buttonCaptioned(box, u"Logout"_s), Qt::LeftButton);
        // Comparing the whole list checks the count as well as the value: a second answer would
        // fail too.
        QTRY_COMPARE(m_answers, std::vector<AlertButton>{AlertButton::positive});
    }

    void defaultCaptionsAreYesAndNo() {
        // Only the positive caption is given, so the negative one must fall back to the localized
        // text. The second box below leaves out both.
        Notificator::showConfirm(u"t"_s, u"d"_s, record(), u"Share"_s);
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = openMessageBox()) != nullptr);
        QVERIFY(buttonCaptioned(box, u"Share"_s));
        QAbstractButton* no = buttonCaptioned(box, Localization::text(u"str.no"_s));
        QVERIFY(no);
        QTest::mouseClick(no, Qt::LeftButton);
        QTRY_COMPARE(m_answers, std::vector<AlertButton>{AlertButton::negative});

        Notificator::showConfirm(u"t"_s, u"d"_s, record());
        QTRY_VERIFY((box = openMessageBox()) != nullptr);
        QVERIFY(buttonCaptioned(box, Localization::text(u"str.yes"_s)));
        QVERIFY(buttonCaptioned(box, Localization::text(u"str.no"_s)));
        QTest::mouseClick(buttonCaptioned(box, Localization::text(u"str.yes"_s)), Qt::LeftButton);
        // Answers add up within a test: the negative one from the first box is still in front, so
        // the size goes from 1 to 2 and back() belongs to this box.
        QTRY_COMPARE(m_answers.size(), size_t(2));
        QCOMPARE(m_answers.back(), AlertButton::positive);
    }

    void alertHasExactlyOneButton() {
        Notificator::showAlert(u"Notice"_s, u"Something happened"_s, record());
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = openMessageBox()) != nullptr);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->buttons().front()->text(), Localization::text(u"str.ok"_s));
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
        QTRY_COMPARE(m_answers, std::vector<AlertButton>{AlertButton::positive});
    }

    // QMessageBox by itself treats a lone button, or the one with the reject role, as its escape
    // button. Both kinds of box are run to show that Escape is kept apart from OK and from No.
    void escapeIsNoAnswer_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirm") << true;
        QTest::newRow("alert") << false;
    }

    void escapeIsNoAnswer() {
        QFETCH(bool, confirm);
        if (confirm) {
            Notificator::showConfirm(u"t"_s, u"d"_s, record());
        } else {
            Notificator::showAlert(u"t"_s, u"d"_s, record());
        }
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = openMessageBox()) != nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_COMPARE(m_answers, std::vector<AlertButton>{AlertButton::other});
    }

    void closingTheWindowIsNoAnswer() {
        Notificator::showConfirm(u"t"_s, u"d"_s, record());
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = openMessageBox()) != nullptr);
        // close() returns false when a box refuses the close event, so this also checks that the
        // box can be dismissed without a button.
        QVERIFY(box->close());
        QTRY_COMPARE(m_answers, std::vector<AlertButton>{AlertButton::other});
    }

    void answerArrivesOnce() {
        Notificator::showConfirm(u"t"_s, u"d"_s, record());
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = openMessageBox()) != nullptr);
        QAbstractButton* yes = buttonCaptioned(box, Localization::text(u"str.yes"_s));
        QTest::mouseClick(yes, Qt::LeftButton);
        QTRY_VERIFY(!openMessageBox());
        QCoreApplication::processEvents(); // a late duplicate, if there were one, would arrive
        QCOMPARE(m_answers, std::vector<AlertButton>{AlertButton::positive});
    }

    void failingCallbackDoesNotEscape() {
        // The answer is stored before the throw, which proves that the callback ran. Qt does not
        // support exceptions passing through its event delivery, so this one has to be caught
        // before it gets there.
        Notificator::showConfirm(u"t"_s, u"d"_s, [this](AlertButton button) {
            m_answers.push_back(button);
            throw std::runtime_error("the action failed");
        });
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = openMessageBox()) != nullptr);
        QTest::mouseClick(buttonCaptioned(box, Localization::text(u"str.no"_s)), Qt::LeftButton);
        QTRY_COMPARE(m_answers, std::vector<AlertButton>{AlertButton::negative});
    }

private:
    // The callback keeps a pointer to this object and may run after the test body has moved on,
    // which is one more reason for cleanup() to wait for the box.
    AlertCallback record() {
        return [this](AlertButton button) { m_answers.push_back(button); };
    }

    TestEnvironment m_environment; // the texts' locale is read from a throw-away home
    std::vector<AlertButton> m_answers;
};

QTEST_MAIN(TstAlertPlatform)
#include "tst_alert_platform_ui.moc"
