/*
 * Draws a slim slider and keeps it in step with another scrollbar. One shared style computes the
 * slider and page areas, so painting, hit testing and QScrollBar's own dragging use the same
 * geometry. Values travel both ways: the controller's signals run sync(), which copies its state
 * here, and a value the user changes here is written back by the valueChanged handler. m_syncing
 * marks the first direction, so that a copy under way is not sent back.
 */
#include "widgets/dde_scroll_bar.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <algorithm>

namespace {

// Lays a scrollbar out as a bare track with a slider and no arrow buttons; QScrollBar's own
// dragging, paging and hit testing then work on that geometry.
class SlimScrollBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // QWidget::setStyle() takes no ownership, so the application owns this one style, shared by
    // the bars. The QPointer turns null when the application is destroyed, and a later call then
    // makes a new style.
    static QStyle* instance() {
        static QPointer<SlimScrollBarStyle> style;
        if (!style) {
            style = new SlimScrollBarStyle;
            style->setParent(qApp);
        }
        return style;
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !slider) {
            return QProxyStyle::subControlRect(control, option, subControl, widget);
        }
        const QRect track = slider->rect;
        const bool horizontal = slider->orientation == Qt::Horizontal;
        const int length = horizontal ? track.width() : track.height();
        const qint64 range = qint64(slider->maximum) - slider->minimum;
        int sliderLength = length;
        if (range > 0) {
            // The slider's share of the track is the page's share of the content: track 200, range
            // 0 to 300 and page 100 give 200 * 100 / 400 = 50. The product is taken in 64 bits, as
            // it can exceed an int.
            sliderLength = int(qint64(length) * slider->pageStep / (range + slider->pageStep));
            // A page of 10 would give 6 pixels, which is raised to 28. On a track shorter than
            // that the lower bound is the track's length, since std::clamp needs its bounds in
            // order.
            sliderLength =
                std::clamp(sliderLength, std::min(DScrollBar::minimumSliderLength, length), length);
        }
        // Position 100 of 300 with 150 free pixels starts the slider at 50. sliderPosition is used
        // instead of the value because it also follows a drag while tracking is off.
        const int start = QStyle::sliderPositionFromValue(
            slider->minimum, slider->maximum, slider->sliderPosition, length - sliderLength,
            slider->upsideDown);
        const auto span = [&](int from, int size) {
            return horizontal ? QRect(track.x() + from, track.y(), size, track.height())
                              : QRect(track.x(), track.y() + from, track.width(), size);
        };
        // The three parts cover the track without gap or overlap, in the example 50 + 50 + 100 =
        // 200; arrow buttons get an empty rectangle.
        switch (subControl) {
        case SC_ScrollBarSlider:
            return span(start, sliderLength);
        case SC_ScrollBarSubPage:
            return span(0, start);
        case SC_ScrollBarAddPage:
            return span(start + sliderLength, length - start - sliderLength);
        case SC_ScrollBarGroove:
            return track;
        default:
            return {};
        }
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& position, const QWidget* widget) const override {
        if (control != CC_ScrollBar) {
            return QProxyStyle::hitTestComplexControl(control, option, position, widget);
        }
        for (SubControl part : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
            if (subControlRect(control, option, part, widget).contains(position)) {
                return part;
            }
        }
        return SC_None;
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
        case PM_ScrollBarExtent:
            return DScrollBar::thickness;
        case PM_ScrollBarSliderMin:
            return DScrollBar::minimumSliderLength;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // A click on the track jumps there, as dragging would: the track is thin and unmarked.
        if (hint == SH_ScrollBar_LeftClickAbsolutePosition) {
            return 1;
        }
        if (hint == SH_ScrollBar_ContextMenu) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

DScrollBar::DScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    setStyle(SlimScrollBarStyle::instance());
    setContextMenuPolicy(Qt::NoContextMenu);
    // QScrollBar declares itself opaque; as only the slider is painted, Qt has to draw what lies
    // beneath first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (orientation == Qt::Horizontal) {
        setFixedHeight(thickness);
    } else {
        setFixedWidth(thickness);
    }
    connect(this, &QAbstractSlider::valueChanged, this, [this](int value) {
        // setRange() in sync() can clamp the old value and emit it. With this bar at 80 and a new
        // range of 0 to 50, an unguarded handler would push 50 to the controller before sync() had
        // read its value.
        if (m_controller && !m_syncing) {
            m_controller->setValue(value);
        }
    });
    connect(this, &QAbstractSlider::sliderPressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractSlider::sliderReleased, this, qOverload<>(&QWidget::update));
}

void DScrollBar::follow(QScrollBar* controller) {
    if (m_controller) {
        disconnect(m_controller, nullptr, this, nullptr);
    }
    m_controller = controller;
    if (!controller) {
        return;
    }
    connect(controller, &QAbstractSlider::rangeChanged, this, &DScrollBar::sync);
    connect(controller, &QAbstractSlider::valueChanged, this, &DScrollBar::sync);
    sync();
}

void DScrollBar::sync() {
    if (!m_controller) {
        return;
    }
    m_syncing = true;
    setPageStep(m_controller->pageStep());
    setSingleStep(m_controller->singleStep());
    // The range comes before the value, since setValue() clamps to the range in force.
    setRange(m_controller->minimum(), m_controller->maximum());
    setValue(m_controller->value());
    m_syncing = false;
    followVisibility();
}

void DScrollBar::followVisibility() {
    const bool scrollable = maximum() > minimum();
    // isVisibleTo() looks past a hidden parent, where isVisible() would be false and lead to a
    // needless setVisible() call.
    if (scrollable != isVisibleTo(parentWidget())) {
        setVisible(scrollable);
    }
}

QRect DScrollBar::sliderRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void DScrollBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor grey(Qt::gray);
    grey.setAlphaF(float(sliderOpacity()));
    QPainterPath path;
    // The radius of 7 exceeds half the thickness of 10; Qt limits it to 5, which gives half-round
    // ends.
    path.addRoundedRect(QRectF(sliderRect()), cornerRadius, cornerRadius);
    painter.fillPath(path, grey);
}
