#pragma once

// Header-only: the peers of the gesture agent in tests, on the private system bus (the desktop's
// recogniser, a forger) and on the session bus (the window manager).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <vector>

namespace GestureEvents {
inline const QString deepinService = QStringLiteral("org.deepin.dde.Gesture1");
inline const QString deepinPath = QStringLiteral("/org/deepin/dde/Gesture1");
inline const QString olderService = QStringLiteral("com.deepin.daemon.Gesture");
inline const QString olderPath = QStringLiteral("/com/deepin/daemon/Gesture");
} // namespace GestureEvents

struct GestureEvent {
    QString name;
    QString direction;
    int fingers = 0;
};

// A connection to the private system bus: the desktop's recogniser when it owns the name, a
// forger when it does not.
class BusPeer {
public:
    BusPeer(const QString& address, const QString& connectionName)
        : m_name(connectionName)
        , m_bus(QDBusConnection::connectToBus(address, connectionName)) {}
    ~BusPeer() { leave(); }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    bool own(const QString& service) { return m_bus.registerService(service); }
    bool release(const QString& service) { return m_bus.unregisterService(service); }
    QString uniqueName() const { return m_bus.baseService(); }
    bool connected() const { return m_bus.isConnected(); }

    void emitEvent(const GestureEvent& event, const QString& path = GestureEvents::deepinPath) {
        const QString interface = path == GestureEvents::deepinPath ? GestureEvents::deepinService
                                                                    : GestureEvents::olderService;
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("Event"));
        signal << event.name << event.direction << event.fingers;
        m_bus.send(signal);
    }

    // Closes the connection: the bus then gives the names it owned up.
    void emitRaw(const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(
            GestureEvents::deepinPath, GestureEvents::deepinService, QStringLiteral("Event"));
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

    void leave() {
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_name);
    }

private:
    QString m_name;
    QDBusConnection m_bus;
};

// The desktop's window manager as the agent reaches it: records the calls it gets, and when
// each arrived (steady clock, which is CLOCK_MONOTONIC and so compares across processes).
class FakeWindowManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.deepin.wm")
public:
    QStringList calls;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    bool multitasking = false;
    bool desktopShown = false;

public Q_SLOTS:
    Q_SCRIPTABLE void PerformAction(int action) {
        record(QStringLiteral("PerformAction ") + QString::number(action));
    }
    Q_SCRIPTABLE void SwitchApplication(bool backward) {
        record(QStringLiteral("SwitchApplication ") +
               (backward ? QStringLiteral("true") : QStringLiteral("false")));
    }
    Q_SCRIPTABLE void SwitchToWorkspace(bool backward) {
        record(QStringLiteral("SwitchToWorkspace ") +
               (backward ? QStringLiteral("true") : QStringLiteral("false")));
    }
    Q_SCRIPTABLE void TileActiveWindow(uint side) {
        record(QStringLiteral("TileActiveWindow ") + QString::number(side));
    }
    Q_SCRIPTABLE void BeginToMoveActiveWindow() {
        record(QStringLiteral("BeginToMoveActiveWindow"));
    }
    Q_SCRIPTABLE bool GetMultiTaskingStatus() {
        record(QStringLiteral("GetMultiTaskingStatus"));
        return multitasking;
    }
    Q_SCRIPTABLE bool GetIsShowDesktop() {
        record(QStringLiteral("GetIsShowDesktop"));
        return desktopShown;
    }

private:
    void record(const QString& call) {
        arrivals.push_back(std::chrono::steady_clock::now());
        calls << call;
    }
};
