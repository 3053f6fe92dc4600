/*
 * Turns scheme names, descriptions and search texts into one folded form in which they can be
 * compared as plain substrings. For storing, a name and description are folded, joined and written
 * to search_texts, one row per scheme, with an array of short texts added on PostgreSQL. For
 * asking, a raw path segment is decoded, checked, trimmed and folded, and can then be quoted for
 * LIKE or FTS5. Both sides use the same folding function, so after a change to it the stored rows
 * no longer match new searches until storeAll has run.
 */
#include "market_search.h"

#include "market_database.h"
#include "market_requests.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <vector>

using namespace Qt::StringLiterals;

QString MarketSearch::folded(const QString& text) {
    // Folding a decomposed text reaches the combining marks inside precomposed letters; composing
    // afterwards gives one spelling of every folded text.
    return text.normalized(QString::NormalizationForm_D)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_C);
}

QString MarketSearch::indexedText(const QString& name, const QString& description) {
    // The two line breaks at the end make every character the start of a trigram.
    return folded(name) + u'\n' + folded(description) + u"\n\n"_s;
}

// An indexed text of "ab" and two line breaks gives a, ab and b: the breaks are skipped and no
// pair reaches across one.
QString MarketSearch::shortTexts(const QString& indexedText) {
    // Code points, not UTF-16 units, so a character outside the basic plane counts as one and is
    // never cut into lone surrogates.
    const std::u32string points = indexedText.toStdU32String();
    const auto control = [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); };
    QSet<QString> texts;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (control(points[i])) {
            continue;
        }
        texts.insert(QString::fromUcs4(points.data() + i, 1));
        if (i + 1 < points.size() && !control(points[i + 1])) {
            texts.insert(QString::fromUcs4(points.data() + i, 2));
        }
    }
    QStringList list(texts.begin(), texts.end());
    // No element holds a control character, so U+0001 can only be the separator, at which the
    // statement in store splits with chr(1).
    return list.join(QChar(1));
}

void MarketSearch::store(Sql& sql, qint64 schemeId, const QString& name,
                         const QString& description) {
    const QString text = indexedText(name, description);
    if (sql.dialect() == SqlDialect::postgresql) {
        sql.execute(
            u"INSERT INTO search_texts (scheme_id, search_text, search_grams) "
            "VALUES (?, ?, string_to_array(?, chr(1))) ON CONFLICT (scheme_id) DO UPDATE "
            "SET search_text = excluded.search_text, search_grams = excluded.search_grams"_s,
            {schemeId, text, shortTexts(text)});
    } else {
        sql.execute(u"INSERT INTO search_texts (scheme_id, search_text) VALUES (?, ?) "
                    "ON CONFLICT (scheme_id) DO UPDATE SET search_text = excluded.search_text"_s,
                    {schemeId, text});
    }
}

void MarketSearch::storeAll(Sql& sql) {
    struct Texts {
        qint64 id;
        QString name;
        QString description;
    };
    // The rows are gathered first, so that no write runs while the SELECT is still being read.
    std::vector<Texts> schemes;
    sql.forEach(u"SELECT id, name, description FROM schemes"_s, {},
                [&schemes](const QSqlQuery& row) {
                    schemes.push_back({row.value(0).toLongLong(), row.value(1).toString(),
                                       row.value(2).toString()});
                });
    for (const Texts& scheme : schemes) {
        store(sql, scheme.id, scheme.name, scheme.description);
    }
}

int MarketSearch::characters(const QString& text) {
    return static_cast<int>(text.toUcs4().size());
}

QString MarketSearch::queryText(const std::string& segment) {
    // A leading byte order mark is text like any other: nothing is skipped.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(QByteArrayView(segment.data(), qsizetype(segment.size())));
    if (decoder.hasError()) {
        throw BadRequest("the search text must be UTF-8");
    }
    // Single UTF-16 units will do here, as the control ranges lie outside the surrogates.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            throw BadRequest("the search text must not contain control characters");
        }
    }
    const QString trimmed = text.trimmed();
    const int length = characters(trimmed);
    if (length < 1 || length > maxTextLength) {
        throw BadRequest("the search text must have 1 to " + std::to_string(maxTextLength) +
                         " characters besides the white space around it");
    }
    // The folded text is what is searched for, and folding can make a text longer (a letter
    // that composition leaves decomposed, such as U+FB2C, becomes three): it is held to the
    // limit too.
    QString result = folded(trimmed);
    if (characters(result) > maxTextLength) {
        throw BadRequest("the search text must have at most " + std::to_string(maxTextLength) +
                         " characters once its letter case is folded");
    }
    return result;
}

bool MarketSearch::isRepetitive(const QString& text) {
    constexpr int repeats = 8;
    const std::u32string points = text.toStdU32String();
    QHash<std::u32string, int> seen;
    // Ten letters a in a row hold the trigram aaa eight times and return true; nine hold it seven
    // times and do not. Adding on the left of the comparison keeps the unsigned size from wrapping
    // for texts shorter than a trigram.
    for (std::size_t i = 0; i + indexedLength <= points.size(); ++i) {
        if (++seen[points.substr(i, indexedLength)] >= repeats) {
            return true;
        }
    }
    return false;
}

// 50%_a! becomes %50!%!_a!!%: the ! is escaped too, or it would act on the character after it.
QString MarketSearch::containsPattern(const QString& text) {
    QString pattern = u"%"_s;
    for (const QChar c : text) {
        if (c == u'!' || c == u'%' || c == u'_') {
            pattern += u'!';
        }
        pattern += c;
    }
    return pattern + u'%';
}

// say "hi" becomes "say ""hi""".
QString MarketSearch::ftsPhrase(const QString& text) {
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}
