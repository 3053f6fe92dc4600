#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>

class QPainter;
class QPainterPath;
class QTimer;
class QWidget;

// The blurred content of one window, shared by every frosted-glass box in it. Rendering and
// blurring a window costs about as much as painting it, so it is done once for all the boxes of
// the window, outside of any paint event (a window cannot be rendered while one of its widgets is
// painting), and only when what lies behind the boxes may have changed: a box appeared, the theme
// changed, an overlay of the window went away, or boxes or the window's size moved and have come
// to rest. Each box then draws its slice of the one picture, wherever it is at that moment.
//
// It lives as a child of its top-level window, made when the first box there is shown, and
// renders only once a box has painted without it: nothing of it delays a window's first frame.
class FrostedBackdrop : public QObject {
    Q_OBJECT
public:
    static constexpr int blurRadius = 12;
    // Window pixels per backdrop pixel, in logical pixels: the blur leaves no detail this fine,
    // and a quarter of the pixels is a quarter of the rendering, blurring and memory.
    static constexpr int scale = 2;
    // How long moved boxes (a sliding panel, a scrolled list, a resized window) must stay still
    // before the window is rendered again for their new places.
    static constexpr int settleMs = 150;
    // Test hook: another pause than settleMs for the boxes to come to rest.
    static void setSettleDelay(int ms);

    // The backdrop of the window that holds widget, made on first use; null when widget is a
    // window itself (there is nothing behind it).
    static FrostedBackdrop* of(QWidget* widget);
    // The window's backdrop if one was made, else null.
    static FrostedBackdrop* find(const QWidget* window);
    // True while a window renders into its backdrop: frosted boxes and what they hold paint
    // nothing then, so no box sees itself (or another box) in its glass.
    static bool isRendering();

    // Draws the blurred window behind `clip` (in the painter's coordinates, whose origin lies at
    // `origin` in the window). Without a picture yet it draws nothing; when the picture is stale
    // a fresh one is rendered at the next turn of the event loop and `changed()` says so.
    void paint(QPainter& painter, const QPainterPath& clip, QPoint origin);

    // What lies behind the boxes changed (a box appeared, new content): render again when a box
    // paints next.
    void invalidate();
    // Boxes moved: their slices follow at once from the present picture, and the window is
    // rendered again once they have been still for settleMs.
    void boxesMoved();

    bool hasPicture() const { return !m_picture.isNull(); }
    // How often the window was rendered, for tests.
    int renderCount() const { return m_renders; }

Q_SIGNALS:
    // A new picture is there: boxes repaint their slices.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FrostedBackdrop(QWidget* window);
    void scheduleRender();
    void render();

    QWidget* m_window;
    QTimer* m_settle;
    QImage m_picture;
    QSize m_renderedSize;
    bool m_stale = true;
    bool m_queued = false;
    int m_renders = 0;
};
