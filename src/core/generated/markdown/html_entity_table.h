#pragma once

#include "generated/markdown/markdown_table.h"

// The named character references of HTML ("amp" for "&amp;") and the text they stand for.
class HtmlEntityTable {
public:
    // Sorted by name, byte by byte.
    static std::span<const MarkdownTableEntry> entries();
    static const char* find(std::string_view name) { return MarkdownTable::find(entries(), name); }
};
