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

    static constexpr Argb darkTextColor = 0xFFAAAAAA;
    static constexpr Argb lightTextColor = 0xFF444444;
    // Red 800 of the Material palette: inline code inside a paragraph.
    static constexpr Argb inlineCodeColor = 0xFFC62828;
    // Blue of the Material palette: links.
    static constexpr Argb linkColor = 0xFF2196F3;
    static constexpr int codeAlpha = 200;

    // Size 18, line height 1.8, grey text of the theme.
    static MdTextStyle defaultTextStyle(bool dark);
    // The style of an element with the given tag, from its parent's tag and style.
    static MdTextStyle defaultTagTextStyle(const QString& parentTag, const QString& tag,
                                           const MdTextStyle& parentStyle);
};
