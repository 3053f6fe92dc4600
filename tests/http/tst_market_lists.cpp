/*
 * Tests the list models of the market and of an account's schemes from the outside. Most tests
 * talk to a real market process, which initTestCase starts and fills with the schemes of two
 * accounts; those that depend on timing talk to a small server in this process that can hold back
 * chosen answers. A test builds its client and model, triggers a load, a like or a download, and
 * then waits for the model's signal, as answers come through the event loop. The account is chosen
 * through the secret store, not the client. What a test changes on the market process stays for
 * the tests after it.
 */
#include "http/api.h"
#include "http/market_lists.h"
#include "http/market_offline_cache.h"
#include "models/configs.h"
#include "utils/compact_count.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/secret_store.h"

#include "support/fake_toasts.h"
#include "support/market_seed.h"
#include "support/market_server.h"
#include "support/test_environment.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;

namespace {

// The paging tests need the two counts to add up to between 61 and 90, so that the market fills
// two pages of 30 and ends in a third.
constexpr int annShares = MarketSeed::annShares;
constexpr int bobShares = MarketSeed::bobShares;
// An upper limit for a wait, not a pause: each wait ends as soon as its signal or condition comes.
constexpr int waitMs = 60000;

// Owner 1 is Ann and owner 2 is Bob; their shared schemes are numbered from 0 in upload order.
// uuidOf(1, 99) is Ann's private scheme.
QString uuidOf(int owner, int number) {
    return MarketSeed::uuidOf(owner, number);
}

QStringList namesOf(const SchemeListModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) {
        names << model.rowAt(row)->name;
    }
    return names;
}

// An address where nothing answers.
QUrl unreachableUrl() {
    // With no port given the system picks a free one. Once the server is closed nothing listens
    // there, so a request fails quickly instead of hanging until a timeout.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    return QUrl(u"http://127.0.0.1:%1"_s.arg(port));
}

QStringList uuidsOf(const SchemeListModel& model) {
    QStringList uuids;
    for (int row = 0; row < model.rowCount(); ++row) {
        uuids << model.rowAt(row)->uuid;
    }
    return uuids;
}

// The spy listens from this call on, so call it right after the trigger, with no event loop run in
// between: a loaded emitted earlier is missed and the wait runs to its limit. It returns at the
// first loaded, whichever load that belongs to.
bool waitLoaded(SchemeListModel& model) {
    QSignalSpy loaded(&model, &SchemeListModel::loaded);
    return loaded.wait(waitMs);
}

// A market that answers the market pages itself: the pages of the order named slow come only
// after a while, those of any other order at once, each page holding three entries named after
// its order.
class SlowOrderServer : public QObject {
public:
    // No Q_OBJECT is needed, as the class has no signals or slots of its own and connects lambdas.
    explicit SlowOrderServer(QString slow)
        : m_slow(std::move(slow)) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces, so the bytes are gathered for each socket
                    // until the blank line that ends the headers.
                    m_pending[socket] += socket->readAll();
                    const QByteArray request = m_pending[socket];
                    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool()) {
                        return;
                    }
                    // Bytes that come after the headers trigger readyRead again; the mark keeps
                    // them from being answered a second time.
                    socket->setProperty("answered", true);
                    // The request line reads "GET /path HTTP/1.1", so the second word is the path.
                    // value() gives an empty one if the line has no second word.
                    const QByteArray path = request.split(' ').value(1);
                    // Noted on arrival, before any delay, so a test can tell that a held request
                    // has been sent while its answer is still to come.
                    m_requests << QString::fromUtf8(path);
                    // The name must equal a whole segment of the path. "like" holds back
                    // /scheme/like/... but not /scheme/market/likes/0/30, and "slow" holds back a
                    // search for that text.
                    const bool held = path.split('/').contains(m_slow.toUtf8());
                    // The client may hang up during the delay and the socket be deleted; the
                    // guarded pointer is then null and no answer is written.
                    QPointer<QTcpSocket> guarded(socket);
                    QTimer::singleShot(held ? 700 : 0, this, [guarded, path] {
                        if (guarded) {
                            answer(guarded, path);
                        }
                    });
                });
                // A later connection's socket can get the freed one's address, so its
                // bytes must not outlive it.
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_pending.remove(socket);
                    // The socket is still emitting disconnected here, so it must not be deleted
                    // before control is back in the event loop.
                    socket->deleteLater();
                });
            }
        });
    }
    // The system chose the port, so the address is known once the constructor has begun to listen.
    QUrl url() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(m_server.serverPort())); }
    const QStringList& requests() const { return m_requests; }

private:
    // A like gets an empty 204, a market page or a search gets three entries, and whatever else
    // the client asks for gets an empty list.
    static void answer(QTcpSocket* socket, const QByteArray& path) {
        if (path.startsWith("/scheme/like/")) {
            socket->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        QByteArray body = "[]";
        // The path starts with a slash, so part 0 is empty. In /scheme/market/likes/1/30 part 3 is
        // the order and part 4 the page; in /scheme/search/recommend/0/30/zebra part 6 is the
        // text.
        const QList<QByteArray> parts = path.split('/');
        const bool search = path.startsWith("/scheme/search/") && parts.size() > 6;
        if ((path.startsWith("/scheme/market/") && parts.size() > 4) || search) {
            // Entries of a search are named after the text, those of a market page after the
            // order.
            const QByteArray order = search ? QByteArray::fromPercentEncoding(parts[6]) : parts[3];
            // The digit is 1 for recommend, 2 for updated, 3 for likes, 4 for downloads, and 0 for
            // an order not in the list, as indexOf then gives -1. Searches share the 9.
            const QByteArray orderDigit =
                search
                    ? QByteArray("9")
                    : QByteArray::number(
                          QList<QByteArray>{"recommend", "updated", "likes", "downloads"}.indexOf(
                              order) +
                          1);
            QByteArray items;
            for (int i = 0; i < 3; ++i) {
                // Built from order, page and place, so that no two entries of one order collide:
                // the last entry of page 1 of likes is 00000003-0000-1000-8000-000001000002. Two
                // searches give the same uuids for the same page and differ in the names alone,
                // which is why the search tests compare names.
                const QByteArray uuid = "0000000" + orderDigit + "-0000-1000-8000-" +
                                        parts[4].rightJustified(6, '0') +
                                        QByteArray::number(i).rightJustified(6, '0');
                // The ids run from 0 to 2 on each page and so repeat between pages; the uuid is
                // what tells entries apart. With 999 likes, one more reaches a thousand.
                items += (i ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) +
                         R"(,"description":"","uuid":")" + uuid + R"(","name":")" + order +
                         R"(","downloads":1500,"likes":999})";
            }
            // There is always another page, so a test can ask for more as often as it likes.
            body = R"({"hasMore":true,"items":[)" + items + "]}";
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes once the written bytes have gone out, so the answer is not cut short.
        socket->disconnectFromHost();
    }

    QString m_slow;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QStringList m_requests;
};

// A market model on a client of its own that talks to a SlowOrderServer.
struct SlowMarket {
    // The order of the members matters: the model is built on the client, so it has to come after
    // it and be destroyed before it.
    SlowOrderServer server;
    Api client;
    MarketSchemesModel model{client};

    explicit SlowMarket(const QString& slow)
        : server(slow) {
        client.setBaseUrl(server.url());
    }

    // Starts the model; whether its first page came.
    bool started() {
        model.start();
        return waitLoaded(model);
    }
};

} // namespace

// Qt Test runs the slots in the order they are declared. shareReallyShares has to stay last: it
// publishes uuidOf(1, 99), and the tests before it count the market's entries without that scheme.
class TstMarketLists : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Held here as well as by the Notificator, so that tests can count the toasts shown.
    std::shared_ptr<FakeToasts> m_toasts;
    MarketServerProcess m_market;
    std::unique_ptr<MarketSeed> m_seed;
    QString m_ann;
    QString m_bob;

    // An empty token signs out. A client that already exists follows the change too, so a test can
    // switch accounts in the middle of its run.
    static void signInAs(const QString& token) {
        SecretStore& secrets = H::instance().secretStore();
        if (token.isEmpty()) {
            secrets.remove(PreferenceKeys::userAccessToken);
        } else {
            secrets.write(PreferenceKeys::userAccessToken, token);
        }
    }

    // The test owns the client and has to declare it before the models built on it, so that they
    // go first.
    std::unique_ptr<Api> api() {
        auto api = std::make_unique<Api>();
        api->setBaseUrl(m_market.url());
        return api;
    }

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<TestEnvironment>();
        H::instance().openPreferenceStore();
        Localization::instance().init();
        // The texts for screen readers are compared word for word in English, so the language must
        // not depend on the machine.
        Localization::instance().setLocale(SupportedLocale::en);
        m_toasts = std::make_shared<FakeToasts>();
        Notificator::setToastImpl(m_toasts);
        QVERIFY2(m_market.start(), qPrintable(m_market.error()));
        m_seed = std::make_unique<MarketSeed>(m_market);
        const MarketSeed::Accounts accounts = m_seed->seedTwoAccounts();
        m_ann = accounts.ann;
        m_bob = accounts.bob;
        // signInAs takes an empty token as signed out, so without this check the tests of an
        // account would run as nobody and fail for unclear reasons.
        QVERIFY(!m_ann.isEmpty() && !m_bob.isEmpty());
    }

    void cleanupTestCase() {
        // The market's log is the message if it does not stop as it should.
        QVERIFY2(m_market.stop(), qPrintable(m_market.log()));
        Notificator::setToastImpl(nullptr);
    }

    // Runs before each test and before each data row, so toasts and sign-in never carry over. The
    // contents of the market are not reset.
    void init() {
        m_toasts->toasts.clear();
        signInAs(QString());
    }

    // Every order pages to its end, one page at a time, each entry once.
    void pagesToTheEndInEachOrder_data() {
        QTest::addColumn<MarketSortType>("sort");
        // The rows come from the list of orders itself, so an order added there is tested without
        // a change here.
        for (const MarketSortType sort : marketSortTypes) {
            QTest::newRow(qPrintable(nameOf(sort))) << sort;
        }
    }
    void pagesToTheEndInEachOrder() {
        QFETCH(MarketSortType, sort);
        signInAs(m_bob);
        const auto client = api();
        MarketSchemesModel model(*client);
        // recommend is the order a new model asks for, so start() covers it; for the other orders
        // the choice itself sets off the load.
        if (sort != MarketSortType::recommend) {
            model.setSortType(sort);
        } else {
            model.start();
        }
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), 30);
        // The first load selects the first entry.
        QCOMPARE(model.selectedUuid(), std::optional(model.rowAt(0)->uuid));
        QVERIFY(model.canFetchMore({}));
        // A second trigger while the page is coming asks for nothing more.
        model.fetchMore({});
        QVERIFY(!model.canFetchMore({}));
        model.fetchMore({});
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), 60);
        // Pages count from 0, so 60 rows mean that page 1 was the last to arrive.
        QCOMPARE(model.currentPage(), 1);
        model.fetchMore({});
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), annShares + bobShares);
        QVERIFY(!model.hasMore());
        QVERIFY(!model.canFetchMore({}));
        const QStringList uuids = uuidsOf(model);
        // An entry that came twice would leave the row count right but make the set smaller.
        QCOMPARE(QSet<QString>(uuids.begin(), uuids.end()).size(), annShares + bobShares);
        QVERIFY(!uuids.contains(uuidOf(1, 99)));
        if (sort == MarketSortType::likes) {
            // Ann 2 has two likes, more than any other scheme.
            QCOMPARE(model.rowAt(0)->uuid, uuidOf(1, 2));
            QCOMPARE(model.rowAt(0)->likes, std::optional<qint64>(2));
        }
        if (sort == MarketSortType::updated) {
            QCOMPARE(model.rowAt(0)->uuid, uuidOf(2, bobShares - 1));
        }
    }

    // The model checker asks for more whenever it may: it gets every page once, in order.
    void checkerPagesToTheEnd() {
        const auto client = api();
        MarketSchemesModel model(*client);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.start();
        // The checker starts the later loads on its own, so no single loaded signal marks the end.
        // The wait goes on until no page is left and none is on its way.
        QVERIFY(QTest::qWaitFor([&] { return !model.hasMore() && !model.isLoading(); }, waitMs));
        const QStringList uuids = uuidsOf(model);
        QCOMPARE(uuids.size(), annShares + bobShares);
        QCOMPARE(QSet<QString>(uuids.begin(), uuids.end()).size(), annShares + bobShares);
        QCOMPARE(model.currentPage(), 2);
    }

    // After paging in one order, another order starts from its first page, and the next page
    // asked for is its second.
    void sortChangeAfterPaging() {
        const auto client = api();
        MarketSchemesModel model(*client);
        model.start();
        QVERIFY(waitLoaded(model));
        model.fetchMore({});
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.currentPage(), 1);
        model.setSortType(MarketSortType::likes);
        // Until the new order's page arrives, the 60 old rows stay on show and no more can be
        // asked for; otherwise a page of one order could end up below the rows of another.
        QVERIFY(!model.canFetchMore({}));
        QCOMPARE(model.rowCount(), 60);
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), 30);
        QCOMPARE(model.currentPage(), 0);
        QCOMPARE(model.rowAt(0)->uuid, uuidOf(1, 2));
        // The selection moves to the first entry of the new order instead of staying with an entry
        // of the old one.
        QCOMPARE(model.selectedUuid(), std::optional(uuidOf(1, 2)));
        model.fetchMore({});
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.currentPage(), 1);
        QCOMPARE(model.rowCount(), 60);
    }

    // The first page of an earlier order, answered after the order changed, is never shown.
    void staleOrderIsDropped() {
        SlowMarket market(u"recommend"_s);
        SlowOrderServer& server = market.server;
        MarketSchemesModel& model = market.model;
        model.start();
        // With both requests noted, the page in the first order has been asked for and is still
        // held back when the order changes.
        QVERIFY(QTest::qWaitFor([&] { return server.requests().size() >= 2; }, waitMs));
        model.setSortType(MarketSortType::likes);
        QVERIFY(waitLoaded(model));
        // Longer than the 700 ms the server holds an answer, so the late page has had its chance
        // to do harm.
        QTest::qWait(1200);
        QCOMPARE(model.rowCount(), 3);
        for (int row = 0; row < model.rowCount(); ++row) {
            QCOMPARE(model.rowAt(row)->name, u"likes"_s);
        }
        model.fetchMore({});
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), 6);
        // The next page is counted in answers, not in rows: the first page brought 3 entries
        // instead of 30, and the request still asks for page 1.
        QVERIFY(server.requests().contains(u"/scheme/market/likes/1/30"_s));
    }

    // A model that goes before its answers come is never called back.
    void discardedBeforeTheAnswer() {
        SlowOrderServer server(u"recommend"_s);
        Api client;
        client.setBaseUrl(server.url());
        // On the heap, so that the test decides when the model goes, while client and server live
        // on.
        auto* model = new MarketSchemesModel(client);
        model->start();
        QVERIFY(QTest::qWaitFor([&] { return server.requests().size() >= 2; }, waitMs));
        delete model;
        // Nothing is compared here: the held answer arrives during this wait, and a call into the
        // deleted model would bring the test down.
        QTest::qWait(1200);
    }

    // A search lists the shared schemes whose name or description holds the text, in any
    // letter case, in the order chosen; the private one is never found.
    void searchFindsTheSharedSchemesHoldingTheText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<MarketSortType>("sort");
        QTest::addColumn<QStringList>("names");
        // Turns ("Bob", {24, 2}) into "Bob 24" and "Bob 2". The text may stand anywhere in a name,
        // so "bob 2" finds Bob 20 to 24 as well as Bob 2, but not Bob 12.
        const auto numbered = [](const QString& owner, QList<int> numbers) {
            QStringList names;
            for (int number : numbers) {
                names << owner + u' ' + QString::number(number);
            }
            return names;
        };
        // Newest first: Bob's were uploaded after Ann's, higher numbers later.
        QTest::newRow("a name, newest first")
            << u"bob 2"_s << MarketSortType::updated << numbered(u"Bob"_s, {24, 23, 22, 21, 20, 2});
        QTest::newRow("the spaces at its ends do not count")
            << u"  BOB 2 "_s << MarketSortType::updated
            << numbered(u"Bob"_s, {24, 23, 22, 21, 20, 2});
        // "# Ann 1" and the names alike; Ann 2 (two likes) leads, then Ann 1 (one like).
        QTest::newRow("most liked first")
            << u"aNN 1"_s << MarketSortType::likes
            << QStringList{u"Ann 1"_s,  u"Ann 19"_s, u"Ann 18"_s, u"Ann 17"_s,
                           u"Ann 16"_s, u"Ann 15"_s, u"Ann 14"_s, u"Ann 13"_s,
                           u"Ann 12"_s, u"Ann 11"_s, u"Ann 10"_s};
        // No name has a "#" in it, so this match can come from a description alone.
        QTest::newRow("a description")
            << u"# bob 13"_s << MarketSortType::recommend << QStringList{u"Bob 13"_s};
        // The text is the scheme's own name, so it would be found if private schemes were
        // searched.
        QTest::newRow("the private scheme")
            << u"ann private"_s << MarketSortType::recommend << QStringList();
        QTest::newRow("nothing holds it")
            << u"zebra"_s << MarketSortType::recommend << QStringList();
    }
    void searchFindsTheSharedSchemesHoldingTheText() {
        QFETCH(QString, typed);
        QFETCH(MarketSortType, sort);
        QFETCH(QStringList, names);
        const auto client = api();
        MarketSchemesModel model(*client);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSortType(sort);
        // The market page is waited for first; otherwise its loaded signal could be taken for that
        // of the search.
        QVERIFY(waitLoaded(model));
        model.setSearchText(typed);
        QCOMPARE(model.searchText(), typed.trimmed());
        QVERIFY(waitLoaded(model));
        QCOMPARE(namesOf(model), names);
        // An empty result leaves nothing selected, and, as the last check shows, it is not
        // reported as a failure.
        QCOMPARE(model.selectedUuid().has_value(), !names.isEmpty());
        QVERIFY(!model.hasMore());
        QVERIFY(m_toasts->toasts.empty());
    }

    // The results page like the market; an empty text is the whole market again.
    void searchPagesAndEnds() {
        const auto client = api();
        MarketSchemesModel model(*client);
        // The model was never started: setting a text is enough to load.
        model.setSearchText(u"Ann"_s);
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), 30);
        QVERIFY(model.canFetchMore({}));
        model.fetchMore({});
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), annShares);
        QVERIFY(!model.hasMore());
        for (const QString& name : namesOf(model)) {
            QVERIFY2(name.startsWith(u"Ann "_s), qPrintable(name));
        }
        // Spaces alone are trimmed to an empty text, which ends the search and loads the market
        // again from its first page.
        model.setSearchText(u"   "_s);
        QCOMPARE(model.searchText(), QString());
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), 30);
        QVERIFY(model.hasMore());
    }

    // Typing sends one request, a while after the last key; an answer for an earlier text
    // never replaces a later one's.
    void searchWaitsForTheLastKeyAndDropsEarlierTexts() {
        // No order is called "slow", so the market pages come at once and only a search for that
        // very text is held back.
        SlowMarket market(u"slow"_s);
        QVERIFY(market.started());
        SlowOrderServer& server = market.server;
        MarketSchemesModel& model = market.model;
        const auto searches = [&server] {
            return server.requests().filter(QRegularExpression(u"^/scheme/search/"_s));
        };
        // Each key follows the one before after a fifth of the delay, so none of the unfinished
        // texts is sent. Four fifths of the delay are still left after the last key, so waitLoaded
        // is listening before the answer comes.
        for (const QString& typed : {u"z"_s, u"ze"_s, u"zeb"_s, u"zebr"_s, u"zebra"_s}) {
            model.setSearchText(typed);
            QTest::qWait(MarketSchemesModel::searchDelayMs / 5);
        }
        QVERIFY(waitLoaded(model));
        QCOMPARE(searches(), QStringList{u"/scheme/search/recommend/0/30/zebra"_s});
        QCOMPARE(namesOf(model), QStringList(3, u"zebra"_s));

        // "slow" is answered late; "fast", typed once it was asked for, is shown, and stays.
        model.setSearchText(u"slow"_s);
        // "slow" has to be sent before the next text is typed; if it were replaced within the
        // typing delay, there would be no late answer to drop.
        QVERIFY(QTest::qWaitFor(
            [&] { return server.requests().contains(u"/scheme/search/recommend/0/30/slow"_s); },
            waitMs));
        model.setSearchText(u"fast"_s);
        QVERIFY(waitLoaded(model));
        QCOMPARE(namesOf(model), QStringList(3, u"fast"_s));
        QTest::qWait(1200);
        QCOMPARE(namesOf(model), QStringList(3, u"fast"_s));
    }

    // The market unreachable: the pages last seen of the order are shown, offline, and like
    // and download do nothing; once the market answers again its page replaces them.
    void offlineShowsThePagesLastSeen() {
        const auto client = api();
        // The first model fills this cache with two pages of 30 and is gone before the market
        // becomes unreachable.
        auto cache = std::make_shared<MarketOfflineCache>();
        QStringList seen;
        {
            MarketSchemesModel model(*client);
            model.setOfflineCache(cache);
            model.start();
            QVERIFY(waitLoaded(model));
            model.fetchMore({});
            QVERIFY(waitLoaded(model));
            seen = uuidsOf(model);
            QCOMPARE(seen.size(), 60);
        }
        // The client keeps its identity and changes its address, which plays the part of an outage
        // and, further down, of its end.
        client->setBaseUrl(unreachableUrl());
        // What another run of the app finds on the disk.
        MarketSchemesModel model(*client);
        // A new cache object has nothing in memory, so the pages shown must have been read back
        // from the disk.
        model.setOfflineCache(std::make_shared<MarketOfflineCache>());
        // A short interval, so that the model soon notices the market's return.
        model.setOfflineRetryInterval(200);
        QSignalSpy offline(&model, &MarketSchemesModel::offlineChanged);
        model.start();
        QVERIFY(waitLoaded(model));
        QVERIFY(model.isOffline());
        // Going offline is announced once, although the retries keep failing.
        QCOMPARE(offline.size(), 1);
        QCOMPARE(uuidsOf(model), seen);
        QCOMPARE(model.selectedUuid(), std::optional(seen.first()));
        // No further page can be had while offline, so the view must not ask for one.
        QVERIFY(!model.canFetchMore({}));
        QVERIFY(qAbs(model.offlineSavedAt().secsTo(QDateTime::currentDateTimeUtc())) < 600);
        // The failure was told once; the quiet retries say nothing.
        const std::size_t toasts = m_toasts->toasts.size();
        QVERIFY(toasts >= 1);
        QSignalSpy changed(&model, &SchemeListModel::changedOnServer);
        model.likeSelected();
        // The full second has to pass without the signal. About five retries of 200 ms fail in
        // that time, and the toast count below shows that they stay quiet.
        QVERIFY(!changed.wait(1000));
        QCOMPARE(m_toasts->toasts.size(), toasts);
        QCOMPARE(model.selectedUuid(), std::optional(seen.first()));

        client->setBaseUrl(m_market.url());
        // The next change can only be the return: a retry reaches the market with no action by the
        // user.
        QVERIFY(offline.wait(waitMs));
        QVERIFY(!model.isOffline());
        QCOMPARE(model.rowCount(), 30);
        // The 60 kept rows give way to the market's first page, which holds the same 30 entries as
        // before.
        QCOMPARE(uuidsOf(model), seen.mid(0, 30));
        QVERIFY(model.canFetchMore({}));
    }

    // With nothing kept, an unreachable market leaves the list as it was.
    void offlineWithNothingKept() {
        // The test before this one left pages in the default directory, and they would be shown
        // here.
        QDir(MarketOfflineCache::defaultDirectory()).removeRecursively();
        Api client;
        client.setBaseUrl(unreachableUrl());
        MarketSchemesModel model(client);
        model.setOfflineCache(std::make_shared<MarketOfflineCache>());
        model.start();
        // The failure toast tells that the request has ended; the short wait after it leaves time
        // for anything the model might still do.
        QVERIFY(QTest::qWaitFor([&] { return !m_toasts->toasts.empty(); }, waitMs));
        QTest::qWait(100);
        QVERIFY(!model.isOffline());
        QCOMPARE(model.rowCount(), 0);
    }

    // 999 likes and a like: 1K; the unlike: 999 again.
    void likeCrossesAThousand() {
        // No path has a segment called "none", so each answer comes without delay.
        SlowMarket market(u"none"_s);
        QVERIFY(market.started());
        SlowOrderServer& server = market.server;
        MarketSchemesModel& model = market.model;
        // The same index is read before and after both likes, so the count has to change in its
        // row, without the list being built anew.
        const QModelIndex index = model.index(0);
        QCOMPARE(CompactCount::format(index.data(SchemeListModel::LikesRole).toLongLong()),
                 u"999"_s);
        QSignalSpy changed(&model, &SchemeListModel::changedOnServer);
        model.likeSelected();
        QVERIFY(changed.wait(waitMs));
        QCOMPARE(CompactCount::format(index.data(SchemeListModel::LikesRole).toLongLong()),
                 u"1K"_s);
        // The same call takes the like back, as the entry is now liked; the request then ends in
        // /unlike.
        model.likeSelected();
        QVERIFY(changed.wait(waitMs));
        QCOMPARE(CompactCount::format(index.data(SchemeListModel::LikesRole).toLongLong()),
                 u"999"_s);
        QVERIFY(server.requests().contains(
            u"/scheme/like/00000001-0000-1000-8000-000000000000/unlike"_s));
    }

    // A like the market is slow to answer is on its way until it is answered: a second press
    // meanwhile sends nothing.
    void oneLikeAtATime() {
        // Holds back the answers to likes for 700 ms, while the market pages come at once.
        SlowMarket market(u"like"_s);
        QVERIFY(market.started());
        MarketSchemesModel& model = market.model;
        const QModelIndex index = model.index(model.selectedRow());
        const qint64 likes = index.data(SchemeListModel::LikesRole).toLongLong();
        QSignalSpy liking(&model, &SchemeListModel::likingChanged);
        QSignalSpy changed(&model, &SchemeListModel::changedOnServer);
        model.likeSelected();
        // Set within the call itself, before anything is sent back, so that a second press right
        // after it can be turned away.
        QVERIFY(model.isLiking());
        model.likeSelected();
        QVERIFY(changed.wait(waitMs));
        QVERIFY(!model.isLiking());
        // One change when the like is sent and one when it is answered; the press that was turned
        // away adds none.
        QCOMPARE(liking.size(), 2);
        QCOMPARE(index.data(SchemeListModel::LikesRole).toLongLong(), likes + 1);
        const auto likeRequests = [&market] {
            qsizetype count = 0;
            for (const QString& path : market.server.requests()) {
                count += path.startsWith(u"/scheme/like/"_s) ? 1 : 0;
            }
            return count;
        };
        QCOMPARE(likeRequests(), 1);
        // Answered: the next press is sent.
        model.likeSelected();
        QVERIFY(changed.wait(waitMs));
        QCOMPARE(likeRequests(), 2);
    }

    // An account list that cannot be had says so until a retry brings it.
    void accountListFailsAndRetries() {
        signInAs(m_bob);
        Api client;
        client.setBaseUrl(unreachableUrl());
        UserSchemesModel model(client);
        model.setListType(SchemeListType::liked);
        // Choosing the list starts the load at once.
        QVERIFY(model.isLoading());
        QVERIFY(QTest::qWaitFor([&] { return model.hasFailed(); }, waitMs));
        QVERIFY(!model.isLoading());
        client.setBaseUrl(m_market.url());
        model.retry();
        // The retry clears the failure right away, not when its answer comes.
        QVERIFY(!model.hasFailed());
        QVERIFY(waitLoaded(model));
        QVERIFY(!model.hasFailed());
        QVERIFY(model.rowCount() > 0);
    }

    // Liking raises the count and fills the thumb; unliking undoes both, on the server too.
    void likeAndUnlike() {
        signInAs(m_bob);
        const auto client = api();
        MarketSchemesModel model(*client);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSortType(MarketSortType::updated);
        QVERIFY(waitLoaded(model));
        // Ann's newest is not liked by Bob.
        model.setSelectedUuid(uuidOf(1, annShares - 1));
        // In this order Bob's schemes lead and Ann's newest follows at row bobShares, so bobShares
        // must be below 30 for it to be on the first page.
        const int row = model.selectedRow();
        QVERIFY(row >= 0);
        const QModelIndex index = model.index(row);
        QCOMPARE(index.data(SchemeListModel::LikedRole).toBool(), false);
        QCOMPARE(index.data(SchemeListModel::LikesRole).toLongLong(), 0);
        QSignalSpy changed(&model, &SchemeListModel::changedOnServer);
        model.likeSelected();
        QVERIFY(changed.wait(waitMs));
        QCOMPARE(index.data(SchemeListModel::LikedRole).toBool(), true);
        QCOMPARE(index.data(SchemeListModel::LikesRole).toLongLong(), 1);
        // The server is asked directly, so the check does not rest on what the model notes for
        // itself.
        QVERIFY(m_seed->get(u"/scheme/user-likes"_s, m_bob)
                    .body.contains(QByteArray::number(model.rowAt(row)->id)));
        model.likeSelected();
        QVERIFY(changed.wait(waitMs));
        QCOMPARE(index.data(SchemeListModel::LikedRole).toBool(), false);
        QCOMPARE(index.data(SchemeListModel::LikesRole).toLongLong(), 0);
        QVERIFY(!m_seed->get(u"/scheme/user-likes"_s, m_bob)
                     .body.contains(QByteArray::number(model.rowAt(row)->id)));
    }

    // The count is raised only once the local store holds the scheme.
    void downloadCountsOnlyWhatWasStored_data() {
        QTest::addColumn<bool>("stores");
        QTest::newRow("stored") << true;
        QTest::newRow("store fails") << false;
    }
    void downloadCountsOnlyWhatWasStored() {
        QFETCH(bool, stores);
        signInAs(m_ann);
        const auto client = api();
        MarketSchemesModel model(*client);
        QSet<QString> local;
        // The model does not know what is stored locally; it asks this function, which stands in
        // for the local store.
        model.setIsLocal([&local](const QString& uuid) { return local.contains(uuid); });
        model.setSortType(MarketSortType::updated);
        QVERIFY(waitLoaded(model));
        // Each data row takes a scheme of its own, so the download counted in one does not change
        // the count in the other.
        const QString uuid = uuidOf(2, stores ? 3 : 4);
        model.setSelectedUuid(uuid);
        const QModelIndex index = model.index(model.selectedRow());
        const qint64 before = index.data(SchemeListModel::DownloadsRole).toLongLong();
        // Empty until the model hands the scheme over, which the wait below looks for.
        std::optional<QString> handed;
        model.downloadSelected([&](const SchemeForDownload& scheme) {
            handed = scheme.uuid();
            if (stores) {
                local.insert(scheme.uuid());
                // The model cannot see that the answers of isLocal have changed, so it has to be
                // told before LocalRole turns true.
                model.localSchemesChanged();
            }
            // This result decides whether the download is counted on the market.
            return stores;
        });
        QVERIFY(QTest::qWaitFor([&] { return handed.has_value(); }, waitMs));
        QCOMPARE(*handed, uuid);
        // Leaves time for the count to change after the handover: by one if stored, and not at all
        // if the store failed.
        QTest::qWait(50);
        QCOMPARE(index.data(SchemeListModel::DownloadsRole).toLongLong(),
                 before + (stores ? 1 : 0));
        QCOMPARE(index.data(SchemeListModel::LocalRole).toBool(), stores);
    }

    // A preview tells what the scheme binds, command lines in full, and counts no download.
    void previewCountsNothing() {
        const auto client = api();
        UserSchemesModel model(*client);
        signInAs(m_bob);
        model.setListType(SchemeListType::uploaded);
        QVERIFY(waitLoaded(model));
        model.setSelectedUuid(uuidOf(2, 0));
        // The value is copied, as the reload below may replace the row that selected() points to.
        const std::optional<qint64> downloads = model.selected()->downloads;
        // The market counted its command line when it was stored.
        QCOMPARE(model.selected()->commandLines, 1);
        QVERIFY(
            model.index(model.selectedRow())
                .data(Qt::AccessibleTextRole)
                .toString()
                .contains(u", runs 1 command lines, its commands: Deletes or overwrites files"_s));
        QSignalSpy previewed(&model, &SchemeListModel::previewed);
        model.previewSelected();
        QVERIFY(previewed.wait(waitMs));
        QCOMPARE(previewed.first().at(0).toString(), uuidOf(2, 0));
        const QStringList lines = previewed.first().at(1).toStringList();
        QCOMPARE(lines.size(), 1);
        // The command stays as it was written, tags included, with nothing cut or escaped.
        QCOMPARE(lines.first(), u"3 × swipe up (commandline): rm -rf ~/<b>x</b>"_s);
        QCOMPARE(previewed.first().at(2).toInt(), 1);
        // The count is loaded again from the market, so a download counted there by the preview
        // would show.
        model.reload();
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.selected()->downloads, downloads);

        // An answer for an entry no longer selected is dropped.
        previewed.clear();
        model.previewSelected();
        // No event loop runs between the two calls, so the selection has moved on before the
        // answer can arrive.
        model.setSelectedUuid(uuidOf(2, 1));
        QVERIFY(!previewed.wait(1000));
    }

    // An account list longer than a page comes whole: the model shows every entry, once,
    // newest first, however many pages the market gave it in.
    void accountListLongerThanAPage() {
        const auto client = api();
        UserSchemesModel model(*client);
        signInAs(m_ann);
        model.setListType(SchemeListType::uploaded);
        QVERIFY(waitLoaded(model));
        // Ann's 40 numbered schemes and the private one, which an account sees among its own
        // uploads: 30 on the first page and 11 on the second.
        QCOMPARE(model.rowCount(), 41);
        QCOMPARE(model.rowAt(0)->name, u"Ann private"_s);
        QSet<QString> uuids;
        for (int row = 0; row < model.rowCount(); ++row) {
            uuids.insert(model.rowAt(row)->uuid);
        }
        QCOMPARE(uuids.size(), 41);
        for (int i = 0; i < 40; ++i) {
            // Newest first with the private scheme at row 0, so number 39 is at row 1 and number 0
            // at row 40.
            QCOMPARE(model.rowAt(40 - i)->uuid, uuidOf(1, i));
        }
        // The market's log shows that page 1 was really asked for, and not one longer page.
        QVERIFY(m_market.log().contains(u"GET /scheme/user/uploaded/1/30 200"_s));
    }

    void accessibleText() {
        const auto client = api();
        MarketSchemesModel model(*client);
        // 1500 downloads are read out as 1.5K. Whatever is unset or zero, such as the command
        // lines here, is left out of the text.
        SchemeListRow row{1,  u"u"_s, u"Zebra Flow"_s, QString(), 1500, 2, false, std::nullopt, 0,
                          {}, {}};
        QCOMPARE(model.accessibleText(row), u"Zebra Flow, 1.5K downloads, 2 likes"_s);
        model.setIsLocal([](const QString&) { return true; });
        QCOMPARE(model.accessibleText(row), u"Zebra Flow, 1.5K downloads, 2 likes, downloaded"_s);
        // The marks come after the counts, then the remark about this desktop, and "downloaded"
        // last.
        row.summary.marks = {CommandMark::runsDownloaded, CommandMark::asksRights};
        model.setWorksHere([](const SchemeListRow&) { return false; });
        QCOMPARE(model.accessibleText(row),
                 u"Zebra Flow, 1.5K downloads, 2 likes, its commands: Downloads code from the "
                 "network and runs it, Asks for administrator rights, some bindings do not work "
                 "on this desktop, downloaded"_s);
        row.summary = {};
        // This model was given neither of the two functions, so nothing about the desktop or the
        // local store is said.
        UserSchemesModel user(*client);
        row.liked = true;
        QCOMPARE(user.accessibleText(row), u"Zebra Flow, 1.5K downloads, 2 likes, liked"_s);
        row.commandLines = 2;
        QCOMPARE(user.accessibleText(row),
                 u"Zebra Flow, 1.5K downloads, 2 likes, liked, runs 2 command lines"_s);
        // The author comes straight after the counts, before "liked".
        row.authorship.author = u"Ada"_s;
        QCOMPARE(user.accessibleText(row),
                 u"Zebra Flow, 1.5K downloads, 2 likes, by Ada, liked, runs 2 command lines"_s);
    }

    // The three lists, a tab switch selecting the first entry, a reload keeping the selection
    // or dropping it with its entry.
    void userLists() {
        signInAs(m_bob);
        const auto client = api();
        UserSchemesModel model(*client);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setListType(SchemeListType::uploaded);
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), bobShares);
        QCOMPARE(model.selectedUuid(), std::optional(uuidOf(2, bobShares - 1)));
        // An account list comes whole, so there is never more to fetch.
        QVERIFY(!model.canFetchMore({}));

        model.setListType(SchemeListType::liked);
        // The uploaded list stays on show until the liked one arrives.
        QCOMPARE(model.rowCount(), bobShares);
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.selectedUuid(), std::optional(uuidOf(1, 2)));
        QVERIFY(model.rowAt(0)->liked);

        // A reload keeps the selected entry.
        model.setSelectedUuid(uuidOf(1, 1));
        model.reload();
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.selectedUuid(), std::optional(uuidOf(1, 1)));

        // Unliking it takes it off the list: nothing is selected after the reload.
        QSignalSpy changed(&model, &SchemeListModel::changedOnServer);
        model.likeSelected();
        QVERIFY(changed.wait(waitMs));
        model.reload();
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), 2);
        // The selection is dropped and does not fall back to another entry, so an action pressed
        // next cannot hit a scheme the user did not choose.
        QCOMPARE(model.selectedUuid(), std::nullopt);
        QCOMPARE(model.selected(), nullptr);
        // Puts Bob's like back on the market, so the seeded likes are whole again; 204 means that
        // it was taken.
        QCOMPARE(m_seed->like(m_bob, uuidOf(1, 1)), 204);

        model.setListType(SchemeListType::downloaded);
        QVERIFY(waitLoaded(model));
        // Counted rather than taken as zero, so that the check does not depend on earlier
        // downloads.
        const int downloadedBefore = model.rowCount();
        model.setListType(SchemeListType::uploaded);
        QVERIFY(waitLoaded(model));
        model.setSelectedUuid(uuidOf(2, 0));
        // Returning true reports the scheme as stored, without which the download would not be
        // counted or listed.
        model.downloadSelected([](const SchemeForDownload&) { return true; });
        QVERIFY(changed.wait(waitMs));
        model.setListType(SchemeListType::downloaded);
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowCount(), downloadedBefore + 1);
        QCOMPARE(model.rowAt(0)->uuid, uuidOf(2, 0));
    }

    // Sharing publishes the private scheme: the market lists it afterwards.
    void shareReallyShares() {
        signInAs(m_ann);
        const auto client = api();
        UserSchemesModel model(*client);
        model.setListType(SchemeListType::uploaded);
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowAt(0)->uuid, uuidOf(1, 99));
        QCOMPARE(model.rowAt(0)->shared, std::optional(false));
        // Asked for without an account and with a page size of 100, large enough to hold the whole
        // market, so a missing entry is not merely on a later page.
        QVERIFY(!m_seed->get(u"/scheme/market/updated/0/100"_s, {})
                     .body.contains(uuidOf(1, 99).toUtf8()));
        // Empty until the answer comes, so that a refusal, which is false, can be told from no
        // answer yet.
        std::optional<bool> shared;
        model.shareSelected([&shared](bool answer) { shared = answer; });
        QVERIFY(QTest::qWaitFor([&] { return shared.has_value(); }, waitMs));
        QCOMPARE(shared, std::optional(true));
        QVERIFY(m_seed->get(u"/scheme/market/updated/0/100"_s, {})
                    .body.contains(uuidOf(1, 99).toUtf8()));
        model.reload();
        QVERIFY(waitLoaded(model));
        QCOMPARE(model.rowAt(model.rowOfUuid(uuidOf(1, 99)))->shared, std::optional(true));

        // Someone else's scheme cannot be shared by this account.
        model.setSelectedUuid(uuidOf(1, 0));
        // The model still lists Ann's schemes, but the request now goes out with Bob's token, and
        // the market refuses it.
        signInAs(m_bob);
        shared.reset();
        model.shareSelected([&shared](bool answer) { shared = answer; });
        QVERIFY(QTest::qWaitFor([&] { return shared.has_value(); }, waitMs));
        QCOMPARE(shared, std::optional(false));
    }
};

// Runs without a window system, as models, network and event loop need no more than a core
// application. The include below brings in the code that moc makes for the Q_OBJECT class in this
// source.
QTEST_GUILESS_MAIN(TstMarketLists)
#include "tst_market_lists.moc"
