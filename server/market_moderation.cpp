/*
 * Carries out the operator's decisions on schemes as SQL over the schemes, hidden_schemes,
 * reports, users and tokens tables. Hiding is two facts kept in step: a row in hidden_schemes,
 * which stores the shared flag to give back, and schemes.shared set to 0. The operations that
 * change a scheme by its uuid look it up with findScheme inside their write transaction, choose
 * their outcome from that state, and call marketChanged when what the market shows may differ. The
 * static functions at the end work on the caller's Sql, inside its transaction, and leave
 * marketChanged to the caller.
 */
#include "market_moderation.h"

#include "swipeloom_api/community_rules.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

// The state of a scheme before an operation changes it. The changing operations read it once and
// then work from this copy, so later statements may overwrite the columns it came from.
struct Found {
    qint64 id = 0;
    bool shared = false;
    // Has a value exactly when the scheme is hidden: empty means not hidden, false means hidden
    // and private before, true means hidden and shared before. Testing the optional itself
    // therefore asks "is it hidden?", not "was it shared?".
    std::optional<bool> sharedBeforeHiding;
};

// The LEFT JOIN keeps schemes without a hidden_schemes row; an inner join would report them as not
// found.
std::optional<Found> findScheme(Sql& sql, const QString& uuid) {
    std::optional<Found> found;
    sql.first(
        u"SELECT s.id, s.shared, h.shared FROM schemes s "
        "LEFT JOIN hidden_schemes h ON h.scheme_id = s.id WHERE s.uuid = ?"_s,
        {uuid}, [&found](const QSqlQuery& row) {
            found = Found{row.value(0).toLongLong(), row.value(1).toLongLong() != 0, std::nullopt};
            // The null test has to come before the conversion: toLongLong turns NULL into 0, which
            // would make a visible scheme look like a hidden one that had been private.
            if (!row.value(2).isNull()) {
                found->sharedBeforeHiding = row.value(2).toLongLong() != 0;
            }
        });
    return found;
}

} // namespace

std::vector<ModeratedScheme> MarketModeration::schemes(std::optional<qint64> ownerId) {
    // The add callback below reads these columns by position, so a column added or moved here
    // means renumbering the row.value calls.
    const QString select =
        u"SELECT s.uuid, s.name, u.email, s.shared, h.scheme_id, s.downloads, s.likes, "
        "s.updated_at FROM schemes s JOIN users u ON u.id = s.user_id "
        "LEFT JOIN hidden_schemes h ON h.scheme_id = s.id "_s;
    // The id settles the order of schemes updated in the same millisecond, so the list does not
    // shuffle between calls.
    const QString order = u" ORDER BY s.updated_at DESC, s.id DESC"_s;
    return m_database.read([&](Sql& sql) {
        std::vector<ModeratedScheme> list;
        const auto add = [&list](const QSqlQuery& row) {
            ModeratedScheme scheme;
            scheme.uuid = row.value(0).toString();
            scheme.name = row.value(1).toString();
            scheme.owner = row.value(2).toString();
            // Hidden is tested first because a hidden scheme has shared = 0 as well and would
            // otherwise be listed as private.
            scheme.state = !row.value(4).isNull()           ? ModeratedScheme::State::hidden
                           : row.value(3).toLongLong() != 0 ? ModeratedScheme::State::shared
                                                            : ModeratedScheme::State::privately;
            scheme.downloads = row.value(5).toLongLong();
            scheme.likes = row.value(6).toLongLong();
            scheme.updatedAt = QDateTime::fromMSecsSinceEpoch(row.value(7).toLongLong(), Qt::UTC);
            list.push_back(std::move(scheme));
        };
        if (ownerId) {
            sql.forEach(select + u"WHERE s.user_id = ?"_s + order, {*ownerId}, add);
        } else {
            sql.forEach(select + order, {}, add);
        }
        return list;
    });
}

// For a shared scheme this stores 1 in hidden_schemes and sets schemes.shared to 0; unhide later
// copies that 1 back and drops the row.
MarketModeration::Outcome MarketModeration::hide(const QString& uuid) {
    return m_database.write([&uuid](Sql& sql) {
        const std::optional<Found> scheme = findScheme(sql, uuid);
        if (!scheme) {
            return Outcome::notFound;
        }
        // A second hiding must stop here: schemes.shared is already 0, and storing it again would
        // lose the sharing the owner had chosen.
        if (scheme->sharedBeforeHiding) {
            return Outcome::alreadySo;
        }
        sql.execute(u"INSERT INTO hidden_schemes (scheme_id, shared, hidden_at) VALUES (?, ?, ?)"_s,
                    {scheme->id, scheme->shared ? 1 : 0, QDateTime::currentMSecsSinceEpoch()});
        sql.execute(u"UPDATE schemes SET shared = 0 WHERE id = ?"_s, {scheme->id});
        sql.marketChanged();
        return Outcome::changed;
    });
}

// Lifts a hiding whoever caused it, since by_reports is not looked at. Open reports on the scheme
// stay open; dismissReports is what closes them.
MarketModeration::Outcome MarketModeration::unhide(const QString& uuid) {
    return m_database.write([&uuid](Sql& sql) {
        const std::optional<Found> scheme = findScheme(sql, uuid);
        if (!scheme) {
            return Outcome::notFound;
        }
        if (!scheme->sharedBeforeHiding) {
            return Outcome::alreadySo;
        }
        // Only a scheme that was shared before can come back shared, so its publication time
        // (and with it its place in the recommend order) is the one it had.
        sql.execute(u"UPDATE schemes SET shared = ? WHERE id = ?"_s,
                    {*scheme->sharedBeforeHiding ? 1 : 0, scheme->id});
        // The row is the mark of being hidden. Left in place, it would make findScheme and
        // isHidden still report the scheme as hidden although its sharing is back.
        sql.execute(u"DELETE FROM hidden_schemes WHERE scheme_id = ?"_s, {scheme->id});
        sql.marketChanged();
        return Outcome::changed;
    });
}

bool MarketModeration::remove(const QString& uuid) {
    return m_database.write([&uuid](Sql& sql) {
        const std::optional<Found> scheme = findScheme(sql, uuid);
        if (!scheme) {
            return false;
        }
        // Its likes, download records and hidden mark go with it: the foreign keys cascade.
        sql.execute(u"DELETE FROM schemes WHERE id = ?"_s, {scheme->id});
        sql.marketChanged();
        return true;
    });
}

namespace {

// Times are stored as milliseconds since 1970; a NULL converts to 0 and so gives the start of
// 1970.
QDateTime utc(const QVariant& value) {
    return QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

// The shared head of both report queries, read by position in reportedOf. It ends in a space so
// that a WHERE clause can be appended directly. The latest report's time must stay the tenth
// column, because reportedSchemes sorts with ORDER BY 10.
const QString reportedColumns =
    u"SELECT s.uuid, s.name, u.email, u.display_name, u.id, "
    "(SELECT COUNT(*) FROM reports r WHERE r.scheme_id = s.id AND r.state = 'open'), "
    "(SELECT COUNT(*) FROM reports r WHERE r.scheme_id = s.id), h.scheme_id, h.by_reports, "
    "(SELECT MAX(r.created_at) FROM reports r WHERE r.scheme_id = s.id) "
    "FROM schemes s JOIN users u ON u.id = s.user_id "
    "LEFT JOIN hidden_schemes h ON h.scheme_id = s.id "_s;

ReportedScheme reportedOf(const QSqlQuery& row) {
    ReportedScheme scheme;
    scheme.uuid = row.value(0).toString();
    scheme.name = row.value(1).toString();
    scheme.owner = row.value(2).toString();
    // An account without a display name, NULL or empty, is shown under the name generated from its
    // user id.
    scheme.author = row.value(3).isNull() || row.value(3).toString().isEmpty()
                        ? swipeloom_api::DisplayNameRules::generated(row.value(4).toLongLong())
                        : row.value(3).toString();
    scheme.openReports = row.value(5).toLongLong();
    scheme.allReports = row.value(6).toLongLong();
    scheme.hidden = !row.value(7).isNull();
    // by_reports comes from the LEFT JOIN and is NULL for a scheme that is not hidden, so it
    // counts only together with hidden.
    scheme.hiddenByReports = scheme.hidden && row.value(8).toLongLong() != 0;
    scheme.lastReportAt = utc(row.value(9));
    return scheme;
}

qint64 openReportsOf(Sql& sql, qint64 schemeId) {
    qint64 open = 0;
    sql.first(u"SELECT COUNT(*) FROM reports WHERE scheme_id = ? AND state = 'open'"_s, {schemeId},
              [&open](const QSqlQuery& row) { open = row.value(0).toLongLong(); });
    return open;
}

// Touches open reports alone: those closed earlier keep their verdict and their review time.
void closeReports(Sql& sql, qint64 schemeId, const QString& state) {
    sql.execute(u"UPDATE reports SET state = ?, reviewed_at = ? "
                "WHERE scheme_id = ? AND state = 'open'"_s,
                {state, QDateTime::currentMSecsSinceEpoch(), schemeId});
}

} // namespace

std::vector<ReportedScheme> MarketModeration::reportedSchemes(bool all) {
    return m_database.read([all](Sql& sql) {
        std::vector<ReportedScheme> list;
        // EXISTS, unlike a join with reports, gives one row per scheme however many reports it
        // has.
        sql.forEach(reportedColumns +
                        (all ? u"WHERE EXISTS (SELECT 1 FROM reports r WHERE r.scheme_id = s.id) "_s
                             : u"WHERE EXISTS (SELECT 1 FROM reports r WHERE r.scheme_id = s.id "
                               "AND r.state = 'open') "_s) +
                        u"ORDER BY 10 DESC, s.id DESC"_s,
                    {}, [&list](const QSqlQuery& row) { list.push_back(reportedOf(row)); });
        return list;
    });
}

std::optional<std::pair<ReportedScheme, std::vector<SchemeReport>>>
MarketModeration::reports(const QString& uuid) {
    return m_database.read(
        [&uuid](Sql& sql) -> std::optional<std::pair<ReportedScheme, std::vector<SchemeReport>>> {
            std::optional<ReportedScheme> scheme;
            sql.first(reportedColumns + u"WHERE s.uuid = ?"_s, {uuid},
                      [&scheme](const QSqlQuery& row) { scheme = reportedOf(row); });
            // A missing scheme gives nullopt, while an existing one without reports gives the
            // scheme with an empty list.
            if (!scheme) {
                return std::nullopt;
            }
            std::vector<SchemeReport> list;
            sql.forEach(u"SELECT r.id, u.email, r.reason, r.note, r.state, r.created_at "
                        "FROM reports r JOIN schemes s ON s.id = r.scheme_id "
                        "JOIN users u ON u.id = r.reporter_id WHERE s.uuid = ? "
                        "ORDER BY r.created_at DESC, r.id DESC"_s,
                        {uuid}, [&list](const QSqlQuery& row) {
                            list.push_back({row.value(0).toLongLong(), row.value(1).toString(),
                                            row.value(2).toString(), row.value(3).toString(),
                                            row.value(4).toString(), utc(row.value(5))});
                        });
            return std::pair{std::move(*scheme), std::move(list)};
        });
}

MarketModeration::Outcome MarketModeration::dismissReports(const QString& uuid) {
    return m_database.write([&uuid](Sql& sql) {
        const std::optional<Found> scheme = findScheme(sql, uuid);
        if (!scheme) {
            return Outcome::notFound;
        }
        if (openReportsOf(sql, scheme->id) == 0) {
            return Outcome::alreadySo;
        }
        closeReports(sql, scheme->id, u"dismissed"_s);
        // Stays false when the scheme has no hidden_schemes row, since the callback then does not
        // run.
        bool byReports = false;
        sql.first(
            u"SELECT by_reports FROM hidden_schemes WHERE scheme_id = ?"_s, {scheme->id},
            [&byReports](const QSqlQuery& row) { byReports = row.value(0).toLongLong() != 0; });
        // A scheme the operator hid has by_reports = 0 and stays hidden; its reports are closed
        // all the same.
        if (byReports) {
            sql.execute(u"UPDATE schemes SET shared = ? WHERE id = ?"_s,
                        {scheme->sharedBeforeHiding.value_or(false) ? 1 : 0, scheme->id});
            sql.execute(u"DELETE FROM hidden_schemes WHERE scheme_id = ?"_s, {scheme->id});
            // Called in this branch alone: closing reports without bringing a scheme back changes
            // nothing on the market's pages.
            sql.marketChanged();
        }
        return Outcome::changed;
    });
}

MarketModeration::Outcome MarketModeration::upholdReports(const QString& uuid, bool remove,
                                                          bool blockAuthor) {
    return m_database.write([&](Sql& sql) {
        const std::optional<Found> scheme = findScheme(sql, uuid);
        if (!scheme) {
            return Outcome::notFound;
        }
        if (openReportsOf(sql, scheme->id) == 0) {
            return Outcome::alreadySo;
        }
        closeReports(sql, scheme->id, u"upheld"_s);
        // Must come before the scheme is deleted: both statements find the owner through the
        // scheme's row, and with that row gone they would match no account.
        if (blockAuthor) {
            sql.execute(u"UPDATE users SET blocked = 1, updated_at = ? WHERE id = "
                        "(SELECT user_id FROM schemes WHERE id = ?)"_s,
                        {QDateTime::currentMSecsSinceEpoch(), scheme->id});
            // Blocking sets a flag on the account; deleting its tokens also ends the sessions
            // already signed in.
            sql.execute(u"DELETE FROM tokens WHERE user_id = "
                        "(SELECT user_id FROM schemes WHERE id = ?)"_s,
                        {scheme->id});
        }
        if (remove) {
            sql.execute(u"DELETE FROM schemes WHERE id = ?"_s, {scheme->id});
        } else if (scheme->sharedBeforeHiding) {
            // Hidden by the reports: now by the operator's decision.
            sql.execute(u"UPDATE hidden_schemes SET by_reports = 0 WHERE scheme_id = ?"_s,
                        {scheme->id});
        } else {
            // Not hidden yet, for example with too few reports or after unhide. The owner's choice
            // is stored as in hide, so unhide can restore it.
            sql.execute(u"INSERT INTO hidden_schemes (scheme_id, shared, hidden_at) "
                        "VALUES (?, ?, ?)"_s,
                        {scheme->id, scheme->shared ? 1 : 0, QDateTime::currentMSecsSinceEpoch()});
            sql.execute(u"UPDATE schemes SET shared = 0 WHERE id = ?"_s, {scheme->id});
        }
        sql.marketChanged();
        return Outcome::changed;
    });
}

void MarketModeration::hideForReview(Sql& sql, qint64 schemeId) {
    // The INSERT must precede the UPDATE, because its SELECT copies the current shared flag; the
    // other way round it would store 0. With a row already there, ON CONFLICT DO NOTHING keeps the
    // sharing stored first and whoever hid the scheme.
    sql.execute(u"INSERT INTO hidden_schemes (scheme_id, shared, hidden_at, by_reports) "
                "SELECT id, shared, ?, 1 FROM schemes WHERE id = ? ON CONFLICT DO NOTHING"_s,
                {QDateTime::currentMSecsSinceEpoch(), schemeId});
    sql.execute(u"UPDATE schemes SET shared = 0 WHERE id = ?"_s, {schemeId});
}

// The row's existence is the whole answer, so the callback reads nothing.
bool MarketModeration::isHidden(Sql& sql, qint64 schemeId) {
    return sql.first(u"SELECT 1 FROM hidden_schemes WHERE scheme_id = ?"_s, {schemeId},
                     [](const QSqlQuery&) {});
}

// Changes the stored choice, not schemes.shared, so a later unhide writes 0. For a scheme that is
// not hidden it matches no row and does nothing.
void MarketModeration::keepPrivate(Sql& sql, qint64 schemeId) {
    sql.execute(u"UPDATE hidden_schemes SET shared = 0 WHERE scheme_id = ?"_s, {schemeId});
}
