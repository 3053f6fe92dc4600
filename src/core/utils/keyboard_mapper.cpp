#include "utils/keyboard_mapper.h"

#include <QHash>
#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

struct NamedKey {
    quint32 code;
    const char16_t* displayName;
    const char16_t* realName;
};

// Keys whose names follow no pattern. The letters, digits, F keys and keypad digits are added
// from their ranges below.
constexpr std::array<NamedKey, 71> namedKeys{{
    {0x70028, u"Return", u"Return"},
    {0x70029, u"Escape", u"Escape"},
    {0x7002A, u"BackSpace", u"BackSpace"},
    {0x7002B, u"Tab", u"Tab"},
    {0x7002C, u"space", u"space"},
    {0x7002D, u"-", u"minus"},
    {0x7002E, u"=", u"equal"},
    {0x7002F, u"(", u"parenleft"},
    {0x70030, u")", u"parenright"},
    {0x70031, u"\\", u"backslash"},
    {0x70033, u";", u"semicolon"},
    {0x70034, u"'", u"apostrophe"},
    {0x70035, u"`", u"grave"},
    {0x70036, u",", u"comma"},
    {0x70037, u".", u"period"},
    {0x70038, u"/", u"slash"},
    {0x70039, u"CapsLock", u"Caps_Lock"},
    {0x70046, u"Print", u"Print"},
    {0x70047, u"ScrollLock", u"Scroll_Lock"},
    {0x70048, u"Pause", u"Pause"},
    {0x70049, u"Insert", u"Insert"},
    {0x7004A, u"Home", u"Home"},
    {0x7004B, u"Page_Up", u"Page_Up"},
    {0x7004C, u"Delete", u"Delete"},
    {0x7004D, u"End", u"End"},
    {0x7004E, u"Page_Down", u"Page_Down"},
    {0x7004F, u"→", u"Right"},
    {0x70050, u"←", u"Left"},
    {0x70051, u"↓", u"Down"},
    {0x70052, u"↑", u"Up"},
    {0x70053, u"NumLock", u"Num_Lock"},
    {0x70054, u"KP_Divide", u"KP_Divide"},
    {0x70055, u"KP_Multiply", u"KP_Multiply"},
    {0x70056, u"KP_Subtract", u"KP_Subtract"},
    {0x70057, u"KP_Add", u"KP_Add"},
    {0x70058, u"KP_Enter", u"KP_Enter"},
    {0x70063, u".", u"KP_Decimal"},
    {0x70064, u"\\", u"backslash"},
    {0x70065, u"Menu", u"Menu"},
    {0x70067, u"KP_Equal", u"KP_Equal"},
    {0x7007F, u"XF86AudioMute", u"XF86AudioMute"},
    {0x70080, u"XF86AudioRaiseVolume", u"XF86AudioRaiseVolume"},
    {0x70081, u"XF86AudioLowerVolume", u"XF86AudioLowerVolume"},
    {0x70085, u"KP_Separator", u"KP_Separator"},
    {0x70087, u"KanaRo", u"kana_RO"},
    {0x70088, u"Hiragana_Katakana", u"Hiragana_Katakana"},
    {0x70089, u"yen", u"yen"},
    {0x7008A, u"Henkan_Mode", u"Henkan_Mode"},
    {0x7008B, u"Muhenkan", u"Muhenkan"},
    {0x70090, u"Hangul", u"Hangul"},
    {0x70091, u"Hangul_Hanja", u"Hangul_Hanja"},
    {0x70092, u"Katakana", u"Katakana"},
    {0x70093, u"Hiragana", u"Hiragana"},
    {0x70094, u"Zenkaku", u"Zenkaku"},
    {0x700B6, u"KP_Left", u"KP_Left"},
    {0x700B7, u"KP_Right", u"KP_Right"},
    {0x700D8, u"NumLock", u"Num_Lock"},
    {0x700E0, u"Ctrl", u"Control_L"},
    {0x700E1, u"Shift", u"Shift_L"},
    {0x700E2, u"Alt", u"Alt_L"},
    {0x700E3, u"Super", u"Super_L"},
    {0x700E4, u"Ctrl", u"Control_R"},
    {0x700E5, u"Shift", u"Shift_R"},
    {0x700E6, u"Alt", u"Alt_R"},
    {0x700E7, u"Super", u"Super_R"},
    {0xC0184, u"XF86Word", u"XF86Word"},
    {0xC0186, u"XF86Excel", u"XF86Excel"},
    {0xC018A, u"XF86Mail", u"XF86Mail"},
    {0xC018E, u"XF86Calendar", u"XF86Calendar"},
    {0xC0192, u"XF86Launch2", u"XF86Launch2"},
    {0xC0194, u"XF86Launch1", u"XF86Launch1"},
}};

// "1" to "9" then "0": the digit row and the keypad list zero last, as the keys sit.
QString digitAt(int index) {
    return QString::number((index + 1) % 10);
}

std::vector<KeyboardMapper::Entry> buildTable() {
    std::vector<KeyboardMapper::Entry> table;
    table.reserve(141);
    for (int i = 0; i < 26; ++i) {
        const QChar letter(u'A' + i);
        table.emplace_back(0x70004 + i, KeyNames{QString(letter), QString(letter.toLower())});
    }
    for (int i = 0; i < 10; ++i) {
        table.emplace_back(0x7001E + i, KeyNames{digitAt(i), digitAt(i)});
        const QString keypad = u"KP_"_s + digitAt(i);
        table.emplace_back(0x70059 + i, KeyNames{keypad, keypad});
    }
    for (int i = 0; i < 12; ++i) {
        const QString low = u"F"_s + QString::number(i + 1);
        const QString high = u"F"_s + QString::number(i + 13);
        table.emplace_back(0x7003A + i, KeyNames{low, low});
        table.emplace_back(0x70068 + i, KeyNames{high, high});
    }
    for (const NamedKey& key : namedKeys) {
        table.emplace_back(key.code, KeyNames{QString::fromUtf16(key.displayName),
                                              QString::fromUtf16(key.realName)});
    }
    std::sort(table.begin(), table.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    return table;
}

QStringList buildOrder() {
    QStringList order{u"Ctrl"_s,   u"Super"_s,     u"Alt"_s,  u"Shift"_s,   u"Return"_s,
                      u"Escape"_s, u"BackSpace"_s, u"Tab"_s,  u"space"_s,   u"→"_s,
                      u"←"_s,      u"↓"_s,         u"↑"_s,    u"Print"_s,   u"ScrollLock"_s,
                      u"Pause"_s,  u"Insert"_s,    u"Home"_s, u"Page_Up"_s, u"Delete"_s,
                      u"End"_s,    u"Page_Down"_s};
    for (int i = 1; i <= 12; ++i) {
        order.append(u"F"_s + QString::number(i));
    }
    order.append(
        {u"-"_s, u"="_s, u"("_s, u")"_s, u"\\"_s, u";"_s, u"'"_s, u"`"_s, u","_s, u"."_s, u"/"_s});
    for (int i = 0; i < 26; ++i) {
        order.append(QString(QChar(u'A' + i)));
    }
    for (int i = 0; i < 10; ++i) {
        order.append(digitAt(i));
    }
    return order;
}

} // namespace

int KeyNames::compareTo(const KeyNames& other) const {
    return KeyboardMapper::positionOf(displayName) - KeyboardMapper::positionOf(other.displayName);
}

const std::vector<KeyboardMapper::Entry>& KeyboardMapper::keyTable() {
    static const std::vector<Entry> table = buildTable();
    return table;
}

const QStringList& KeyboardMapper::keyOrder() {
    static const QStringList order = buildOrder();
    return order;
}

int KeyboardMapper::positionOf(const QString& displayName) {
    static const QHash<QString, int> positions = [] {
        QHash<QString, int> result;
        const QStringList& order = keyOrder();
        for (int i = 0; i < order.size(); ++i) {
            result.insert(order[i], i);
        }
        return result;
    }();
    return positions.value(displayName, -1);
}

std::optional<KeyNames> KeyboardMapper::getPhysicalKeyNames(quint32 code) {
    const std::vector<Entry>& table = keyTable();
    const auto it = std::lower_bound(table.begin(), table.end(), code,
                                     [](const Entry& entry, quint32 c) { return entry.first < c; });
    if (it == table.end() || it->first != code) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<KeyNames> KeyboardMapper::getPhysicalKeyNamesByRealName(const QString& name) {
    for (const Entry& entry : keyTable()) {
        if (entry.second.realName == name) {
            return entry.second;
        }
    }
    return std::nullopt;
}

void KeyboardMapper::sortKeys(std::vector<KeyNames>& keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const KeyNames& left, const KeyNames& right) {
        return left.compareTo(right) < 0;
    });
}
