#pragma once

#include "market_database.h"
#include "swipeloom_api/models/app_version.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"
#include "swipeloom_api/models/scheme_versions.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

enum class MarketSort { recommend, updated, likes, downloads };
enum class UserListType { uploaded, downloaded, liked };

// A scheme as the market keeps it. gestures is the JSON text of the array of binding objects.
struct StoredScheme {
    qint64 id = 0;
    qint64 ownerId = 0;
    QString uuid;
    QString name;
    QString description;
    QString gestures;
    bool shared = false;
    qint64 version = 1;
};

// An upload that passed validation.
struct SchemeUpload {
    QString uuid;
    QString name;
    QString description;
    QString gestures;
    bool shared = false;
    // What its commands do and what its bindings need of a desktop (BindingsSummary's text).
    QString listing;
    // One line from the author about what the version changes; may be empty.
    QString note;

    // What it takes of its account's storage: the bytes of its texts in UTF-8.
    static qint64 storedBytes(const QString& name, const QString& description,
                              const QString& gestures);
    qint64 storedBytes() const { return storedBytes(name, description, gestures); }
};

struct AccountRow {
    qint64 id = 0;
    QString email;
    QString secretHash;
    bool blocked = false;
    QDateTime createdAt;
    qint64 uploads = 0;
};

// An account whose address differs from an older one's only in letter case.
struct DuplicateAccount {
    AccountRow account;
    QString keptEmail;
};

// The signed-in account of a request was deleted (or blocked) between the sign-in check and
// the transaction that acts for it: the request meets a signed-out state.
class AccountGone : public std::runtime_error {
public:
    AccountGone()
        : std::runtime_error("the account is gone") {}
};

// The market's data and every rule that keeps it consistent: each operation is one transaction.
class MarketStore {
public:
    // hidden: the operator took the scheme out of the market; its owner cannot share it.
    // tooManySchemes, tooManyBytes: the account would hold more than its limits (a scheme
    // replaced by one no larger is always taken).
    enum class UploadOutcome {
        stored,
        ownedByOther,
        nameTaken,
        hidden,
        tooManySchemes,
        tooManyBytes
    };
    enum class ShareOutcome { shared, notFound, hidden };
    enum class LikeOutcome { changed, alreadySo, notFound };
    enum class VerifyOutcome { created, alreadyExists, invalid };
    enum class SignInOutcome { signedIn, blocked, gone };
    enum class DisplayNameOutcome { set, taken };
    // What an author's own action on an upload came to; notFound also when it is another's.
    enum class AuthorOutcome { done, notFound };
    // notFound: no scheme the reporter can see in the market (their own is ownScheme).
    enum class ReportOutcome { taken, notFound, ownScheme, alreadyReported, dailyLimit };
    struct SignIn {
        SignInOutcome outcome = SignInOutcome::gone;
        QString token;
    };

    struct Settings {
        int tokenLifetimeDays = 30;
        int loginLimitPerEmail = 10;
        int loginLimitPerAddress = 60;
        int loginLimitWindowSeconds = 900;
        // Reports one account may make in 24 hours.
        int reportLimitPerDay = 10;
        // Open reports of distinct accounts that take a scheme out of the market until the
        // operator has reviewed them.
        int reportHideThreshold = 3;
        int schemesPerAccount = 200;
        qint64 bytesPerAccount = 8 * 1024 * 1024;
        int searchTimeLimitMs = 1000;
    };

    MarketStore(MarketDatabase& database, Settings settings);

    MarketDatabase& database() { return m_database; }
    const Settings& settings() const { return m_settings; }

    // Reads (or makes, once) the key that turns client addresses into anonymous download keys.
    void loadServerKey();

    // Sign-in.
    // Counts one sign-in attempt of the client address (an IPv6 address with the others of its
    // /64 network, which one subscriber usually has whole); the seconds to wait when the address
    // is over its limit, or when it has given the e-mail's account as many wrong secrets as the
    // limit per e-mail takes; otherwise 0. Wrong secrets from other addresses never count here:
    // nobody elsewhere can lock the owner out.
    int countLoginAttempt(const QString& email, const QString& clientAddress);
    // A wrong secret for the e-mail's account from the client address.
    void countWrongSecret(const QString& email, const QString& clientAddress);
    // Counts one verification message to the e-mail from whatever address; the seconds to wait
    // when the e-mail is over its limit (nothing is to be sent then), otherwise 0.
    int countSignupMessage(const QString& email);
    // What the per-address limit counts: the address, or an IPv6 address's /64 network.
    static QString addressGroup(const QString& clientAddress);
    // The account of an address, whatever its letter case.
    std::optional<AccountRow> findAccount(const QString& email);
    // After the secret was checked: a new access token (the database keeps only its hash),
    // issued in the transaction that finds the account still there and not blocked, so that a
    // block or a deletion during the check wins. A new hash of the secret (stronger limits)
    // replaces the stored one in the same transaction.
    SignIn signIn(qint64 userId, const std::optional<QString>& newSecretHash);
    // The account a token belongs to: known, unexpired, not blocked.
    std::optional<qint64> authenticate(const QString& token);
    // A pending sign-up; the token goes into the verification link.
    QString createSignup(const QString& email, const QString& secretHash);
    void dropSignup(const QString& token);
    // Whether the link's sign-up is pending (known, unused, unexpired); changes nothing.
    bool signupPending(const QString& token);
    VerifyOutcome verifySignup(const QString& token);

    // The market.
    std::optional<swipeloom_api::AppVersion> appVersion();
    swipeloom_api::MarketSchemeTransMetaDataResp marketPage(MarketSort sort, qint64 page, int size);
    // The market page of the shared schemes whose name or description holds the text (folded by
    // MarketSearch::folded), in the market's order. Its query stops (QueryCancelled) once the
    // flag, when given, is raised.
    swipeloom_api::MarketSchemeTransMetaDataResp
    searchPage(MarketSort sort, qint64 page, int size, const QString& text,
               const std::atomic<bool>* cancelled = nullptr);
    // The scheme, when the viewer may see it (shared, or their own); counts the download.
    std::optional<StoredScheme> download(const QString& uuid, std::optional<qint64> viewer,
                                         const QString& clientAddress);
    // The scheme, when the viewer may see it (as download), without counting anything.
    std::optional<StoredScheme> preview(const QString& uuid, std::optional<qint64> viewer);
    LikeOutcome like(qint64 userId, const QString& uuid, bool like);
    // A page of one of the user's lists, in its order.
    swipeloom_api::SimpleSchemeTransMetaDataPage userList(qint64 userId, UserListType type,
                                                          qint64 page, int size);
    std::vector<qint64> userLikes(qint64 userId);
    UploadOutcome upload(qint64 userId, const SchemeUpload& scheme);
    // Publishes one of the user's schemes.
    ShareOutcome share(qint64 userId, const QString& uuid);
    // Takes one of the user's schemes out of the market; it stays theirs, privately.
    AuthorOutcome unshare(qint64 userId, const QString& uuid);
    // Deletes one of the user's schemes from the market with its likes, download records and
    // reports (copies already downloaded stay with their owners).
    AuthorOutcome removeOwn(qint64 userId, const QString& uuid);

    // The account's public name: the one it chose, or the generated one.
    QString displayName(qint64 userId);
    // name is normalised and valid (DisplayNameRules); taken when another account has it in
    // any letter case.
    DisplayNameOutcome setDisplayName(qint64 userId, const QString& name);

    // One report per account and scheme, reportLimitPerDay per account in 24 hours; the
    // scheme is hidden when reportHideThreshold accounts' reports are open. reason is a
    // ReportReason's name, text normalised and valid (ReportRules).
    ReportOutcome report(qint64 userId, const QString& uuid, const QString& reason,
                         const QString& text);

    // Versions.
    // The market keeps the bindings of this many newest versions of a scheme.
    static constexpr qint64 keptVersions = 20;
    // The scheme's versions, newest first, when the viewer may see it (as download).
    std::optional<std::vector<swipeloom_api::SchemeVersion>> versions(const QString& uuid,
                                                                      std::optional<qint64> viewer);
    // What the market has of each held scheme, in the order asked. The uuids are canonical.
    std::vector<swipeloom_api::SchemeUpdate>
    updates(const std::vector<swipeloom_api::HeldScheme>& held, std::optional<qint64> viewer);
    // Records a version of the scheme with what it changed against previousGestures (the JSON
    // text of the bindings before; empty for a first version), and drops the versions beyond
    // keptVersions.
    static void storeVersion(Sql& sql, qint64 schemeId, qint64 version, qint64 time,
                             const QString& note, const QString& previousGestures,
                             const QString& gestures);

    // Administration. An account is named by its address exactly as stored, otherwise by the
    // address whatever its letter case (which finds the account that signs in with it).
    std::vector<AccountRow> accounts();
    std::vector<DuplicateAccount> duplicateAccounts();
    bool setBlocked(const QString& email, bool blocked);
    bool deleteAccount(const QString& email);
    swipeloom_api::AppVersion setAppVersion(const QString& name, qint64 code);

    // Drops expired tokens, sign-ups and finished attempt windows.
    void purgeExpired();

    // log2(1 + 4 likes + downloads) + days since the epoch at publication / 3: doubling a
    // scheme's likes and downloads is worth as much as being published three days later. The
    // score depends on no clock, so the order holds still while nothing changes.
    static double recommendScore(qint64 likes, qint64 downloads, qint64 publishedAtMs);

private:
    // The rows of a page: where it starts, how many, and when its queries are stopped.
    struct Rows {
        qint64 offset = 0;
        int size = 0;
        std::optional<std::chrono::steady_clock::time_point> deadline;
        // Raised when nobody waits for the page any more.
        const std::atomic<bool>* cancelled = nullptr;
    };
    // The page of a statement that selects market records and ends in LIMIT ? OFFSET ?.
    swipeloom_api::MarketSchemeTransMetaDataResp pageOf(const QString& statement,
                                                        QVariantList values, const Rows& rows);
    swipeloom_api::MarketSchemeTransMetaDataResp searchRows(MarketSort sort, const Rows& rows,
                                                            const QString& text);
    void refreshScore(Sql& sql, qint64 schemeId);
    // Inside a transaction that acts for the account: throws AccountGone when it no longer
    // exists. On PostgreSQL the row stays share-locked to the end, so that a deletion waits
    // for the transaction and then sees everything it wrote; exclusive, other transactions of
    // the account wait too.
    static void holdAccount(Sql& sql, qint64 userId, bool exclusive = false);
    // The scheme of the uuid, kept from deletion to the end of the transaction.
    static std::optional<StoredScheme> heldScheme(Sql& sql, const QString& uuid);
    // Why the account cannot take the scheme (replacing the scheme of that id, if any), if it
    // cannot.
    std::optional<UploadOutcome> overLimits(Sql& sql, qint64 userId,
                                            const std::optional<qint64>& replaced,
                                            const SchemeUpload& scheme);
    // The key of an attempt counter: its kind, and the e-mail or the address group or both
    // (a null text is left out).
    QString attemptKey(const char* kind, const QString& email, const QString& clientAddress) const;
    static std::optional<qint64> namedAccount(Sql& sql, const QString& email);

    MarketDatabase& m_database;
    Settings m_settings;
    QByteArray m_serverKey;
};
