#pragma once

#include "http/bounded_reply.h"
#include "swipeloom_api/apis.h"
#include "swipeloom_api/community_rules.h"
#include "swipeloom_api/models/app_version.h"
#include "swipeloom_api/models/login_success.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"
#include "swipeloom_api/models/scheme_for_download.h"
#include "swipeloom_api/models/scheme_versions.h"
#include "swipeloom_api/upload_rules.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

class QNetworkAccessManager;
class Scheme;

// A response that did not give the record asked for: its status, and its body as text (empty
// when there was none). Its text form is "[code] message".
struct HttpErrorCode {
    int code = 0;
    QString message;

    QString toString() const;
    bool operator==(const HttpErrorCode&) const = default;
};

// No response at all (the server unreachable, the connection broken, the deadline passed, the
// body too large, a redirect elsewhere), for the callers that take such failures themselves.
struct ConnectionFailure {
    BoundedReply::Failure kind = BoundedReply::Failure::connection;
    QString text;
};

// What a request whose status is its answer came to: the status (absent after a connection
// failure, which the server-error toast has shown) and, when the market refused, its own words
// (as UploadAnswer::messageOf reads them).
struct StatusAnswer {
    std::optional<int> status;
    QString message;

    bool done() const { return status == 204; }
};

// What a request comes to: the record, or a failed response, or a connection failure passed to
// the caller; all three absent is the empty result that follows a connection failure already
// shown to the user.
template <typename T>
struct ApiResult {
    std::optional<T> value;
    std::optional<HttpErrorCode> httpError;
    std::optional<ConnectionFailure> connectionFailure;

    bool isEmpty() const { return !value && !httpError && !connectionFailure; }
};

// Turns a response's JSON object into the record asked for; throws when it does not fit.
template <typename T>
using RespBuilder = std::function<T(const OrderedJson&)>;

// The status code under "statusCode". As a request's builder, it means that only the status
// counts: the body is never read.
int getStatusCodeFunc(const OrderedJson& json);

// A builder of a list from the array under "list", each element an object read by the item
// builder, in order.
template <typename T>
RespBuilder<std::vector<T>> listRespBuilderWrap(RespBuilder<T> item) {
    return [item = std::move(item)](const OrderedJson& json) {
        const auto list = json.find("list");
        if (list == json.end() || !list->is_array()) {
            throw std::runtime_error("Missing required field 'list' on the list answer.");
        }
        std::vector<T> items;
        items.reserve(list->size());
        for (const OrderedJson& element : *list) {
            if (!element.is_object()) {
                throw std::runtime_error("An element of the list answer is not an object.");
            }
            items.push_back(item(element));
        }
        return items;
    };
}

// The market service client. One object per application (the root owns it), with one network
// access manager made on first use; every request is a BoundedReply (15 s, 8 MiB, no redirect to
// another host).
//
// A request belongs to the context it is made for: its answer is delivered only while the
// context exists, and the request ends with it (a panel closed before the answer came is
// never called back, and nothing is written into it). Answers always come from the event loop.
//
// The address is the deployment's market address (its scheme, host and port; http and 30000
// when it names none). Requests carry "authorization: Bearer TOKEN" with the token of the
// secret store, read when the request is made, once the store's first read of it has ended;
// without a token there is no such header at all. The sign-in and the version routes carry
// none.
class Api : public QObject {
    Q_OBJECT
public:
    struct Options {
        // A connection failure goes to the caller instead of the server-error toast (GET only).
        bool ignoreErrorHandle = false;
        // No "authorization" header.
        bool ignoreToken = false;
    };

    template <typename T>
    using Done = std::function<void(ApiResult<T>)>;

    explicit Api(QObject* parent = nullptr);
    ~Api() override;

    // The limits of every request (tests shorten them).
    const BoundedReply::Limits& limits() const { return m_limits; }
    void setLimits(const BoundedReply::Limits& limits) { m_limits = limits; }
    // The address requests go to: the deployment setting unless one is set here.
    QUrl baseUrl() const;
    void setBaseUrl(const QUrl& url) { m_baseUrl = url; }
    // The market address as the deployment setting gives it (scheme, host and port only).
    static QUrl deploymentBaseUrl();

    // --- Transport ---------------------------------------------------------------------------
    template <typename T>
    void _get(const QString& path, RespBuilder<T> builder, Options options, QObject* context,
              Done<T> done) {
        send(QByteArrayLiteral("GET"), path, std::nullopt, options, context,
             answerHandler<T>(std::move(builder), std::move(done), options, true));
    }
    template <typename T>
    void _post(const QString& path, const OrderedJson& body, RespBuilder<T> builder,
               Options options, QObject* context, Done<T> done) {
        send(QByteArrayLiteral("POST"), path, bodyText(body), options, context,
             answerHandler<T>(std::move(builder), std::move(done), options, false));
    }

    // --- Routes ------------------------------------------------------------------------------
    // True for 204, false when the market refuses the token (401, 403); any other status is an
    // HttpErrorCode (the token's state is unknown), and a connection failure reaches the caller.
    void checkAuthStatus(QObject* context, Done<bool> done);
    void loginOrSignup(const QString& email, const QString& password, QObject* context,
                       Done<swipeloom_api::LoginSuccess> done);
    void checkAppVersion(bool ignoreErrorHandle, QObject* context,
                         Done<swipeloom_api::AppVersion> done);
    // A page of the market; quietly, a connection failure reaches the caller instead of the
    // server-error toast.
    void marketSchemes(int page, swipeloom_api::MarketSortType sort, QObject* context,
                       Done<swipeloom_api::MarketSchemeTransMetaDataResp> done,
                       bool quietly = false);
    // A page of the shared schemes whose name or description holds the text (without the white
    // space at its ends; a text that is empty then or longer than the route takes is refused
    // without a request).
    void searchSchemes(const QString& text, int page, swipeloom_api::MarketSortType sort,
                       QObject* context, Done<swipeloom_api::MarketSchemeTransMetaDataResp> done);
    void downloadScheme(const QString& uuid, QObject* context,
                        Done<swipeloom_api::SchemeForDownload> done);
    // The scheme's record as a download would bring it, without counting a download.
    void previewScheme(const QString& uuid, QObject* context,
                       Done<swipeloom_api::SchemeForDownload> done);
    // True exactly when the status is 204 (false after a shown connection failure too); any
    // other status comes with it as an HttpErrorCode (409: the scheme already was so).
    void likeScheme(bool like, const QString& uuid, QObject* context, Done<bool> done);
    // The whole list, asked for page by page (each answer's cost stays bounded however much
    // the account holds) until the market says no page follows, at most maxListPages pages.
    // An entry that the list's changes meanwhile moved onto a later page is listed once. A page
    // that fails fails the whole list.
    void userSchemes(swipeloom_api::SchemeListType list, QObject* context,
                     Done<std::vector<swipeloom_api::SimpleSchemeTransMetaData>> done);
    static constexpr int maxListPages = 100;
    void userLikes(QObject* context, Done<std::vector<qint64>> done);
    // The answer says why the market refused an upload, in its own words too; after a shown
    // connection failure it is an error without a message.
    // A note, when not empty, says in one line what this version changes.
    void uploadScheme(const Scheme& scheme, bool shared, QObject* context,
                      std::function<void(swipeloom_api::UploadAnswer)> done,
                      const QString& note = {});
    // True exactly when the status is 204.
    void shareScheme(const QString& uuid, QObject* context, Done<bool> done);
    // The author's own upload out of the market (204), or deleted from it (204); 404 when it is
    // none of theirs.
    void unshareScheme(const QString& uuid, QObject* context,
                       std::function<void(StatusAnswer)> done);
    void deleteScheme(const QString& uuid, QObject* context,
                      std::function<void(StatusAnswer)> done);
    // A report of another's scheme: 204 taken, 409 already reported by this account, 429 the
    // account's reports of the day are used up, 403 the scheme is the account's own, 404 not in
    // the market, 400 with the market's reason.
    void reportScheme(const QString& uuid, swipeloom_api::ReportReason reason, const QString& text,
                      QObject* context, std::function<void(StatusAnswer)> done);
    // The signed-in account's public name.
    void displayName(QObject* context, Done<QString> done);
    // 204 set, 409 another account has it, 400 with the market's reason.
    void setDisplayName(const QString& name, QObject* context,
                        std::function<void(StatusAnswer)> done);

    // The scheme's versions, newest first.
    void schemeVersions(const QString& uuid, QObject* context,
                        Done<std::vector<swipeloom_api::SchemeVersion>> done);
    // What the market has of the held schemes, in their order. More than the market answers in
    // one request are asked in several, one after the other; the first failure ends the check
    // and is the result. Quietly: a connection failure reaches the caller, no toast.
    void checkUpdates(const std::vector<swipeloom_api::HeldScheme>& held, QObject* context,
                      Done<std::vector<swipeloom_api::SchemeUpdate>> done);

    // The body of an upload: the market's record of the local scheme, and the version's note
    // when there is one.
    static OrderedJson uploadBody(const Scheme& scheme, bool shared, const QString& note = {});

    // --- How a response becomes a result (public for its tests) -------------------------------
    // A response's status and body (absent status: no response at all).
    struct Response {
        std::optional<int> statusCode;
        QByteArray body;
    };
    template <typename T>
    static ApiResult<T> _handleRespBuild(const Response& response, const RespBuilder<T>& builder);

private:
    using AnswerHandler = std::function<void(const BoundedReply&)>;

    // The entries of a list collected so far, and their uuids.
    struct ListSoFar {
        std::vector<swipeloom_api::SimpleSchemeTransMetaData> items;
        QSet<QString> uuids;
    };
    // The list from the page on, after the entries collected so far.
    void userSchemesFrom(swipeloom_api::SchemeListType list, int page,
                         std::shared_ptr<ListSoFar> got, QObject* context,
                         Done<std::vector<swipeloom_api::SimpleSchemeTransMetaData>> done);

    void send(const QByteArray& method, const QString& path, std::optional<QByteArray> body,
              Options options, QObject* context, AnswerHandler onAnswer);
    void start(QObject* call, const QByteArray& method, const QString& path,
               const std::optional<QByteArray>& body, Options options, AnswerHandler onAnswer);
    QNetworkAccessManager& network();
    // A POST whose status is the answer; a path that cannot be built is answered 400 later.
    void postForStatus(const std::function<QString()>& path, const OrderedJson& body,
                       QObject* context, std::function<void(StatusAnswer)> done);

    // Applies the connection-failure rule; true when the caller is to get the failure.
    static bool handleConnectionFailure(const BoundedReply& reply, Options options, bool isGet);
    static void printFailure(const QString& text);
    static OrderedJson parseBody(const QByteArray& body);
    static QByteArray bodyText(const OrderedJson& body);

    template <typename T>
    static bool isStatusCodeBuilder(const RespBuilder<T>& builder) {
        if constexpr (std::is_same_v<T, int>) {
            using Function = int (*)(const OrderedJson&);
            const Function* function = builder.template target<Function>();
            return function && *function == &getStatusCodeFunc;
        } else {
            return false;
        }
    }

    template <typename T>
    AnswerHandler answerHandler(RespBuilder<T> builder, Done<T> done, Options options, bool isGet) {
        return [builder = std::move(builder), done = std::move(done), options,
                isGet](const BoundedReply& reply) {
            ApiResult<T> result;
            if (reply.failedWithoutAnswer() || !reply.statusCode()) {
                if (handleConnectionFailure(reply, options, isGet)) {
                    result.connectionFailure =
                        ConnectionFailure{reply.failure(), reply.errorText()};
                }
            } else {
                result = _handleRespBuild<T>(Response{reply.statusCode(), reply.body()}, builder);
            }
            done(std::move(result));
        };
    }

    // A request that cannot be made (a path parameter that is not what the route takes) is
    // answered like a failed response, from the event loop, never sent.
    template <typename T>
    void refuseLater(QObject* context, Done<T> done, HttpErrorCode error,
                     std::optional<T> value = std::nullopt) {
        printFailure(QStringLiteral("not sent: a path parameter that the route does not take"));
        QMetaObject::invokeMethod(
            context ? context : this,
            [done = std::move(done), error = std::move(error), value = std::move(value)] {
                ApiResult<T> result;
                if (value) {
                    result.value = value;
                } else {
                    result.httpError = error;
                }
                done(std::move(result));
            },
            Qt::QueuedConnection);
    }

    QPointer<QNetworkAccessManager> m_network;
    BoundedReply::Limits m_limits;
    QUrl m_baseUrl;
};

template <typename T>
ApiResult<T> Api::_handleRespBuild(const Response& response, const RespBuilder<T>& builder) {
    ApiResult<T> result;
    const int status = response.statusCode.value_or(0);
    if (isStatusCodeBuilder(builder)) {
        OrderedJson object = OrderedJson::object();
        object["statusCode"] = status;
        result.value = builder(object);
        return result;
    }
    if (status != 200 && response.body.isEmpty()) {
        printFailure(QStringLiteral("[%1] No resp body").arg(status));
        result.httpError = HttpErrorCode{status, QString()};
        return result;
    }
    try {
        const OrderedJson parsed = parseBody(response.body);
        if (parsed.is_object()) {
            result.value = builder(parsed);
        } else {
            OrderedJson wrapped = OrderedJson::object();
            wrapped["list"] = parsed;
            result.value = builder(wrapped);
        }
    } catch (const std::exception& failure) {
        printFailure(QStringLiteral("[%1] ").arg(status) + QString::fromUtf8(failure.what()));
        result.value.reset();
        result.httpError = HttpErrorCode{status, QString::fromUtf8(response.body)};
    }
    return result;
}
