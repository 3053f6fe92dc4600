#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

class SlidingPanel;

// The soft shadow an open side panel casts onto its neighbour: a thin strip laid over the
// neighbour along the panel's inner edge. It follows the panel while it slides or resizes and
// fades in when the panel opens and out when it closes. The strip paints a gradient only and
// lets every pointer event through to what lies under it, so the neighbour stays fully usable.
//
// Drawing it this way instead of through a graphics effect keeps the panel itself painted
// directly: an effect would render the whole panel into an offscreen picture on every paint.
class PanelShadow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal strength READ strength WRITE setStrength)
public:
    // Which side of the panel the shadow falls on.
    enum class Side { left, right };

    // How far the shadow reaches into the neighbour.
    static constexpr int depth = 12;
    static constexpr int fadeMs = 200;

    // parent must be the panel's parent, with the neighbour in it; the strip stays on top of
    // its siblings.
    PanelShadow(SlidingPanel* panel, Side side, QWidget* parent);

    // 0 (no shadow) to 1 (the open panel's full shadow).
    qreal strength() const { return m_strength; }
    void setStrength(qreal strength);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(bool opened, bool animated);
    void place();

    // Kept as a plain widget: the panel's events still arrive while it is being destroyed, when
    // only its QWidget part is left.
    QPointer<QWidget> m_panel;
    Side m_side;
    qreal m_strength = 0;
    QPropertyAnimation m_fade;
};
