#include "widgets/dde_button.h"

#include "models/settings.h"
#include "themes/theme.h"
#include "utils/localization.h"
#include "widgets/icons.h"

#include <QComboBox>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QPointer<SettingsProvider>& settingsSource() {
    static QPointer<SettingsProvider> settings;
    return settings;
}

// Set while a button renders the window into its backdrop: every button and everything inside
// one stays out of that picture, which also keeps the rendering from recursing.
bool& renderingBackdrop() {
    static bool rendering = false;
    return rendering;
}

// One box-blur pass along rows (horizontal) or columns, premultiplied ARGB, edges clamped.
void boxBlurPass(QImage& image, int radius, bool horizontal) {
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * radius + 1;
    std::vector<QRgb> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        auto pixelAt = [&](int i) -> QRgb& {
            const int x = horizontal ? i : l;
            const int y = horizontal ? l : i;
            return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i) {
            line[static_cast<std::size_t>(i)] = pixelAt(i);
        }
        auto at = [&](int i) {
            return line[static_cast<std::size_t>(std::clamp(i, 0, length - 1))];
        };
        int a = 0;
        int r = 0;
        int g = 0;
        int b = 0;
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = at(i);
            a += qAlpha(p);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
        for (int i = 0; i < length; ++i) {
            pixelAt(i) = qRgba(r / window, g / window, b / window, a / window);
            const QRgb out = at(i - radius);
            const QRgb in = at(i + radius + 1);
            a += qAlpha(in) - qAlpha(out);
            r += qRed(in) - qRed(out);
            g += qGreen(in) - qGreen(out);
            b += qBlue(in) - qBlue(out);
        }
    }
}

// Three box passes each way approximate a Gaussian blur closely enough for a backdrop.
void blur(QImage& image, int radius) {
    const int passRadius = std::max(1, radius / 2);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(image, passRadius, true);
        boxBlurPass(image, passRadius, false);
    }
}

} // namespace

DButton::DButton(qreal width, qreal height, QWidget* child, Action onTap,
                 std::optional<QMargins> padding, QWidget* parent)
    : QWidget(parent)
    , m_width(width)
    , m_height(height)
    , m_child(child)
    , m_onTap(std::move(onTap)) {
    setFixedSize(qRound(width), qRound(height));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(padding.value_or(QMargins()));
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child, 0, 0, Qt::AlignCenter);
        hideFromBackdrops(child);
    }
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] {
        refreshIcon();
        m_backdropStale = true;
        update();
    });
    connect(&Localization::instance(), &Localization::localeChanged, this,
            [this] { retranslate(); });
}

void DButton::setSettingsSource(SettingsProvider* settings) {
    settingsSource() = settings;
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

DButton* DButton::dropdown(QComboBox* box, qreal width, QWidget* parent) {
    auto* button = new DButton(width, 41.28, box, {}, QMargins(15, 0, 0, 0), parent);
    button->setObjectName(u"dropdown"_s);
    button->m_isDropdown = true;
    return button;
}

void DButton::setAction(bool enabled, Action action) {
    m_onTap = enabled ? std::move(action) : Action();
    m_iconOpacity = enabled ? 1.0 : disabledOpacity;
    refreshIcon();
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
    refreshIcon();
}

void DButton::setTooltipKey(const QString& key) {
    m_tooltipKey = key;
    retranslate();
}

void DButton::retranslate() {
    setToolTip(m_tooltipKey.isEmpty() ? QString() : Localization::text(m_tooltipKey));
}

void DButton::refreshIcon() {
    if (!m_iconLabel) {
        return;
    }
    m_iconLabel->setPixmap(Icons::pixmap(m_iconName, m_iconSize, Theme::current().iconColor,
                                         m_iconOpacity, devicePixelRatioF()));
}

void DButton::hideFromBackdrops(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* inner : widget->findChildren<QWidget*>()) {
        inner->installEventFilter(this);
    }
}

bool DButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint && renderingBackdrop()) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QColor DButton::borderColor() const {
    if (m_hovering && hasTap()) {
        const SettingsProvider* settings = settingsSource().data();
        const bool known = settings && settings->activeColor;
        return QColor::fromRgba(known ? *settings->activeColor : defaultAccent);
    }
    return QColor::fromRgba(idleBorder);
}

void DButton::showEvent(QShowEvent* event) {
    m_backdropStale = true;
    QWidget::showEvent(event);
}

void DButton::scheduleBackdrop() {
    if (m_backdropQueued) {
        return;
    }
    m_backdropQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_backdropQueued = false;
        refreshBackdrop();
    });
}

void DButton::refreshBackdrop() {
    QWidget* top = window();
    if (top == this || !isVisible()) {
        return;
    }
    const QPoint origin = mapTo(top, QPoint(0, 0));
    const QRect area = QRect(origin, size())
                           .adjusted(-blurRadius, -blurRadius, blurRadius, blurRadius)
                           .intersected(top->rect());
    m_backdropOrigin = origin;
    m_backdropWindowSize = top->size();
    m_backdropStale = false;
    if (area.isEmpty()) {
        m_backdrop = QImage();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QScopedValueRollback<bool> guard(renderingBackdrop(), true);
        top->render(&image, QPoint(), QRegion(area),
                    QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    blur(image, qRound(blurRadius * ratio));
    m_backdrop = std::move(image);
    m_backdropTarget = QRectF(area.topLeft() - origin, area.size());
    update();
}

void DButton::paintEvent(QPaintEvent*) {
    if (renderingBackdrop()) {
        return;
    }
    QWidget* top = window();
    if (top != this && (m_backdropStale || mapTo(top, QPoint(0, 0)) != m_backdropOrigin ||
                        top->size() != m_backdropWindowSize)) {
        scheduleBackdrop();
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer =
        QRectF(0, 0, width(), height()).adjusted(shadowBeside, 0, -shadowBeside, -shadowBelow);
    paintShadow(painter, outer);
    const qreal inset = borderWidth / 2;
    const QRectF box = outer.adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(box, cornerRadius, cornerRadius);

    if (!m_backdrop.isNull()) {
        painter.save();
        painter.setClipPath(path);
        painter.drawImage(m_backdropTarget, m_backdrop);
        painter.restore();
    }
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, QColor(255, 255, 255, qRound(255 * (m_hovering ? 0.10 : 0.15))));
    fill.setColorAt(1, QColor(255, 255, 255, qRound(255 * 0.10)));
    painter.fillPath(path, fill);
    painter.setPen(QPen(borderColor(), borderWidth));
    painter.drawPath(path);
}

void DButton::paintShadow(QPainter& painter, const QRectF& outer) {
    // Two translucent layers slightly below the box read as a small blur. They are kept off
    // the box itself, whose fill is translucent until its backdrop is there.
    QPainterPath box;
    box.addRoundedRect(outer, cornerRadius, cornerRadius);
    QPainterPath around;
    around.addRect(rect());
    painter.save();
    painter.setClipPath(around.subtracted(box));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 20));
    painter.drawRoundedRect(outer.translated(0, shadowBelow / 2)
                                .adjusted(-shadowBeside, 0, shadowBeside, shadowBelow / 2),
                            cornerRadius + shadowBeside, cornerRadius + shadowBeside);
    painter.setBrush(QColor(0, 0, 0, 30));
    painter.drawRoundedRect(outer.translated(0, shadowBelow / 2), cornerRadius, cornerRadius);
    painter.restore();
}

void DButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QWidget::enterEvent(event);
}

void DButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void DButton::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = m_pressed && event->button() == Qt::LeftButton &&
                        rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (tapped && hasTap()) {
        // A copy: the action may replace this button's action or delete the button.
        const Action action = m_onTap;
        action();
    }
}
