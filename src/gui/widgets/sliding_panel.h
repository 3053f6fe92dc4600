#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

// A side panel that slides instead of being squeezed: its own width animates between 0 and the
// content's width while the content keeps its full width, pinned to one edge and clipped.
class SlidingPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int panelWidth READ panelWidth WRITE setPanelWidth)
public:
    enum class Pin { left, right };

    SlidingPanel(QWidget* content, int contentWidth, Pin pin, QWidget* parent = nullptr);

    // Opens or closes the panel, animated over 300 ms (ease in and out) unless `animate` is
    // false or animations are off.
    void setOpened(bool opened, bool animate = true);
    bool opened() const { return m_opened; }
    int panelWidth() const { return width(); }
    void setPanelWidth(int width);
    QWidget* content() const { return m_content; }

    static constexpr int durationMs = 300;
    // Test hook: jump to the end state at once.
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

Q_SIGNALS:
    // The target state changed; animated tells whether the width is on its way there or
    // already jumped to it.
    void openedChanged(bool opened, bool animated);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();

    QPointer<QWidget> m_content;
    int m_contentWidth;
    Pin m_pin;
    bool m_opened = false;
    QPropertyAnimation m_animation;
};
