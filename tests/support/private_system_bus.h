#pragma once

// Header-only: a bus daemon of the test's own, standing in for the system bus.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// dbus-daemon with a configuration that lets every connection own any name and send anything,
// as root's programs may on the real system bus; stopped with the object.
//
// Given a folder of service files, it stands in for a session bus instead: it starts the
// programs they name when their names are asked for (D-Bus activation), with the environment
// of this process at start() and this bus as their session bus.
class PrivateSystemBus {
public:
    // Starts the daemon; false when it did not print its address within 10 s.
    bool start(const QString& serviceDir = QString()) {
        if (!m_dir.isValid()) {
            return false;
        }
        const bool session = !serviceDir.isEmpty();
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        // A session bus's address must be known before it starts, for the programs it starts.
        const QByteArray socket = m_dir.filePath(QStringLiteral("bus")).toUtf8();
        file.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
            "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n  <type>" +
            QByteArray(session ? "session" : "custom") + "</type>\n  <listen>" +
            (session ? "unix:path=" + socket : "unix:dir=" + m_dir.path().toUtf8()) +
            "</listen>\n  <auth>EXTERNAL</auth>\n" +
            (session ? "  <servicedir>" + serviceDir.toUtf8() + "</servicedir>\n" : QByteArray()) +
            "  <policy context=\"default\">\n"
            "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
            "    <allow send_type=\"method_call\"/>\n    <allow send_type=\"signal\"/>\n"
            "    <allow send_type=\"method_return\"/>\n    <allow send_type=\"error\"/>\n"
            "    <allow receive_type=\"method_call\"/>\n"
            "    <allow receive_type=\"signal\"/>\n"
            "    <allow receive_type=\"method_return\"/>\n"
            "    <allow receive_type=\"error\"/>\n"
            "  </policy>\n</busconfig>\n");
        file.close();
        if (session) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + QString::fromUtf8(socket));
            m_daemon.setProcessEnvironment(environment);
        }
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted() ||
            !QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 10000)) {
            return false;
        }
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        return !m_address.isEmpty();
    }

    void stop() {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000)) {
                m_daemon.kill();
                m_daemon.waitForFinished();
            }
        }
    }

    ~PrivateSystemBus() { stop(); }

    // The value for DBUS_SYSTEM_BUS_ADDRESS.
    const QString& address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
