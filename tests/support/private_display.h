#pragma once

// Header-only: a private X server for tests that start the real program in a window.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

// Xvfb on a display it picks itself (-displayfd), stopped with the object.
class PrivateDisplay {
public:
    static bool available() {
        return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
    }

    // Starts the server; false when it did not come up within 20 s.
    bool start() {
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        if (!m_server.waitForStarted()) {
            return false;
        }
        if (!QTest::qWaitFor([this] { return m_server.canReadLine(); }, 20000)) {
            return false;
        }
        m_name = u':' + QString::fromLatin1(m_server.readLine().trimmed());
        return true;
    }

    void stop() {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished();
        }
    }

    ~PrivateDisplay() { stop(); }

    // The DISPLAY value, as ":N".
    const QString& name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};
