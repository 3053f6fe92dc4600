/*
 * Answers questions about finished display blocks: which link addresses may be opened, how an
 * address is shown, what a block's text and number label are, and how a block tree looks as text.
 * The dump writes one line per block, made of the kind, the fields that kind uses and then the
 * runs, and calls itself for the children. The helpers in the unnamed namespace each format one
 * piece of such a line. Nothing here changes a block or keeps state between calls.
 */
#include "markdown_renderer/md_block.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Six significant digits with trailing zeros dropped: 14.0 gives "14", 14.666667 gives "14.6667".
QString number(double value) {
    return QString::number(value, 'g', 6);
}

// Padding to eight digits keeps leading zeros: 0x00ff8000 gives "#00ff8000", not "#ff8000".
QString color(Argb value) {
    return u'#' + QString::number(value, 16).rightJustified(8, u'0');
}

QString quoted(const QString& text) {
    QString out = text;
    // Backslashes go first; done later, this would double those added for quotes and line breaks.
    // Escaping line breaks keeps a block on one line of the dump.
    out.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s).replace(u'\n', u"\\n"_s);
    return u'"' + out + u'"';
}

// Size and colour hold fixed places, "-" when unset; the rest appears only when it differs from
// plain text. Size 14, no colour, weight 700 and italic give "14 - w700 i".
QString styleText(const MdTextStyle& style) {
    QStringList parts;
    parts << (style.fontSize ? number(*style.fontSize) : u"-"_s);
    parts << (style.color ? color(*style.color) : u"-"_s);
    if (style.fontWeight != 400) {
        parts << u"w"_s + QString::number(style.fontWeight);
    }
    if (style.italic) {
        parts << u"i"_s;
    }
    if (style.lineThrough) {
        parts << u"s"_s;
    }
    return parts.join(u' ');
}

// Only what differs from the block's style.
QString runText(const MdTextRun& run, const MdTextStyle& base) {
    QString out = quoted(run.text);
    // The optionals are compared, so a run without a size in a block that has one is written as
    // "-".
    if (run.style.fontSize != base.fontSize) {
        out += u' ' + (run.style.fontSize ? number(*run.style.fontSize) : u"-"_s);
    }
    if (run.style.color != base.color) {
        out += u' ' + (run.style.color ? color(*run.style.color) : u"-"_s);
    }
    if (run.style.fontWeight != base.fontWeight) {
        out += u" w"_s + QString::number(run.style.fontWeight);
    }
    if (run.style.italic != base.italic) {
        out += run.style.italic ? u" i"_s : u" -i"_s;
    }
    if (run.style.lineThrough != base.lineThrough) {
        out += run.style.lineThrough ? u" s"_s : u" -s"_s;
    }
    // Tests for presence, not content: a link with an empty address still shows its arrow.
    if (run.href) {
        out += u" ->"_s + *run.href;
    }
    return out;
}

QString kindName(MdBlockKind kind) {
    // With no default label, a compiler can warn when a new kind has no name here.
    switch (kind) {
    case MdBlockKind::text:
        return u"text"_s;
    case MdBlockKind::richText:
        return u"rich"_s;
    case MdBlockKind::listItem:
        return u"li"_s;
    case MdBlockKind::column:
        return u"column"_s;
    case MdBlockKind::codeBlock:
        return u"code"_s;
    case MdBlockKind::quote:
        return u"quote"_s;
    case MdBlockKind::image:
        return u"image"_s;
    case MdBlockKind::rule:
        return u"rule"_s;
    case MdBlockKind::table:
        return u"table"_s;
    case MdBlockKind::tableRow:
        return u"row"_s;
    case MdBlockKind::tableCell:
        return u"cell"_s;
    }
    return QString();
}

QString alignName(MdAlign align) {
    switch (align) {
    case MdAlign::none:
        return QString();
    case MdAlign::left:
        return u" left"_s;
    case MdAlign::center:
        return u" center"_s;
    case MdAlign::right:
        return u" right"_s;
    }
    return QString();
}

} // namespace

bool opensLink(const QString& href) {
    const QUrl url(href);
    const QString scheme = url.scheme().toLower();
    // A relative address such as "docs/page.html" has an empty scheme and is refused, as is an
    // empty address.
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s);
}

QString shownLinkTarget(const QString& href) {
    return QString::fromLatin1(QUrl(href).toEncoded());
}

QString MdBlock::plainText() const {
    QString out;
    for (const MdTextRun& run : runs) {
        out += run.text;
    }
    return out;
}

QString MdBlock::numberLabel() const {
    // Zero is a valid number and gives "0."; only negative ones mean a bullet.
    return number < 0 ? QString() : QString::number(number) + u'.';
}

QString MdBlock::dump(int indent) const {
    QString line = QString(indent * 2, u' ') + kindName(kind);
    switch (kind) {
    case MdBlockKind::text:
    case MdBlockKind::richText:
        line += u' ' + styleText(style);
        break;
    case MdBlockKind::listItem:
        line += u' ' + QString::number(depth);
        if (number >= 0) {
            // Item 3 of a list whose largest number has two digits adds "3./2".
            line += u' ' + numberLabel() + u'/' + QString::number(numberDigits);
        }
        line += u' ' + styleText(style);
        break;
    case MdBlockKind::tableCell:
        line += (header ? u" head"_s : QString()) + alignName(align) + u' ' + styleText(style);
        break;
    case MdBlockKind::codeBlock:
        line += u' ' + quoted(code);
        break;
    case MdBlockKind::image:
        line += u' ' + quoted(src);
        if (!alt.isEmpty()) {
            line += u' ' + quoted(alt);
        }
        break;
    case MdBlockKind::column:
    case MdBlockKind::quote:
    case MdBlockKind::rule:
    case MdBlockKind::table:
    case MdBlockKind::tableRow:
        break;
    }
    for (const MdTextRun& run : runs) {
        line += u" | "_s + runText(run, style);
    }
    line += u'\n';
    for (const MdBlock& child : children) {
        line += child.dump(indent + 1);
    }
    return line;
}

QString MdBlock::dump(const std::vector<MdBlock>& blocks) {
    QString out;
    for (const MdBlock& block : blocks) {
        out += block.dump();
    }
    return out;
}
