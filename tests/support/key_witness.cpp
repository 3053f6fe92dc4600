/*
 * Opens an X11 window, gives it the keyboard focus and logs the key events reaching it as text.
 * open() has to succeed first, since the other calls use its display unchecked; it and clear()
 * both rely on events() to drain the queue.
 */
#include "key_witness.h"

#include <QTest>

// Xlib's macros clash with Qt's names: it comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

struct KeyWitness::Connection {
    Display* display = nullptr;
    Window window = 0;
    bool mapped = false;
    ~Connection() {
        if (display) {
            XCloseDisplay(display);
        }
    }
};

KeyWitness::KeyWitness()
    : m_x(std::make_unique<Connection>()) {}
KeyWitness::~KeyWitness() = default;

bool KeyWitness::open(const QString& display) {
    m_x->display = XOpenDisplay(display.toLatin1().constData());
    if (!m_x->display) {
        return false;
    }
    Display* d = m_x->display;
    m_x->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(d, m_x->window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapRaised(d, m_x->window);
    XSync(d, False);
    // Focusing a window that is not yet viewable is an X error, so MapNotify must come first.
    if (!QTest::qWaitFor(
            [this] {
                events();
                return m_x->mapped;
            },
            10000)) {
        return false;
    }
    XSetInputFocus(d, m_x->window, RevertToParent, CurrentTime);
    XSync(d, False);
    return true;
}

const QStringList& KeyWitness::events() {
    Display* d = m_x->display;
    // The round trip brings in events the server has already sent; XPending then keeps XNextEvent
    // from blocking.
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == MapNotify) {
            m_x->mapped = true;
        } else if (event.type == KeyPress || event.type == KeyRelease) {
            // Group 0, level 0 ignores modifiers: Shift with A logs "press Shift_L", then "press
            // a", not "press A".
            const KeySym symbol =
                XkbKeycodeToKeysym(d, static_cast<KeyCode>(event.xkey.keycode), 0, 0);
            const char* name = XKeysymToString(symbol);
            m_events << QString::fromLatin1(event.type == KeyPress ? "press " : "release ") +
                            QString::fromLatin1(name ? name : "?");
        }
    }
    return m_events;
}

void KeyWitness::clear() {
    // Drains first, or events still queued would show up after the clear.
    events();
    m_events.clear();
}

bool KeyWitness::hasKey(const QString& keysym) const {
    const KeySym symbol = XStringToKeysym(keysym.toLatin1().constData());
    return symbol != NoSymbol && XKeysymToKeycode(m_x->display, symbol) != 0;
}

int KeyWitness::socket() const {
    return ConnectionNumber(m_x->display);
}
