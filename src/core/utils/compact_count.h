#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The short form of a download or like count shown in the market's rows: the plain number below
// 1,000, then the quotient by 1,000 (K), 1,000,000 (M), 1e9 (B) or 1e12 (T) with one decimal
// and no trailing zeros (1500 gives 1.5K, 2000 gives 2K). A quotient that rounds up to 1,000
// takes the next unit (999,999 gives 1M). Negative counts keep their sign; absent counts are 0.
class CompactCount {
public:
    // The width every count is padded to on the left.
    static constexpr int paddedWidth = 5;

    static QString format(std::optional<qint64> count);
    // The text padded on the left with spaces to paddedWidth characters.
    static QString padded(std::optional<qint64> count);
};
