#include "http/api.h"

#include "extensions/sout_extension.h"
#include "models/configs.h"
#include "models/scheme.h"
#include "swipeloom_api/models/market_scheme.h"
#include "swipeloom_api/models/user.h"
#include "utils/deployment.h"
#include "utils/guard.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/secret_store.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

using namespace swipeloom_api;

namespace {

constexpr int defaultMarketPort = 30000;

// A request's place in the caller's world: a child of the context, so that it ends with it.
class ApiCall : public QObject {
public:
    using QObject::QObject;
};

} // namespace

QString HttpErrorCode::toString() const {
    return u'[' + QString::number(code) + QStringLiteral("] ") + message;
}

int getStatusCodeFunc(const OrderedJson& json) {
    const auto status = json.find("statusCode");
    if (status == json.end() || !status->is_number_integer()) {
        throw std::runtime_error("Missing required field 'statusCode' on the status answer.");
    }
    return status->get<int>();
}

Api::Api(QObject* parent)
    : QObject(parent) {}

Api::~Api() = default;

QUrl Api::deploymentBaseUrl() {
    const QUrl configured(Deployment::marketBaseUrl());
    QUrl url;
    url.setScheme(configured.scheme().isEmpty() ? QStringLiteral("http")
                                                : configured.scheme().toLower());
    url.setHost(configured.host());
    url.setPort(configured.port(defaultMarketPort));
    return url;
}

QUrl Api::baseUrl() const {
    return m_baseUrl.isValid() ? m_baseUrl : deploymentBaseUrl();
}

QNetworkAccessManager& Api::network() {
    if (!m_network) {
        // Made on first use: start-up never waits for the network stack.
        m_network = new QNetworkAccessManager(this);
    }
    return *m_network;
}

void Api::send(const QByteArray& method, const QString& path, std::optional<QByteArray> body,
               Options options, QObject* context, AnswerHandler onAnswer) {
    // The call belongs to its caller: when the caller goes, so does the call, unanswered.
    auto* call = new ApiCall(context ? context : this);
    if (options.ignoreToken) {
        QMetaObject::invokeMethod(
            call,
            [this, call, method, path, body, options, onAnswer] {
                start(call, method, path, body, options, onAnswer);
            },
            Qt::QueuedConnection);
        return;
    }
    // The token is read from the secret store once its first read has ended (it runs after
    // the first frame); a request made earlier waits for it.
    QPointer<ApiCall> guard(call);
    QPointer<Api> self(this);
    H::instance().secretStore().load(
        PreferenceKeys::userAccessToken, [self, guard, method, path, body, options, onAnswer] {
            if (self && guard) {
                self->start(guard, method, path, body, options, onAnswer);
            }
        });
}

void Api::start(QObject* call, const QByteArray& method, const QString& path,
                const std::optional<QByteArray>& body, Options options, AnswerHandler onAnswer) {
    QUrl url = baseUrl();
    url.setPath(path, QUrl::TolerantMode);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/json; charset=utf-8"));
    if (!options.ignoreToken) {
        const std::optional<QString> token =
            H::instance().secretStore().value(PreferenceKeys::userAccessToken);
        // No token, no header: a signed-out request says nothing about a token at all.
        if (token && !token->isEmpty()) {
            request.setRawHeader(QByteArrayLiteral("authorization"),
                                 QByteArrayLiteral("Bearer ") + token->toUtf8());
        }
    }
    BoundedReply* reply =
        method == "POST"
            ? BoundedReply::post(network(), request, body.value_or(QByteArray()), m_limits, call)
            : BoundedReply::get(network(), request, m_limits, call);
    connect(reply, &BoundedReply::finished, call, [call, reply, onAnswer] {
        // Whatever the handler does, the call is over.
        call->deleteLater();
        Guard::run("Handling a market answer", [&] { onAnswer(*reply); });
    });
}

bool Api::handleConnectionFailure(const BoundedReply& reply, Options options, bool isGet) {
    if (isGet && options.ignoreErrorHandle) {
        return true;
    }
    SoutExtension::sout(QStringLiteral("market unreachable: ") + reply.errorText());
    Notificator::error(nullptr, Localization::text(QStringLiteral("info.server_error.title")),
                       Localization::text(QStringLiteral("info.server_error.description")));
    return false;
}

void Api::printFailure(const QString& text) {
    SoutExtension::sout(text);
}

OrderedJson Api::parseBody(const QByteArray& body) {
    try {
        return OrderedJson::parse(body.constBegin(), body.constEnd());
    } catch (const OrderedJson::exception&) {
        // The parser's own message quotes the text it stopped at, which may be anything the
        // server sent; this one says only what went wrong.
        throw std::runtime_error("The answer is not JSON text in UTF-8.");
    }
}

QByteArray Api::bodyText(const OrderedJson& body) {
    const std::string text = body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// --- Routes ------------------------------------------------------------------------------------

void Api::checkAuthStatus(QObject* context, Done<bool> done) {
    _get<int>(Apis::auth().status(), &getStatusCodeFunc, {.ignoreErrorHandle = true}, context,
              [done = std::move(done)](ApiResult<int> result) {
                  ApiResult<bool> answer;
                  answer.connectionFailure = result.connectionFailure;
                  if (result.value == 204) {
                      answer.value = true;
                  } else if (result.value == 401 || result.value == 403) {
                      // Only the market's refusal of the token says that it no longer counts.
                      answer.value = false;
                  } else if (result.value) {
                      // A proxy's 502, the market's 503 while its database is busy, a page of
                      // a captive portal: nothing is known about the token.
                      answer.httpError = HttpErrorCode{*result.value, QString()};
                  }
                  done(std::move(answer));
              });
}

void Api::loginOrSignup(const QString& email, const QString& password, QObject* context,
                        Done<LoginSuccess> done) {
    OrderedJson body = OrderedJson::object();
    body["email"] = email.toStdString();
    // The password leaves the process only as its keyed digest.
    body["password"] = User(email, password).secret(Deployment::passwordHashKey()).toStdString();
    _post<LoginSuccess>(Apis::auth().loginOrSignup(), body, &LoginSuccess::parse,
                        {.ignoreToken = true}, context, std::move(done));
}

void Api::checkAppVersion(bool ignoreErrorHandle, QObject* context, Done<AppVersion> done) {
    _get<AppVersion>(Apis::system().appVersion(), &AppVersion::parse,
                     {.ignoreErrorHandle = ignoreErrorHandle, .ignoreToken = true}, context,
                     std::move(done));
}

void Api::marketSchemes(int page, MarketSortType sort, QObject* context,
                        Done<MarketSchemeTransMetaDataResp> done, bool quietly) {
    _get<MarketSchemeTransMetaDataResp>(
        Apis::scheme().market(StringParam::param(nameOf(sort)), IntParam::param(page),
                              IntParam::param(SchemeApis::pageSize)),
        &MarketSchemeTransMetaDataResp::parse, {.ignoreErrorHandle = quietly}, context,
        std::move(done));
}

void Api::searchSchemes(const QString& text, int page, MarketSortType sort, QObject* context,
                        Done<MarketSchemeTransMetaDataResp> done) {
    const QString searched = SchemeApis::searchTextOf(text);
    if (searched.isEmpty()) {
        refuseLater<MarketSchemeTransMetaDataResp>(context, std::move(done),
                                                   HttpErrorCode{0, text.left(200)});
        return;
    }
    _get<MarketSchemeTransMetaDataResp>(
        Apis::scheme().search(StringParam::param(nameOf(sort)), IntParam::param(page),
                              IntParam::param(SchemeApis::pageSize), StringParam::param(searched)),
        &MarketSchemeTransMetaDataResp::parse, {}, context, std::move(done));
}

void Api::downloadScheme(const QString& uuid, QObject* context, Done<SchemeForDownload> done) {
    if (!isUuid(uuid)) {
        refuseLater<SchemeForDownload>(context, std::move(done), HttpErrorCode{0, uuid});
        return;
    }
    _get<SchemeForDownload>(Apis::scheme().download(StringParam::param(uuid)),
                            &SchemeForDownload::parse, {}, context, std::move(done));
}

void Api::previewScheme(const QString& uuid, QObject* context, Done<SchemeForDownload> done) {
    if (!isUuid(uuid)) {
        refuseLater<SchemeForDownload>(context, std::move(done), HttpErrorCode{0, uuid});
        return;
    }
    _get<SchemeForDownload>(Apis::scheme().preview(StringParam::param(uuid)),
                            &SchemeForDownload::parse, {}, context, std::move(done));
}

void Api::likeScheme(bool like, const QString& uuid, QObject* context, Done<bool> done) {
    if (!isUuid(uuid)) {
        refuseLater<bool>(context, std::move(done), HttpErrorCode{0, uuid}, false);
        return;
    }
    const QString action = like ? QStringLiteral("like") : QStringLiteral("unlike");
    _get<int>(Apis::scheme().like(StringParam::param(uuid), StringParam::param(action)),
              &getStatusCodeFunc, {}, context, [done = std::move(done)](ApiResult<int> result) {
                  ApiResult<bool> answer;
                  answer.value = result.value == 204;
                  // The status of a like that did not take effect (409: it already was so).
                  if (result.value && *result.value != 204) {
                      answer.httpError = HttpErrorCode{*result.value, QString()};
                  }
                  done(std::move(answer));
              });
}

void Api::userSchemes(SchemeListType list, QObject* context,
                      Done<std::vector<SimpleSchemeTransMetaData>> done) {
    userSchemesFrom(list, 0, std::make_shared<ListSoFar>(), context, std::move(done));
}

void Api::userSchemesFrom(SchemeListType list, int page, std::shared_ptr<ListSoFar> got,
                          QObject* context, Done<std::vector<SimpleSchemeTransMetaData>> done) {
    _get<SimpleSchemeTransMetaDataPage>(
        Apis::scheme().user(StringParam::param(nameOf(list)), IntParam::param(page),
                            IntParam::param(SchemeApis::pageSize)),
        &SimpleSchemeTransMetaDataPage::parse, {}, context,
        [this, list, page, got = std::move(got), context,
         done = std::move(done)](ApiResult<SimpleSchemeTransMetaDataPage> result) mutable {
            ApiResult<std::vector<SimpleSchemeTransMetaData>> whole;
            if (!result.value) {
                whole.httpError = std::move(result.httpError);
                whole.connectionFailure = std::move(result.connectionFailure);
                done(std::move(whole));
                return;
            }
            for (SimpleSchemeTransMetaData& item : result.value->items()) {
                if (!got->uuids.contains(item.uuid())) {
                    got->uuids.insert(item.uuid());
                    got->items.push_back(std::move(item));
                }
            }
            if (result.value->hasMore() && page + 1 < maxListPages) {
                userSchemesFrom(list, page + 1, std::move(got), context, std::move(done));
                return;
            }
            whole.value = std::move(got->items);
            done(std::move(whole));
        });
}

void Api::userLikes(QObject* context, Done<std::vector<qint64>> done) {
    const RespBuilder<std::vector<qint64>> ids = [](const OrderedJson& json) {
        const auto list = json.find("list");
        if (list == json.end() || !list->is_array()) {
            throw std::runtime_error("Missing required field 'list' on the list answer.");
        }
        std::vector<qint64> values;
        for (const OrderedJson& element : *list) {
            if (!element.is_number_integer()) {
                throw std::runtime_error("An element of the list answer is not an integer.");
            }
            values.push_back(element.get<qint64>());
        }
        return values;
    };
    _get<std::vector<qint64>>(Apis::scheme().userLikes(), ids, {}, context, std::move(done));
}

OrderedJson Api::uploadBody(const ::Scheme& scheme, bool shared) {
    return swipeloom_api::Scheme::fromLocal(scheme, shared).toJson();
}

void Api::uploadScheme(const ::Scheme& scheme, bool shared, QObject* context,
                       std::function<void(UploadAnswer)> done) {
    // The status decides, and a refusal's body says why.
    send(QByteArrayLiteral("POST"), Apis::scheme().upload(), bodyText(uploadBody(scheme, shared)),
         {}, context, [done = std::move(done)](const BoundedReply& reply) {
             if (reply.failedWithoutAnswer() || !reply.statusCode()) {
                 handleConnectionFailure(reply, {}, false);
                 done(UploadAnswer{});
                 return;
             }
             done(UploadAnswer::of(reply.statusCode(), reply.body()));
         });
}

void Api::shareScheme(const QString& uuid, QObject* context, Done<bool> done) {
    if (!isUuid(uuid)) {
        refuseLater<bool>(context, std::move(done), HttpErrorCode{0, uuid}, false);
        return;
    }
    _post<int>(Apis::scheme().share(StringParam::param(uuid)), OrderedJson::object(),
               &getStatusCodeFunc, {}, context, [done = std::move(done)](ApiResult<int> result) {
                   ApiResult<bool> answer;
                   answer.value = result.value == 204;
                   done(std::move(answer));
               });
}
