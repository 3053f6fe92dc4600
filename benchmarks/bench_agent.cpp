// The gesture agent's cost (scripts/benchmark-agent.sh): the real swipeloom-agent on a private
// system bus, a private session bus with the recording window manager, and Xvfb with an X client
// that records the keys it gets; beside it, a bare listener of the same signal (this program
// started with --listen), the floor any program hearing the recogniser pays.
//
// Idle: the agent's CPU time and context switches over a quiet period, once after start and once
// after 1,000 events. Memory: VmRSS and VmHWM after start and after those events. Latency: from
// the recogniser's Event sent to the window manager's call arrived, the shortcut's key arrived
// at the focused X client, and the command line's shell written into a FIFO; every event is
// heard by the bare listener too, so both figures come from the same emissions.
//
//   bench_agent [events per kind, default 300] [idle seconds, default 10]

#include "latency_figures.h"
#include "models/agent_plan.h"
#include "support/gesture_bus_peers.h"
#include "support/key_witness.h"
#include "support/private_display.h"
#include "support/private_system_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int spacingMs = 25;
constexpr int warmUps = 10;
constexpr int eventsForMemory = 1000;

qint64 nanos(Clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

void fail(const char* what) {
    std::fprintf(stderr, "bench_agent: %s\n", what);
    std::exit(1);
}

} // namespace

// The floor: hears the recogniser's Event on the system bus through Qt D-Bus as the agent does,
// and writes down when, with nothing else. One line per signal, written at once.
class BareListener : public QObject {
    Q_OBJECT
public:
    explicit BareListener(int fd)
        : m_fd(fd) {}

public Q_SLOTS:
    void onEvent(const QDBusMessage& message) {
        const qint64 now = nanos(Clock::now());
        const QList<QVariant> arguments = message.arguments();
        const QByteArray line =
            arguments.value(0).toString().toUtf8() + ' ' + QByteArray::number(now) + '\n';
        if (::write(m_fd, line.constData(), std::size_t(line.size())) != line.size()) {
            fail("the listener cannot write");
        }
    }

private:
    int m_fd;
};

namespace {

int listen(const char* file) {
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail("the listener cannot open its file");
    }
    BareListener listener(fd);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.connect(QString(), GestureEvents::deepinPath, GestureEvents::deepinService, u"Event"_s,
                     &listener, SLOT(onEvent(QDBusMessage)))) {
        fail("the listener cannot subscribe");
    }
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

struct ProcessUse {
    // User and system time, in the kernel's ticks (10 ms).
    double cpuMs = 0;
    // Of all threads, voluntary or not: each wake-up is one.
    qint64 switches = 0;
    // Time on a CPU of all threads, in ns (schedstat: finer than the ticks).
    qint64 runNs = 0;
    // VmRSS, its anonymous part (RssAnon: heap, stacks) and the peak VmHWM.
    double rssMb = 0;
    double anonMb = 0;
    double hwmMb = 0;
    // What of it no other process shares (Private_Clean + Private_Dirty), and the
    // proportional share (Pss).
    double privateMb = 0;
    double pssMb = 0;
};

// CPU time (user + system), context switches of all threads, resident sizes.
ProcessUse useOf(qint64 pid) {
    ProcessUse use;
    const QString proc = u"/proc/"_s + QString::number(pid);
    QFile stat(proc + u"/stat"_s);
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command's name, which may hold spaces, in brackets.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        const double tick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
        use.cpuMs = double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) * tick;
    }
    const auto statusValue = [](const QString& path, const QByteArray& key) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return qint64(0);
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith(key + ':')) {
                return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
            }
        }
        return qint64(0);
    };
    for (const QString& task :
         QDir(proc + u"/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString status = proc + u"/task/"_s + task + u"/status"_s;
        use.switches += statusValue(status, "voluntary_ctxt_switches") +
                        statusValue(status, "nonvoluntary_ctxt_switches");
        QFile schedstat(proc + u"/task/"_s + task + u"/schedstat"_s);
        if (schedstat.open(QIODevice::ReadOnly)) {
            use.runNs += schedstat.readAll().split(' ').value(0).toLongLong();
        }
    }
    use.rssMb = double(statusValue(proc + u"/status"_s, "VmRSS")) / 1024.0;
    use.hwmMb = double(statusValue(proc + u"/status"_s, "VmHWM")) / 1024.0;
    use.anonMb = double(statusValue(proc + u"/status"_s, "RssAnon")) / 1024.0;
    const QString rollup = proc + u"/smaps_rollup"_s;
    use.privateMb =
        double(statusValue(rollup, "Private_Clean") + statusValue(rollup, "Private_Dirty")) /
        1024.0;
    use.pssMb = double(statusValue(rollup, "Pss")) / 1024.0;
    return use;
}

void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The agent's Status answer; null while it does not answer.
OrderedJson agentStatus(const QDBusConnection& bus) {
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(u"org.swipeloom.Agent1"_s, u"/org/swipeloom/Agent1"_s,
                                       u"org.swipeloom.Agent1"_s, u"Status"_s),
        QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != u"s"_s) {
        return OrderedJson();
    }
    return OrderedJson::parse(reply.arguments().at(0).toString().toStdString(), nullptr, false);
}

qint64 eventsHeard(const QDBusConnection& bus) {
    const OrderedJson status = agentStatus(bus);
    return status.is_object() ? status["eventsHeard"].get<qint64>() : -1;
}

// Where the resident pages are: the largest mappings by file (anonymous ones together).
void printResidentParts(const char* who, qint64 pid) {
    QFile smaps(u"/proc/"_s + QString::number(pid) + u"/smaps"_s);
    if (!smaps.open(QIODevice::ReadOnly)) {
        return;
    }
    std::map<QByteArray, qint64> kilobytes;
    QByteArray mapping;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.value(0).contains('-') && !fields.value(0).endsWith(':')) {
            mapping = fields.size() > 5 ? fields.value(5) : QByteArray("[anonymous]");
        } else if (fields.value(0) == "Rss:") {
            kilobytes[mapping] += fields.value(1).toLongLong();
        }
    }
    std::vector<std::pair<qint64, QByteArray>> parts;
    for (const auto& [name, size] : kilobytes) {
        parts.emplace_back(size, name);
    }
    std::sort(parts.rbegin(), parts.rend());
    std::printf("%s, resident by mapping (MB):", who);
    for (std::size_t index = 0; index < parts.size() && index < 10; ++index) {
        std::printf("%s %s %.2f", index == 0 ? "" : ",",
                    parts[index].second.mid(parts[index].second.lastIndexOf('/') + 1).constData(),
                    double(parts[index].first) / 1024.0);
    }
    std::printf("\n");
}

void printUse(const char* when, const ProcessUse& agent, const ProcessUse& listener) {
    for (const auto& [who, use] :
         {std::pair{"agent", agent}, std::pair{"bare listener", listener}}) {
        std::printf("%-22s %-13s VmRSS %6.2f MB (anonymous %4.2f), VmHWM %6.2f MB, private "
                    "%4.2f MB, Pss %5.2f MB\n",
                    when, who, use.rssMb, use.anonMb, use.hwmMb, use.privateMb, use.pssMb);
    }
}

void printFigures(const char* what, const std::vector<double>& timings) {
    if (timings.empty()) {
        std::printf("%-44s (none)\n", what);
        return;
    }
    const LatencyFigures figures = LatencyFigures::of(timings);
    std::printf("%-44s median %6.3f ms  p95 %6.3f ms  p99 %6.3f ms  max %6.3f ms  (n=%zu)\n", what,
                figures.median, figures.p95, figures.p99, figures.max, timings.size());
}

} // namespace

// Emits spaced events (one every spacingMs, never a storm) and pairs each with the arrival of what
// it caused.
class Bench {
public:
    struct Kind {
        const char* label;
        GestureEvent event;
        // The arrival times of what the kind causes.
        std::vector<Clock::time_point>* arrivals;
    };

    int run(int perKind, int idleSeconds);

private:
    QTemporaryDir m_dir;
    PrivateSystemBus m_systemBus;
    PrivateSystemBus m_sessionBus;
    PrivateDisplay m_display;
    KeyWitness m_keys;
    FakeWindowManager m_windowManager;
    std::unique_ptr<BusPeer> m_recogniser;
    QProcess m_agent;
    QProcess m_listener;
    QDBusConnection m_session{QString()};

    std::vector<Clock::time_point> m_keyArrivals;
    std::vector<Clock::time_point> m_fifoArrivals;
    qsizetype m_keyEventsSeen = 0;
    int m_fifo = -1;
    std::unique_ptr<QSocketNotifier> m_keyNotifier;
    std::unique_ptr<QSocketNotifier> m_fifoNotifier;

    // Every Event emitted since the listener was settled, in order: the listener's lines pair
    // with them one to one.
    struct Emission {
        int kind;
        Clock::time_point sent;
    };
    std::vector<Emission> m_emitted;
    qsizetype m_listenerSettled = 0;

    QString fifoPath() const { return m_dir.filePath(u"fifo"_s); }
    QString listenerFile() const { return m_dir.filePath(u"listener"_s); }
    void setUp();
    void startAgent();
    void startListener();
    void watchArrivals();
    // Runs send count times, spaced; returns the latencies in ms from each run to the arrival it
    // caused (the arrivals after those before the first, in order).
    std::vector<double> emitSpaced(int count, const std::function<void()>& send,
                                   std::vector<Clock::time_point>& arrivals);
    std::vector<double> listenerLatencies(int kind, std::size_t from, std::size_t to);
};

void Bench::setUp() {
    if (!m_dir.isValid() || !m_systemBus.start() || !m_sessionBus.start() || !m_display.start() ||
        !m_keys.open(m_display.name())) {
        fail("the buses or the X server did not start");
    }
    m_session = QDBusConnection::connectToBus(m_sessionBus.address(), u"session"_s);
    if (!m_session.registerObject(u"/com/deepin/wm"_s, &m_windowManager,
                                  QDBusConnection::ExportScriptableSlots) ||
        !m_session.registerService(u"com.deepin.wm"_s)) {
        fail("the window manager did not register");
    }
    m_recogniser = std::make_unique<BusPeer>(m_systemBus.address(), u"recogniser"_s);
    if (!m_recogniser->own(GestureEvents::deepinService)) {
        fail("the recogniser did not take its name");
    }
    if (::mkfifo(fifoPath().toUtf8().constData(), 0600) != 0) {
        fail("no FIFO");
    }
    // Read and write: the reader never sees the end of the file between two commands.
    m_fifo = ::open(fifoPath().toUtf8().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fifo < 0) {
        fail("the FIFO does not open");
    }
}

void Bench::startAgent() {
    const QString config = m_dir.filePath(u"config"_s);
    QDir().mkpath(config + u"/swipeloom"_s);
    AgentPlan plan;
    plan.bindings = {
        {Gesture::swipe, GestureDirection::down, 4, GestureType::built_in, u"Minimize"_s},
        {Gesture::pinch, GestureDirection::pinch_in, 3, GestureType::shortcut,
         u"Control_L+Alt_L+t"_s},
        {Gesture::tap, GestureDirection::none, 3, GestureType::commandline,
         u"printf x > '"_s + fifoPath() + u'\''},
    };
    plan.write(config + u"/swipeloom/agent.json"_s);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_systemBus.address());
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_sessionBus.address());
    environment.insert(u"DISPLAY"_s, m_display.name());
    environment.insert(u"XDG_CONFIG_HOME"_s, config);
    environment.insert(u"XDG_SESSION_TYPE"_s, u"x11"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    m_agent.setProcessEnvironment(environment);
    m_agent.setStandardOutputFile(m_dir.filePath(u"agent.log"_s));
    m_agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_agent.start(QStringLiteral(SWIPELOOM_AGENT_PATH), {});
    if (!m_agent.waitForStarted()) {
        fail("the agent did not start");
    }
    const bool running = QTest::qWaitFor(
        [this] {
            const OrderedJson status = agentStatus(m_session);
            if (!status.is_object() || status["plan"]["state"] != "running") {
                return false;
            }
            for (const OrderedJson& recogniser : status["recognisers"]) {
                if (recogniser["owner"] == m_recogniser->uniqueName().toStdString()) {
                    return true;
                }
            }
            return false;
        },
        10000);
    if (!running) {
        fail("the agent does not run the plan or does not hear the recogniser");
    }
}

void Bench::startListener() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, m_systemBus.address());
    m_listener.setProcessEnvironment(environment);
    m_listener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_listener.start(QCoreApplication::applicationFilePath(), {u"--listen"_s, listenerFile()});
    if (!m_listener.waitForStarted() || !m_listener.waitForReadyRead(10000)) {
        fail("the bare listener did not start");
    }
    // An unbound gesture until both have heard one: then both are subscribed.
    QFile heard(listenerFile());
    const bool settled = QTest::qWaitFor(
        [&] {
            m_recogniser->emitEvent({u"tap"_s, u"none"_s, 5});
            waitMs(50);
            return heard.size() > 0 && eventsHeard(m_session) > 0;
        },
        10000);
    if (!settled) {
        fail("the listener or the agent does not hear the recogniser");
    }
    waitMs(200);
    // The lines after these pair with m_emitted.
    m_listenerSettled = heard.open(QIODevice::ReadOnly) ? heard.readAll().count('\n') : 0;
}

void Bench::watchArrivals() {
    m_keyNotifier = std::make_unique<QSocketNotifier>(m_keys.socket(), QSocketNotifier::Read);
    QObject::connect(m_keyNotifier.get(), &QSocketNotifier::activated, [this] {
        const Clock::time_point now = Clock::now();
        const QStringList& events = m_keys.events();
        for (; m_keyEventsSeen < events.size(); ++m_keyEventsSeen) {
            // The combination is complete when its last key is down.
            if (events[m_keyEventsSeen] == u"press t"_s) {
                m_keyArrivals.push_back(now);
            }
        }
    });
    m_fifoNotifier = std::make_unique<QSocketNotifier>(m_fifo, QSocketNotifier::Read);
    QObject::connect(m_fifoNotifier.get(), &QSocketNotifier::activated, [this] {
        const Clock::time_point now = Clock::now();
        char bytes[64];
        const ssize_t read = ::read(m_fifo, bytes, sizeof bytes);
        for (ssize_t index = 0; index < read; ++index) {
            m_fifoArrivals.push_back(now);
        }
    });
}

std::vector<double> Bench::emitSpaced(int count, const std::function<void()>& send,
                                      std::vector<Clock::time_point>& arrivals) {
    const std::size_t base = arrivals.size();
    std::vector<Clock::time_point> sent;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(spacingMs);
    // After the last emission, up to a second for the last arrivals.
    int graceTicks = 1000 / spacingMs;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (int(sent.size()) < count) {
            sent.push_back(Clock::now());
            send();
        } else if (arrivals.size() >= base + sent.size() || --graceTicks == 0) {
            loop.quit();
        }
    });
    timer.start();
    loop.exec();
    std::vector<double> latencies;
    for (std::size_t index = 0; index < sent.size() && base + index < arrivals.size(); ++index) {
        latencies.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       arrivals[base + index] - sent[index])
                                       .count()) /
                            1e6);
    }
    if (arrivals.size() != base + sent.size()) {
        std::printf("warning: %zu arrivals for %zu emissions\n", arrivals.size() - base,
                    sent.size());
    }
    return latencies;
}

std::vector<double> Bench::listenerLatencies(int kind, std::size_t from, std::size_t to) {
    QFile file(listenerFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n').mid(m_listenerSettled);
    if (std::size_t(lines.size()) != m_emitted.size()) {
        std::printf("warning: the listener heard %lld of %zu events\n", qlonglong(lines.size()),
                    m_emitted.size());
    }
    std::vector<double> latencies;
    for (std::size_t index = from; index < to && index < std::size_t(lines.size()); ++index) {
        if (m_emitted[index].kind == kind) {
            const qint64 heard = lines[qsizetype(index)].split(' ').value(1).toLongLong();
            latencies.push_back(double(heard - nanos(m_emitted[index].sent)) / 1e6);
        }
    }
    return latencies;
}

int Bench::run(int perKind, int idleSeconds) {
    setUp();
    startAgent();
    startListener();
    watchArrivals();
    const qint64 agentPid = m_agent.processId();
    const qint64 listenerPid = m_listener.processId();

    std::printf("gesture agent benchmark: %d events per kind, one every %d ms; idle %d s\n\n",
                perKind, spacingMs, idleSeconds);
    printUse("after start:", useOf(agentPid), useOf(listenerPid));
    const auto idle = [&](const char* when) {
        const ProcessUse agentBefore = useOf(agentPid);
        const ProcessUse listenerBefore = useOf(listenerPid);
        waitMs(idleSeconds * 1000);
        const ProcessUse agentAfter = useOf(agentPid);
        const ProcessUse listenerAfter = useOf(listenerPid);
        std::printf("idle %d s %-17s agent CPU %4.0f ms, %3lld context switches | bare listener "
                    "CPU %4.0f ms, %3lld context switches\n",
                    idleSeconds, when, agentAfter.cpuMs - agentBefore.cpuMs,
                    agentAfter.switches - agentBefore.switches,
                    listenerAfter.cpuMs - listenerBefore.cpuMs,
                    listenerAfter.switches - listenerBefore.switches);
    };
    idle("after start:");

    const std::vector<Kind> kinds{
        {"Event -> window manager called", {u"swipe"_s, u"down"_s, 4}, &m_windowManager.arrivals},
        {"Event -> shortcut's key at the X client", {u"pinch"_s, u"in"_s, 3}, &m_keyArrivals},
        {"Event -> command's shell wrote to a FIFO", {u"tap"_s, u"none"_s, 3}, &m_fifoArrivals},
    };
    struct Result {
        std::vector<double> agent;
        double first = -1;
        // CPU time per event, all threads.
        double cpuUs = 0;
        double listenerCpuUs = 0;
        std::size_t from = 0;
        std::size_t to = 0;
    };
    std::vector<Result> results(kinds.size());
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        const Kind& kind = kinds[index];
        const auto send = [&] {
            m_emitted.push_back({int(index), Clock::now()});
            m_recogniser->emitEvent(kind.event);
        };
        // The first of each kind pays for what is made on first use (the X connection).
        const ProcessUse before = useOf(agentPid);
        const ProcessUse listenerBefore = useOf(listenerPid);
        const std::vector<double> first = emitSpaced(warmUps, send, *kind.arrivals);
        results[index].first = first.empty() ? -1 : first.front();
        results[index].from = m_emitted.size();
        results[index].agent = emitSpaced(perKind, send, *kind.arrivals);
        results[index].to = m_emitted.size();
        const double events = warmUps + perKind;
        results[index].cpuUs = double(useOf(agentPid).runNs - before.runNs) / events / 1e3;
        results[index].listenerCpuUs =
            double(useOf(listenerPid).runNs - listenerBefore.runNs) / events / 1e3;
    }
    // The shell alone, started by this program: the part of the command's figure that any
    // program starting the command pays.
    const QByteArray script = "printf x > '" + fifoPath().toUtf8() + "'";
    std::vector<pid_t> shells;
    const auto spawnShell = [&] {
        const char* argv[] = {"/bin/sh", "-c", script.constData(), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) ==
            0) {
            shells.push_back(pid);
        }
    };
    emitSpaced(warmUps, spawnShell, m_fifoArrivals);
    const std::vector<double> shellAlone = emitSpaced(perKind, spawnShell, m_fifoArrivals);
    for (const pid_t pid : shells) {
        ::waitpid(pid, nullptr, 0);
    }

    std::printf("\nlatency from the Event sent:\n");
    for (std::size_t index = 0; index < kinds.size(); ++index) {
        printFigures(kinds[index].label, results[index].agent);
        std::printf("  the first of the kind since the start         %6.3f ms\n",
                    results[index].first);
        std::printf("  CPU time per event: agent %.0f us, bare listener %.0f us\n",
                    results[index].cpuUs, results[index].listenerCpuUs);
        printFigures("  the bare listener heard the same Events",
                     listenerLatencies(int(index), results[index].from, results[index].to));
    }
    printFigures("the shell alone (posix_spawn) wrote to the FIFO", shellAlone);
    std::printf("\n");

    // Up to 1,000 events heard, the three kinds in turn, spaced as before; their arrivals are not
    // timed (each emission counts as its own arrival), the agent's counter tells when all are in.
    const qint64 heard = eventsHeard(m_session);
    std::size_t turn = 0;
    std::vector<Clock::time_point> ignored;
    emitSpaced(
        int(std::max<qint64>(0, eventsForMemory - heard)),
        [&] {
            m_recogniser->emitEvent(kinds[turn++ % kinds.size()].event);
            ignored.push_back(Clock::now());
        },
        ignored);
    if (!QTest::qWaitFor([&] { return eventsHeard(m_session) >= eventsForMemory; }, 10000)) {
        fail("the agent did not hear 1,000 events");
    }
    waitMs(500);
    const ProcessUse agentAfter = useOf(agentPid);
    printUse("after 1,000 events:", agentAfter, useOf(listenerPid));
    // The goal counts decimal megabytes; /proc counts kilobytes of 1,024 bytes.
    const double peakBytes = agentAfter.hwmMb * 1024.0 * 1024.0;
    std::printf("goal, the agent resident at most 15,000,000 bytes: peak (VmHWM) %.0f bytes = "
                "%.2f MB of 10^6 bytes, %s\n",
                peakBytes, peakBytes / 1e6, peakBytes <= 15e6 ? "met" : "NOT MET");
    printResidentParts("agent", agentPid);
    printResidentParts("bare listener", listenerPid);
    idle("after the events:");

    for (QProcess* process : {&m_agent, &m_listener}) {
        process->terminate();
        process->waitForFinished(5000);
    }
    QFile log(m_dir.filePath(u"agent.log"_s));
    if (log.open(QIODevice::ReadOnly)) {
        std::printf("\nthe agent's output:\n%s", log.readAll().constData());
    }
    return 0;
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--listen") == 0) {
        return listen(argv[2]);
    }
    const int perKind = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    Bench bench;
    return bench.run(perKind, idleSeconds);
}

#include "bench_agent.moc"
