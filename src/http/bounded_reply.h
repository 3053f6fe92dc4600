#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QTimer;

// One HTTP exchange that cannot run away, for everything the program fetches from servers it
// does not control (the market, pictures of descriptions): a total deadline, however slowly
// the bytes drip; a cap on the body, counted as it arrives (and on a declared length before it
// does); and redirects only where the limits allow them. Whatever happens, finished() comes
// exactly once, later, from the event loop; deleting the object (or its parent) first aborts
// the exchange and nothing is reported.
class BoundedReply : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxBytes = 8LL * 1024 * 1024;
        int deadlineMs = 15000;
        // Redirects stay on the same scheme, host and port; otherwise any http or https
        // address is followed, but never from https down to http.
        bool sameOriginRedirectsOnly = true;
        int maxRedirects = 5;
    };

    enum class Failure {
        none,
        // No answer: refused, reset, closed early, unknown host and the like.
        connection,
        // The deadline passed first.
        timeout,
        // The body was larger than allowed.
        tooLarge,
        // A redirect the limits do not allow, or too many.
        redirect,
        // Any other error of the transfer (an answer may still have come: see statusCode()).
        other,
    };

    static BoundedReply* get(QNetworkAccessManager& network, QNetworkRequest request,
                             const Limits& limits, QObject* parent);
    static BoundedReply* post(QNetworkAccessManager& network, QNetworkRequest request,
                              const QByteArray& body, const Limits& limits, QObject* parent);
    ~BoundedReply() override;

    Failure failure() const { return m_failure; }
    // Whether the failure means that no answer came (connection, timeout, size, redirect).
    bool failedWithoutAnswer() const {
        return m_failure != Failure::none && m_failure != Failure::other;
    }
    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    QString errorText() const { return m_errorText; }
    // The answer's status; absent when none came.
    std::optional<int> statusCode() const { return m_statusCode; }
    const QByteArray& body() const { return m_body; }
    // Where the answer finally came from, after the redirects followed.
    QUrl url() const { return m_url; }
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void finished();

private:
    BoundedReply(QNetworkReply* reply, const QUrl& origin, const Limits& limits, QObject* parent);
    static QNetworkRequest prepare(QNetworkRequest request, const Limits& limits);
    void fail(Failure failure, const QString& text);
    bool redirectAllowed(const QUrl& to) const;
    void collect();
    void complete();

    QPointer<QNetworkReply> m_reply;
    QUrl m_origin;
    Limits m_limits;
    QTimer* m_deadline;
    Failure m_failure = Failure::none;
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    QString m_errorText;
    std::optional<int> m_statusCode;
    QByteArray m_body;
    QUrl m_url;
    int m_redirects = 0;
    bool m_finished = false;
};
