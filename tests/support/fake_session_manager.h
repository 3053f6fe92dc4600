#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTest>

// Stands in for the desktop's session manager on the test's session bus and counts what
// arrives. publish() registers it under "com.deepin.SessionManager" at
// "/com/deepin/SessionManager"; it leaves the bus again when it goes.
class FakeSessionManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.deepin.SessionManager")
public:
    static inline const QString service = QStringLiteral("com.deepin.SessionManager");
    static inline const QString path = QStringLiteral("/com/deepin/SessionManager");

    ~FakeSessionManager() override {
        if (m_published) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            bus.unregisterService(service);
            bus.unregisterObject(path);
        }
    }

    // False when there is no session bus or the name is taken.
    bool publish() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_published = bus.isConnected() &&
                      bus.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
                      bus.registerService(service);
        return m_published;
    }

    // Sends a ping the way the program's requests travel (dbus-send) and waits until it has
    // arrived: whatever was sent before it has arrived by then too.
    bool settle() {
        const int before = pings;
        const int status = QProcess::execute(QStringLiteral("dbus-send"),
                                             {QStringLiteral("--type=method_call"),
                                              QStringLiteral("--dest=") + service, path,
                                              service + QStringLiteral(".Ping")});
        return status == 0 && QTest::qWaitFor([this, before] { return pings > before; });
    }

    int logoutRequests = 0;
    int pings = 0;

public Q_SLOTS:
    void RequestLogout() { ++logoutRequests; }
    void Ping() { ++pings; }

private:
    bool m_published = false;
};
