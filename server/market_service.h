#pragma once

#include "market_config.h"
#include "market_mailer.h"
#include "market_page_cache.h"
#include "market_store.h"

#include <QStringList>
#include <httplib.h>
#include <optional>
#include <string>

// The market's routes: turns HTTP requests into store operations and their outcomes into
// statuses and records.
class MarketService {
public:
    MarketService(MarketStore& store, MarketPageCache& cache, const MarketMailer& mailer,
                  QString publicUrl, QStringList trustedProxies, bool benchmarkRoute);

    void handle(const httplib::Request& request, httplib::Response& response);
    // Gives error answers without a body a short text one (never JSON that a client's record
    // reader could mistake for a success) and the status that a stream limit stands for.
    httplib::Server::HandlerResponse completeError(const httplib::Request& request,
                                                   httplib::Response& response);

    // The path as it may be written to a log: tokens in it are masked, control characters
    // escaped, long paths cut.
    static std::string loggablePath(const std::string& path);

    // The fixed page of the benchmark route: 30 items shaped like a market page.
    static std::string fixedPage();

private:
    struct Route;
    void route(const httplib::Request& request, httplib::Response& response);
    std::optional<qint64> signedInUser(const httplib::Request& request);
    QString clientAddress(const httplib::Request& request) const;

    void status(const httplib::Request& request, httplib::Response& response);
    void loginOrSignup(const httplib::Request& request, httplib::Response& response);
    void verify(const std::string& token, httplib::Response& response);
    void appVersion(httplib::Response& response);
    void market(const std::vector<std::string>& segments, httplib::Response& response);
    void download(const httplib::Request& request, const std::string& uuid,
                  httplib::Response& response);
    void like(const httplib::Request& request, const std::string& uuid, const std::string& action,
              httplib::Response& response);
    void userList(const httplib::Request& request, const std::string& type,
                  httplib::Response& response);
    void userLikes(const httplib::Request& request, httplib::Response& response);
    void upload(const httplib::Request& request, httplib::Response& response);
    void share(const httplib::Request& request, const std::string& uuid,
               httplib::Response& response);

    MarketStore& m_store;
    MarketPageCache& m_cache;
    const MarketMailer& m_mailer;
    QString m_publicUrl;
    QStringList m_trustedProxies;
    bool m_benchmarkRoute;
};
