#include "market_store.h"

#include "market_crypto.h"
#include "market_moderation.h"
#include "market_requests.h"
#include "market_search.h"
#include "models/scheme_update.h"
#include "swipeloom_api/community_rules.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSqlQuery>
#include <cmath>

using namespace Qt::StringLiterals;
using swipeloom_api::AppVersion;
using swipeloom_api::BindingsSummary;
using swipeloom_api::MarketSchemeTransMetaData;
using swipeloom_api::MarketSchemeTransMetaDataResp;
using swipeloom_api::SchemeAuthorship;
using swipeloom_api::SimpleSchemeTransMetaData;

namespace {

// 86,400,000 ms. The LL suffix keeps products in 64 bits: a 30-day token lifetime is 2,592,000,000
// ms, which no longer fits in a 32-bit int.
constexpr qint64 dayMs = 24LL * 60 * 60 * 1000;
constexpr qint64 signupLifetimeMs = dayMs;

// Milliseconds since the epoch, the unit of the time columns handled here. Methods that write
// several times or compare and then write take it once, so that their values agree.
qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The time of an event that places a scheme in a list that is newest first: the time given
// (now), or a millisecond after the latest time the statement finds when the clock has not moved
// past it (two uploads within a millisecond, a clock set back), so that the later event is
// listed first instead of the tie going to the scheme's id.
qint64 after(Sql& sql, qint64 time, const QString& latest, std::initializer_list<QVariant> values) {
    sql.first(latest, values, [&time](const QSqlQuery& row) {
        if (!row.value(0).isNull()) {
            time = std::max(time, row.value(0).toLongLong() + 1);
        }
    });
    return time;
}

// After every upload of the user's (the uploaded list) and every shared scheme (the market's
// newest first).
qint64 uploadTime(Sql& sql, qint64 userId) {
    const qint64 time =
        after(sql, now(), u"SELECT MAX(updated_at) FROM schemes WHERE user_id = ?"_s, {userId});
    return after(sql, time, u"SELECT MAX(updated_at) FROM schemes WHERE shared = 1"_s, {});
}

// The columns of a market order, of the table (or alias) given.
QString orderOf(MarketSort sort, const QString& table = {}) {
    const QString t = table.isEmpty() ? QString() : table + u'.';
    switch (sort) {
    case MarketSort::recommend:
        return t + u"score DESC, "_s + t + u"id DESC"_s;
    case MarketSort::updated:
        return t + u"updated_at DESC, "_s + t + u"id DESC"_s;
    case MarketSort::likes:
        return t + u"likes DESC, "_s + t + u"id DESC"_s;
    case MarketSort::downloads:
        return t + u"downloads DESC, "_s + t + u"id DESC"_s;
    }
    return t + u"id DESC"_s;
}

// The lists' extra member: only schemes that run commands carry it.
std::optional<qint64> commandLinesMember(const QVariant& value) {
    const qint64 count = value.toLongLong();
    return count > 0 ? std::optional(count) : std::nullopt;
}

// The columns every list row is read from, of schemes s joined with its author's account u
// (authorJoin): the record's own, then the author's chosen name, the author's id, the first
// sharing and the last upload (authorshipOf).
const QString authorColumns = u"u.display_name, s.user_id, s.shared_at, s.updated_at"_s;
const QString listedColumns =
    u"s.id, s.description, s.uuid, s.name, s.downloads, s.likes, s.command_lines, s.listing, "_s +
    authorColumns;
const QString authorJoin = u" JOIN users u ON u.id = s.user_id"_s;

std::optional<QDateTime> timeOf(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

QString displayNameOf(const QVariant& chosen, qint64 userId) {
    return chosen.isNull() || chosen.toString().isEmpty()
               ? swipeloom_api::DisplayNameRules::generated(userId)
               : chosen.toString();
}

// The authorship read from the four columns from first on (listedColumns' last four).
SchemeAuthorship authorshipOf(const QSqlQuery& row, int first) {
    return {displayNameOf(row.value(first), row.value(first + 1).toLongLong()),
            timeOf(row.value(first + 2)), timeOf(row.value(first + 3))};
}

// The rows before a page; a page beyond any market starts beyond every row.
qint64 offsetOf(qint64 page, int size) {
    return page > (std::numeric_limits<qint64>::max() - 1) / size
               ? std::numeric_limits<qint64>::max() - 1
               : page * size;
}

StoredScheme schemeOf(const QSqlQuery& row) {
    StoredScheme scheme;
    scheme.id = row.value(0).toLongLong();
    scheme.ownerId = row.value(1).toLongLong();
    scheme.shared = row.value(2).toLongLong() != 0;
    scheme.uuid = row.value(3).toString();
    scheme.name = row.value(4).toString();
    scheme.description = row.value(5).toString();
    scheme.gestures = row.value(6).toString();
    scheme.version = row.value(7).toLongLong();
    return scheme;
}

const QString selectScheme = u"SELECT id, user_id, shared, uuid, name, description, gestures, "
                             "version FROM schemes WHERE uuid = ?"_s;

// The bindings of a stored gesture list; an empty list for text that is not one.
GesturePropList bindingsOf(const QString& gestures) {
    GesturePropList list;
    const OrderedJson json = OrderedJson::parse(gestures.toStdString(), nullptr, false);
    if (!json.is_array()) {
        return list;
    }
    for (const OrderedJson& element : json) {
        try {
            list.push_back(GestureProp::parse(element));
        } catch (const std::exception&) {
            // Stored by an upload that was checked: nothing to skip in practice.
        }
    }
    return list;
}

} // namespace

void MarketStore::holdAccount(Sql& sql, qint64 userId, bool exclusive) {
    if (!sql.first(sql.pick(u"SELECT 1 FROM users WHERE id = ? AND blocked = 0"_s,
                            exclusive
                                ? u"SELECT 1 FROM users WHERE id = ? AND blocked = 0 FOR UPDATE"_s
                                : u"SELECT 1 FROM users WHERE id = ? AND blocked = 0 "
                                  "FOR KEY SHARE"_s),
                   {userId}, [](const QSqlQuery&) {})) {
        throw AccountGone();
    }
}

std::optional<StoredScheme> MarketStore::heldScheme(Sql& sql, const QString& uuid) {
    std::optional<StoredScheme> scheme;
    sql.first(sql.pick(selectScheme, selectScheme + u" FOR KEY SHARE"_s), {uuid},
              [&scheme](const QSqlQuery& row) { scheme = schemeOf(row); });
    return scheme;
}

// The database is held by reference and must outlive the store. The server key is not read here
// but by loadServerKey.
MarketStore::MarketStore(MarketDatabase& database, Settings settings)
    : m_database(database)
    , m_settings(settings) {}

// With 3 likes and 3 downloads the engagement is 1 + 12 + 3 = 16, which gives 4; each three days
// of later publication add 1, as much as doubling 16 to 32. The leading 1 keeps the logarithm at 0
// for a scheme without likes or downloads, and negative counts are treated as 0 so that the
// argument never falls below 1.
double MarketStore::recommendScore(qint64 likes, qint64 downloads, qint64 publishedAtMs) {
    const double engagement = 1.0 + 4.0 * static_cast<double>(std::max<qint64>(likes, 0)) +
                              static_cast<double>(std::max<qint64>(downloads, 0));
    return std::log2(engagement) +
           static_cast<double>(publishedAtMs) / static_cast<double>(dayMs) / 3.0;
}

// Recomputes the stored score from the row as it is now, so it must run after the counts or
// shared_at have changed and on the caller's Sql, where those changes are visible. A scheme that
// was never published is dated by its creation. For an unknown id the update matches no row.
void MarketStore::refreshScore(Sql& sql, qint64 schemeId) {
    double score = 0;
    sql.first(u"SELECT likes, downloads, COALESCE(shared_at, created_at) FROM schemes "
              "WHERE id = ?"_s,
              {schemeId}, [&score](const QSqlQuery& row) {
                  score = recommendScore(row.value(0).toLongLong(), row.value(1).toLongLong(),
                                         row.value(2).toLongLong());
              });
    sql.execute(u"UPDATE schemes SET score = ? WHERE id = ?"_s, {score, schemeId});
}

// Inserts a fresh random key and then reads back whatever is stored: the first run keeps its new
// key, while later runs hit the conflict, discard theirs and get the old one. The key has to stay
// the same across restarts, or known addresses would hash to new values and their anonymous
// downloads would count again.
void MarketStore::loadServerKey() {
    const QString key = m_database.write([](Sql& sql) {
        sql.execute(u"INSERT INTO server_keys (name, value) VALUES ('anonymous_downloads', ?) "
                    "ON CONFLICT (name) DO NOTHING"_s,
                    {MarketCrypto::randomKeyHex()});
        QString value;
        sql.first(u"SELECT value FROM server_keys WHERE name = 'anonymous_downloads'"_s, {},
                  [&value](const QSqlQuery& row) { value = row.value(0).toString(); });
        return value;
    });
    m_serverKey = QByteArray::fromHex(key.toLatin1());
}

QString MarketStore::addressGroup(const QString& clientAddress) {
    QHostAddress address(clientAddress);
    bool mapped = false;
    address.toIPv4Address(&mapped);
    if (address.protocol() != QAbstractSocket::IPv6Protocol || mapped) {
        return clientAddress;
    }
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes).toString() + u"/64"_s;
}

namespace {

// The window an attempt counts in, and the seconds until it ends.
struct AttemptWindow {
    qint64 start = 0;
    int wait = 0;
};

AttemptWindow attemptWindow(int windowSeconds) {
    const qint64 windowMs = static_cast<qint64>(windowSeconds) * 1000;
    const qint64 time = now();
    const qint64 start = time - time % windowMs;
    const qint64 waitMs = start + windowMs - time;
    return {start, static_cast<int>(std::max<qint64>(1, (waitMs + 999) / 1000))};
}

// Counts one more under the key in the window; the count in it so far.
qint64 countUnder(Sql& sql, const QString& key, qint64 windowStart) {
    qint64 attempts = 0;
    sql.first(u"INSERT INTO login_attempts (attempt_key, window_start, attempts) "
              "VALUES (?, ?, 1) ON CONFLICT (attempt_key) DO UPDATE SET "
              "attempts = CASE WHEN login_attempts.window_start = excluded.window_start "
              "THEN login_attempts.attempts + 1 ELSE 1 END, "
              "window_start = excluded.window_start RETURNING attempts"_s,
              {key, windowStart},
              [&attempts](const QSqlQuery& row) { attempts = row.value(0).toLongLong(); });
    return attempts;
}

} // namespace

QString MarketStore::attemptKey(const char* kind, const QString& email,
                                const QString& clientAddress) const {
    // The table holds keyed hashes: it never lists who tried to sign in from where.
    QByteArray subject = kind;
    subject += ':';
    if (!email.isNull()) {
        subject += email.toLower().toUtf8();
    }
    if (!clientAddress.isNull()) {
        // A line break is in no e-mail address: the two parts cannot run into each other.
        subject += '\n' + addressGroup(clientAddress).toUtf8();
    }
    return MarketCrypto::keyedHash(m_serverKey, subject);
}

int MarketStore::countLoginAttempt(const QString& email, const QString& clientAddress) {
    const AttemptWindow window = attemptWindow(m_settings.loginLimitWindowSeconds);
    const QString addressKey = attemptKey("address", QString(), clientAddress);
    const QString failedKey = attemptKey("failed", email, clientAddress);
    const auto [addressAttempts, failures] = m_database.write([&](Sql& sql) {
        const qint64 fromAddress = countUnder(sql, addressKey, window.start);
        qint64 failed = 0;
        sql.first(u"SELECT attempts FROM login_attempts WHERE attempt_key = ? "
                  "AND window_start = ?"_s,
                  {failedKey, window.start},
                  [&failed](const QSqlQuery& row) { failed = row.value(0).toLongLong(); });
        return std::pair{fromAddress, failed};
    });
    if (addressAttempts <= m_settings.loginLimitPerAddress &&
        failures < m_settings.loginLimitPerEmail) {
        return 0;
    }
    return window.wait;
}

void MarketStore::countWrongSecret(const QString& email, const QString& clientAddress) {
    const AttemptWindow window = attemptWindow(m_settings.loginLimitWindowSeconds);
    const QString key = attemptKey("failed", email, clientAddress);
    m_database.write([&](Sql& sql) { countUnder(sql, key, window.start); });
}

int MarketStore::countSignupMessage(const QString& email) {
    const AttemptWindow window = attemptWindow(m_settings.loginLimitWindowSeconds);
    const QString key = attemptKey("email", email, QString());
    const qint64 messages =
        m_database.write([&](Sql& sql) { return countUnder(sql, key, window.start); });
    return messages <= m_settings.loginLimitPerEmail ? 0 : window.wait;
}

std::optional<AccountRow> MarketStore::findAccount(const QString& email) {
    return m_database.read([&email](Sql& sql) {
        std::optional<AccountRow> account;
        sql.first(u"SELECT id, email, secret_hash, blocked, created_at FROM users "
                  "WHERE email_key = ?"_s,
                  {MarketRequests::foldedEmail(email)}, [&account](const QSqlQuery& row) {
                      account = AccountRow{
                          row.value(0).toLongLong(),
                          row.value(1).toString(),
                          row.value(2).toString(),
                          row.value(3).toLongLong() != 0,
                          QDateTime::fromMSecsSinceEpoch(row.value(4).toLongLong(), Qt::UTC),
                          0,
                      };
                  });
        return account;
    });
}

MarketStore::SignIn MarketStore::signIn(qint64 userId,
                                        const std::optional<QString>& newSecretHash) {
    const QString token = MarketCrypto::randomToken();
    return m_database.write([&](Sql& sql) {
        // PostgreSQL: the row stays locked until the token is in, so that a block or deletion
        // either comes first (and is seen here) or waits and then revokes this token too. SQLite
        // runs one writer at a time anyway.
        std::optional<bool> blocked;
        sql.first(sql.pick(u"SELECT blocked FROM users WHERE id = ?"_s,
                           u"SELECT blocked FROM users WHERE id = ? FOR UPDATE"_s),
                  {userId},
                  [&blocked](const QSqlQuery& row) { blocked = row.value(0).toLongLong() != 0; });
        if (!blocked) {
            return SignIn{SignInOutcome::gone, {}};
        }
        if (*blocked) {
            return SignIn{SignInOutcome::blocked, {}};
        }
        const qint64 time = now();
        if (newSecretHash) {
            sql.execute(u"UPDATE users SET secret_hash = ?, updated_at = ? WHERE id = ?"_s,
                        {*newSecretHash, time, userId});
        }
        sql.execute(u"INSERT INTO tokens (token_hash, user_id, created_at, expires_at) "
                    "VALUES (?, ?, ?, ?)"_s,
                    {MarketCrypto::tokenHash(token), userId, time,
                     time + m_settings.tokenLifetimeDays * dayMs});
        return SignIn{SignInOutcome::signedIn, token};
    });
}

// Text that cannot be a token is turned away before any hashing or query. The account's blocked
// flag is looked at on each call, so a block takes effect even for a token issued after it.
std::optional<qint64> MarketStore::authenticate(const QString& token) {
    if (!MarketCrypto::isTokenShaped(token)) {
        return std::nullopt;
    }
    const QString hash = MarketCrypto::tokenHash(token);
    return m_database.read([&hash](Sql& sql) {
        std::optional<qint64> user;
        // Expiry is strict: a token is dead from the very millisecond in expires_at, which matches
        // the <= in purgeExpired.
        sql.first(u"SELECT t.user_id FROM tokens t JOIN users u ON u.id = t.user_id "
                  "WHERE t.token_hash = ? AND t.expires_at > ? AND u.blocked = 0"_s,
                  {hash, now()},
                  [&user](const QSqlQuery& row) { user = row.value(0).toLongLong(); });
        return user;
    });
}

QString MarketStore::createSignup(const QString& email, const QString& secretHash) {
    const QString token = MarketCrypto::randomToken();
    const qint64 time = now();
    m_database.write([&](Sql& sql) {
        sql.execute(u"INSERT INTO signups (token_hash, email, secret_hash, created_at, expires_at) "
                    "VALUES (?, ?, ?, ?, ?)"_s,
                    {MarketCrypto::tokenHash(token), MarketRequests::foldedEmail(email), secretHash,
                     time, time + signupLifetimeMs});
    });
    return token;
}

// Takes back one sign-up by its token; others for the same address stay. A token that is not found
// deletes nothing.
void MarketStore::dropSignup(const QString& token) {
    m_database.write([&token](Sql& sql) {
        sql.execute(u"DELETE FROM signups WHERE token_hash = ?"_s,
                    {MarketCrypto::tokenHash(token)});
    });
}

bool MarketStore::signupPending(const QString& token) {
    if (!MarketCrypto::isTokenShaped(token)) {
        return false;
    }
    const QString hash = MarketCrypto::tokenHash(token);
    return m_database.read([&hash](Sql& sql) {
        return sql.first(u"SELECT 1 FROM signups WHERE token_hash = ? AND expires_at > ?"_s,
                         {hash, now()}, [](const QSqlQuery&) {});
    });
}

MarketStore::VerifyOutcome MarketStore::verifySignup(const QString& token) {
    if (!MarketCrypto::isTokenShaped(token)) {
        return VerifyOutcome::invalid;
    }
    const QString hash = MarketCrypto::tokenHash(token);
    return m_database.write([&hash](Sql& sql) {
        const qint64 time = now();
        QString email;
        QString secretHash;
        if (!sql.first(u"SELECT email, secret_hash FROM signups "
                       "WHERE token_hash = ? AND expires_at > ?"_s,
                       {hash, time}, [&](const QSqlQuery& row) {
                           email = row.value(0).toString();
                           secretHash = row.value(1).toString();
                       })) {
            return VerifyOutcome::invalid;
        }
        // Whichever link is opened first makes the account; the others of that address are
        // spent with it.
        email = MarketRequests::foldedEmail(email);
        const bool exists = sql.first(u"SELECT id FROM users WHERE email_key = ?"_s, {email},
                                      [](const QSqlQuery&) {});
        if (!exists) {
            sql.execute(u"INSERT INTO users (email, email_key, secret_hash, blocked, created_at, "
                        "updated_at) VALUES (?, ?, ?, 0, ?, ?)"_s,
                        {email, email, secretHash, time, time});
        }
        sql.execute(u"DELETE FROM signups WHERE email = ?"_s, {email});
        return exists ? VerifyOutcome::alreadyExists : VerifyOutcome::created;
    });
}

// The newest row by id wins, not the highest version_code, so entering a lower code later makes
// that one current. Empty while no version has been set.
std::optional<AppVersion> MarketStore::appVersion() {
    return m_database.read([](Sql& sql) {
        std::optional<AppVersion> version;
        sql.first(u"SELECT id, version_name, version_code, created_at, updated_at "
                  "FROM app_versions ORDER BY id DESC LIMIT 1"_s,
                  {}, [&version](const QSqlQuery& row) {
                      version = AppVersion(
                          row.value(1).toString(), row.value(2).toLongLong(),
                          QString::number(row.value(0).toLongLong()),
                          QDateTime::fromMSecsSinceEpoch(row.value(3).toLongLong(), Qt::UTC),
                          QDateTime::fromMSecsSinceEpoch(row.value(4).toLongLong(), Qt::UTC));
                  });
        return version;
    });
}

MarketSchemeTransMetaDataResp MarketStore::marketPage(MarketSort sort, qint64 page, int size) {
    return pageOf(u"SELECT "_s + listedColumns + u" FROM schemes s"_s + authorJoin +
                      u" WHERE s.shared = 1 ORDER BY "_s + orderOf(sort, u"s"_s) +
                      u" LIMIT ? OFFSET ?"_s,
                  {}, Rows{offsetOf(page, size), size, std::nullopt});
}

MarketSchemeTransMetaDataResp MarketStore::searchPage(MarketSort sort, qint64 page, int size,
                                                      const QString& text,
                                                      const std::atomic<bool>* cancelled) {
    // However common the text, a search lists at most maxResults schemes: a far page would
    // have every match before it found first.
    const qint64 offset = offsetOf(page, size);
    if (offset >= MarketSearch::maxResults) {
        throw BadRequest("a search lists at most " + std::to_string(MarketSearch::maxResults) +
                         " schemes: narrow the text to see others");
    }
    const Rows rows{
        offset, static_cast<int>(std::min<qint64>(size, MarketSearch::maxResults - offset)),
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_settings.searchTimeLimitMs),
        cancelled};
    MarketSchemeTransMetaDataResp found = searchRows(sort, rows, text);
    if (offset + rows.size >= MarketSearch::maxResults) {
        return MarketSchemeTransMetaDataResp(false, std::move(found.items()));
    }
    return found;
}

MarketSchemeTransMetaDataResp MarketStore::searchRows(MarketSort sort, const Rows& rows,
                                                      const QString& text) {
    const QString order = u" ORDER BY "_s + orderOf(sort, u"s"_s) + u" LIMIT ? OFFSET ?"_s;
    const int characters = MarketSearch::characters(text);
    if (m_database.dialect() == SqlDialect::postgresql) {
        // Planned for each text (see the connection's set-up): an index of the search where few
        // schemes hold the text, the order's index where many do.
        const QString select = u"SELECT "_s + listedColumns + u" FROM schemes s"_s + authorJoin +
                               u" JOIN search_texts t ON t.scheme_id = s.id "
                               "WHERE s.shared = 1 AND "_s;
        if (characters < MarketSearch::indexedLength) {
            return pageOf(select + u"t.search_grams @> ARRAY[?]::text[]"_s + order, {text}, rows);
        }
        if (MarketSearch::isRepetitive(text)) {
            // LIKE tries the text at every place of every text it reads, again and again where
            // a run of it matches (a hundred times "a" before a "b" costs a hundred steps at each
            // of fifty thousand places); strpos skips ahead. Such a text is rare, and its
            // trigrams are few: the index would not narrow the search much anyway.
            return pageOf(select + u"strpos(t.search_text, ?) > 0"_s + order, {text}, rows);
        }
        return pageOf(select + u"t.search_text LIKE ? ESCAPE '!'"_s + order,
                      {MarketSearch::containsPattern(text)}, rows);
    }
    // A text that many schemes hold fills its page within the first schemes of the order; those
    // are read first, as far as a text found in one scheme of eight would need. Found there, the
    // page is complete: every match further on comes later in the order. (A far page's offset is
    // near the largest number there is: it is compared before anything is added to it.)
    constexpr qint64 headLimit = 100000;
    if (rows.offset <= headLimit - rows.size - 1) {
        const qint64 wanted = rows.offset + rows.size + 1;
        // Only the order's columns go through the first schemes; the page's rows are read for
        // the matches alone.
        const MarketSchemeTransMetaDataResp head =
            pageOf(u"SELECT "_s + listedColumns +
                       u" FROM (SELECT id, score, updated_at, likes, downloads FROM schemes "
                       "WHERE shared = 1 ORDER BY "_s +
                       orderOf(sort) +
                       u" LIMIT ?) h JOIN search_texts t ON t.scheme_id = h.id "
                       "JOIN schemes s ON s.id = h.id"_s +
                       authorJoin + u" WHERE instr(t.search_text, ?) > 0 ORDER BY "_s +
                       orderOf(sort, u"h"_s) + u" LIMIT ? OFFSET ?"_s,
                   {8 * wanted, text}, rows);
        if (head.hasMore()) {
            return head;
        }
        // The first schemes were all there are: the head found every match. (A far page of a
        // common text would otherwise go through every place of the text in the index.)
        const qint64 shared = m_database.read([&](Sql& sql) {
            qint64 count = 0;
            sql.first(u"SELECT COUNT(*) FROM (SELECT 1 FROM schemes WHERE shared = 1 LIMIT ?) c"_s,
                      {8 * wanted + 1},
                      [&count](const QSqlQuery& row) { count = row.value(0).toLongLong(); });
            return count;
        });
        if (shared <= 8 * wanted) {
            return head;
        }
    }
    // The indexes answer exactly (a phrase of trigrams at consecutive places is the text itself),
    // so the texts are not read again.
    const QString indexed = u"SELECT "_s + listedColumns + u" FROM schemes s"_s + authorJoin +
                            u" WHERE s.shared = 1 AND s.id IN "_s;
    if (characters < MarketSearch::indexedLength) {
        // Too short for a trigram, but the start of one: every character of a stored text is
        // followed by at least two more (indexedText ends in two line breaks), so the schemes
        // holding a text of one or two characters are those with a trigram that starts with it,
        // which the index's terms list in order.
        QString last = text;
        for (int i = characters; i < MarketSearch::indexedLength; ++i) {
            last += QStringView(QChar::fromUcs4(0x10FFFF)).toString();
        }
        return pageOf(
            indexed + u"(SELECT doc FROM schemes_search_terms WHERE term >= ? AND term <= ?)"_s +
                order,
            {text, last}, rows);
    }
    return pageOf(indexed + u"(SELECT rowid FROM schemes_search WHERE schemes_search MATCH ?)"_s +
                      order,
                  {MarketSearch::ftsPhrase(text)}, rows);
}

MarketSchemeTransMetaDataResp MarketStore::pageOf(const QString& statement, QVariantList values,
                                                  const Rows& rows) {
    const int size = rows.size;
    // One row more than the page tells whether another page follows.
    values << size + 1 << rows.offset;
    return m_database.read([&](Sql& sql) {
        std::optional<Sql::TimeLimit> limit;
        if (rows.deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *rows.deadline - std::chrono::steady_clock::now());
            limit.emplace(sql, std::max(left, std::chrono::milliseconds(1)), rows.cancelled);
        }
        std::vector<MarketSchemeTransMetaData> items;
        items.reserve(static_cast<std::size_t>(size) + 1);
        sql.forEach(statement, values, [&items](const QSqlQuery& row) {
            items.emplace_back(row.value(0).toLongLong(), row.value(1).toString(),
                               row.value(2).toString(), row.value(3).toString(),
                               row.value(4).toLongLong(), row.value(5).toLongLong(),
                               commandLinesMember(row.value(6)), authorshipOf(row, 8),
                               BindingsSummary::fromText(row.value(7).toString()));
        });
        const bool hasMore = static_cast<int>(items.size()) > size;
        if (hasMore) {
            items.pop_back();
        }
        return MarketSchemeTransMetaDataResp(hasMore, std::move(items));
    });
}

std::optional<StoredScheme> MarketStore::download(const QString& uuid, std::optional<qint64> viewer,
                                                  const QString& clientAddress) {
    // An anonymous download counts once per address as sign-in attempts group them: an IPv6
    // subscriber usually has a whole /64 and could otherwise count one scheme up without end.
    const QString clientKey =
        viewer ? QString()
               : MarketCrypto::keyedHash(m_serverKey, addressGroup(clientAddress).toUtf8());
    return m_database.write([&](Sql& sql) -> std::optional<StoredScheme> {
        if (viewer) {
            holdAccount(sql, *viewer);
        }
        const std::optional<StoredScheme> scheme = heldScheme(sql, uuid);
        if (!scheme || (!scheme->shared && scheme->ownerId != viewer.value_or(-1))) {
            return std::nullopt;
        }
        const qint64 time =
            viewer
                ? after(sql, now(), u"SELECT MAX(downloaded_at) FROM downloads WHERE user_id = ?"_s,
                        {*viewer})
                : now();
        bool counted = false;
        if (viewer) {
            counted = sql.execute(u"INSERT INTO downloads (user_id, scheme_id, downloaded_at) "
                                  "VALUES (?, ?, ?) ON CONFLICT DO NOTHING"_s,
                                  {*viewer, scheme->id, time}) == 1;
            if (!counted) {
                // Downloading again moves it to the top of the downloaded list.
                sql.execute(u"UPDATE downloads SET downloaded_at = ? "
                            "WHERE user_id = ? AND scheme_id = ?"_s,
                            {time, *viewer, scheme->id});
            }
        } else {
            counted = sql.execute(u"INSERT INTO anonymous_downloads (scheme_id, client_key, "
                                  "created_at) VALUES (?, ?, ?) ON CONFLICT DO NOTHING"_s,
                                  {scheme->id, clientKey, time}) == 1;
        }
        if (counted) {
            sql.execute(u"UPDATE schemes SET downloads = downloads + 1 WHERE id = ?"_s,
                        {scheme->id});
            refreshScore(sql, scheme->id);
            sql.marketChanged();
        }
        return scheme;
    });
}

std::optional<StoredScheme> MarketStore::preview(const QString& uuid,
                                                 std::optional<qint64> viewer) {
    return m_database.read([&](Sql& sql) -> std::optional<StoredScheme> {
        std::optional<StoredScheme> scheme;
        sql.first(selectScheme, {uuid},
                  [&scheme](const QSqlQuery& row) { scheme = schemeOf(row); });
        if (!scheme || (!scheme->shared && scheme->ownerId != viewer.value_or(-1))) {
            return std::nullopt;
        }
        return scheme;
    });
}

MarketStore::LikeOutcome MarketStore::like(qint64 userId, const QString& uuid, bool like) {
    return m_database.write([&](Sql& sql) {
        holdAccount(sql, userId);
        const std::optional<StoredScheme> scheme = heldScheme(sql, uuid);
        if (!scheme || (!scheme->shared && scheme->ownerId != userId)) {
            return LikeOutcome::notFound;
        }
        const int changed =
            like ? sql.execute(
                       u"INSERT INTO likes (user_id, scheme_id, created_at) "
                       "VALUES (?, ?, ?) ON CONFLICT DO NOTHING"_s,
                       {userId, scheme->id,
                        after(sql, now(), u"SELECT MAX(created_at) FROM likes WHERE user_id = ?"_s,
                              {userId})})
                 : sql.execute(u"DELETE FROM likes WHERE user_id = ? AND scheme_id = ?"_s,
                               {userId, scheme->id});
        if (changed != 1) {
            return LikeOutcome::alreadySo;
        }
        sql.execute(like ? u"UPDATE schemes SET likes = likes + 1 WHERE id = ?"_s
                         : u"UPDATE schemes SET likes = likes - 1 WHERE id = ?"_s,
                    {scheme->id});
        refreshScore(sql, scheme->id);
        sql.marketChanged();
        return LikeOutcome::changed;
    });
}

swipeloom_api::SimpleSchemeTransMetaDataPage MarketStore::userList(qint64 userId, UserListType type,
                                                                   qint64 page, int size) {
    QString statement;
    switch (type) {
    case UserListType::uploaded:
        statement = u"SELECT s.id, s.description, s.uuid, s.name, s.shared, s.downloads, "
                    "s.likes, EXISTS (SELECT 1 FROM likes l WHERE l.user_id = ? "
                    "AND l.scheme_id = s.id), s.command_lines, s.listing, "_s +
                    authorColumns + u" FROM schemes s"_s + authorJoin +
                    u" WHERE s.user_id = ? ORDER BY s.updated_at DESC, s.id DESC "
                    "LIMIT ? OFFSET ?"_s;
        break;
    case UserListType::downloaded:
        statement = u"SELECT s.id, s.description, s.uuid, s.name, s.shared, s.downloads, "
                    "s.likes, EXISTS (SELECT 1 FROM likes l WHERE l.user_id = ? "
                    "AND l.scheme_id = s.id), s.command_lines, s.listing, "_s +
                    authorColumns + u" FROM downloads d JOIN schemes s ON s.id = d.scheme_id"_s +
                    authorJoin +
                    u" WHERE d.user_id = ? AND (s.shared = 1 OR "
                    "s.user_id = d.user_id) ORDER BY d.downloaded_at DESC, s.id DESC "
                    "LIMIT ? OFFSET ?"_s;
        break;
    case UserListType::liked:
        statement = u"SELECT s.id, s.description, s.uuid, s.name, s.shared, s.downloads, "
                    "s.likes, l.user_id = ?, s.command_lines, s.listing, "_s +
                    authorColumns + u" FROM likes l JOIN schemes s ON s.id = l.scheme_id"_s +
                    authorJoin +
                    u" WHERE l.user_id = ? AND (s.shared = 1 OR s.user_id = l.user_id) "
                    "ORDER BY l.created_at DESC, s.id DESC LIMIT ? OFFSET ?"_s;
        break;
    }
    return m_database.read([&](Sql& sql) {
        std::vector<SimpleSchemeTransMetaData> list;
        list.reserve(static_cast<std::size_t>(size) + 1);
        // One row more than the page tells whether another page follows.
        sql.forEach(statement, {userId, userId, size + 1, offsetOf(page, size)},
                    [&list](const QSqlQuery& row) {
                        list.emplace_back(row.value(0).toLongLong(), row.value(1).toString(),
                                          row.value(2).toString(), row.value(3).toString(),
                                          row.value(4).toLongLong() != 0, row.value(7).toBool(),
                                          row.value(5).toLongLong(), row.value(6).toLongLong(),
                                          commandLinesMember(row.value(8)), authorshipOf(row, 10),
                                          BindingsSummary::fromText(row.value(9).toString()));
                    });
        const bool hasMore = static_cast<int>(list.size()) > size;
        if (hasMore) {
            list.pop_back();
        }
        return swipeloom_api::SimpleSchemeTransMetaDataPage(hasMore, std::move(list));
    });
}

// Uses the filter and order of the liked list in userList, so the ids match that list; a change to
// one belongs in the other.
std::vector<qint64> MarketStore::userLikes(qint64 userId) {
    return m_database.read([userId](Sql& sql) {
        std::vector<qint64> ids;
        sql.forEach(u"SELECT l.scheme_id FROM likes l JOIN schemes s ON s.id = l.scheme_id "
                    "WHERE l.user_id = ? AND (s.shared = 1 OR s.user_id = l.user_id) "
                    "ORDER BY l.created_at DESC, l.scheme_id DESC"_s,
                    {userId},
                    [&ids](const QSqlQuery& row) { ids.push_back(row.value(0).toLongLong()); });
        return ids;
    });
}

qint64 SchemeUpload::storedBytes(const QString& name, const QString& description,
                                 const QString& gestures) {
    return name.toUtf8().size() + description.toUtf8().size() + gestures.toUtf8().size();
}

std::optional<MarketStore::UploadOutcome>
MarketStore::overLimits(Sql& sql, qint64 userId, const std::optional<qint64>& replaced,
                        const SchemeUpload& scheme) {
    // The account's row is locked for the upload (holdAccount, exclusive), so uploads of one
    // account take turns and two at once cannot both take the last place.
    qint64 schemes = 0;
    qint64 bytes = 0;
    sql.first(u"SELECT COUNT(*), COALESCE(SUM(stored_bytes), 0) FROM schemes WHERE user_id = ?"_s,
              {userId}, [&](const QSqlQuery& row) {
                  schemes = row.value(0).toLongLong();
                  bytes = row.value(1).toLongLong();
              });
    qint64 replacedBytes = 0;
    if (replaced) {
        sql.first(u"SELECT stored_bytes FROM schemes WHERE id = ?"_s, {*replaced},
                  [&](const QSqlQuery& row) { replacedBytes = row.value(0).toLongLong(); });
    } else if (schemes >= m_settings.schemesPerAccount) {
        return UploadOutcome::tooManySchemes;
    }
    const qint64 added = scheme.storedBytes();
    // A scheme replaced by one no larger never makes the account fuller, even one that is over
    // a limit lowered since.
    if (added > replacedBytes && bytes - replacedBytes + added > m_settings.bytesPerAccount) {
        return UploadOutcome::tooManyBytes;
    }
    return std::nullopt;
}

MarketStore::UploadOutcome MarketStore::upload(qint64 userId, const SchemeUpload& scheme) {
    return m_database.write([&](Sql& sql) {
        // Exclusive from the start: a shared lock raised later to count the account's storage
        // would deadlock against another upload of the account doing the same.
        holdAccount(sql, userId, true);
        std::optional<qint64> id;
        qint64 owner = 0;
        QVariant sharedAt;
        qint64 version = 0;
        QString previousGestures;
        sql.first(sql.pick(u"SELECT id, user_id, shared_at, version, gestures FROM schemes "
                           "WHERE uuid = ?"_s,
                           u"SELECT id, user_id, shared_at, version, gestures FROM schemes "
                           "WHERE uuid = ? FOR KEY SHARE"_s),
                  {scheme.uuid}, [&](const QSqlQuery& row) {
                      id = row.value(0).toLongLong();
                      owner = row.value(1).toLongLong();
                      sharedAt = row.value(2);
                      version = row.value(3).toLongLong();
                      previousGestures = row.value(4).toString();
                  });
        if (id && owner != userId) {
            return UploadOutcome::ownedByOther;
        }
        if (sql.first(u"SELECT 1 FROM schemes WHERE name = ? AND uuid <> ?"_s,
                      {scheme.name, scheme.uuid}, [](const QSqlQuery&) {})) {
            return UploadOutcome::nameTaken;
        }
        if (const std::optional<UploadOutcome> full = overLimits(sql, userId, id, scheme)) {
            return *full;
        }
        if (id && MarketModeration::isHidden(sql, *id)) {
            if (scheme.shared) {
                return UploadOutcome::hidden;
            }
            MarketModeration::keepPrivate(sql, *id);
        }
        const qint64 time = uploadTime(sql, userId);
        // Counted once here, so that every list can say which schemes run commands.
        const qint64 commandLines = MarketRequests::commandLinesOf(scheme.gestures);
        if (scheme.shared && (sharedAt.isNull() || !sharedAt.isValid())) {
            sharedAt = time;
        }
        const QVariant sharedAtValue = sharedAt.isNull() || !sharedAt.isValid()
                                           ? QVariant(QMetaType::fromType<qint64>())
                                           : QVariant(sharedAt.toLongLong());
        if (id) {
            sql.execute(u"UPDATE schemes SET name = ?, description = ?, gestures = ?, shared = ?, "
                        "updated_at = ?, shared_at = ?, command_lines = ?, listing = ?, "
                        "version = ?, stored_bytes = ? WHERE id = ?"_s,
                        {scheme.name, scheme.description, scheme.gestures, scheme.shared ? 1 : 0,
                         time, sharedAtValue, commandLines, scheme.listing, version + 1,
                         scheme.storedBytes(), *id});
        } else {
            sql.execute(u"INSERT INTO schemes (uuid, user_id, name, description, gestures, shared, "
                        "created_at, updated_at, shared_at, command_lines, listing, stored_bytes) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                        {scheme.uuid, userId, scheme.name, scheme.description, scheme.gestures,
                         scheme.shared ? 1 : 0, time, time, sharedAtValue, commandLines,
                         scheme.listing, scheme.storedBytes()});
            sql.first(u"SELECT id FROM schemes WHERE uuid = ?"_s, {scheme.uuid},
                      [&id](const QSqlQuery& row) { id = row.value(0).toLongLong(); });
        }
        storeVersion(sql, *id, version + 1, time, scheme.note, previousGestures, scheme.gestures);
        MarketSearch::store(sql, *id, scheme.name, scheme.description);
        refreshScore(sql, *id);
        sql.marketChanged();
        return UploadOutcome::stored;
    });
}

MarketStore::ShareOutcome MarketStore::share(qint64 userId, const QString& uuid) {
    return m_database.write([&](Sql& sql) {
        holdAccount(sql, userId);
        const std::optional<StoredScheme> scheme = heldScheme(sql, uuid);
        if (!scheme || scheme->ownerId != userId) {
            return ShareOutcome::notFound;
        }
        if (MarketModeration::isHidden(sql, scheme->id)) {
            return ShareOutcome::hidden;
        }
        if (!scheme->shared) {
            // Published now: it is new to the market, so it counts as updated.
            const qint64 time = uploadTime(sql, userId);
            sql.execute(u"UPDATE schemes SET shared = 1, shared_at = COALESCE(shared_at, ?), "
                        "updated_at = ? WHERE id = ?"_s,
                        {time, time, scheme->id});
            refreshScore(sql, scheme->id);
            sql.marketChanged();
        }
        return ShareOutcome::shared;
    });
}

MarketStore::AuthorOutcome MarketStore::unshare(qint64 userId, const QString& uuid) {
    return m_database.write([&](Sql& sql) {
        std::optional<StoredScheme> scheme;
        sql.first(selectScheme, {uuid},
                  [&scheme](const QSqlQuery& row) { scheme = schemeOf(row); });
        if (!scheme || scheme->ownerId != userId) {
            return AuthorOutcome::notFound;
        }
        if (MarketModeration::isHidden(sql, scheme->id)) {
            // Out of the market already; it stays private when the operator unhides it.
            MarketModeration::keepPrivate(sql, scheme->id);
        } else if (scheme->shared) {
            // shared_at stays: sharing it again later keeps its first publication.
            sql.execute(u"UPDATE schemes SET shared = 0 WHERE id = ?"_s, {scheme->id});
            sql.marketChanged();
        }
        return AuthorOutcome::done;
    });
}

MarketStore::AuthorOutcome MarketStore::removeOwn(qint64 userId, const QString& uuid) {
    return m_database.write([&](Sql& sql) {
        // Its likes, download records, reports and hidden mark cascade with it.
        if (sql.execute(u"DELETE FROM schemes WHERE uuid = ? AND user_id = ?"_s, {uuid, userId}) !=
            1) {
            return AuthorOutcome::notFound;
        }
        sql.marketChanged();
        return AuthorOutcome::done;
    });
}

QString MarketStore::displayName(qint64 userId) {
    return m_database.read([userId](Sql& sql) {
        QVariant chosen;
        sql.first(u"SELECT display_name FROM users WHERE id = ?"_s, {userId},
                  [&chosen](const QSqlQuery& row) { chosen = row.value(0); });
        return displayNameOf(chosen, userId);
    });
}

MarketStore::DisplayNameOutcome MarketStore::setDisplayName(qint64 userId, const QString& name) {
    const QString key = swipeloom_api::DisplayNameRules::folded(name);
    return m_database.write([&](Sql& sql) {
        // Two accounts choosing the same name at once: the unique index refuses the second,
        // which runs again and finds the name taken here.
        if (sql.first(u"SELECT 1 FROM users WHERE display_key = ? AND id <> ?"_s, {key, userId},
                      [](const QSqlQuery&) {})) {
            return DisplayNameOutcome::taken;
        }
        sql.execute(u"UPDATE users SET display_name = ?, display_key = ?, updated_at = ? "
                    "WHERE id = ?"_s,
                    {name, key, now(), userId});
        // The author's name is on the market's pages.
        sql.marketChanged();
        return DisplayNameOutcome::set;
    });
}

MarketStore::ReportOutcome MarketStore::report(qint64 userId, const QString& uuid,
                                               const QString& reason, const QString& text) {
    return m_database.write([&](Sql& sql) {
        // PostgreSQL: the reporter's row and then the scheme's stay locked until the report is
        // in, so that a reporter's reports are counted one after another against the daily
        // limit, and so are the reports that reach a scheme's threshold together (each sees the
        // others). SQLite runs one writer at a time anyway.
        if (sql.dialect() == SqlDialect::postgresql) {
            sql.first(u"SELECT id FROM users WHERE id = ? FOR UPDATE"_s, {userId},
                      [](const QSqlQuery&) {});
        }
        std::optional<StoredScheme> scheme;
        sql.first(sql.pick(selectScheme, selectScheme + u" FOR UPDATE"_s), {uuid},
                  [&scheme](const QSqlQuery& row) { scheme = schemeOf(row); });
        if (scheme && scheme->ownerId == userId) {
            // Its author takes it back by unsharing or deleting it, not by a report.
            return ReportOutcome::ownScheme;
        }
        if (!scheme || !scheme->shared) {
            return ReportOutcome::notFound;
        }
        if (sql.first(u"SELECT 1 FROM reports WHERE scheme_id = ? AND reporter_id = ?"_s,
                      {scheme->id, userId}, [](const QSqlQuery&) {})) {
            return ReportOutcome::alreadyReported;
        }
        const qint64 time = now();
        qint64 recent = 0;
        sql.first(u"SELECT COUNT(*) FROM reports WHERE reporter_id = ? AND created_at > ?"_s,
                  {userId, time - dayMs},
                  [&recent](const QSqlQuery& row) { recent = row.value(0).toLongLong(); });
        if (recent >= m_settings.reportLimitPerDay) {
            return ReportOutcome::dailyLimit;
        }
        sql.execute(u"INSERT INTO reports (scheme_id, reporter_id, reason, note, state, "
                    "created_at) VALUES (?, ?, ?, ?, 'open', ?)"_s,
                    // A report without text keeps an empty one (never NULL).
                    {scheme->id, userId, reason, text.isNull() ? u""_s : text, time});
        qint64 open = 0;
        sql.first(u"SELECT COUNT(*) FROM reports WHERE scheme_id = ? AND state = 'open'"_s,
                  {scheme->id},
                  [&open](const QSqlQuery& row) { open = row.value(0).toLongLong(); });
        if (open >= m_settings.reportHideThreshold) {
            MarketModeration::hideForReview(sql, scheme->id);
            sql.marketChanged();
        }
        return ReportOutcome::taken;
    });
}

void MarketStore::storeVersion(Sql& sql, qint64 schemeId, qint64 version, qint64 time,
                               const QString& note, const QString& previousGestures,
                               const QString& gestures) {
    const GesturePropList after = bindingsOf(gestures);
    const SchemeDiff::Counts counts =
        SchemeDiff::countsOf(SchemeDiff::between(bindingsOf(previousGestures), after));
    sql.execute(u"INSERT INTO scheme_versions (scheme_id, version, created_at, note, gestures, "
                "bindings, command_lines, added, removed, changed) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                // An empty text, not a null one: null would be stored as SQL NULL.
                {schemeId, version, time, note.isNull() ? QStringLiteral("") : note, gestures,
                 static_cast<qint64>(after.size()), MarketRequests::commandLinesOf(gestures),
                 counts.added, counts.removed, counts.changed});
    sql.execute(u"DELETE FROM scheme_versions WHERE scheme_id = ? AND version <= ?"_s,
                {schemeId, version - keptVersions});
}

std::optional<std::vector<swipeloom_api::SchemeVersion>>
MarketStore::versions(const QString& uuid, std::optional<qint64> viewer) {
    return m_database.read(
        [&](Sql& sql) -> std::optional<std::vector<swipeloom_api::SchemeVersion>> {
            std::optional<StoredScheme> scheme;
            sql.first(selectScheme, {uuid},
                      [&scheme](const QSqlQuery& row) { scheme = schemeOf(row); });
            if (!scheme || (!scheme->shared && scheme->ownerId != viewer.value_or(-1))) {
                return std::nullopt;
            }
            std::vector<swipeloom_api::SchemeVersion> list;
            sql.forEach(u"SELECT version, created_at, note, bindings, command_lines, added, "
                        "removed, changed FROM scheme_versions WHERE scheme_id = ? "
                        "ORDER BY version DESC"_s,
                        {scheme->id}, [&list](const QSqlQuery& row) {
                            list.emplace_back(
                                row.value(0).toLongLong(),
                                QDateTime::fromMSecsSinceEpoch(row.value(1).toLongLong(), Qt::UTC),
                                row.value(2).toString(), row.value(3).toLongLong(),
                                row.value(4).toLongLong(), row.value(5).toLongLong(),
                                row.value(6).toLongLong(), row.value(7).toLongLong());
                        });
            return list;
        });
}

std::vector<swipeloom_api::SchemeUpdate>
MarketStore::updates(const std::vector<swipeloom_api::HeldScheme>& held,
                     std::optional<qint64> viewer) {
    // What the viewer may know of a scheme, decided by the statement: 0 its versions (shared,
    // or the viewer's own), 1 hidden by the operator, 2 withdrawn by its author, 3 never shared.
    // Only a scheme that is not shared can be hidden (hiding unshares it).
    const QString seen =
        u"CASE WHEN s.shared = 1 OR s.user_id = ? THEN 0 WHEN EXISTS (SELECT 1 FROM "
        "hidden_schemes h WHERE h.scheme_id = s.id) THEN 1 WHEN s.shared_at IS NOT NULL THEN 2 "
        "ELSE 3 END"_s;
    struct Found {
        int seen = 0;
        qint64 version = 1;
    };
    // The uuids travel as one text (canonical, so a comma never occurs in one): one statement
    // for any number of them, prepared once per connection.
    QString uuids;
    uuids.reserve(static_cast<qsizetype>(held.size()) * 37);
    for (const swipeloom_api::HeldScheme& scheme : held) {
        if (!uuids.isEmpty()) {
            uuids += u',';
        }
        uuids += scheme.uuid;
    }
    // On PostgreSQL one index scan takes every uuid of the list at once (= ANY of an array:
    // the planner never hashes the whole table for it, and it reads a third fewer index and
    // heap pages than a lookup per uuid); the uuids come back and find their places here. On
    // SQLite by the place in the request: the rows carry it, so no uuid is read back.
    std::vector<std::optional<Found>> found(held.size());
    if (!held.empty() && m_database.dialect() == SqlDialect::postgresql) {
        QHash<QString, std::vector<std::size_t>> places;
        places.reserve(static_cast<qsizetype>(held.size()));
        for (std::size_t place = 0; place < held.size(); ++place) {
            places[held[place].uuid].push_back(place);
        }
        m_database.read([&](Sql& sql) {
            sql.forEach(
                u"SELECT s.uuid, "_s + seen +
                    u", s.version FROM schemes s "
                    "WHERE s.uuid = ANY(string_to_array(?, ','))"_s,
                QVariantList{viewer.value_or(-1), uuids}, [&](const QSqlQuery& row) {
                    const auto it = places.constFind(row.value(0).toString());
                    if (it == places.cend()) {
                        return;
                    }
                    for (const std::size_t place : *it) {
                        found[place] = Found{row.value(1).toInt(), row.value(2).toLongLong()};
                    }
                });
        });
    } else if (!held.empty()) {
        m_database.read([&](Sql& sql) {
            sql.forEach(u"SELECT j.key, "_s + seen +
                            u", s.version FROM json_each('[\"' || replace(?, ',', '\",\"') || "
                            "'\"]') j JOIN schemes s ON s.uuid = j.value"_s,
                        QVariantList{viewer.value_or(-1), uuids}, [&found](const QSqlQuery& row) {
                            const qint64 place = row.value(0).toLongLong();
                            if (place >= 0 && place < static_cast<qint64>(found.size())) {
                                found[static_cast<std::size_t>(place)] =
                                    Found{row.value(1).toInt(), row.value(2).toLongLong()};
                            }
                        });
        });
    }
    std::vector<swipeloom_api::SchemeUpdate> answers;
    answers.reserve(held.size());
    for (std::size_t place = 0; place < held.size(); ++place) {
        const swipeloom_api::HeldScheme& scheme = held[place];
        const std::optional<Found>& it = found[place];
        MarketUpdateState state = MarketUpdateState::deleted;
        std::optional<qint64> version;
        if (it) {
            switch (it->seen) {
            case 0:
                state = it->version > scheme.version ? MarketUpdateState::newer
                                                     : MarketUpdateState::current;
                version = it->version;
                break;
            case 1:
                state = MarketUpdateState::hidden;
                break;
            case 2:
                state = MarketUpdateState::withdrawn;
                break;
            default:
                state = MarketUpdateState::privately;
                break;
            }
        }
        answers.emplace_back(scheme.uuid, state, version);
    }
    return answers;
}

namespace {

// An account as the administration lists show it: id, e-mail, blocked, created at, uploads.
AccountRow listedAccount(const QSqlQuery& row) {
    return AccountRow{
        row.value(0).toLongLong(),
        row.value(1).toString(),
        QString(),
        row.value(2).toLongLong() != 0,
        QDateTime::fromMSecsSinceEpoch(row.value(3).toLongLong(), Qt::UTC),
        row.value(4).toLongLong(),
    };
}

} // namespace

std::vector<AccountRow> MarketStore::accounts() {
    return m_database.read([](Sql& sql) {
        std::vector<AccountRow> rows;
        sql.forEach(u"SELECT u.id, u.email, u.blocked, u.created_at, "
                    "(SELECT COUNT(*) FROM schemes s WHERE s.user_id = u.id) "
                    "FROM users u ORDER BY u.email, u.id"_s,
                    {}, [&rows](const QSqlQuery& row) { rows.push_back(listedAccount(row)); });
        return rows;
    });
}

std::vector<DuplicateAccount> MarketStore::duplicateAccounts() {
    return m_database.read([](Sql& sql) {
        std::vector<DuplicateAccount> rows;
        sql.forEach(u"SELECT u.id, u.email, u.blocked, u.created_at, "
                    "(SELECT COUNT(*) FROM schemes s WHERE s.user_id = u.id), k.email "
                    "FROM users u JOIN users k ON k.id = u.duplicate_of ORDER BY k.email, u.id"_s,
                    {}, [&rows](const QSqlQuery& row) {
                        rows.push_back({listedAccount(row), row.value(5).toString()});
                    });
        return rows;
    });
}

std::optional<qint64> MarketStore::namedAccount(Sql& sql, const QString& email) {
    std::optional<qint64> id;
    const auto take = [&id](const QSqlQuery& row) { id = row.value(0).toLongLong(); };
    if (!sql.first(u"SELECT id FROM users WHERE email = ?"_s, {email}, take)) {
        sql.first(u"SELECT id FROM users WHERE email_key = ?"_s,
                  {MarketRequests::foldedEmail(email)}, take);
    }
    return id;
}

bool MarketStore::setBlocked(const QString& email, bool blocked) {
    return m_database.write([&](Sql& sql) {
        const std::optional<qint64> id = namedAccount(sql, email);
        if (!id) {
            return false;
        }
        sql.execute(u"UPDATE users SET blocked = ?, updated_at = ? WHERE id = ?"_s,
                    {blocked ? 1 : 0, now(), *id});
        if (blocked) {
            sql.execute(u"DELETE FROM tokens WHERE user_id = ?"_s, {*id});
        }
        return true;
    });
}

bool MarketStore::deleteAccount(const QString& email) {
    return m_database.write([&](Sql& sql) {
        const std::optional<qint64> id = namedAccount(sql, email);
        if (!id) {
            return false;
        }
        // PostgreSQL: the account's row is locked first. A like or unlike of the account's
        // under way holds it shared, so the deletion waits for it to commit and then finds its
        // like row; one that comes later waits and then finds the account gone. SQLite runs one
        // writer at a time.
        if (sql.dialect() == SqlDialect::postgresql &&
            !sql.first(u"SELECT id FROM users WHERE id = ? FOR UPDATE"_s, {*id},
                       [](const QSqlQuery&) {})) {
            return false;
        }
        // Its likes leave the counts of the schemes they were counted in: exactly the rows this
        // statement deletes.
        std::vector<qint64> liked;
        sql.forEach(u"DELETE FROM likes WHERE user_id = ? RETURNING scheme_id"_s, {*id},
                    [&liked](const QSqlQuery& row) { liked.push_back(row.value(0).toLongLong()); });
        for (const qint64 schemeId : liked) {
            sql.execute(u"UPDATE schemes SET likes = likes - 1 WHERE id = ?"_s, {schemeId});
            refreshScore(sql, schemeId);
        }
        // Tokens, uploads (with their likes and downloads) and download records follow the
        // account; pending sign-ups of the address go too.
        sql.execute(u"DELETE FROM tokens WHERE user_id = ?"_s, {*id});
        sql.execute(u"DELETE FROM downloads WHERE user_id = ?"_s, {*id});
        sql.execute(u"DELETE FROM schemes WHERE user_id = ?"_s, {*id});
        // Its duplicates (accounts of the same address in other letter cases) stay, no longer
        // anyone's duplicates.
        sql.execute(u"UPDATE users SET duplicate_of = NULL WHERE duplicate_of = ?"_s, {*id});
        sql.execute(u"DELETE FROM users WHERE id = ?"_s, {*id});
        sql.execute(u"DELETE FROM signups WHERE email = ?"_s, {MarketRequests::foldedEmail(email)});
        sql.marketChanged();
        return true;
    });
}

// Adds a row instead of changing the last one; appVersion then picks it as the newest.
AppVersion MarketStore::setAppVersion(const QString& name, qint64 code) {
    m_database.write([&](Sql& sql) {
        const qint64 time = now();
        sql.execute(u"INSERT INTO app_versions (version_name, version_code, created_at, "
                    "updated_at) VALUES (?, ?, ?, ?)"_s,
                    {name, code, time, time});
    });
    // Reads the record back because the database gives the id. The row just inserted is what makes
    // it valid to dereference the optional.
    return *appVersion();
}

// Housekeeping only: authenticate and verifySignup already refuse expired rows, and an old attempt
// window restarts at 1 by itself, so running this late changes no answer.
void MarketStore::purgeExpired() {
    const qint64 time = now();
    const qint64 windowMs = static_cast<qint64>(m_settings.loginLimitWindowSeconds) * 1000;
    m_database.write([&](Sql& sql) {
        sql.execute(u"DELETE FROM tokens WHERE expires_at <= ?"_s, {time});
        sql.execute(u"DELETE FROM signups WHERE expires_at <= ?"_s, {time});
        // Keeps the window still running. With 900-second windows at 2,000,000 ms the cutoff is
        // 1,100,000: the current window from 1,800,000 stays and the one from 900,000 goes.
        sql.execute(u"DELETE FROM login_attempts WHERE window_start < ?"_s, {time - windowMs});
    });
}
