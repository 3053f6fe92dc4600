#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

// The two names of a physical key: the short one on the key chip, and the X keysym name that
// goes into stored shortcut strings and from there to the desktop's gesture daemon.
class KeyNames {
public:
    QString displayName;
    QString realName;

    // This key's position in the shortcut key order minus the other's: negative when this key is
    // listed first. Keys outside the order have position -1, so they lead.
    int compareTo(const KeyNames& other) const;

    bool operator==(const KeyNames& other) const = default;
};

// Physical keys are named by their USB HID usage code (usage page << 16 | usage id).
class KeyboardMapper {
public:
    using Entry = std::pair<quint32, KeyNames>;

    static std::optional<KeyNames> getPhysicalKeyNames(quint32 code);
    // The first key, in code order, whose keysym name is exactly name (case-sensitive). Names
    // that older versions stored for keys now named otherwise are still found, so that stored
    // shortcuts keep their keys.
    static std::optional<KeyNames> getPhysicalKeyNamesByRealName(const QString& name);
    // Orders the keys of a shortcut by their position; keys of equal position keep their order.
    static void sortKeys(std::vector<KeyNames>& keys);

    // Position of a display name in the key order, -1 when it is not listed.
    static int positionOf(const QString& displayName);
    // Every known key, ascending by code.
    static const std::vector<Entry>& keyTable();
    // The display names in shortcut order.
    static const QStringList& keyOrder();

    // Shortcut strings: keysym names joined with "+".
    //
    // One entry per part of the string, absent for a part that names no key ("" is one such
    // part): what a stored shortcut shows, chip by chip.
    static std::vector<std::optional<KeyNames>> keysOfShortcut(const QString& shortcut);
    // The keys a shortcut records: the parts that name a key, without repeats, in key order.
    static std::vector<KeyNames> recordedKeys(const QString& shortcut);
    // The keys' keysym names joined with "+"; "" for none.
    static QString shortcutOf(const std::vector<KeyNames>& keys);

    // Platform key codes.
    //
    // The USB HID usage of a Linux input event code (linux/input-event-codes.h), as the kernel
    // assigns it; absent for codes no keyboard usage produces.
    static std::optional<quint32> usageOfEvdevCode(quint32 evdevCode);
    // The USB HID usage of the native scan code of a key event under X11 or Wayland, which is
    // the xkb keycode: the Linux input event code plus 8.
    static std::optional<quint32> usageOfNativeScanCode(quint32 nativeScanCode);
    // Every Linux input event code with its usage, ascending by input event code.
    static const std::vector<std::pair<quint32, quint32>>& evdevTable();
    static constexpr quint32 xkbKeycodeOffset = 8;
};
