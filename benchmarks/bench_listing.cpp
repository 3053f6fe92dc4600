// How long the local scheme store takes to list a large schemes directory, and how much memory
// it needs, next to a plain Python loop over the same files.
//
//   bench_listing [N ...]          generate N scheme files per count (default 1000 and 10000),
//                                  time the listing and print the figures
//   bench_listing --list-once DIR  list the store with XDG_DATA_HOME=DIR once and print the peak
//                                  resident set size; the parent runs this in a fresh process so
//                                  that each figure is the peak of one listing alone
//   bench_listing --generate DIR N only generate N scheme files for XDG_DATA_HOME=DIR and keep
//                                  them, e.g. to profile "--list-once DIR" on its own
//
// Environment: SWIPELOOM_PYTHON names the interpreter for the comparison (default python3).
// Build in Release for meaningful figures (scripts/benchmark-listing.sh does).

#include "models/local_schemes.h"
#include "models/scheme.h"
#include "models/scheme_tree.h"
#include "utils/file_io.h"
#include "utils/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Both sides use this count: timeListing() loops over it and measure() passes it to the Python
// script as an argument.
constexpr int timedRuns = 3;
// main() compares its first argument with this text and measure() passes it to the child process,
// so both ends of that call share one spelling.
const QString listOnceOption = u"--list-once"_s;
const QString generateOption = u"--generate"_s;
// Printed to stderr together with exit code 2, while a failure during a run exits with 1.
const char usage[] =
    "usage: bench_listing [N ...] | --list-once DATA_HOME | --generate DATA_HOME N\n";

// --- Generated schemes ------------------------------------------------------------------------

const QStringList commandLines{
    u"deepin-terminal"_s,
    u"deepin-screen-recorder --screenshot"_s,
    u"xdotool key --clearmodifiers super+d"_s,
    u"firefox --new-window https://start.duckduckgo.com"_s,
    u"code ~/projects/current"_s,
    u"pactl set-sink-volume @DEFAULT_SINK@ +5%"_s,
    u"pactl set-sink-volume @DEFAULT_SINK@ -5%"_s,
    u"playerctl play-pause"_s,
    u"playerctl next"_s,
    u"xdg-open ~/Downloads"_s,
    u"sh -c 'notify-send \"Break\" \"Stand up and stretch\"'"_s,
    u"dbus-send --session --type=method_call --dest=com.deepin.dde.Launcher "
    "/com/deepin/dde/Launcher com.deepin.dde.Launcher.Toggle"_s,
};

const QStringList shortcuts{
    u"Control_L+Alt_L+t"_s, u"Super_L+d"_s,   u"Control_L+c"_s,
    u"Control_L+v"_s,       u"Alt_L+Tab"_s,   u"Control_L+Shift_L+Tab"_s,
    u"Control_L+Tab"_s,     u"Super_L+Up"_s,  u"Print"_s,
    u"Control_L+w"_s,       u"F11"_s,         u"Control_L+Shift_L+t"_s,
    u"Alt_L+F4"_s,          u"Control_L+z"_s, u"Control_L+Shift_L+z"_s,
};

// The Chinese entries take several bytes per character in UTF-8, so the files mix plain ASCII with
// multi-byte text.
const QStringList remarks{
    u"Open a terminal"_s,
    u"Copy"_s,
    u"Paste"_s,
    u"Next tab"_s,
    u"Previous tab"_s,
    u"Show the desktop"_s,
    u"Volume up"_s,
    u"Volume down"_s,
    u"Play or pause the music"_s,
    u"Screenshot of an area"_s,
    u"Close the tab"_s,
    u"Undo"_s,
    u"打开终端"_s,
    u"复制"_s,
    u"粘贴"_s,
    u"切换到下一个标签页"_s,
    u"截图"_s,
    u"全屏"_s,
};

const QStringList namePrefixes{
    u"Office"_s,    u"Coding"_s,  u"Browsing"_s, u"Design"_s, u"Presentation"_s, u"Video editing"_s,
    u"Left hand"_s, u"Minimal"_s, u"办公"_s,     u"设计"_s,   u"编程"_s,         u"影音"_s,
};

// The last entry contains line breaks, which become escapes in the JSON and a bullet list in the
// description.
const QStringList sentences{
    u"Three-finger swipes switch between windows, four-finger swipes between workspaces."_s,
    u"Pinch with five fingers to see every window at once."_s,
    u"Taps are kept for the clipboard so that copy and paste never need the keyboard."_s,
    u"Tuned for a 14-inch laptop with a large touchpad; smaller pads may need fewer fingers."_s,
    u"**Note:** the media gestures need `playerctl` installed."_s,
    u"Works best together with the *dock on the left* layout."_s,
    u"三指左右滑动切换窗口，四指上下滑动切换工作区。"_s,
    u"适合经常在浏览器和终端之间切换的开发者。"_s,
    u"Based on the default scheme, with the split-window gestures moved to four fingers."_s,
    u"- swipe up: multitasking view\n- swipe down: show the desktop\n- pinch: full screen"_s,
};

// The list must not be empty, because its size is the divisor. With 14 entries a random value of
// 30 picks index 2. The C++ standard fixes the output of mt19937 and the remainder adds nothing
// library-dependent, so a given seed picks the same entries everywhere. The returned reference
// points into the list, which must outlive its use.
template <typename T>
const T& pick(const QList<T>& list, std::mt19937& random) {
    return list.at(static_cast<qsizetype>(random() % static_cast<unsigned>(list.size())));
}

// Builds a Markdown text of one to six sentences, drawn independently so that the same one can
// appear twice. Indexes 0, 3, 6 and so on get a heading first, which costs an extra draw from the
// generator.
QString describe(int index, std::mt19937& random) {
    QStringList parts;
    if (index % 3 == 0) {
        parts << u"## "_s + pick(namePrefixes, random);
    }
    const int count = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < count; ++i) {
        parts << pick(sentences, random);
    }
    // The blank line between the parts makes each one a Markdown block of its own; a single line
    // break would run neighbouring sentences together into one paragraph.
    return parts.join(u"\n\n"_s);
}

// Every one of the 21 combinations a scheme can bind, in the editor's order.
void addAllBindings(Scheme& scheme, std::mt19937& random) {
    scheme.gestures = std::make_shared<GesturePropList>();
    for (int fingers : SchemeTree::fingerCounts()) {
        for (Gesture gesture : EnumNames::values<Gesture>()) {
            for (GestureDirection direction : SchemeTree::allowedDirections(gesture)) {
                auto prop = std::make_shared<GestureProp>();
                prop->fingers = fingers;
                prop->gesture = gesture;
                prop->direction = direction;
                switch (random() % 3) {
                case 0:
                    prop->type = GestureType::built_in;
                    prop->command = pick(builtInCommandNames(), random);
                    break;
                case 1:
                    prop->type = GestureType::commandline;
                    prop->command = pick(commandLines, random);
                    break;
                default:
                    prop->type = GestureType::shortcut;
                    prop->command = pick(shortcuts, random);
                    break;
                }
                if (random() % 4 != 0) {
                    prop->remark = pick(remarks, random);
                }
                scheme.gestures->push_back(std::move(prop));
            }
        }
    }
}

// Spreads the modification times over the past year, as a store that has been used for a
// while has them; the listing sorts by them.
void setModificationTime(const QString& path, std::mt19937& random) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The age runs from 0 to one second short of 365 days. The product is 31,536,000, which fits
    // easily in an unsigned int.
    const qint64 ageSeconds = static_cast<qint64>(random() % (365u * 24 * 3600));
    timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is, and the seconds field set above is then ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(now).count() - ageSeconds);
    // utimensat() rejects a nanosecond value of 1,000,000,000 or more, so the remainder keeps it
    // within range.
    times[1].tv_nsec = static_cast<long>(random() % 1'000'000'000u);
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0) {
        throw std::runtime_error((u"Cannot set the modification time of "_s + path).toStdString());
    }
}

// Fills the schemes directory (under the current XDG_DATA_HOME) with count scheme files and
// returns their total size in bytes.
qint64 generateSchemes(int count) {
    QDir().mkpath(Paths::schemesDirectory());
    // The seed depends on the count alone, so two runs with the same N draw the same names,
    // descriptions and bindings, while different counts get different sequences.
    std::mt19937 random(20240601u + static_cast<unsigned>(count));
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        // A new entry names its file the way the store does; its scheme gets realistic content.
        const LocalSchemeEntryPtr entry = LocalSchemes::createEntry();
        Scheme& scheme = *entry->scheme;
        // Index 0 sets both flags, and so does every 35th index after it; the others have one flag
        // or none.
        scheme.fromMarket = i % 7 == 0;
        scheme.uploaded = i % 5 == 0;
        // The number keeps names distinct although the prefixes repeat: index 0 gives a name
        // ending in 1.
        scheme.name = pick(namePrefixes, random) + u' ' + QString::number(i + 1);
        // The name, description, bindings and modification time draw from one generator in this
        // order. Adding, removing or moving a draw changes everything generated after it, and
        // figures then no longer compare with earlier ones.
        scheme.description = describe(i, random);
        addAllBindings(scheme, random);
        const QByteArray content = scheme.toJsonText();
        FileIo::writeAtomically(entry->path, content);
        // Has to follow the write, since writing the file sets its modification time to the
        // present.
        setModificationTime(entry->path, random);
        bytes += content.size();
    }
    return bytes;
}

// --- Measuring --------------------------------------------------------------------------------

double secondsSince(std::chrono::steady_clock::time_point start) {
    // The steady clock never jumps when the system time is adjusted, so a difference can't come
    // out negative or skewed.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of a few warm runs of the real listing code path, in seconds.
double timeListing(int expected) {
    // Untimed first run: fills the page cache and any lazily built state.
    if (LocalSchemes::initialList(LocalSchemes::listDirectory().entries).size() !=
        static_cast<size_t>(expected) + 1) {
        // The list holds one entry more than there are generated files, so 1000 files must give
        // 1001. listOnce() subtracts the same one before it prints its count.
        throw std::runtime_error("the listing did not return every generated scheme");
    }
    double best = 0;
    for (int run = 0; run < timedRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        LocalSchemeEntryList list =
            LocalSchemes::initialList(LocalSchemes::listDirectory().entries);
        // Taken before the list is cleared, so that the time to free the entries stays out of the
        // figure.
        const double elapsed = secondsSince(start);
        // Freeing the list is not part of listing.
        list.clear();
        // The first run is stored as it is, because the minimum with the initial 0 would remain 0.
        // Runs of 0.30, 0.25 and 0.28 seconds give 0.25.
        best = run == 0 ? elapsed : std::min(best, elapsed);
    }
    return best;
}

// A kilobyte figure of /proc/self/status, e.g. "VmHWM".
qint64 statusKilobytes(const QByteArray& field) {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Cannot read /proc/self/status");
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The colon is part of the match, so a field whose name merely begins with the same
        // letters isn't taken.
        if (line.startsWith(field + ':')) {
            // From "VmHWM:   20480 kB" this cuts "20480 kB" after the colon and the blanks, then
            // takes the part before the space and returns 20480.
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    throw std::runtime_error("No " + field.toStdString() + " in /proc/self/status");
}

// Runs in the child process that measure() starts. The peak of a process never falls, so a process
// that had already generated or listed schemes would report that earlier peak instead.
int listOnce(const QString& dataHome) {
    // Set before the first use of the store, which finds its directory through this variable.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    // Read before the listing, so that the parent can subtract what the process and its libraries
    // needed by themselves.
    const qint64 baseKb = statusKilobytes("VmHWM");
    const LocalSchemeEntryList list =
        LocalSchemes::initialList(LocalSchemes::listDirectory().entries);
    const qint64 peakKb = statusKilobytes("VmHWM");
    // runMeasurement() recognises this line by its leading "entries=", and measure() looks the
    // values up by these key names. Rename them in both places or the figures are read as 0.
    std::printf("entries=%zu peak_kb=%lld base_kb=%lld\n", list.size() - 1,
                static_cast<long long>(peakKb), static_cast<long long>(baseKb));
    return 0;
}

// Runs a measuring process and returns the key=value pairs of its result line.
QHash<QString, QString> runMeasurement(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Error output goes straight to the terminal, while standard output is captured and searched
    // for the result.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // The -1 turns off the default limit of 30 seconds, which a large listing could exceed. A
    // program that can't be started, crashes or returns a non-zero code ends up in the same
    // exception.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        throw std::runtime_error((program + u" failed: "_s + process.errorString()).toStdString());
    }
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    for (const QString& line : lines) {
        if (!line.startsWith(u"entries="_s)) {
            continue; // diagnostics of the listing
        }
        QHash<QString, QString> values;
        for (const QString& pair : line.split(u' ', Qt::SkipEmptyParts)) {
            // Splits at the first equals sign: "peak_kb=20480" becomes the key "peak_kb" and the
            // value "20480". Any further equals sign stays in the value.
            values.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        }
        return values;
    }
    throw std::runtime_error((program + u" printed no result"_s).toStdString());
}

// The results for one count. The C++ time is measured in this process, but its memory in a child;
// both Python figures come from the script's process. The listing figures are the peak less the
// size before listing.
struct Figures {
    int files = 0;
    qint64 bytes = 0;
    double cppSeconds = 0;
    double cppPeakMb = 0;
    double cppListingMb = 0;
    double pythonSeconds = 0;
    double pythonPeakMb = 0;
    double pythonListingMb = 0;
};

// One megabyte is 1024 kilobytes here, so "20480" gives 20. A missing or unreadable value gives 0
// instead of an error.
double megabytes(const QString& kilobytes) {
    return kilobytes.toDouble() / 1024.0;
}

// A result without an entries value counts as 0 and therefore fails too, since runBenchmark()
// accepts only counts above zero.
void checkCount(const QHash<QString, QString>& values, int expected, const char* who) {
    if (values.value(u"entries"_s).toInt() != expected) {
        throw std::runtime_error(std::string(who) + " did not read every generated scheme");
    }
}

Figures measure(int count, const QString& python) {
    // Each count gets a directory of its own, which is deleted with its files when this function
    // returns, also when it leaves by an exception.
    QTemporaryDir root;
    if (!root.isValid()) {
        throw std::runtime_error("Cannot create a temporary directory");
    }
    const QString dataHome = root.path() + u"/data"_s;
    QDir().mkpath(dataHome);
    // Generating and listing both find the directory through this variable, so it must be set
    // first. The child processes inherit it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    // The text table may consult the preference file; keep it away from the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + u"/config"_s));

    Figures figures;
    figures.files = count;
    std::printf("Generating %d scheme files ...\n", count);
    // Without the flush the message could sit in the buffer during the long generation when the
    // output goes to a pipe or a file.
    std::fflush(stdout);
    figures.bytes = generateSchemes(count);
    // Write back what generating dirtied (the modification times above all) now, so that the
    // file system is not busy with it while either side is measured.
    ::sync();

    figures.cppSeconds = timeListing(count);
    // Starts this same executable again, so the memory figure belongs to the code that was just
    // timed.
    const auto cpp =
        runMeasurement(QCoreApplication::applicationFilePath(), {listOnceOption, dataHome});
    checkCount(cpp, count, "The listing child");
    figures.cppPeakMb = megabytes(cpp.value(u"peak_kb"_s));
    figures.cppListingMb = figures.cppPeakMb - megabytes(cpp.value(u"base_kb"_s));

    const auto py =
        runMeasurement(python, {QStringLiteral(SWIPELOOM_BENCHMARK_DIR "/python_listing.py"),
                                Paths::schemesDirectory(), QString::number(timedRuns)});
    checkCount(py, count, "The Python loop");
    figures.pythonSeconds = py.value(u"best_s"_s).toDouble();
    figures.pythonPeakMb = megabytes(py.value(u"peak_kb"_s));
    figures.pythonListingMb = figures.pythonPeakMb - megabytes(py.value(u"base_kb"_s));
    return figures;
}

void printFigures(const Figures& f) {
    std::printf("\nN = %d schemes, 21 bindings each, %.1f MB of JSON\n", f.files,
                static_cast<double>(f.bytes) / (1024.0 * 1024.0));
    std::printf("  %-8s %12s %14s %16s %16s\n", "", "total ms", "us per file", "peak RSS MB",
                "listing RSS MB");
    // For 1000 files listed in 0.05 seconds this prints 50.0 ms in total and 50.0 us per file.
    std::printf("  %-8s %12.1f %14.1f %16.1f %16.1f\n", "C++", f.cppSeconds * 1e3,
                f.cppSeconds * 1e6 / f.files, f.cppPeakMb, f.cppListingMb);
    std::printf("  %-8s %12.1f %14.1f %16.1f %16.1f\n", "Python", f.pythonSeconds * 1e3,
                f.pythonSeconds * 1e6 / f.files, f.pythonPeakMb, f.pythonListingMb);
    // Above 1 the C++ listing is the faster one.
    std::printf("  Python time / C++ time: %.2f\n", f.pythonSeconds / f.cppSeconds);
    std::fflush(stdout);
}

// Checks all the counts before the first measurement, so a mistyped last argument is reported at
// once and not after minutes of work.
int runBenchmark(const QStringList& arguments) {
    std::vector<int> counts;
    for (const QString& argument : arguments) {
        bool ok = false;
        const int count = argument.toInt(&ok);
        if (!ok || count <= 0) {
            std::fputs(usage, stderr);
            return 2;
        }
        counts.push_back(count);
    }
    if (counts.empty()) {
        counts = {1000, 10000};
    }
    QString python = qEnvironmentVariable("SWIPELOOM_PYTHON");
    if (python.isEmpty()) {
        python = u"python3"_s;
    }

    std::printf("Listing benchmark: best of %d warm runs; peak RSS of one listing in a fresh "
                "process (\"listing RSS\" = peak minus the process's size before listing).\n",
                timedRuns);
    std::vector<Figures> all;
    for (int count : counts) {
        all.push_back(measure(count, python));
        // Printed after each count, so finished results remain visible if a later count fails.
        printFigures(all.back());
    }
    // Compares the first and last counts in the order given, not the smallest and largest. If the
    // cost per file stays constant, going from 1000 to 10000 files shows a time factor near 10.
    if (all.size() > 1) {
        const Figures& first = all.front();
        const Figures& last = all.back();
        std::printf("\nGrowth from N = %d to N = %d (x%.1f files): C++ time x%.2f, Python time "
                    "x%.2f\n",
                    first.files, last.files, static_cast<double>(last.files) / first.files,
                    last.cppSeconds / first.cppSeconds, last.pythonSeconds / first.pythonSeconds);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    try {
        // value() returns an empty string when the argument is missing, so running without
        // arguments falls through to the benchmark.
        if (arguments.value(0) == listOnceOption) {
            if (arguments.size() != 2) {
                std::fputs(usage, stderr);
                return 2;
            }
            return listOnce(arguments.at(1));
        }
        if (arguments.value(0) == generateOption) {
            bool ok = false;
            // A missing count reads as an empty string, which fails the conversion and leads to
            // the usage text.
            const int count = arguments.value(2).toInt(&ok);
            if (arguments.size() != 3 || !ok || count <= 0) {
                std::fputs(usage, stderr);
                return 2;
            }
            qputenv("XDG_DATA_HOME", QFile::encodeName(arguments.at(1)));
            generateSchemes(count);
            std::printf("%s\n", qPrintable(Paths::schemesDirectory()));
            return 0;
        }
        return runBenchmark(arguments);
    } catch (const std::exception& e) {
        // The exceptions thrown by the helpers above end here. In a measuring child the exit code
        // of 1 makes the parent's runMeasurement() fail in turn.
        std::fprintf(stderr, "bench_listing: %s\n", e.what());
        return 1;
    }
}
