#include "http/bounded_reply.h"

#include <QNetworkAccessManager>
#include <QTimer>

namespace {

bool isWeb(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

int portOf(const QUrl& url) {
    return url.port(url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 ? 443
                                                                                            : 80);
}

} // namespace

QNetworkRequest BoundedReply::prepare(QNetworkRequest request, const Limits& limits) {
    // Every redirect is looked at here first (redirectAllowed).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits.maxRedirects);
    request.setTransferTimeout(limits.deadlineMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    return request;
}

BoundedReply* BoundedReply::get(QNetworkAccessManager& network, QNetworkRequest request,
                                const Limits& limits, QObject* parent) {
    const QUrl origin = request.url();
    return new BoundedReply(network.get(prepare(std::move(request), limits)), origin, limits,
                            parent);
}

BoundedReply* BoundedReply::post(QNetworkAccessManager& network, QNetworkRequest request,
                                 const QByteArray& body, const Limits& limits, QObject* parent) {
    const QUrl origin = request.url();
    return new BoundedReply(network.post(prepare(std::move(request), limits), body), origin, limits,
                            parent);
}

BoundedReply::BoundedReply(QNetworkReply* reply, const QUrl& origin, const Limits& limits,
                           QObject* parent)
    : QObject(parent)
    , m_reply(reply)
    , m_origin(origin)
    , m_limits(limits)
    , m_deadline(new QTimer(this))
    , m_url(origin) {
    // The body is read here as it comes, so that it can be counted.
    reply->setReadBufferSize(0);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (!m_reply) {
            return;
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_limits.maxBytes) {
            fail(Failure::tooLarge, QStringLiteral("the answer would be larger than allowed"));
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &BoundedReply::collect);
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& to) {
        if (!m_reply) {
            return;
        }
        ++m_redirects;
        if (m_redirects > m_limits.maxRedirects || !redirectAllowed(to)) {
            fail(Failure::redirect, QStringLiteral("a redirect to ") + to.toDisplayString() +
                                        QStringLiteral(" was not followed"));
            return;
        }
        m_url = to;
        Q_EMIT m_reply->redirectAllowed();
    });
    connect(reply, &QNetworkReply::finished, this, &BoundedReply::complete);
    // A total time, on top of Qt's limit on silence: a server dripping a byte at a time would
    // never be cut off otherwise.
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        fail(Failure::timeout, QStringLiteral("no complete answer within the time allowed"));
    });
    m_deadline->start(m_limits.deadlineMs);
}

BoundedReply::~BoundedReply() {
    if (m_reply) {
        // Gone before the answer: the exchange ends here, and nothing is reported.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool BoundedReply::redirectAllowed(const QUrl& to) const {
    if (!to.isValid() || !isWeb(to)) {
        return false;
    }
    if (m_limits.sameOriginRedirectsOnly) {
        return to.scheme().compare(m_origin.scheme(), Qt::CaseInsensitive) == 0 &&
               to.host().compare(m_origin.host(), Qt::CaseInsensitive) == 0 &&
               portOf(to) == portOf(m_origin);
    }
    // Never from https down to http.
    return !(m_url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 &&
             to.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0);
}

void BoundedReply::collect() {
    if (!m_reply || m_failure != Failure::none) {
        return;
    }
    if (m_body.size() + m_reply->bytesAvailable() > m_limits.maxBytes) {
        fail(Failure::tooLarge, QStringLiteral("the answer is larger than allowed"));
        return;
    }
    m_body.append(m_reply->readAll());
}

void BoundedReply::fail(Failure failure, const QString& text) {
    if (m_finished || m_failure != Failure::none) {
        return;
    }
    m_failure = failure;
    m_errorText = text;
    m_body.clear();
    if (m_reply) {
        // finished() of the aborted reply completes the exchange.
        m_reply->abort();
    }
}

void BoundedReply::complete() {
    if (m_finished || !m_reply) {
        return;
    }
    collect();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    m_deadline->stop();
    m_finished = true;
    m_networkError = reply->error();
    if (m_failure == Failure::none) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            m_statusCode = status.toInt();
        }
        if (m_networkError != QNetworkReply::NoError) {
            m_errorText = reply->errorString();
            if (m_networkError == QNetworkReply::OperationCanceledError ||
                m_networkError == QNetworkReply::TimeoutError) {
                // Qt's own limit on silence.
                m_failure = Failure::timeout;
            } else if (m_networkError < QNetworkReply::ContentAccessDenied) {
                // The connection or the proxy failed, also when it broke in the middle of an
                // answer: what came is no answer.
                m_failure = Failure::connection;
            } else {
                // An error answer of the server (404, 500) came whole, with its body.
                m_failure = m_statusCode ? Failure::other : Failure::connection;
            }
            if (m_failure != Failure::other) {
                m_statusCode.reset();
                m_body.clear();
            }
        }
    } else {
        m_statusCode.reset();
        m_body.clear();
    }
    // Reported from the event loop, never from inside the caller's own call.
    QMetaObject::invokeMethod(this, &BoundedReply::finished, Qt::QueuedConnection);
}
