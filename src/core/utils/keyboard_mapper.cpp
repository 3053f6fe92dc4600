/*
 * Translates between key codes, the names shown to the user and the names stored in shortcuts. One
 * table, sorted by USB HID usage, serves lookups by code and by stored name; a second one leads
 * from Linux input event codes to those usages. A native scan code therefore passes through the
 * event code and the usage before it yields names. Shortcut texts are split into stored names,
 * resolved against the first table, ordered by a separate list of display names and joined again.
 * The derived tables are built on first use and stay unchanged afterwards.
 */
#include "utils/keyboard_mapper.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <linux/input-event-codes.h>

using namespace Qt::StringLiterals;

namespace {

// Holds plain pointers to string literals so that the table can be a compile-time constant;
// buildTable makes the QStrings from them.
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
    {0x7002F, u"[", u"bracketleft"},
    {0x70030, u"]", u"bracketright"},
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

// The bracket keys were once stored as "parenleft" and "parenright", which the desktop reads as
// Shift+9 and Shift+0. Shortcuts stored that way keep showing and handing back those names,
// and sort where the bracket keys do.
const std::array<KeyNames, 2>& legacyKeys() {
    // The order of the two matters: positionOf gives the first one the place of "[" and the second
    // one that of "]".
    static const std::array<KeyNames, 2> keys{KeyNames{u"("_s, u"parenleft"_s},
                                              KeyNames{u")"_s, u"parenright"_s}};
    return keys;
}

// Linux input event codes and the USB HID usages the kernel's HID driver turns into them
// (drivers/hid/hid-input.c: the keyboard page table, and the consumer page keys of the key
// table). Where several usages give one code, the lowest usage is the one a keyboard sends for
// the key and is listed. Ascending by input event code.
constexpr std::array<std::pair<quint32, quint32>, 153> evdevUsages{{
    {KEY_ESC, 0x70029},         {KEY_1, 0x7001E},
    {KEY_2, 0x7001F},           {KEY_3, 0x70020},
    {KEY_4, 0x70021},           {KEY_5, 0x70022},
    {KEY_6, 0x70023},           {KEY_7, 0x70024},
    {KEY_8, 0x70025},           {KEY_9, 0x70026},
    {KEY_0, 0x70027},           {KEY_MINUS, 0x7002D},
    {KEY_EQUAL, 0x7002E},       {KEY_BACKSPACE, 0x7002A},
    {KEY_TAB, 0x7002B},         {KEY_Q, 0x70014},
    {KEY_W, 0x7001A},           {KEY_E, 0x70008},
    {KEY_R, 0x70015},           {KEY_T, 0x70017},
    {KEY_Y, 0x7001C},           {KEY_U, 0x70018},
    {KEY_I, 0x7000C},           {KEY_O, 0x70012},
    {KEY_P, 0x70013},           {KEY_LEFTBRACE, 0x7002F},
    {KEY_RIGHTBRACE, 0x70030},  {KEY_ENTER, 0x70028},
    {KEY_LEFTCTRL, 0x700E0},    {KEY_A, 0x70004},
    {KEY_S, 0x70016},           {KEY_D, 0x70007},
    {KEY_F, 0x70009},           {KEY_G, 0x7000A},
    {KEY_H, 0x7000B},           {KEY_J, 0x7000D},
    {KEY_K, 0x7000E},           {KEY_L, 0x7000F},
    {KEY_SEMICOLON, 0x70033},   {KEY_APOSTROPHE, 0x70034},
    {KEY_GRAVE, 0x70035},       {KEY_LEFTSHIFT, 0x700E1},
    {KEY_BACKSLASH, 0x70031},   {KEY_Z, 0x7001D},
    {KEY_X, 0x7001B},           {KEY_C, 0x70006},
    {KEY_V, 0x70019},           {KEY_B, 0x70005},
    {KEY_N, 0x70011},           {KEY_M, 0x70010},
    {KEY_COMMA, 0x70036},       {KEY_DOT, 0x70037},
    {KEY_SLASH, 0x70038},       {KEY_RIGHTSHIFT, 0x700E5},
    {KEY_KPASTERISK, 0x70055},  {KEY_LEFTALT, 0x700E2},
    {KEY_SPACE, 0x7002C},       {KEY_CAPSLOCK, 0x70039},
    {KEY_F1, 0x7003A},          {KEY_F2, 0x7003B},
    {KEY_F3, 0x7003C},          {KEY_F4, 0x7003D},
    {KEY_F5, 0x7003E},          {KEY_F6, 0x7003F},
    {KEY_F7, 0x70040},          {KEY_F8, 0x70041},
    {KEY_F9, 0x70042},          {KEY_F10, 0x70043},
    {KEY_NUMLOCK, 0x70053},     {KEY_SCROLLLOCK, 0x70047},
    {KEY_KP7, 0x7005F},         {KEY_KP8, 0x70060},
    {KEY_KP9, 0x70061},         {KEY_KPMINUS, 0x70056},
    {KEY_KP4, 0x7005C},         {KEY_KP5, 0x7005D},
    {KEY_KP6, 0x7005E},         {KEY_KPPLUS, 0x70057},
    {KEY_KP1, 0x70059},         {KEY_KP2, 0x7005A},
    {KEY_KP3, 0x7005B},         {KEY_KP0, 0x70062},
    {KEY_KPDOT, 0x70063},       {KEY_ZENKAKUHANKAKU, 0x70094},
    {KEY_102ND, 0x70064},       {KEY_F11, 0x70044},
    {KEY_F12, 0x70045},         {KEY_RO, 0x70087},
    {KEY_KATAKANA, 0x70092},    {KEY_HIRAGANA, 0x70093},
    {KEY_HENKAN, 0x7008A},      {KEY_KATAKANAHIRAGANA, 0x70088},
    {KEY_MUHENKAN, 0x7008B},    {KEY_KPJPCOMMA, 0x7008C},
    {KEY_KPENTER, 0x70058},     {KEY_RIGHTCTRL, 0x700E4},
    {KEY_KPSLASH, 0x70054},     {KEY_SYSRQ, 0x70046},
    {KEY_RIGHTALT, 0x700E6},    {KEY_HOME, 0x7004A},
    {KEY_UP, 0x70052},          {KEY_PAGEUP, 0x7004B},
    {KEY_LEFT, 0x70050},        {KEY_RIGHT, 0x7004F},
    {KEY_END, 0x7004D},         {KEY_DOWN, 0x70051},
    {KEY_PAGEDOWN, 0x7004E},    {KEY_INSERT, 0x70049},
    {KEY_DELETE, 0x7004C},      {KEY_MUTE, 0x7007F},
    {KEY_VOLUMEDOWN, 0x70081},  {KEY_VOLUMEUP, 0x70080},
    {KEY_POWER, 0x70066},       {KEY_KPEQUAL, 0x70067},
    {KEY_PAUSE, 0x70048},       {KEY_KPCOMMA, 0x70085},
    {KEY_HANGEUL, 0x70090},     {KEY_HANJA, 0x70091},
    {KEY_YEN, 0x70089},         {KEY_LEFTMETA, 0x700E3},
    {KEY_RIGHTMETA, 0x700E7},   {KEY_COMPOSE, 0x70065},
    {KEY_STOP, 0x70078},        {KEY_AGAIN, 0x70079},
    {KEY_PROPS, 0x70076},       {KEY_UNDO, 0x7007A},
    {KEY_FRONT, 0x70077},       {KEY_COPY, 0x7007C},
    {KEY_OPEN, 0x70074},        {KEY_PASTE, 0x7007D},
    {KEY_FIND, 0x7007E},        {KEY_CUT, 0x7007B},
    {KEY_HELP, 0x70075},        {KEY_CALC, 0xC0192},
    {KEY_FILE, 0xC0194},        {KEY_MAIL, 0xC018A},
    {KEY_KPLEFTPAREN, 0x700B6}, {KEY_KPRIGHTPAREN, 0x700B7},
    {KEY_F13, 0x70068},         {KEY_F14, 0x70069},
    {KEY_F15, 0x7006A},         {KEY_F16, 0x7006B},
    {KEY_F17, 0x7006C},         {KEY_F18, 0x7006D},
    {KEY_F19, 0x7006E},         {KEY_F20, 0x7006F},
    {KEY_F21, 0x70070},         {KEY_F22, 0x70071},
    {KEY_F23, 0x70072},         {KEY_F24, 0x70073},
    {KEY_CALENDAR, 0xC018E},    {KEY_WORDPROCESSOR, 0xC0184},
    {KEY_SPREADSHEET, 0xC0186},
}};

// "1" to "9" then "0": the digit row and the keypad list zero last, as the keys sit.
QString digitAt(int index) {
    // Index 0 gives "1", index 8 gives "9", and index 9 gives 10 % 10, which is "0".
    return QString::number((index + 1) % 10);
}

std::vector<KeyboardMapper::Entry> buildTable() {
    std::vector<KeyboardMapper::Entry> table;
    // 26 letters, 2 x 10 digits, 2 x 12 F keys and the 71 named keys make 141. The number only
    // saves reallocations, but it should follow when keys are added.
    table.reserve(141);
    for (int i = 0; i < 26; ++i) {
        const QChar letter(u'A' + i);
        // Runs from 0x70004 for A to 0x7001D for Z. The shown name is the capital, the stored name
        // the small letter, so a lookup by the stored name "A" finds nothing.
        table.emplace_back(0x70004 + i, KeyNames{QString(letter), QString(letter.toLower())});
    }
    for (int i = 0; i < 10; ++i) {
        // Both digit blocks put zero at the end, which is why they can share an index: i = 9 gives
        // 0x70027 for "0" and 0x70062 for "KP_0".
        table.emplace_back(0x7001E + i, KeyNames{digitAt(i), digitAt(i)});
        const QString keypad = u"KP_"_s + digitAt(i);
        table.emplace_back(0x70059 + i, KeyNames{keypad, keypad});
    }
    // The F keys lie in two separate ranges: i = 0 adds F1 at 0x7003A and F13 at 0x70068, i = 11
    // adds F12 at 0x70045 and F24 at 0x70073.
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
    // getPhysicalKeyNames searches this table by halving, so it has to ascend by code. The loops
    // above add the ranges interleaved and out of order. No code occurs twice, so an unstable sort
    // gives a definite result.
    std::sort(table.begin(), table.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    return table;
}

QStringList buildOrder() {
    // The index in this list is the sort position, so the modifiers come first and a shortcut
    // reads "Ctrl, Shift, A" however it was pressed. Entries are display names, which means left
    // and right modifiers share one place. Inserting a name shifts everything after it.
    QStringList order{u"Ctrl"_s,   u"Super"_s,     u"Alt"_s,  u"Shift"_s,   u"Return"_s,
                      u"Escape"_s, u"BackSpace"_s, u"Tab"_s,  u"space"_s,   u"→"_s,
                      u"←"_s,      u"↓"_s,         u"↑"_s,    u"Print"_s,   u"ScrollLock"_s,
                      u"Pause"_s,  u"Insert"_s,    u"Home"_s, u"Page_Up"_s, u"Delete"_s,
                      u"End"_s,    u"Page_Down"_s};
    // Only F1 to F12 get a place, at positions 22 to 33. F13 to F24 and the keypad digits are not
    // listed and are handled as unknown names by positionOf.
    for (int i = 1; i <= 12; ++i) {
        order.append(u"F"_s + QString::number(i));
    }
    order.append(
        {u"-"_s, u"="_s, u"["_s, u"]"_s, u"\\"_s, u";"_s, u"'"_s, u"`"_s, u","_s, u"."_s, u"/"_s});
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
    // Negative when this key sorts first: Ctrl at 0 against Shift at 3 gives -3. Zero means the
    // same position, not the same key: Control_L and Control_R compare as 0, and so do two keys
    // that are both missing from the order. Positions are small, so the subtraction cannot
    // overflow.
    return KeyboardMapper::positionOf(displayName) - KeyboardMapper::positionOf(other.displayName);
}

const std::vector<KeyboardMapper::Entry>& KeyboardMapper::keyTable() {
    // Built once, on the first call; initialisation of a local static is thread-safe, and the
    // returned reference stays valid from then on.
    static const std::vector<Entry> table = buildTable();
    return table;
}

const QStringList& KeyboardMapper::keyOrder() {
    static const QStringList order = buildOrder();
    return order;
}

int KeyboardMapper::positionOf(const QString& displayName) {
    // Inverts the order list into a hash, so that the comparisons made while sorting need no
    // search through the list.
    static const QHash<QString, int> positions = [] {
        QHash<QString, int> result;
        const QStringList& order = keyOrder();
        for (int i = 0; i < order.size(); ++i) {
            result.insert(order[i], i);
        }
        // Has to come after the loop, because it copies the positions the brackets received there:
        // 36 for "[" and 37 for "]".
        result.insert(legacyKeys()[0].displayName, result.value(u"["_s));
        result.insert(legacyKeys()[1].displayName, result.value(u"]"_s));
        return result;
    }();
    // A name without a place gets -1 and so sorts before Ctrl, which has position 0.
    return positions.value(displayName, -1);
}

std::optional<KeyNames> KeyboardMapper::getPhysicalKeyNames(quint32 code) {
    const std::vector<Entry>& table = keyTable();
    const auto it = std::lower_bound(table.begin(), table.end(), code,
                                     [](const Entry& entry, quint32 c) { return entry.first < c; });
    // The search stops at the first entry that is not below the code, which need not be the code
    // itself: 0x70032 is not in the table and lands on 0x70033, so equality has to be checked.
    if (it == table.end() || it->first != code) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<KeyNames> KeyboardMapper::getPhysicalKeyNamesByRealName(const QString& name) {
    // Two stored names occur under two codes, "backslash" and "Num_Lock". The entry with the lower
    // code is returned, but both carry the same display name, so the result does not depend on
    // which one is found.
    for (const Entry& entry : keyTable()) {
        if (entry.second.realName == name) {
            return entry.second;
        }
    }
    // Tried only after the table, which does not contain these names. They can therefore be
    // reached from a stored shortcut but not from a key code.
    for (const KeyNames& key : legacyKeys()) {
        if (key.realName == name) {
            return key;
        }
    }
    return std::nullopt;
}

void KeyboardMapper::sortKeys(std::vector<KeyNames>& keys) {
    // The sort is stable so that keys at the same position, such as the left and right Ctrl or
    // several unlisted keys, keep the order in which they came.
    std::stable_sort(keys.begin(), keys.end(), [](const KeyNames& left, const KeyNames& right) {
        return left.compareTo(right) < 0;
    });
}

std::vector<std::optional<KeyNames>> KeyboardMapper::keysOfShortcut(const QString& shortcut) {
    std::vector<std::optional<KeyNames>> keys;
    // Each part keeps its slot, with an absent value for an unknown name: "Control_L+foo+c" gives
    // three slots with the middle one absent. An empty text still splits into one empty part and
    // so gives one absent slot. Splitting at the plus sign is unambiguous because no stored name
    // contains one.
    for (const QString& part : shortcut.split(u'+')) {
        keys.push_back(getPhysicalKeyNamesByRealName(part));
    }
    return keys;
}

std::vector<KeyNames> KeyboardMapper::recordedKeys(const QString& shortcut) {
    std::vector<KeyNames> keys;
    for (const std::optional<KeyNames>& key : keysOfShortcut(shortcut)) {
        // Drops unknown names and repeats, after which the rest is sorted: "c+Control_L+c" becomes
        // Control_L, c. An empty text leaves an empty list.
        if (key && std::find(keys.begin(), keys.end(), *key) == keys.end()) {
            keys.push_back(*key);
        }
    }
    sortKeys(keys);
    return keys;
}

QString KeyboardMapper::shortcutOf(const std::vector<KeyNames>& keys) {
    QStringList names;
    // Joins the keys in the order given and does not sort them, so callers that want the usual
    // order have to sort first, as recordedKeys does. An empty list gives an empty text.
    for (const KeyNames& key : keys) {
        names << key.realName;
    }
    return names.join(u'+');
}

const std::vector<std::pair<quint32, quint32>>& KeyboardMapper::evdevTable() {
    // A copy of the constant array as a vector; usageOfEvdevCode searches the array itself.
    static const std::vector<std::pair<quint32, quint32>> table(evdevUsages.begin(),
                                                                evdevUsages.end());
    return table;
}

std::optional<quint32> KeyboardMapper::usageOfEvdevCode(quint32 evdevCode) {
    // Searches by halving, so a new entry in evdevUsages has to go where its event code belongs,
    // not at the end; out of order, it or its neighbours could be missed. KEY_A, for example, is
    // found with usage 0x70004, while a code that is not listed is absent.
    const auto it = std::lower_bound(
        evdevUsages.begin(), evdevUsages.end(), evdevCode,
        [](const std::pair<quint32, quint32>& entry, quint32 code) { return entry.first < code; });
    if (it == evdevUsages.end() || it->first != evdevCode) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<quint32> KeyboardMapper::usageOfNativeScanCode(quint32 nativeScanCode) {
    // XKB key codes are the kernel's event codes moved up by a fixed offset. Smaller values are
    // turned away first, because the unsigned subtraction would wrap round to a huge number.
    if (nativeScanCode < xkbKeycodeOffset) {
        return std::nullopt;
    }
    return usageOfEvdevCode(nativeScanCode - xkbKeycodeOffset);
}
