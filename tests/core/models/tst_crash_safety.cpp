// A scheme file must survive the program being killed in the middle of a save: afterwards it
// holds one complete version, and whatever the interrupted save left behind is not listed.
//
// The test binary plays two roles. Started with SWIPELOOM_CRASH_WRITER set, it is a writer that
// saves one scheme over and over through the store until it is killed; otherwise it is the test,
// which starts writers, kills them with SIGKILL at random moments and inspects the directory.

#include "models/local_schemes.h"
#include "models/scheme.h"
#include "models/scheme_tree.h"
#include "support/test_environment.h"
#include "utils/file_io.h"
#include "utils/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char writerVariable[] = "SWIPELOOM_CRASH_WRITER";
// Where the file system offers unnamed temporary files, the temporary file of a save has a name
// only for the few microseconds between linking it and renaming it over the target; a kill leaves
// such a named leftover about once in a hundred rounds, so the rounds are many.
constexpr int rounds = 100;
constexpr int maxKillDelayMs = 30;
constexpr int writerStartTimeoutMs = 30000;

// --- What version N of the scheme looks like ---------------------------------------------------
// Every part depends on N in its own way, so a file that mixes two versions or is cut short
// cannot pass for a complete one.

QString versionName(qint64 version) {
    return u"version "_s + QString::number(version);
}

QString versionDescription(qint64 version) {
    const auto length = static_cast<qsizetype>(version * 37 % 2000);
    return QString::number(version) + u':' +
           QString(length, QChar(static_cast<char16_t>(u'a' + version % 26)));
}

int versionBindingCount(qint64 version) {
    return static_cast<int>(version % 21) + 1;
}

QString bindingRemark(qint64 version, int index) {
    return u"version %1 binding %2"_s.arg(version).arg(index);
}

struct Combination {
    int fingers;
    Gesture gesture;
    GestureDirection direction;
};

const std::vector<Combination>& allCombinations() {
    static const std::vector<Combination> all = [] {
        std::vector<Combination> list;
        for (int fingers : SchemeTree::fingerCounts()) {
            for (Gesture gesture : EnumNames::values<Gesture>()) {
                for (GestureDirection direction : SchemeTree::allowedDirections(gesture)) {
                    list.push_back({fingers, gesture, direction});
                }
            }
        }
        return list;
    }();
    return all;
}

void fillVersion(Scheme& scheme, qint64 version) {
    scheme.name = versionName(version);
    scheme.description = versionDescription(version);
    auto gestures = std::make_shared<GesturePropList>();
    for (int i = 0; i < versionBindingCount(version); ++i) {
        const Combination& combination = allCombinations().at(static_cast<size_t>(i));
        auto prop = std::make_shared<GestureProp>();
        prop->fingers = combination.fingers;
        prop->gesture = combination.gesture;
        prop->direction = combination.direction;
        prop->type = GestureType::commandline;
        prop->command = u"notify-send 'version %1'"_s.arg(version);
        prop->remark = bindingRemark(version, i);
        gestures->push_back(std::move(prop));
    }
    scheme.gestures = std::move(gestures);
}

// The version the scheme claims to be (from its name), or -1 when its name is not a version's.
qint64 claimedVersion(const Scheme& scheme) {
    static const QRegularExpression pattern(u"^version ([0-9]+)$"_s);
    const QRegularExpressionMatch match = pattern.match(scheme.name.value_or(QString()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Empty when every part of the scheme belongs to the version its name claims.
QString disagreement(const Scheme& scheme) {
    const qint64 version = claimedVersion(scheme);
    if (version < 1) {
        return u"unexpected name "_s + scheme.name.value_or(u"(none)"_s);
    }
    if (scheme.description != versionDescription(version)) {
        return u"the description is not that of version "_s + QString::number(version);
    }
    if (!scheme.gestures ||
        static_cast<int>(scheme.gestures->size()) != versionBindingCount(version)) {
        return u"wrong number of bindings for version "_s + QString::number(version);
    }
    for (int i = 0; i < versionBindingCount(version); ++i) {
        if (scheme.gestures->at(static_cast<size_t>(i))->remark != bindingRemark(version, i)) {
            return u"binding %1 is not that of version %2"_s.arg(i).arg(version);
        }
    }
    return {};
}

// --- Writer role -------------------------------------------------------------------------------

[[noreturn]] void giveUp(const QString& why) {
    std::fprintf(stderr, "crash writer: %s\n", why.toLocal8Bit().constData());
    std::fflush(stderr);
    ::_exit(3);
}

// Saves the scheme, version after version, until the process is killed. A writer started after
// a killed one carries on with the scheme that one left behind, as the program does after a
// restart. The first completed save is announced on standard output as "saved N".
[[noreturn]] void writeForever(LocalSchemesProvider& holder) {
    LocalSchemeEntryPtr entry;
    for (const LocalSchemeEntryPtr& candidate : holder.entries()) {
        if (!candidate->scheme->isSystemDefault()) {
            entry = candidate;
            break;
        }
    }
    qint64 version = 0;
    if (entry) {
        version = claimedVersion(*entry->scheme);
        if (version < 1) {
            giveUp(u"the scheme left behind is not a version: "_s + entry->path);
        }
    }
    bool announced = false;
    for (;;) {
        ++version;
        if (!entry) {
            // The first version is the new scheme's first file.
            std::shared_ptr<Scheme> scheme = Scheme::create();
            fillVersion(*scheme, version);
            entry = holder.add(scheme);
            if (!entry) {
                giveUp(u"cannot add a scheme"_s);
            }
        } else {
            fillVersion(*entry->scheme, version);
            if (!holder.save(entry)) {
                giveUp(u"cannot save "_s + entry->path);
            }
        }
        if (!announced) {
            std::printf("saved %lld\n", static_cast<long long>(version));
            std::fflush(stdout);
            announced = true;
        }
    }
}

int runWriter(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LocalSchemesProvider holder;
    QObject::connect(&holder, &LocalSchemesProvider::filled, &holder,
                     [&holder] { writeForever(holder); });
    return QCoreApplication::exec();
}

// --- Test role ---------------------------------------------------------------------------------

// Waits until the writer announces its first completed save and returns that version; -1 when
// the writer ends or the time runs out first. A plain event loop rather than polling, so that
// the random kill delay starts right at the announcement.
qint64 waitForFirstSave(QProcess& writer, QString& printed) {
    static const QRegularExpression savedLine(u"(?:^|\\n)saved ([0-9]+)\\n"_s);
    QEventLoop loop;
    auto readOutput = [&] {
        printed += QString::fromUtf8(writer.readAllStandardOutput());
        if (savedLine.match(printed).hasMatch()) {
            loop.quit();
        }
    };
    QObject::connect(&writer, &QProcess::readyReadStandardOutput, &loop, readOutput);
    QObject::connect(&writer, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(writerStartTimeoutMs, &loop, &QEventLoop::quit);
    readOutput();
    if (!savedLine.match(printed).hasMatch() && writer.state() != QProcess::NotRunning) {
        loop.exec();
    }
    const QRegularExpressionMatch saved = savedLine.match(printed);
    return saved.hasMatch() ? saved.captured(1).toLongLong() : -1;
}

// Files of the schemes directory that are not the scheme file itself.
QStringList strayFiles(const QString& directory, const QString& schemeFile) {
    QStringList stray = QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System);
    stray.removeAll(QFileInfo(schemeFile).fileName());
    return stray;
}

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void versionCheckCatchesMixedContent() {
        // The check the crash test relies on must notice a scheme that is not one version.
        Scheme scheme;
        fillVersion(scheme, 41);
        QVERIFY(disagreement(scheme).isEmpty());
        Scheme mixed = scheme;
        mixed.description = versionDescription(40);
        QVERIFY(!disagreement(mixed).isEmpty());
        Scheme shorter = scheme;
        fillVersion(shorter, 40);
        shorter.name = versionName(41);
        QVERIFY(!disagreement(shorter).isEmpty());
    }

    void killedWriterLeavesOneCompleteVersion() {
        TestEnvironment env;
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const QString seedText = u"kill delays seeded with "_s + QString::number(seed);
        const QString directory = Paths::schemesDirectory();

        QString schemeFile;
        QString schemeId;
        qint64 lastVersion = 0;
        QSet<QString> leftovers;
        for (int round = 0; round < rounds; ++round) {
            const QString where = seedText + u", round "_s + QString::number(round);
            QProcess writer;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(writerVariable), u"1"_s);
            writer.setProcessEnvironment(environment);
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));

            // The kill counts only once this writer has completed a save.
            QString printed;
            const qint64 firstVersion = waitForFirstSave(writer, printed);
            QVERIFY2(firstVersion > 0,
                     qPrintable(where + u": the writer never saved; it printed: "_s + printed));

            QTest::qWait(static_cast<int>(random.bounded(maxKillDelayMs + 1)));
            writer.kill();
            QVERIFY2(writer.waitForFinished(), qPrintable(where));
            // A writer that ended by itself failed; its reason is on standard error.
            QVERIFY2(writer.exitStatus() == QProcess::CrashExit, qPrintable(where));

            // The listing sees the one scheme, never an interrupted save's leftover.
            const LocalSchemeEntryList listed = LocalSchemes::listDirectory().entries;
            QVERIFY2(listed.size() == 1,
                     qPrintable(where + u": listed "_s + QString::number(listed.size()) +
                                u" entries beside "_s +
                                strayFiles(directory, schemeFile).join(u", "_s)));
            if (round == 0) {
                schemeFile = listed.front()->path;
                schemeId = listed.front()->scheme->id;
            }
            QCOMPARE(listed.front()->path, schemeFile);
            QCOMPARE(listed.front()->scheme->id, schemeId);

            // The file itself holds one complete version, at least the one announced.
            QFile file(schemeFile);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(where));
            const QByteArray content = file.readAll();
            std::shared_ptr<Scheme> scheme;
            try {
                scheme = Scheme::parse(content);
            } catch (const std::exception& e) {
                QFAIL(qPrintable(where + u": unreadable scheme file: "_s +
                                 QString::fromUtf8(e.what())));
            }
            const QString problem = disagreement(*scheme);
            QVERIFY2(problem.isEmpty(), qPrintable(where + u": "_s + problem));
            QCOMPARE(scheme->id, schemeId);
            const qint64 version = claimedVersion(*scheme);
            QVERIFY2(version >= firstVersion && version > lastVersion,
                     qPrintable(where + u": version "_s + QString::number(version) + u" after "_s +
                                QString::number(lastVersion)));
            lastVersion = version;

            // Nothing else may appear in the directory but what interrupted saves leave.
            for (const QString& name : strayFiles(directory, schemeFile)) {
                QVERIFY2(FileIo::isInterruptedWriteLeftover(directory, name),
                         qPrintable(where + u": unexpected file "_s + name));
                leftovers.insert(name);
            }
        }
        qInfo("%s: %lld of %d kills left a temporary file behind; last version %lld",
              qPrintable(seedText), static_cast<long long>(leftovers.size()), rounds,
              static_cast<long long>(lastVersion));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(writerVariable)) {
        return runWriter(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestCrashSafety test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crash_safety.moc"
