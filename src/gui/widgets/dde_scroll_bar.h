#pragma once

#include <QPointer>
#include <QScrollBar>

// A slim scrollbar laid over a scrolling view: only its slider is drawn, grey at 40 % opacity
// (60 % while dragged) with round ends; it has no arrow buttons. It can follow another
// scrollbar, the controller that the view scrolls by, so that it can be placed anywhere over
// the view (for example beside the rows of a table and not beside its heading). Dragging it or
// clicking its track scrolls the controller and the controller's changes move it; it hides
// itself while there is nothing to scroll.
class DScrollBar : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int thickness = 10;
    static constexpr qreal cornerRadius = 7;
    static constexpr qreal idleOpacity = 0.4;
    static constexpr qreal draggedOpacity = 0.6;
    static constexpr int minimumSliderLength = 28;

    explicit DScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Mirrors the controller's range, page and position, and moves it when this bar is used.
    void follow(QScrollBar* controller);
    QScrollBar* controller() const { return m_controller; }
    // Takes the controller's page step, which changes without a signal of its own.
    void sync();

    qreal sliderOpacity() const { return isSliderDown() ? draggedOpacity : idleOpacity; }
    QRect sliderRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followVisibility();

    QPointer<QScrollBar> m_controller;
    bool m_syncing = false;
};
