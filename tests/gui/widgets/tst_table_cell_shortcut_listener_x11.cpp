/*
 * Runs the shortcut cell against a private Xvfb server, so that each key takes the whole way from
 * server to Qt to widget. main starts the server and sets DISPLAY before it creates the
 * application, and leaves the outcome in serverRunning, which initTestCase reads to skip the run.
 * The tests then use two connections to the same server: Qt's own, which receives the keys, and
 * that of XTestKeyboard, which sends them. Since the keys arrive asynchronously, results that
 * depend on them are awaited with the QTRY macros.
 */
#include "support/editor_panel.h"
#include "support/gui_test_environment.h"
#include "themes/theme.h"
#include "utils/localization.h"
#include "widgets/table_cell_shortcut_listener.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Real key events through the X server's XTEST extension, as a keyboard makes them, with keys
// looked up in the server's own keymap. The libraries are the X client libraries the server's
// utilities bring (libX11, libXtst); they are opened at run time so that building the tests
// needs no X development headers.
class XTestKeyboard {
public:
    // All or nothing: if one library or symbol is missing, m_display stays null and isOpen() is
    // false. The null display name makes Xlib read DISPLAY, so startXvfb() must have set it
    // before.
    XTestKeyboard() {
        m_x11 = dlopen("libX11.so.6", RTLD_NOW);
        m_xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!m_x11 || !m_xtst) {
            return;
        }
        m_openDisplay = reinterpret_cast<OpenDisplay>(dlsym(m_x11, "XOpenDisplay"));
        m_closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(m_x11, "XCloseDisplay"));
        m_sync = reinterpret_cast<Sync>(dlsym(m_x11, "XSync"));
        m_stringToKeysym = reinterpret_cast<StringToKeysym>(dlsym(m_x11, "XStringToKeysym"));
        m_keysymToKeycode = reinterpret_cast<KeysymToKeycode>(dlsym(m_x11, "XKeysymToKeycode"));
        m_fakeKey = reinterpret_cast<FakeKey>(dlsym(m_xtst, "XTestFakeKeyEvent"));
        if (m_openDisplay && m_closeDisplay && m_sync && m_stringToKeysym && m_keysymToKeycode &&
            m_fakeKey) {
            m_display = m_openDisplay(nullptr);
        }
    }
    // The display is closed first, because the function that closes it lives in libX11. libXtst
    // uses libX11 and is therefore released before it.
    ~XTestKeyboard() {
        if (m_display) {
            m_closeDisplay(m_display);
        }
        for (void* library : {m_xtst, m_x11}) {
            if (library) {
                dlclose(library);
            }
        }
    }
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    // Ask this before keycodeOf() or send(): both call through the function pointers without a
    // check, and these may be null when the keyboard is not open.
    bool isOpen() const { return m_display != nullptr; }

    // The server's keycode of a keysym name; 0 when its keymap has none.
    unsigned keycodeOf(const QString& keysym) const {
        // A name Xlib does not know gives the keysym 0, which is returned as 0 without asking the
        // keymap.
        const unsigned long symbol = m_stringToKeysym(keysym.toLatin1().constData());
        return symbol ? m_keysymToKeycode(m_display, symbol) : 0;
    }

    void send(unsigned keycode, bool press) {
        // The last argument is the delay, none here. XSync then flushes the request and waits
        // until the server has handled it; without it the key could stay in this client's buffer.
        m_fakeKey(m_display, keycode, press ? 1 : 0, 0);
        m_sync(m_display, 0);
    }

private:
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using Sync = int (*)(void*, int);
    using StringToKeysym = unsigned long (*)(const char*);
    using KeysymToKeycode = unsigned char (*)(void*, unsigned long);
    using FakeKey = int (*)(void*, unsigned, int, unsigned long);

    void* m_x11 = nullptr;
    void* m_xtst = nullptr;
    void* m_display = nullptr;
    OpenDisplay m_openDisplay = nullptr;
    CloseDisplay m_closeDisplay = nullptr;
    Sync m_sync = nullptr;
    StringToKeysym m_stringToKeysym = nullptr;
    KeysymToKeycode m_keysymToKeycode = nullptr;
    FakeKey m_fakeKey = nullptr;
};

} // namespace

// The shortcut cell under a real X server, fed by real key events: the native scan codes come
// from the server the way a user's keyboard gives them.
class TestShortcutListenerX11 : public QObject {
    Q_OBJECT

public:
    // Static, because main sets it before the test object exists.
    static inline bool serverRunning = false;

private Q_SLOTS:
    // A QSKIP in here skips all test functions, so none of them runs with a null or unopened
    // m_keyboard.
    void initTestCase() {
        if (!serverRunning) {
            QSKIP("needs Xvfb (scripts/install-deps.sh installs it)");
        }
        // On another platform plugin the window would not be on the private server, and no key
        // sent there would reach it.
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        m_keyboard = std::make_unique<XTestKeyboard>();
        if (!m_keyboard->isOpen()) {
            QSKIP("needs libX11 and libXtst (x11-utils brings them)");
        }
        Localization::instance().setLocale(SupportedLocale::en);
        Theme::apply(Theme::light());
    }

    void cleanupTestCase() { m_keyboard.reset(); }

    void realKeys_data() {
        // "+K" presses the key of keysym K, "-K" releases it, "hold" waits long enough for the
        // server to repeat a held key.
        QTest::addColumn<QStringList>("events");
        // The chips are what the cell shows, the shortcut is the string it hands over, made of
        // keysym names joined with "+".
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<QString>("shortcut");
        QTest::newRow("Ctrl+Alt+T")
            << QStringList{u"+Control_L"_s, u"+Alt_L"_s, u"+t"_s,
                           u"-t"_s,         u"-Alt_L"_s, u"-Control_L"_s}
            << QStringList{u"Ctrl"_s, u"Alt"_s, u"T"_s} << u"Control_L+Alt_L+t"_s;
        // Every key is released before the next is pressed, so the cell has to collect keys across
        // releases. T comes first but stands last: modifiers go before the letter.
        QTest::newRow("T, Ctrl, Alt one by one")
            << QStringList{u"+t"_s,         u"-t"_s,     u"+Control_L"_s,
                           u"-Control_L"_s, u"+Alt_L"_s, u"-Alt_L"_s}
            << QStringList{u"Ctrl"_s, u"Alt"_s, u"T"_s} << u"Control_L+Alt_L+t"_s;
        QTest::newRow("the right Ctrl alone") << QStringList{u"+Control_R"_s, u"-Control_R"_s}
                                              << QStringList{u"Ctrl"_s} << u"Control_R"_s;
        QTest::newRow("left and right Ctrl")
            << QStringList{u"+Control_L"_s, u"-Control_L"_s, u"+Control_R"_s, u"-Control_R"_s}
            << QStringList{u"Ctrl"_s, u"Ctrl"_s} << u"Control_L+Control_R"_s;
        // The chips equal those of the row above; only the string shows that the order of pressing
        // is kept between two modifiers.
        QTest::newRow("right Ctrl first")
            << QStringList{u"+Control_R"_s, u"-Control_R"_s, u"+Control_L"_s, u"-Control_L"_s}
            << QStringList{u"Ctrl"_s, u"Ctrl"_s} << u"Control_R+Control_L"_s;
        // Chip and name are those of the key itself, not of the character it makes together with
        // Shift.
        QTest::newRow("[ with Shift")
            << QStringList{u"+Shift_L"_s, u"+bracketleft"_s, u"-bracketleft"_s, u"-Shift_L"_s}
            << QStringList{u"Shift"_s, u"["_s} << u"Shift_L+bracketleft"_s;
        QTest::newRow("Super and a letter")
            << QStringList{u"+Super_L"_s, u"+e"_s, u"-e"_s, u"-Super_L"_s}
            << QStringList{u"Super"_s, u"E"_s} << u"Super_L+e"_s;
        QTest::newRow("a held key repeats and is still one key")
            << QStringList{u"+e"_s, u"hold"_s, u"-e"_s} << QStringList{u"E"_s} << u"e"_s;
    }

    void realKeys() {
        QFETCH(QStringList, events);
        QFETCH(QStringList, chips);
        QFETCH(QString, shortcut);
        // Declared before the window, so it outlives the listener whose callback holds a reference
        // to it.
        QStringList handedOver;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* listener = new TableCellShortcutListener(
            250, QString(), [&handedOver](const QString& value) { handedOver << value; });
        auto* after = new QLineEdit;
        layout->addWidget(listener);
        layout->addWidget(after);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Nothing calls setFocus() here: the listener must get the focus by itself, and it must
        // have it before the first key is sent.
        QTRY_COMPARE(QApplication::focusWidget(), listener);

        int repeats = 0;
        // Counts the repeated presses on their way to the listener. Returning false lets them
        // through, so the listener has to cope with them itself.
        struct RepeatCounter : QObject {
            int* count;
            explicit RepeatCounter(int* c)
                : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::KeyPress &&
                    static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
                    ++*count;
                }
                return false;
            }
        } counter(&repeats);
        listener->installEventFilter(&counter);
        for (const QString& event : events) {
            if (event == u"hold"_s) {
                // The key pressed by the event before is still down, so the server goes on
                // repeating it. The wait ends at the first repeat Qt reports, or fails after five
                // seconds.
                QTRY_VERIFY_WITH_TIMEOUT(repeats > 0, 5000);
                continue;
            }
            // "+Control_L" is split into the name "Control_L" and a press; with "-" it would be a
            // release.
            const unsigned keycode = m_keyboard->keycodeOf(event.mid(1));
            QVERIFY2(keycode != 0, qPrintable(event));
            m_keyboard->send(keycode, event.startsWith(u'+'));
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(listener->chipTexts(), chips);
        // Losing the focus makes the listener hand over its value. Comparing the whole list also
        // rules out a handover during the typing or a second one now.
        after->setFocus();
        QCOMPARE(handedOver, QStringList{shortcut});
    }

    // A type chosen with the keyboard keeps the focus in the type cell when it brings a
    // shortcut cell: the Tab that follows moves into the cell and is not its first key.
    void keyboardTypeChangeThenTabIntoTheShortcut_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("Down from commandline") << u"commandline"_s << QStringList{u"Down"_s};
        // One more Down than from commandline, so the rows also rest on the order of the type
        // list: built-in, commandline, shortcut.
        QTest::newRow("Down twice from built-in")
            << u"built_in"_s << QStringList{u"Down"_s, u"Down"_s};
        QTest::newRow("typed ahead") << u"commandline"_s << QStringList{u"s"_s};
    }

    void keyboardTypeChangeThenTabIntoTheShortcut() {
        QFETCH(QString, type);
        QFETCH(QStringList, keys);
        GuiTestEnvironment env;
        // The two literals are joined before arg() runs, so %1 becomes the type of the data row.
        const QString path = EditorPanel::writeScheme(
            u"6d1f2a3c-0000-1000-8000-000000000001"_s, u"Work"_s,
            uR"([{"gesture": "tap", "direction": "none", "fingers": 3, "type": "%1", )"
            uR"("command": "ls", "remark": null}])"_s.arg(type));
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        panel.tapRow(0);
        panel.tapRow(0);
        QWidget* typeCell = panel.editor.editingCell(GestureBindingsModel::type);
        QVERIFY(typeCell);
        typeCell->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), typeCell);
        // Looked up anew at each call, since the change of type replaces the widget in this
        // column. The cast gives null as long as another kind of cell is there.
        const auto listener = [&panel] {
            return qobject_cast<TableCellShortcutListener*>(
                panel.editor.editingCell(GestureBindingsModel::command));
        };
        for (const QString& key : std::as_const(keys)) {
            const unsigned code = m_keyboard->keycodeOf(key);
            QVERIFY2(code != 0, qPrintable(key));
            m_keyboard->send(code, true);
            m_keyboard->send(code, false);
        }
        // First the shortcut cell has to appear, then the focus must still be in the type cell.
        // Without this order the Tab could be sent before there is a cell to move into.
        QTRY_VERIFY(listener());
        QTRY_COMPARE(QApplication::focusWidget(), typeCell);
        const unsigned tab = m_keyboard->keycodeOf(u"Tab"_s);
        m_keyboard->send(tab, true);
        m_keyboard->send(tab, false);
        QTRY_COMPARE(QApplication::focusWidget(), listener());
        for (const QString& event :
             {u"+Control_L"_s, u"+Alt_L"_s, u"+k"_s, u"-k"_s, u"-Alt_L"_s, u"-Control_L"_s}) {
            m_keyboard->send(m_keyboard->keycodeOf(event.mid(1)), event.startsWith(u'+'));
        }
        // The exact list shows that neither the Tab nor the keys that chose the type were
        // recorded.
        QTRY_COMPARE(listener()->chipTexts(), (QStringList{u"Ctrl"_s, u"Alt"_s, u"K"_s}));
        QCOMPARE(listener()->shortcut(), u"Control_L+Alt_L+k"_s);
    }

private:
    std::unique_ptr<XTestKeyboard> m_keyboard;
};

namespace {

// Above 0 only when a child was forked; 0 before that and -1 after a failed fork. main must not
// pass those two to kill(), where 0 means the own process group and -1 every process it may
// signal.
pid_t xvfb = 0;

// Starts a private X server; true with DISPLAY pointing at it.
bool startXvfb() {
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty()) {
        return false;
    }
    // The pipe brings the display number from the server back to this process.
    int fds[2];
    if (pipe(fds) != 0) {
        return false;
    }
    xvfb = fork();
    if (xvfb < 0) {
        return false;
    }
    // The child keeps the write end open across exec and passes its number as text, so 5 becomes
    // "-displayfd 5". If exec fails, _exit() leaves without running the exit handlers copied from
    // the parent.
    if (xvfb == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this copy left open, read() would never see the end of the pipe when the child dies,
    // and the loop below would hang.
    close(fds[1]);
    // -displayfd writes the display number once the server accepts connections.
    std::string number;
    char c = 0;
    // "99" and a newline give the number "99" and DISPLAY ":99". A child that ends without writing
    // leaves it empty, which counts as no server.
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        return false;
    }
    // Replaces a DISPLAY that is already set, so the keys go to the private server and not to the
    // user's desktop.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

} // namespace

// Written out instead of QTEST_MAIN because the environment has to be set before QApplication
// reads it. The inner block destroys the application, and with it Qt's connection, before the
// server is stopped.
int main(int argc, char** argv) {
    TestShortcutListenerX11::serverRunning = startXvfb();
    int status = 0;
    {
        QApplication app(argc, argv);
        TestShortcutListenerX11 test;
        status = QTest::qExec(&test, argc, argv);
    }
    // Also true when the child was forked but reported no display; waitpid() then collects it as
    // well.
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return status;
}

#include "tst_table_cell_shortcut_listener_x11.moc"
