#include "http/api.h"
#include "http/session.h"
#include "models/configs.h"
#include "pages/market_or_me.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/secret_store.h"
#include "widgets/dde_button.h"
#include "widgets/login.h"
#include "widgets/me.h"

#include "support/fake_toasts.h"
#include "support/gui_test_environment.h"
#include "support/market_server.h"
#include "support/misbehaving_server.h"
#include "support/wired_holders.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The right-hand panel on its account side, as the window wires it, talking to the market.
struct AccountSide : WiredHolders {
    MarketOrMe panel{holders};

    explicit AccountSide(const QUrl& market) {
        api.setBaseUrl(market);
        layout.setProps({.marketOrMeOpened = true, .currentIsMarket = false});
        panel.resize(MarketOrMe::panelWidth, 700);
        panel.show();
        panel.activateWindow();
        (void)QTest::qWaitForWindowActive(&panel);
    }

    LoginWidget* form() const { return panel.loginWidget(); }

    // Fills the form in and presses its button; waits until the attempt has ended.
    bool signIn(const QString& email, const QString& password) {
        LoginWidget* login = form();
        if (!login) {
            return false;
        }
        QSignalSpy finished(login, &LoginWidget::attemptFinished);
        login->emailField()->setText(email);
        login->passwordField()->setText(password);
        QTest::mouseClick(login->submitButton(), Qt::LeftButton);
        return finished.wait(60000);
    }
};

} // namespace

class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;
    std::shared_ptr<FakeToasts> m_toasts;
    MarketServerProcess m_market;

    QStringList toastTitles() const {
        QStringList titles;
        for (const FakeToasts::Toast& toast : m_toasts->toasts) {
            titles << toast.title;
        }
        return titles;
    }

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<GuiTestEnvironment>(
            GuiTestEnvironment::Options{.locale = std::nullopt, .theme = std::nullopt});
        QVERIFY2(m_market.start(), qPrintable(m_market.error()));
    }

    void cleanupTestCase() { QVERIFY2(m_market.stop(), qPrintable(m_market.log())); }

    void init() {
        Localization::instance().setLocale(SupportedLocale::en);
        m_toasts = std::make_shared<FakeToasts>();
        Notificator::setToastImpl(m_toasts);
        H::instance().secretStore().remove(PreferenceKeys::userAccessToken);
    }

    void cleanup() { Notificator::setToastImpl(nullptr); }

    void fieldChecks_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("emailOk");
        QTest::addColumn<bool>("passwordOk");
        QTest::newRow("7 characters") << u"a@b"_s << u"1234567"_s << true << false;
        QTest::newRow("8 characters") << u"a@b"_s << u"12345678"_s << true << true;
        QTest::newRow("16 characters") << u"a@b"_s << u"1234567890123456"_s << true << true;
        QTest::newRow("17 characters") << u"a@b"_s << u"12345678901234567"_s << true << false;
        QTest::newRow("two letters") << u"ab"_s << u"12345678"_s << false << true;
        QTest::newRow("empty") << QString() << u"12345678"_s << false << true;
        // The pattern is searched, not anchored.
        QTest::newRow("an address inside more text")
            << u"mail me: a@b please"_s << u"12345678"_s << true << true;
        QTest::newRow("eight characters beyond the basic plane")
            << u"a@b"_s << u"😀😀😀😀"_s << true << true;
    }

    void fieldChecks() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, emailOk);
        QFETCH(bool, passwordOk);
        QCOMPARE(LoginWidget::isEmailAccepted(email), emailOk);
        QCOMPARE(LoginWidget::isPasswordAccepted(password), passwordOk);
        // The form shows the checks' texts and sends nothing while one fails.
        AccountSide side(QUrl(u"http://127.0.0.1:9"_s));
        LoginWidget* form = side.form();
        QVERIFY(form);
        form->emailField()->setText(email);
        form->passwordField()->setText(password);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QCOMPARE(form->emailError()->isVisible(), !emailOk);
        QCOMPARE(form->passwordError()->isVisible(), !passwordOk);
        if (!emailOk) {
            QCOMPARE(form->emailError()->text(), u"Please enter your vaild email"_s);
        }
        if (!passwordOk) {
            QCOMPARE(form->passwordError()->text(), u"Please enter 8-16-bit password"_s);
        }
        QCOMPARE(form->submitButton()->isRunning(), emailOk && passwordOk);
    }

    // A new user: the sign-up mails a link, the form says where and asks the password anew; after
    // the link, the same sign-in switches the side to the account, without a toast; logging
    // out brings the empty form back and removes both stored keys.
    void signUpSignInAndOut() {
        AccountSide side(m_market.url());
        const QString email = u"dana@example.org"_s;
        QVERIFY(side.signIn(email, u"password123"_s));
        QCOMPARE(toastTitles(), QStringList{u"Verification code has been sent"_s});
        LoginWidget* form = side.form();
        QVERIFY(form);
        // Only the password is asked anew: signing in comes next, with the same address.
        QCOMPARE(form->emailField()->text(), email);
        QVERIFY(form->passwordField()->text().isEmpty());
        QCOMPARE(form->loginKey(), 1);
        QVERIFY(form->notice()->isVisible());
        QVERIFY(form->notice()->text().contains(email));

        QCOMPARE(MarketServerProcess::confirm(m_market.verificationLink(email)), 200);
        m_toasts->toasts.clear();
        QVERIFY(side.signIn(email, u"password123"_s));
        QTRY_VERIFY(side.panel.meWidget());
        QVERIFY(m_toasts->toasts.empty());
        MeWidget* me = side.panel.meWidget();
        QCOMPARE(me->emailLabel()->text(), email);
        QCOMPARE(side.configs.value().email, std::optional(email));
        QCOMPARE(H::instance().sp().value(PreferenceKeys::userLoginEmail).toString(), email);
        QVERIFY(!side.configs.value().accessToken->isEmpty());

        QTest::mouseClick(me->logoutButton(), Qt::LeftButton);
        QTRY_VERIFY(side.form());
        QCOMPARE(toastTitles(), QStringList{u"Signed out"_s});
        QVERIFY(side.form()->emailField()->text().isEmpty());
        QCOMPARE(side.configs.value().accessToken, std::optional(QString()));
        QVERIFY(!H::instance().sp().contains(PreferenceKeys::userLoginEmail));
        QCOMPARE(H::instance().secretStore().value(PreferenceKeys::userAccessToken), std::nullopt);
    }

    // A wrong password: the error toast, and the form starts again empty. Enter in the password
    // field submits; while the request runs the button says it is busy.
    void wrongPasswordFromTheKeyboard() {
        const QString email = u"eli@example.org"_s;
        {
            AccountSide first(m_market.url());
            QVERIFY(first.signIn(email, u"password123"_s));
            QCOMPARE(MarketServerProcess::confirm(m_market.verificationLink(email)), 200);
        }
        m_toasts->toasts.clear();
        AccountSide side(m_market.url());
        LoginWidget* form = side.form();
        QSignalSpy finished(form, &LoginWidget::attemptFinished);
        form->emailField()->setText(email);
        form->passwordField()->setFocus();
        QTest::keyClicks(form->passwordField(), u"password124"_s);
        QTest::keyClick(form->passwordField(), Qt::Key_Return);
        QVERIFY(form->submitButton()->isRunning());
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form->submitButton());
        QCOMPARE(button->text(QAccessible::Name), u"Login/Signup"_s);
        QCOMPARE(button->text(QAccessible::Description), u"Signing in, please wait"_s);
        QVERIFY(finished.wait(60000));
        QCOMPARE(toastTitles(), QStringList{u"Login failed"_s});
        QCOMPARE(m_toasts->toasts.front().kind, ToastKind::error);
        // The address stays; the wrong password goes, and the keys go to its field.
        QCOMPARE(form->emailField()->text(), email);
        QVERIFY(form->passwordField()->text().isEmpty());
        QTRY_VERIFY(form->passwordField()->hasFocus());
        QVERIFY(!form->submitButton()->isRunning());
        QVERIFY(button->text(QAccessible::Description).isEmpty());
        QVERIFY(!side.panel.meWidget());
    }

    // What answers the sign-in may be anything: a success without a token that can be kept is a
    // failed sign-in, said in the form's own words; a refusal is quoted as plain text on one
    // bounded line, and a page of markup not at all.
    void strangeSignInAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        // Empty: the form's own text of a failed sign-in.
        QTest::addColumn<QString>("notice");
        const QByteArray json = "application/json";
        QTest::newRow("200 without a token") << 200 << QByteArray("{}") << json << QString();
        QTest::newRow("200 with a number for a token")
            << 200 << QByteArray(R"({"token":12345})") << json << QString();
        QTest::newRow("200 with an empty token")
            << 200 << QByteArray(R"({"token":""})") << json << QString();
        QTest::newRow("200 with a token that would break its header")
            << 200 << QByteArray(R"({"token":"abc\r\nx-evil: 1"})") << json << QString();
        QTest::newRow("200 with a page")
            << 200 << QByteArray("<b>hi</b>") << QByteArray("text/html") << QString();
        QTest::newRow("502 with a proxy's page")
            << 502
            << QByteArray("<html><head><title>502</title></head><body><h1>Bad Gateway</h1>"
                          "<p><a href=\"http://proxy\">proxy</a></p></body></html>")
            << QByteArray("text/html") << u"[502] "_s;
        QTest::newRow("429 with a long text")
            << 429 << QByteArray("error: <slow> down\n") + QByteArray(500, 'x')
            << QByteArray("text/plain") << u"[429] error: <slow> down x"_s;
    }

    void strangeSignInAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QString, notice);
        MisbehavingServer server;
        server.setBehaviour(MisbehavingServer::answer(status, body, {}, type));
        AccountSide side(server.url());
        QVERIFY(side.signIn(u"hal@example.org"_s, u"password123"_s));
        QCOMPARE(server.requests().size(), 1);
        LoginWidget* form = side.form();
        QVERIFY(form);
        QVERIFY(!side.panel.meWidget());
        QVERIFY(!side.configs.value().accessToken || side.configs.value().accessToken->isEmpty());
        QLabel* label = form->notice();
        QVERIFY(label->isVisible());
        QCOMPARE(label->textFormat(), Qt::PlainText);
        const QString failed = Localization::text(u"me.login.failed"_s);
        if (notice.isEmpty()) {
            QCOMPARE(label->text(), failed);
        } else {
            QVERIFY2(label->text().startsWith(notice), qPrintable(label->text()));
            QVERIFY(label->text().size() <= Session::noticeLength);
            QVERIFY(!label->text().contains(u'\n'));
        }
        // Markup of a page is never quoted.
        QVERIFY(!label->text().contains(u"<html"_s) && !label->text().contains(u"href"_s));
        // The attempt may be made again as it was.
        QCOMPARE(form->emailField()->text(), u"hal@example.org"_s);
        QVERIFY(m_toasts->toasts.empty());
    }

    void fieldsAreNamedInBothLanguages() {
        AccountSide side(m_market.url());
        LoginWidget* form = side.form();
        const auto nameOf = [](QWidget* widget) {
            return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
        };
        QCOMPARE(nameOf(form->emailField()), u"E-mail address"_s);
        QCOMPARE(nameOf(form->passwordField()), u"Password"_s);
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(nameOf(form->emailField()), Localization::text(u"me.login.email"_s));
        QCOMPARE(form->emailField()->placeholderText(),
                 Localization::text(u"me.login.email_hint"_s));
        QCOMPARE(nameOf(form->submitButton()), Localization::text(u"me.login.login_or_signup"_s));
        // A form being filled in survives the change of language.
        QCOMPARE(side.form(), form);
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
