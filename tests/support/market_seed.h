#pragma once

// Header-only: fills a running market server through its own routes, as its users would
// (sign-up by the verification link, uploads, likes), with plain HTTP requests of their own.

#include "support/market_server.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

class MarketSeed {
public:
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    // The market most list tests start from: two accounts; Ann shares 40 schemes ("Ann 0" ...,
    // described "# Ann 0" ...) and keeps one private ("Ann private", number 99, described
    // "mine"), uploaded last; Bob shares 25 ("Bob 0" ..., Bob 0 running a command line). Bob
    // likes Ann 0, 1 and 2; Ann likes Ann 2, then Bob 0.
    static constexpr int annShares = 40;
    static constexpr int bobShares = 25;
    static constexpr int privateNumber = 99;
    static constexpr const char* bobCommand = "rm -rf ~/<b>x</b>";
    struct Accounts {
        QString ann;
        QString bob;
    };

    // The uuid of an owner's (1 Ann, 2 Bob) numbered scheme.
    static QString uuidOf(int owner, int number) {
        return QStringLiteral("7a3e0c10-0000-1000-8000-%1%2")
            .arg(owner, 4, 10, QChar(u'0'))
            .arg(number, 8, 10, QChar(u'0'));
    }

    explicit MarketSeed(MarketServerProcess& market)
        : m_market(market) {}

    // Fills the market as above; empty tokens when a step failed.
    Accounts seedTwoAccounts() {
        Accounts accounts{signUp(QStringLiteral("ann@example.org"), QStringLiteral("ann-secret")),
                          signUp(QStringLiteral("bob@example.org"), QStringLiteral("bob-secret"))};
        bool stored = !accounts.ann.isEmpty() && !accounts.bob.isEmpty();
        for (int i = 0; stored && i < annShares; ++i) {
            stored = upload(accounts.ann, uuidOf(1, i), QStringLiteral("Ann %1").arg(i),
                            QStringLiteral("# Ann %1").arg(i), true) == 204;
        }
        for (int i = 0; stored && i < bobShares; ++i) {
            stored = upload(accounts.bob, uuidOf(2, i), QStringLiteral("Bob %1").arg(i),
                            QStringLiteral("# Bob %1").arg(i), true,
                            i == 0 ? QString::fromUtf8(bobCommand) : QString()) == 204;
        }
        stored =
            stored && upload(accounts.ann, uuidOf(1, privateNumber), QStringLiteral("Ann private"),
                             QStringLiteral("mine"), false) == 204;
        for (int i = 0; stored && i < 3; ++i) {
            stored = like(accounts.bob, uuidOf(1, i)) == 204;
        }
        stored = stored && like(accounts.ann, uuidOf(1, 2)) == 204 &&
                 like(accounts.ann, uuidOf(2, 0)) == 204;
        return stored ? accounts : Accounts{};
    }

    // Signs the address up (confirming the link of its message) and in; the token, empty when
    // any step failed.
    QString signUp(const QString& email, const QString& password) {
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                          {QStringLiteral("password"), password}})
                                    .toJson(QJsonDocument::Compact);
        if (post(QStringLiteral("/auth/login_or_signup"), body, {}).status != 404) {
            return {};
        }
        if (MarketServerProcess::confirm(m_market.verificationLink(email)) != 200) {
            return {};
        }
        const Answer signedIn = post(QStringLiteral("/auth/login_or_signup"), body, {});
        return QJsonDocument::fromJson(signedIn.body)
            .object()
            .value(QStringLiteral("token"))
            .toString();
    }

    // Uploads a scheme of one binding (a command line when command is given, otherwise the
    // desktop's own operation); the status.
    int upload(const QString& token, const QString& uuid, const QString& name,
               const QString& description, bool shared, const QString& command = {}) {
        QJsonObject binding{{QStringLiteral("gesture"), QStringLiteral("swipe")},
                            {QStringLiteral("direction"), QStringLiteral("up")},
                            {QStringLiteral("fingers"), 3},
                            {QStringLiteral("remark"), QString()}};
        if (command.isEmpty()) {
            binding.insert(QStringLiteral("type"), QStringLiteral("built_in"));
            binding.insert(QStringLiteral("command"), QStringLiteral("ShowWorkspace"));
        } else {
            binding.insert(QStringLiteral("type"), QStringLiteral("commandline"));
            binding.insert(QStringLiteral("command"), command);
        }
        const QJsonObject scheme{{QStringLiteral("id"), QJsonValue()},
                                 {QStringLiteral("created_at"), QJsonValue()},
                                 {QStringLiteral("updated_at"), QJsonValue()},
                                 {QStringLiteral("metadata"), QJsonObject()},
                                 {QStringLiteral("description"), description},
                                 {QStringLiteral("uuid"), uuid},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("shared"), shared},
                                 {QStringLiteral("gestures"), QJsonArray{binding}}};
        return post(QStringLiteral("/scheme/upload"),
                    QJsonDocument(scheme).toJson(QJsonDocument::Compact), token)
            .status;
    }

    int like(const QString& token, const QString& uuid) {
        return get(QStringLiteral("/scheme/like/") + uuid + QStringLiteral("/like"), token).status;
    }

    Answer get(const QString& path, const QString& token) {
        return exchange(path, std::nullopt, token);
    }
    Answer post(const QString& path, const QByteArray& body, const QString& token) {
        return exchange(path, body, token);
    }

private:
    Answer exchange(const QString& path, const std::optional<QByteArray>& body,
                    const QString& token) {
        QNetworkRequest request(m_market.url().resolved(QUrl(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json; charset=utf-8"));
        if (!token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        }
        QNetworkReply* reply = body ? m_network.post(request, *body) : m_network.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      reply->readAll()};
        reply->deleteLater();
        return answer;
    }

    MarketServerProcess& m_market;
    QNetworkAccessManager m_network;
};
