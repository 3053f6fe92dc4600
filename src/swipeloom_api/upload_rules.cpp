/*
 * Checks text lengths and turns a market's answer to an upload into a status, a refusal reason and
 * one displayable line. UploadAnswer::of() settles the status first and reads the body only when
 * the upload was not done. It then picks the reason from the status code, and for a 400 from the
 * exact wording that SchemeLimits builds. That wording must therefore match the market's letter
 * for letter.
 */
#include "swipeloom_api/upload_rules.h"

#include <QStringConverter>

using namespace Qt::StringLiterals;

namespace swipeloom_api {

int SchemeLimits::characters(const QString& text) {
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair counts once, so "a😀" is 3 code units but 2 characters; an unpaired half
        // counts as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

QString SchemeLimits::nameLengthMessage() {
    return u"\"name\" must have 1 to %1 characters"_s.arg(maxNameLength);
}

QString SchemeLimits::descriptionLengthMessage() {
    return u"\"description\" must have at most %1 characters"_s.arg(maxDescriptionLength);
}

QString UploadAnswer::messageOf(const QByteArray& body) {
    // Only the start is ever shown: a hostile market's megabyte of text is not decoded whole.
    constexpr qsizetype readBytes = 4 * maxMessageLength + 64;
    // 864 bytes hold 200 characters of four bytes each plus the "error:" prefix, so an overlong
    // message still decodes to more than the limit and gets its ellipsis.
    QByteArray head = body.left(readBytes);
    const qsizetype lineEnd = head.indexOf('\n');
    if (lineEnd >= 0) {
        head.truncate(lineEnd);
    }
    QStringDecoder decode(QStringConverter::Utf8);
    QString text = decode(head);
    if (text.startsWith(u"error:"_s)) {
        text.remove(0, 6);
    }
    for (QChar& c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
            c = u' ';
        }
    }
    text = text.trimmed();
    if (SchemeLimits::characters(text) <= maxMessageLength) {
        return text;
    }
    qsizetype cut = 0;
    // Keeps 199 characters so that the ellipsis makes 200, stepping over pairs whole.
    for (int kept = 0; kept < maxMessageLength - 1; ++kept) {
        cut += text[cut].isHighSurrogate() && cut + 1 < text.size() ? 2 : 1;
    }
    return text.left(cut) + u'…';
}

UploadAnswer UploadAnswer::of(std::optional<int> statusCode, const QByteArray& body) {
    UploadAnswer answer;
    answer.status = uploadRespStatusOf(statusCode);
    if (answer.status == UploadRespStatus::done) {
        answer.refusal = UploadRefusal::none;
        return answer;
    }
    answer.message = messageOf(body);
    if (answer.status == UploadRespStatus::name_occupied) {
        answer.refusal = UploadRefusal::none;
        return answer;
    }
    // An absent code becomes 0 and, like a 400 with other wording, leaves the refusal at its
    // initial `other`.
    switch (statusCode.value_or(0)) {
    case 400:
        if (answer.message == SchemeLimits::nameLengthMessage()) {
            answer.refusal = UploadRefusal::nameLength;
        } else if (answer.message == SchemeLimits::descriptionLengthMessage()) {
            answer.refusal = UploadRefusal::descriptionLength;
        }
        break;
    case 401:
        answer.refusal = UploadRefusal::signedOut;
        break;
    case 403:
        answer.refusal = UploadRefusal::hidden;
        break;
    case 409:
        answer.refusal = UploadRefusal::ownedByOther;
        break;
    case 413:
        answer.refusal = UploadRefusal::tooLarge;
        break;
    case 422:
        answer.refusal = UploadRefusal::accountFull;
        break;
    case 503:
        answer.refusal = UploadRefusal::busy;
        break;
    default:
        break;
    }
    return answer;
}

} // namespace swipeloom_api
