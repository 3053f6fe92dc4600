#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

// Starts programs without waiting for them.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs a command line with /bin/sh -c. Returns what was done, as one short line.
    virtual QString run(const QString& commandLine) = 0;
    // Runs a program with its arguments, no shell.
    virtual QString start(const QString& program, const QStringList& arguments) = 0;
    virtual int running() const = 0;
};

// Each command in a session of its own (so that a terminal's hang-up or the agent's end does not
// reach it), with the agent's environment, in the home folder, without standard input and with
// its output thrown away. At most maxRunning run at once: a gesture repeated faster than its
// commands end (or a flood of events) drops the rest instead of forking without bound, with one
// message per burst. Finished commands are reaped as they end.
class ProcessCommandRunner : public QObject, public CommandRunner {
    Q_OBJECT
public:
    static constexpr int maxRunning = 8;
    // Drops within this time of the last message belong to the same burst.
    static constexpr int burstMs = 10000;

    using QObject::QObject;

    QString run(const QString& commandLine) override;
    QString start(const QString& program, const QStringList& arguments) override;
    int running() const override { return m_running; }

private:
    QString drop();

    int m_running = 0;
    int m_droppedSinceMessage = 0;
    QElapsedTimer m_lastDropMessage;
};
