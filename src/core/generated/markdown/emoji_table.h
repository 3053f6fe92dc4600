#pragma once

#include "generated/markdown/markdown_table.h"

// GitHub's emoji short codes (":smile:" without the colons) and the emoji they stand for.
class EmojiTable {
public:
    // Sorted by name, byte by byte.
    static std::span<const MarkdownTableEntry> entries();
    // The emoji of a short code, or null.
    static const char* find(std::string_view name) { return MarkdownTable::find(entries(), name); }
};
