// Fills a market database for the server benchmark: 10,000 shared schemes, 1,000 accounts and
// 100,000 likes (each account likes 100 schemes), with counts, ranking scores and search texts as
// the server keeps them, and 200 more accounts that like nothing yet, each with an access token
// for the writes of the mixed run. Names and descriptions are drawn from a vocabulary in which a
// few words are very common and most are rare (as in real texts), with some German, Russian and
// Japanese, so that searches find one scheme, a few, many or none.
// Usage: bench_seed_market DATABASE-URL [TOKENS-FILE]
//
// No account can sign in (their secret hash is a placeholder); the tokens, one per line, go to
// TOKENS-FILE.

#include "market_config.h"
#include "market_crypto.h"
#include "market_database.h"
#include "market_search.h"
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
// The widest rows here have 13 columns, so a full batch binds 6,500 values. Databases cap the
// parameters of one statement, which limits how far this can grow.
constexpr int rowsPerStatement = 500;

// Ordered from the most common: the word of rank r is drawn with a weight of 1 / (r + 1).
const char* const vocabulary[] = {
    "the",
    "swipe",
    "workspace",
    "fingers",
    "and",
    "to",
    "with",
    "three",
    "four",
    "window",
    "up",
    "down",
    "pinch",
    "tap",
    "left",
    "right",
    "switch",
    "desktop",
    "five",
    "launcher",
    "screen",
    "close",
    "open",
    "terminal",
    "browser",
    "tabs",
    "next",
    "previous",
    "volume",
    "media",
    "play",
    "pause",
    "show",
    "hide",
    "all",
    "windows",
    "maximise",
    "minimise",
    "zoom",
    "in",
    "out",
    "copy",
    "paste",
    "undo",
    "redo",
    "lock",
    "notifications",
    "clipboard",
    "screenshot",
    "area",
    "editor",
    "files",
    "manager",
    "music",
    "player",
    "video",
    "calendar",
    "mail",
    "search",
    "panel",
    "dock",
    "brightness",
    "keyboard",
    "layout",
    "language",
    "input",
    "scroll",
    "page",
    "back",
    "forward",
    "reload",
    "home",
    "end",
    "focus",
    "mode",
    "night",
    "theme",
    "dark",
    "light",
    "quick",
    "simple",
    "default",
    "custom",
    "gestures",
    "scheme",
    "laptop",
    "touchpad",
    "precision",
    "developer",
    "designer",
    "writer",
    "gamer",
    "office",
    "presentation",
    "slides",
    "spreadsheet",
    "document",
    "reader",
    "notes",
    "todo",
    "timer",
    "stopwatch",
    "alarm",
    "weather",
    "map",
    "photos",
    "gallery",
    "camera",
    "microphone",
    "mute",
    "unmute",
    "speaker",
    "headphones",
    "bluetooth",
    "wifi",
    "network",
    "vpn",
    "proxy",
    "power",
    "suspend",
    "hibernate",
    "logout",
    "restart",
    "shutdown",
    "session",
    "user",
    "account",
    "password",
    "keyring",
    "security",
    "privacy",
    "firewall",
    "updates",
    "packages",
    "software",
    "store",
    "settings",
    "preferences",
    "control",
    "center",
    "accessibility",
    "magnifier",
    "contrast",
    "cursor",
    "pointer",
    "mouse",
    "trackpoint",
    "stylus",
    "tablet",
    "drawing",
    "painting",
    "sketch",
    "vector",
    "raster",
    "image",
    "crop",
    "rotate",
    "flip",
    "resize",
    "align",
    "grid",
    "snap",
    "tile",
    "tiling",
    "floating",
    "stacking",
    "overview",
    "exposé",
    "mission",
    "spaces",
    "virtual",
    "monitor",
    "display",
    "projector",
    "mirror",
    "extend",
    "primary",
    "secondary",
    "external",
    "docking",
    "station",
    "hotkey",
    "shortcut",
    "binding",
    "macro",
    "script",
    "automation",
    "workflow",
    "productivity",
    "focus-mode",
    "pomodoro",
    "meditation",
    "reading",
    "writing",
    "coding",
    "compile",
    "debug",
    "deploy",
    "commit",
    "push",
    "pull",
    "merge",
    "rebase",
    "branch",
    "vim",
    "emacs",
    "neovim",
    "vscode",
    "kate",
    "gedit",
    "konsole",
    "alacritty",
    "kitty",
    "tmux",
    "zsh",
    "fish",
    "bash",
    "rust",
    "python",
    "golang",
    "haskell",
    "ocaml",
    "erlang",
    "elixir",
    "clojure",
    "scheme-lisp",
    "fortran",
    "cobol",
    "pascal",
    "modula",
    "oberon",
    "smalltalk",
    "prolog",
    "mercury",
};
// Words of other languages, each in about one description in twenty.
const char* const foreignWords[] = {
    "Arbeitsfläche", "Fenster schließen", "Äpfel",
    "Größe ändern",  "рабочий стол",      "жесты",
    "окно",          "переключение",      "ワークスペース",
    "三本指",        "スワイプ",          "画面を切り替える",
};

// The name ("Quick Terminal Tabs 1234": unique by its number) and description of scheme i.
std::pair<QString, QString> schemeTexts(int i, std::mt19937& random) {
    constexpr int words = sizeof vocabulary / sizeof vocabulary[0];
    static const std::vector<double> weights = [] {
        std::vector<double> list;
        for (int rank = 0; rank < words; ++rank) {
            list.push_back(1.0 / (rank + 1));
        }
        return list;
    }();
    std::discrete_distribution<int> word(weights.begin(), weights.end());
    std::uniform_int_distribution<int> nameLength(2, 3);
    std::uniform_int_distribution<int> textLength(30, 60);
    std::uniform_int_distribution<int> foreign(0, 19);
    QStringList name;
    for (int n = nameLength(random); n > 0; --n) {
        QString w = QString::fromUtf8(vocabulary[word(random)]);
        name.append(w.left(1).toUpper() + w.mid(1));
    }
    name.append(QString::number(i));
    QStringList text;
    for (int n = textLength(random); n > 0; --n) {
        text.append(QString::fromUtf8(vocabulary[word(random)]));
        if (n % 12 == 0) {
            text.last() += u'.';
        }
    }
    if (foreign(random) == 0) {
        text.insert(
            static_cast<qsizetype>(text.size() / 2),
            QString::fromUtf8(foreignWords[static_cast<std::size_t>(i) %
                                           (sizeof foreignWords / sizeof foreignWords[0])]));
    }
    return {name.join(u' '), u"# "_s + name.join(u' ') + u"\n\n"_s + text.join(u' ') + u'.'};
}

// INSERT of up to rowsPerStatement rows at once: one round trip instead of hundreds.
void insertRows(Sql& sql, const QString& head, int columns, const std::vector<QVariantList>& rows) {
    // 100,000 like rows go out as 200 statements. The last batch is cut at rows.size(), and an
    // empty list sends nothing.
    for (std::size_t start = 0; start < rows.size(); start += rowsPerStatement) {
        const std::size_t end = std::min(rows.size(), start + rowsPerStatement);
        QStringList groups;
        QVariantList values;
        for (std::size_t i = start; i < end; ++i) {
            // Three columns give "(?, ?, ?)". The values are appended in the same order, so a row
            // with more or fewer than columns values would shift those after it.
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
                const auto [name, description] = schemeTexts(i, random);
                schemes.push_back({i + 1,
                                   u"00000000-0000-4000-8000-%1"_s.arg(i, 12, 10, QChar(u'0')),
                                   i % accountCount + 1, name, description, gestures, 1,
                                   likes[static_cast<std::size_t>(i)], downloads,
                                   MarketStore::recommendScore(likes[static_cast<std::size_t>(i)],
                                                               downloads, published),
                                   published, published, published});
            }
            insertRows(sql,
                       u"INSERT INTO schemes (id, uuid, user_id, name, description, gestures, "
                       "shared, likes, downloads, score, created_at, updated_at, shared_at) "
                       "VALUES "_s,
                       13, schemes);
            // The search texts, as an upload stores them.
            MarketSearch::storeAll(sql);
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
        // Fresh statistics, so that the planner uses the market's indexes from the start; on
        // PostgreSQL the GIN indexes' pending entries merged too, as autovacuum would have done
        // long since in a market of this size.
        database.read([](Sql& sql) { sql.direct(sql.pick(u"ANALYZE"_s, u"VACUUM ANALYZE"_s)); });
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
