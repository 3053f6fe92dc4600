#pragma once

#include "utils/keyboard_mapper.h"

#include <QHash>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QPainter;

// Records a keyboard shortcut inside a table cell by listening to the physical keys pressed
// while it has the keyboard focus, and shows the recorded keys as chips.
//
// Each key press is turned into its USB HID usage (from the event's native scan code) and
// looked up in the key table; keys outside the table are ignored, a key is recorded once
// (repeats and releases add nothing), and the keys are kept in the table's key order, keys of
// equal position in the order they were pressed. Keys accumulate, pressed together or one after
// another, until a tap on the cell starts again with none. No key reaches the window's
// shortcuts while the cell has the focus.
//
// It asks for the focus when first shown, so that recording starts at once, and hands the
// shortcut string (the keys' keysym names joined with "+") over every time it loses the focus.
// While it records, every key in the table is recorded, Tab and Shift+Tab too. Escape pressed
// on its own stops the recording and keeps what was recorded; Escape held with other keys is
// recorded. Once stopped the cell is an ordinary control: Tab and Shift+Tab move the focus
// on, Enter or Escape ask the owner to finish editing, Space or F2 record a new shortcut.
// Whenever the focus arrives the cell records again; when it arrives by Tab or Shift+Tab, the
// next key starts a new shortcut, and the Tab that brought the focus in is not recorded, even
// when the platform hands its press to the cell. While it records, the box says so: what to
// press while it is empty, how to start over once it holds keys.
class TableCellShortcutListener : public QWidget {
    Q_OBJECT
public:
    using OnComplete = std::function<void(const QString&)>;

    static constexpr qreal boxHeight = 41.28;
    static constexpr int chipsIndent = 5;
    static constexpr QRgb idleBorder = 0xFF565656;

    TableCellShortcutListener(qreal width, const QString& text, OnComplete onComplete,
                              QWidget* parent = nullptr);

    // Whether the cell takes the focus when first shown (the default). A cell that appears
    // while the user works another control with the keyboard leaves the focus there, so that
    // the Tab meant to move into it is not taken for the shortcut's first key.
    void setTakesFocusWhenShown(bool takes) { m_takesFocusWhenShown = takes; }
    // The line the box shows beside its chips while it records; empty otherwise.
    QString hintText() const;

    const std::vector<KeyNames>& keys() const { return _keys; }
    // The recorded keys as a shortcut string.
    QString shortcut() const;
    // The chips' texts, in order.
    QStringList chipTexts() const;
    // Records one key by its USB HID usage; false when nothing was added.
    bool _tryToAddKey(quint32 usage);
    // Starts a new shortcut with no keys, as a tap does.
    void clearKeys();
    // Whether key presses are being recorded (see the class comment).
    bool isRecording() const { return m_recording; }
    // Replaces what receives the shortcut (nothing, for an owner that is going away).
    void setOnComplete(OnComplete onComplete) { m_onComplete = std::move(onComplete); }
    QColor borderColor() const;

    QSize sizeHint() const override;

    // The chips of a shortcut, shared with the table's display cells.
    struct ChipStyle {
        QColor text;
        QColor fill;
        QColor border;
    };
    static int chipsWidth(const QStringList& texts, const QFont& font);
    static void paintChips(QPainter& painter, const QRect& area, const QStringList& texts,
                           const QFont& font, const ChipStyle& style);
    // A key's chip text: its display name, or the text of "str.null" for none.
    static QString chipText(const std::optional<KeyNames>& key);

Q_SIGNALS:
    void keysChanged();
    void recordingChanged(bool recording);
    // Enter or Escape while the recording is stopped.
    void finishRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setRecording(bool recording);
    // The keys the cell answers while the recording is stopped.
    static bool isStoppedKey(const QKeyEvent& event);
    // A key while the recording is stopped; true when the cell used it.
    bool handleStoppedKey(const QKeyEvent& event);

    int m_width;
    OnComplete m_onComplete;
    std::vector<KeyNames> _keys;
    // The keys held down, by native scan code, with their names when the table has them.
    QHash<quint32, std::optional<KeyNames>> m_held;
    bool m_started = false;
    bool m_replaceOnNextKey = false;
    bool m_recording = true;
    bool m_takesFocusWhenShown = true;
    // The focus came in by Tab or Shift+Tab and that key has not been released here yet.
    bool m_arrivalTabHeld = false;
};
