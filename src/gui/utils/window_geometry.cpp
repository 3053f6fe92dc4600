/*
 * Puts a window back where it was last left and keeps the stored record current. Restoring comes
 * first; the event filter is installed after it, and from then on moves, resizes and state changes
 * of the visible window restart one timer whose expiry writes the geometry. Closing the window
 * flushes a write that is still waiting. Window and settings store are held by reference, so the
 * store has to outlive the window.
 */
#include "utils/window_geometry.h"

#include "extensions/shared_preferences_extenstion.h"
#include "models/configs.h"
#include "utils/guard.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QWidget>

WindowGeometry* WindowGeometry::attach(QWidget& window, QSettings& store) {
    return new WindowGeometry(window, store);
}

WindowGeometry::WindowGeometry(QWidget& window, QSettings& store)
    : QObject(&window)
    , m_window(window)
    , m_store(store) {
    // Starting a running timer restarts it, so a drag ends in one write, 500 ms after its last
    // event.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this,
            [this] { Guard::run("Saving the window's geometry", [this] { save(); }); });
    restore();
    window.installEventFilter(this);
}

void WindowGeometry::restore() {
    // Base64 keeps the binary geometry as plain text; data that restoreGeometry() rejects falls
    // through to the default size below.
    const std::optional<QString> stored =
        SharedPreferencesExtenstion::readString(m_store, PreferenceKeys::windowGeometry);
    // restoreGeometry also moves a window that would lie off every screen back onto one.
    if (stored && m_window.restoreGeometry(QByteArray::fromBase64(stored->toLatin1()))) {
        return;
    }
    QScreen* screen = m_window.screen() ? m_window.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        m_window.resize(preferredWidth, preferredHeight);
        return;
    }
    const QRect available = screen->availableGeometry();
    // The frame the window manager adds has to fit as well.
    const QSize frame = m_window.frameGeometry().size() - m_window.geometry().size();
    // With 1366x768 available and a 2x30 frame, 1280x800 becomes 1280x738. The minimum size is
    // applied last and wins even over the screen.
    const QSize size = QSize(preferredWidth, preferredHeight)
                           .boundedTo(available.size() - frame)
                           .expandedTo(m_window.minimumSize());
    m_window.resize(size);
    m_window.move(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size + frame, available).topLeft());
}

void WindowGeometry::save() {
    SharedPreferencesExtenstion::updateString(
        m_store, PreferenceKeys::windowGeometry,
        QString::fromLatin1(m_window.saveGeometry().toBase64()));
}

bool WindowGeometry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_window) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // Sizes and places set before the window is shown are not recorded.
            if (m_window.isVisible()) {
                m_saveTimer.start();
            }
            break;
        case QEvent::Close:
            // Whatever is still waiting is written now: the process may end right after.
            if (m_saveTimer.isActive()) {
                m_saveTimer.stop();
                Guard::run("Saving the window's geometry", [this] { save(); });
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
