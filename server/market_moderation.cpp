#include "market_moderation.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace {

struct Found {
    qint64 id = 0;
    bool shared = false;
    std::optional<bool> sharedBeforeHiding;
};

std::optional<Found> findScheme(Sql& sql, const QString& uuid) {
    std::optional<Found> found;
    sql.first(
        u"SELECT s.id, s.shared, h.shared FROM schemes s "
        "LEFT JOIN hidden_schemes h ON h.scheme_id = s.id WHERE s.uuid = ?"_s,
        {uuid}, [&found](const QSqlQuery& row) {
            found = Found{row.value(0).toLongLong(), row.value(1).toLongLong() != 0, std::nullopt};
            if (!row.value(2).isNull()) {
                found->sharedBeforeHiding = row.value(2).toLongLong() != 0;
            }
        });
    return found;
}

} // namespace

std::vector<ModeratedScheme> MarketModeration::schemes(std::optional<qint64> ownerId) {
    const QString select =
        u"SELECT s.uuid, s.name, u.email, s.shared, h.scheme_id, s.downloads, s.likes, "
        "s.updated_at FROM schemes s JOIN users u ON u.id = s.user_id "
        "LEFT JOIN hidden_schemes h ON h.scheme_id = s.id "_s;
    const QString order = u" ORDER BY s.updated_at DESC, s.id DESC"_s;
    return m_database.read([&](Sql& sql) {
        std::vector<ModeratedScheme> list;
        const auto add = [&list](const QSqlQuery& row) {
            ModeratedScheme scheme;
            scheme.uuid = row.value(0).toString();
            scheme.name = row.value(1).toString();
            scheme.owner = row.value(2).toString();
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

MarketModeration::Outcome MarketModeration::hide(const QString& uuid) {
    return m_database.write([&uuid](Sql& sql) {
        const std::optional<Found> scheme = findScheme(sql, uuid);
        if (!scheme) {
            return Outcome::notFound;
        }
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

bool MarketModeration::isHidden(Sql& sql, qint64 schemeId) {
    return sql.first(u"SELECT 1 FROM hidden_schemes WHERE scheme_id = ?"_s, {schemeId},
                     [](const QSqlQuery&) {});
}

void MarketModeration::keepPrivate(Sql& sql, qint64 schemeId) {
    sql.execute(u"UPDATE hidden_schemes SET shared = 0 WHERE scheme_id = ?"_s, {schemeId});
}
