// swipeloom-agent: carries out the gestures of the applied scheme that the desktop's own gesture
// handler cannot hold. One per session; started by the session's autostart.

#include "agent.h"
#include "command_runner.h"
#include "key_sender.h"
#include "window_manager.h"

#include "extensions/sout_extension.h"
#include "utils/gesture_event_source.h"
#include "utils/package_info.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
    // Qt's own event loops instead of GLib's, in this thread and in Qt D-Bus's: the agent uses
    // no GLib-based library, and GLib's main contexts cost resident pages all day. It is the
    // agent's own choice: once both threads run, the commands it starts get the session's
    // environment as it was.
    const bool ownLoops = !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (ownLoops) {
        qputenv("QT_NO_GLIB", "1");
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"swipeloom-agent"_s);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments == QStringList{u"--version"_s}) {
        SoutExtension::sout(PackageInfo::versionLine(u"swipeloom-agent"_s));
        return 0;
    }
    if (!arguments.isEmpty()) {
        SoutExtension::sout(u"usage: swipeloom-agent [--version]"_s);
        return 2;
    }

    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        SoutExtension::sout(u"swipeloom-agent: no session bus: "_s + session.lastError().message());
        return 1;
    }

    const QDBusConnection system = QDBusConnection::systemBus();
    // Connecting waited for Qt D-Bus's thread, whose loop is made by now.
    if (ownLoops) {
        qunsetenv("QT_NO_GLIB");
    }
    SystemBusGestureEvents events(system);
    XTestKeySender keys;
    ProcessCommandRunner commands;
    DeepinWindowManager windows(session, commands);
    Agent agent(events, keys, windows, commands, AgentPlan::path());
    // The object first, so that whoever sees the name can call it at once.
    if (!session.registerObject(Agent::objectPath, &agent,
                                QDBusConnection::ExportScriptableSlots)) {
        SoutExtension::sout(u"swipeloom-agent: cannot publish "_s + Agent::objectPath);
        return 1;
    }
    // One agent per session: a second one leaves without a word.
    if (!session.registerService(Agent::serviceName)) {
        return 0;
    }
    agent.start();
    if (!events.start()) {
        SoutExtension::sout(u"swipeloom-agent: no system bus ("_s + system.lastError().message() +
                            u"): no gesture will be heard"_s);
    }
    return QCoreApplication::exec();
}
