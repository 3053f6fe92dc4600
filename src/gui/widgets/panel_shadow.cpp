/*
 * Paints a strip beside a sliding panel and keeps it in step with that panel. Two inputs drive it:
 * the panel's events, caught by the event filter, and its openedChanged signal, which starts or
 * skips a fade of the strength property. Both end in place(), which alone decides the strip's
 * geometry and whether it shows.
 */
#include "widgets/panel_shadow.h"

#include "widgets/sliding_panel.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <array>
#include <utility>

PanelShadow::PanelShadow(SlidingPanel* panel, Side side, QWidget* parent)
    : QWidget(parent)
    , m_panel(panel)
    , m_side(side)
    , m_fade(this, "strength") {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_fade.setDuration(fadeMs);
    m_fade.setEasingCurve(QEasingCurve::InOutCubic);
    panel->installEventFilter(this);
    connect(panel, &SlidingPanel::openedChanged, this, &PanelShadow::follow);
    m_strength = panel->opened() ? 1 : 0;
    // Shown only by place(), never along with the parent.
    hide();
    place();
}

void PanelShadow::setStrength(qreal strength) {
    if (qFuzzyCompare(strength, m_strength)) {
        return;
    }
    m_strength = strength;
    place();
    update();
}

// Stops a running fade first, as it would otherwise go on overwriting the strength. The new fade
// starts at the present strength, so a panel closed again at 0.4 fades from 0.4 to 0 without a
// jump.
void PanelShadow::follow(bool opened, bool animated) {
    const qreal target = opened ? 1 : 0;
    m_fade.stop();
    if (!animated || !SlidingPanel::animationsEnabled()) {
        setStrength(target);
        return;
    }
    m_fade.setStartValue(m_strength);
    m_fade.setEndValue(target);
    m_fade.start();
}

bool PanelShadow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_panel) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PanelShadow::place() {
    if (!m_panel) {
        hide();
        return;
    }
    const QRect panel = m_panel->geometry();
    // For a panel at x 300 and 400 wide, the strip starts at 700 on the right side and at 288 on
    // the left.
    const int x = m_side == Side::right ? panel.x() + panel.width() : panel.x() - depth;
    setGeometry(x, panel.y(), depth, panel.height());
    // A collapsed panel casts nothing, whatever the fade says.
    const bool casting =
        m_strength > 0 && panel.width() > 0 && m_panel->isVisibleTo(parentWidget());
    // While a panel slides, only the geometry changes; raising and showing wait for a real change
    // of state.
    if (casting == !isHidden()) {
        return;
    }
    if (casting) {
        // Above the neighbour, also when siblings were added or raised since.
        raise();
    }
    setVisible(casting);
}

void PanelShadow::paintEvent(QPaintEvent*) {
    // A soft falloff, darkest at the panel's edge: roughly the side of a Gaussian blur, which
    // is what a raised surface throws.
    static constexpr std::array<std::pair<qreal, qreal>, 5> falloff{{
        {0.0, 0.20},
        {0.25, 0.11},
        {0.5, 0.045},
        {0.75, 0.012},
        {1.0, 0.0},
    }};
    // The gradient runs away from the panel: from 0 to 12 for the right side, from 12 to 0 for the
    // left. At full strength its darkest stop has an alpha of 255 × 0.20 = 51.
    const qreal edge = m_side == Side::right ? 0 : width();
    QLinearGradient gradient(edge, 0, width() - edge, 0);
    for (const auto& [at, alpha] : falloff) {
        gradient.setColorAt(at, QColor(0, 0, 0, qRound(255 * alpha * m_strength)));
    }
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}
