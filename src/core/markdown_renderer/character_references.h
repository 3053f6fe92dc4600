#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// HTML character references: named ("&amp;"), decimal ("&#38;") and hexadecimal ("&#x26;").
class CharacterReferences {
public:
    // The text of one whole reference, or absent when it is not one (an unknown name
    // included). Numbers that name no character (0, surrogates, beyond U+10FFFF) give U+FFFD.
    static std::optional<QString> decode(QStringView reference);
    // Every reference in the text replaced by its text; anything else is kept as it is.
    static QString decodeAll(QStringView text);
};
