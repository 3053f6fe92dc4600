/*
 * Shortens a count by choosing the unit from its magnitude, rounding to whole tenths and building
 * the text from those, with the sign put back last.
 */
#include "utils/compact_count.h"

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

struct Unit {
    double size;
    char16_t suffix;
};

// Must stay ascending: the search in format stops at the first size above the magnitude.
constexpr std::array<Unit, 4> units{{{1e3, u'K'}, {1e6, u'M'}, {1e9, u'B'}, {1e12, u'T'}}};

} // namespace

QString CompactCount::format(std::optional<qint64> count) {
    const qint64 value = count.value_or(0);
    // In floating point: the magnitude of the smallest qint64 has no qint64.
    const double magnitude = std::fabs(static_cast<double>(value));
    if (magnitude < units.front().size) {
        return QString::number(value);
    }
    std::size_t unit = 0;
    while (unit + 1 < units.size() && magnitude >= units[unit + 1].size) {
        ++unit;
    }
    double tenths = std::round(magnitude / units[unit].size * 10);
    // 999,950 rounds to 10000 tenths of K, so it is recomputed as 10 tenths of M, giving 1M; T has
    // no successor and keeps growing.
    if (tenths >= 10000 && unit + 1 < units.size()) {
        ++unit;
        tenths = std::round(magnitude / units[unit].size * 10);
    }
    const auto whole = static_cast<qint64>(tenths / 10);
    const auto decimal = static_cast<int>(std::fmod(tenths, 10));
    QString text = value < 0 ? u"-"_s : QString();
    text += QString::number(whole);
    if (decimal != 0) {
        text += u'.' + QString::number(decimal);
    }
    return text + QChar(units[unit].suffix);
}

QString CompactCount::padded(std::optional<qint64> count) {
    // Longer texts such as -1.5M fit exactly, while 999.9K exceeds the width and stays whole.
    return format(count).rightJustified(paddedWidth, u' ');
}
