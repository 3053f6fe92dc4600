// Fills a market database for the server benchmark: 10,000 shared schemes, 1,000 accounts and
// 100,000 likes (each account likes 100 schemes), with counts and ranking scores as the server
// keeps them, and 200 more accounts that like nothing yet, each with an access token for the
// writes of the mixed run. Usage: bench_seed_market DATABASE-URL [TOKENS-FILE]
//
// No account can sign in (their secret hash is a placeholder); the tokens, one per line, go to
// TOKENS-FILE.

#include "market_config.h"
#include "market_crypto.h"
#include "market_database.h"
#include "market_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int schemeCount = 10000;
constexpr int accountCount = 1000;
constexpr int likesPerAccount = 100;
constexpr int writerCount = 200;
constexpr int rowsPerStatement = 500;

// INSERT of up to rowsPerStatement rows at once: one round trip instead of hundreds.
void insertRows(Sql& sql, const QString& head, int columns, const std::vector<QVariantList>& rows) {
    for (std::size_t start = 0; start < rows.size(); start += rowsPerStatement) {
        const std::size_t end = std::min(rows.size(), start + rowsPerStatement);
        QStringList groups;
        QVariantList values;
        for (std::size_t i = start; i < end; ++i) {
            QStringList marks(columns, u"?"_s);
            groups.append(u'(' + marks.join(u", "_s) + u')');
            values += rows[i];
        }
        sql.execute(head + groups.join(u", "_s), values);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: bench_seed_market DATABASE-URL [TOKENS-FILE]\n");
        return 2;
    }
    try {
        MarketCrypto::initialise();
        MarketDatabase database(DatabaseUrl::parse(QString::fromLocal8Bit(argv[1])));
        database.migrate();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::mt19937 random(20240501);

        // Popularity is uneven: half of all likes go to the first 500 schemes.
        std::vector<int> likes(schemeCount, 0);
        std::vector<QVariantList> likeRows;
        likeRows.reserve(static_cast<std::size_t>(accountCount) * likesPerAccount);
        std::uniform_int_distribution<int> any(0, schemeCount - 1);
        for (int account = 0; account < accountCount; ++account) {
            std::vector<bool> chosen(schemeCount, false);
            for (int n = 0; n < likesPerAccount;) {
                const int scheme = n % 2 ? any(random) : any(random) % 500;
                if (chosen[static_cast<std::size_t>(scheme)]) {
                    continue;
                }
                chosen[static_cast<std::size_t>(scheme)] = true;
                ++likes[static_cast<std::size_t>(scheme)];
                likeRows.push_back({account + 1, scheme + 1, now});
                ++n;
            }
        }

        QStringList tokens;
        database.write([&](Sql& sql) {
            std::vector<QVariantList> users;
            for (int account = 0; account < accountCount + writerCount; ++account) {
                const QString email = u"bench%1@example.com"_s.arg(account);
                users.push_back(
                    {account + 1, email, email, u"$argon2id$placeholder"_s, 0, now, now});
            }
            insertRows(sql,
                       u"INSERT INTO users (id, email, email_key, secret_hash, blocked, "
                       "created_at, updated_at) VALUES "_s,
                       7, users);
            std::vector<QVariantList> schemes;
            const QString gestures =
                uR"([{"id":null,"gesture":"swipe","direction":"up","fingers":3,"type":"built_in","command":"ShowWorkspace","remark":null}])"_s;
            for (int i = 0; i < schemeCount; ++i) {
                const qint64 published = now - static_cast<qint64>(i) * 60000;
                const int downloads = likes[static_cast<std::size_t>(i)] * 3 + i % 7;
                schemes.push_back(
                    {i + 1, u"00000000-0000-4000-8000-%1"_s.arg(i, 12, 10, QChar(u'0')),
                     i % accountCount + 1, u"Benchmark scheme %1"_s.arg(i),
                     u"# Scheme %1\n\nThree-finger swipes switch workspaces, four-finger pinches "
                     "show the launcher and a tap on five fingers locks the screen."_s.arg(i),
                     gestures, 1, likes[static_cast<std::size_t>(i)], downloads,
                     MarketStore::recommendScore(likes[static_cast<std::size_t>(i)], downloads,
                                                 published),
                     published, published, published});
            }
            insertRows(sql,
                       u"INSERT INTO schemes (id, uuid, user_id, name, description, gestures, "
                       "shared, likes, downloads, score, created_at, updated_at, shared_at) "
                       "VALUES "_s,
                       13, schemes);
            insertRows(sql, u"INSERT INTO likes (user_id, scheme_id, created_at) VALUES "_s, 3,
                       likeRows);
            std::vector<QVariantList> tokenRows;
            for (int writer = 0; writer < writerCount; ++writer) {
                const QString token = MarketCrypto::randomToken();
                tokens.append(token);
                tokenRows.push_back({MarketCrypto::tokenHash(token), accountCount + writer + 1, now,
                                     now + 30LL * 24 * 60 * 60 * 1000});
            }
            insertRows(
                sql, u"INSERT INTO tokens (token_hash, user_id, created_at, expires_at) VALUES "_s,
                4, tokenRows);
            if (sql.dialect() == SqlDialect::postgresql) {
                // Rows inserted with explicit ids leave the sequences behind.
                sql.direct(u"SELECT setval('users_id_seq', (SELECT MAX(id) FROM users))"_s);
                sql.direct(u"SELECT setval('schemes_id_seq', (SELECT MAX(id) FROM schemes))"_s);
            }
        });
        // Fresh statistics, so that the planner uses the market's indexes from the start.
        database.read([](Sql& sql) { sql.direct(u"ANALYZE"_s); });
        if (argc == 3) {
            QFile file(QString::fromLocal8Bit(argv[2]));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                throw std::runtime_error("cannot write " + file.fileName().toStdString());
            }
            file.write(tokens.join(u'\n').toLatin1() + '\n');
        }
        std::printf("seeded %d shared schemes, %d accounts, %zu likes, %d writers with tokens\n",
                    schemeCount, accountCount + writerCount, likeRows.size(), writerCount);
        database.releaseConnection();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_seed_market: %s\n", error.what());
        return 1;
    }
}
