/*
 * Matches each finished gesture to a binding of the plan and hands the work to the command runner,
 * the key sender or the window manager. Changes on disk pass through a timer to reload(), which
 * either puts a whole new plan in force or drops the old one, so carryOut() works with a complete
 * plan or none. The outcome of each gesture goes into a short history, which Status() returns as
 * JSON together with the plan and the counters. The event source and the three helpers are held by
 * reference and must outlive the agent.
 */
#include "agent.h"

#include "command_runner.h"
#include "extensions/sout_extension.h"
#include "key_sender.h"
#include "utils/gesture_event_source.h"
#include "utils/guard.h"
#include "window_manager.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

// An empty text becomes JSON null, so a reader can tell that there is no problem or no owner
// without comparing strings.
OrderedJson textOrNull(const QString& text) {
    return text.isEmpty() ? OrderedJson() : OrderedJson(utf8(text));
}

QString stateOf(AgentPlanError::Kind kind) {
    switch (kind) {
    case AgentPlanError::Kind::missing:
        return u"missing"_s;
    case AgentPlanError::Kind::unreadable:
        return u"unreadable"_s;
    case AgentPlanError::Kind::invalid:
        return u"invalid"_s;
    case AgentPlanError::Kind::newerVersion:
        return u"newer"_s;
    }
    // Reached only by a value outside the enumeration; without it the function could end without
    // returning anything.
    return u"invalid"_s;
}

} // namespace

Agent::Agent(GestureEventSource& events, KeySender& keys, WindowManager& windows,
             CommandRunner& commands, const QString& planPath, QObject* parent)
    : QObject(parent)
    , m_events(events)
    , m_keys(keys)
    , m_windows(windows)
    , m_commands(commands)
    , m_planPath(planPath) {
    m_reloadSoon.setSingleShot(true);
    // With an interval of zero the timer fires once the events already waiting are handled. A
    // start() while it is pending only restarts it, so several signals handled in one pass lead to
    // one reload().
    m_reloadSoon.setInterval(0);
    // Exceptions cannot cross the event loop: each step from it runs guarded.
    connect(&m_reloadSoon, &QTimer::timeout, this,
            [this] { Guard::run("swipeloom-agent: reading the plan", [this] { reload(); }); });
    // qOverload picks the start() without arguments, and the signal's path is dropped: reload()
    // reads the same file whichever watch fired.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_reloadSoon,
            qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_reloadSoon,
            qOverload<>(&QTimer::start));
    connect(&m_events, &GestureEventSource::gestureFinished, this,
            [this](const QString& name, const QString& direction, int fingers) {
                Guard::run("swipeloom-agent: a gesture",
                           [&] { onGesture(name, direction, fingers); });
            });
}

void Agent::start() {
    Guard::run("swipeloom-agent: reading the plan", [this] { reload(); });
}

void Agent::watch() {
    const QString folder = QFileInfo(m_planPath).absolutePath();
    // The folder is ours; watching it from the start catches the first plan ever written.
    QDir().mkpath(folder);
    // A deleted folder drops out of directories(), so the next call makes it again and renews the
    // watch. isDir() skips the watch when mkpath() could not create the folder.
    if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir()) {
        m_watcher.addPath(folder);
    }
    // Also the file itself, for an editor that writes it in place; a rename replaces what the
    // watch was on, so it is taken up again after every change.
    if (QFileInfo::exists(m_planPath)) {
        m_watcher.removePath(m_planPath);
        m_watcher.addPath(m_planPath);
    }
}

void Agent::reload() {
    // The watch comes before the read: a change made while the file is being read then still
    // raises a signal and another reload. The other way round, a change between the two would go
    // unseen.
    watch();
    QString report;
    try {
        // When this throws, m_plan is still untouched. AgentPlanError is handled below; other
        // exceptions go on to the Guard::run around reload(), and the previous plan stays in
        // force.
        AgentPlan plan = AgentPlan::read(m_planPath);
        report = u"swipeloom-agent: running the plan at "_s + m_planPath + u" ("_s +
                 QString::number(plan.bindings.size()) + u" bindings)"_s;
        // The printed line holds only the path and the count, so the plan's JSON is added to the
        // key: swapping one binding for another leaves the count at, say, 3 but still gives a new
        // key. It has to be built before plan is moved from.
        const QString key = report + QString::fromStdString(plan.toJson().dump());
        m_plan = std::move(plan);
        m_planState = u"running"_s;
        m_planProblem.clear();
        // The new plan is already in force here; returning early skips only the message.
        if (key == m_lastReport) {
            return;
        }
        m_lastReport = key;
    } catch (const AgentPlanError& error) {
        // A plan that no longer reads is not kept in use: from here on gestures do nothing until a
        // later reload succeeds. As m_lastReport then holds the idle line, the same plan coming
        // back is announced again.
        m_plan.reset();
        m_planState = stateOf(error.kind());
        m_planProblem = QString::fromUtf8(error.what());
        report = u"swipeloom-agent: idle: "_s + m_planProblem;
        if (report == m_lastReport) {
            return;
        }
        m_lastReport = report;
    }
    SoutExtension::sout(report);
}

void Agent::onGesture(const QString& name, const QString& direction, int fingers) {
    // Counted before carryOut() runs, so a gesture whose handling throws is still counted, though
    // it leaves no record. Unlike m_recent, the count is not capped.
    ++m_heard;
    // The names are kept short: they are only shown, and no gesture's name is long.
    Heard heard{QDateTime::currentDateTimeUtc(), name.left(maxNameLength),
                direction.left(maxNameLength), fingers, carryOut(name, direction, fingers)};
    m_recent.push_back(std::move(heard));
    // The oldest entry goes first: the 21st gesture pushes out the 1st.
    while (m_recent.size() > recentEvents) {
        m_recent.pop_front();
    }
}

// Returns the text kept as the record's "done", such as "shortcut sent" or "nothing: not bound".
// The lookup uses the full names, not the shortened ones in the record.
QString Agent::carryOut(const QString& name, const QString& direction, int fingers) {
    if (!m_plan) {
        return u"nothing: no plan ("_s + m_planState + u')';
    }
    const std::optional<Gesture> gesture = EnumByName::findByName<Gesture>(name);
    const std::optional<GestureDirection> way = EnumByName::findByName<GestureDirection>(direction);
    // An unknown name or direction ends the same way as a gesture without a binding; find() runs
    // only when both are known.
    const AgentBinding* binding = gesture && way ? m_plan->find(*gesture, *way, fingers) : nullptr;
    if (!binding) {
        return u"nothing: not bound"_s;
    }
    switch (binding->type) {
    case GestureType::commandline:
        return u"commandline "_s + m_commands.run(binding->command);
    case GestureType::shortcut:
        // "Control_L+c" becomes the keys Control_L and c, in that order. The plus key itself has
        // to be written "plus", since a literal + only separates and leaves empty names, which
        // XTestKeySender refuses.
        return u"shortcut "_s + m_keys.send(binding->command.split(u'+'));
    case GestureType::built_in:
        return u"built_in "_s + binding->command + u": "_s + m_windows.perform(binding->command);
    }
    return u"nothing"_s;
}

QString Agent::Status() const {
    // connection() and message() are meaningful only during a call from the bus, so a direct call
    // in the process skips the check.
    if (calledFromDBus()) {
        // The session bus admits its user only; should it be set up otherwise, this holds.
        const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
        // No valid answer, for instance because the caller has already left the bus, is refused
        // just like another user's id.
        if (!uid.isValid() || uid.value() != ::getuid()) {
            // After sendErrorReply() Qt D-Bus ignores the slot's return value, so the empty string
            // is not sent as a second answer.
            sendErrorReply(QDBusError::AccessDenied, u"only the session's user may ask"_s);
            return QString();
        }
    }
    QString text;
    // If statusText() throws, text stays empty: a caller on the bus gets an error instead, a
    // direct caller the empty string.
    if (!Guard::run("swipeloom-agent: Status", [&] { text = statusText(); }) && calledFromDBus()) {
        sendErrorReply(QDBusError::Failed, u"the status could not be put together"_s);
    }
    return text;
}

QString Agent::statusText() const {
    // The keys are the same with or without a plan: without one, version is null, bindingCount is
    // 0 and bindings is an empty array.
    OrderedJson plan{
        {"path", utf8(m_planPath)},
        {"state", utf8(m_planState)},
        {"problem", textOrNull(m_planProblem)},
        {"version", m_plan ? OrderedJson(AgentPlan::currentVersion) : OrderedJson()},
        {"bindingCount", m_plan ? m_plan->bindings.size() : 0},
        {"bindings", m_plan ? m_plan->toJson()["bindings"] : OrderedJson::array()},
    };
    OrderedJson recognisers = OrderedJson::array();
    for (const GestureEventSource::Recogniser& recogniser : m_events.recognisers()) {
        recognisers.push_back(
            {{"service", utf8(recogniser.service)}, {"owner", textOrNull(recogniser.owner)}});
    }
    OrderedJson recent = OrderedJson::array();
    for (const Heard& heard : m_recent) {
        recent.push_back({
            {"time", utf8(heard.time.toString(Qt::ISODateWithMs))},
            {"name", utf8(heard.name)},
            {"direction", utf8(heard.direction)},
            {"fingers", heard.fingers},
            {"done", utf8(heard.done)},
        });
    }
    const OrderedJson status{
        {"plan", std::move(plan)},
        {"recognisers", std::move(recognisers)},
        {"anyEvent", m_heard > 0},
        {"eventsHeard", m_heard},
        {"untrustedIgnored", m_events.untrustedCount()},
        {"commandsRunning", m_commands.running()},
        {"recent", std::move(recent)},
    };
    // Text from the bus may hold what UTF-8 cannot: replaced, never thrown.
    return QString::fromStdString(
        status.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}
