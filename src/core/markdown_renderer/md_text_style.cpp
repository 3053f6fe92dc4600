/*
 * Builds the style of a Markdown element by copying its parent's style and changing what the tag
 * stands for, so nested tags add up and an unknown tag leaves the copy as it is. With a parent
 * size of 18, h1 gives 27, h6 gives 19 and code gives 15.
 */
#include "markdown_renderer/md_text_style.h"

using namespace Qt::StringLiterals;

MdTextStyle MdTextStyle::defaultTextStyle(bool dark) {
    MdTextStyle style;
    style.fontSize = 18;
    style.height = 1.8;
    style.color = dark ? darkTextColor : lightTextColor;
    return style;
}

MdTextStyle MdTextStyle::defaultTagTextStyle(const QString& parentTag, const QString& tag,
                                             const MdTextStyle& parentStyle, bool dark) {
    MdTextStyle style = parentStyle;
    const double parentSize = parentStyle.fontSize.value_or(0);
    static const QString headings[] = {u"h1"_s, u"h2"_s, u"h3"_s, u"h4"_s, u"h5"_s, u"h6"_s};
    static constexpr double headingIncrease[] = {9, 6, 4, 3, 2, 1};
    for (int level = 0; level < 6; ++level) {
        if (tag == headings[level]) {
            style.fontSize = parentSize + headingIncrease[level];
            return style;
        }
    }
    if (tag == u"code"_s) {
        style.fontSize = parentSize - 3;
        if (parentTag == u"p"_s) {
            style.color = dark ? darkInlineCodeColor : lightInlineCodeColor;
        } else if (parentStyle.color) {
            // Replaces only the alpha: 0xFF444444 becomes 0xC8444444, as 200 is 0xC8. The cast
            // precedes the shift because 200 shifted by 24 bits does not fit a signed 32-bit int.
            style.color = (*parentStyle.color & 0x00FFFFFFu) | (Argb(codeAlpha) << 24);
        }
    } else if (tag == u"strong"_s) {
        style.fontWeight = 700;
    } else if (tag == u"em"_s) {
        style.italic = true;
    } else if (tag == u"del"_s) {
        style.lineThrough = true;
    } else if (tag == u"a"_s) {
        style.color = dark ? darkLinkColor : lightLinkColor;
    }
    return style;
}
