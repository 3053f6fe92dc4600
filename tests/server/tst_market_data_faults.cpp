// Faults that could lose data or make the market lie, on both databases where they apply: an
// account deleted while it likes, requests that race the operator's deletions, a full or unusable
// outbox, a database that was read-only for a moment, and lost change notifications.

#include "market_harness.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"

#include <QTest>
#include <atomic>
#include <functional>
#include <grp.h>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace market_test;
using namespace Qt::StringLiterals;
using swipeloom_api::MarketSchemeTransMetaDataResp;

namespace {

// Statuses that a request may meet: anything but a server failure. An account that uploads
// without end fills up (422) before the operator deletes it.
bool isAnswerOfAState(int status) {
    return status == 200 || status == 204 || status == 401 || status == 404 || status == 409 ||
           status == 422;
}

QString describe(const std::map<int, int>& statuses) {
    QStringList parts;
    for (const auto& [status, count] : statuses) {
        parts << u"%1 x %2"_s.arg(count).arg(status);
    }
    return parts.join(u", "_s);
}

// Requests from several threads until told to stop, each thread until it meets a 401 when
// stopAtSignedOut; the statuses met.
class Hammer {
public:
    using Request = std::function<int(int thread, int round)>;

    Hammer(int threads, Request request, bool stopAtSignedOut)
        : m_request(std::move(request)) {
        for (int t = 0; t < threads; ++t) {
            m_threads.emplace_back([this, t, stopAtSignedOut] {
                for (int round = 0; !m_stop.load(); ++round) {
                    const int status = m_request(t, round);
                    ++m_done;
                    {
                        const std::lock_guard lock(m_mutex);
                        ++m_statuses[status];
                    }
                    if (stopAtSignedOut && status == 401) {
                        ++m_finished;
                        break;
                    }
                }
            });
        }
    }
    ~Hammer() { stop(); }

    int done() const { return m_done.load(); }

    std::map<int, int> stop() {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        const std::lock_guard lock(m_mutex);
        return m_statuses;
    }

    // Threads that ended by themselves, at a 401.
    int finished() const { return m_finished.load(); }

private:
    Request m_request;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_done{0};
    std::atomic<int> m_finished{0};
    std::mutex m_mutex;
    std::map<int, int> m_statuses;
};

std::string likePath(const QString& uuid, bool like) {
    return "/scheme/like/" + uuid.toStdString() + (like ? "/like" : "/unlike");
}

// Whether the market's first page lists the scheme; a failed answer proves nothing gone.
bool marketShows(const MarketServer& server, const QString& uuid) {
    const Answer answer = server.get("/scheme/market/updated/0/30");
    if (answer.status != 200) {
        return true;
    }
    const MarketSchemeTransMetaDataResp page = MarketSchemeTransMetaDataResp::parse(answer.json());
    for (const auto& item : page.items()) {
        if (item.uuid() == uuid) {
            return true;
        }
    }
    return false;
}

// The address of the same cluster's maintenance database, for statements about the market's.
QString maintenanceUrl(const QString& databaseUrl) {
    QUrl url(databaseUrl);
    url.setPath(u"/postgres"_s);
    return url.toString();
}

QString databaseName(const QString& databaseUrl) {
    return QUrl(databaseUrl).path().mid(1);
}

} // namespace

class TestMarketDataFaults : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    PostgresCluster m_cluster;
    bool m_postgres = false;
    int m_databases = 0;

    // A fresh database of the kind: "sqlite" or "postgresql".
    QString freshDatabase(const QString& kind) {
        const QString name = u"market%1"_s.arg(++m_databases);
        if (kind == "sqlite"_L1) {
            return u"sqlite:"_s + m_dir.filePath(name + u".db"_s);
        }
        return m_cluster.createDatabase(name);
    }

    void addKinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << u"sqlite"_s;
        QTest::newRow("postgresql") << u"postgresql"_s;
    }

    // The database of the row's kind, or a skip when PostgreSQL is missing.
    bool databaseFor(const QString& kind, QString* database) {
        if (kind == "postgresql"_L1 && !m_postgres) {
            return false;
        }
        *database = freshDatabase(kind);
        return !database->isEmpty();
    }

    static QString signedUp(const MarketServer& server, const QString& email) {
        QString failure;
        const QString token = signUp(server, email, u"pw"_s, &failure);
        if (token.isEmpty()) {
            qWarning("%s", qPrintable(failure));
        }
        return token;
    }

    // Uploads count shared schemes of the account; their uuids.
    static QStringList uploadSchemes(const MarketServer& server, const QString& token, int series,
                                     int count) {
        QStringList uuids;
        for (int i = 0; i < count; ++i) {
            const QString uuid = uuidOf(series, i);
            const Answer answer =
                server.post("/scheme/upload",
                            schemeBody(uuid, u"Scheme %1-%2"_s.arg(series).arg(i), true), token);
            if (answer.status != 204) {
                qWarning("upload answered %d: %s", answer.status, answer.body.c_str());
                return {};
            }
            uuids << uuid;
        }
        return uuids;
    }

    struct Market {
        MarketServer server;
        QString database;
        QStringList schemes;
    };

    // The server on a fresh database of the kind, with count shared schemes of a new account;
    // null when the test was skipped (PostgreSQL is not installed) or failed.
    std::unique_ptr<Market> openMarket(const QString& kind, int series = 0, int count = 0) {
        auto market = std::make_unique<Market>();
        if (!databaseFor(kind, &market->database)) {
            QTest::qSkip("PostgreSQL is not installed", __FILE__, __LINE__);
            return nullptr;
        }
        if (!market->server.start(market->database)) {
            QTest::qFail(qPrintable(market->server.error()), __FILE__, __LINE__);
            return nullptr;
        }
        if (count > 0) {
            const QString owner = signedUp(market->server, u"owner@example.com"_s);
            market->schemes = owner.isEmpty() ? QStringList()
                                              : uploadSchemes(market->server, owner, series, count);
            if (market->schemes.size() != count) {
                QTest::qFail("the owner's schemes were not uploaded", __FILE__, __LINE__);
                return nullptr;
            }
        }
        return market;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        if (PostgresCluster::available()) {
            QVERIFY2(m_cluster.start(), qPrintable(m_cluster.error()));
            m_postgres = true;
        } else {
            qWarning("PostgreSQL's programs (initdb, pg_ctl) are not installed: only SQLite is "
                     "tested");
        }
    }

    // The account's likes leave the counts of the schemes they were counted in, however its
    // likes and unlikes interleave with the deletion.
    void deletingAnAccountWhileItLikesKeepsCountsExact_data() { addKinds(); }
    void deletingAnAccountWhileItLikesKeepsCountsExact() {
        QFETCH(QString, kind);
        const std::unique_ptr<Market> market = openMarket(kind, 0x100, 40);
        if (!market) {
            return;
        }
        MarketServer& server = market->server;
        const QString& database = market->database;
        const QStringList& schemes = market->schemes;
        const QString other = signedUp(server, u"other@example.com"_s);
        QVERIFY(!other.isEmpty());
        // Another account's likes stay counted beside the deleted ones'.
        for (int i = 0; i < schemes.size(); i += 3) {
            QCOMPARE(server.get(likePath(schemes[i], true), other).status, 204);
        }

        // Four accounts like and unlike, each from four threads; they are deleted one after
        // another while all of them go on.
        constexpr int likers = 4;
        std::vector<std::unique_ptr<Hammer>> hammers;
        for (int l = 0; l < likers; ++l) {
            const QString token = signedUp(server, u"liker%1@example.com"_s.arg(l));
            QVERIFY(!token.isEmpty());
            hammers.push_back(std::make_unique<Hammer>(
                4,
                [&server, &schemes, token, l](int thread, int round) {
                    const QString& uuid =
                        schemes[(l * 10 + thread * 3 + round / 2) % schemes.size()];
                    return server.get(likePath(uuid, round % 2 == 0), token).status;
                },
                true));
        }
        std::map<int, int> statuses;
        for (int l = 0; l < likers; ++l) {
            Hammer& hammer = *hammers[static_cast<std::size_t>(l)];
            QTRY_VERIFY_WITH_TIMEOUT(hammer.done() >= 100, 60000);
            const CommandResult deleted =
                server.admin({u"user"_s, u"delete"_s, u"liker%1@example.com"_s.arg(l)});
            QVERIFY2(deleted.exitCode == 0, qPrintable(deleted.err));
            // Every thread goes on until it meets the deletion.
            QTRY_COMPARE_WITH_TIMEOUT(hammer.finished(), 4, 60000);
            for (const auto& [status, count] : hammer.stop()) {
                statuses[status] += count;
            }
        }

        QCOMPARE(sqlColumn(database, u"SELECT COUNT(*) FROM schemes s WHERE s.likes <> "
                                     "(SELECT COUNT(*) FROM likes l WHERE l.scheme_id = s.id)"_s),
                 QStringList{u"0"_s});
        QCOMPARE(sqlColumn(database, u"SELECT SUM(likes) FROM schemes"_s),
                 QStringList{QString::number((schemes.size() + 2) / 3)});
        for (const auto& [status, count] : statuses) {
            QVERIFY2(isAnswerOfAState(status), qPrintable(describe(statuses)));
        }
        QVERIFY(server.stop());
    }

    // Requests of an account that the operator deletes, and likes and downloads of schemes that
    // the operator deletes, meet either state: before (their answer) or after (401, 404).
    void requestsRacingDeletionsMeetAState_data() { addKinds(); }
    void requestsRacingDeletionsMeetAState() {
        QFETCH(QString, kind);
        const std::unique_ptr<Market> market = openMarket(kind, 0x200, 12);
        if (!market) {
            return;
        }
        MarketServer& server = market->server;
        const QStringList& schemes = market->schemes;
        const QString doomed = signedUp(server, u"doomed@example.com"_s);
        const QString reader = signedUp(server, u"reader@example.com"_s);
        QVERIFY(!doomed.isEmpty() && !reader.isEmpty());

        // The doomed account uploads, likes and downloads; another likes and downloads the
        // schemes that go one by one.
        Hammer account(
            6,
            [&](int thread, int round) {
                const QString& uuid = schemes[(thread + round) % schemes.size()];
                switch (round % 3) {
                case 0:
                    return server
                        .post("/scheme/upload",
                              schemeBody(uuidOf(0x300 + thread, round),
                                         u"Doomed %1-%2"_s.arg(thread).arg(round), true),
                              doomed)
                        .status;
                case 1:
                    return server.get(likePath(uuid, (round / 3) % 2 == 0), doomed).status;
                default:
                    return server.get("/scheme/download/" + uuid.toStdString(), doomed).status;
                }
            },
            true);
        Hammer schemesGoing(
            6,
            [&](int thread, int round) {
                const QString& uuid = schemes[(thread * 2 + round) % schemes.size()];
                return round % 2 == 0
                           ? server.get(likePath(uuid, (round / 2) % 2 == 0), reader).status
                           : server.get("/scheme/download/" + uuid.toStdString(), reader).status;
            },
            false);
        QTRY_VERIFY_WITH_TIMEOUT(account.done() >= 100 && schemesGoing.done() >= 100, 60000);
        for (const QString& uuid : schemes) {
            const int before = schemesGoing.done();
            const CommandResult deleted = server.admin({u"scheme"_s, u"delete"_s, uuid});
            QVERIFY2(deleted.exitCode == 0, qPrintable(deleted.err));
            QTRY_VERIFY_WITH_TIMEOUT(schemesGoing.done() >= before + 20, 60000);
        }
        const CommandResult deleted =
            server.admin({u"user"_s, u"delete"_s, u"doomed@example.com"_s});
        QVERIFY2(deleted.exitCode == 0, qPrintable(deleted.err));
        QTRY_COMPARE_WITH_TIMEOUT(account.finished(), 6, 60000);
        const std::map<int, int> fromAccount = account.stop();
        const std::map<int, int> fromOthers = schemesGoing.stop();
        for (const auto& statuses : {fromAccount, fromOthers}) {
            for (const auto& [status, count] : statuses) {
                QVERIFY2(isAnswerOfAState(status), qPrintable(describe(statuses)));
            }
        }
        QVERIFY(fromAccount.count(401));
        QVERIFY(fromOthers.count(404));
        QVERIFY(server.stop());
    }

    // A message that could not be written whole is a failed sign-up, and no part of it stays.
    void aFullOutboxFailsTheSignUp() {
        // A file size limit stops SQLite's writes as well as the message's.
        const std::unique_ptr<Market> market = openMarket(u"postgresql"_s);
        if (!market) {
            return;
        }
        MarketServer& server = market->server;
        const QString& database = market->database;
        QVERIFY(!signedUp(server, u"before@example.com"_s).isEmpty());
        // The check at start left nothing behind: the one message is all there is.
        const QStringList before = QDir(server.outbox()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(before.size(), 1);

        // Files of the server end at 300 bytes: the message (about 900) is cut short.
        const auto pid = static_cast<pid_t>(server.process().processId());
        rlimit limit{300, RLIM_INFINITY};
        QCOMPARE(::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
        const Answer full =
            server.post("/auth/login_or_signup", loginBody(u"full@example.com"_s, u"pw"_s));
        QCOMPARE(full.status, 500);
        QCOMPARE(QDir(server.outbox()).entryList(QDir::Files | QDir::Hidden), before);
        QCOMPARE(sqlColumn(database, u"SELECT COUNT(*) FROM signups"_s), QStringList{u"0"_s});

        limit.rlim_cur = RLIM_INFINITY;
        QCOMPARE(::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
        QVERIFY(!signedUp(server, u"full@example.com"_s).isEmpty());
        QVERIFY(server.stop());
    }

    // Verification messages that could not be sent at all are found at start, not by the first
    // sign-up.
    void unusableMailIsRefusedAtStart_data() {
        QTest::addColumn<QString>("outbox");
        QTest::addColumn<QString>("sendmail");
        QTest::addColumn<QString>("reason");
        const QString file = m_dir.filePath(u"a-file"_s);
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QString script = m_dir.filePath(u"not-executable"_s);
        QFile text(script);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("#!/bin/sh\ncat >/dev/null\n");
        text.close();
        QTest::newRow("outbox is a file") << file << QString() << u"is not a folder"_s;
        QTest::newRow("outbox below a file")
            << file + u"/outbox"_s << QString() << u"cannot create the mail outbox"_s;
        QTest::newRow("sendmail missing")
            << m_dir.filePath(u"unused"_s) << m_dir.filePath(u"no-such-sendmail"_s)
            << u"was not found"_s;
        QTest::newRow("sendmail not on the path")
            << m_dir.filePath(u"unused"_s) << u"swipeloom-no-such-sendmail"_s << u"was not found"_s;
        QTest::newRow("sendmail not executable")
            << m_dir.filePath(u"unused"_s) << script << u"is not an executable file"_s;
        QTest::newRow("sendmail a folder")
            << m_dir.filePath(u"unused"_s) << m_dir.path() << u"is not an executable file"_s;
    }
    void unusableMailIsRefusedAtStart() {
        QFETCH(QString, outbox);
        QFETCH(QString, sendmail);
        QFETCH(QString, reason);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"SWIPELOOM_MARKET_SENDMAIL"_s, sendmail);
        const CommandResult result =
            runProgram({u"serve"_s, u"--listen"_s, u"127.0.0.1:0"_s, u"--database"_s,
                        u"sqlite:"_s + m_dir.filePath(u"refused.db"_s), u"--mail-outbox"_s, outbox},
                       environment);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(u"cannot send verification messages"_s) &&
                     result.err.contains(reason),
                 qPrintable(result.err));
        QVERIFY(!result.err.contains(u"listening on"_s));
    }

    // Connections opened while the database could not be written are not kept: once it can be
    // written again, so can the market, without a restart.
    void aMomentarilyReadOnlyDatabaseRecovers_data() { addKinds(); }
    void aMomentarilyReadOnlyDatabaseRecovers() {
        QFETCH(QString, kind);
        QString database;
        if (!databaseFor(kind, &database)) {
            QSKIP("PostgreSQL is not installed");
        }
        MarketServer server;
        const bool sqlite = kind == "sqlite"_L1;
        const QString folder = QFileInfo(server.configFile()).absolutePath();
        if (sqlite) {
            database = u"sqlite:"_s + folder + u"/market.db"_s;
            if (::geteuid() == 0) {
                // The file's mode binds every user but root: the server runs as nobody.
                const passwd* nobody = ::getpwnam("nobody");
                if (!nobody) {
                    QSKIP("running as root, but there is no user nobody to run the server as");
                }
                const uid_t uid = nobody->pw_uid;
                const gid_t gid = nobody->pw_gid;
                QCOMPARE(::chown(folder.toLocal8Bit().constData(), uid, gid), 0);
                server.setChildModifier([uid, gid] {
                    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
                        ::_exit(127);
                    }
                });
            }
        }
        QVERIFY2(server.start(database), qPrintable(server.error()));
        const QString token = signedUp(server, u"writer@example.com"_s);
        QVERIFY(!token.isEmpty());
        QCOMPARE(uploadSchemes(server, token, 0x400, 20).size(), 20);

        const auto setReadOnly = [&](bool readOnly) {
            if (sqlite) {
                return ::chmod(QFile::encodeName(database.mid(7)).constData(),
                               readOnly ? 0400 : 0600) == 0;
            }
            const QStringList result = sqlColumn(
                maintenanceUrl(database),
                u"ALTER DATABASE %1 %2"_s.arg(databaseName(database),
                                              readOnly ? u"SET default_transaction_read_only = on"_s
                                                       : u"RESET default_transaction_read_only"_s));
            return result.isEmpty();
        };
        QVERIFY(setReadOnly(true));
        {
            // Many requests at once open new connections while it is read-only.
            Hammer readers(
                16, [&](int, int) { return server.get("/scheme/user/uploaded", token).status; },
                false);
            QTRY_VERIFY_WITH_TIMEOUT(readers.done() >= 400, 60000);
            readers.stop();
        }
        QVERIFY(setReadOnly(false));

        std::vector<int> statuses(64, 0);
        std::vector<std::thread> writers;
        for (int t = 0; t < 16; ++t) {
            writers.emplace_back([&, t] {
                for (int i = t; i < 64; i += 16) {
                    statuses[static_cast<std::size_t>(i)] =
                        server
                            .post("/scheme/upload",
                                  schemeBody(uuidOf(0x401, i), u"After %1"_s.arg(i), true), token)
                            .status;
                }
            });
        }
        for (std::thread& writer : writers) {
            writer.join();
        }
        QCOMPARE(std::count(statuses.begin(), statuses.end(), 204), 64);
        QVERIFY(server.stop());
    }

    // Without notifications another process's changes go unheard: pages are then not served
    // from the cache, it is logged, and caching comes back with the notifications.
    void lostNotificationsStopTheCache() {
        const std::unique_ptr<Market> market = openMarket(u"postgresql"_s);
        if (!market) {
            return;
        }
        MarketServer& server = market->server;
        const QString& database = market->database;
        const QString token = signedUp(server, u"listener@example.com"_s);
        QVERIFY(!token.isEmpty());
        const QString uuid = uploadSchemes(server, token, 0x500, 1).value(0);
        QVERIFY(!uuid.isEmpty());
        QVERIFY(marketShows(server, uuid));

        // Another process hides it, and its notification is lost: the connection that would
        // hear it drops and cannot come back.
        const QString hide = u"UPDATE schemes SET shared = %2 WHERE uuid = '%1'"_s.arg(uuid);
        QCOMPARE(sqlColumn(database, hide.arg(0)), QStringList());
        const QString maintenance = maintenanceUrl(database);
        const QString name = databaseName(database);
        QCOMPARE(sqlColumn(maintenance, u"ALTER DATABASE %1 ALLOW_CONNECTIONS false"_s.arg(name)),
                 QStringList());
        // The listening connection is the one whose last statement was LISTEN or its ping.
        QCOMPARE(sqlColumn(maintenance,
                           u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                           "datname = '%1' AND (query LIKE 'LISTEN %' OR query = 'SELECT 1')"_s.arg(
                               name)),
                 QStringList{u"true"_s});
        QTRY_VERIFY_WITH_TIMEOUT(!marketShows(server, uuid), 20000);
        QVERIFY2(
            server.log().contains(u"lost the connection that hears other processes' changes"_s),
            qPrintable(server.log()));

        // Back: pages are cached again.
        QCOMPARE(sqlColumn(maintenance, u"ALTER DATABASE %1 ALLOW_CONNECTIONS true"_s.arg(name)),
                 QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(server.log().contains(u"listening for changes again"_s), 20000);
        QVERIFY(!marketShows(server, uuid));
        QCOMPARE(sqlColumn(database, hide.arg(1)), QStringList());
        QVERIFY(!marketShows(server, uuid));
        QVERIFY(server.stop());
    }
};

QTEST_GUILESS_MAIN(TestMarketDataFaults)
#include "tst_market_data_faults.moc"
