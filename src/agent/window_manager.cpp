/*
 * Translates the names of built-in operations into calls to the window manager on the bus. Most
 * names map through a table to one method with fixed arguments; the two swipes with many fingers
 * first ask for the current state and then choose. Nothing blocks: the text perform() returns says
 * what was asked for, not whether it worked, and replies come later through the event loop to
 * report(), which prints failures.
 */
#include "window_manager.h"

#include "command_runner.h"
#include "extensions/sout_extension.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// PerformAction's numbers (the window manager's action enumeration).
enum Action : int {
    // These values go over the bus as they stand, so each is written out; without its own number
    // showWindow would become 4 instead of 6.
    showWorkspace = 1,
    toggleMaximize = 2,
    minimize = 3,
    showWindow = 6,
    showAllWindow = 7,
};

} // namespace

DeepinWindowManager::DeepinWindowManager(const QDBusConnection& bus, CommandRunner& runner,
                                         QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_runner(runner) {}

QString DeepinWindowManager::perform(const QString& builtIn) {
    using Call = std::pair<QString, QList<QVariant>>;
    // Built once, on the first call. The type of each argument sets its D-Bus type: int(...) goes
    // out as a signed integer, false as a boolean and 1u as an unsigned integer, so 1 in place of
    // 1u would change the call's signature.
    static const std::map<QString, Call> calls{
        {u"ShowWorkspace"_s, {u"PerformAction"_s, {int(showWorkspace)}}},
        {u"ToggleMaximize"_s, {u"PerformAction"_s, {int(toggleMaximize)}}},
        {u"Minimize"_s, {u"PerformAction"_s, {int(minimize)}}},
        {u"ShowWindow"_s, {u"PerformAction"_s, {int(showWindow)}}},
        {u"ShowAllWindow"_s, {u"PerformAction"_s, {int(showAllWindow)}}},
        {u"SwitchApplication"_s, {u"SwitchApplication"_s, {false}}},
        {u"ReverseSwitchApplication"_s, {u"SwitchApplication"_s, {true}}},
        {u"SwitchWorkspace"_s, {u"SwitchToWorkspace"_s, {false}}},
        {u"ReverseSwitchWorkspace"_s, {u"SwitchToWorkspace"_s, {true}}},
        {u"SplitWindowLeft"_s, {u"TileActiveWindow"_s, {QVariant::fromValue(1u)}}},
        {u"SplitWindowRight"_s, {u"TileActiveWindow"_s, {QVariant::fromValue(2u)}}},
        {u"MoveWindow"_s, {u"BeginToMoveActiveWindow"_s, {}}},
    };
    // Not in the table, because what these two do depends on what the screen shows at the time.
    if (builtIn == u"Handle4Or5FingersSwipeUp"_s || builtIn == u"Handle4Or5FingersSwipeDown"_s) {
        swipeWithManyFingers(builtIn == u"Handle4Or5FingersSwipeUp"_s);
        return u"asked the window manager"_s;
    }
    const auto found = calls.find(builtIn);
    // An unknown name sends nothing, and the returned line names it for the status.
    if (found == calls.end()) {
        return u"nothing: no built-in is named "_s + builtIn;
    }
    send(found->second.first, found->second.second);
    return u"called "_s + found->second.first;
}

void DeepinWindowManager::send(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(u"com.deepin.wm"_s, u"/com/deepin/wm"_s,
                                                       u"com.deepin.wm"_s, method);
    call.setArguments(arguments);
    // The watcher is a child of this object, so one still waiting for its reply is destroyed along
    // with it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                // Deletion is put off, since the watcher is still emitting its signal and its
                // reply is read next.
                finished->deleteLater();
                report(finished->reply());
            });
}

// Calls a method without arguments and passes its boolean answer to then. After an error, a
// timeout or an answer of another type, then is not called, so a chain of questions stops there
// without acting.
void DeepinWindowManager::ask(const QString& method, std::function<void(bool)> then) {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        u"com.deepin.wm"_s, u"/com/deepin/wm"_s, u"com.deepin.wm"_s, method);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, then = std::move(then)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                report(reply);
                // The signature is checked before at(0), which needs at least one argument.
                if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == u"b"_s) {
                    then(reply.arguments().at(0).toBool());
                }
            });
}

// The second question goes out only after the first is answered, so the decision may come after
// nearly two timeouts, about 6 seconds. Both lambdas capture by value, because this function has
// long returned when they run.
void DeepinWindowManager::swipeWithManyFingers(bool up) {
    ask(u"GetMultiTaskingStatus"_s, [this, up](bool viewShown) {
        ask(u"GetIsShowDesktop"_s, [this, up, viewShown](bool desktopShown) {
            if (up) {
                // Up opens the multitasking view, or brings the windows back over a shown
                // desktop; with the view open there is nothing more to open.
                if (viewShown) {
                    return;
                }
                // Tested after viewShown, so with both reported as shown a swipe up does nothing.
                if (desktopShown) {
                    m_runner.start(desktopToggle, {});
                } else {
                    send(u"PerformAction"_s, {int(showWorkspace)});
                }
            } else if (viewShown) {
                // Sends the same action as a swipe up without the view, here with the view open.
                // The view takes precedence over the desktop's state in this direction too.
                send(u"PerformAction"_s, {int(showWorkspace)});
            } else if (!desktopShown) {
                // Down shows the desktop; once it shows, a second swipe down leaves it.
                m_runner.start(desktopToggle, {});
            }
        });
    });
}

void DeepinWindowManager::report(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // The flag is shared by all methods: failure, failure, success, failure prints two
        // messages, whichever calls they belong to. A timeout arrives as an error message as well.
        if (!m_failing) {
            SoutExtension::sout(u"swipeloom-agent: the window manager did not take a call: "_s +
                                reply.errorMessage());
            m_failing = true;
        }
        return;
    }
    m_failing = false;
}
