#include "market_search.h"

#include "market_requests.h"

#include <QStringDecoder>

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
    return folded(trimmed);
}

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

QString MarketSearch::ftsPhrase(const QString& text) {
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}
