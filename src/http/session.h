#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class Api;
class ConfigsProvider;
struct HttpErrorCode;

// The market account of the configuration: signing in (or up), signing out, and the check that
// the stored token is still accepted. Signed in means a non-empty token in ConfigsProvider, which
// keeps it in the secret store and the e-mail address in the preferences.
class Session : public QObject {
    Q_OBJECT
public:
    // What a sign-in came to.
    enum class SignInOutcome {
        // A token came and is stored.
        signedIn,
        // 401: the password does not fit the account.
        wrongPassword,
        // 404: no account yet; the server has sent a verification message to the address.
        signUpStarted,
        // 403: the account is blocked.
        blocked,
        // Any other failed answer (429, 400, 500 ...): its "[code] message" goes to the form.
        refused,
        // A success without a usable token (none, not a text, empty, not a token's characters):
        // the form says that the sign-in failed, in its own words.
        failed,
        // No answer to speak of (the server unreachable, whose toast is already shown): nothing
        // to say.
        nothing,
    };
    struct SignInResult {
        SignInOutcome outcome = SignInOutcome::nothing;
        // For refused: the failed answer's text form, as plain text on one line, at most
        // noticeLength characters; an answer that is markup (a proxy's error page) is left out
        // and only its status is kept.
        QString message;
    };

    // The most characters of a refusal that the form shows.
    static constexpr int noticeLength = 200;
    // The most characters a token may have.
    static constexpr int tokenLength = 1024;
    // Whether the text can be a token: 1 to tokenLength characters of a bearer token (letters,
    // digits, "-._~+/", then "=" padding), so that it travels in a header as it is.
    static bool isTokenShaped(const QString& token);
    // What the form shows of a refused sign-in.
    static QString noticeOf(const HttpErrorCode& error);

    // The least time between two checks when nobody was signed in at the last one.
    static constexpr std::chrono::minutes idleCheckGuard{10};

    Session(Api& api, ConfigsProvider& configs, QObject* parent = nullptr);

    // Signs in with the e-mail address and the password (sent only as its keyed digest). On
    // success the token and the address are stored; the other outcomes show their toast (the
    // wrong password as an error, the sign-up and the blocked account as information) and
    // change nothing. done gets the outcome while the context exists.
    void signIn(const QString& email, const QString& password, QObject* context,
                std::function<void(SignInResult)> done);
    // Removes the token and the address.
    void signOut();
    // Asks the server whether the stored token is still accepted, once the token's first read
    // from the secret store has ended (it is not started here); signs out silently when the
    // server refuses it (401, 403). A server out of reach or any other answer changes nothing
    // and shows nothing (statusCheckFailed). With nobody signed in, the time is noted, and checks
    // within idleCheckGuard of it are skipped.
    void checkStatus(QObject* context);

Q_SIGNALS:
    // A status check ended (for tests and the account panel): signedIn says what it left.
    void statusChecked(bool signedIn);
    // The market could not say whether the token still counts (no answer, a 5xx, any status but
    // 204, 401 and 403): the session is kept and the check is to be made again later. Comes
    // just before statusChecked.
    void statusCheckFailed();

private:
    void runStatusCheck(QObject* context);

    Api& m_api;
    ConfigsProvider& m_configs;
};
