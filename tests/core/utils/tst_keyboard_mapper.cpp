/*
 * Checks the way from a key press to a stored shortcut: a native scan code becomes a usage code,
 * the usage code leads to a KeyNames, and a list of positions sorts the keys. KeyNames pairs the
 * text shown on a chip with the keysym name that shortcuts are stored by. Several keys can show
 * the same chip, such as left and right Ctrl, and the position depends on the chip, so equal
 * position does not mean equal key. Some tests walk whole tables, while the data-driven ones pick
 * range ends, gaps and special cases.
 */
#include "utils/keyboard_mapper.h"

#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Keeps the order and the repeats of the input, since the sorting tests depend on both. An unknown
// name ends the run, because it is a mistake in the test data and not a result to compare.
std::vector<KeyNames> keysByRealName(const QStringList& realNames) {
    std::vector<KeyNames> keys;
    for (const QString& name : realNames) {
        const auto key = KeyboardMapper::getPhysicalKeyNamesByRealName(name);
        if (!key) {
            qFatal("unknown keysym name in test data");
        }
        keys.push_back(*key);
    }
    return keys;
}

} // namespace

class TstKeyboardMapper : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tableIsCompleteAndAscending();
    void namesByCode_data();
    void namesByCode();
    void unknownCodesHaveNoNames_data();
    void unknownCodesHaveNoNames();
    void namesByRealName_data();
    void namesByRealName();
    void sharedEntriesAreEqual();
    void orderList();
    void compareTo();
    void sortKeys_data();
    void sortKeys();
    void bracketKeys();
    void shortcutStrings_data();
    void shortcutStrings();
    void evdevTableIsAscendingAndReachesTheKeyTable();
    void nativeScanCodes_data();
    void nativeScanCodes();
};

// Strictly ascending codes also rule out a code listed twice. The second loop then looks up each
// entry, so the lookup and the table cannot drift apart.
void TstKeyboardMapper::tableIsCompleteAndAscending() {
    const auto& table = KeyboardMapper::keyTable();
    QCOMPARE(table.size(), 141U);
    for (std::size_t i = 1; i < table.size(); ++i) {
        QVERIFY2(table[i - 1].first < table[i].first, qPrintable(QString::number(i)));
    }
    for (const auto& [code, names] : table) {
        QCOMPARE(KeyboardMapper::getPhysicalKeyNames(code), std::optional<KeyNames>(names));
    }
}

// The rows take both ends of the runs of consecutive codes, so a shifted or missing entry shows
// up: A to Z is 0x70004 to 0x7001D, 25 steps, and F13 to F24 is 0x70068 to 0x70073, 11 steps.
void TstKeyboardMapper::namesByCode_data() {
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("realName");
    QTest::newRow("A") << 0x70004U << u"A"_s << u"a"_s;
    QTest::newRow("Z") << 0x7001DU << u"Z"_s << u"z"_s;
    QTest::newRow("1") << 0x7001EU << u"1"_s << u"1"_s;
    // The digits run from 1 to 9 and then 0, so 0 is at 0x7001E + 9 = 0x70027.
    QTest::newRow("0 after 9") << 0x70027U << u"0"_s << u"0"_s;
    QTest::newRow("Return") << 0x70028U << u"Return"_s << u"Return"_s;
    QTest::newRow("minus") << 0x7002DU << u"-"_s << u"minus"_s;
    QTest::newRow("left bracket") << 0x7002FU << u"["_s << u"bracketleft"_s;
    QTest::newRow("right bracket") << 0x70030U << u"]"_s << u"bracketright"_s;
    QTest::newRow("backslash") << 0x70031U << u"\\"_s << u"backslash"_s;
    QTest::newRow("F1") << 0x7003AU << u"F1"_s << u"F1"_s;
    QTest::newRow("F12") << 0x70045U << u"F12"_s << u"F12"_s;
    QTest::newRow("right arrow") << 0x7004FU << u"→"_s << u"Right"_s;
    QTest::newRow("KP_1") << 0x70059U << u"KP_1"_s << u"KP_1"_s;
    QTest::newRow("KP_0") << 0x70062U << u"KP_0"_s << u"KP_0"_s;
    // The keypad key shows the same chip as the period key but keeps its own keysym.
    QTest::newRow("KP_Decimal") << 0x70063U << u"."_s << u"KP_Decimal"_s;
    QTest::newRow("F13") << 0x70068U << u"F13"_s << u"F13"_s;
    QTest::newRow("F24") << 0x70073U << u"F24"_s << u"F24"_s;
    QTest::newRow("kana_RO") << 0x70087U << u"KanaRo"_s << u"kana_RO"_s;
    QTest::newRow("left Ctrl") << 0x700E0U << u"Ctrl"_s << u"Control_L"_s;
    QTest::newRow("right Super") << 0x700E7U << u"Super"_s << u"Super_R"_s;
    QTest::newRow("consumer page") << 0xC0194U << u"XF86Launch1"_s << u"XF86Launch1"_s;
}

void TstKeyboardMapper::namesByCode() {
    QFETCH(quint32, code);
    QFETCH(QString, displayName);
    QFETCH(QString, realName);
    QCOMPARE(KeyboardMapper::getPhysicalKeyNames(code),
             std::optional<KeyNames>(KeyNames{displayName, realName}));
}

// Gaps inside the table and codes just outside a run: 0x70003 lies one before A and 0x700E8 one
// after right Super. A lookup that returned the nearest entry would fail here.
void TstKeyboardMapper::unknownCodesHaveNoNames_data() {
    QTest::addColumn<quint32>("code");
    QTest::newRow("0x70032") << 0x70032U;
    QTest::newRow("0x70066") << 0x70066U;
    QTest::newRow("0x70074") << 0x70074U;
    QTest::newRow("0x7007E") << 0x7007EU;
    QTest::newRow("before A") << 0x70003U;
    QTest::newRow("after right Super") << 0x700E8U;
    QTest::newRow("between consumer keys") << 0xC0185U;
    QTest::newRow("after last") << 0xC0195U;
    // The id of A without its page 0x70000: the whole code has to match, not just the low 16 bits.
    QTest::newRow("usage id without page") << 0x04U;
}

void TstKeyboardMapper::unknownCodesHaveNoNames() {
    QFETCH(quint32, code);
    QCOMPARE(KeyboardMapper::getPhysicalKeyNames(code), std::nullopt);
}

// The name has to match exactly, including case, and only the keysym name counts, not the text on
// the chip.
void TstKeyboardMapper::namesByRealName_data() {
    QTest::addColumn<QString>("realName");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("displayName");
    QTest::newRow("backslash") << u"backslash"_s << true << u"\\"_s;
    QTest::newRow("capitalised backslash") << u"Backslash"_s << false << QString();
    QTest::newRow("letter") << u"t"_s << true << u"T"_s;
    QTest::newRow("upper-case letter") << u"T"_s << false << QString();
    QTest::newRow("right modifier") << u"Control_R"_s << true << u"Ctrl"_s;
    QTest::newRow("keypad decimal") << u"KP_Decimal"_s << true << u"."_s;
    QTest::newRow("display name is not a keysym") << u"CapsLock"_s << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("bracket") << u"bracketright"_s << true << u"]"_s;
    // Found by name although no code in the key table leads to it, so that shortcuts stored with
    // this name can still be read; bracketKeys() checks the other side.
    QTest::newRow("stored parenthesis of old") << u"parenleft"_s << true << u"("_s;
    QTest::newRow("stored right parenthesis of old") << u"parenright"_s << true << u")"_s;
}

void TstKeyboardMapper::namesByRealName() {
    QFETCH(QString, realName);
    QFETCH(bool, found);
    QFETCH(QString, displayName);
    const auto key = KeyboardMapper::getPhysicalKeyNamesByRealName(realName);
    QCOMPARE(key.has_value(), found);
    // Without a match the optional is empty and must not be dereferenced.
    if (found) {
        QCOMPARE(key->displayName, displayName);
        QCOMPARE(key->realName, realName);
    }
}

// Two codes can lead to the same pair of names, as 0x70031 and 0x70064 both do for backslash. A
// name therefore does not determine a single code.
void TstKeyboardMapper::sharedEntriesAreEqual() {
    QCOMPARE(KeyboardMapper::getPhysicalKeyNames(0x70031),
             KeyboardMapper::getPhysicalKeyNames(0x70064));
    QCOMPARE(KeyboardMapper::getPhysicalKeyNames(0x70053),
             KeyboardMapper::getPhysicalKeyNames(0x700D8));
    QCOMPARE(KeyboardMapper::getPhysicalKeyNamesByRealName(u"backslash"_s),
             KeyboardMapper::getPhysicalKeyNames(0x70064));
    QCOMPARE(KeyboardMapper::getPhysicalKeyNamesByRealName(u"Num_Lock"_s),
             KeyboardMapper::getPhysicalKeyNames(0x700D8));
    // Same chip, different keysym: not the same key.
    QVERIFY(KeyboardMapper::getPhysicalKeyNames(0x700E0) !=
            KeyboardMapper::getPhysicalKeyNames(0x700E4));
}

// Fixes the layout by index: modifiers from 0, arrows from 9, F1 to F12 at 22 to 33, punctuation
// from 34 to 44, letters at 45 to 70 and digits at 71 to 80 with 0 last. Inserting a name shifts
// everything after it, and the positions used in compareTo() and bracketKeys() with it.
void TstKeyboardMapper::orderList() {
    const QStringList& order = KeyboardMapper::keyOrder();
    QCOMPARE(order.size(), 81);
    // The set is as large as the list, so no name occurs twice and each has one position.
    QCOMPARE(QSet<QString>(order.begin(), order.end()).size(), 81);
    QCOMPARE(order.mid(0, 4), (QStringList{u"Ctrl"_s, u"Super"_s, u"Alt"_s, u"Shift"_s}));
    QCOMPARE(order.mid(9, 4), (QStringList{u"→"_s, u"←"_s, u"↓"_s, u"↑"_s}));
    QCOMPARE(order.at(22), u"F1"_s);
    QCOMPARE(order.at(33), u"F12"_s);
    QCOMPARE(order.mid(34, 4), (QStringList{u"-"_s, u"="_s, u"["_s, u"]"_s}));
    QCOMPARE(order.at(38), u"\\"_s);
    QCOMPARE(order.at(44), u"/"_s);
    QCOMPARE(order.at(45), u"A"_s);
    QCOMPARE(order.at(70), u"Z"_s);
    QCOMPARE(order.at(71), u"1"_s);
    QCOMPARE(order.at(80), u"0"_s);
    // Every listed name is a chip some key actually shows.
    QSet<QString> displayNames;
    for (const auto& entry : KeyboardMapper::keyTable()) {
        displayNames.insert(entry.second.displayName);
    }
    for (const QString& name : order) {
        QVERIFY2(displayNames.contains(name), qPrintable(name));
    }
}

// The result is the difference of the two positions, not just a sign: Ctrl is at 0 and Alt at 2,
// which gives -2. A chip missing from the list counts as -1, so Menu against Ctrl is -1 - 0 = -1
// and comes first.
void TstKeyboardMapper::compareTo() {
    // Dereferences without a check, so only codes from the key table may be passed.
    const auto key = [](quint32 code) { return *KeyboardMapper::getPhysicalKeyNames(code); };
    QCOMPARE(key(0x700E0).compareTo(key(0x700E2)), -2); // Ctrl before Alt
    QCOMPARE(key(0x700E2).compareTo(key(0x700E0)), 2);
    QCOMPARE(key(0x700E0).compareTo(key(0x700E4)), 0);  // left and right Ctrl
    // Zero means the same position only; these two keys have different real names.
    QCOMPARE(key(0x70037).compareTo(key(0x70063)), 0);  // period and KP_Decimal
    QCOMPARE(key(0x70065).compareTo(key(0x700E0)), -1); // Menu is unlisted
    QCOMPARE(key(0x70039).compareTo(key(0x70065)), 0);  // both unlisted
    // The digit 0 is at 80 and A at 45, so the result is 35.
    QCOMPARE(key(0x70027).compareTo(key(0x70004)), 80 - 45);
}

void TstKeyboardMapper::sortKeys_data() {
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("T, Alt, Ctrl") << QStringList{u"t"_s, u"Alt_L"_s, u"Control_L"_s}
                                  << QStringList{u"Control_L"_s, u"Alt_L"_s, u"t"_s};
    QTest::newRow("Menu leads") << QStringList{u"Menu"_s, u"Control_L"_s}
                                << QStringList{u"Menu"_s, u"Control_L"_s};
    // Three keys are unlisted and share position -1, so they move ahead of a at 45 and keep their
    // order among themselves.
    QTest::newRow("unlisted move to the front")
        << QStringList{u"a"_s, u"Caps_Lock"_s, u"F13"_s, u"Num_Lock"_s}
        << QStringList{u"Caps_Lock"_s, u"F13"_s, u"Num_Lock"_s, u"a"_s};
    QTest::newRow("modifiers") << QStringList{u"Shift_L"_s, u"Alt_L"_s, u"Super_L"_s,
                                              u"Control_L"_s}
                               << QStringList{u"Control_L"_s, u"Super_L"_s, u"Alt_L"_s,
                                              u"Shift_L"_s};
    // Both Ctrl keys have position 0, so only a stable sort leaves the right one first, as it was
    // entered.
    QTest::newRow("equal positions keep their order")
        << QStringList{u"Control_R"_s, u"Shift_L"_s, u"Control_L"_s}
        << QStringList{u"Control_R"_s, u"Control_L"_s, u"Shift_L"_s};
    QTest::newRow("period and KP_Decimal") << QStringList{u"KP_Decimal"_s, u"comma"_s, u"period"_s}
                                           << QStringList{u"comma"_s, u"KP_Decimal"_s, u"period"_s};
    QTest::newRow("groups") << QStringList{u"0"_s,    u"z"_s,  u"slash"_s, u"F12"_s,
                                           u"Home"_s, u"Up"_s, u"Tab"_s}
                            << QStringList{u"Tab"_s,   u"Up"_s, u"Home"_s, u"F12"_s,
                                           u"slash"_s, u"z"_s,  u"0"_s};
    // The positions are 35 for =, 36 and 37 for the brackets and 44 for the slash.
    QTest::newRow("brackets among the punctuation")
        << QStringList{u"slash"_s, u"bracketright"_s, u"equal"_s, u"bracketleft"_s}
        << QStringList{u"equal"_s, u"bracketleft"_s, u"bracketright"_s, u"slash"_s};
    QTest::newRow("parentheses of old sort where the brackets do")
        << QStringList{u"a"_s, u"parenright"_s, u"Control_L"_s, u"parenleft"_s, u"minus"_s}
        << QStringList{u"Control_L"_s, u"minus"_s, u"parenleft"_s, u"parenright"_s, u"a"_s};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

// Compares real names, because display names would hide a swap of left and right Ctrl.
void TstKeyboardMapper::sortKeys() {
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    std::vector<KeyNames> keys = keysByRealName(input);
    KeyboardMapper::sortKeys(keys);
    QStringList sorted;
    for (const KeyNames& key : keys) {
        sorted.append(key.realName);
    }
    QCOMPARE(sorted, expected);
}

void TstKeyboardMapper::bracketKeys() {
    // [ and ] are what the keys type; the desktop reads "parenleft" as Shift+9.
    QCOMPARE(KeyboardMapper::getPhysicalKeyNames(0x7002F)->realName, u"bracketleft"_s);
    QCOMPARE(KeyboardMapper::getPhysicalKeyNames(0x70030)->realName, u"bracketright"_s);
    // No key press may produce the parenthesis names; they are reachable by name only.
    for (const auto& entry : KeyboardMapper::keyTable()) {
        QVERIFY(entry.second.realName != u"parenleft"_s);
        QVERIFY(entry.second.realName != u"parenright"_s);
    }
    const KeyNames left = *KeyboardMapper::getPhysicalKeyNamesByRealName(u"parenleft"_s);
    QCOMPARE(left.compareTo(*KeyboardMapper::getPhysicalKeyNames(0x7002F)), 0);
    // The same positions as [ and ], although orderList() finds just the brackets at 36 and 37, so
    // an old shortcut sorts as one with brackets does.
    QCOMPARE(KeyboardMapper::positionOf(u"("_s), 36);
    QCOMPARE(KeyboardMapper::positionOf(u")"_s), 37);
}

// Each row follows one stored text in two directions: the chips keep the stored order, repeats and
// gaps, while the recorded text is sorted and cleaned up.
void TstKeyboardMapper::shortcutStrings_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("chips");
    QTest::addColumn<QString>("recorded");
    // Splitting an empty text still gives one part, hence one chip without a name, but nothing is
    // recorded.
    QTest::newRow("empty") << QString() << QStringList{QString()} << QString();
    QTest::newRow("ordered") << u"Control_L+Alt_L+t"_s << QStringList{u"Ctrl"_s, u"Alt"_s, u"T"_s}
                             << u"Control_L+Alt_L+t"_s;
    // Shown as stored, T before Ctrl, yet recorded with Ctrl first, since its position 0 is lower
    // than that of T.
    QTest::newRow("out of order") << u"t+Control_L"_s << QStringList{u"T"_s, u"Ctrl"_s}
                                  << u"Control_L+t"_s;
    // The unknown part stays as an empty chip, so the others keep their places; recording drops
    // it.
    QTest::newRow("an unknown name")
        << u"Control_L+nothing"_s << QStringList{u"Ctrl"_s, QString()} << u"Control_L"_s;
    // Recording keeps one of two identical keys. The next row shows that this goes by key and not
    // by chip, as both Ctrl keys remain.
    QTest::newRow("a key twice") << u"t+t"_s << QStringList{u"T"_s, u"T"_s} << u"t"_s;
    QTest::newRow("left and right Ctrl")
        << u"Control_R+Control_L"_s << QStringList{u"Ctrl"_s, u"Ctrl"_s}
        << u"Control_R+Control_L"_s;
    QTest::newRow("parenthesis of old")
        << u"Control_L+parenleft"_s << QStringList{u"Ctrl"_s, u"("_s} << u"Control_L+parenleft"_s;
}

void TstKeyboardMapper::shortcutStrings() {
    QFETCH(QString, stored);
    QFETCH(QStringList, chips);
    QFETCH(QString, recorded);
    QStringList shown;
    for (const std::optional<KeyNames>& key : KeyboardMapper::keysOfShortcut(stored)) {
        shown << (key ? key->displayName : QString());
    }
    QCOMPARE(shown, chips);
    // Goes from text to keys and back to text, so this covers parsing, sorting and joining
    // together.
    QCOMPARE(KeyboardMapper::shortcutOf(KeyboardMapper::recordedKeys(stored)), recorded);
}

void TstKeyboardMapper::evdevTableIsAscendingAndReachesTheKeyTable() {
    const auto& table = KeyboardMapper::evdevTable();
    QSet<quint32> usages;
    // Starts at 0 because the first entry has to be looked up too; only the comparison with the
    // predecessor needs the check for i > 0.
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) {
            QVERIFY2(table[i - 1].first < table[i].first, qPrintable(QString::number(i)));
        }
        QCOMPARE(KeyboardMapper::usageOfEvdevCode(table[i].first),
                 std::optional<quint32>(table[i].second));
        // Gathers the usage codes that some event code leads to, for the reverse check below.
        usages.insert(table[i].second);
    }
    // Every key of the table can be pressed, except the keypad's Clear (0x700D8), which the
    // kernel turns into the code of Delete.
    for (const auto& [code, names] : KeyboardMapper::keyTable()) {
        if (code != 0x700D8) {
            QVERIFY2(usages.contains(code), qPrintable(QString::number(code, 16)));
        }
    }
}

void TstKeyboardMapper::nativeScanCodes_data() {
    QTest::addColumn<quint32>("scanCode");
    QTest::addColumn<QString>("realName");
    // X11 keycodes of a pc105 keyboard: Linux input event codes + 8.
    QTest::newRow("left Ctrl") << 37U << u"Control_L"_s;
    QTest::newRow("right Ctrl") << 105U << u"Control_R"_s;
    QTest::newRow("left Alt") << 64U << u"Alt_L"_s;
    QTest::newRow("right Alt") << 108U << u"Alt_R"_s;
    QTest::newRow("left Super") << 133U << u"Super_L"_s;
    QTest::newRow("t") << 28U << u"t"_s;
    QTest::newRow("[") << 34U << u"bracketleft"_s;
    QTest::newRow("]") << 35U << u"bracketright"_s;
    QTest::newRow("backslash") << 51U << u"backslash"_s;
    // A different key from the one at 51, yet with the same names, so a shortcut stored with
    // backslash fits both.
    QTest::newRow("less-than of ISO keyboards") << 94U << u"backslash"_s;
    QTest::newRow("Return") << 36U << u"Return"_s;
    QTest::newRow("keypad Enter") << 104U << u"KP_Enter"_s;
    QTest::newRow("Print") << 107U << u"Print"_s;
    QTest::newRow("Menu") << 135U << u"Menu"_s;
    QTest::newRow("mute") << 121U << u"XF86AudioMute"_s;
    QTest::newRow("calculator") << 148U << u"XF86Launch2"_s;
    // 191 - 8 = 183 is the input event code that has to be found in the evdev table.
    QTest::newRow("F13") << 191U << u"F13"_s;
    QTest::newRow("play, not in the table") << 172U << QString();
    // 7 is smaller than the offset of 8, so an unsigned subtraction would wrap to a huge code;
    // this has to end without a key.
    QTest::newRow("below the offset") << 7U << QString();
    QTest::newRow("no scan code") << 0U << QString();
}

// Looks up in two steps, scan code to usage and usage to names. If either finds nothing, the name
// stays empty, which is what the rows without a key expect.
void TstKeyboardMapper::nativeScanCodes() {
    QFETCH(quint32, scanCode);
    QFETCH(QString, realName);
    const std::optional<quint32> usage = KeyboardMapper::usageOfNativeScanCode(scanCode);
    const std::optional<KeyNames> key =
        usage ? KeyboardMapper::getPhysicalKeyNames(*usage) : std::nullopt;
    QCOMPARE(key ? key->realName : QString(), realName);
}

QTEST_GUILESS_MAIN(TstKeyboardMapper)
#include "tst_keyboard_mapper.moc"
