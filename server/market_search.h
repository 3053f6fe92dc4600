#pragma once

#include <QString>
#include <string>

class Sql;

// Finding shared schemes by a text in their name or description, whatever its letter case.
// Letter case is folded here, in one place, both for what is stored and for what is asked, so that
// SQLite and PostgreSQL compare the same texts as plain substrings and find the same schemes; the
// databases' own case rules (which differ between them and with the locale) never take part.
class MarketSearch {
public:
    static constexpr int maxTextLength = 100;
    // The most schemes a search lists, over all its pages.
    static constexpr qint64 maxResults = 1000;
    // Trigram indexes find texts of this many characters or more.
    static constexpr int indexedLength = 3;

    // Canonical decomposition, Unicode simple case folding, canonical composition: "ÄPFEL" and
    // "äpfel" (precomposed or not) become the same text.
    static QString folded(const QString& text);
    // What a scheme is found by: its name and description folded, a line break between them and
    // two after them. A search text holds no control character, so no match can run from one
    // into the other.
    static QString indexedText(const QString& name, const QString& description);

    // What PostgreSQL finds texts of one and two characters by, which pg_trgm makes no trigram
    // of: every distinct substring of one and two characters of the indexed text, without
    // control characters (no search text holds one), joined by U+0001.
    static QString shortTexts(const QString& indexedText);
    // Stores the scheme's search text (and on PostgreSQL its short texts) in search_texts, from
    // which the indexes follow; the statements are the transaction's.
    static void store(Sql& sql, qint64 schemeId, const QString& name, const QString& description);
    // The same for every scheme stored.
    static void storeAll(Sql& sql);

    // The text segment of a search path, already percent-decoded: valid UTF-8 without control
    // characters (C0, DEL, C1), 1 to maxTextLength characters once the white space around it
    // is trimmed. The folded text; throws BadRequest otherwise.
    static QString queryText(const std::string& segment);
    // Unicode code points, not UTF-16 units.
    static int characters(const QString& text);

    // Whether some trigram comes back many times in the text ("aaaa…b", "abab…"): a text that
    // LIKE would compare again and again at every place of a long text.
    static bool isRepetitive(const QString& text);

    // The LIKE pattern of "contains the text" with ESCAPE '!': its %, _ and ! are taken
    // literally. (A backslash as the escape would depend on how the server reads string
    // literals.)
    static QString containsPattern(const QString& text);
    // The text as one FTS5 phrase: in double quotes, its own double quotes doubled, so that no
    // character of it is query syntax (AND, OR, NOT, *, ^, :, parentheses are plain text).
    static QString ftsPhrase(const QString& text);
};
