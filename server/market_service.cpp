/*
 * Answers the market's HTTP requests. A request enters through handle, is matched by path and
 * method in route, and ends in one handler that checks the input, asks the store and writes a
 * status with JSON, HTML or plain text. Handlers refuse bad input by throwing, and handle turns
 * exceptions into error answers. Market and search pages share a cache whose entries belong to a
 * generation, which has to be read before the page is queried. Sign-ins under way are counted in
 * an atomic shared by the workers, so that password hashing cannot occupy them all.
 */
#include "market_service.h"

#include "market_crypto.h"
#include "market_requests.h"
#include "market_search.h"
#include "swipeloom_api/community_rules.h"
#include "swipeloom_api/models/login_success.h"
#include "swipeloom_api/models/scheme_for_download.h"

#include <QHostAddress>
#include <cstdio>
#include <malloc.h>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* jsonType = "application/json; charset=utf-8";
constexpr const char* textType = "text/plain; charset=utf-8";
constexpr const char* htmlType = "text/html; charset=utf-8";
// Used by both upload and share, so that the two refusals read the same.
constexpr const char* hiddenMessage =
    "the market's operator has hidden this scheme: it can be kept privately, not shared";

// Takes text that is JSON already: cached pages and bodies written by hand go out without being
// parsed or dumped again.
void sendJson(HttpResponse& response, int status, const std::string& body) {
    response.status = status;
    response.setContent(body, jsonType);
}

void sendJson(HttpResponse& response, int status, const Json& json) {
    sendJson(response, status, json.dump());
}

// Error answers are short plain text starting with "error:": no JSON reader takes them for a
// record, so no status can be mistaken for a success.
void sendError(HttpResponse& response, int status, const std::string& message) {
    response.status = status;
    response.setContent("error: " + message + "\n", textType);
}

void sendEmpty(HttpResponse& response, int status) {
    response.status = status;
    response.body.clear();
}

bool isGet(const HttpRequest& request) {
    return request.method == "GET" || request.method == "HEAD";
}

// Malformed UTF-8 does not fail here: fromUtf8 puts U+FFFD in its place, and the check that
// follows, such as canonicalUuid, has to refuse the result.
QString text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The three texts go into the HTML as they are, without escaping. Callers may pass fixed texts
// only, never anything taken from a request.
std::string page(const char* title, const char* message, const char* form = "") {
    return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width\">\n"
                       "<meta name=\"referrer\" content=\"no-referrer\">\n<title>") +
           title + " - Swipeloom market</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n<p>" +
           message + "</p>\n" + form + "</body>\n</html>\n";
}

// The verification pages carry (or answer) a link's secret: never cached, never passed on.
void privatePage(HttpResponse& response, int status, std::string html) {
    response.status = status;
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setContent(std::move(html), htmlType);
}

} // namespace

// The sign-in capacity is raised to at least 1, since with 0 the test in loginOrSignup would
// refuse every sign-in.
MarketService::MarketService(MarketStore& store, MarketPageCache& cache, const MarketMailer& mailer,
                             QString publicUrl, QStringList trustedProxies, bool benchmarkRoute,
                             int signInCapacity)
    : m_store(store)
    , m_cache(cache)
    , m_mailer(mailer)
    , m_publicUrl(std::move(publicUrl))
    , m_trustedProxies(std::move(trustedProxies))
    , m_benchmarkRoute(benchmarkRoute)
    , m_signInCapacity(std::max(1, signInCapacity)) {}

// About a quarter of the workers, but no more than three sign-ins for each hashing slot, and at
// least 1 worker's worth. With 16 workers and 2 slots it is min(6, 4) = 4; with 2 workers, 2 / 4
// is 0 and becomes 1.
int MarketService::signInCapacityFor(int workers) {
    return std::min(MarketCrypto::hashingSlots() * 3, std::max(1, workers / 4));
}

// The catch blocks for particular types have to stand before the one for std::exception:
// BadRequest, for one, derives from it and would otherwise be answered 500 instead of 400.
void MarketService::handle(const HttpRequest& request, HttpResponse& response) {
    try {
        route(request, response);
    } catch (const BadRequest& error) {
        sendError(response, 400, error.what());
    } catch (const AccountGone&) {
        // Deleted or blocked while the request was under way: it is answered as it would be a
        // moment later.
        response = HttpResponse{};
        sendError(response, 401, "sign in first");
    } catch (const QueryCancelled& error) {
        // Nobody reads this answer; the line tells the operator where the work went.
        std::fprintf(stderr, "swipeloom-market: %s %s: its client left: %s\n",
                     request.method.c_str(), loggablePath(request.path).c_str(), error.what());
        // A fresh response drops whatever the handler had set before the throw, so no header or
        // half-made body of the abandoned answer goes out with the error.
        response = HttpResponse{};
        response.closeConnection = true;
        sendError(response, 503, "the request was given up");
    } catch (const QueryTimedOut& error) {
        std::fprintf(stderr, "swipeloom-market: %s %s: %s\n", request.method.c_str(),
                     loggablePath(request.path).c_str(), error.what());
        response = HttpResponse{};
        sendError(response, 503,
                  "this search takes the market too long; try a longer or rarer text");
    } catch (const DatabaseUnavailable& error) {
        // Busy or out of reach for the moment: the client is told to come back, not that the
        // server failed.
        std::fprintf(stderr, "swipeloom-market: %s %s: database unavailable: %s\n",
                     request.method.c_str(), loggablePath(request.path).c_str(), error.what());
        // The reset has to come before setHeader; done afterwards it would throw Retry-After away.
        response = HttpResponse{};
        response.setHeader("Retry-After", "1");
        sendError(response, 503, "the database is busy; retry in a moment");
    } catch (const std::exception& error) {
        // The detail is for the operator; the client learns only that it failed.
        std::fprintf(stderr, "swipeloom-market: %s %s failed: %s\n", request.method.c_str(),
                     loggablePath(request.path).c_str(), error.what());
        response = HttpResponse{};
        sendError(response, 500, "internal server error");
    }
}

// Makes a path fit for a single log line: the secret of a verification link is hidden, unprintable
// bytes are escaped and the length is bounded.
std::string MarketService::loggablePath(const std::string& path) {
    std::string shown = path;
    static const std::string verify = "/auth/verify/";
    // Whoever holds the token can finish the sign-up, so everything after the prefix is replaced
    // before the path is written out.
    if (shown.compare(0, verify.size(), verify) == 0) {
        shown = verify + "***";
    }
    std::string result;
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        // Escaping blanks and control bytes keeps a line break in a path from starting a new log
        // line. The percent sign is escaped too, so that escapes made here differ from those the
        // client sent: "a b" is shown as a%20b, while a literal a%20b is shown as a%2520b.
        if (byte <= 0x20 || byte >= 0x7F || c == '%') {
            // Room for the percent sign, two hex digits and the terminating NUL.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            result += escaped;
        } else {
            result += c;
        }
        // Tested after a whole byte was added, so an escape is never cut in half. The text stops
        // at 201 to 203 characters, before the dots.
        if (result.size() > 200) {
            result += "...";
            break;
        }
    }
    return result;
}

// The page is built on the first call and kept. C++ initialises a local static once even when
// several threads arrive together, and each call returns a copy. Neither the database nor the page
// cache takes part.
std::string MarketService::fixedPage() {
    static const std::string body = [] {
        std::vector<swipeloom_api::MarketSchemeTransMetaData> items;
        // Every value follows from i, so the page is the same in every process: item 7 has the id
        // 100007, a uuid ending in 000000000007 and the numbers 993 and 493.
        for (int i = 0; i < 30; ++i) {
            items.emplace_back(
                100000 + i,
                QString(u"# Scheme %1\n\nThree-finger swipes switch workspaces, four-finger "
                        "pinches show the launcher and a tap on five fingers locks the screen. "_s)
                    .arg(i),
                u"00000000-0000-1000-8000-%1"_s.arg(i, 12, 10, QChar(u'0')),
                u"Benchmark scheme %1"_s.arg(i), 1000 - i, 500 - i);
        }
        return swipeloom_api::MarketSchemeTransMetaDataResp(true, std::move(items)).toJson().dump();
    }();
    return body;
}

// Finds the address that the sign-in limits and the download are told about. A client can write
// anything into X-Forwarded-For, so the header is read only when the peer itself is one of
// m_trustedProxies.
QString MarketService::clientAddress(const HttpRequest& request) const {
    // An IPv4 address can arrive in its IPv6-mapped form, with ::ffff: before it. Both forms are
    // brought to plain IPv4, so that one client does not appear under two addresses and a proxy is
    // recognised either way.
    const auto normalised = [](const QString& text) {
        QHostAddress address(text);
        bool mapped = false;
        const quint32 ipv4 = address.toIPv4Address(&mapped);
        if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol) {
            address = QHostAddress(ipv4);
        }
        return address;
    };
    const QHostAddress peer = normalised(text(request.remoteAddress));
    // Addresses are compared as text, so the entries of m_trustedProxies must be spelled the way
    // QHostAddress::toString writes them.
    if (m_trustedProxies.isEmpty() || !m_trustedProxies.contains(peer.toString())) {
        return peer.toString();
    }
    // Behind trusted proxies the client is the last address they did not add themselves.
    QStringList hops;
    // The header may occur more than once; its values are joined into one list in the order
    // headerValues gives them.
    for (const std::string& value : request.headerValues("X-Forwarded-For")) {
        hops += text(value).split(u',');
    }
    // The walk goes from the right because each proxy appends the address it saw. With "A, B, P1"
    // from the peer P2, where P1 and P2 are in the list, P1 is skipped and B is returned; A, which
    // the client may have made up, is never looked at.
    for (auto hop = hops.crbegin(); hop != hops.crend(); ++hop) {
        const QHostAddress address = normalised(hop->trimmed());
        // An empty or unreadable entry ends the walk, since what stands to its left cannot be
        // relied on. The peer's address is then the answer, as it is when the header is absent or
        // names only listed proxies.
        if (address.isNull()) {
            break;
        }
        if (!m_trustedProxies.contains(address.toString())) {
            return address.toString();
        }
    }
    return peer.toString();
}

// A missing header, another authorization scheme and a token the store does not accept all give
// nullopt. Handlers that need an account turn that into 401, the others go on without a user.
std::optional<qint64> MarketService::signedInUser(const HttpRequest& request) {
    const std::string header = request.header("Authorization");
    static const std::string scheme = "bearer ";
    // Refuses a header with nothing after "bearer " as well, and keeps header[i] in the loop below
    // within range.
    if (header.size() <= scheme.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        // The scheme's name is compared without regard to letter case, as HTTP requires; the token
        // after it is left as it came, apart from white space at its ends.
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) {
            return std::nullopt;
        }
    }
    return m_store.authenticate(text(header.substr(scheme.size())).trimmed());
}

// The path is matched first and the method second, so a known path asked with the wrong method
// gets 405 with the allowed ones, and only an unknown path gets 404.
void MarketService::route(const HttpRequest& request, HttpResponse& response) {
    const std::vector<std::string>& s = request.segments;
    // nullptr in a pattern stands for any one segment, which the handler has to check itself. The
    // number of segments must match exactly, and this is what makes fixed indexes such as s[3]
    // valid in the branches below and in the handlers they call.
    const auto is = [&s](std::initializer_list<const char*> pattern) {
        if (s.size() != pattern.size()) {
            return false;
        }
        std::size_t i = 0;
        for (const char* part : pattern) {
            if (part && s[i] != part) {
                return false;
            }
            ++i;
        }
        return true;
    };
    // A route matched by its path but asked with another method.
    const auto wrongMethod = [&response](const char* allowed) {
        response.setHeader("Allow", allowed);
        sendError(response, 405, std::string("use ") + allowed);
    };
    const bool get = isGet(request);
    const bool post = request.method == "POST";
    // Routes whose GET changes something (a like, a counted download) take no HEAD: a HEAD must
    // change nothing, yet its answer must be the one the GET would give, and that answer (204 or
    // 409, a counted copy) exists only once the change is made. Guessing it would be a lie.
    const bool changingGet = request.method == "GET";

    if (is({"auth", "status"})) {
        get ? status(request, response) : wrongMethod("GET");
    } else if (is({"auth", "login_or_signup"})) {
        post ? loginOrSignup(request, response) : wrongMethod("POST");
    } else if (is({"auth", "display-name"})) {
        get    ? displayName(request, response)
        : post ? setDisplayName(request, response)
               : wrongMethod("GET, POST");
    } else if (is({"auth", "verify", nullptr})) {
        // Mail scanners open links: only the page's button, a POST, creates the account.
        get    ? verificationPage(s[2], response)
        : post ? verify(s[2], response)
               : wrongMethod("GET, POST");
    } else if (is({"system", "app-version"})) {
        get ? appVersion(response) : wrongMethod("GET");
    } else if (m_benchmarkRoute && is({"system", "benchmark-page"})) {
        // With m_benchmarkRoute off this branch is not taken and the path ends in the 404 at the
        // bottom, like any unknown route.
        get ? sendJson(response, 200, fixedPage()) : wrongMethod("GET");
    } else if (is({"scheme", "market", nullptr, nullptr, nullptr})) {
        get ? market(s, response) : wrongMethod("GET");
    } else if (is({"scheme", "search", nullptr, nullptr, nullptr, nullptr})) {
        get ? search(request, s, response) : wrongMethod("GET");
    } else if (is({"scheme", "download", nullptr})) {
        changingGet ? download(request, s[2], response) : wrongMethod("GET");
    } else if (is({"scheme", "preview", nullptr})) {
        get ? preview(request, s[2], response) : wrongMethod("GET");
    } else if (is({"scheme", "like", nullptr, nullptr})) {
        changingGet ? like(request, s[2], s[3], response) : wrongMethod("GET");
    } else if (is({"scheme", "user", nullptr}) ||
               is({"scheme", "user", nullptr, nullptr, nullptr})) {
        // The two patterns are the list without a page and the list with page and size; userList
        // tells them apart by the number of segments.
        get ? userList(request, s, response) : wrongMethod("GET");
    } else if (is({"scheme", "user-likes"})) {
        get ? userLikes(request, response) : wrongMethod("GET");
    } else if (is({"scheme", "upload"})) {
        post ? upload(request, response) : wrongMethod("POST");
    } else if (is({"scheme", "share", nullptr})) {
        post ? share(request, s[2], response) : wrongMethod("POST");
    } else if (is({"scheme", "unshare", nullptr})) {
        // One handler serves this route and the next: false calls unshare in the store, true calls
        // removeOwn.
        post ? takeBack(request, s[2], false, response) : wrongMethod("POST");
    } else if (is({"scheme", "delete", nullptr})) {
        post ? takeBack(request, s[2], true, response) : wrongMethod("POST");
    } else if (is({"scheme", "report", nullptr})) {
        post ? report(request, s[2], response) : wrongMethod("POST");
    } else if (is({"scheme", "versions", nullptr})) {
        get ? versions(request, s[2], response) : wrongMethod("GET");
    } else if (is({"scheme", "updates"})) {
        post ? updates(request, response) : wrongMethod("POST");
    } else {
        sendError(response, 404, "no such route");
    }
}

void MarketService::status(const HttpRequest& request, HttpResponse& response) {
    if (signedInUser(request)) {
        sendEmpty(response, 204);
    } else {
        sendError(response, 401, "not signed in");
    }
}

// One route for signing in and signing up. The cheap refusals come first (no free place, too many
// attempts), and the costly hashing only after them. An address with an account gets a token or a
// refusal; an address without one gets a verification message, and the client has to sign in again
// once the account was confirmed.
void MarketService::loginOrSignup(const HttpRequest& request, HttpResponse& response) {
    const MarketRequests::Login login = MarketRequests::readLogin(request.body);
    // A place among the sign-ins under way, or an answer at once: a worker never waits here
    // for a hashing slot behind a queue of others.
    if (++m_signInsUnderWay > m_signInCapacity) {
        // The count was raised and compared in one atomic step, so two workers cannot both take
        // the last place. With a capacity of 4 the fifth request sees 5, gives its count back here
        // and is refused.
        --m_signInsUnderWay;
        response.setHeader("Retry-After", "1");
        response.closeConnection = true;
        sendError(response, 503, "too many sign-ins at once; retry in a moment");
        return;
    }
    // Gives the place back on every way out below, exceptions included. It is set up only after
    // the refusal above, which has lowered the count itself; one place must not be given back
    // twice.
    struct Leave {
        std::atomic<int>& count;
        ~Leave() { --count; }
    } leave{m_signInsUnderWay};
    // 0 lets the attempt go on; any other number is the wait in seconds, as Retry-After expects
    // it.
    if (const int wait = m_store.countLoginAttempt(login.email, clientAddress(request))) {
        response.setHeader("Retry-After", std::to_string(wait));
        sendError(response, 429, "too many sign-in attempts; retry later");
        return;
    }
    if (const std::optional<AccountRow> account = m_store.findAccount(login.email)) {
        // The secret is checked first: without it nobody learns whether the account is
        // blocked.
        if (!MarketCrypto::verifySecret(account->secretHash, login.secret)) {
            // Counted in addition to the attempt above, and only for an address that has an
            // account.
            m_store.countWrongSecret(login.email, clientAddress(request));
            sendError(response, 401, "wrong password");
            return;
        }
        if (account->blocked) {
            sendError(response, 403, "this account is blocked");
            return;
        }
        std::optional<QString> newHash;
        // The secret is at hand in plain form only during a sign-in, so this is the moment to
        // renew an outdated hash. It happens after the secret was verified; without a new hash,
        // signIn is given nullopt.
        if (MarketCrypto::needsRehash(account->secretHash)) {
            newHash = MarketCrypto::hashSecret(login.secret);
        }
        // The account is looked at again where the token is issued: it may have been blocked
        // or deleted while the secret was checked.
        const MarketStore::SignIn signIn = m_store.signIn(account->id, newHash);
        switch (signIn.outcome) {
        case MarketStore::SignInOutcome::signedIn:
            sendJson(response, 200, swipeloom_api::LoginSuccess(signIn.token).toJson());
            break;
        case MarketStore::SignInOutcome::blocked:
            sendError(response, 403, "this account is blocked");
            break;
        case MarketStore::SignInOutcome::gone:
            sendError(response, 403, "this account was deleted");
            break;
        }
        return;
    }
    // Verification messages are limited by the address they go to, from wherever they are
    // asked for: nobody can flood one mailbox.
    if (const int wait = m_store.countSignupMessage(login.email)) {
        response.setHeader("Retry-After", std::to_string(wait));
        sendError(response, 429, "too many verification messages to this address; retry later");
        return;
    }
    // What is kept with the token is the hash, never the password itself. The account comes into
    // being later, when verify hands the token back to the store.
    const QString token = m_store.createSignup(login.email, MarketCrypto::hashSecret(login.secret));
    try {
        m_mailer.sendVerification(login.email, m_publicUrl + u"/auth/verify/"_s + token);
    } catch (const std::exception& error) {
        // The token was to reach its owner only through the message. With that unsent, the sign-up
        // is withdrawn rather than left pending with no one able to confirm it.
        m_store.dropSignup(token);
        std::fprintf(stderr, "swipeloom-market: the verification message was not sent: %s\n",
                     error.what());
        sendError(response, 500, "the verification message could not be sent");
        return;
    }
    // The request was to sign in, and there is still no account to sign in to: the answer stays an
    // error although the message went out.
    sendError(response, 404, "no account for this e-mail yet; a verification link was sent");
}

namespace {

const char* const invalidLinkTitle = "Link not valid";
// The 24 hours are only words here. The token's lifetime is applied by the store, so the two have
// to be changed together.
const char* const invalidLinkText = "This link is unknown, already used or older than 24 hours. "
                                    "Sign in from Swipeloom again to get a new one.";

} // namespace

// Only asks whether the sign-up is pending and leaves it so; the token is used up, if at all, by
// the POST that the button sends to verify.
void MarketService::verificationPage(const std::string& token, HttpResponse& response) {
    if (!m_store.signupPending(text(token))) {
        privatePage(response, 404, page(invalidLinkTitle, invalidLinkText));
        return;
    }
    // The form posts to the page's own address, whatever prefix a proxy put before it.
    privatePage(response, 200,
                page("Create your account",
                     "Someone, hopefully you, asked for a Swipeloom market account for this "
                     "e-mail address. Nothing is created until you press the button.",
                     "<form method=\"post\">\n<button type=\"submit\">Create my "
                     "account</button>\n</form>\n"));
}

// Does not rely on the page having been shown: the token may have been used or have expired since
// then, so the store judges it again.
void MarketService::verify(const std::string& token, HttpResponse& response) {
    switch (m_store.verifySignup(text(token))) {
    case MarketStore::VerifyOutcome::created:
        privatePage(response, 200,
                    page("Account created", "Your Swipeloom market account is ready. Sign in from "
                                            "Swipeloom with the same e-mail and password."));
        break;
    case MarketStore::VerifyOutcome::alreadyExists:
        // Answered 200, not as an error, because the account the visitor wanted exists.
        privatePage(response, 200,
                    page("Already done", "This e-mail address already has a Swipeloom market "
                                         "account. Sign in from Swipeloom."));
        break;
    case MarketStore::VerifyOutcome::invalid:
        privatePage(response, 404, page(invalidLinkTitle, invalidLinkText));
        break;
    }
}

void MarketService::appVersion(HttpResponse& response) {
    if (const auto version = m_store.appVersion()) {
        sendJson(response, 200, version->toJson());
    } else {
        sendError(response, 404, "no version has been published");
    }
}

namespace {

// The largest page a client may ask for, and also the length of the list that userList sends when
// no page is named.
constexpr int maxPageSize = 100;

// The order, page and size of a market or search path (its segments 2, 3 and 4), and the key of
// its page in the cache.
struct PageRequest {
    // Everything a page depends on has to be part of key. A field added here and left out of it
    // would let the cache serve one request's page to another.
    MarketSort sort;
    qint64 page;
    int size;
    std::string key;
};

// The page number and the page size of a path's two segments.
std::pair<qint64, int> pageAndSize(const std::string& pageSegment, const std::string& sizeSegment) {
    // nonNegative gives -1 for anything but plain digits, so the comparisons below catch letters,
    // signs and numbers that are too long along with values out of range.
    const qint64 page = MarketRequests::nonNegative(pageSegment);
    const qint64 size = MarketRequests::nonNegative(sizeSegment);
    if (page < 0) {
        throw BadRequest("the page must be a whole number from 0");
    }
    if (size < 1 || size > maxPageSize) {
        throw BadRequest("the page size must be from 1 to " + std::to_string(maxPageSize));
    }
    // The cast loses nothing, as size is between 1 and maxPageSize here.
    return {page, static_cast<int>(size)};
}

// Reads segments 2 to 4 without checking that they exist: it may be called only for routes that
// have at least five segments, as market and search do.
PageRequest pageRequestOf(const std::vector<std::string>& segments) {
    static const std::map<std::string, MarketSort> sorts{
        {"recommend", MarketSort::recommend},
        {"updated", MarketSort::updated},
        {"likes", MarketSort::likes},
        {"downloads", MarketSort::downloads},
    };
    const auto sort = sorts.find(segments[2]);
    if (sort == sorts.end()) {
        throw BadRequest("the order must be recommend, updated, likes or downloads");
    }
    const auto [page, size] = pageAndSize(segments[3], segments[4]);
    // The key is built from the parsed numbers, not from the text sent, so that spellings of one
    // number with leading zeros share an entry: likes, 007 and 20 give likes/7/20.
    return {sort->second, page, size,
            segments[2] + '/' + std::to_string(page) + '/' + std::to_string(size)};
}

// Pages larger than this give the memory made free by making them back to the system.
constexpr std::size_t trimAfterPageBytes = 1024 * 1024;

} // namespace

void MarketService::market(const std::vector<std::string>& segments, HttpResponse& response) {
    const PageRequest request = pageRequestOf(segments);
    // The function runs only when the cache does not have the page, and always before sendPage
    // returns, so capturing by reference is sound.
    sendPage(request.key, response,
             [&] { return m_store.marketPage(request.sort, request.page, request.size); });
}

void MarketService::search(const HttpRequest& http, const std::vector<std::string>& segments,
                           HttpResponse& response) {
    const PageRequest request = pageRequestOf(segments);
    // Throws for an invalid text before the cache is asked, so such texts never become keys. The
    // text is put last in the key, where a slash inside it cannot be taken for the end of the
    // order, page or size.
    const QString text = MarketSearch::queryText(segments[5]);
    // Market pages' keys start with the name of an order, which "search:" is not: the two never
    // collide. Texts that differ only in letter case share their pages.
    sendPage("search:" + request.key + '/' + text.toStdString(), response, [&] {
        return m_store.searchPage(request.sort, request.page, request.size, text,
                                  http.clientGone.get());
    });
}

void MarketService::sendPage(
    const std::string& key, HttpResponse& response,
    const std::function<swipeloom_api::MarketSchemeTransMetaDataResp()>& make) {
    // Has to come before the generation is read. The other way round, a page from before the
    // change could still be found under the old generation.
    if (m_store.database().changedElsewhere()) {
        m_cache.invalidate();
    }
    // The generation is read before the query: a change that commits meanwhile makes the
    // page stale, and a new generation that it will never be served in.
    const std::uint64_t generation = m_cache.generation();
    // The shared pointer keeps the text alive until it has been sent, even if the cache drops the
    // entry meanwhile; being const, it can be read by several workers at once.
    std::shared_ptr<const std::string> body = m_cache.find(key, generation);
    if (!body) {
        // If make throws, for instance because the query was cancelled or timed out, control
        // leaves before store, and nothing of the failed page is cached.
        body = std::make_shared<const std::string>(make().toJson().dump());
        m_cache.store(key, generation, body);
#ifdef __GLIBC__
        // A large page is made of many pieces too small to be returned to the system one by
        // one (its descriptions as rows, records and JSON): freed, they stay in the heap of the
        // worker that made it, and every worker's heap would keep as much. Such pages are made
        // rarely (the cache serves them afterwards), so handing the free memory back then costs
        // little.
        if (body->size() > trimAfterPageBytes) {
            // malloc_trim belongs to glibc, hence the condition around this block. Leaving it out
            // changes only how much memory the process holds, not the answer.
            malloc_trim(0);
        }
#endif
    }
    sendJson(response, 200, *body);
}

void MarketService::download(const HttpRequest& request, const std::string& uuid,
                             HttpResponse& response) {
    // The uuid comes back in lower case, so a scheme is found whatever letter case the path uses.
    const QString id = MarketRequests::canonicalUuid(text(uuid));
    if (id.isEmpty()) {
        throw BadRequest("not a UUID");
    }
    // A stale or foreign token downloads as nobody in particular, and so does one whose account
    // is deleted or blocked while the download is under way.
    std::optional<StoredScheme> scheme;
    // AccountGone is caught here, before it can reach handle, which would answer 401. The second
    // call passes no user, so it does not depend on any account.
    try {
        scheme = m_store.download(id, signedInUser(request), clientAddress(request));
    } catch (const AccountGone&) {
        scheme = m_store.download(id, std::nullopt, clientAddress(request));
    }
    sendScheme(scheme, response);
}

// Unlike download it passes no client address, and an AccountGone thrown here goes on to handle
// and becomes a 401.
void MarketService::preview(const HttpRequest& request, const std::string& uuid,
                            HttpResponse& response) {
    const QString id = MarketRequests::canonicalUuid(text(uuid));
    if (id.isEmpty()) {
        throw BadRequest("not a UUID");
    }
    sendScheme(m_store.preview(id, signedInUser(request)), response);
}

void MarketService::sendScheme(const std::optional<StoredScheme>& scheme, HttpResponse& response) {
    // The last step of both download and preview. Whatever the store's reason for returning
    // nothing, the client gets the same 404.
    if (!scheme) {
        sendError(response, 404, "no such scheme");
        return;
    }
    SchemeForDownload::Gestures gestures;
    // The bindings are kept as JSON text and are rebuilt one by one before they are sent. Text
    // that does not parse throws, and handle answers 500 instead of sending a scheme with bindings
    // left out.
    for (const Json& element : Json::parse(scheme->gestures.toStdString())) {
        gestures.push_back(GestureProp::parse(element));
    }
    const SchemeForDownload record(scheme->uuid, scheme->name, scheme->shared, scheme->description,
                                   std::move(gestures), scheme->version);
    sendJson(response, 200, record.toJson());
}

// The order of the checks decides the answer: without a valid token it is 401, even if the uuid or
// the action is wrong too.
void MarketService::like(const HttpRequest& request, const std::string& uuid,
                         const std::string& action, HttpResponse& response) {
    const std::optional<qint64> user = signedInUser(request);
    if (!user) {
        sendError(response, 401, "sign in first");
        return;
    }
    const QString id = MarketRequests::canonicalUuid(text(uuid));
    if (id.isEmpty()) {
        throw BadRequest("not a UUID");
    }
    if (action != "like" && action != "unlike") {
        throw BadRequest("the action must be like or unlike");
    }
    // Only the two allowed words get this far, so a false comparison means unlike.
    switch (m_store.like(*user, id, action == "like")) {
    case MarketStore::LikeOutcome::changed:
        sendEmpty(response, 204);
        break;
    // Asking twice is reported, not passed over: the first like gives 204 and the second 409, and
    // so does an unlike of something not liked.
    case MarketStore::LikeOutcome::alreadySo:
        sendError(response, 409, action == "like" ? "already liked" : "not liked");
        break;
    case MarketStore::LikeOutcome::notFound:
        sendError(response, 404, "no such scheme");
        break;
    }
}

void MarketService::userList(const HttpRequest& request, const std::vector<std::string>& segments,
                             HttpResponse& response) {
    const std::optional<qint64> user = signedInUser(request);
    if (!user) {
        sendError(response, 401, "sign in first");
        return;
    }
    static const std::map<std::string, UserListType> types{
        {"uploaded", UserListType::uploaded},
        {"downloaded", UserListType::downloaded},
        {"liked", UserListType::liked},
    };
    const auto found = types.find(segments[2]);
    if (found == types.end()) {
        throw BadRequest("the list must be uploaded, downloaded or liked");
    }
    // With five segments the answer is the page object's own JSON; the older form below sends a
    // bare array of the items.
    if (segments.size() == 5) {
        const auto [page, size] = pageAndSize(segments[3], segments[4]);
        sendJson(response, 200, m_store.userList(*user, found->second, page, size).toJson());
        return;
    }
    // The list without a page (as older clients ask for it): its newest entries, as many as
    // the largest page holds, so that no answer's cost grows with what the account holds.
    const auto newest = m_store.userList(*user, found->second, 0, maxPageSize);
    // Json::array() is needed for an account without entries: a default Json is null and would be
    // sent as null instead of [].
    Json list = Json::array();
    for (const auto& item : newest.items()) {
        list.push_back(item.toJson());
    }
    sendJson(response, 200, list);
}

// Without a valid token the answer is 200 with an empty array, not 401 as for userList, so a
// client can ask before anyone has signed in.
void MarketService::userLikes(const HttpRequest& request, HttpResponse& response) {
    Json ids = Json::array();
    if (const std::optional<qint64> user = signedInUser(request)) {
        for (const qint64 id : m_store.userLikes(*user)) {
            ids.push_back(id);
        }
    }
    sendJson(response, 200, ids);
}

void MarketService::upload(const HttpRequest& request, HttpResponse& response) {
    const std::optional<qint64> user = signedInUser(request);
    if (!user) {
        sendError(response, 401, "sign in first");
        return;
    }
    // Read only after the account is known, so a request without a valid token is not parsed at
    // all. A body that breaks the rules throws here, and the store sees none of it.
    const SchemeUpload scheme = MarketRequests::readUpload(request.body);
    // There is no default case: an outcome added to the enum needs its own answer here, or the
    // response would go out as it was before the switch.
    switch (m_store.upload(*user, scheme)) {
    case MarketStore::UploadOutcome::stored:
        sendEmpty(response, 204);
        break;
    case MarketStore::UploadOutcome::ownedByOther:
        sendError(response, 409, "this uuid belongs to another account");
        break;
    case MarketStore::UploadOutcome::nameTaken:
        // 423 keeps a taken name apart from a uuid that belongs to someone else, which gets 409,
        // so a client can tell from the status alone which of the two stands in the way.
        sendError(response, 423, "another scheme has this name");
        break;
    case MarketStore::UploadOutcome::hidden:
        sendError(response, 403, hiddenMessage);
        break;
    // The request is sound, but the account is full: no retry can succeed until it holds less.
    case MarketStore::UploadOutcome::tooManySchemes:
        sendError(response, 422,
                  "this account already holds " +
                      std::to_string(m_store.settings().schemesPerAccount) +
                      " schemes, the most the market keeps for one account: update one of them "
                      "instead");
        break;
    case MarketStore::UploadOutcome::tooManyBytes:
        sendError(response, 422,
                  "this account's schemes would take more than " +
                      std::to_string(m_store.settings().bytesPerAccount) +
                      " bytes, the most the market keeps for one account: shorten this or "
                      "another of its schemes");
        break;
    }
}

void MarketService::share(const HttpRequest& request, const std::string& uuid,
                          HttpResponse& response) {
    const std::optional<qint64> user = signedInUser(request);
    if (!user) {
        sendError(response, 401, "sign in first");
        return;
    }
    const QString id = MarketRequests::canonicalUuid(text(uuid));
    if (id.isEmpty()) {
        throw BadRequest("not a UUID");
    }
    switch (m_store.share(*user, id)) {
    case MarketStore::ShareOutcome::shared:
        sendEmpty(response, 204);
        break;
    case MarketStore::ShareOutcome::notFound:
        // No outcome tells a scheme of another account from one that does not exist; the wording
        // fits both.
        sendError(response, 404, "no such scheme of yours");
        break;
    case MarketStore::ShareOutcome::hidden:
        sendError(response, 403, hiddenMessage);
        break;
    }
}

namespace {

// A text member of a body; absent gives the empty text.
QString textMember(const Json& body, const char* key, bool required) {
    const auto found = body.find(key);
    // null counts as absent: with required false, {"text": null} gives the empty text just as {}
    // does. An empty string counts as present and passes even when required is true, so the caller
    // has to judge it.
    if (found == body.end() || found->is_null()) {
        if (required) {
            throw BadRequest(std::string("\"") + key + "\" is required");
        }
        return {};
    }
    if (!found->is_string()) {
        throw BadRequest(std::string("\"") + key + "\" must be a string");
    }
    return QString::fromStdString(found->get<std::string>());
}

// The uuid of a path segment, in lower case; not a UUID is a bad request.
QString uuidSegment(const std::string& segment) {
    const QString id = MarketRequests::canonicalUuid(text(segment));
    if (id.isEmpty()) {
        throw BadRequest("not a UUID");
    }
    return id;
}

} // namespace

// When it returns nullopt the 401 has been written already, and the caller must return without
// touching the response.
std::optional<qint64> MarketService::signedInOr401(const HttpRequest& request,
                                                   HttpResponse& response) {
    const std::optional<qint64> user = signedInUser(request);
    if (!user) {
        sendError(response, 401, "sign in first");
    }
    return user;
}

void MarketService::takeBack(const HttpRequest& request, const std::string& uuid, bool remove,
                             HttpResponse& response) {
    const std::optional<qint64> user = signedInOr401(request, response);
    if (!user) {
        return;
    }
    // Throws for a malformed uuid, but only after the sign-in check, so a request without an
    // account learns nothing beyond the 401.
    const QString id = uuidSegment(uuid);
    // Both calls answer with the same type of outcome, so everything after this is common to
    // unsharing and deleting.
    const MarketStore::AuthorOutcome outcome =
        remove ? m_store.removeOwn(*user, id) : m_store.unshare(*user, id);
    if (outcome == MarketStore::AuthorOutcome::done) {
        sendEmpty(response, 204);
    } else {
        sendError(response, 404, "no such scheme of yours");
    }
}

void MarketService::displayName(const HttpRequest& request, HttpResponse& response) {
    const std::optional<qint64> user = signedInOr401(request, response);
    if (!user) {
        return;
    }
    sendJson(response, 200, Json{{"displayName", m_store.displayName(*user).toStdString()}});
}

void MarketService::setDisplayName(const HttpRequest& request, HttpResponse& response) {
    const std::optional<qint64> user = signedInOr401(request, response);
    if (!user) {
        return;
    }
    using swipeloom_api::DisplayNameRules;
    // The name is normalised before it is judged, and the same text is then handed to the store:
    // what was checked is what is kept. An empty displayName gets past textMember and is left to
    // problemOf.
    const QString name = DisplayNameRules::normalised(
        textMember(MarketRequests::readObject(request.body), "displayName", true));
    if (const auto problem = DisplayNameRules::problemOf(name);
        problem != DisplayNameRules::Problem::none) {
        throw BadRequest(DisplayNameRules::message(problem).toStdString());
    }
    // Whether the name is free is learned from the attempt to set it. Asked beforehand, the answer
    // could be out of date by the time of the change.
    switch (m_store.setDisplayName(*user, name)) {
    case MarketStore::DisplayNameOutcome::set:
        sendEmpty(response, 204);
        break;
    case MarketStore::DisplayNameOutcome::taken:
        sendError(response, 409, "another account has this display name");
        break;
    }
}

// Everything about the request is checked before the store is asked: the account, the uuid, the
// body, the reason and the note, in this order. The first failure decides the answer.
void MarketService::report(const HttpRequest& request, const std::string& uuid,
                           HttpResponse& response) {
    const std::optional<qint64> user = signedInOr401(request, response);
    if (!user) {
        return;
    }
    const QString id = uuidSegment(uuid);
    const Json body = MarketRequests::readObject(request.body);
    const std::optional<swipeloom_api::ReportReason> reason =
        swipeloom_api::reportReasonByName(textMember(body, "reason", true));
    if (!reason) {
        throw BadRequest("the reason must be harmful, misleading, offensive, spam or other");
    }
    // The text is optional. An absent one becomes the empty text and is still judged by problemOf,
    // together with the reason.
    const QString note = swipeloom_api::ReportRules::normalised(textMember(body, "text", false));
    if (const QString problem = swipeloom_api::ReportRules::problemOf(*reason, note);
        !problem.isEmpty()) {
        throw BadRequest(problem.toStdString());
    }
    // The store is given the name that nameOf has for the reason, not the client's own text.
    switch (m_store.report(*user, id, swipeloom_api::nameOf(*reason), note)) {
    case MarketStore::ReportOutcome::taken:
        sendEmpty(response, 204);
        break;
    case MarketStore::ReportOutcome::notFound:
        sendError(response, 404, "no such scheme in the market");
        break;
    case MarketStore::ReportOutcome::ownScheme:
        sendError(response, 403, "this is your own scheme: unshare or delete it instead");
        break;
    case MarketStore::ReportOutcome::alreadyReported:
        sendError(response, 409, "you have reported this scheme already");
        break;
    case MarketStore::ReportOutcome::dailyLimit:
        // One day in seconds, a fixed value that is not worked out from the time of the earlier
        // reports.
        response.setHeader("Retry-After", "86400");
        sendError(response, 429, "too many reports today; retry tomorrow");
        break;
    }
}

void MarketService::versions(const HttpRequest& request, const std::string& uuid,
                             HttpResponse& response) {
    const QString id = MarketRequests::canonicalUuid(text(uuid));
    if (id.isEmpty()) {
        throw BadRequest("not a UUID");
    }
    // No sign-in is required: the user, if there is one, is passed along for the store to take
    // into account. A missing list means 404, which is different from an empty one, sent as 200
    // with [].
    const auto list = m_store.versions(id, signedInUser(request));
    if (!list) {
        sendError(response, 404, "no such scheme");
        return;
    }
    Json json = Json::array();
    for (const auto& version : *list) {
        json.push_back(version.toJson());
    }
    sendJson(response, 200, json);
}

void MarketService::updates(const HttpRequest& request, HttpResponse& response) {
    // Works without an account too. The body is read first, so a malformed one is answered 400
    // whether or not a token came with it.
    const std::vector<swipeloom_api::HeldScheme> held = MarketRequests::readHeld(request.body);
    // Written out directly, in SchemeUpdate's form: the uuids are canonical and the states
    // plain names, so nothing needs escaping.
    std::string body;
    // An estimate, not a limit. The fixed text and a 36-character uuid take 69 bytes of each
    // element, which leaves 11 for the state, the version and the comma; longer elements only make
    // the string grow.
    body.reserve(16 + held.size() * 80);
    body += '[';
    for (const auto& update : m_store.updates(held, signedInUser(request))) {
        // Before the first element the body holds just the opening bracket, so its size is 1 and
        // no comma is written. With no updates the result is [].
        if (body.size() > 1) {
            body += ',';
        }
        body += R"({"uuid":")";
        // A canonical uuid is made of hex digits and hyphens, so Latin-1 holds it without loss.
        body += update.uuid().toLatin1().toStdString();
        body += R"(","state":")";
        body += MarketUpdateNames::ascii(update.state());
        body += R"(","version":)";
        // An update without a version gets null rather than no member, so each element has the
        // same three members.
        body += update.version() ? std::to_string(*update.version()) : std::string("null");
        body += '}';
    }
    body += ']';
    sendJson(response, 200, body);
}
