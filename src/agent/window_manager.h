#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class CommandRunner;
class QDBusMessage;

// Carries out the desktop's built-in operations.
class WindowManager {
public:
    virtual ~WindowManager() = default;
    // One of the built-ins of GestureBindingsModel::builtInCommands(). Does not wait for the
    // window manager; returns what was done, as one short line.
    virtual QString perform(const QString& builtIn) = 0;
};

// The desktop's window manager, com.deepin.wm on the session bus, with the calls dde-daemon's
// gesture handler makes for each built-in. Calls are asynchronous: a window manager that hangs
// costs a timeout, never the agent's loop. A failing call is reported once until one succeeds.
class DeepinWindowManager : public QObject, public WindowManager {
    Q_OBJECT
public:
    static constexpr int timeoutMs = 3000;
    // What the desktop runs to show or hide the desktop.
    static inline const QString desktopToggle =
        QStringLiteral("/usr/lib/deepin-daemon/desktop-toggle");

    DeepinWindowManager(const QDBusConnection& bus, CommandRunner& runner,
                        QObject* parent = nullptr);

    QString perform(const QString& builtIn) override;

private:
    void send(const QString& method, const QList<QVariant>& arguments);
    // Asks the view's and the desktop's state, then does the four-or-five-finger swipe.
    void swipeWithManyFingers(bool up);
    void ask(const QString& method, std::function<void(bool)> then);
    void report(const QDBusMessage& reply);

    QDBusConnection m_bus;
    CommandRunner& m_runner;
    bool m_failing = false;
};
