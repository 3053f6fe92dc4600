/*
 * Turns market operations into HTTP requests and hands each outcome to a callback. The route
 * methods check their arguments, build a path with Apis, pick a parser and options, and pass them
 * on; send attaches the request to the caller's context and waits for the stored token unless told
 * to ignore it, and start then fills in the address and headers and issues it. Two routes need
 * several requests, which run one after another and end in one callback: userSchemes collects
 * pages, and checkUpdates splits a long list into batches. Routes that need the refusal's text,
 * such as uploadScheme and those built on postForStatus, read the raw reply themselves.
 */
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

// Used when the configured address names no port, whatever its scheme.
constexpr int defaultMarketPort = 30000;

// A request's place in the caller's world: a child of the context, so that it ends with it.
class ApiCall : public QObject {
public:
    using QObject::QObject;
};

} // namespace

QString HttpErrorCode::toString() const {
    // Code 404 with the message Not Found gives "[404] Not Found"; with an empty message the
    // brackets and the space remain.
    return u'[' + QString::number(code) + QStringLiteral("] ") + message;
}

// The parser for routes where the status is the whole answer. A missing field or a status written
// as text, such as "204" in quotes, throws instead of passing for a number.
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

// Keeps the scheme, host and port of the configured address; a path or query in it is dropped,
// since start sets the path of each request itself.
QUrl Api::deploymentBaseUrl() {
    const QUrl configured(Deployment::marketBaseUrl());
    QUrl url;
    url.setScheme(configured.scheme().isEmpty() ? QStringLiteral("http")
                                                : configured.scheme().toLower());
    url.setHost(configured.host());
    // An https address without a port therefore goes to 30000, not to the usual 443.
    url.setPort(configured.port(defaultMarketPort));
    return url;
}

QUrl Api::baseUrl() const {
    // A default-constructed QUrl is invalid, so the deployment's address applies until m_baseUrl
    // holds a valid one.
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
        // Queued on the call itself: if the context is destroyed before the event loop gets here,
        // Qt discards the event along with the call. It also means that start never runs before
        // send has returned on this path.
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
    // The store's callback is given no receiver object that could end it, so the lambda has to
    // check for itself that both the Api and the call are still there.
    QPointer<Api> self(this);
    H::instance().secretStore().load(
        PreferenceKeys::userAccessToken, [self, guard, method, path, body, options, onAnswer] {
            if (self && guard) {
                self->start(guard, method, path, body, options, onAnswer);
            }
        });
}

// Runs once the token question is settled, so the value can be read from the store directly here.
// The body is used by POST alone.
void Api::start(QObject* call, const QByteArray& method, const QString& path,
                const std::optional<QByteArray>& body, Options options, AnswerHandler onAnswer) {
    QUrl url = baseUrl();
    // A path may already hold percent-encoded parameters. In QUrl's default decoded mode the
    // percent sign counts as plain text, and %20 would go out as %2520.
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
    // Anything other than exactly "POST" is sent as a GET and its body is dropped. Both kinds are
    // held to m_limits, and a POST without a body sends an empty one.
    BoundedReply* reply =
        method == "POST"
            ? BoundedReply::post(network(), request, body.value_or(QByteArray()), m_limits, call)
            : BoundedReply::get(network(), request, m_limits, call);
    // The call is the receiver, so a reply that finishes after the caller has gone reaches no
    // handler. deleteLater waits for the event loop, which keeps the call alive while onAnswer
    // runs.
    connect(reply, &BoundedReply::finished, call, [call, reply, onAnswer] {
        // Whatever the handler does, the call is over.
        call->deleteLater();
        Guard::run("Handling a market answer", [&] { onAnswer(*reply); });
    });
}

// Returns true when the failure was passed over in silence and false when it was logged and shown.
// The option alone isn't enough: with isGet false the user is told in any case.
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

// Parses exactly the bytes of the array, and turns the parser's exceptions into a runtime_error
// with a fixed text.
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
    // An indent of -1 keeps the text on one line, and false leaves non-ASCII characters unescaped.
    // With the replace handler, bytes that aren't valid UTF-8 become the replacement character;
    // the default handler would throw on them.
    const std::string text = body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// --- Routes ------------------------------------------------------------------------------------

void Api::checkAuthStatus(QObject* context, Done<bool> done) {
    _get<int>(Apis::auth().status(), &getStatusCodeFunc, {.ignoreErrorHandle = true}, context,
              [done = std::move(done)](ApiResult<int> result) {
                  ApiResult<bool> answer;
                  answer.connectionFailure = result.connectionFailure;
                  // Comparing an empty optional with a number is false, so without a status none
                  // of the branches applies and the answer has no value: neither accepted nor
                  // refused.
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
    // Signing in must work without a stored token, so none is sent and the request doesn't wait
    // for the secret store.
    _post<LoginSuccess>(Apis::auth().loginOrSignup(), body, &LoginSuccess::parse,
                        {.ignoreToken = true}, context, std::move(done));
}

// The token is left out, so the check works signed out and at start-up doesn't wait for the secret
// store. ignoreErrorHandle decides whether an unreachable market is reported: the footer button
// passes false, the start-up check true.
void Api::checkAppVersion(bool ignoreErrorHandle, QObject* context, Done<AppVersion> done) {
    _get<AppVersion>(Apis::system().appVersion(), &AppVersion::parse,
                     {.ignoreErrorHandle = ignoreErrorHandle, .ignoreToken = true}, context,
                     std::move(done));
}

void Api::marketSchemes(int page, MarketSortType sort, QObject* context,
                        Done<MarketSchemeTransMetaDataResp> done, bool quietly) {
    // Pages have the fixed size SchemeApis::pageSize, so the page number alone selects the slice.
    // With quietly set, a connection failure raises no toast.
    _get<MarketSchemeTransMetaDataResp>(
        Apis::scheme().market(StringParam::param(nameOf(sort)), IntParam::param(page),
                              IntParam::param(SchemeApis::pageSize)),
        &MarketSchemeTransMetaDataResp::parse, {.ignoreErrorHandle = quietly}, context,
        std::move(done));
}

void Api::searchSchemes(const QString& text, int page, MarketSortType sort, QObject* context,
                        Done<MarketSchemeTransMetaDataResp> done) {
    const QString searched = SchemeApis::searchTextOf(text);
    // Tested on the converted text, not on what was typed: input that leaves nothing to search for
    // is refused without a request.
    if (searched.isEmpty()) {
        // Code 0 is no HTTP status and so marks a refusal made here. The message is bounded too:
        // of 500 typed characters it carries the first 200.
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
    // Checked before the path is built, because the uuid becomes part of it; a malformed one is
    // refused with code 0 and reaches no server.
    if (!isUuid(uuid)) {
        refuseLater<SchemeForDownload>(context, std::move(done), HttpErrorCode{0, uuid});
        return;
    }
    _get<SchemeForDownload>(Apis::scheme().download(StringParam::param(uuid)),
                            &SchemeForDownload::parse, {}, context, std::move(done));
}

void Api::previewScheme(const QString& uuid, QObject* context, Done<SchemeForDownload> done) {
    // The same check and the same parser as for a download; only the route differs.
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
    // Liking and unliking share one route, and this word in the path tells them apart.
    const QString action = like ? QStringLiteral("like") : QStringLiteral("unlike");
    _get<int>(Apis::scheme().like(StringParam::param(uuid), StringParam::param(action)),
              &getStatusCodeFunc, {}, context, [done = std::move(done)](ApiResult<int> result) {
                  ApiResult<bool> answer;
                  // The value is set in every case: 204 gives true, 409 gives false with the
                  // status as the error, and no status at all gives false without one.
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
    // Starts at page 0 with a fresh collection, which the page requests then hand on from one to
    // the next.
    userSchemesFrom(list, 0, std::make_shared<ListSoFar>(), context, std::move(done));
}

// Asks for one page and, from its answer, for the following one, so the requests never overlap.
// The callback moves along with the collection and runs once, at the first failure or after the
// last page.
void Api::userSchemesFrom(SchemeListType list, int page, std::shared_ptr<ListSoFar> got,
                          QObject* context, Done<std::vector<SimpleSchemeTransMetaData>> done) {
    _get<SimpleSchemeTransMetaDataPage>(
        Apis::scheme().user(StringParam::param(nameOf(list)), IntParam::param(page),
                            IntParam::param(SchemeApis::pageSize)),
        &SimpleSchemeTransMetaDataPage::parse, {}, context,
        [this, list, page, got = std::move(got), context,
         done = std::move(done)](ApiResult<SimpleSchemeTransMetaDataPage> result) mutable {
            ApiResult<std::vector<SimpleSchemeTransMetaData>> whole;
            // One failed page fails the whole list: what earlier pages brought is dropped, so a
            // caller can't mistake a part for the complete list.
            if (!result.value) {
                whole.httpError = std::move(result.httpError);
                whole.connectionFailure = std::move(result.connectionFailure);
                done(std::move(whole));
                return;
            }
            for (SimpleSchemeTransMetaData& item : result.value->items()) {
                // Pages are fetched at different moments, so an entry may turn up again when the
                // list shifts in between; the first copy is kept.
                if (!got->uuids.contains(item.uuid())) {
                    // The uuid has to be recorded before the next line moves the item away.
                    got->uuids.insert(item.uuid());
                    got->items.push_back(std::move(item));
                }
            }
            // The cap ends the walk even if the market keeps reporting more. With a cap of 3,
            // pages 0, 1 and 2 are asked; after page 2 the test is 3 < 3, and what was collected
            // is returned as a success.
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
            // One wrong element rejects the whole answer: [3, "7"] throws, and so does 2.0, which
            // JSON parsing stores as a floating-point number.
            if (!element.is_number_integer()) {
                throw std::runtime_error("An element of the list answer is not an integer.");
            }
            values.push_back(element.get<qint64>());
        }
        return values;
    };
    _get<std::vector<qint64>>(Apis::scheme().userLikes(), ids, {}, context, std::move(done));
}

OrderedJson Api::uploadBody(const ::Scheme& scheme, bool shared, const QString& note) {
    OrderedJson body = swipeloom_api::Scheme::fromLocal(scheme, shared).toJson();
    // A note of nothing but spaces counts as none, and the key is then left out instead of being
    // sent empty.
    if (!note.trimmed().isEmpty()) {
        body["note"] = note.trimmed().toStdString();
    }
    return body;
}

void Api::schemeVersions(const QString& uuid, QObject* context,
                         Done<std::vector<swipeloom_api::SchemeVersion>> done) {
    using swipeloom_api::SchemeVersion;
    if (!isUuid(uuid)) {
        refuseLater<std::vector<SchemeVersion>>(context, std::move(done), HttpErrorCode{0, uuid});
        return;
    }
    // The wrapper makes a parser for a list out of the parser for a single version.
    _get<std::vector<SchemeVersion>>(Apis::scheme().versions(StringParam::param(uuid)),
                                     listRespBuilderWrap<SchemeVersion>(&SchemeVersion::parse), {},
                                     context, std::move(done));
}

// Sends the held schemes in batches, the next one only after the previous answer was accepted. The
// caller gets the answers to all batches joined in the order of held, or the first failure and
// nothing else.
void Api::checkUpdates(const std::vector<swipeloom_api::HeldScheme>& held, QObject* context,
                       Done<std::vector<swipeloom_api::SchemeUpdate>> done) {
    using swipeloom_api::SchemeUpdate;
    using swipeloom_api::SchemeUpdatesRequest;
    // What the batches share. next is the index of the first scheme not yet asked about, and
    // answers grows in the order of held.
    struct Check {
        std::vector<swipeloom_api::HeldScheme> held;
        std::size_t next = 0;
        std::vector<SchemeUpdate> answers;
        Done<std::vector<SchemeUpdate>> done;
        std::function<void()> askNext;
    };
    auto check = std::make_shared<Check>();
    check->held = held;
    check->done = std::move(done);
    const QPointer<QObject> owner(context ? context : this);
    // The function is stored inside the Check, so a strong pointer here would make the Check own
    // itself and never be freed.
    check->askNext = [this, owner, weak = std::weak_ptr<Check>(check)] {
        const std::shared_ptr<Check> running = weak.lock();
        if (!running || !owner) {
            return;
        }
        // Cuts the half-open range of this batch. If the limit were 50, 120 schemes would give 0
        // to 50, 50 to 100 and 100 to 120, the last one cut by the size of held.
        const std::size_t end = std::min(
            running->held.size(),
            running->next + static_cast<std::size_t>(SchemeUpdatesRequest::maxHeldPerCheck));
        const std::vector<swipeloom_api::HeldScheme> page(
            running->held.begin() + static_cast<std::ptrdiff_t>(running->next),
            running->held.begin() + static_cast<std::ptrdiff_t>(end));
        // Moved on before sending, since the answer handler compares it with the size of held to
        // see whether anything is left.
        running->next = end;
        std::vector<QString> asked;
        asked.reserve(page.size());
        for (const swipeloom_api::HeldScheme& scheme : page) {
            asked.push_back(scheme.uuid);
        }
        // The request holds the check until its answer: the last one lets it go. It changes
        // nothing, so like a GET it may take a connection failure quietly.
        send(QByteArrayLiteral("POST"), Apis::scheme().updates(),
             bodyText(SchemeUpdatesRequest::bodyOf(page)), {.ignoreErrorHandle = true}, owner,
             answerHandler<std::vector<SchemeUpdate>>(
                 listRespBuilderWrap<SchemeUpdate>(&SchemeUpdate::parse),
                 [running, asked = std::move(asked)](ApiResult<std::vector<SchemeUpdate>> result) {
                     // The answers name the schemes asked, in their order.
                     const auto matches = [&asked](const std::vector<SchemeUpdate>& answers) {
                         // The sizes are compared first, which keeps answers[i] within range in
                         // the loop below.
                         if (answers.size() != asked.size()) {
                             return false;
                         }
                         for (std::size_t i = 0; i < asked.size(); ++i) {
                             // The hexadecimal digits of a uuid may come back in another case and
                             // still name the same scheme.
                             if (answers[i].uuid().compare(asked[i], Qt::CaseInsensitive) != 0) {
                                 return false;
                             }
                         }
                         return true;
                     };
                     if (result.value && !matches(*result.value)) {
                         printFailure(QStringLiteral("the update check's answer does not name "
                                                     "the %1 schemes asked, in their order")
                                          .arg(asked.size()));
                         // Dropping the value sends a mismatched answer down the failure path
                         // below. The 200 records that the market did answer, only not with what
                         // was asked.
                         result.value.reset();
                         result.httpError = HttpErrorCode{200, QString()};
                     }
                     // A failing batch ends the check; answers collected from earlier batches are
                     // not delivered.
                     if (!result.value) {
                         running->askNext = nullptr;
                         running->done(std::move(result));
                         return;
                     }
                     for (SchemeUpdate& update : *result.value) {
                         running->answers.push_back(std::move(update));
                     }
                     if (running->next < running->held.size()) {
                         // This handler still holds the Check, so the weak pointer inside askNext
                         // can be locked.
                         running->askNext();
                         return;
                     }
                     ApiResult<std::vector<SchemeUpdate>> all;
                     all.value = std::move(running->answers);
                     running->askNext = nullptr;
                     running->done(std::move(all));
                 },
                 {.ignoreErrorHandle = true}, true));
    };
    // With nothing held no request is sent. The reply is queued so that done doesn't run inside
    // this call, and its value is an empty list, which differs from having no value.
    if (check->held.empty()) {
        QMetaObject::invokeMethod(
            owner.data(),
            [check] {
                ApiResult<std::vector<SchemeUpdate>> none;
                none.value.emplace();
                check->done(std::move(none));
            },
            Qt::QueuedConnection);
        return;
    }
    // The local pointer ends with this method; from here on the handler of the running request
    // keeps the Check alive.
    check->askNext();
}

void Api::uploadScheme(const ::Scheme& scheme, bool shared, QObject* context,
                       std::function<void(UploadAnswer)> done, const QString& note) {
    // The status decides, and a refusal's body says why.
    send(QByteArrayLiteral("POST"), Apis::scheme().upload(),
         bodyText(uploadBody(scheme, shared, note)), {}, context,
         [done = std::move(done)](const BoundedReply& reply) {
             // Without a status there is nothing to judge: the failure is always reported, as
             // isGet is false, and the caller receives a default UploadAnswer.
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
    // The uuid in the path says everything, so the body is an empty JSON object.
    _post<int>(Apis::scheme().share(StringParam::param(uuid)), OrderedJson::object(),
               &getStatusCodeFunc, {}, context, [done = std::move(done)](ApiResult<int> result) {
                   ApiResult<bool> answer;
                   answer.value = result.value == 204;
                   done(std::move(answer));
               });
}

// Posts a body and reports the status with the market's message. The path comes as a function
// because building it can throw InvalidPathParameter, and that has to happen inside the try block
// below.
void Api::postForStatus(const std::function<QString()>& path, const OrderedJson& body,
                        QObject* context, std::function<void(StatusAnswer)> done) {
    QString built;
    try {
        built = path();
    } catch (const InvalidPathParameter&) {
        // The log line leaves out the parameter itself.
        printFailure(QStringLiteral("not sent: a path parameter that the route does not take"));
        // Queued on the context, so the callback runs after this method has returned, as with a
        // real answer, and is discarded if the context goes first. It reports 400, the status for
        // a bad request, so callers handle it like a refusal from the market.
        QMetaObject::invokeMethod(
            context ? context : this,
            [done = std::move(done)] {
                done(StatusAnswer{400, {}});
            },
            Qt::QueuedConnection);
        return;
    }
    send(QByteArrayLiteral("POST"), built, bodyText(body), {}, context,
         [done = std::move(done)](const BoundedReply& reply) {
             if (reply.failedWithoutAnswer() || !reply.statusCode()) {
                 handleConnectionFailure(reply, {}, false);
                 done(StatusAnswer{});
                 return;
             }
             const int status = *reply.statusCode();
             // A 204 carries no body, so its message stays empty; for other statuses the text is
             // taken from the body.
             done(StatusAnswer{status,
                               status == 204 ? QString() : UploadAnswer::messageOf(reply.body())});
         });
}

void Api::unshareScheme(const QString& uuid, QObject* context,
                        std::function<void(StatusAnswer)> done) {
    // Capturing uuid by reference is enough, because postForStatus calls the function before it
    // returns and doesn't keep it.
    postForStatus([&uuid] { return Apis::scheme().unshare(StringParam::param(uuid)); },
                  OrderedJson::object(), context, std::move(done));
}

void Api::deleteScheme(const QString& uuid, QObject* context,
                       std::function<void(StatusAnswer)> done) {
    postForStatus([&uuid] { return Apis::scheme().remove(StringParam::param(uuid)); },
                  OrderedJson::object(), context, std::move(done));
}

void Api::reportScheme(const QString& uuid, swipeloom_api::ReportReason reason, const QString& text,
                       QObject* context, std::function<void(StatusAnswer)> done) {
    OrderedJson body = OrderedJson::object();
    body["reason"] = swipeloom_api::nameOf(reason).toStdString();
    const QString line = swipeloom_api::ReportRules::normalised(text);
    // The text is optional: if normalising leaves nothing, the key is omitted and the report
    // carries its reason alone.
    if (!line.isEmpty()) {
        body["text"] = line.toStdString();
    }
    postForStatus([&uuid] { return Apis::scheme().report(StringParam::param(uuid)); }, body,
                  context, std::move(done));
}

void Api::displayName(QObject* context, Done<QString> done) {
    const RespBuilder<QString> name = [](const OrderedJson& json) {
        return RecordReader(json, "DisplayName").requiredText("displayName");
    };
    _get<QString>(Apis::auth().displayName(), name, {}, context, std::move(done));
}

void Api::setDisplayName(const QString& name, QObject* context,
                         std::function<void(StatusAnswer)> done) {
    OrderedJson body = OrderedJson::object();
    // The name is sent in its normalised form, which can differ from what the user typed.
    body["displayName"] = swipeloom_api::DisplayNameRules::normalised(name).toStdString();
    // The same path that displayName reads from; here the POST makes it a change. It takes no
    // parameter, so the function captures nothing.
    postForStatus([] { return Apis::auth().displayName(); }, body, context, std::move(done));
}
