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
    // The first key, in code order, whose keysym name is exactly name (case-sensitive).
    static std::optional<KeyNames> getPhysicalKeyNamesByRealName(const QString& name);
    // Orders the keys of a shortcut by their position; keys of equal position keep their order.
    static void sortKeys(std::vector<KeyNames>& keys);

    // Position of a display name in the key order, -1 when it is not listed.
    static int positionOf(const QString& displayName);
    // Every known key, ascending by code.
    static const std::vector<Entry>& keyTable();
    // The display names in shortcut order.
    static const QStringList& keyOrder();
};
