/*
 * Keeps one small, blurred picture of a window and draws pieces of it behind the boxes that call
 * paint(). A stale picture is still drawn, while a rendering is queued; render() then draws the
 * window at reduced size, blurs it and emits changed() so that the boxes can repaint. invalidate()
 * marks the picture stale at once, whereas moves and resizes wait for the settle timer. During
 * render() a flag shared by all windows is set, by which painting code can tell this pass from
 * painting on the screen.
 */
#include "widgets/frosted_backdrop.h"

#include "themes/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

bool& rendering() {
    static bool value = false;
    return value;
}

int& settleDelay() {
    static int ms = FrostedBackdrop::settleMs;
    return ms;
}

// One box-blur pass along rows (horizontal) or columns, premultiplied ARGB, edges clamped.
void boxBlurPass(QImage& image, int radius, bool horizontal) {
    const int width = image.width();
    const int height = image.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * radius + 1;
    // The pass writes into the image itself, so the sums need a copy of the line's original
    // values.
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
            // A running sum saves adding up each window anew. With radius 1 and values 10, 40, 70
            // the first sum is 10 + 10 + 40 = 60, giving 20; then 10 leaves and 70 enters, so 120
            // gives 40.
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

FrostedBackdrop::FrostedBackdrop(QWidget* window)
    : QObject(window)
    , m_window(window)
    , m_settle(new QTimer(this)) {
    m_settle->setSingleShot(true);
    connect(m_settle, &QTimer::timeout, this, [this] {
        // Marked here directly: invalidate() would only ask the boxes to paint, while the
        // rendering follows at once.
        m_stale = true;
        render();
    });
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this,
            &FrostedBackdrop::invalidate);
    window->installEventFilter(this);
}

FrostedBackdrop* FrostedBackdrop::of(QWidget* widget) {
    QWidget* window = widget->window();
    // A widget that is its own window gets no backdrop, so callers must expect null.
    if (window == widget) {
        return nullptr;
    }
    FrostedBackdrop* backdrop = find(window);
    return backdrop ? backdrop : new FrostedBackdrop(window);
}

FrostedBackdrop* FrostedBackdrop::find(const QWidget* window) {
    return window->findChild<FrostedBackdrop*>(QString(), Qt::FindDirectChildrenOnly);
}

void FrostedBackdrop::setSettleDelay(int ms) {
    settleDelay() = ms;
}

bool FrostedBackdrop::isRendering() {
    return rendering();
}

void FrostedBackdrop::paint(QPainter& painter, const QPainterPath& clip, QPoint origin) {
    if (m_stale) {
        scheduleRender();
    }
    if (m_picture.isNull()) {
        return;
    }
    const QRectF target = clip.boundingRect();
    const QRectF inWindow = painter.worldTransform().mapRect(target).translated(origin);
    // Window coordinates shrink by scale to picture coordinates; were scale 4, a box at 40 and 80
    // wide would read from 10, 20 wide.
    const QRectF source(inWindow.topLeft() / scale, inWindow.size() / scale);
    painter.save();
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture, source);
    painter.restore();
}

void FrostedBackdrop::invalidate() {
    // Repeated calls emit changed() once until the next rendering, which spares the boxes needless
    // repaints.
    if (m_stale) {
        return;
    }
    m_stale = true;
    // Boxes paint on this, and their paint asks for the new picture.
    Q_EMIT changed();
}

void FrostedBackdrop::boxesMoved() {
    // Without a picture a rendering is on its way anyway.
    if (!m_picture.isNull()) {
        // Each call restarts the timer, so the rendering waits until the moves pause.
        m_settle->start(settleDelay());
    }
}

bool FrostedBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        if (event->type() == QEvent::Resize && m_window->size() != m_renderedSize) {
            boxesMoved();
        } else if (event->type() == QEvent::ChildRemoved) {
            // Overlays such as toasts are children of the window that go away: the picture may
            // still hold them.
            invalidate();
        }
    }
    return QObject::eventFilter(watched, event);
}

void FrostedBackdrop::scheduleRender() {
    if (m_queued) {
        return;
    }
    // Boxes painted in one pass share one rendering. It is deferred because render() draws the
    // whole window, which must not happen inside a paint event of that window.
    m_queued = true;
    QTimer::singleShot(0, this, [this] {
        m_queued = false;
        render();
    });
}

void FrostedBackdrop::render() {
    m_settle->stop();
    // A hidden window keeps its old picture; the next box to paint asks again.
    if (!m_stale || !m_window->isVisible()) {
        return;
    }
    const QSize size = m_window->size();
    // Rounded up, so that a partly filled last pixel is covered: at scale 4, 101 pixels need (101
    // + 3) / 4 = 26.
    const QSize scaled((size.width() + scale - 1) / scale, (size.height() + scale - 1) / scale);
    // Cleared before drawing, so that an invalidate() during it is not lost and boxes painted by
    // it queue no further rendering.
    m_stale = false;
    m_renderedSize = size;
    ++m_renders;
    if (scaled.isEmpty()) {
        m_picture = QImage();
        Q_EMIT changed();
        return;
    }
    QImage picture(scaled, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        // The inner scope ends this painter before blur() writes to the same pixels.
        QPainter painter(&picture);
        painter.scale(1.0 / scale, 1.0 / scale);
        const QScopedValueRollback<bool> guard(rendering(), true);
        m_window->render(&painter, QPoint(), QRegion(m_window->rect()),
                         QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // blurRadius is in window pixels, and the picture is smaller by scale.
    blur(picture, blurRadius / scale);
    m_picture = std::move(picture);
    Q_EMIT changed();
}
