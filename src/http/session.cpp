#include "http/session.h"

#include "http/api.h"
#include "models/configs.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/secret_store.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

QString textOf(const char* key) {
    return Localization::text(QString::fromLatin1(key));
}

} // namespace

Session::Session(Api& api, ConfigsProvider& configs, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_configs(configs) {}

void Session::signIn(const QString& email, const QString& password, QObject* context,
                     std::function<void(SignInResult)> done) {
    // The token is stored even when the form that asked is gone: the sign-in happened.
    QPointer<QObject> asker(context);
    m_api.loginOrSignup(email, password, this,
                        [this, email, asker,
                         done = std::move(done)](ApiResult<swipeloom_api::LoginSuccess> answer) {
                            SignInResult result;
                            const int status = answer.httpError ? answer.httpError->code : 0;
                            if (answer.value && isTokenShaped(answer.value->token())) {
                                m_configs.setProps(
                                    {.accessToken = answer.value->token(), .email = email});
                                result.outcome = SignInOutcome::signedIn;
                            } else if (answer.value || (status >= 200 && status < 300)) {
                                // Taken for a success, but without a token that could be kept
                                // and sent (none, a number, an empty text): not signed in.
                                result.outcome = SignInOutcome::failed;
                            } else if (answer.httpError) {
                                switch (answer.httpError->code) {
                                case 401:
                                    result.outcome = SignInOutcome::wrongPassword;
                                    Notificator::error(asker, textOf("info.login_failed.title"),
                                                       textOf("info.login_failed.description"));
                                    break;
                                case 404:
                                    result.outcome = SignInOutcome::signUpStarted;
                                    Notificator::info(asker, textOf("info.sign_up_hint.title"),
                                                      textOf("info.sign_up_hint.description"));
                                    break;
                                case 403:
                                    result.outcome = SignInOutcome::blocked;
                                    Notificator::info(asker, textOf("info.user_blocked_hint.title"),
                                                      textOf("info.user_blocked_hint.description"));
                                    break;
                                default:
                                    result.outcome = SignInOutcome::refused;
                                    result.message = noticeOf(*answer.httpError);
                                    break;
                                }
                            }
                            if (asker && done) {
                                done(result);
                            }
                        });
}

bool Session::isTokenShaped(const QString& token) {
    static const QRegularExpression pattern(u"^[A-Za-z0-9._~+/-]+=*$"_s);
    return token.size() <= tokenLength && pattern.match(token).hasMatch();
}

QString Session::noticeOf(const HttpErrorCode& error) {
    // Whatever answered may be a proxy: its text is shown as text, on one line, and a page of
    // markup not at all.
    QString text = error.message;
    for (QChar& c : text) {
        if (!c.isPrint()) {
            c = u' ';
        }
    }
    text = text.simplified();
    if (text.startsWith(u'<')) {
        text = Localization::text(u"me.login.failed"_s);
    }
    text = HttpErrorCode{error.code, text}.toString().trimmed();
    if (text.size() > noticeLength) {
        text = text.left(noticeLength - 1) + u'\u2026';
    }
    return text;
}

void Session::signOut() {
    m_configs.setProps({.accessToken = QString(), .email = QString()});
}

void Session::checkStatus(QObject* context) {
    // The token is read after the first frame: the check waits for that read (without bringing
    // it forward), so that a stored session is still checked at start.
    QPointer<Session> self(this);
    QPointer<QObject> asker(context);
    H::instance().secretStore().whenLoaded(PreferenceKeys::userAccessToken, [self, asker] {
        if (self) {
            self->runStatusCheck(asker);
        }
    });
}

void Session::runStatusCheck(QObject* context) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::optional<QDateTime>& last = H::instance().lastAuthCheckTime;
    // Measured from the last check that found nobody signed in to now.
    if (last && last->msecsTo(now) < std::chrono::milliseconds(idleCheckGuard).count()) {
        return;
    }
    const std::optional<QString>& token = m_configs.value().accessToken;
    if (!token || token->isEmpty()) {
        H::instance().lastAuthCheckTime = now;
        Q_EMIT statusChecked(false);
        return;
    }
    const QString checked = *token;
    m_api.checkAuthStatus(context ? context : this, [this, checked](ApiResult<bool> answer) {
        if (answer.value == false && m_configs.value().accessToken == checked) {
            // The server no longer takes this token (expired, revoked, blocked): signed out,
            // without a word. A sign-in made meanwhile is left alone.
            signOut();
        }
        if (!answer.value) {
            // Out of reach, or an answer about something else: the session stays.
            Q_EMIT statusCheckFailed();
        }
        const std::optional<QString>& kept = m_configs.value().accessToken;
        Q_EMIT statusChecked(kept && !kept->isEmpty());
    });
}
