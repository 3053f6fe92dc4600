/*
 * Builds, paints and drives a frosted box with an icon or another control in it. A tap arrives as
 * clicked, from the mouse or a key, and runAction() calls a copy of the stored action; a box
 * around a QComboBox takes neither. At paint time the button fetches the window's FrostedBackdrop
 * and paintBox() stacks shadow, backdrop, gradient and border, the same routine that paintLook()
 * offers to item delegates. While a backdrop is rendering, the boxes and their contents paint
 * nothing. Icon changes only mark the pixmap stale until the button is visible, polished or shown.
 */
#include "widgets/dde_button.h"

#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "widgets/frosted_backdrop.h"
#include "widgets/icons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QEnterEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

// A drop-down's box is only its frame: to screen readers a group holding the drop-down, not a
// push button that does nothing.
QAccessibleInterface* dropdownAccessible(const QString& className, QObject* object) {
    // Qt offers an object under its own class name and then under those of its base classes, so
    // the check picks the DButton level; null leaves the object to the other factories.
    if (className == QLatin1StringView(DButton::staticMetaObject.className())) {
        auto* button = qobject_cast<DButton*>(object);
        if (button && button->isDropdown()) {
            return new QAccessibleWidget(button, QAccessible::Grouping);
        }
    }
    return nullptr;
}

void paintShadow(QPainter& painter, const QRectF& rect, const QRectF& outer) {
    // Two translucent layers slightly below the box read as a small blur. They are kept off
    // the box itself, whose fill is translucent.
    QPainterPath box;
    box.addRoundedRect(outer, DButton::cornerRadius, DButton::cornerRadius);
    QPainterPath around;
    around.addRect(rect);
    painter.save();
    painter.setClipPath(around.subtracted(box), Qt::IntersectClip);
    painter.setPen(Qt::NoPen);
    const qreal beside = DButton::shadowBeside;
    const qreal below = DButton::shadowBelow;
    painter.setBrush(QColor(0, 0, 0, 20));
    // With shadowBelow 1.5 this wider layer reaches 0.75 to either side and 0.75 + 0.75 = 1.5
    // below the box, exactly the room that paintBox() keeps free.
    painter.drawRoundedRect(outer.translated(0, below / 2).adjusted(-beside, 0, beside, below / 2),
                            DButton::cornerRadius + beside, DButton::cornerRadius + beside);
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawRoundedRect(outer.translated(0, below / 2), DButton::cornerRadius,
                            DButton::cornerRadius);
    painter.restore();
}

// The look inside rect; origin is where the painter's origin lies in the backdrop's window.
void paintBox(QPainter& painter, const QRectF& rect, FrostedBackdrop* backdrop, QPoint origin,
              bool hovering, const QColor& border) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The box gives up this room so that the shadow stays inside rect; a widget can't paint beyond
    // its own bounds.
    const QRectF outer =
        rect.adjusted(DButton::shadowBeside, 0, -DButton::shadowBeside, -DButton::shadowBelow);
    paintShadow(painter, rect, outer);
    // The pen is centred on the path, so half its width falls outside: with a 2 pixel border the
    // path lies 1 pixel in and the stroke ends at the edge of outer.
    const qreal inset = DButton::borderWidth / 2;
    const QRectF box = outer.adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(box, DButton::cornerRadius, DButton::cornerRadius);
    if (backdrop) {
        backdrop->paint(painter, path, origin);
    }
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    // Hovering lowers the top stop from 0.15 to 0.10, the value of the bottom one, which turns the
    // gradient into an even tint.
    fill.setColorAt(0, QColor(255, 255, 255, qRound(255 * (hovering ? 0.10 : 0.15))));
    fill.setColorAt(1, QColor(255, 255, 255, qRound(255 * 0.10)));
    painter.fillPath(path, fill);
    painter.setPen(QPen(border, DButton::borderWidth));
    painter.drawPath(path);
    painter.restore();
}

QColor borderFor(bool lit) {
    return lit ? Theme::current().highlight : QColor::fromRgba(DButton::idleBorder);
}

} // namespace

DButton::DButton(qreal width, qreal height, QWidget* child, Action onTap,
                 std::optional<QMargins> padding, QWidget* parent)
    : QAbstractButton(parent)
    , m_width(width)
    , m_height(height)
    , m_child(child)
    , m_onTap(std::move(onTap))
    , m_isDropdown(qobject_cast<QComboBox*>(child) != nullptr) {
    // Widgets have whole pixel sizes: 41.28 becomes 41 here, while m_height keeps the fraction for
    // boxHeight().
    setFixedSize(qRound(width), qRound(height));
    setCursor(Qt::PointingHandCursor);
    // A drop-down takes the focus itself; its box would be a stop that does nothing.
    setFocusPolicy(m_isDropdown ? Qt::NoFocus : Qt::StrongFocus);
    if (m_isDropdown) {
        // The factory serves the whole process, so only the first drop-down installs it.
        static const bool factoryInstalled = [] {
            QAccessible::installFactory(&dropdownAccessible);
            return true;
        }();
        Q_UNUSED(factoryInstalled);
    }
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(padding.value_or(QMargins()));
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child, 0, 0, Qt::AlignCenter);
        hideFromBackdrops(child);
    }
    connect(this, &QAbstractButton::clicked, this, &DButton::runAction);
    // The icon pixmap has the theme's colour baked in, so a repaint alone would keep the old one.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] {
        iconChanged();
        update();
    });
    connect(&Localization::instance(), &Localization::localeChanged, this,
            [this] { retranslate(); });
}

DButton* DButton::withIcon(const QString& iconName, int iconSize, qreal width, qreal height,
                           const QString& tooltipKey, bool enabled, Action action,
                           QWidget* parent) {
    auto* label = new QLabel;
    label->setObjectName(u"icon"_s);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* button = new DButton(width, height, label, {}, std::nullopt, parent);
    button->m_iconLabel = label;
    button->m_iconName = iconName;
    button->m_iconSize = iconSize;
    button->setAction(enabled, std::move(action));
    button->setTooltipKey(tooltipKey);
    return button;
}

namespace {

constexpr qreal smallSide = 25.2;
constexpr qreal largeSide = 36;

DButton* small(const QString& objectName, const QString& icon, int size, const QString& key,
               bool enabled, DButton::Action action, QWidget* parent) {
    DButton* button = DButton::withIcon(icon, size, smallSide, smallSide, key, enabled,
                                        std::move(action), parent);
    button->setObjectName(objectName);
    return button;
}

DButton* large(const QString& objectName, const QString& icon, int size, const QString& key,
               bool enabled, DButton::Action action, QWidget* parent) {
    DButton* button = DButton::withIcon(icon, size, largeSide, largeSide, key, enabled,
                                        std::move(action), parent);
    button->setObjectName(objectName);
    return button;
}

} // namespace

DButton* DButton::add(bool enabled, Action action, QWidget* parent) {
    return small(u"add"_s, u"add"_s, 18, u"operation.add"_s, enabled, std::move(action), parent);
}

DButton* DButton::delete_(bool enabled, Action action, QWidget* parent) {
    return small(u"delete"_s, u"remove"_s, 18, u"operation.delete"_s, enabled, std::move(action),
                 parent);
}

DButton* DButton::duplicate(bool enabled, Action action, QWidget* parent) {
    return small(u"duplicate"_s, u"content_copy"_s, 18, u"operation.duplicate"_s, enabled,
                 std::move(action), parent);
}

DButton* DButton::apply(Action action, QWidget* parent) {
    return small(u"apply"_s, u"check"_s, 18, u"operation.apply"_s, true, std::move(action), parent);
}

DButton* DButton::paste(bool enabled, Action action, QWidget* parent) {
    return small(u"paste"_s, u"content_paste"_s, 18, u"operation.paste"_s, enabled,
                 std::move(action), parent);
}

DButton* DButton::logout(Action action, QWidget* parent) {
    return large(u"logout"_s, u"logout"_s, 20, u"operation.logout"_s, true, std::move(action),
                 parent);
}

DButton* DButton::upload(bool enabled, Action action, QWidget* parent) {
    return large(u"upload"_s, u"cloud_upload"_s, 20, u"operation.upload"_s, enabled,
                 std::move(action), parent);
}

DButton* DButton::download(bool enabled, Action action, QWidget* parent) {
    return small(u"download"_s, u"download"_s, 18, u"operation.download"_s, enabled,
                 std::move(action), parent);
}

DButton* DButton::share(bool enabled, Action action, QWidget* parent) {
    return small(u"share"_s, u"share"_s, 18, u"operation.share"_s, enabled, std::move(action),
                 parent);
}

DButton* DButton::like(bool enabled, Action action, QWidget* parent) {
    return small(u"like"_s, u"thumb_up"_s, 16, u"operation.like"_s, enabled, std::move(action),
                 parent);
}

DButton* DButton::unshare(bool enabled, Action action, QWidget* parent) {
    return small(u"unshare"_s, u"visibility_off"_s, 18, u"community.unshare.button"_s, enabled,
                 std::move(action), parent);
}

DButton* DButton::deleteUpload(bool enabled, Action action, QWidget* parent) {
    return small(u"deleteUpload"_s, u"delete_forever"_s, 18, u"community.delete.button"_s, enabled,
                 std::move(action), parent);
}

DButton* DButton::report(bool enabled, Action action, QWidget* parent) {
    return small(u"report"_s, u"flag"_s, 18, u"community.report.button"_s, enabled,
                 std::move(action), parent);
}

// box must not be null: the constructor recognises a drop-down by its child, and an empty box
// would take the focus like a plain button. At the default width of 60 the left margin of 15
// leaves 45 pixels in which the control is centred.
DButton* DButton::dropdown(QComboBox* box, qreal width, QWidget* parent) {
    auto* button = new DButton(width, 41.28, box, {}, QMargins(15, 0, 0, 0), parent);
    button->setObjectName(u"dropdown"_s);
    return button;
}

void DButton::paintLook(QPainter& painter, const QRectF& rect, const QWidget* host, bool hovering,
                        bool lit) {
    // The picture must hold what lies behind the boxes, not the boxes themselves, or each new blur
    // would contain the last one.
    if (FrostedBackdrop::isRendering()) {
        return;
    }
    // The backdrop is per window: the host is only a way to it, not an owner.
    auto* widget = const_cast<QWidget*>(host);
    FrostedBackdrop* backdrop = widget ? FrostedBackdrop::of(widget) : nullptr;
    // The backdrop needs the host's place in the window to find the matching piece, so the painter
    // must still have its origin at the host's top left corner.
    const QPoint origin = backdrop ? widget->mapTo(widget->window(), QPoint()) : QPoint();
    paintBox(painter, rect, backdrop, origin, hovering, borderFor(lit));
}

void DButton::setPressed(bool pressed) {
    // Checkable first: setChecked() does nothing on a button that isn't. The change emits toggled,
    // not clicked, so the action doesn't run.
    setCheckable(true);
    setChecked(pressed);
}

void DButton::setBoxWidth(qreal width) {
    m_width = width;
    setFixedWidth(qRound(width));
    updateGeometry();
}

void DButton::setAction(bool enabled, Action action) {
    m_onTap = std::move(action);
    setEnabled(enabled);
    // Whether the border lights under the pointer depends on the action too, hence a repaint even
    // if the enabled state stays the same.
    update();
}

void DButton::setOnTap(Action onTap) {
    m_onTap = std::move(onTap);
    update();
}

void DButton::setIconName(const QString& iconName) {
    if (m_iconName == iconName) {
        return;
    }
    m_iconName = iconName;
    iconChanged();
}

void DButton::setAccessibleNameKey(const QString& key) {
    m_accessibleNameKey = key;
    retranslate();
}

QSize DButton::sizeHint() const {
    return {qRound(m_width), qRound(m_height)};
}

void DButton::setTooltipKey(const QString& key) {
    m_tooltipKey = key;
    retranslate();
}

void DButton::retranslate() {
    const QString tip = m_tooltipKey.isEmpty() ? QString() : Localization::text(m_tooltipKey);
    setToolTip(tip);
    setAccessibleName(m_accessibleNameKey.isEmpty() ? tip
                                                    : Localization::text(m_accessibleNameKey));
}

// A hidden button only notes that its pixmap is out of date; several changes before it appears
// then cost one drawing, made by event() or showEvent().
void DButton::iconChanged() {
    m_iconStale = true;
    if (isVisible()) {
        refreshIcon();
    }
}

void DButton::refreshIcon() {
    m_iconStale = false;
    if (!m_iconLabel) {
        return;
    }
    // Colour, opacity and pixel ratio are fixed in the pixmap, which is why a theme or enabled
    // change has to come through here.
    m_iconLabel->setPixmap(Icons::pixmap(m_iconName, m_iconSize, Theme::current().iconColor,
                                         iconOpacity(), devicePixelRatioF()));
}

void DButton::runAction() {
    if (!hasTap()) {
        return;
    }
    // A copy: the action may replace this button's action or delete the button.
    const Action action = m_onTap;
    Guard::run("A button's action", action);
}

// Reaches the child and the descendants it has at this moment, so a composite control has to be
// built before it is handed to the constructor.
void DButton::hideFromBackdrops(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* inner : widget->findChildren<QWidget*>()) {
        inner->installEventFilter(this);
    }
}

bool DButton::eventFilter(QObject* watched, QEvent* event) {
    // Swallowing the paint leaves the child out of the picture without hiding it, which would
    // disturb focus and layout.
    if (event->type() == QEvent::Paint && FrostedBackdrop::isRendering()) {
        return true;
    }
    return QAbstractButton::eventFilter(watched, event);
}

bool DButton::showsFocus() const {
    // The flag outlives the focus so that a return to the window restores the look; hasFocus()
    // switches the border off in between.
    return m_keyboardFocus && hasFocus();
}

bool DButton::lit() const {
    // Hovering counts only if a tap would do something, so the box around a drop-down doesn't
    // light up under the pointer.
    return isEnabled() && ((m_hovering && hasTap()) || showsFocus());
}

QColor DButton::borderColor() const {
    return borderFor(lit());
}

bool DButton::hasBackdrop() const {
    const FrostedBackdrop* backdrop = window() == this ? nullptr : FrostedBackdrop::find(window());
    return backdrop && backdrop->hasPicture();
}

FrostedBackdrop* DButton::followBackdrop() {
    FrostedBackdrop* backdrop = FrostedBackdrop::of(this);
    // The window, and with it the backdrop, can change between two paints. The old backdrop must
    // no longer repaint this button, and a position measured in the old window means nothing in
    // the new one.
    if (backdrop != m_backdrop) {
        if (m_backdrop) {
            disconnect(m_backdrop, nullptr, this, nullptr);
        }
        m_backdrop = backdrop;
        m_paintedAt.reset();
        if (backdrop) {
            connect(backdrop, &FrostedBackdrop::changed, this, qOverload<>(&QWidget::update));
        }
    }
    return backdrop;
}

bool DButton::event(QEvent* event) {
    // Polished just before it is first shown, while its layout is not yet placed: the icon's
    // size is known in time.
    if (event->type() == QEvent::Polish && m_iconStale) {
        refreshIcon();
    }
    return QAbstractButton::event(event);
}

void DButton::showEvent(QShowEvent* event) {
    // Polish isn't repeated when a hidden widget is shown again, so an icon that went stale in the
    // meantime is drawn here.
    if (m_iconStale) {
        refreshIcon();
    }
    m_paintedAt.reset();
    // A box that appears may stand where the picture has something else (or another box).
    if (!event->spontaneous()) {
        if (FrostedBackdrop* backdrop = followBackdrop()) {
            backdrop->invalidate();
        }
    }
    QAbstractButton::showEvent(event);
}

void DButton::paintEvent(QPaintEvent*) {
    // Leaves before followBackdrop() and m_paintedAt are touched, so that rendering the picture
    // changes no state here.
    if (FrostedBackdrop::isRendering()) {
        return;
    }
    FrostedBackdrop* backdrop = followBackdrop();
    QPoint origin;
    if (backdrop) {
        origin = mapTo(window(), QPoint());
        // A button last painted at (10, 40) and now at (10, 20), after scrolling for instance,
        // covers other content, so the backdrop is told before the box is drawn. The first paint
        // after a show has no earlier position and reports no move.
        if (m_paintedAt && *m_paintedAt != origin) {
            backdrop->boxesMoved();
        }
        m_paintedAt = origin;
    }
    QPainter painter(this);
    paintBox(painter, rect(), backdrop, origin, m_hovering, borderColor());
}

void DButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DButton::mousePressEvent(QMouseEvent* event) {
    if (m_isDropdown) {
        // The padding around the drop-down belongs to the box, which takes no taps.
        event->accept();
        return;
    }
    // A press on a button that already has the focus brings no focusInEvent(), so the keyboard
    // look ends here.
    m_keyboardFocus = false;
    QAbstractButton::mousePressEvent(event);
}

void DButton::mouseReleaseEvent(QMouseEvent* event) {
    if (m_isDropdown) {
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

bool DButton::hitButton(const QPoint& pos) const {
    return !m_isDropdown && QAbstractButton::hitButton(pos);
}

void DButton::keyPressEvent(QKeyEvent* event) {
    if (m_isDropdown) {
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A held key clicks once; its repeats are still accepted below, so that they don't reach
        // the parent. click() can run an action that deletes the button, so no member may be used
        // after it.
        if (!event->isAutoRepeat()) {
            click();
        }
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DButton::focusInEvent(QFocusEvent* event) {
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        m_keyboardFocus = true;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        // Coming back to the window or from a menu: the focus looks as it did.
        break;
    default:
        // A mouse click or a setFocus() call without a reason counts as no keyboard focus.
        m_keyboardFocus = false;
        break;
    }
    QAbstractButton::focusInEvent(event);
}

void DButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // iconOpacity() follows the enabled state and is part of the pixmap: 1.0 when enabled, 0.4
        // when disabled.
        iconChanged();
        update();
    }
    QAbstractButton::changeEvent(event);
}
