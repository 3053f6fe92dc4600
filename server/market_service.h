#pragma once

#include "market_config.h"
#include "market_mailer.h"
#include "market_page_cache.h"
#include "market_store.h"

#include "bounded_http_server.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <string>

// The market's routes: turns HTTP requests into store operations and their outcomes into
// statuses and records.
class MarketService {
public:
    // signInCapacity: sign-ins that may be under way at once (checking or hashing a secret, or
    // waiting for a hashing slot); more are answered 503 at once, so that they never hold the
    // workers that everything else needs.
    MarketService(MarketStore& store, MarketPageCache& cache, const MarketMailer& mailer,
                  QString publicUrl, QStringList trustedProxies, bool benchmarkRoute,
                  int signInCapacity);

    // The sign-ins a server with this many workers lets in at once: enough to keep every
    // hashing slot busy with a few waiting, never more than a quarter of the workers.
    static int signInCapacityFor(int workers);

    void handle(const HttpRequest& request, HttpResponse& response);

    // The path as it may be written to a log: tokens in it are masked, control characters
    // escaped, long paths cut.
    static std::string loggablePath(const std::string& path);

    // The fixed page of the benchmark route: 30 items shaped like a market page.
    static std::string fixedPage();

private:
    struct Route;
    void route(const HttpRequest& request, HttpResponse& response);
    std::optional<qint64> signedInUser(const HttpRequest& request);
    // The signed-in user, or none after answering 401.
    std::optional<qint64> signedInOr401(const HttpRequest& request, HttpResponse& response);
    QString clientAddress(const HttpRequest& request) const;

    void status(const HttpRequest& request, HttpResponse& response);
    void loginOrSignup(const HttpRequest& request, HttpResponse& response);
    // The link's page (GET, HEAD: changes nothing) and its button's request (POST: creates the
    // account).
    void verificationPage(const std::string& token, HttpResponse& response);
    void verify(const std::string& token, HttpResponse& response);
    void appVersion(HttpResponse& response);
    void market(const std::vector<std::string>& segments, HttpResponse& response);
    void search(const HttpRequest& request, const std::vector<std::string>& segments,
                HttpResponse& response);
    // The page under the key from the cache, or made and kept there.
    void sendPage(const std::string& key, HttpResponse& response,
                  const std::function<swipeloom_api::MarketSchemeTransMetaDataResp()>& make);
    void download(const HttpRequest& request, const std::string& uuid, HttpResponse& response);
    void preview(const HttpRequest& request, const std::string& uuid, HttpResponse& response);
    // 200 with the scheme's SchemeForDownload record, or 404 when there is none.
    static void sendScheme(const std::optional<StoredScheme>& scheme, HttpResponse& response);
    void like(const HttpRequest& request, const std::string& uuid, const std::string& action,
              HttpResponse& response);
    // /scheme/user/{type} and /scheme/user/{type}/{page}/{size}.
    void userList(const HttpRequest& request, const std::vector<std::string>& segments,
                  HttpResponse& response);
    void userLikes(const HttpRequest& request, HttpResponse& response);
    void upload(const HttpRequest& request, HttpResponse& response);
    void share(const HttpRequest& request, const std::string& uuid, HttpResponse& response);
    // An author's own upload: unshare or delete.
    void takeBack(const HttpRequest& request, const std::string& uuid, bool remove,
                  HttpResponse& response);
    void displayName(const HttpRequest& request, HttpResponse& response);
    void setDisplayName(const HttpRequest& request, HttpResponse& response);
    void report(const HttpRequest& request, const std::string& uuid, HttpResponse& response);
    // The scheme's versions, newest first, for whoever may download it.
    void versions(const HttpRequest& request, const std::string& uuid, HttpResponse& response);
    // What the market has of the schemes the client holds; signed in or not (an author also
    // hears of their own private schemes).
    void updates(const HttpRequest& request, HttpResponse& response);

    MarketStore& m_store;
    MarketPageCache& m_cache;
    const MarketMailer& m_mailer;
    QString m_publicUrl;
    QStringList m_trustedProxies;
    bool m_benchmarkRoute;
    const int m_signInCapacity;
    std::atomic<int> m_signInsUnderWay{0};
};
