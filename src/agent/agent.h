#pragma once

#include "models/agent_plan.h"
#include "utils/agent_client.h"

#include <QDBusContext>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <optional>

class CommandRunner;
class GestureEventSource;
class KeySender;
class WindowManager;

// The gesture agent: carries out the plan's binding of each finished gesture, once. Reads the
// plan at the start and whenever its folder or the file changes (the window replaces the file by
// renaming a new one over it, which a watch on the file alone would miss). Without a plan that
// reads (none yet, cut short, of a newer version, wrong), it hears gestures and does nothing;
// each change of that state is one line on standard output.
//
// Published on the session bus as org.swipeloom.Agent1 at /org/swipeloom/Agent1, interface
// org.swipeloom.Agent1, with one method that changes nothing:
//   Status() -> s   JSON text: the plan in force, the recognisers' owners, counters, and the
//                   last events with what was done for each. Only the session's own user is
//                   answered (the plan holds the user's command lines).
class Agent : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.swipeloom.Agent1")
public:
    static inline const QString serviceName = AgentClient::serviceName;
    static inline const QString objectPath = AgentClient::objectPath;
    static constexpr int recentEvents = 20;
    static constexpr int maxNameLength = 64;

    Agent(GestureEventSource& events, KeySender& keys, WindowManager& windows,
          CommandRunner& commands, const QString& planPath, QObject* parent = nullptr);

    // Reads the plan and starts watching it.
    void start();

public Q_SLOTS:
    Q_SCRIPTABLE QString Status() const;

private:
    void onGesture(const QString& name, const QString& direction, int fingers);
    QString carryOut(const QString& name, const QString& direction, int fingers);
    void reload();
    void watch();
    QString statusText() const;

    GestureEventSource& m_events;
    KeySender& m_keys;
    WindowManager& m_windows;
    CommandRunner& m_commands;
    QString m_planPath;
    QFileSystemWatcher m_watcher;
    // Changes come in bursts (a temporary file, then the rename): one read after them.
    QTimer m_reloadSoon;

    std::optional<AgentPlan> m_plan;
    QString m_planState = QStringLiteral("missing");
    QString m_planProblem;
    // The last line printed about the plan, with what it is about: only a change is printed.
    QString m_lastReport;

    struct Heard {
        QDateTime time;
        QString name;
        QString direction;
        int fingers = 0;
        QString done;
    };
    std::deque<Heard> m_recent;
    qint64 m_heard = 0;
};
