#pragma once

#include "models/settings.h"

#include <QString>
#include <optional>

// The style of a run of rendered Markdown text. Absent fields are inherited from nothing: a
// style without a size counts as size 0 where sizes are added.
struct MdTextStyle {
    std::optional<double> fontSize;
    // Line height as a multiple of the font size.
    std::optional<double> height;
    std::optional<Argb> color;
    int fontWeight = 400;
    bool italic = false;
    bool lineThrough = false;

    bool operator==(const MdTextStyle&) const = default;

    // Every colour reads at 4.5:1 or more on the description field of its theme (grey at 30 %
    // over the panel: 0xFFE2E2E4 light, 0xFF4C4C4D dark), each the nearest in lightness to the
    // palette colour it stands for.
    static constexpr Argb darkTextColor = 0xFFBDBDBD;
    static constexpr Argb lightTextColor = 0xFF444444;
    // Red 800 of the Material palette, a shade darker in the light theme and lightened in the
    // dark one: inline code inside a paragraph.
    static constexpr Argb lightInlineCodeColor = 0xFFC02727;
    static constexpr Argb darkInlineCodeColor = 0xFFEEADAD;
    // Blue of the Material palette, darkened in the light theme and lightened in the dark one:
    // links.
    static constexpr Argb lightLinkColor = 0xFF0A66B0;
    static constexpr Argb darkLinkColor = 0xFF81C4F8;
    static constexpr int codeAlpha = 200;

    // Size 18, line height 1.8, grey text of the theme.
    static MdTextStyle defaultTextStyle(bool dark);
    // The style of an element with the given tag, from its parent's tag and style.
    static MdTextStyle defaultTagTextStyle(const QString& parentTag, const QString& tag,
                                           const MdTextStyle& parentStyle, bool dark = false);
};
