#pragma once

// Header-only: a bus daemon of the test's own, standing in for the system bus.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// dbus-daemon with a configuration that lets every connection own any name and send anything,
// as root's programs may on the real system bus; stopped with the object.
class PrivateSystemBus {
public:
    // Starts the daemon; false when it did not print its address within 10 s.
    bool start() {
        if (!m_dir.isValid()) {
            return false;
        }
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n  <type>custom</type>\n  <listen>unix:dir=" +
                   m_dir.path().toUtf8() +
                   "</listen>\n  <auth>EXTERNAL</auth>\n"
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
