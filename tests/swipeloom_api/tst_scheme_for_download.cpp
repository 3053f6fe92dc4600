/*
 * Tests how a SchemeForDownload is read from JSON, written back, turned into a local Scheme,
 * compared and hashed. A complete sample record serves as the base, changed in places where a test
 * needs a variant, while small inline objects cover missing and mistyped fields. Failing input
 * goes through a helper that turns the thrown exception into its message, so a data row can be
 * checked against it. The test class holds no state, so the tests don't depend on their order.
 */
#include "swipeloom_api/models/scheme_for_download.h"

#include <QSet>
#include <QTest>
#include <stdexcept>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

// Parses anew on each call, so a test can edit its copy and still compare with an untouched one.
// The second binding has a null direction and remark, which keeps null optional members in the
// sample.
OrderedJson full() {
    return OrderedJson::parse(R"({
        "uuid": "11111111-1111-1111-1111-111111111111",
        "name": "Work",
        "shared": true,
        "description": "# Work\nthree fingers",
        "gestures": [
            {"gesture": "swipe", "direction": "up", "fingers": 3, "type": "commandline",
             "command": "xterm", "remark": "terminal"},
            {"gesture": "tap", "direction": null, "fingers": 4, "type": "built_in",
             "command": "ShowWorkspace", "remark": null}
        ]
    })");
}

// An empty result means the parse succeeded, so callers test for failure with isEmpty().
// Exceptions not derived from std::exception are not caught here and would escape into the test.
QString failureOf(const OrderedJson& json) {
    try {
        SchemeForDownload::parse(json);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the rows for the slot of the same name, which then runs once per row and reads the
// columns with QFETCH.
class TestSchemeForDownload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsEveryField() {
        const SchemeForDownload record = SchemeForDownload::parse(full());
        QCOMPARE(record.uuid(), u"11111111-1111-1111-1111-111111111111"_s);
        QCOMPARE(record.name(), u"Work"_s);
        QVERIFY(record.shared());
        // The expected value is wrapped in an optional, so an absent field fails the comparison
        // instead of being dereferenced.
        QCOMPARE(record.description(), std::optional<QString>(u"# Work\nthree fingers"_s));
        // Must come before the indexing below: a failed QCOMPARE returns from the test, so a
        // shorter list is never read out of range.
        QCOMPARE(record.gestures().size(), 2u);
        const GestureProp& first = *record.gestures()[0];
        QCOMPARE(first.gesture, std::optional<Gesture>(Gesture::swipe));
        QCOMPARE(first.direction, std::optional<GestureDirection>(GestureDirection::up));
        QCOMPARE(first.fingers, std::optional<int>(3));
        QCOMPARE(first.type, std::optional<GestureType>(GestureType::commandline));
        QCOMPARE(first.command, std::optional<QString>(u"xterm"_s));
        QCOMPARE(first.remark, std::optional<QString>(u"terminal"_s));
        QCOMPARE(record.gestures()[1]->gesture, std::optional<Gesture>(Gesture::tap));
    }

    // The scheme form allows a binding given as a string holding its JSON object, and the
    // market sends bindings that way: they read as the same bindings.
    void bindingsGivenAsJsonTextReadAlike() {
        OrderedJson asText = full();
        // Iterates by reference, so each binding object is replaced in place by a string holding
        // its JSON text.
        for (OrderedJson& binding : asText["gestures"]) {
            binding = binding.dump();
        }
        // Makes sure the loop really changed the input; otherwise the comparison below would just
        // parse the same objects twice.
        QVERIFY(asText["gestures"][0].is_string());
        const SchemeForDownload fromText = SchemeForDownload::parse(asText);
        QCOMPARE(fromText, SchemeForDownload::parse(full()));
        // Equality alone would also hold if both forms lost the same data, so one concrete value
        // is checked too.
        QCOMPARE(fromText.gestures()[0]->command, std::optional<QString>(u"xterm"_s));
        // Text that is no binding object is still refused.
        asText["gestures"][1] = "[1, 2]";
        // The text is valid JSON holding an array, so this covers a wrong kind of value rather
        // than a syntax error.
        QVERIFY(!failureOf(asText).isEmpty());
        // A string holding a string holding a binding is one level too many.
        asText["gestures"][1] = OrderedJson(full()["gestures"][1].dump()).dump();
        // The inner dump gives the object's text and the outer one quotes that text again, so
        // decoding once yields a string, not an object.
        QVERIFY(!failureOf(asText).isEmpty());
    }

    void toLocalSchemeIsTheUsersCopy() {
        const SchemeForDownload record = SchemeForDownload::parse(full());
        const std::shared_ptr<Scheme> scheme = record.toLocalScheme();
        QCOMPARE(scheme->id, record.uuid());
        QCOMPARE(scheme->name, std::optional<QString>(record.name()));
        QCOMPARE(scheme->description, record.description());
        QCOMPARE(scheme->uploaded, std::optional<bool>(true));
        QCOMPARE(scheme->fromMarket, std::optional<bool>(true));
        QCOMPARE(scheme->gestures->size(), 2u);
        // Sorted, and not the record's own binding objects.
        QCOMPARE(scheme->gestures->front()->fingers, std::optional<int>(3));
        // Compares addresses, not contents: an equal copy passes, while an object shared with the
        // record fails.
        for (const GesturePropPtr& prop : *scheme->gestures) {
            QVERIFY(prop.get() != record.gestures()[0].get());
            QVERIFY(prop.get() != record.gestures()[1].get());
        }
    }

    // With only the three required fields present, the description stays unset and the binding
    // list is empty; neither absence is an error.
    void optionalFieldsMayBeMissing() {
        const SchemeForDownload record = SchemeForDownload::parse(
            OrderedJson::parse(R"({"uuid": "u", "name": "n", "shared": false})"));
        QCOMPARE(record.description(), std::nullopt);
        QVERIFY(record.gestures().empty());
        QVERIFY(!record.shared());
    }

    // The object row is a lone binding without its enclosing array, and the text row parses to a
    // JSON string, not to an array. Both must give an empty list rather than an exception.
    void gesturesThatAreNoArrayGiveAnEmptyList_data() {
        QTest::addColumn<QString>("gestures");
        QTest::newRow("null") << u"null"_s;
        QTest::newRow("object") << uR"({"gesture": "tap", "type": "built_in"})"_s;
        QTest::newRow("text") << u"\"[]\""_s;
        QTest::newRow("number") << u"3"_s;
    }

    void gesturesThatAreNoArrayGiveAnEmptyList() {
        QFETCH(QString, gestures);
        OrderedJson json = OrderedJson::parse(R"({"uuid": "u", "name": "n", "shared": true})");
        json["gestures"] = OrderedJson::parse(gestures.toStdString());
        QVERIFY(SchemeForDownload::parse(json).gestures().empty());
    }

    // The empty object lacks all three required fields yet must report uuid, which shows that uuid
    // is checked first. A null counts as missing, as the uuid and shared rows show.
    void requiredFieldsAreCheckedInOrder_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty object")
            << u"{}"_s << u"Missing required field 'uuid' on SchemeForDownload."_s;
        QTest::newRow("null uuid") << uR"({"uuid": null, "name": "n", "shared": true})"_s
                                   << u"Missing required field 'uuid' on SchemeForDownload."_s;
        QTest::newRow("no name") << uR"({"uuid": "u", "shared": true})"_s
                                 << u"Missing required field 'name' on SchemeForDownload."_s;
        QTest::newRow("null shared") << uR"({"uuid": "u", "name": "n", "shared": null})"_s
                                     << u"Missing required field 'shared' on SchemeForDownload."_s;
    }

    void requiredFieldsAreCheckedInOrder() {
        QFETCH(QString, json);
        QFETCH(QString, message);
        // Compares the whole message, so a change to its wording or to the type name in it fails
        // here.
        QCOMPARE(failureOf(OrderedJson::parse(json.toStdString())), message);
    }

    // These rows are well-formed JSON with a value of the wrong type, so the failure has to come
    // from reading the record, not from the JSON parser.
    void wrongTypesFail_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("numeric uuid") << uR"({"uuid": 1, "name": "n", "shared": true})"_s;
        QTest::newRow("text shared") << uR"({"uuid": "u", "name": "n", "shared": "true"})"_s;
        QTest::newRow("numeric description")
            << uR"({"uuid": "u", "name": "n", "shared": true, "description": 2})"_s;
        // A bad element inside the array fails the whole record, unlike a gestures value that is
        // no array, which reads as an empty list.
        QTest::newRow("broken binding")
            << uR"({"uuid": "u", "name": "n", "shared": true, "gestures": [{"gesture": 1}]})"_s;
        QTest::newRow("array") << u"[]"_s;
    }

    void wrongTypesFail() {
        QFETCH(QString, json);
        // Only the presence of a message is checked; its wording is left open.
        QVERIFY(!failureOf(OrderedJson::parse(json.toStdString())).isEmpty());
    }

    void writesItsKeysInOrderAndReadsBack() {
        const SchemeForDownload record = SchemeForDownload::parse(full());
        const OrderedJson json = record.toJson();
        std::vector<std::string> keys;
        // Uses iterators because key() belongs to the iterator; a range-based loop would yield
        // just the values.
        for (auto it = json.begin(); it != json.end(); ++it) {
            keys.push_back(it.key());
        }
        // The order matters as well as the names, since vectors compare element by element. The
        // parentheses around the expected vector keep the commas in its braces from splitting the
        // macro's arguments.
        QCOMPARE(keys,
                 (std::vector<std::string>{"uuid", "name", "shared", "description", "gestures"}));
        QCOMPARE(SchemeForDownload::parse(json), record);
    }

    void equalRecordsHashAlike() {
        const SchemeForDownload a = SchemeForDownload::parse(full());
        const SchemeForDownload b = SchemeForDownload::parse(full());
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // QSet hashes through qHash and the standard unordered containers through std::hash, so
        // both are checked.
        QCOMPARE(std::hash<SchemeForDownload>()(a), std::hash<SchemeForDownload>()(b));
        QSet<SchemeForDownload> set{a, b};
        // The second record is dropped as a duplicate, which needs equal hashes and operator== to
        // agree.
        QCOMPARE(set.size(), 1);
    }

    // A row names one place in the sample by JSON pointer and gives the JSON text to put there.
    // For example, /gestures/0/command with "xclock" replaces the first binding's "xterm" and
    // leaves the rest alone.
    void everyFieldTakesPartInEquality_data() {
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("value");
        QTest::newRow("uuid") << u"/uuid"_s << u"\"other\""_s;
        QTest::newRow("name") << u"/name"_s << u"\"Home\""_s;
        QTest::newRow("shared") << u"/shared"_s << u"false"_s;
        QTest::newRow("description") << u"/description"_s << u"null"_s;
        QTest::newRow("binding command") << u"/gestures/0/command"_s << u"\"xclock\""_s;
        QTest::newRow("binding fingers") << u"/gestures/1/fingers"_s << u"5"_s;
        QTest::newRow("one binding less") << u"/gestures"_s << u"[]"_s;
    }

    void everyFieldTakesPartInEquality() {
        QFETCH(QString, pointer);
        QFETCH(QString, value);
        OrderedJson changed = full();
        changed[OrderedJson::json_pointer(pointer.toStdString())] =
            OrderedJson::parse(value.toStdString());
        const SchemeForDownload a = SchemeForDownload::parse(full());
        const SchemeForDownload b = SchemeForDownload::parse(changed);
        QVERIFY(!(a == b));
        // Hashing in general allows unequal values to collide; this stricter check shows that the
        // changed field feeds the hash too.
        QVERIFY(qHash(a) != qHash(b));
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestSchemeForDownload)
#include "tst_scheme_for_download.moc"
