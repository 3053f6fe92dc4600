#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTimer;
class Session;
class SettingsProvider;

// The submit button of the sign-in form: its caption, or a turning arc while the request runs
// (then it takes no clicks, and says so to screen readers). Drawn in the accent colour.
class LoginSubmitButton : public QAbstractButton {
    Q_OBJECT
public:
    LoginSubmitButton(const SettingsProvider& settings, QWidget* parent = nullptr);

    bool isRunning() const { return m_running; }
    void setRunning(bool running);
    QColor mainColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const SettingsProvider& m_settings;
    QTimer* m_spin;
    int m_angle = 0;
    bool m_running = false;
};

// The sign-in form of the account side while nobody is signed in: an e-mail field, a password
// field and one button that signs in, or signs up when the server does not know the address
// yet (it then mails a verification link). The fields are checked before anything is sent: an
// e-mail address must contain something of the form name@host, a password has 8 to 16
// characters. Every outcome is a toast of the session, except a refusal the server explains
// (too many attempts, a malformed address) and a success without a usable token, which are
// written under the button as plain text. After any other attempt that did not sign in the form
// starts again empty; after a sign-up it says where the verification message went. Enter in a
// field submits.
class LoginWidget : public QWidget {
    Q_OBJECT
public:
    LoginWidget(Session& session, const SettingsProvider& settings, QWidget* parent = nullptr);

    QLineEdit* emailField() const { return m_email; }
    QLineEdit* passwordField() const { return m_password; }
    LoginSubmitButton* submitButton() const { return m_submit; }
    // The check's message under each field (hidden while the field is fine).
    QLabel* emailError() const { return m_emailError; }
    QLabel* passwordError() const { return m_passwordError; }
    // What the form says below the button (the sign-up's mail, a refusal).
    QLabel* notice() const { return m_notice; }
    // Raised every time the form starts again empty.
    int loginKey() const { return _loginKey; }

    // The field checks.
    static bool isEmailAccepted(const QString& email);
    static bool isPasswordAccepted(const QString& password);

    void _submit();

Q_SIGNALS:
    // An attempt ended; the form is ready for the next one.
    void attemptFinished();

private:
    void retranslate();
    bool check();
    void restart();

    Session& m_session;
    QLineEdit* m_email;
    QLabel* m_emailError;
    QLineEdit* m_password;
    QLabel* m_passwordError;
    LoginSubmitButton* m_submit;
    QLabel* m_notice;
    int _loginKey = 0;
};
