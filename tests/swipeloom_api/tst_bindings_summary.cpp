/*
 * Checks how a summary of gesture bindings is read from a market entry, made from stored gestures,
 * turned into text and matched against a desktop. The helpers build the input: one gives an entry
 * its basic members plus what a test adds, the other gives a single binding without a command.
 * Malformed members make parsing an entry throw, whereas too many bindings, or text that is not
 * JSON, just leave parts of the summary absent.
 */
#include "swipeloom_api/models/bindings_summary.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;

namespace {

// The update adds new keys after the four basic ones and would overwrite a basic one of the same
// name.
OrderedJson row(OrderedJson extra) {
    OrderedJson json{{"id", 1}, {"description", "d"}, {"uuid", "u"}, {"name", "n"}};
    json.update(extra);
    return json;
}

OrderedJson sketch(int fingers, const char* gesture, const char* direction, const char* type) {
    return OrderedJson{
        {"fingers", fingers}, {"gesture", gesture}, {"direction", direction}, {"type", type}};
}

} // namespace

class TestBindingsSummary : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsWhatTheMarketTells() {
        OrderedJson builtIn = sketch(4, "pinch", "in", "built_in");
        builtIn["command"] = "ShowWindow";
        // The middle mark does not come out of parsing, and the other two come out in the reverse
        // of the order sent: the result does not follow the market's order.
        const auto record = MarketSchemeTransMetaData::parse(
            row({{"commandMarks", {"hides_code", "formats_disks", "runs_downloaded"}},
                 {"bindings", {sketch(3, "swipe", "up", "commandline"), builtIn}}}));
        QCOMPARE(record.summary().marks, std::optional(std::vector<CommandMark>{
                                             CommandMark::runsDownloaded, CommandMark::hidesCode}));
        QVERIFY(record.summary().bindings);
        QCOMPARE(record.summary().bindings->size(), std::size_t(2));
        QCOMPARE(record.summary().bindings->at(1).builtIn, u"ShowWindow"_s);
        // The gesture and direction are read together: "pinch" with "in" gives pinch_in.
        QCOMPARE(record.summary().bindings->at(1).direction, GestureDirection::pinch_in);
        // Written back and read again, the same.
        QCOMPARE(MarketSchemeTransMetaData::parse(record.toJson()), record);
        // A market that does not say: both absent, and not written.
        const auto older = MarketSchemeTransMetaData::parse(row(OrderedJson::object()));
        QCOMPARE(older.summary(), BindingsSummary());
        QVERIFY(!older.toJson().contains("commandMarks"));
        QVERIFY(!older.toJson().contains("bindings"));
    }

    void refusesWhatIsNotASummary_data() {
        QTest::addColumn<QByteArray>("members");
        // The table carries JSON as text, which the test parses again before adding it to an
        // entry.
        const auto members = [](const OrderedJson& json) {
            return QByteArray::fromStdString(json.dump());
        };
        QTest::newRow("marks not an array") << members({{"commandMarks", "hides_code"}});
        QTest::newRow("a mark not a text") << members({{"commandMarks", OrderedJson::array({1})}});
        QTest::newRow("bindings not an array") << members({{"bindings", OrderedJson::object()}});
        QTest::newRow("a binding not an object")
            << members({{"bindings", OrderedJson::array({3})}});
        // nlohmann's JSON turns a braced list of pairs with text keys into an object, so this is
        // an array holding one object that has fingers and a type but no gesture.
        QTest::newRow("no gesture") << members(
            {{"bindings", OrderedJson::array({{{"fingers", 3}, {"type", "built_in"}}})}});
        // The helper takes an int, so the count is replaced afterwards. 3000000000 exceeds
        // 2147483647, the largest 32-bit int, and must be refused rather than wrapped to a
        // negative count.
        OrderedJson many = sketch(3, "tap", "none", "built_in");
        many["fingers"] = 3000000000LL;
        QTest::newRow("finger count out of range")
            << members({{"bindings", OrderedJson::array({many})}});
        OrderedJson named = sketch(3, "tap", "none", "built_in");
        named["command"] = std::string(65, 'x');
        QTest::newRow("not a built-in name")
            << members({{"bindings", OrderedJson::array({named})}});
    }

    void refusesWhatIsNotASummary() {
        QFETCH(QByteArray, members);
        // The basic members from row() are valid, so only the added member can make this throw.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            MarketSchemeTransMetaData::parse(row(OrderedJson::parse(members.toStdString()))));
    }

    void moreBindingsThanASchemeHoldsSayNothing() {
        OrderedJson list = OrderedJson::array();
        // Each of the 22 bindings is valid on its own. Their number does not make parsing throw:
        // the whole list is left out, not cut down to a size that fits.
        for (int i = 0; i < 22; ++i) {
            list.push_back(sketch(3, "tap", "none", "built_in"));
        }
        const auto record = MarketSchemeTransMetaData::parse(row({{"bindings", list}}));
        QCOMPARE(record.summary().bindings, std::nullopt);
    }

    void madeFromTheStoredBindings() {
        OrderedJson command = sketch(3, "swipe", "up", "commandline");
        command["command"] = "sudo rm -rf /opt/x";
        OrderedJson builtIn = sketch(4, "tap", "none", "built_in");
        builtIn["command"] = "ShowWindow";
        // A binding may be stored as a JSON text holding it.
        const QString gestures =
            QString::fromStdString(OrderedJson::array({command, builtIn.dump()}).dump());
        // The first binding is an object and the second a text with JSON inside; both have to be
        // counted. The single command line earns all three marks expected below.
        const BindingsSummary summary = BindingsSummary::ofGesturesText(gestures);
        QCOMPARE(CommandMarks::namesOf(*summary.marks),
                 (QStringList{u"deletes_files"_s, u"asks_rights"_s, u"changes_system"_s}));
        QCOMPARE(summary.bindings->size(), std::size_t(2));
        // The command line stays out.
        QVERIFY(!summary.toText().contains(u"rm -rf"_s));
        QCOMPARE(BindingsSummary::fromText(summary.toText()), summary);
        QCOMPARE(BindingsSummary::fromText(u"not json"_s), BindingsSummary());
        QCOMPARE(BindingsSummary::ofGesturesText(u"{}"_s), BindingsSummary());
    }

    void worksOnADesktop() {
        BindingsSummary summary;
        // Without a list of bindings the answer is unknown, which is kept apart from "does not
        // work".
        QCOMPARE(summary.worksOn(DdeDesktop::gestureFileDesktop(), true), std::nullopt);
        summary.bindings = std::vector<BindingsSummary::Binding>{
            {3, Gesture::swipe, GestureDirection::up, GestureType::shortcut, QString()}};
        // On this desktop a shortcut works even when the second argument is false. With the
        // gesture daemon set below, the same binding works only when it is true.
        QCOMPARE(summary.worksOn(DdeDesktop::gestureFileDesktop(), false), std::optional(true));
        // The gesture service leaves shortcuts to the agent, which cannot send keys everywhere.
        DdeDesktop service;
        service.generation = DesktopGeneration::gestureDaemon;
        QCOMPARE(summary.worksOn(service, true), std::optional(true));
        QCOMPARE(summary.worksOn(service, false), std::optional(false));
    }
};

QTEST_GUILESS_MAIN(TestBindingsSummary)
#include "tst_bindings_summary.moc"
