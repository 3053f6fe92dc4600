#pragma once

#include "markdown_renderer/character_references.h"
#include "markdown_renderer/markdown_builder.h"

#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

// One run of the description parser on arbitrary bytes: what the fuzzer drives and what the
// corpus replay test repeats.
inline void fuzzMarkdownOnce(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool dark = size > 0 && (data[0] & 1) != 0;
    const MdBlockList blocks = MarkdownBuilder(dark).buildUtf8(bytes);
    // Nesting and box limits small enough that the fuzzer reaches them.
    const MdBlockList limited =
        MarkdownBuilder(dark, MarkdownLimits{.maxNesting = 2, .maxBoxes = 2}).buildUtf8(bytes);
    const QString text = QString::fromUtf8(bytes);
    (void)CharacterReferences::decodeAll(text);
    (void)MarkdownBuilder::replaceEmojiShortCodes(text);
    (void)MdBlock::dump(blocks);
    (void)MdBlock::dump(limited);
}
