#pragma once

// Header-only: key events as an X11 (or Wayland) keyboard makes them, for tests of controls
// that read physical keys.

#include "utils/keyboard_mapper.h"

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

// Sends key presses and releases that carry the native scan code a real keyboard gives: the
// xkb keycode, which is the Linux input event code plus 8. Keys are named by their keysym
// name from the key table ("Control_L", "t", "Tab"), or as "#<scan code>" for a raw code.
// Modifier state is tracked across calls like a keyboard's; events go to the focus widget.
class NativeKeyboard {
public:
    // The scan code of a key; 0 for a name the key table does not know.
    static quint32 scanCodeOf(const QString& key) {
        if (key.startsWith(u'#')) {
            return key.mid(1).toUInt();
        }
        const KeyboardMapper::Entry* entry = nullptr;
        for (const KeyboardMapper::Entry& candidate : KeyboardMapper::keyTable()) {
            if (candidate.second.realName == key) {
                entry = &candidate;
                break;
            }
        }
        if (!entry) {
            return 0;
        }
        for (const auto& [evdev, usage] : KeyboardMapper::evdevTable()) {
            if (usage == entry->first) {
                return evdev + KeyboardMapper::xkbKeycodeOffset;
            }
        }
        return 0;
    }

    // The Qt key code the platform would report for the key (with Shift held for Tab).
    int qtKeyOf(const QString& key) const {
        if (key.size() == 1 && key.at(0).isLower()) {
            return Qt::Key_A + (key.at(0).unicode() - u'a');
        }
        if (key.size() == 1 && key.at(0).isDigit()) {
            return Qt::Key_0 + (key.at(0).unicode() - u'0');
        }
        static const QHash<QString, int> named{
            {QStringLiteral("Control_L"), Qt::Key_Control},
            {QStringLiteral("Control_R"), Qt::Key_Control},
            {QStringLiteral("Shift_L"), Qt::Key_Shift},
            {QStringLiteral("Shift_R"), Qt::Key_Shift},
            {QStringLiteral("Alt_L"), Qt::Key_Alt},
            {QStringLiteral("Alt_R"), Qt::Key_Alt},
            {QStringLiteral("Super_L"), Qt::Key_Super_L},
            {QStringLiteral("Super_R"), Qt::Key_Super_R},
            {QStringLiteral("Return"), Qt::Key_Return},
            {QStringLiteral("Escape"), Qt::Key_Escape},
            {QStringLiteral("BackSpace"), Qt::Key_Backspace},
            {QStringLiteral("space"), Qt::Key_Space},
            {QStringLiteral("Delete"), Qt::Key_Delete},
            {QStringLiteral("bracketleft"), Qt::Key_BracketLeft},
            {QStringLiteral("bracketright"), Qt::Key_BracketRight},
            {QStringLiteral("F2"), Qt::Key_F2},
        };
        if (key == QStringLiteral("Tab")) {
            return m_modifiers.testFlag(Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab;
        }
        return named.value(key, Qt::Key_unknown);
    }

    void press(const QString& key, bool autoRepeat = false) {
        send(QEvent::KeyPress, key, autoRepeat);
    }
    void release(const QString& key) { send(QEvent::KeyRelease, key, false); }
    // Presses the keys in order, then releases them in reverse order.
    void chord(const QStringList& keys) {
        for (const QString& key : keys) {
            press(key);
        }
        for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
            release(*it);
        }
    }

    // Whether the focus widget claimed the last press's shortcut override (so that no shortcut
    // of the window could take it).
    bool lastOverrideAccepted() const { return m_overrideAccepted; }

private:
    static Qt::KeyboardModifier modifierOf(int qtKey) {
        switch (qtKey) {
        case Qt::Key_Control:
            return Qt::ControlModifier;
        case Qt::Key_Shift:
            return Qt::ShiftModifier;
        case Qt::Key_Alt:
            return Qt::AltModifier;
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return Qt::MetaModifier;
        default:
            return Qt::NoModifier;
        }
    }

    void send(QEvent::Type type, const QString& key, bool autoRepeat) {
        QWidget* target = QApplication::focusWidget();
        if (!target) {
            return;
        }
        const int qtKey = qtKeyOf(key);
        const Qt::KeyboardModifier modifier = modifierOf(qtKey);
        if (type == QEvent::KeyPress && modifier != Qt::NoModifier) {
            m_modifiers |= modifier;
        }
        const quint32 scanCode = scanCodeOf(key);
        if (type == QEvent::KeyPress) {
            QKeyEvent override(QEvent::ShortcutOverride, qtKey, m_modifiers, scanCode, 0, 0,
                               QString(), autoRepeat);
            override.ignore();
            QApplication::sendEvent(target, &override);
            m_overrideAccepted = override.isAccepted();
        }
        QKeyEvent event(type, qtKey, m_modifiers, scanCode, 0, 0, QString(), autoRepeat);
        QApplication::sendEvent(target, &event);
        if (type == QEvent::KeyRelease && modifier != Qt::NoModifier) {
            m_modifiers &= ~Qt::KeyboardModifiers(modifier);
        }
    }

    Qt::KeyboardModifiers m_modifiers;
    bool m_overrideAccepted = false;
};
