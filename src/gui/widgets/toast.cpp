/*
 * Puts short messages on cards over the top of a window and moves them as others come and go.
 * Toast::show either renews an equal toast already on display or builds a new one, adds it to a
 * list shared by all windows and calls _layoutStack, which works out each toast's place and sends
 * it there through _slideTo. The end of the slide-in turns a toast from entering to shown and
 * normally starts its display timer; dismiss turns it to leaving, and the end of that last slide
 * deletes it. The lists hold guarded pointers, so deleted widgets read as null until they are
 * pruned.
 */
#include "widgets/toast.h"

#include "themes/theme.h"
#include "widgets/icons.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int stackMargin = 16;   // from the window's top edge and between toasts
constexpr int maxWidth = 420;     // a toast is a note, not a banner
constexpr int minWidth = 200;     // narrower windows are smaller than the minimum window size
constexpr int circleSize = 36;    // the tinted circle behind the 20-pixel glyph
constexpr int bodyPixelSize = 16; // the theme's large body text

// The widgets the toasts stay clear of, in any window.
std::vector<QPointer<QWidget>>& keptClear() {
    // Entries are not taken out when their widget dies: keepClear prunes the null ones, and
    // _layoutStack tests each before use.
    static std::vector<QPointer<QWidget>> widgets;
    return widgets;
}

// Zero or less means the default. Both are read whenever a slide or a display time starts, so a
// change leaves running ones as they are.
int slideOverride = 0;
int displayOverride = 0;

int slideMs() {
    return slideOverride > 0 ? slideOverride : Toast::defaultSlideMs;
}

int displayMs() {
    return displayOverride > 0 ? displayOverride : Toast::defaultDisplayMs;
}

// Creation order is stacking order; QWidget's child list cannot serve because raise()
// reorders it.
std::vector<QPointer<Toast>>& registry() {
    // Holds the toasts of all windows together, so whoever walks it must compare parentWidget()
    // with the window in question.
    static std::vector<QPointer<Toast>> toasts;
    return toasts;
}

// The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it has 72x72
// pixels while the circle is still drawn as 36x36 and the glyph at (36 - 20) / 2 = 8. The ratio
// has to be set before the painter opens for that to hold.
QPixmap iconPixmap(const QString& name, const QColor& color, const QColor& circle, qreal dpr) {
    QPixmap pixmap(QSize(circleSize, circleSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(circle);
    painter.drawEllipse(QRectF(0, 0, circleSize, circleSize));
    const int offset = (circleSize - Toast::iconSize) / 2;
    painter.drawPixmap(offset, offset, Icons::pixmap(name, Toast::iconSize, color, 1.0, dpr));
    return pixmap;
}

// The circle with its glyph; it grows into place with a little overshoot as the toast comes
// in, drawn at its natural size once it has settled.
class ToastIcon : public QLabel {
public:
    using QLabel::QLabel;

    qreal scale() const { return m_scale; }
    void setScale(qreal scale) {
        m_scale = scale;
        update();
    }

protected:
    // Away from full size the pixmap is drawn by hand around the label's centre; the label's own
    // size stays fixed, so the growth never disturbs the layout.
    void paintEvent(QPaintEvent* event) override {
        if (qFuzzyCompare(m_scale, 1.0)) {
            QLabel::paintEvent(event);
            return;
        }
        const QPixmap face = pixmap();
        if (face.isNull()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The target is in logical pixels, the source rectangle in device pixels. At scale 0.5 the
        // 36-pixel face becomes 18x18 with its corner at (9, 9).
        const QSizeF size = face.deviceIndependentSize() * m_scale;
        const QPointF centre = QRectF(rect()).center();
        painter.drawPixmap(QRectF(centre - QPointF(size.width(), size.height()) / 2, size), face,
                           QRectF(face.rect()));
    }

private:
    qreal m_scale = 1.0;
};

constexpr qreal iconStartScale = 0.5;

QLabel* textLabel(const QString& text, const QString& objectName, bool bold, const QColor& color,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Markup characters in a message appear as typed instead of being interpreted.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(bodyPixelSize);
    if (bold) {
        font.setWeight(QFont::Bold); // 700
    }
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

Toast* Toast::show(Kind kind, QWidget* context, const QString& title,
                   const std::optional<QString>& description,
                   const std::optional<ToastAction>& action) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) {
        throw std::logic_error("A toast needs a widget that belongs to a window");
    }
    // A toast with an action is always built anew, and shown ones with a button are passed over
    // below: equal texts do not tell whether two functions do the same.
    if (!action) {
        // The same message again (a panel switch while the market is down): the one shown
        // stays longer and is heard again.
        for (const QPointer<Toast>& shown : registry()) {
            // The null test comes first because deleted toasts stay listed until the next layout.
            // A leaving toast does not count, as its message is about to vanish.
            if (shown && shown->parentWidget() == window && !shown->isLeaving() &&
                !shown->m_action && shown->_shows(kind, title, description)) {
                // While the toast is still sliding in the timer is idle, and _onSlideFinished will
                // grant the full time anyway.
                if (shown->m_displayTimer->isActive()) {
                    shown->m_displayTimer->start(shown->_displayMs());
                }
                shown->_announce();
                return shown;
            }
        }
    }
    auto* toast = new Toast(kind, window, title, description, action);
    registry().emplace_back(toast);
    // The order matters: the wrapped texts' height depends on the width, and the starting place,
    // centred and just above the window's top edge, depends on both.
    toast->setFixedWidth(toast->_width());
    toast->_fitHeight();
    toast->move((window->width() - toast->width()) / 2, -toast->height());
    // Qualified because the static Toast::show hides the inherited show().
    toast->QFrame::show();
    toast->raise();
    toast->m_iconPop->setDuration(slideMs());
    toast->m_iconPop->start();
    // This starts the slide-in: the toast is already registered, so it gets its place below the
    // older ones.
    _layoutStack(window);
    toast->_announce();
    return toast;
}

// Moves nothing by itself; the widget counts from the next layout on. Adding one twice changes
// nothing, since only the lowest bottom edge matters.
void Toast::keepClear(QWidget* widget) {
    auto& widgets = keptClear();
    widgets.erase(std::remove_if(widgets.begin(), widgets.end(),
                                 [](const QPointer<QWidget>& kept) { return kept.isNull(); }),
                  widgets.end());
    widgets.emplace_back(widget);
}

// A missing description and an empty one count as different.
bool Toast::_shows(Kind kind, const QString& title,
                   const std::optional<QString>& description) const {
    return m_kind == kind && m_title == title && m_description == description;
}

void Toast::_fitHeight() {
    // Measured with the fonts the labels are drawn in, at the width the toast has now.
    ensurePolished();
    for (QLabel* label : findChildren<QLabel*>()) {
        label->ensurePolished();
    }
    // Drops the sizes the layout has cached, which may stem from another width or font.
    layout()->invalidate();
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                     : layout()->totalSizeHint().height();
    setFixedHeight(std::max(height, layout()->totalMinimumSize().height()));
}

void Toast::_announce() {
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// Only builds the parts; show() sets size and place and starts the animations. The window becomes
// the parent and so owns the toast.
Toast::Toast(Kind kind, QWidget* window, const QString& title,
             const std::optional<QString>& description, const std::optional<ToastAction>& action)
    : QFrame(window)
    , m_kind(kind)
    , m_title(title)
    , m_description(description) {
    setObjectName(u"toast"_s);
    // What a screen reader says when the toast comes: its title, then its cause.
    setAccessibleName(description ? title + u": "_s + *description : title);
    const Theme& theme = ContextExtension::t(window);
    m_background = theme.background;
    m_iconBackground = iconBackgroundColor(kindColor(kind), theme.dark);

    // Kept under its own type as well, since m_icon is a plain QLabel and has no setScale.
    auto* icon = new ToastIcon(this);
    m_icon = icon;
    m_icon->setObjectName(u"toastIcon"_s);
    m_icon->setFixedSize(circleSize, circleSize);
    m_icon->setPixmap(
        iconPixmap(iconName(kind), kindColor(kind), m_iconBackground, window->devicePixelRatioF()));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, u"toastTitle"_s, true, theme.textColor, this));
    if (description) {
        texts->addWidget(
            textLabel(*description, u"toastDescription"_s, false, theme.textColor, this));
    }
    // Keeps the texts at the top when the row is taller than they are, as with a single line
    // beside the 36-pixel icon.
    texts->addStretch();

    m_close = new QToolButton(this);
    m_close->setObjectName(u"toastClose"_s);
    m_close->setAutoRaise(true);
    m_close->setIcon(Icons::icon(u"close"_s, 16, theme.iconColor));
    m_close->setIconSize(QSize(16, 16));
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QToolButton::clicked, this, &Toast::dismiss);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 10, 12);
    row->setSpacing(12);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    if (action) {
        m_run = action->run;
        m_action = new QPushButton(action->label, this);
        m_action->setObjectName(u"toastAction"_s);
        m_action->setAccessibleName(action->label);
        m_action->setFocusPolicy(Qt::StrongFocus);
        m_action->setCursor(Qt::PointingHandCursor);
        connect(m_action, &QPushButton::clicked, this, [this] {
            // Once: the toast goes at the same time.
            const std::function<void()> run = std::exchange(m_run, nullptr);
            // The function was moved into a local first, so a second click finds none to run, and
            // it outlives the toast should running it destroy the toast. Leaving comes first, so a
            // toast shown by the function is already placed without this one.
            dismiss();
            if (run) {
                run();
            }
        });
        row->addWidget(m_action, 0, Qt::AlignVCenter);
        if (action->lifetime) {
            connect(action->lifetime, &QObject::destroyed, this, &Toast::dismiss);
        }
        // Has to follow the creation of m_action, which it dereferences.
        _holdWhileUsed();
    }
    row->addWidget(m_close, 0, Qt::AlignTop);

    // Icon and card enter together.
    icon->setScale(iconStartScale);
    m_iconPop = new QVariantAnimation(this);
    connect(m_iconPop, &QVariantAnimation::valueChanged, icon,
            [icon](const QVariant& scale) { icon->setScale(scale.toReal()); });
    QEasingCurve overshoot(QEasingCurve::OutBack);
    // A gentle overshoot: the circle barely passes its box before settling.
    overshoot.setOvershoot(1.0);
    m_iconPop->setEasingCurve(overshoot);
    m_iconPop->setStartValue(iconStartScale);
    m_iconPop->setEndValue(1.0);

    // One animation serves the slide-in, later moves within the stack and the slide-out, so
    // _onSlideFinished must look at the phase to know which has ended.
    m_slide = new QPropertyAnimation(this, "pos", this);
    connect(m_slide, &QPropertyAnimation::finished, this, &Toast::_onSlideFinished);
    m_displayTimer = new QTimer(this);
    m_displayTimer->setSingleShot(true);
    connect(m_displayTimer, &QTimer::timeout, this, &Toast::dismiss);

    // Tells the toast of window resizes; Qt drops the filter when the toast is destroyed.
    window->installEventFilter(this);
}

QColor Toast::kindColor(Kind kind) {
    switch (kind) {
    case Kind::error:
        return QColor::fromRgba(0xFFE43837);
    case Kind::success:
        return QColor::fromRgba(0xFF2F9449);
    case Kind::info:
        return QColor::fromRgba(0xFF4E5CB9);
    }
    // Reached only by a value outside the three kinds; the colour is then invalid.
    return {};
}

QString Toast::iconName(Kind kind) {
    switch (kind) {
    case Kind::error:
        return u"error"_s;
    case Kind::success:
        return u"check_circle"_s;
    case Kind::info:
        return u"info"_s;
    }
    return {};
}

QColor Toast::iconBackgroundColor(const QColor& kindColor, bool dark) {
    const QColor hsl = kindColor.toHsl();
    // The error red has a lightness of about 0.55, giving 0.95 on a dark theme and 0.65 on a light
    // one. A colour above 0.6 would reach the cap on a dark theme and turn white.
    const float lightness = std::min(hsl.lightnessF() + (dark ? 0.4F : 0.1F), 1.0F);
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, hsl.alphaF()).toRgb();
}

void Toast::setTimingForTesting(int slideMsValue, int displayMsValue) {
    slideOverride = slideMsValue;
    displayOverride = displayMsValue;
}

void Toast::dismiss() {
    // The timer, the close button, the action and the end of its lifetime object can all lead
    // here; only the first call counts.
    if (m_phase == Phase::leaving) {
        return;
    }
    // Set before the layout below, which passes over leaving toasts, and before the slide ends,
    // when the phase decides on deletion.
    m_phase = Phase::leaving;
    m_displayTimer->stop();
    m_slide->stop();
    m_slide->setDuration(slideMs());
    m_slide->setEasingCurve(QEasingCurve::InCubic);
    // Starts from wherever the toast is, even halfway in, and goes straight up: a toast 80 high
    // ends at y = -96.
    m_slide->setStartValue(pos());
    m_slide->setEndValue(QPoint(x(), -height() - stackMargin));
    m_slide->start();
    // The others close the gap while this one leaves.
    _layoutStack(parentWidget());
}

void Toast::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor edge = ContextExtension::t(this).divider;
    edge.setAlphaF(0.25F);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(m_background);
    // The half-pixel inset puts the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius,
                            cornerRadius);
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // A new width can wrap the texts differently, so the height is measured again before the
        // stack is placed.
        setFixedWidth(_width());
        _fitHeight();
        _layoutStack(parentWidget());
    }
    // While entering, _onSlideFinished decides about the timer; while leaving, it must not start
    // again. The toast filters itself only when it has an action, so m_action is set wherever the
    // code below dereferences it.
    if ((watched == this || watched == m_action) && m_phase == Phase::shown) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Enter || type == QEvent::FocusIn) {
            m_displayTimer->stop();
        } else if ((type == QEvent::Leave && !m_action->hasFocus()) ||
                   (type == QEvent::FocusOut && watched == m_action && !underMouse())) {
            // If the pointer leaves while the button has the focus, the timer stays stopped; once
            // the focus goes too, the full time starts afresh, not the remainder.
            m_displayTimer->start(_displayMs());
        }
    }
    return QFrame::eventFilter(watched, event);
}

void Toast::_slideTo(const QPoint& target) {
    if (m_slide->state() == QAbstractAnimation::Running) {
        // Only the destination changes: the toast still arrives when the running slide was due to
        // end, without starting over.
        m_slide->setEndValue(target);
        return;
    }
    if (pos() == target) {
        return;
    }
    m_slide->setDuration(slideMs());
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    m_slide->setStartValue(pos());
    m_slide->setEndValue(target);
    m_slide->start();
}

// Also called after a shown toast has moved within the stack; nothing is to be done then.
void Toast::_onSlideFinished() {
    if (m_phase == Phase::entering) {
        m_phase = Phase::shown;
        // Settled with the card, whichever of the two animations ends first.
        m_iconPop->setCurrentTime(m_iconPop->totalDuration());
        // Reached already while it came in: it stays until the pointer and the focus leave.
        if (!m_action || (!m_action->hasFocus() && !underMouse())) {
            // Started here and not in show(), so that the slide-in does not eat into the display
            // time.
            m_displayTimer->start(_displayMs());
        }
    } else if (m_phase == Phase::leaving) {
        hide();
        // Deferred because this runs inside a signal of m_slide, a child that an immediate delete
        // would destroy in the middle of its own call.
        deleteLater();
    }
}

int Toast::_displayMs() const {
    // With the defaults 3000 ms, or 9000 ms with a button.
    return m_action ? displayMs() * actionDisplayFactor : displayMs();
}

// Called only for toasts with an action; the others have no filter on themselves and run out their
// time wherever the pointer is.
void Toast::_holdWhileUsed() {
    installEventFilter(this);
    m_action->installEventFilter(this);
}

int Toast::_width() const {
    // A window 1000 wide gives 420, one of 400 gives 368, and one of 220 gives the minimum of 200
    // rather than 188.
    return std::clamp(parentWidget()->width() - 2 * stackMargin, minWidth, maxWidth);
}

void Toast::_layoutStack(QWidget* window) {
    auto& toasts = registry();
    // Pruning first lets the placing loop below use its pointers without a null test.
    toasts.erase(std::remove_if(toasts.begin(), toasts.end(),
                                [](const QPointer<Toast>& toast) { return toast.isNull(); }),
                 toasts.end());
    int y = stackMargin;
    for (const QPointer<QWidget>& kept : keptClear()) {
        if (kept && kept->window() == window && kept->isVisible()) {
            // The widget's bottom edge in window coordinates plus 8: a heading ending at 90 starts
            // the stack at 98, while one ending at 4 leaves it at 16.
            y = std::max(y, kept->mapTo(window, QPoint(0, kept->height())).y() + stackMargin / 2);
        }
    }
    for (const QPointer<Toast>& toast : toasts) {
        // Skipping the leaving ones is what makes the rest close the gap.
        if (toast->parentWidget() != window || toast->isLeaving()) {
            continue;
        }
        toast->_slideTo(QPoint((window->width() - toast->width()) / 2, y));
        // Counted from the places the toasts are heading for, not where they are now: a first
        // toast at 16 with a height of 60 puts the next at 84.
        y += toast->height() + stackMargin / 2;
    }
}
