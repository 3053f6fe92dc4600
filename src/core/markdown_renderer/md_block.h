#pragma once

#include "markdown_renderer/md_text_style.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

// A run of text of one style. A run inside a link carries the link's address (empty when the
// link has none).
struct MdTextRun {
    QString text;
    MdTextStyle style;
    std::optional<QString> href;

    bool operator==(const MdTextRun&) const = default;
};

// Whether an address may leave the program when its link is tapped: web and mail addresses
// only. A link to anything else is drawn as its plain text.
bool opensLink(const QString& href);
// An address as the user is shown it before following it: every character that is not plain
// ASCII percent-encoded and host names in their ASCII form, so that no look-alike letter,
// invisible or right-to-left character hides where it goes.
QString shownLinkTarget(const QString& href);

enum class MdBlockKind {
    // Selectable text of runs.
    text,
    // The text of a paragraph that an image cut short (not selectable).
    richText,
    // A bulleted item: its own runs in a row behind the bullet, then its children.
    listItem,
    // Children one below the other, aligned to the start.
    column,
    // A rounded box holding its children (the code's text) with a copy button.
    codeBlock,
    // A grey bar beside its children.
    quote,
    // A picture loaded from `src`.
    image,
    // A thematic break: a line across the column.
    rule,
    // A table: its children are its rows (tableRow), the heading row first.
    table,
    // A table's row: its children are its cells (tableCell), one per column.
    tableRow,
    // A table's cell: its runs, aligned by `align`; `header` in the heading row.
    tableCell,
};

// How a table column's cells are aligned; `none` where the table does not say.
enum class MdAlign : quint8 { none, left, center, right };

// One display block of rendered Markdown: what the widgets are made from. Plain data, built
// without widgets so that rendering rules are testable headless.
struct MdBlock {
    MdBlockKind kind = MdBlockKind::text;
    // text, richText, listItem: the block's own style (size and colour of the text box).
    MdTextStyle style;
    QList<MdTextRun> runs;
    std::vector<MdBlock> children;
    // listItem: 1 for an item of a top-level list, 2 inside an item, ...
    int depth = 0;
    // listItem of a numbered list: its number, and the digits of the list's largest number
    // (so that every item of the list starts its text at the same place); -1 for a bullet.
    int number = -1;
    int numberDigits = 0;
    // tableCell: in the heading row, and its column's alignment.
    bool header = false;
    MdAlign align = MdAlign::none;
    // codeBlock: what the copy button puts on the clipboard.
    QString code;
    // image: the address and the alternative text.
    QString src;
    QString alt;

    // The runs' texts joined.
    QString plainText() const;
    // The block and its children, one line per block, children indented by two spaces: for
    // tests and diagnostics. A run's style is written where it differs from the block's.
    QString dump(int indent = 0) const;
    static QString dump(const std::vector<MdBlock>& blocks);

    // Space to the left of a list item's bullet: 26 per level below the first.
    static constexpr int listIndent = 26;
    static constexpr int bulletSize = 10;
    static constexpr int bulletSpace = 8;
    // Space above a list item's bullet, from the item's font size.
    double bulletTop() const { return (style.fontSize.value_or(0) * 2 - bulletSize) / 2.2; }
    // A numbered item's label: "3.".
    QString numberLabel() const;
};

using MdBlockList = std::vector<MdBlock>;
