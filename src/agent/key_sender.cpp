/*
 * Turns a list of key names into key presses on the X server. send() opens the display on first
 * use and keeps it, then translates every name before it presses anything, so a bad name cannot
 * leave half a combination held down. Failures are returned as text for the status, and repeated
 * ones are not printed again.
 */
#include "key_sender.h"

#include "extensions/sout_extension.h"

#include <vector>

// Xlib defines macros (Status, None, Bool) that clash with Qt's names: it comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace Qt::StringLiterals;

namespace {

// Xlib's default handler ends the program on any protocol error; a key the server refuses is
// not worth that.
int ignoreError(::Display*, XErrorEvent*) {
    // Xlib ignores the value; what matters is that the handler returns, which lets the program go
    // on.
    return 0;
}

} // namespace

// Owns the connection and closes it when the sender is destroyed. Inside the class this name hides
// Xlib's type, hence ::Display.
struct XTestKeySender::Display {
    ::Display* connection = nullptr;
    ~Display() {
        if (connection) {
            XCloseDisplay(connection);
        }
    }
};

XTestKeySender::XTestKeySender() = default;
// Defined here and not in the header, because unique_ptr needs the complete Display type to delete
// it.
XTestKeySender::~XTestKeySender() = default;

// A failure leaves m_display empty, so the next send() tries again, without printing a second
// message.
bool XTestKeySender::open() {
    if (m_display) {
        return true;
    }
    ::Display* connection = XOpenDisplay(nullptr);
    if (!connection) {
        if (!m_reportedNoDisplay) {
            SoutExtension::sout(u"swipeloom-agent: cannot open the X display \""_s +
                                qEnvironmentVariable("DISPLAY") + u"\": shortcuts are not sent"_s);
            m_reportedNoDisplay = true;
        }
        return false;
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(connection, &eventBase, &errorBase, &major, &minor)) {
        if (!m_reportedNoDisplay) {
            SoutExtension::sout(
                u"swipeloom-agent: the X server has no XTest extension: shortcuts are not sent"_s);
            m_reportedNoDisplay = true;
        }
        // Nothing owns the connection yet, so it is closed by hand.
        XCloseDisplay(connection);
        return false;
    }
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(ignoreError);
    m_display = std::make_unique<Display>();
    m_display->connection = connection;
    m_reportedNoDisplay = false;
    return true;
}

void XTestKeySender::reportOnce(const QString& key, const QString& message) {
    if (!m_reported.contains(key)) {
        m_reported.insert(key);
        SoutExtension::sout(u"swipeloom-agent: "_s + message);
    }
}

QString XTestKeySender::send(const QStringList& keys) {
    if (!open()) {
        return u"not sent: no X display"_s;
    }
    std::vector<KeyCode> codes;
    for (const QString& key : keys) {
        // Only the characters 0x21 to 0x7e pass, so toLatin1() cannot alter a name: "é" (0xe9) is
        // refused before the lookup, as are an empty name and one with a space.
        bool ascii = !key.isEmpty();
        for (const QChar character : key) {
            ascii = ascii && character.unicode() > 0x20 && character.unicode() < 0x7f;
        }
        const KeySym symbol = ascii ? XStringToKeysym(key.toLatin1().constData()) : NoSymbol;
        if (symbol == NoSymbol) {
            reportOnce(key, u"\""_s + key + u"\" is no X key name: the shortcut is not sent"_s);
            return u"not sent: \""_s + key + u"\" is no key name"_s;
        }
        const KeyCode code = XKeysymToKeycode(m_display->connection, symbol);
        if (code == 0) {
            reportOnce(key, u"the keyboard map has no key \""_s + key +
                                u"\": the shortcut is not sent"_s);
            return u"not sent: no key \""_s + key + u"\" on this keyboard"_s;
        }
        // A keysym on the key's shifted level ("plus", "A") comes with Shift, as typing it
        // would, unless the combination holds Shift already.
        if (XkbKeycodeToKeysym(m_display->connection, code, 0, 0) != symbol &&
            XkbKeycodeToKeysym(m_display->connection, code, 0, 1) == symbol) {
            // On a US layout "plus" is the second level of the "equal" key, so Shift_L goes into
            // the list just before that key.
            const KeyCode shift = XKeysymToKeycode(m_display->connection, XK_Shift_L);
            if (shift != 0 && std::find(codes.begin(), codes.end(), shift) == codes.end()) {
                codes.push_back(shift);
            }
        }
        // Names that share a key, such as "a" and "A", press it once.
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) {
            codes.push_back(code);
        }
    }
    for (const KeyCode code : codes) {
        XTestFakeKeyEvent(m_display->connection, code, True, CurrentTime);
    }
    // Reverse order keeps the modifiers held longest: Control_L and c go down in that order, then
    // c comes up before Control_L.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        XTestFakeKeyEvent(m_display->connection, *code, False, CurrentTime);
    }
    // The events may still sit in Xlib's buffer; this sends them and waits until the server has
    // handled them. False keeps the incoming events queued.
    XSync(m_display->connection, False);
    return u"sent"_s;
}
