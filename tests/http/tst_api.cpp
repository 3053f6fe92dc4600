/*
 * Tests the market client and the session built on it from two sides. One group of tests talks to
 * a market server process that runs for the whole test program and keeps its accounts, schemes and
 * published version between tests, so those tests use addresses and scheme ids of their own. The
 * other group points the client at a local server that sends whatever status, body or timing a
 * test needs. Requests answer through callbacks, which await() turns into a value to compare;
 * storeToken() decides whether a request is signed in, and the recorded toasts show which failures
 * the user would notice.
 */
#include "http/api.h"
#include "http/session.h"
#include "models/configs.h"
#include "models/scheme.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/secret_store.h"

#include "support/fake_toasts.h"
#include "support/market_server.h"
#include "support/misbehaving_server.h"
#include "support/test_environment.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;

namespace {

// Waits for a request's result.
template <typename T>
std::optional<ApiResult<T>> await(const std::function<void(Api::Done<T>)>& call,
                                  int timeoutMs = 60000) {
    // Stays unset if no answer came in time, so callers can tell silence from an answer. An answer
    // itself can hold a value, an HTTP error or a connection failure, or be empty.
    std::optional<ApiResult<T>> result;
    // The wait tests its condition before it sleeps, so a callback that runs at once, inside this
    // call, is handled too.
    call([&result](ApiResult<T> answer) { result = std::move(answer); });
    (void)QTest::qWaitFor([&result] { return result.has_value(); }, timeoutMs);
    return result;
}

// The record the local server sends wherever a fault test expects a usable answer; those tests
// look for its code, 11.
const QString version = u"{\"version_name\":\"2.0\",\"version_code\":11}"_s;

} // namespace

class TestApi : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::shared_ptr<FakeToasts> m_toasts;
    MarketServerProcess m_market;

    // Compares with the title in the current language, so it has to be called under the locale in
    // which the toasts were shown. The list is cleared by init(), which also runs before each data
    // row, so the count covers a single row.
    int serverErrorToasts() const {
        int count = 0;
        for (const FakeToasts::Toast& toast : m_toasts->toasts) {
            count += toast.title == Localization::text(u"info.server_error.title"_s) ? 1 : 0;
        }
        return count;
    }

    // An empty token removes the entry instead of storing an empty text, so that being signed out
    // means having nothing stored.
    static void storeToken(const QString& token) {
        SecretStore& secrets = H::instance().secretStore();
        if (token.isEmpty()) {
            secrets.remove(PreferenceKeys::userAccessToken);
        } else {
            secrets.write(PreferenceKeys::userAccessToken, token);
        }
    }

    // Signs up through the verification message and signs in; the token.
    QString signUp(Api& api, const QString& email, const QString& password) {
        // For an address the market does not know, the first attempt is expected to fail with 404
        // while the verification message goes out. Any other result ends the helper with an empty
        // string, which the callers check for.
        const auto first = await<LoginSuccess>(
            [&](auto done) { api.loginOrSignup(email, password, this, std::move(done)); });
        if (!first || !first->httpError || first->httpError->code != 404) {
            return {};
        }
        const QString link = m_market.verificationLink(email);
        if (link.isEmpty() || MarketServerProcess::confirm(link) != 200) {
            return {};
        }
        // The same call again: with the link confirmed, it now signs in and brings the token.
        const auto second = await<LoginSuccess>(
            [&](auto done) { api.loginOrSignup(email, password, this, std::move(done)); });
        return second && second->value ? second->value->token() : QString();
    }

    // Builds a scheme with a single gesture by parsing JSON. Both arguments go in with one arg()
    // call, so a "%1" inside a name would not be replaced in turn. They are inserted without
    // escaping, so an id or name with a quotation mark or backslash would break the JSON.
    static std::shared_ptr<Scheme> localScheme(const QString& id, const QString& name) {
        auto scheme = Scheme::parse(
            uR"({"id":"%1","name":"%2","desc":"# %2","gestures":[{"gesture":"swipe",)"
            uR"("direction":"up","fingers":3,"type":"commandline","command":"ls","remark":null}]})"_s
                .arg(id, name)
                .toUtf8());
        return scheme;
    }

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<TestEnvironment>();
        H::instance().openPreferenceStore();
        Localization::instance().init();
        Localization::instance().setLocale(SupportedLocale::en);
        // One recorder serves the whole run; init() empties its list instead of replacing it.
        m_toasts = std::make_shared<FakeToasts>();
        Notificator::setToastImpl(m_toasts);
        QVERIFY2(m_market.start(), qPrintable(m_market.error()));
    }

    void cleanupTestCase() {
        QVERIFY2(m_market.stop(), qPrintable(m_market.log()));
        Notificator::setToastImpl(nullptr);
    }

    void init() {
        m_toasts->toasts.clear();
        // Each test starts signed out, since a token left in the store would go along with the
        // next test's requests.
        storeToken(QString());
    }

    // --- Against the real market server -------------------------------------------------------

    void signUpSignInAndTheStatus() {
        Api api;
        api.setBaseUrl(m_market.url());
        const QString token = signUp(api, u"Ann@Example.org"_s, u"password123"_s);
        QVERIFY2(!token.isEmpty(), qPrintable(m_market.log()));
        QCOMPARE(token.size(), 43);

        // A wrong password is 401; the status check needs the token.
        const auto wrong = await<LoginSuccess>([&](auto done) {
            // Differs from the right password in its last character alone, so the 401 is about the
            // password and not the address.
            api.loginOrSignup(u"Ann@Example.org"_s, u"password124"_s, this, std::move(done));
        });
        QVERIFY(wrong && wrong->httpError);
        QCOMPARE(wrong->httpError->code, 401);
        QVERIFY(wrong->httpError->message.startsWith(u"error:"_s));

        // Without a token the status check still succeeds as a call: its value is false, not an
        // HTTP error.
        const auto signedOut =
            await<bool>([&](auto done) { api.checkAuthStatus(this, std::move(done)); });
        QCOMPARE(signedOut->value, std::optional<bool>(false));
        // The same Api object answers differently after this line without being told, so the token
        // has to be looked up when a request is made and not once at construction.
        storeToken(token);
        const auto signedIn =
            await<bool>([&](auto done) { api.checkAuthStatus(this, std::move(done)); });
        QCOMPARE(signedIn->value, std::optional<bool>(true));

        // Blocked: the same token no longer counts, and the sign-in says 403.
        QCOMPARE(m_market.admin({u"user"_s, u"block"_s, u"Ann@Example.org"_s}).exitCode, 0);
        // The token is still stored and unchanged; it is the market's view of the account that
        // turns the answer to false.
        const auto blocked =
            await<bool>([&](auto done) { api.checkAuthStatus(this, std::move(done)); });
        QCOMPARE(blocked->value, std::optional<bool>(false));
        const auto refused = await<LoginSuccess>([&](auto done) {
            api.loginOrSignup(u"Ann@Example.org"_s, u"password123"_s, this, std::move(done));
        });
        QCOMPARE(refused->httpError->code, 403);
        // The refusals above are ordinary answers to the caller, so no server-error toast may
        // appear for them.
        QCOMPARE(serverErrorToasts(), 0);
    }

    void uploadsTheMarketAndTheLists() {
        Api api;
        api.setBaseUrl(m_market.url());
        const QString token = signUp(api, u"bob@example.org"_s, u"password123"_s);
        QVERIFY(!token.isEmpty());
        storeToken(token);
        // uploadScheme() hands its callback an UploadAnswer instead of an ApiResult, so await()
        // does not fit and the wait is written out here.
        const auto upload = [&](const Scheme& scheme, bool shared) {
            std::optional<UploadRespStatus> status;
            api.uploadScheme(scheme, shared, this,
                             [&status](const UploadAnswer& answer) { status = answer.status; });
            (void)QTest::qWaitFor([&status] { return status.has_value(); }, 60000);
            return status;
        };
        const auto privateOne = localScheme(u"6d1f2a3c-0000-1000-8000-0000000000b1"_s, u"Bob's"_s);
        // Stored for the account but not shared: the upload succeeds while the market's page stays
        // empty.
        QCOMPARE(upload(*privateOne, false), std::optional(UploadRespStatus::done));
        const auto market = await<MarketSchemeTransMetaDataResp>([&](auto done) {
            api.marketSchemes(0, MarketSortType::recommend, this, std::move(done));
        });
        QVERIFY(market->value);
        QVERIFY(market->value->items().empty());
        // Shared, it is on the market; another scheme may not take its name.
        QCOMPARE(upload(*privateOne, true), std::optional(UploadRespStatus::done));
        // Another id with the same name, so the clash can come from the name alone.
        const auto taken = localScheme(u"6d1f2a3c-0000-1000-8000-0000000000b2"_s, u"Bob's"_s);
        QCOMPARE(upload(*taken, true), std::optional(UploadRespStatus::name_occupied));

        const auto page = await<MarketSchemeTransMetaDataResp>([&](auto done) {
            api.marketSchemes(0, MarketSortType::updated, this, std::move(done));
        });
        QCOMPARE(page->value->items().size(), std::size_t(1));
        QCOMPARE(page->value->items().front().uuid(), privateOne->id);
        QCOMPARE(page->value->hasMore(), false);

        const auto liked = await<bool>(
            [&](auto done) { api.likeScheme(true, privateOne->id, this, std::move(done)); });
        QCOMPARE(liked->value, std::optional(true));
        const auto likes =
            await<std::vector<qint64>>([&](auto done) { api.userLikes(this, std::move(done)); });
        // The likes are numeric ids and not uuids, so they are compared with the id from the
        // market page.
        QCOMPARE(likes->value,
                 std::optional(std::vector<qint64>{page->value->items().front().id()}));

        const auto downloaded = await<SchemeForDownload>(
            [&](auto done) { api.downloadScheme(privateOne->id, this, std::move(done)); });
        QVERIFY(downloaded->value);
        QCOMPARE(downloaded->value->name(), u"Bob's"_s);
        QCOMPARE(downloaded->value->gestures().size(), std::size_t(1));
        QCOMPARE(*downloaded->value->gestures().front()->command, u"ls"_s);

        const auto uploadedList = await<std::vector<SimpleSchemeTransMetaData>>(
            [&](auto done) { api.userSchemes(SchemeListType::uploaded, this, std::move(done)); });
        QCOMPARE(uploadedList->value->size(), std::size_t(1));
        // Carries over from the steps above: liked by likeScheme(), shared by the second upload.
        QVERIFY(uploadedList->value->front().liked());
        QVERIFY(uploadedList->value->front().shared());

        // Signed out, the lists are refused and liking does nothing.
        storeToken(QString());
        const auto refused = await<std::vector<SimpleSchemeTransMetaData>>(
            [&](auto done) { api.userSchemes(SchemeListType::liked, this, std::move(done)); });
        QCOMPARE(refused->httpError->code, 401);
        // Unlike the list, which comes back as a 401, liking while signed out gives a plain false
        // for the caller to use.
        const auto unliked = await<bool>(
            [&](auto done) { api.likeScheme(false, privateOne->id, this, std::move(done)); });
        QCOMPARE(unliked->value, std::optional(false));
    }

    // The market's limits are the client's: a name or a description one character too long is
    // refused with the reason the client knows, and characters are code points on both sides.
    void uploadLimitsAreTheMarkets_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("refusal");
        const int name = SchemeLimits::maxNameLength;
        const int description = SchemeLimits::maxDescriptionLength;
        QTest::newRow("longest name") << QString(name, u'n') << u"# d"_s
                                      << int(UploadRespStatus::done) << int(UploadRefusal::none);
        // An emoji outside the basic plane takes two QChars, so this name has twice as many as the
        // limit and still has to pass. A check based on QString::size() would refuse it.
        QTest::newRow("longest name, in emoji")
            << u"😀"_s.repeated(name) << u"# d"_s << int(UploadRespStatus::done)
            << int(UploadRefusal::none);
        // One character over the limit, next to the row that just fits, so a limit that is off by
        // one fails one of the two.
        QTest::newRow("name too long")
            << QString(name + 1, u'n') << u"# d"_s << int(UploadRespStatus::error)
            << int(UploadRefusal::nameLength);
        QTest::newRow("longest description")
            << u"Long"_s << QString(description, u'd') << int(UploadRespStatus::done)
            << int(UploadRefusal::none);
        QTest::newRow("description too long")
            << u"Longer"_s << QString(description + 1, u'd') << int(UploadRespStatus::error)
            << int(UploadRefusal::descriptionLength);
    }

    void uploadLimitsAreTheMarkets() {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(int, status);
        QFETCH(int, refusal);
        Api api;
        api.setBaseUrl(m_market.url());
        static int accounts = 0;
        const QString token =
            signUp(api, u"limits%1@example.org"_s.arg(++accounts), u"password123"_s);
        QVERIFY(!token.isEmpty());
        storeToken(token);
        // The number fills the last digit of the id, which leaves room for nine rows; a tenth
        // would make the id one character too long.
        auto scheme =
            localScheme(u"6d1f2a3c-0000-1000-8000-0000000000c%1"_s.arg(accounts), u"placeholder"_s);
        // Set on the finished object, so the text under test does not pass through the JSON in
        // localScheme().
        scheme->name = name;
        scheme->description = description;
        std::optional<UploadAnswer> answer;
        api.uploadScheme(*scheme, false, this,
                         [&answer](const UploadAnswer& given) { answer = given; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 60000);
        QCOMPARE(int(answer->status), status);
        QCOMPARE(int(answer->refusal), refusal);
        // For a name that is too long, the message has to be the client's own wording from
        // SchemeLimits.
        if (answer->refusal == UploadRefusal::nameLength) {
            QCOMPARE(answer->message, SchemeLimits::nameLengthMessage());
        }
    }

    // The account lists come page by page, and the client asks until the last page: every
    // entry, once, in the market's order.
    void accountListsArriveWhole() {
        Api api;
        api.setBaseUrl(m_market.url());
        const QString token = signUp(api, u"pages@example.org"_s, u"password123"_s);
        QVERIFY(!token.isEmpty());
        storeToken(token);
        QStringList newestFirst;
        // 65 entries make pages of 30, 30 and 5, numbered 0, 1 and 2, so the client has to go on
        // after the first page and stop at one that is not full.
        for (int i = 0; i < 65; ++i) {
            // Padded to twelve hexadecimal digits, the last group of a uuid: i = 0 gives
            // 000000005000 and i = 64 gives 000000005040.
            const QString id = u"6d1f2a3c-0000-1000-8000-%1"_s.arg(0x5000 + i, 12, 16, QChar(u'0'));
            std::optional<UploadAnswer> answer;
            api.uploadScheme(*localScheme(id, u"Paged %1"_s.arg(i)), true, this,
                             [&answer](const UploadAnswer& given) { answer = given; });
            QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 60000);
            QCOMPARE(int(answer->status), int(UploadRespStatus::done));
            // Prepending turns the order of upload into the order expected from the market, with
            // the last upload first.
            newestFirst.prepend(id);
        }
        const auto list = await<std::vector<SimpleSchemeTransMetaData>>(
            [&](auto done) { api.userSchemes(SchemeListType::uploaded, this, std::move(done)); });
        QVERIFY(list && list->value);
        QStringList uuids;
        for (const SimpleSchemeTransMetaData& item : *list->value) {
            uuids.append(item.uuid());
        }
        // Comparing the whole list at once catches a missing entry, a repeated one and a wrong
        // order.
        QCOMPARE(uuids, newestFirst);
        // Three pages of at most 30.
        QVERIFY2(m_market.log().contains(u"GET /scheme/user/uploaded/2/30 200"_s),
                 qPrintable(m_market.log().right(2000)));
        // The third page, number 2, ends the list, so a request for number 3 would be one too
        // many.
        QVERIFY(!m_market.log().contains(u"GET /scheme/user/uploaded/3/30"_s));
    }

    // A list whose page fails fails whole: no part of it is shown as the list.
    void aFailedPageFailsTheList() {
        MisbehavingServer server;
        // Whatever page is asked for, this server sends the same single entry and says that more
        // follows, so the list has no natural end.
        server.setBehaviour(MisbehavingServer::answer(
            200, QByteArray(R"({"hasMore":true,"items":[{"id":1,"description":"d","uuid":)"
                            R"("6d1f2a3c-0000-1000-8000-0000000000e1","name":"n","shared":true,)"
                            R"("liked":false}]})")));
        Api api;
        api.setBaseUrl(server.url());
        // The local server does not look at the token; it just has to be there for the request to
        // count as signed in.
        storeToken(u"token"_s);
        const auto endless = await<std::vector<SimpleSchemeTransMetaData>>(
            [&](auto done) { api.userSchemes(SchemeListType::liked, this, std::move(done)); });
        // A market that always says more follows is asked a bounded number of times, and its
        // one entry is listed once.
        QVERIFY(endless && endless->value);
        // Each page repeated the entry with the same id and uuid, so joining the pages without
        // looking for repeats would give more than one.
        QCOMPARE(endless->value->size(), std::size_t(1));

        // From here on each request gets a 500, so the very first page fails and its status has to
        // reach the caller in place of a list.
        server.setBehaviour(MisbehavingServer::answer(500, QByteArray("error: broken\n")));
        const auto failed = await<std::vector<SimpleSchemeTransMetaData>>(
            [&](auto done) { api.userSchemes(SchemeListType::liked, this, std::move(done)); });
        QVERIFY(failed && !failed->value);
        QCOMPARE(failed->httpError->code, 500);
    }

    // Whatever a market sends with a refusal, the client keeps one short line of plain text of
    // it and knows the reasons by their status.
    void uploadRefusalsOfAHostileMarket_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("message");
        QTest::newRow("stored") << 204 << QByteArray() << int(UploadRespStatus::done)
                                << int(UploadRefusal::none) << QString();
        // This is the one refusal here with an upload status of its own, name_occupied; its
        // refusal field therefore stays none. The text has lost the "error: " in front and the
        // line break at the end.
        QTest::newRow("name taken")
            << 423 << QByteArray("error: another scheme has this name\n")
            << int(UploadRespStatus::name_occupied) << int(UploadRefusal::none)
            << u"another scheme has this name"_s;
        // The text says nothing useful, so ownedByOther can come from the 409 alone.
        QTest::newRow("another account's")
            << 409 << QByteArray("error: whatever it says\n") << int(UploadRespStatus::error)
            << int(UploadRefusal::ownedByOther) << u"whatever it says"_s;
        QTest::newRow("unknown reason")
            << 400 << QByteArray("error: binding 2: \"gesture\" must be tap\n")
            << int(UploadRespStatus::error) << int(UploadRefusal::other)
            << u"binding 2: \"gesture\" must be tap"_s;
        // The escape character becomes a space, which next to the space already there gives two
        // before "[31m". The text ends at the line separator U+2028, and the second line is
        // dropped.
        QTest::newRow("control characters and a second line")
            << 400 << QByteArray("error: red \x1b[31mtext\u2028\r\nsecond line")
            << int(UploadRespStatus::error) << int(UploadRefusal::other) << u"red  [31mtext"_s;
        // Neither byte can occur in UTF-8, so each becomes one replacement character. There is no
        // "error: " in front, and the text is taken as it stands.
        QTest::newRow("not UTF-8")
            << 500 << QByteArray("\xff\xfe bytes") << int(UploadRespStatus::error)
            << int(UploadRefusal::other) << u"\ufffd\ufffd bytes"_s;
        // 1 << 20 is 1048576 letters. One place is kept for the ellipsis, so the shortened text is
        // exactly maxMessageLength characters long.
        QTest::newRow("a megabyte") << 400 << QByteArray("error: ") + QByteArray(1 << 20, 'm')
                                    << int(UploadRespStatus::error) << int(UploadRefusal::other)
                                    << QString(UploadAnswer::maxMessageLength - 1, u'm') + u'…';
        // With nothing to quote the message is empty, but the upload still counts as refused.
        QTest::newRow("no body") << 502 << QByteArray() << int(UploadRespStatus::error)
                                 << int(UploadRefusal::other) << QString();
        QTest::newRow("account full")
            << 422 << QByteArray("error: this account already holds 200 schemes\n")
            << int(UploadRespStatus::error) << int(UploadRefusal::accountFull)
            << u"this account already holds 200 schemes"_s;
        // Success is the 204 of the first row. A 200 with a body is not the answer this route
        // gives, so it is taken as an error.
        QTest::newRow("success status with a body")
            << 200 << QByteArray("{}") << int(UploadRespStatus::error) << int(UploadRefusal::other)
            << u"{}"_s;
    }

    void uploadRefusalsOfAHostileMarket() {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, refusal);
        QFETCH(QString, message);
        MisbehavingServer server;
        server.setBehaviour(MisbehavingServer::answer(code, body));
        Api api;
        api.setBaseUrl(server.url());
        storeToken(u"token"_s);
        std::optional<UploadAnswer> answer;
        api.uploadScheme(*localScheme(u"6d1f2a3c-0000-1000-8000-0000000000d1"_s, u"Hostile"_s),
                         true, this, [&answer](const UploadAnswer& given) { answer = given; });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20000);
        QCOMPARE(int(answer->status), status);
        QCOMPARE(int(answer->refusal), refusal);
        QCOMPARE(answer->message, message);
        // A refused upload is told to the caller through the answer, even for a 500 or 502, so no
        // general toast comes on top of it.
        QCOMPARE(serverErrorToasts(), 0);
    }

    // The answers whose status is all that counts (reports, display names, unsharing and
    // deleting) from a market that says anything: the status, and its words bounded.
    void statusAnswersOfAHostileMarket_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("taken") << 204 << QByteArray() << QString();
        QTest::newRow("already") << 409 << QByteArray("error: reported already\n")
                                 << u"reported already"_s;
        // The escape character turns into a space at the very start and is trimmed away; the bell
        // turns into a space beside the existing one, hence two before "name".
        QTest::newRow("escape sequence")
            << 400 << QByteArray("error: \x1b]0;owned\x07 name") << u"]0;owned  name"_s;
        QTest::newRow("a megabyte") << 429 << QByteArray("error: ") + QByteArray(1 << 20, 'm')
                                    << QString(UploadAnswer::maxMessageLength - 1, u'm') + u'…';
    }

    void statusAnswersOfAHostileMarket() {
        QFETCH(int, code);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        MisbehavingServer server;
        server.setBehaviour(MisbehavingServer::answer(code, body));
        Api api;
        api.setBaseUrl(server.url());
        storeToken(u"token"_s);
        const QString uuid = u"6d1f2a3c-0000-1000-8000-0000000000d2"_s;
        std::vector<StatusAnswer> answers;
        // One callback collects the answers of four requests that are under way together. Their
        // order is not fixed, so each is held against the same expected values.
        const auto keep = [&answers](const StatusAnswer& answer) { answers.push_back(answer); };
        api.reportScheme(uuid, ReportReason::spam, u" one line "_s, this, keep);
        api.setDisplayName(u"Someone"_s, this, keep);
        api.unshareScheme(uuid, this, keep);
        api.deleteScheme(uuid, this, keep);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), std::size_t(4), 20000);
        for (const StatusAnswer& answer : answers) {
            QCOMPARE(answer.status, std::optional(code));
            // Success means 204 and nothing else, so a 409 for something reported already is not
            // done.
            QCOMPARE(answer.done(), code == 204);
            QCOMPARE(answer.message, message);
        }
        QCOMPARE(serverErrorToasts(), 0);
    }

    // A display name the market answers in another shape is a failure, not a name.
    void displayNameOfAHostileMarket_data() {
        QTest::addColumn<QByteArray>("body");
        // Four ways to miss the expected shape: no object, a value of the wrong type, another key,
        // and no JSON at all.
        QTest::newRow("array") << QByteArray("[\"Mallory\"]");
        QTest::newRow("number") << QByteArray("{\"displayName\": 7}");
        QTest::newRow("missing") << QByteArray("{\"name\": \"Mallory\"}");
        QTest::newRow("not JSON") << QByteArray("Mallory");
    }

    void displayNameOfAHostileMarket() {
        QFETCH(QByteArray, body);
        MisbehavingServer server;
        server.setBehaviour(MisbehavingServer::answer(200, body));
        Api api;
        api.setBaseUrl(server.url());
        storeToken(u"token"_s);
        const auto result =
            await<QString>([&](Api::Done<QString> done) { api.displayName(this, done); });
        QVERIFY(result);
        QVERIFY(!result->value);
        // A body that cannot be used is reported as an HTTP error carrying the status that really
        // came, so a code of 200 in httpError is possible here.
        QCOMPARE(result->httpError->code, 200);
    }

    // Expects that no version has been published on the shared market before it runs. The one it
    // sets stays there for the rest of the run.
    void versionCheckBothWays() {
        Api api;
        api.setBaseUrl(m_market.url());
        const auto none = await<AppVersion>(
            [&](auto done) { api.checkAppVersion(false, this, std::move(done)); });
        QVERIFY(none->httpError);
        QCOMPARE(none->httpError->code, 404);
        QCOMPARE(m_market.admin({u"version"_s, u"set"_s, u"2.0"_s, u"11"_s}).exitCode, 0);
        const auto published = await<AppVersion>(
            [&](auto done) { api.checkAppVersion(false, this, std::move(done)); });
        QVERIFY(published->value);
        QCOMPARE(published->value->versionName(), u"2.0"_s);
        // The code arrives as the number 11, although it was given to the admin command as text.
        QCOMPARE(published->value->versionCode(), 11);
    }

    // The session on the configuration holder: a sign-in stores the token and the address, a
    // rejected token is dropped at the next status check without a word.
    void sessionSignInAndSilentSignOut() {
        // Walks one account through its whole life: sign-up started, confirmed, signed in, status
        // confirmed, blocked and signed out. The steps build on one another, so they cannot be
        // reordered.
        Api api;
        api.setBaseUrl(m_market.url());
        ConfigsProvider configs;
        Session session(api, configs);
        const QString email = u"cleo@example.org"_s;
        std::optional<Session::SignInResult> first;
        session.signIn(email, u"password123"_s, this,
                       [&first](Session::SignInResult result) { first = result; });
        QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 60000);
        // The session reports the first attempt as a started sign-up with a hint toast, where the
        // bare Api gives the caller a 404.
        QCOMPARE(first->outcome, Session::SignInOutcome::signUpStarted);
        QCOMPARE(m_toasts->toasts.back().title, Localization::text(u"info.sign_up_hint.title"_s));
        QCOMPARE(MarketServerProcess::confirm(m_market.verificationLink(email)), 200);
        std::optional<Session::SignInResult> second;
        session.signIn(email, u"password123"_s, this,
                       [&second](Session::SignInResult result) { second = result; });
        QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), 60000);
        QCOMPARE(second->outcome, Session::SignInOutcome::signedIn);
        QVERIFY(configs.value().accessToken && !configs.value().accessToken->isEmpty());
        QCOMPARE(configs.value().email, std::optional(email));
        // The token lives in two places, the configuration holder and the secret store, and a
        // sign-in has to leave the same value in both.
        QCOMPARE(H::instance().secretStore().value(PreferenceKeys::userAccessToken),
                 configs.value().accessToken);

        QSignalSpy checked(&session, &Session::statusChecked);
        // Leaves no time of an earlier status check behind, so the check below starts out as the
        // first one.
        H::instance().lastAuthCheckTime.reset();
        H::instance().loadAccessToken();
        session.checkStatus(this);
        QVERIFY(checked.wait(60000));
        // Taking the signal out of the spy leaves it empty, so the next takeFirst() sees the
        // second check and not this one again.
        QCOMPARE(checked.takeFirst().at(0).toBool(), true);

        QCOMPARE(m_market.admin({u"user"_s, u"block"_s, email}).exitCode, 0);
        const std::size_t toastsBefore = m_toasts->toasts.size();
        session.checkStatus(this);
        QVERIFY(checked.wait(60000));
        QCOMPARE(checked.takeFirst().at(0).toBool(), false);
        // Signing out leaves empty strings in the holder, not unset optionals; code that asks
        // whether someone is signed in has to test for both, as the check after the sign-in above
        // does.
        QCOMPARE(configs.value().accessToken, std::optional(QString()));
        QCOMPARE(configs.value().email, std::optional(QString()));
        QCOMPARE(m_toasts->toasts.size(), toastsBefore);
    }

    // Only the market's refusal of the token signs out; whatever else answers the status check
    // (a proxy, a busy market, nothing at all) keeps the session for the next check.
    void statusCheckAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedOut");
        QTest::newRow("204") << 204 << QByteArray() << false;
        // A 401 and a 403 are the two answers that end the session. In the other rows the token
        // and the address have to survive, even where the body looks like an error from the
        // market.
        QTest::newRow("401") << 401 << QByteArray("error: not signed in") << true;
        QTest::newRow("403") << 403 << QByteArray("error: blocked") << true;
        QTest::newRow("500") << 500 << QByteArray("error: internal server error") << false;
        QTest::newRow("502 from a proxy")
            << 502 << QByteArray("<html><body><h1>502 Bad Gateway</h1></body></html>") << false;
        QTest::newRow("503, the database busy")
            << 503 << QByteArray("error: the database is busy; retry in a moment") << false;
        QTest::newRow("504") << 504 << QByteArray() << false;
        QTest::newRow("404, a proxy without the route") << 404 << QByteArray() << false;
        QTest::newRow("429") << 429 << QByteArray("error: slow down") << false;
        // A login page served in place of the market comes with a success status, but it is not
        // the expected 204, so it confirms nothing and ends nothing.
        QTest::newRow("200, a portal's page") << 200 << QByteArray("<html></html>") << false;
        // Nothing listens there.
        QTest::newRow("connection refused") << 0 << QByteArray() << false;
    }

    void statusCheckAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedOut);
        MisbehavingServer server;
        server.setBehaviour(MisbehavingServer::answer(status, body));
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        Api api;
        api.setBaseUrl(status == 0 ? QUrl(u"http://127.0.0.1:%1"_s.arg(closed.serverPort()))
                                   : server.url());
        ConfigsProvider configs;
        // Signs in without a market by filling the holder directly. The token is expected in the
        // secret store afterwards as well, which the comparison near the end relies on.
        configs.setProps({.accessToken = u"tok-abc"_s, .email = u"fay@example.org"_s});
        Session session(api, configs);
        QSignalSpy checked(&session, &Session::statusChecked);
        QSignalSpy failed(&session, &Session::statusCheckFailed);
        H::instance().lastAuthCheckTime.reset();
        H::instance().loadAccessToken();
        session.checkStatus(this);
        QVERIFY(checked.wait(30000));
        // The signal says whether the session still holds, so it carries true after a 500 as well,
        // although the market confirmed nothing.
        QCOMPARE(checked.takeFirst().at(0).toBool(), !signedOut);
        if (signedOut) {
            QCOMPARE(configs.value().accessToken, std::optional(QString()));
            QCOMPARE(configs.value().email, std::optional(QString()));
        } else {
            QCOMPARE(configs.value().accessToken, std::optional(u"tok-abc"_s));
            QCOMPARE(configs.value().email, std::optional(u"fay@example.org"_s));
            QCOMPARE(H::instance().secretStore().value(PreferenceKeys::userAccessToken),
                     std::optional(u"tok-abc"_s));
        }
        // Asked again later unless the market said yes or no.
        QCOMPARE(failed.size(), status == 204 || signedOut ? 0 : 1);
        // The row with status 0 is sent to the other port, so this server must not have seen a
        // request.
        QCOMPARE(server.requests().size(), status == 0 ? 0 : 1);
        // The check runs without the user having asked for it, so even its failures show no
        // server-error toast.
        QCOMPARE(serverErrorToasts(), 0);
    }

    // --- The transport's faults ---------------------------------------------------------------

    void faults_data() {
        QTest::addColumn<QString>("fault");
        // "value", "http CODE", "empty" (the server-error toast shown) or "failure" (given to
        // the caller, no toast).
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("ignoreErrorHandle");
        QTest::newRow("connection refused") << u"refused"_s << u"empty"_s << QString() << false;
        // With the last column true the caller deals with the failure itself: it gets
        // connectionFailure and no toast is shown. The row above is the same fault with the toast
        // shown and an empty result.
        QTest::newRow("connection refused, taken by the caller")
            << u"refused"_s << u"failure"_s << QString() << true;
        QTest::newRow("reset in the middle of the body")
            << u"reset"_s << u"empty"_s << QString() << false;
        QTest::newRow("a body that drips past the deadline")
            << u"drip"_s << u"empty"_s << QString() << false;
        QTest::newRow("a 100 MB body") << u"huge"_s << u"empty"_s << QString() << false;
        QTest::newRow("a 100 MB body without a length")
            << u"huge-unannounced"_s << u"empty"_s << QString() << false;
        // A body that cannot be parsed comes back as an HTTP error with the true status, 200, and
        // the raw body as its message.
        QTest::newRow("garbage instead of JSON")
            << u"garbage"_s << u"http 200"_s << u"{\"version_name\": "_s << false;
        QTest::newRow("an array where an object belongs")
            << u"array"_s << u"http 200"_s << u"[1,2]"_s << false;
        // For this route the body decides before the status does: a record that can be read is a
        // value even under a 500. The 503 further down has no such body and becomes an HTTP error.
        QTest::newRow("a 500 with a record-shaped body")
            << u"500-record"_s << u"value"_s << QString() << false;
        // The message column is a null string, which switches off the comparison of the message;
        // an empty but non-null one would be compared.
        QTest::newRow("a 404 with an empty body")
            << u"404"_s << u"http 404"_s << QString() << false;
        QTest::newRow("an error text")
            << u"error-text"_s << u"http 503"_s << u"error: busy"_s << false;
        // The new address has the same port on another host. Following it is not allowed, and the
        // result is treated like a failed connection, while a redirect within the server is
        // followed.
        QTest::newRow("a 302 to another host")
            << u"redirect-away"_s << u"empty"_s << QString() << false;
        QTest::newRow("a 302 to the same server")
            << u"redirect-home"_s << u"value"_s << QString() << false;
        QTest::newRow("bytes that are not UTF-8")
            << u"latin1"_s << u"http 200"_s << QString() << false;
    }

    void faults() {
        QFETCH(QString, fault);
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        QFETCH(bool, ignoreErrorHandle);
        MisbehavingServer server;
        Api api;
        BoundedReply::Limits limits;
        // Short enough to keep the test quick, and far below the 30 seconds that await() is given,
        // so it is the client that gives up and not the test.
        limits.deadlineMs = 1500;
        api.setLimits(limits);
        api.setBaseUrl(server.url());
        const QByteArray record = version.toUtf8();
        if (fault == u"refused"_s) {
            // A port that nothing listens on.
            QTcpServer closed;
            // The listener is destroyed at the end of this branch, before the request is sent,
            // which leaves a port that refuses connections.
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            api.setBaseUrl(QUrl(u"http://127.0.0.1:%1"_s.arg(closed.serverPort())));
        } else if (fault == u"reset"_s) {
            server.setBehaviour([](QTcpSocket* socket) {
                // Announces 1000 bytes but sends ten, so the client can tell that the body is cut
                // off.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"version_");
                // abort() throws away what is still in the buffer, so the beginning has to be
                // pushed out first.
                socket->flush();
                socket->abort();
            });
        } else if (fault == u"drip"_s) {
            server.setBehaviour([record](QTcpSocket* socket) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                              QByteArray::number(record.size()) + "\r\n\r\n");
                // The socket is the parent of the timer and the context of the connection, so the
                // dripping stops when the socket is deleted.
                auto* timer = new QTimer(socket);
                auto sent = std::make_shared<int>(0);
                QObject::connect(timer, &QTimer::timeout, socket, [socket, record, sent] {
                    if (*sent < record.size()) {
                        socket->write(record.mid((*sent)++, 1));
                    }
                });
                // One byte every 0.5 s: the whole would take longer than the deadline.
                timer->start(500);
            });
        } else if (fault == u"huge"_s || fault == u"huge-unannounced"_s) {
            const bool announced = fault == u"huge"_s;
            server.setBehaviour([announced](QTcpSocket* socket) {
                // 104857600 is 100 * 1024 * 1024. In the second form no length is given and the
                // body ends when the connection closes, so the client can learn the size just by
                // counting what arrives.
                socket->write(announced ? "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n"
                                        : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                const QByteArray chunk(64 * 1024, 'x');
                auto sent = std::make_shared<qint64>(0);
                const auto more = [socket, chunk, sent] {
                    // Adds a chunk while less than 1 MiB is waiting to be sent, so the server does
                    // not hold the 100 MB in memory. The total of 100 MB is made of 1600 chunks of
                    // 64 KiB.
                    if (*sent < 100LL * 1024 * 1024 && socket->bytesToWrite() < 1024 * 1024) {
                        *sent += socket->write(chunk);
                    }
                };
                // Each write that gets through asks for the next chunk; the direct call below sets
                // this going.
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
                more();
            });
        } else if (fault == u"garbage"_s) {
            server.setBehaviour(MisbehavingServer::answer(200, "{\"version_name\": "));
        } else if (fault == u"array"_s) {
            server.setBehaviour(MisbehavingServer::answer(200, "[1,2]"));
        } else if (fault == u"500-record"_s) {
            server.setBehaviour(MisbehavingServer::answer(500, record));
        } else if (fault == u"404"_s) {
            server.setBehaviour(MisbehavingServer::answer(404, QByteArray()));
        } else if (fault == u"error-text"_s) {
            server.setBehaviour(MisbehavingServer::answer(503, "error: busy"));
        } else if (fault == u"redirect-away"_s) {
            server.setBehaviour(MisbehavingServer::answer(
                302, QByteArray(),
                "Location: http://127.0.0.2:" + QByteArray::number(server.port()) + "/x\r\n"));
        } else if (fault == u"redirect-home"_s) {
            server.setBehaviour([&server, record](QTcpSocket* socket) {
                // The request being answered is already in the list, so a size of 1 means the
                // first one. The redirected request makes it 2 and gets the record.
                if (server.requests().size() == 1) {
                    MisbehavingServer::answer(302, QByteArray(),
                                              "Location: /system/app-version-moved\r\n")(socket);
                } else {
                    MisbehavingServer::answer(200, record)(socket);
                }
            });
        } else if (fault == u"latin1"_s) {
            // A lone byte E9 is "é" in Latin-1 but an incomplete sequence in UTF-8. The rest is a
            // proper record, so the encoding is the one thing that can make it fail.
            server.setBehaviour(
                MisbehavingServer::answer(200, "{\"version_name\":\"\xE9\",\"version_code\":1}"));
        }

        const auto result = await<AppVersion>(
            [&](auto done) { api.checkAppVersion(ignoreErrorHandle, this, std::move(done)); },
            30000);
        // Each fault has to end in some answer; a callback that is not called would leave a caller
        // waiting for good.
        QVERIFY2(result.has_value(), "no answer at all");
        if (outcome == u"value"_s) {
            QVERIFY(result->value);
            QCOMPARE(result->value->versionCode(), 11);
        } else if (outcome.startsWith(u"http "_s)) {
            QVERIFY(result->httpError);
            // Cuts off the five characters of "http ", so "http 503" is compared as 503.
            QCOMPARE(result->httpError->code, outcome.mid(5).toInt());
            if (!message.isNull()) {
                QCOMPARE(result->httpError->message, message);
            }
            QVERIFY(!result->value);
        } else if (outcome == u"failure"_s) {
            QVERIFY(result->connectionFailure);
            QVERIFY(!result->value && !result->httpError);
        } else {
            // No value, no HTTP error and no connection failure: the user has been told by a
            // toast, and the caller has nothing left to report.
            QVERIFY(result->isEmpty());
        }
        // The toast and the empty result belong together, so a caller that gets an HTTP error or a
        // connection failure can speak for itself without the user hearing of it twice.
        QCOMPARE(serverErrorToasts(), outcome == u"empty"_s ? 1 : 0);
    }

    // Signed out, a request carries no "authorization" header at all; signed in, the token.
    void theTokenHeader() {
        MisbehavingServer server;
        // An empty array is a valid list of likes, so these requests succeed and the test can look
        // at their headers alone.
        server.setBehaviour(MisbehavingServer::answer(200, "[]"));
        Api api;
        api.setBaseUrl(server.url());
        QVERIFY(await<std::vector<qint64>>([&](auto done) {
                    api.userLikes(this, std::move(done));
                })->value);
        storeToken(u"tok-123"_s);
        QVERIFY(await<std::vector<qint64>>([&](auto done) {
                    api.userLikes(this, std::move(done));
                })->value);
        // The sign-in carries none, whatever is stored.
        server.setBehaviour(MisbehavingServer::answer(200, "{\"token\":\"t\"}"));
        QVERIFY(await<LoginSuccess>([&](auto done) {
                    api.loginOrSignup(u"a@b.c"_s, u"password123"_s, this, std::move(done));
                })->value);
        QCOMPARE(server.requests().size(), 3);
        // Header names do not depend on case, so the request is lowered before the name is looked
        // for; otherwise "Authorization" would go unnoticed.
        QVERIFY(!server.requests().at(0).toLower().contains("authorization"));
        // The line breaks on both sides make sure that this is a whole header line with nothing
        // after the token.
        QVERIFY(server.requests().at(1).contains("\r\nauthorization: Bearer tok-123\r\n"));
        QVERIFY(!server.requests().at(2).toLower().contains("authorization"));
        // The password left only as its digest.
        QVERIFY(!server.requests().at(2).contains("password123"));
        QVERIFY(server.requests().at(2).startsWith("POST /auth/login_or_signup HTTP/1.1\r\n"));
    }

    // An answer for a caller that is gone is dropped: nothing is called, nothing crashes.
    void answersForAGoneCallerAreDropped() {
        MisbehavingServer server;
        server.setBehaviour([](QTcpSocket* socket) {
            // The delay leaves time to delete the caller while the answer is still outstanding.
            QTimer::singleShot(300, socket, [socket] {
                MisbehavingServer::answer(200, version.toUtf8())(socket);
            });
        });
        Api api;
        api.setBaseUrl(server.url());
        bool called = false;
        auto* caller = new QObject;
        api.checkAppVersion(false, caller, [&called](ApiResult<AppVersion>) { called = true; });
        // Waits until the request has reached the server, so that the deletion falls between the
        // request and its answer and not before the sending.
        QTRY_COMPARE(server.requests().size(), 1);
        delete caller;
        // Twice the server's delay, so the answer has had time to arrive when the flag is checked.
        QTest::qWait(600);
        QVERIFY(!called);
    }

    // A path parameter that is not what the route takes is never sent.
    void badParametersAreNotSent() {
        MisbehavingServer server;
        Api api;
        api.setBaseUrl(server.url());
        // Put into the address unchecked, this would climb out of the download route and end at
        // another one. The caller still gets an answer, an HTTP error made by the client itself,
        // and no connection is used.
        const auto result = await<SchemeForDownload>(
            [&](auto done) { api.downloadScheme(u"../auth/status"_s, this, std::move(done)); });
        QVERIFY(result->httpError);
        QVERIFY(server.requests().isEmpty());
    }

    // How a response becomes a result, for the cases a server of ours does not send.
    void responseBuilding() {
        // A status-only route never reads the body.
        const ApiResult<int> status =
            Api::_handleRespBuild<int>({204, "not json"}, &getStatusCodeFunc);
        // The body is not JSON, so a builder that parsed it first would not arrive at 204.
        QCOMPARE(status.value, std::optional(204));
        // An array reaches the list builder under "list".
        const ApiResult<std::vector<qint64>> ids = Api::_handleRespBuild<std::vector<qint64>>(
            {200, "[{\"id\":1}]"}, [](const OrderedJson& json) {
                // The bare array [{"id":1}] is seen here as an object whose "list" holds it, so
                // list, element 0 and id lead to 1. Builders can therefore always expect an
                // object.
                return std::vector<qint64>{json.at("list").at(0).at("id").get<qint64>()};
            });
        QCOMPARE(ids.value, std::optional(std::vector<qint64>{1}));
        const HttpErrorCode error{404, u"error: no"_s};
        QCOMPARE(error.toString(), u"[404] error: no"_s);
    }
};

// Runs without a graphical application, which is enough because the toasts go to a recorder and no
// widget is created.
QTEST_GUILESS_MAIN(TestApi)
#include "tst_api.moc"
