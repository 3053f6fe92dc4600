/*
 * Slides a side panel in and out by animating the panel's own fixed width, while the content keeps
 * its full width and is cut off at the panel's edge. setOpened() picks the target width; the
 * animation and the direct jump both write it through setPanelWidth(), which places the content
 * again.
 */
#include "widgets/sliding_panel.h"

#include <QResizeEvent>

namespace {

bool& animationsOn() {
    static bool enabled = true;
    return enabled;
}

} // namespace

SlidingPanel::SlidingPanel(QWidget* content, int contentWidth, Pin pin, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_contentWidth(contentWidth)
    , m_pin(pin)
    , m_animation(this, "panelWidth") {
    content->setParent(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(0);
    m_animation.setDuration(durationMs);
    m_animation.setEasingCurve(QEasingCurve::InOutCubic);
    placeContent();
}

void SlidingPanel::setAnimationsEnabled(bool enabled) {
    animationsOn() = enabled;
}

bool SlidingPanel::animationsEnabled() {
    return animationsOn();
}

void SlidingPanel::setOpened(bool opened, bool animate) {
    const int target = opened ? m_contentWidth : 0;
    // Asking for the current state again does nothing while the width is at, or sliding to, its
    // target; otherwise the width is corrected without a second openedChanged.
    if (opened == m_opened && (m_animation.state() == QAbstractAnimation::Running
                                   ? m_animation.endValue().toInt() == target
                                   : width() == target)) {
        return;
    }
    const bool changed = opened != m_opened;
    m_opened = opened;
    m_animation.stop();
    const bool animated = animate && animationsOn();
    if (animated) {
        // Starting from the present width lets a reversal in mid-slide go on without a jump.
        m_animation.setStartValue(width());
        m_animation.setEndValue(target);
        m_animation.start();
    } else {
        setPanelWidth(target);
    }
    if (changed) {
        Q_EMIT openedChanged(opened, animated);
    }
}

void SlidingPanel::setPanelWidth(int width) {
    setFixedWidth(width);
    placeContent();
}

void SlidingPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeContent();
}

void SlidingPanel::placeContent() {
    if (!m_content) {
        return;
    }
    // Right-pinned content 300 wide in a panel of 100 gets x = 100 - 300 = -200, so the right
    // edges meet and the left part is clipped.
    const int x = m_pin == Pin::right ? width() - m_contentWidth : 0;
    m_content->setGeometry(x, 0, m_contentWidth, height());
    m_content->setVisible(width() > 0);
}
