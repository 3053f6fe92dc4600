/*
 * Judges the public names of market accounts and the texts of reports, and gives the words for
 * each problem and report reason. Callers trim what was typed with normalised() first, since the
 * checks take the text exactly as it stands. Both checks look for control characters before they
 * count, so a text with both faults is reported for its characters. Nothing is kept between calls
 * except one compiled pattern.
 */
#include "swipeloom_api/community_rules.h"

#include "swipeloom_api/upload_rules.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace swipeloom_api {

namespace {

bool isControl(QChar c) {
    // Invisible format characters and the Unicode line and paragraph separators count as control
    // characters too, so a zero-width joiner is refused just as a tab is.
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format ||
           category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

bool hasControl(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), isControl);
}

} // namespace

QString DisplayNameRules::normalised(const QString& typed) {
    return typed.trimmed();
}

DisplayNameRules::Problem DisplayNameRules::problemOf(const QString& name) {
    if (hasControl(name)) {
        return Problem::controlCharacter;
    }
    const int length = SchemeLimits::characters(name);
    if (length < minLength || length > maxLength) {
        return Problem::length;
    }
    // Static, so the pattern is compiled once. The separator may be missing or repeated: "SWIPER7"
    // and "swiper_-42" are reserved, while "Swiper 7a" is free because the digits must run to the
    // end.
    static const QRegularExpression reserved(u"^swiper[\\s_-]*[0-9]+$"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    if (reserved.match(name).hasMatch()) {
        return Problem::reserved;
    }
    return Problem::none;
}

QString DisplayNameRules::folded(const QString& name) {
    return name.toCaseFolded();
}

QString DisplayNameRules::generated(qint64 accountId) {
    // Account 42 gets "Swiper 42", a form that problemOf() answers with reserved, so a generated
    // name must not be sent through that check.
    return u"Swiper "_s + QString::number(accountId);
}

QString DisplayNameRules::message(Problem problem) {
    switch (problem) {
    case Problem::none:
        break;
    case Problem::length:
        return u"the display name must have %1 to %2 characters"_s.arg(minLength).arg(maxLength);
    case Problem::controlCharacter:
        return u"the display name must not hold control characters"_s;
    case Problem::reserved:
        return u"names of the form \"Swiper\" and a number are the market's own"_s;
    }
    return {};
}

QString nameOf(ReportReason reason) {
    switch (reason) {
    case ReportReason::harmful:
        return u"harmful"_s;
    case ReportReason::misleading:
        return u"misleading"_s;
    case ReportReason::offensive:
        return u"offensive"_s;
    case ReportReason::spam:
        return u"spam"_s;
    case ReportReason::other:
        return u"other"_s;
    }
    return {};
}

std::optional<ReportReason> reportReasonByName(const QString& name) {
    // Searches by way of nameOf(), so the names are spelled in one place. The match is exact:
    // "Spam" finds nothing.
    for (const ReportReason reason : reportReasons) {
        if (nameOf(reason) == name) {
            return reason;
        }
    }
    return std::nullopt;
}

QString ReportRules::problemOf(ReportReason reason, const QString& text) {
    if (hasControl(text)) {
        return u"the report's text must be one line without control characters"_s;
    }
    if (SchemeLimits::characters(text) > maxTextLength) {
        return u"the report's text must have at most %1 characters"_s.arg(maxTextLength);
    }
    if (reason == ReportReason::other && text.isEmpty()) {
        return u"a report for another reason says what it is in its text"_s;
    }
    return {};
}

} // namespace swipeloom_api
