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

    // For the routes, inside their transaction.
    static bool isHidden(Sql& sql, qint64 schemeId);
    // The owner updated a hidden scheme as private: it stays private when unhidden.
    static void keepPrivate(Sql& sql, qint64 schemeId);

private:
    MarketDatabase& m_database;
};
