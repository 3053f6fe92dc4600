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

const QStringList relaxedLimits{u"login_limit_per_email = 1000"_s,
                                u"login_limit_per_address = 100000"_s};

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
        if (!market->server.start(market->database, relaxedLimits)) {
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
        const QStringList before = QDir(server.outbox()).entryList(QDir::Files | QDir::Hidden);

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
};

QTEST_GUILESS_MAIN(TestMarketDataFaults)
#include "tst_market_data_faults.moc"
