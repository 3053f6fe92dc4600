#pragma once

#include <QObject>

// Stands in for the desktop's session manager on the test's session bus: register it under
// "com.deepin.SessionManager" at "/com/deepin/SessionManager" and count what arrives.
class FakeSessionManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.deepin.SessionManager")
public:
    int logoutRequests = 0;
    int pings = 0;

public Q_SLOTS:
    void RequestLogout() { ++logoutRequests; }
    void Ping() { ++pings; }
};
