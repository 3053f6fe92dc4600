#pragma once

#include <algorithm>
#include <span>
#include <string_view>

// One row of a generated name → UTF-8 text table.
struct MarkdownTableEntry {
    const char* name;
    const char* text;
};

class MarkdownTable {
public:
    // Binary search in rows sorted by name; null when the name is not there.
    static const char* find(std::span<const MarkdownTableEntry> rows, std::string_view name) {
        const auto it = std::lower_bound(rows.begin(), rows.end(), name,
                                         [](const MarkdownTableEntry& row, std::string_view key) {
                                             return std::string_view(row.name) < key;
                                         });
        if (it == rows.end() || std::string_view(it->name) != name) {
            return nullptr;
        }
        return it->text;
    }
};
