/*
 * Decodes single references and whole texts. decodeAll finds an ampersand, looks for a semicolon
 * close behind it and lets decode judge the piece they enclose; what decode rejects stays in the
 * text unchanged, so malformed input is not an error.
 */
#include "markdown_renderer/character_references.h"

#include "generated/markdown/html_entity_table.h"

namespace {

constexpr qsizetype maxNameLength = 48;
constexpr char32_t replacementCharacter = 0xFFFD;

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c) {
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A code point above 0xFFFF becomes a surrogate pair, so the result can be two QChars long.
QString fromCodePoint(char32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = replacementCharacter;
    }
    return QString::fromUcs4(&code, 1);
}

} // namespace

std::optional<QString> CharacterReferences::decode(QStringView reference) {
    // Three characters are the least that leave a body between the ampersand and the semicolon, so
    // body.front() has something to read.
    if (reference.size() < 3 || reference.front() != u'&' || reference.back() != u';') {
        return std::nullopt;
    }
    const QStringView body = reference.sliced(1, reference.size() - 2);
    if (body.front() == u'#') {
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const QStringView digits = body.sliced(hex ? 2 : 1);
        // The limits CommonMark gives references: 7 decimal or 6 hexadecimal digits.
        if (digits.isEmpty() || digits.size() > (hex ? 6 : 7)) {
            return std::nullopt;
        }
        char32_t code = 0;
        for (QChar c : digits) {
            if (hex ? !isHexDigit(c) : !isAsciiDigit(c)) {
                return std::nullopt;
            }
            // Setting bit 0x20 turns A-F into a-f: F (0x46) becomes f (0x66) and gives 5 + 10 =
            // 15.
            const int digit =
                isAsciiDigit(c) ? c.unicode() - u'0' : (c.unicode() | 0x20) - u'a' + 10;
            // The digit limits above rule out overflow: the largest values are 0xFFFFFF and
            // 9999999, well inside 32 bits.
            code = code * (hex ? 16 : 10) + char32_t(digit);
        }
        return fromCodePoint(code);
    }
    if (body.size() > maxNameLength || !isAsciiLetter(body.front())) {
        return std::nullopt;
    }
    QByteArray name;
    name.reserve(body.size());
    for (QChar c : body) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c)) {
            return std::nullopt;
        }
        name.append(char(c.unicode()));
    }
    if (const char* text = HtmlEntityTable::find(std::string_view(name.constData(), name.size()))) {
        return QString::fromUtf8(text);
    }
    return std::nullopt;
}

QString CharacterReferences::decodeAll(QStringView text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype amp = text.indexOf(u'&', i);
        if (amp < 0) {
            out.append(text.sliced(i));
            break;
        }
        out.append(text.sliced(i, amp - i));
        // A reference is short: look for its end only a little way ahead, which keeps the
        // scan linear.
        const qsizetype limit = std::min(text.size(), amp + maxNameLength + 3);
        qsizetype end = -1;
        for (qsizetype j = amp + 1; j < limit; ++j) {
            if (text[j] == u';') {
                end = j;
                break;
            }
            // A second ampersand ends the search, so in "&a&lt;" the first one is kept and the
            // scan still decodes the reference after it.
            if (text[j] == u'&') {
                break;
            }
        }
        if (end > 0) {
            if (std::optional<QString> decoded = decode(text.sliced(amp, end - amp + 1))) {
                out.append(*decoded);
                // Decoded text is not scanned again: "&amp;lt;" gives "&lt;" and not "<".
                i = end + 1;
                continue;
            }
        }
        out.append(u'&');
        i = amp + 1;
    }
    return out;
}
