/*
 * Starts each command as a child QProcess and counts it in m_running until it ends or fails to
 * start. run() only wraps its text for the shell and goes through start(), so one limit covers
 * both. The count falls in signal handlers, which needs a running event loop.
 */
#include "command_runner.h"

#include "extensions/sout_extension.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString ProcessCommandRunner::run(const QString& commandLine) {
    return start(u"/bin/sh"_s, {u"-c"_s, commandLine});
}

QString ProcessCommandRunner::start(const QString& program, const QStringList& arguments) {
    if (m_running >= maxRunning) {
        return drop();
    }
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(QDir::homePath());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, where only async-signal-safe calls such as setsid()
    // are allowed.
    process->setChildProcessModifier([] { ::setsid(); });
    // Counted before start(), because a failure to start may be signalled from within that call.
    ++m_running;
    // Exactly one of the two ends a process: finished, or an error that kept it from starting.
    const auto release = [this, process] {
        --m_running;
        process->deleteLater();
    };
    connect(process, &QProcess::finished, this, release);
    connect(process, &QProcess::errorOccurred, this,
            [release, program](QProcess::ProcessError error) {
                // Other errors, such as a crash, are followed by finished; releasing here too
                // would lower the count twice.
                if (error == QProcess::FailedToStart) {
                    SoutExtension::sout(u"swipeloom-agent: cannot start "_s + program);
                    release();
                }
            });
    process->start();
    return u"started"_s;
}

QString ProcessCommandRunner::drop() {
    ++m_droppedSinceMessage;
    // The first drop is reported at once. Five drops in the next 10 seconds are only counted, and
    // one after that reports 6.
    if (!m_lastDropMessage.isValid() || m_lastDropMessage.hasExpired(burstMs)) {
        SoutExtension::sout(u"swipeloom-agent: "_s + QString::number(maxRunning) +
                            u" commands are still running; further gestures run nothing until "
                            u"one ends ("_s +
                            QString::number(m_droppedSinceMessage) + u" dropped)"_s);
        m_droppedSinceMessage = 0;
        m_lastDropMessage.start();
    }
    return u"dropped: "_s + QString::number(maxRunning) + u" commands still running"_s;
}
