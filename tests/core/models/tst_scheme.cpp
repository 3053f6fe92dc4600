/*
 * Checks how gesture schemes are read from JSON, written back, ordered, compared and held for
 * editing. Most cases hand a JSON text to Scheme::parse and then look at the fields, at the exact
 * text from toJsonText, or at the exception that came out. Cases that run over a table take their
 * rows from the slot of the same name ending in _data. Binding ids run through several cases:
 * parse leaves bindings without one, and drawBindingIds has to be called before an id can be
 * compared or expected in written text. The last cases count the changed signals of the two
 * provider holders with a QSignalSpy.
 */
#include "models/scheme.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/uuid.h"

#include <QSignalSpy>
#include <QTest>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Builds a binding in which fingers, gesture and direction may each be missing. The type is the
// same each time, so two bindings made here differ in these three fields alone.
GesturePropPtr binding(std::optional<int> fingers, std::optional<Gesture> gesture,
                       std::optional<GestureDirection> direction) {
    auto prop = std::make_shared<GestureProp>();
    prop->fingers = fingers;
    prop->gesture = gesture;
    prop->direction = direction;
    prop->type = GestureType::built_in;
    return prop;
}

// A missing enum prints as "-", which keeps an absent direction apart from the real value none.
// Three fingers with tap and none give "3 tap none", and a binding with nothing set gives "0 - -".
QString describe(const GestureProp& prop) {
    return QString::number(prop.fingers.value_or(0)) + u' ' +
           (prop.gesture ? EnumNames::of(*prop.gesture) : u"-"_s) + u' ' +
           (prop.direction ? EnumNames::of(*prop.direction) : u"-"_s);
}

} // namespace

// Qt Test finds the cases through the meta-object, so a new case has to be a private slot. There
// is no init or cleanup slot here: a case builds what it needs itself and shares no members with
// the others.
class TestScheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pins the defaults that parse fills in: a generated id, both flags false rather than absent,
    // and an empty list rather than a null one. Name and description stay absent.
    void emptyObjectReadsWithDefaults() {
        const auto scheme = Scheme::parse(QByteArray("{}"));
        // 36 characters are the 32 hex digits of a UUID plus 4 hyphens, with no braces around
        // them.
        QCOMPARE(scheme->id.size(), 36);
        QVERIFY(scheme->id != Uuid::nil);
        QCOMPARE(scheme->fromMarket, std::optional<bool>(false));
        QCOMPARE(scheme->uploaded, std::optional<bool>(false));
        QVERIFY(!scheme->name);
        QVERIFY(!scheme->description);
        QVERIFY(scheme->gestures && scheme->gestures->empty());
        // The id is new on each run, so it is spliced into the expected text. The rest is fixed:
        // the order of members, four spaces of indent, and null for an absent name or description
        // instead of leaving the member out.
        const QByteArray expected = "{\n"
                                    "    \"id\": \"" +
                                    scheme->id.toUtf8() +
                                    "\",\n"
                                    "    \"fromMarket\": false,\n"
                                    "    \"uploaded\": false,\n"
                                    "    \"name\": null,\n"
                                    "    \"desc\": null,\n"
                                    "    \"gestures\": []\n"
                                    "}";
        QCOMPARE(scheme->toJsonText(), expected);
    }

    void writesTheFileFormatExactly() {
        const QByteArray text =
            "{\"id\":\"a\",\"name\":\"Zoom \\\"fast\\\"\",\"desc\":\"多行\\nline\",\n"
            "            "
            "\"gestures\":[{\"gesture\":\"pinch\",\"direction\":\"in\",\"fingers\":3,\"type\":"
            "\"shortcut\",\n"
            "            \"command\":\"Control_L+plus\",\"remark\":null,\"extra\":[1,2]}]}";
        const auto scheme = Scheme::parse(text);
        // Without this call the binding has no id of its own and its JSON form gets a fresh one on
        // each write, so the expected text could not name it.
        scheme->drawBindingIds();
        const QString bindingId = scheme->gestures->at(0)->id();
        const QByteArray expected = "{\n"
                                    "    \"id\": \"a\",\n"
                                    "    \"fromMarket\": false,\n"
                                    "    \"uploaded\": false,\n"
                                    "    \"name\": \"Zoom \\\"fast\\\"\",\n"
                                    "    \"desc\": \"多行\\nline\",\n"
                                    "    \"gestures\": [\n"
                                    "        {\n"
                                    "            \"id\": \"" +
                                    bindingId.toUtf8() +
                                    "\",\n"
                                    "            \"gesture\": \"pinch\",\n"
                                    "            \"direction\": \"in\",\n"
                                    "            \"fingers\": 3,\n"
                                    "            \"type\": \"shortcut\",\n"
                                    "            \"command\": \"Control_L+plus\",\n"
                                    "            \"remark\": null\n"
                                    "        }\n"
                                    "    ]\n"
                                    "}";
        QCOMPARE(scheme->toJsonText(), expected);
        // What was written reads back to the same content.
        const auto again = Scheme::parse(scheme->toJsonText());
        QCOMPARE(again->name, scheme->name);
        QCOMPARE(again->description, scheme->description);
        QCOMPARE(again->gestures->at(0)->command, u"Control_L+plus"_s);
    }

    // A Scheme built directly has none of the defaults that parse supplies. Its list pointer and
    // its flag are unset and are written as null, where a parsed "{}" gives [] and false.
    void absentGesturesAreWrittenAsNull() {
        Scheme scheme;
        scheme.id = u"x"_s;
        QVERIFY(scheme.toJsonText().contains("\"gestures\": null"));
        QVERIFY(scheme.toJsonText().contains("\"fromMarket\": null"));
    }

    // Each row holds one binding and the names it should end up with. An unknown name is no error:
    // gesture falls back to swipe, direction to none and type to built_in, each independently of
    // the other two.
    void nameLookups_data() {
        QTest::addColumn<QByteArray>("binding");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("type");
        QTest::newRow("pinch in")
            << QByteArray("{\"gesture\":\"pinch\",\"direction\":\"in\",\"type\":\"built_in\"}")
            << u"pinch"_s << u"in"_s << u"built_in"_s;
        // The enumerator pinch_in is called "in" in JSON. Its C++ spelling is therefore an unknown
        // name and reads as none.
        QTest::newRow("enum name is not the json name")
            << QByteArray(
                   "{\"gesture\":\"pinch\",\"direction\":\"pinch_in\",\"type\":\"built_in\"}")
            << u"pinch"_s << u"none"_s << u"built_in"_s;
        QTest::newRow("tap") << QByteArray("{\"gesture\":\"tap\",\"type\":\"commandline\"}")
                             << u"tap"_s << u"none"_s << u"commandline"_s;
        // "Tap" matches no gesture and becomes swipe, while "up" in the same binding is still
        // found.
        QTest::newRow("case matters for gesture")
            << QByteArray("{\"gesture\":\"Tap\",\"direction\":\"up\",\"type\":\"shortcut\"}")
            << u"swipe"_s << u"up"_s << u"shortcut"_s;
        QTest::newRow("unknown gesture and type")
            << QByteArray("{\"gesture\":\"wave\",\"direction\":\"sideways\",\"type\":\"macro\"}")
            << u"swipe"_s << u"none"_s << u"built_in"_s;
        QTest::newRow("null direction")
            << QByteArray("{\"gesture\":\"swipe\",\"direction\":null,\"type\":\"shortcut\"}")
            << u"swipe"_s << u"none"_s << u"shortcut"_s;
        QTest::newRow("out")
            << QByteArray("{\"gesture\":\"pinch\",\"direction\":\"out\",\"type\":\"shortcut\"}")
            << u"pinch"_s << u"out"_s << u"shortcut"_s;
    }

    void nameLookups() {
        QFETCH(QByteArray, binding);
        QFETCH(QString, gesture);
        QFETCH(QString, direction);
        QFETCH(QString, type);
        const auto scheme = Scheme::parse("{\"gestures\":[" + binding + "]}");
        const GestureProp& prop = *scheme->gestures->at(0);
        QCOMPARE(EnumNames::of(*prop.gesture), gesture);
        QCOMPARE(EnumNames::of(*prop.direction), direction);
        QCOMPARE(EnumNames::of(*prop.type), type);
        // A direction that was missing, null or unknown is written back as the text "none", not as
        // null. Calling get on a null member here would throw instead of comparing.
        const OrderedJson json = prop.toJson();
        QCOMPARE(QString::fromStdString(json["direction"].get<std::string>()), direction);
    }

    // The two lookups treat a missing value differently: asking for the name of no direction gives
    // no name, but asking for the direction of no name gives none.
    void directionNameOfAbsentIsAbsent() {
        QVERIFY(!EnumByName::getGestureDirectionName(std::nullopt));
        QCOMPARE(EnumByName::getGestureDirectionName(GestureDirection::pinch_out), u"out"_s);
        QCOMPARE(EnumByName::getGestureDirectionByName(std::nullopt), GestureDirection::none);
    }

    // The second column is a piece of text the error message must contain. For a wrong member it
    // is the member's name, so that the message tells where in the file the trouble is.
    void unreadableSchemes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("not json") << QByteArray("hello") << u"JSON"_s;
        QTest::newRow("empty") << QByteArray("") << u"JSON"_s;
        QTest::newRow("array") << QByteArray("[]") << u"object"_s;
        QTest::newRow("id number") << QByteArray("{\"id\":5}") << u"id"_s;
        QTest::newRow("fromMarket text")
            << QByteArray("{\"fromMarket\":\"yes\"}") << u"fromMarket"_s;
        QTest::newRow("uploaded number") << QByteArray("{\"uploaded\":1}") << u"uploaded"_s;
        QTest::newRow("name number") << QByteArray("{\"name\":1}") << u"name"_s;
        QTest::newRow("desc array") << QByteArray("{\"desc\":[]}") << u"desc"_s;
        QTest::newRow("gestures object") << QByteArray("{\"gestures\":{}}") << u"gestures"_s;
        QTest::newRow("binding number") << QByteArray("{\"gestures\":[1]}") << u"object"_s;
        // A binding may be given as a string that holds JSON, so the string is parsed in turn and
        // can fail by itself. The row "binding as text" in toleratedInput_data is the case that
        // succeeds.
        QTest::newRow("binding text not json")
            << QByteArray("{\"gestures\":[\"{oops\"]}") << u"JSON"_s;
        // A missing or null gesture is refused, unlike an unknown gesture name, which falls back
        // to swipe. The same holds for type.
        QTest::newRow("binding without gesture")
            << QByteArray("{\"gestures\":[{\"type\":\"built_in\"}]}") << u"gesture"_s;
        QTest::newRow("gesture null")
            << QByteArray("{\"gestures\":[{\"gesture\":null,\"type\":\"built_in\"}]}")
            << u"gesture"_s;
        QTest::newRow("binding without type")
            << QByteArray("{\"gestures\":[{\"gesture\":\"tap\"}]}") << u"type"_s;
        QTest::newRow("direction number")
            << QByteArray(
                   "{\"gestures\":[{\"gesture\":\"tap\",\"type\":\"built_in\",\"direction\":4}]}")
            << u"direction"_s;
        QTest::newRow("fingers text")
            << QByteArray(
                   "{\"gestures\":[{\"gesture\":\"tap\",\"type\":\"built_in\",\"fingers\":\"3\"}]}")
            << u"fingers"_s;
        QTest::newRow("fingers fraction")
            << QByteArray(
                   "{\"gestures\":[{\"gesture\":\"tap\",\"type\":\"built_in\",\"fingers\":3.5}]}")
            << u"fingers"_s;
        // 3.0 is a whole number in value but is written as a float, and it is refused just like
        // 3.5.
        QTest::newRow("fingers written as float")
            << QByteArray(
                   "{\"gestures\":[{\"gesture\":\"tap\",\"type\":\"built_in\",\"fingers\":3.0}]}")
            << u"fingers"_s;
        // 9999999999 is larger than 2147483647, the top of a 32-bit int. It has to be refused
        // rather than cut down to some other count of fingers.
        QTest::newRow("fingers beyond int")
            << QByteArray("{\"gestures\":[{\"gesture\":\"tap\",\"type\":\"built_in\",\"fingers\":"
                          "9999999999}]}")
            << u"fingers"_s;
        // 1e999 does not fit a double either. The message is expected to quote the number itself
        // here, not the member that holds it.
        QTest::newRow("fingers beyond any number")
            << QByteArray(
                   "{\"gestures\":[{\"gesture\":\"tap\",\"type\":\"built_in\",\"fingers\":1e999}]}")
            << u"1e999"_s;
        QTest::newRow("command object")
            << QByteArray(
                   "{\"gestures\":[{\"gesture\":\"tap\",\"type\":\"built_in\",\"command\":{}}]}")
            << u"command"_s;
        QTest::newRow("remark bool")
            << QByteArray(
                   "{\"gestures\":[{\"gesture\":\"tap\",\"type\":\"built_in\",\"remark\":true}]}")
            << u"remark"_s;
        // The bytes 0xff and 0xfe cannot occur in UTF-8, so the text is refused as JSON before any
        // member counts.
        QTest::newRow("invalid utf-8") << QByteArray("{\"name\":\"\xff\xfe\"}") << u"JSON"_s;
        QTest::newRow("truncated")
            << QByteArray("{\"name\":\"a\",\"gestures\":[{\"gesture\":\"ta") << u"JSON"_s;
        // Deep nesting must end in an ordinary exception. A reader that recursed once per bracket
        // without a limit could run out of stack and take the whole test program down.
        QTest::newRow("deep nesting") << QByteArray(200000, '[') << u"JSON"_s;
        // Here the brackets are balanced, so the text is well-formed JSON and can only be refused
        // for its depth. That it sits in a member which is otherwise ignored makes no difference.
        QTest::newRow("deep nesting in member")
            << (QByteArray("{\"x\":") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}")
            << u"JSON"_s;
    }

    // Only std::runtime_error is caught, so an exception of an unrelated type coming out of parse
    // fails the row as well. Reaching the line after parse means that bad input was accepted.
    void unreadableSchemes() {
        QFETCH(QByteArray, text);
        QFETCH(QString, mentions);
        try {
            Scheme::parse(text);
            QFAIL("the text was read as a scheme");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(mentions), e.what());
        }
    }

    // Counterpart to the unreadable rows: input that is odd but must still be read, with the
    // number of bindings it should yield.
    void toleratedInput_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("bindings");
        // Null counts as missing for each of these members and gives the same defaults, so the
        // list is empty but present.
        QTest::newRow("nulls everywhere")
            << QByteArray("{\"id\":null,\"fromMarket\":null,\"uploaded\":null,\"name\":null,"
                          "\"desc\":null,\"gestures\":null}")
            << 0;
        QTest::newRow("binding as text")
            << QByteArray("{\"gestures\":[\"{\\\"gesture\\\":\\\"tap\\\",\\\"type\\\":\\\"built_"
                          "in\\\",\\\"fingers\\\":4}\"]}")
            << 1;
        // 18446744073709551616 is 2 to the power of 64, one more than an unsigned 64-bit integer
        // holds. Numbers of this size do no harm in members that are not used, and a binding's own
        // id in the file is one of those.
        QTest::newRow("huge numbers in ignored members")
            << QByteArray(
                   "{\"big\":123456789012345678901234567890,\"exp\":-1e300,\"gestures\":[{"
                   "\"gesture\":\"tap\",\"type\":\"built_in\",\"id\":18446744073709551616}]}")
            << 1;
        QTest::newRow("binding id of any type")
            << QByteArray("{\"gestures\":[{\"id\":[1],\"gesture\":\"tap\",\"type\":\"built_in\"}]}")
            << 1;
        QTest::newRow("unknown members")
            << QByteArray("{\"x\":{\"y\":[null,true]},\"gestures\":[]}") << 0;
    }

    void toleratedInput() {
        QFETCH(QByteArray, text);
        QFETCH(int, bindings);
        const auto scheme = Scheme::parse(text);
        // The list is dereferenced without a check, so this also relies on parse giving a list
        // when the text says null. The cast is there because QCOMPARE wants both sides to have the
        // same type.
        QCOMPARE(scheme->gestures->size(), static_cast<size_t>(bindings));
        QCOMPARE(scheme->fromMarket, std::optional<bool>(false));
    }

    // The overload for JSON that is already decoded applies the same rules as the one for text,
    // errors included.
    void parsesDecodedObjects() {
        const OrderedJson object = OrderedJson::parse(
            "{\"id\":\"s\",\"uploaded\":true,\"gestures\":[{\"gesture\":\"swipe\",\"direction\":"
            "\"left\",\"fingers\":4,\"type\":\"commandline\",\"command\":\"ls\"}]}");
        const auto scheme = Scheme::parse(object);
        QCOMPARE(scheme->id, u"s"_s);
        QCOMPARE(scheme->uploaded, std::optional<bool>(true));
        QCOMPARE(scheme->gestures->at(0)->fingers, std::optional<int>(4));
        // The unknown type "x" would merely fall back to built_in. It is the missing gesture that
        // makes this throw.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, Scheme::parse(OrderedJson::parse(
                                                         "{\"gestures\":[{\"type\":\"x\"}]}")));
    }

    void readingTwiceKeepsSchemeIdButNotBindingIds() {
        const QByteArray text = "{\"id\":\"s1\",\"gestures\":[{\"id\":\"b1\",\"gesture\":\"tap\","
                                "\"type\":\"built_in\"}]}";
        const auto first = Scheme::parse(text);
        const auto second = Scheme::parse(text);
        QCOMPARE(first->id, second->id);
        // Bindings read as part of a scheme have no id until the scheme is taken up for editing;
        // until then they are only equal to themselves, and their JSON form carries a fresh id.
        QVERIFY(!first->gestures->at(0)->hasId());
        QVERIFY(!(*first->gestures->at(0) == *second->gestures->at(0)));
        QVERIFY(*first->gestures->at(0) == *first->gestures->at(0));
        // Calls toJson afresh each time, so comparing two calls shows whether the id is stored in
        // the binding or made up for the occasion.
        const auto written = [&first] {
            return QString::fromStdString(
                first->gestures->at(0)->toJson()["id"].get<std::string>());
        };
        QCOMPARE(written().size(), 36);
        // Index 14 is the first digit of the third group: 8 digits, a hyphen, 4 digits and another
        // hyphen come before it.
        QCOMPARE(written().at(14), u'1'); // version 1
        QVERIFY(written() != written());
        // From here on the written id is stable. Each scheme draws its own, so the two bindings
        // differ although both texts said "b1", and that id from the file is not used.
        first->drawBindingIds();
        second->drawBindingIds();
        QCOMPARE(written(), first->gestures->at(0)->id());
        QVERIFY(first->gestures->at(0)->id() != second->gestures->at(0)->id());
        QVERIFY(first->gestures->at(0)->id() != u"b1"_s);
        // Both bindings have the same gesture and type, so it is the id that keeps them unequal.
        QVERIFY(!(*first->gestures->at(0) == *second->gestures->at(0)));
    }

    // Equality goes by id, so a copy has to carry it along to be recognised as the same binding.
    // The id is drawn first because a binding without one equals nothing but itself.
    void copiesKeepTheBindingId() {
        const auto scheme = Scheme::parse(
            QByteArray("{\"gestures\":[{\"gesture\":\"tap\",\"type\":\"built_in\"}]}"));
        scheme->drawBindingIds();
        const GestureProp copy = *scheme->gestures->at(0);
        QCOMPARE(copy.id(), scheme->gestures->at(0)->id());
        QVERIFY(copy == *scheme->gestures->at(0));
    }

    void sortsBindings() {
        const QByteArray text =
            "{\"gestures\":[\n"
            "            "
            "{\"gesture\":\"swipe\",\"direction\":\"left\",\"fingers\":3,\"type\":\"built_in\"},\n"
            "            "
            "{\"gesture\":\"tap\",\"direction\":\"none\",\"fingers\":3,\"type\":\"built_in\"},\n"
            "            "
            "{\"gesture\":\"swipe\",\"direction\":\"up\",\"fingers\":4,\"type\":\"built_in\"},\n"
            "            "
            "{\"gesture\":\"pinch\",\"direction\":\"in\",\"fingers\":3,\"type\":\"built_in\"},\n"
            "            "
            "{\"gesture\":\"swipe\",\"direction\":\"up\",\"fingers\":3,\"type\":\"built_in\"}]}";
        // No sort is called here: parse itself returns the bindings in order. Fewer fingers come
        // first, then tap before swipe before pinch, then up before left. The four-finger swipe,
        // third in the text, therefore ends up last.
        const auto scheme = Scheme::parse(text);
        QStringList order;
        for (const auto& prop : *scheme->gestures) {
            order << describe(*prop);
        }
        QCOMPARE(order, (QStringList{u"3 tap none"_s, u"3 swipe up"_s, u"3 swipe left"_s,
                                     u"3 pinch in"_s, u"4 swipe up"_s}));
    }

    // std::sort needs a strict weak ordering; bindings with missing fields must not break it.
    void bindingOrderIsAStrictWeakOrdering() {
        // Takes every mix of the values below, with "missing" as one choice for each field. The
        // checks run over all triples, so the work grows with the cube of this list; adding finger
        // counts is costly.
        std::vector<GesturePropPtr> all;
        const std::vector<std::optional<int>> fingers{std::nullopt, 3, 4, 5};
        std::vector<std::optional<Gesture>> gestures{std::nullopt};
        for (Gesture g : EnumNames::values<Gesture>()) {
            gestures.emplace_back(g);
        }
        std::vector<std::optional<GestureDirection>> directions{std::nullopt};
        for (GestureDirection d : EnumNames::values<GestureDirection>()) {
            directions.emplace_back(d);
        }
        for (const auto& f : fingers) {
            for (const auto& g : gestures) {
                for (const auto& d : directions) {
                    all.push_back(binding(f, g, d));
                }
            }
        }
        auto less = [](const GesturePropPtr& a, const GesturePropPtr& b) {
            return a->compareTo(*b) < 0;
        };
        // Two bindings are equivalent when neither comes before the other, which is how std::sort
        // itself sees a tie.
        auto equivalent = [&](const GesturePropPtr& a, const GesturePropPtr& b) {
            return !less(a, b) && !less(b, a);
        };
        for (const auto& a : all) {
            // The rules in turn: nothing comes before itself, swapping the two sides flips the
            // sign, and "before" carries over from a to b to c.
            QVERIFY(!less(a, a));
            for (const auto& b : all) {
                QCOMPARE(a->compareTo(*b) < 0, b->compareTo(*a) > 0);
                for (const auto& c : all) {
                    if (less(a, b) && less(b, c)) {
                        QVERIFY2(less(a, c), qPrintable(describe(*a) + u" < "_s + describe(*c)));
                    }
                    // Ties must carry over too, and missing fields can easily break that. If a
                    // missing count tied with any number, 3 would tie with missing and missing
                    // with 4, yet 3 comes before 4.
                    if (equivalent(a, b) && equivalent(b, c)) {
                        QVERIFY(equivalent(a, c));
                    }
                }
            }
        }
        // Complete bindings follow fingers, then gesture, then direction; incomplete ones last.
        QVERIFY(binding(3, Gesture::pinch, GestureDirection::pinch_out)
                    ->compareTo(*binding(4, Gesture::tap, GestureDirection::none)) < 0);
        // Even a tap, which otherwise comes early, goes behind five fingers when its own count is
        // missing.
        QVERIFY(binding(5, Gesture::pinch, GestureDirection::pinch_out)
                    ->compareTo(*binding(std::nullopt, Gesture::tap, GestureDirection::none)) < 0);
        // The fixed seed gives the same random numbers on each run, so a failure can be repeated.
        std::mt19937 random(7);
        std::shuffle(all.begin(), all.end(), random);
        GesturePropList sorted(all.begin(), all.end());
        Scheme::sortGestures(sorted);
        QVERIFY(std::is_sorted(sorted.begin(), sorted.end(), less));
    }

    // The nil id is enough to make a scheme read-only, and so is a true fromMarket. An absent flag
    // counts as false.
    void readOnly_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<std::optional<bool>>("fromMarket");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("system default") << Uuid::nil << std::optional<bool>() << true;
        QTest::newRow("from market") << u"a"_s << std::optional<bool>(true) << true;
        QTest::newRow("own") << u"a"_s << std::optional<bool>(false) << false;
        QTest::newRow("own, flag absent") << u"a"_s << std::optional<bool>() << false;
    }

    void readOnly() {
        QFETCH(QString, id);
        QFETCH(std::optional<bool>, fromMarket);
        QFETCH(bool, readOnly);
        Scheme scheme;
        scheme.id = id;
        scheme.fromMarket = fromMarket;
        // Set for each row to show that it has no say: the two "own" rows stay editable even
        // though they are uploaded.
        scheme.uploaded = true;
        QCOMPARE(scheme.readOnly(), readOnly);
    }

    // A created scheme is editable and has its own id, while the system default has the nil id and
    // is read-only through it, its flags being absent. Names are compared with the localized text,
    // so the case holds in whatever language is active.
    void createdAndDefaultSchemes() {
        const auto created = Scheme::create();
        QCOMPARE(created->name, Localization::text(u"str.new_scheme"_s));
        QCOMPARE(created->fromMarket, std::optional<bool>(false));
        QVERIFY(created->gestures->empty());
        QVERIFY(!created->readOnly());
        QCOMPARE(created->id.at(14), u'1'); // version 1
        QVERIFY(Scheme::create()->id != created->id);
        const auto fallback = Scheme::systemDefault();
        QCOMPARE(fallback->id, Uuid::nil);
        QVERIFY(!fallback->fromMarket && !fallback->uploaded);
        QCOMPARE(fallback->name, Localization::text(u"local_manager.default_scheme.label"_s));
        QVERIFY(fallback->readOnly());
    }

    // Only an explicit false ends an edit. Turning the mode on, or setting it to absent, leaves
    // the count at 0, even though absent also reads as off.
    void editModeRunsOnEditEnd() {
        GestureProp prop;
        int ended = 0;
        prop.onEditEnd = [&](const GestureProp& p) {
            // Compares addresses: the callback gets the binding itself and not a copy.
            QCOMPARE(&p, &prop);
            ++ended;
        };
        prop.setEditMode(true);
        QCOMPARE(ended, 0);
        prop.setEditMode(std::nullopt);
        QCOMPARE(ended, 0);
        QVERIFY(!prop.editMode());
        prop.setEditMode(false);
        QCOMPARE(ended, 1);
    }

    void gesturePropProviderRules() {
        GesturePropProvider holder;
        QCOMPARE(holder.value().id(), Uuid::nil);
        QVERIFY(!holder.value().editMode() && !holder.value().gesture && !holder.value().command);
        QSignalSpy spy(&holder, &GesturePropProvider::changed);
        int ended = 0;
        // Starts at -1 so that a callback that did not run cannot be mistaken for one that ran
        // before the first signal.
        int notifiedWhenEnded = -1;
        holder.setOnEditEnd([&](const GestureProp& p) {
            QCOMPARE(&p, &holder.value());
            QVERIFY(!p.editMode());
            notifiedWhenEnded = static_cast<int>(spy.count());
            ++ended;
        });
        // Neither call changes anything: the first names no field, the second gives the id already
        // held. A call that changes nothing must stay silent.
        holder.setProps({});
        holder.setProps({.id = Uuid::nil});
        QCOMPARE(spy.count(), 0);
        // Three fields in one call make one signal. The empty command is a value of its own,
        // different from an absent one.
        holder.setProps({.fingers = 3, .command = u""_s, .editMode = true});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(holder.value().command, u""_s);
        // Inside the callback the spy still shows 1, left from the call before. It reaches 2 once
        // the callback has returned.
        holder.setProps({.editMode = false});
        QCOMPARE(ended, 1);
        QCOMPARE(notifiedWhenEnded, 1); // onEditEnd runs before listeners hear of the change
        QCOMPARE(spy.count(), 2);
        // The mode is already off, so there is no edit to end and nothing to announce.
        holder.setProps({.editMode = false});
        QCOMPARE(ended, 1);
        QCOMPARE(spy.count(), 2);

        GestureProp other;
        other.setId(Uuid::v1());
        other.gesture = Gesture::tap;
        holder.copyFrom(other);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(holder.value().id(), other.id());
        QVERIFY(!holder.value().fingers); // absent values are taken over too
        // The callback belongs to the holder and survives the copy, although the copied binding
        // has none.
        QVERIFY(holder.value().onEditEnd);
        holder.copyFrom(other);
        QCOMPARE(spy.count(), 3);
    }

    void schemeProviderRules() {
        SchemeProvider holder;
        QCOMPARE(holder.value().id, Uuid::nil);
        QSignalSpy spy(&holder, &SchemeProvider::changed);
        holder.setProps({});
        // Passing back the very name and list already held is no change, so there is no signal.
        holder.setProps({.name = holder.value().name, .gestures = holder.value().gestures});
        QCOMPARE(spy.count(), 0);
        holder.setProps({.name = u"a"_s, .description = u""_s});
        QCOMPARE(spy.count(), 1);
        // Same content, other list: the list is replaced.
        auto copy = std::make_shared<GesturePropList>(*holder.value().gestures);
        holder.setProps({.gestures = copy});
        QCOMPARE(spy.count(), 2);
        // Compares pointers, not contents. The new list holds the same bindings as the old one, so
        // only its address tells them apart.
        QCOMPARE(holder.value().gestures, copy);

        const auto scheme = Scheme::parse(QByteArray("{\"id\":\"x\",\"name\":\"n\"}"));
        holder.copyFrom(*scheme);
        QCOMPARE(spy.count(), 3);
        // The holder does not copy the list, so a change made to it through the holder shows in
        // the scheme as well, and the other way round.
        QCOMPARE(holder.value().gestures, scheme->gestures); // the same list object
        // The empty description set earlier gives way to an absent one: copyFrom takes over
        // missing values, too.
        QVERIFY(!holder.value().description);
        holder.copyFrom(*scheme);
        QCOMPARE(spy.count(), 3);
    }
};

// The class has Q_OBJECT but lives in a .cpp file, so the moc output is included at the end, after
// the class it refers to.
QTEST_GUILESS_MAIN(TestScheme)
#include "tst_scheme.moc"
