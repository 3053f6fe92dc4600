#pragma once

#include "market_database.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

// A scheme as the market's operator sees it.
struct ModeratedScheme {
    enum class State { shared, privately, hidden };

    QString uuid;
    QString name;
    QString owner;
    State state = State::privately;
    qint64 downloads = 0;
    qint64 likes = 0;
    QDateTime updatedAt;
};

// One user's report on a scheme, as the operator reviews it.
struct SchemeReport {
    qint64 id = 0;
    QString reporter;
    QString reason;
    QString text;
    // "open", "dismissed" or "upheld".
    QString state;
    QDateTime createdAt;
};

// A scheme with reports, as the operator's list shows it.
struct ReportedScheme {
    QString uuid;
    QString name;
    QString owner;
    QString author;
    qint64 openReports = 0;
    qint64 allReports = 0;
    // Hidden, by the reports or by the operator.
    bool hidden = false;
    bool hiddenByReports = false;
    QDateTime lastReportAt;
};

// The operator's hand on schemes: list them, take one out of the market and put it back, delete
// it. A hidden scheme is private to everyone: it leaves every market page, every other user's
// lists and downloads, and its owner sees it as not shared. The sharing its owner last chose is
// kept aside and comes back when the scheme is unhidden; meanwhile the owner may keep the scheme
// privately but not share it. Each operation is one transaction that tells running servers the
// market changed.
class MarketModeration {
public:
    enum class Outcome { changed, alreadySo, notFound };

    explicit MarketModeration(MarketDatabase& database)
        : m_database(database) {}

    // Newest change first; only the schemes of ownerId when given.
    std::vector<ModeratedScheme> schemes(std::optional<qint64> ownerId = std::nullopt);
    Outcome hide(const QString& uuid);
    Outcome unhide(const QString& uuid);
    // Removes the scheme with its likes and download records; false when there is none.
    bool remove(const QString& uuid);

    // Reports. The schemes with open reports (with every scheme that has any when all is
    // set), the latest report first.
    std::vector<ReportedScheme> reportedSchemes(bool all = false);
    // The scheme's reports, newest first; none when there is no such scheme.
    std::optional<std::pair<ReportedScheme, std::vector<SchemeReport>>>
    reports(const QString& uuid);
    // Closes the scheme's open reports as unfounded; a scheme they hid comes back as its owner
    // left it. alreadySo: no open reports.
    Outcome dismissReports(const QString& uuid);
    // Closes the scheme's open reports as founded: the scheme is hidden (by the operator now, so
    // no dismissal brings it back) or, with remove, deleted; with blockAuthor its owner's account
    // is blocked and its tokens revoked. alreadySo: no open reports (nothing is done).
    Outcome upholdReports(const QString& uuid, bool remove, bool blockAuthor);

    // For the routes, inside their transaction.
    static bool isHidden(Sql& sql, qint64 schemeId);
    // The owner updated a hidden scheme as private: it stays private when unhidden.
    static void keepPrivate(Sql& sql, qint64 schemeId);
    // Enough accounts reported the scheme: out of the market until the operator reviews it.
    static void hideForReview(Sql& sql, qint64 schemeId);

private:
    MarketDatabase& m_database;
};
