/*
 * Tests DesktopSettings against a compiled schema and the memory backend of GSettings, with
 * changes made through a separate Writer. The executable has three roles, chosen in main() by its
 * argument: it runs the test class, or one of two scenarios that need a process of their own. For
 * those, a test starts the same executable again with a flag and judges it by exit status, exit
 * code and output. The tests in one process share the stored keys, so Writer puts them back to
 * their defaults when it goes out of scope.
 */
#include "utils/desktop_settings.h"
#include "utils/helper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

// The test sets keys through a second GSettings object, as another program on the desktop
// would.
#include <gio/gio.h>

namespace {

const char* const missingSchemaChildFlag = "--missing-schema-child";
const char* const preparedChildFlag = "--prepared-child";

// Runs in a child process whose environment hides the schema: preparing, opening the reader and
// reading must neither abort nor print more than the one notice.
int runMissingSchemaChild() {
    DesktopSettings::prepare();
    DesktopSettings settings;
    // Reasons go to stderr, which the parent test shows on failure; stdout is kept for the notice,
    // whose lines the parent counts. Exit codes 3 and 4 tell the two failures apart.
    if (settings.isAvailable()) {
        std::fputs("the schema was found\n", stderr);
        return 3;
    }
    // Each read has to throw std::runtime_error. Another exception type would leave this function
    // uncaught and end the child abnormally, which the parent also reports.
    for (const QString& key : {u"theme-name"_s, u"qt-active-color"_s}) {
        try {
            (void)settings.readString(key);
            std::fputs("a read succeeded\n", stderr);
            return 4;
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}

// Changes the two keys and resets them on destruction, so the next test again reads the schema's
// defaults.
class Writer {
public:
    // g_settings_new() aborts the process when the schema is not installed, so a Writer may only
    // be made where the schema is known to exist.
    Writer()
        : m_settings(g_settings_new("com.deepin.xsettings")) {}
    ~Writer() {
        g_settings_reset(m_settings, "theme-name");
        g_settings_reset(m_settings, "qt-active-color");
        g_settings_sync();
        g_object_unref(m_settings);
    }
    // A copy would reset the keys and release the same GSettings object a second time.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void set(const char* key, const char* value) {
        QVERIFY(g_settings_set_string(m_settings, key, value) != 0);
        g_settings_sync();
    }

private:
    GSettings* m_settings;
};

// Runs in a child process: the shared parts are made on another thread before the application
// object exists, as the window does at start; a reader made afterwards on the main thread must
// still read and hear of changes.
int runPreparedChild(int argc, char** argv) {
    // Joined at once, so preparing is finished before the application object is made; what is
    // tested is the change of thread, not two threads at the same time.
    std::thread(DesktopSettings::prepare).join();
    QCoreApplication app(argc, argv);
    DesktopSettings settings;
    if (settings.readString(u"theme-name"_s) != std::optional<QString>(u"deepin"_s)) {
        std::fputs("the first read failed\n", stderr);
        return 3;
    }
    // The spy has to exist before the write, since the signal may already come during set().
    QSignalSpy spy(&settings, &DesktopSettings::changed);
    Writer writer;
    writer.set("theme-name", "deepin-dark");
    // The change may be told before the writer returns, or later through the event loop.
    if ((spy.isEmpty() && !spy.wait(10000)) || spy.at(0).at(0).toString() != u"theme-name"_s) {
        std::fputs("no change arrived\n", stderr);
        return 4;
    }
    return 0;
}

} // namespace

class TestDesktopSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Skipping here skips the whole class, so the tests below can rely on the schema being present
    // and on writes staying in memory.
    void initTestCase() {
        // Setting keys must never reach the real desktop configuration.
        if (qEnvironmentVariable("GSETTINGS_BACKEND") != u"memory"_s ||
            qEnvironmentVariableIsEmpty("GSETTINGS_SCHEMA_DIR") ||
            !QFile::exists(qEnvironmentVariable("GSETTINGS_SCHEMA_DIR") +
                           u"/gschemas.compiled"_s)) {
            QSKIP("needs the test schema and the memory GSettings backend: run under "
                  "dbus-run-session -- scripts/test-session.sh");
        }
    }

    void readsTheDesktopKeys() {
        DesktopSettings settings;
        QVERIFY(settings.isAvailable());
        QCOMPARE(settings.readString(u"theme-name"_s), std::optional<QString>(u"deepin"_s));
        const std::optional<QString> accent = settings.readString(u"qt-active-color"_s);
        QCOMPARE(accent, std::optional<QString>(u"0,26985,52428,65535"_s));
        // The desktop's stock accent is the program's default accent.
        QCOMPARE(DesktopSettings::parseQtActiveColor(accent), std::optional<Argb>(0xFF0069CCu));
    }

    // GLib itself aborts when a key is missing from the schema, so the reader has to find this out
    // first and throw.
    void missingKeyThrows() {
        DesktopSettings settings;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, settings.readString(u"no-such-key"_s));
    }

    void changeArrivesThroughTheEventLoop() {
        DesktopSettings settings;
        QSignalSpy spy(&settings, &DesktopSettings::changed);
        Writer writer;
        writer.set("theme-name", "deepin-dark");
        // Runs the event loop until the count is 1 or the time is up. A second signal for the same
        // write would make the later comparison with 2 fail.
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), u"theme-name"_s);
        QCOMPARE(settings.readString(u"theme-name"_s), std::optional<QString>(u"deepin-dark"_s));

        writer.set("qt-active-color", "0,33153,65535,65535");
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), u"qt-active-color"_s);
        QCOMPARE(DesktopSettings::parseQtActiveColor(settings.readString(u"qt-active-color"_s)),
                 std::optional<Argb>(0xFF0081FFu));
    }

    void destroyedReaderLeavesOthersWorking() {
        // The first reader is gone before the survivor is made, so this fails if its destructor
        // breaks something that later readers need.
        Writer writer;
        { DesktopSettings settings; }
        DesktopSettings survivor;
        QSignalSpy spy(&survivor, &DesktopSettings::changed);
        writer.set("theme-name", "other");
        QTRY_COMPARE(spy.count(), 1);
    }

    // Needs a child, because this process already has its application object. The child inherits
    // the environment, and with it the schema and the backend, but starts with its own empty
    // memory store.
    void preparedOnAnotherThreadBeforeTheApplication() {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(preparedChildFlag)});
        // Leaves ample room for the 10 seconds the child itself may wait for the signal.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
    }

    // The two rows are different cases in GLib: a schema source that lacks this schema, and no
    // schema source at all.
    void missingSchemaNeverAborts_data() {
        QTest::addColumn<bool>("withOtherSchema");
        QTest::newRow("compiled schemas without this one") << true;
        QTest::newRow("no schemas at all") << false;
    }

    void missingSchemaNeverAborts() {
        QFETCH(bool, withOtherSchema);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString schemaDir = dir.filePath(u"schemas"_s);
        QVERIFY(QDir().mkpath(schemaDir));
        QVERIFY(QDir().mkpath(dir.filePath(u"data"_s)));
        if (withOtherSchema) {
            QFile schema(schemaDir + u"/org.example.unrelated.gschema.xml"_s);
            QVERIFY(schema.open(QIODevice::WriteOnly));
            schema.write("<schemalist><schema id=\"org.example.unrelated\" "
                         "path=\"/org/example/unrelated/\"><key name=\"k\" type=\"s\">"
                         "<default>''</default></key></schema></schemalist>");
            schema.close();
            // The result is negative when the tool cannot be started, so a missing
            // glib-compile-schemas fails here and not later in the child.
            QCOMPARE(QProcess::execute(u"glib-compile-schemas"_s, {schemaDir}), 0);
            QVERIFY(QFile::exists(schemaDir + u"/gschemas.compiled"_s));
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"GSETTINGS_SCHEMA_DIR"_s, schemaDir);
        // Keeps the system's schema directories out of the lookup.
        env.insert(u"XDG_DATA_DIRS"_s, dir.filePath(u"data"_s));
        env.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(missingSchemaChildFlag)});
        QVERIFY(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(err));
        // Preparing, opening and two reads together may print one line only. The empty part after
        // the final newline is dropped, and the size is checked before first(), which needs a
        // non-empty list.
        const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(u"com.deepin.xsettings"_s), qPrintable(out));
    }

    void parseQtActiveColor_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<Argb>>("expected");
        // A cell must have exactly the type of its column; the parameters turn plain strings,
        // numbers and nullopt into optionals.
        auto row = [](const char* name, std::optional<QString> text, std::optional<Argb> color) {
            QTest::newRow(name) << text << color;
        };
        // Each part is divided by 257, which maps 0 to 65535 onto 0 to 255: 33153 / 257 = 129 =
        // 0x81.
        row("desktop example", u"0,33153,65535,65535"_s, 0xFF0081FFu);
        row("stock accent", u"0,26985,52428,65535"_s, 0xFF0069CCu);
        row("all zero is transparent black", u"0,0,0,0"_s, 0x00000000u);
        row("all full", u"65535,65535,65535,65535"_s, 0xFFFFFFFFu);
        // 256 / 257 gives 0, 257 / 257 gives 1 and 514 / 257 gives 2. Dividing by 256 would turn
        // the first part into 1.
        row("remainder dropped", u"256,257,514,65535"_s, 0xFF000102u);
        row("alpha from the fourth part", u"65535,0,0,32896"_s, 0x80FF0000u);
        // 70000 / 257 = 272 = 0x110, of which the low byte 0x10 stays; the value is not clamped to
        // 0xFF.
        row("above 16 bits keeps the low byte", u"70000,0,0,65535"_s, 0xFF100000u);
        row("negative truncates toward zero", u"-256,0,0,65535"_s, 0xFF000000u);
        // -257 / 257 = -1, whose low byte is 0xFF, whereas -256 in the row above is cut to 0.
        row("negative low byte", u"-257,0,0,65535"_s, 0xFFFF0000u);
        row("explicit plus sign", u"+65535,0,0,65535"_s, 0xFFFF0000u);
        row("spaces around parts", u" 0, 33153 ,65535,65535"_s, 0xFF0081FFu);
        row("absent", std::nullopt, std::nullopt);
        row("empty text", u""_s, std::nullopt);
        // A number of parts other than four gives no colour and no error; with semicolons the
        // whole text is a single part.
        row("three parts", u"0,0,65535"_s, std::nullopt);
        row("five parts", u"0,0,0,0,65535"_s, std::nullopt);
        row("other separator", u"0;0;0;65535"_s, std::nullopt);
    }

    void parseQtActiveColor() {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<Argb>, expected);
        QCOMPARE(DesktopSettings::parseQtActiveColor(text), expected);
    }

    // These rows do have four parts, but at least one is not an integer that fits, and that throws
    // instead of giving no colour. Spaces are accepted around a number, not inside it.
    void parseQtActiveColorRejectsNonIntegers_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("letters") << u"a,b,c,d"_s;
        QTest::newRow("hexadecimal") << u"0x10,0,0,65535"_s;
        QTest::newRow("fraction") << u"1.5,0,0,65535"_s;
        QTest::newRow("empty parts") << u",,,"_s;
        QTest::newRow("one empty part") << u"0,,0,65535"_s;
        QTest::newRow("too large") << u"99999999999999999999,0,0,65535"_s;
        QTest::newRow("inner space") << u"1 2,0,0,65535"_s;
    }

    void parseQtActiveColorRejectsNonIntegers() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, DesktopSettings::parseQtActiveColor(text));
    }
};

// The flags are looked at before the application object is made, because the prepared child has to
// call prepare() first and creates its own object afterwards. Other command lines go to QTest
// unchanged.
int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], missingSchemaChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runMissingSchemaChild();
    }
    if (argc == 2 && std::strcmp(argv[1], preparedChildFlag) == 0) {
        return runPreparedChild(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestDesktopSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop_settings.moc"
