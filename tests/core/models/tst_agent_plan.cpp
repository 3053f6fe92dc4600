/*
 * Checks that agent plans survive the trip to JSON and back, that a scheme converts to a plan, and
 * that bad input fails with the right kind and message. Small builders splice JSON text together,
 * so a row can hold values the plan's own writer would not produce. The two table-driven tests
 * take their rows from the matching _data function, one run per row. Tests that touch the disk
 * work in their own temporary directory, so they do not depend on each other's order.
 */
#include "models/agent_plan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets the kind travel through the test table as a QVariant, from addColumn to QFETCH.
Q_DECLARE_METATYPE(AgentPlanError::Kind)

namespace {

// Both arguments go in as raw JSON, unescaped. That is why the version is text: passing "\"1\""
// yields a quoted string and "1.5" a fraction, which an int parameter could not express.
QByteArray plan(const QByteArray& bindings, const QByteArray& version = "1") {
    return "{\"version\": " + version + ", \"bindings\": [" + bindings + "]}";
}

// Gesture, direction and type get their quotes here, while fingers and command are raw JSON. A
// caller must therefore quote a command itself, and can pass null, true or a quoted number to test
// the type checks.
QByteArray binding(const char* gesture, const char* direction, const QByteArray& fingers,
                   const char* type, const QByteArray& command) {
    return "{\"gesture\": \"" + QByteArray(gesture) + "\", \"direction\": \"" + direction +
           "\", \"fingers\": " + fingers + ", \"type\": \"" + type + "\", \"command\": " + command +
           "}";
}

const QByteArray swipeUp5 = binding("swipe", "up", "5", "commandline", "\"touch /tmp/x\"");

} // namespace

class TestAgentPlan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWhatItWrites() {
        AgentPlan written;
        // The entries cover escaping and UTF-8 (quotes and an umlaut in the command), a direction
        // whose enum name differs from its name on disk, and a tap, which has no direction.
        written.bindings = {
            {Gesture::swipe, GestureDirection::up, 5, GestureType::commandline, u"echo \"ä\""_s},
            {Gesture::pinch, GestureDirection::pinch_in, 3, GestureType::shortcut,
             u"Control_L+minus"_s},
            {Gesture::tap, GestureDirection::none, 4, GestureType::built_in, u"MoveWindow"_s},
        };
        QTemporaryDir dir;
        // The swipeloom directory does not exist yet in the fresh temporary directory, so write
        // has to create it for the read below to succeed.
        const QString path = dir.filePath(u"swipeloom/agent.json"_s);
        written.write(path);
        const AgentPlan read = AgentPlan::read(path);
        QCOMPARE(read.bindings, written.bindings);
        // The names on disk are those of the scheme form.
        const OrderedJson onDisk = OrderedJson::parse(written.toJsonText().toStdString());
        QCOMPARE(onDisk["version"].get<int>(), 1);
        // Looks at the text itself, because a wrong name used by both writer and reader would
        // still pass the round trip.
        QCOMPARE(onDisk["bindings"][1]["direction"].get<std::string>(), "in");
        QCOMPARE(onDisk["bindings"][1]["type"].get<std::string>(), "shortcut");
        // The first key shows that members keep the order in which they were written, which needs
        // the ordered JSON type.
        QCOMPARE(onDisk["bindings"][0].begin().key(), "gesture");
        QVERIFY(read.find(Gesture::pinch, GestureDirection::pinch_in, 3));
        QVERIFY(!read.find(Gesture::pinch, GestureDirection::pinch_in, 4));
    }

    void takesWhatASchemeBindsAndItCanHold() {
        const std::shared_ptr<Scheme> scheme = Scheme::parse(QByteArray(R"({"gestures": [
            {"gesture": "swipe", "direction": "up", "fingers": 5, "type": "commandline",
             "command": "echo hi"},
            {"gesture": "pinch", "direction": "out", "fingers": 3, "type": "shortcut",
             "command": "Control_L+plus"},
            {"gesture": "tap", "direction": "none", "fingers": 4, "type": "built_in",
             "command": "ShowWorkspace"},
            {"gesture": "swipe", "direction": "up", "fingers": 5, "type": "built_in",
             "command": "MoveWindow"},
            {"gesture": "swipe", "direction": "down", "fingers": 5, "type": "built_in",
             "command": "NoSuchThing"},
            {"gesture": "swipe", "direction": "left", "fingers": 4, "type": "commandline"},
            {"gesture": "swipe", "direction": "left", "fingers": 2, "type": "commandline",
             "command": "x"},
            {"gesture": "swipe", "direction": "in", "fingers": 3, "type": "commandline",
             "command": "x"}
        ]})"));
        const AgentPlan::Conversion conversion = AgentPlan::fromBindings(*scheme->gestures);
        // In the order a scheme is read: 2 swipe left, 3 swipe "in" (read as none), 3 pinch out,
        // 4 tap, 4 swipe left, 5 swipe up twice (in their order), 5 swipe down.
        QCOMPARE(conversion.plan.bindings.size(), std::size_t{3});
        // Positions count in the order the scheme is read, not in the order of the text above. Out
        // go 0 (two fingers), 1 (no usable direction), 4 (no command), 6 (slot already taken) and
        // 7 (unknown built-in), which leaves 2, 3 and 5.
        QCOMPARE(conversion.leftOut, (std::vector<int>{0, 1, 4, 6, 7}));
        // Parsing the converted plan proves that the conversion lets through only what the strict
        // reader accepts.
        QCOMPARE(AgentPlan::parse(conversion.plan.toJsonText()).bindings, conversion.plan.bindings);
        const AgentBinding* up = conversion.plan.find(Gesture::swipe, GestureDirection::up, 5);
        QVERIFY(up);
        // Of two bindings for the same slot the first one read wins, so the later MoveWindow must
        // not replace it.
        QCOMPARE(up->command, u"echo hi"_s);
    }

    void livesBesideThePreferences() {
        // The variable stays set for the rest of the process. The other tests pass explicit paths
        // or plain text, so it does not reach them.
        qputenv("XDG_CONFIG_HOME", "/tmp/somewhere");
        QCOMPARE(AgentPlan::path(), u"/tmp/somewhere/swipeloom/agent.json"_s);
    }

    void checksEveryMember_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<AgentPlanError::Kind>("kind");
        // Only a fragment of the error text, matched with contains, so the wording around it may
        // change.
        QTest::addColumn<QString>("message");
        using K = AgentPlanError::Kind;
        QTest::newRow("empty file") << QByteArray() << K::unreadable << u"not JSON"_s;
        // The text before the first binding takes 28 characters, so 40 cuts just after "gesture":
        // and leaves its value out.
        QTest::newRow("cut short") << plan(swipeUp5).left(40) << K::unreadable << u"not JSON"_s;
        QTest::newRow("an array") << QByteArray("[]") << K::invalid << u"JSON object"_s;
        QTest::newRow("no version")
            << QByteArray(R"({"bindings": []})") << K::invalid << u"\"version\" is missing"_s;
        QTest::newRow("version as text")
            << plan("", "\"1\"") << K::invalid << u"\"version\" must be an integer"_s;
        QTest::newRow("fractional version")
            << plan("", "1.5") << K::invalid << u"\"version\" must be an integer"_s;
        QTest::newRow("newer") << plan(swipeUp5, "2") << K::newerVersion << u"version 2"_s;
        // This is 2^64 - 1, which would turn into -1 in a signed integer. It must still count as
        // newer and appear in the message in full.
        QTest::newRow("far newer")
            << plan("", "18446744073709551615") << K::newerVersion << u"18446744073709551615"_s;
        QTest::newRow("version 0") << plan("", "0") << K::invalid << u"does not exist"_s;
        QTest::newRow("no bindings")
            << QByteArray(R"({"version": 1})") << K::invalid << u"\"bindings\" is missing"_s;
        QTest::newRow("bindings an object") << QByteArray(R"({"version": 1, "bindings": {}})")
                                            << K::invalid << u"\"bindings\" must be an array"_s;
        QTest::newRow("binding a string")
            << plan("\"swipe\"") << K::invalid << u"binding 0 must be an object"_s;
        QTest::newRow("no gesture")
            << plan(R"({"direction": "up", "fingers": 3, "type": "built_in", "command": "x"})")
            << K::invalid << u"binding 0: \"gesture\" is missing"_s;
        // The replaced text includes the quotes, so the value becomes a JSON null and not the
        // string "null".
        QTest::newRow("gesture null")
            << plan(binding("swipe", "up", "3", "built_in", "\"MoveWindow\"")
                        .replace("\"swipe\"", "null"))
            << K::invalid << u"\"gesture\" must be a string"_s;
        QTest::newRow("unknown gesture")
            << plan(binding("Swipe", "up", "3", "built_in", "\"MoveWindow\"")) << K::invalid
            << u"\"gesture\" has no value \"Swipe\""_s;
        // "in" is a valid direction for a pinch, so the check has to look at gesture and direction
        // together. A scheme reads the same pair as none, but a plan refuses it.
        QTest::newRow("direction of another gesture")
            << plan(binding("swipe", "in", "3", "built_in", "\"MoveWindow\"")) << K::invalid
            << u"a swipe has no direction \"in\""_s;
        QTest::newRow("tap with a direction")
            << plan(binding("tap", "up", "3", "built_in", "\"MoveWindow\"")) << K::invalid
            << u"a tap has no direction"_s;
        QTest::newRow("two fingers")
            << plan(binding("swipe", "up", "2", "built_in", "\"MoveWindow\"")) << K::invalid
            << u"must be 3, 4 or 5"_s;
        QTest::newRow("fingers as text")
            << plan(binding("swipe", "up", "\"3\"", "built_in", "\"MoveWindow\"")) << K::invalid
            << u"\"fingers\" must be an integer"_s;
        QTest::newRow("fingers true")
            << plan(binding("swipe", "up", "true", "built_in", "\"MoveWindow\"")) << K::invalid
            << u"\"fingers\" must be an integer"_s;
        // 4294967299 is 2^32 + 3, so cutting it to 32 bits before the range check would give a
        // valid 3.
        QTest::newRow("huge fingers")
            << plan(binding("swipe", "up", "4294967299", "built_in", "\"MoveWindow\""))
            << K::invalid << u"must be 3, 4 or 5"_s;
        QTest::newRow("unknown type")
            << plan(binding("swipe", "up", "3", "built-in", "\"MoveWindow\"")) << K::invalid
            << u"\"type\" has no value \"built-in\""_s;
        QTest::newRow("command null") << plan(binding("swipe", "up", "3", "commandline", "null"))
                                      << K::invalid << u"\"command\" must be a string"_s;
        QTest::newRow("empty command line")
            << plan(binding("swipe", "up", "3", "commandline", "\"  \"")) << K::invalid
            << u"the command line is empty"_s;
        QTest::newRow("unknown built-in")
            << plan(binding("swipe", "up", "3", "built_in", "\"ShowDesktop\"")) << K::invalid
            << u"no built-in is named \"ShowDesktop\""_s;
        // Splitting at each plus leaves empty names after Control_L.
        QTest::newRow("empty key")
            << plan(binding("swipe", "up", "3", "shortcut", "\"Control_L++\"")) << K::invalid
            << u"key names joined"_s;
        QTest::newRow("no keys") << plan(binding("swipe", "up", "3", "shortcut", "\"\""))
                                 << K::invalid << u"key names joined"_s;
        // A slot is gesture, direction and fingers; type and command do not count. Binding 2
        // therefore clashes with binding 0, while the swipe down between them does not.
        QTest::newRow("a slot bound twice")
            << plan(swipeUp5 + ", " + binding("swipe", "down", "5", "shortcut", "\"a\"") + ", " +
                    binding("swipe", "up", "5", "built_in", "\"MoveWindow\""))
            << K::invalid << u"binding 2: 5 fingers swipe up is bound twice"_s;
    }

    void checksEveryMember() {
        QFETCH(QByteArray, text);
        QFETCH(AgentPlanError::Kind, kind);
        QFETCH(QString, message);
        try {
            AgentPlan::parse(text);
            // Reached only if parse accepts the text. QFAIL records the failure and returns from
            // the test function.
            QFAIL("read");
        } catch (const AgentPlanError& error) {
            QCOMPARE(error.kind(), kind);
            const QString what = QString::fromUtf8(error.what());
            // Prints the whole message on a mismatch, since the row's fragment alone would not
            // show what was thrown.
            QVERIFY2(what.contains(message), qPrintable(what));
        }
    }

    void takesWhatItKnows_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("no bindings") << plan("") << 0;
        // An unknown member beside the known ones is ignored, as long as the version is still 1.
        QTest::newRow("a member of a later writer")
            << QByteArray(R"({"version": 1, "writtenBy": "x", "bindings": []})") << 0;
        QTest::newRow("same slot, other fingers")
            << plan(swipeUp5 + ", " + binding("swipe", "up", "4", "shortcut", "\"Super_L+d\""))
            << 2;
        QTest::newRow("every built-in")
            << plan(binding("tap", "none", "3", "built_in", "\"ShowWorkspace\"") + ", " +
                    binding("pinch", "out", "5", "built_in", "\"Handle4Or5FingersSwipeDown\""))
            << 2;
    }

    void takesWhatItKnows() {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        // An exception from parse would also fail the row, so the count only has to show that no
        // binding was dropped.
        QCOMPARE(static_cast<int>(AgentPlan::parse(text).bindings.size()), count);
    }

    void tellsAMissingFileFromABadOne() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"agent.json"_s);
        try {
            AgentPlan::read(path);
            QFAIL("read");
        } catch (const AgentPlanError& error) {
            // A file that is not there has its own kind, so a caller can tell it from one that
            // exists but cannot be used.
            QCOMPARE(error.kind(), AgentPlanError::Kind::missing);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte more than the limit, all of it blanks.
        file.write(QByteArray(AgentPlan::maxFileSize + 1, ' '));
        // Closing flushes the buffered bytes, so the read below sees the file at its full size.
        file.close();
        try {
            AgentPlan::read(path);
            QFAIL("read");
        } catch (const AgentPlanError& error) {
            QCOMPARE(error.kind(), AgentPlanError::Kind::unreadable);
            // The message has to name the file, which parse cannot do because it is given only the
            // text.
            QVERIFY(QString::fromUtf8(error.what()).contains(path));
        }
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAgentPlan)
#include "tst_agent_plan.moc"
