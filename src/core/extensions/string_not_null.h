/*
 * Treats an absent string and an empty one alike, as having no text.
 */
#pragma once

#include <QString>
#include <optional>

class StringNotNull {
public:
    static bool notNull(const std::optional<QString>& text) { return text && !text->isEmpty(); }
    static bool isNull(const std::optional<QString>& text) { return !notNull(text); }
};
