// The market's records: their JSON forms, required members, equality and hashing.

#include "swipeloom_api/models/app_version.h"
#include "swipeloom_api/models/login_success.h"
#include "swipeloom_api/models/market_scheme.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"
#include "swipeloom_api/models/user.h"

#include <QTest>
#include <functional>
#include <stdexcept>
#include <unordered_set>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;
using MarketScheme = swipeloom_api::Scheme;
using Json = nlohmann::ordered_json;

namespace {

using Reader = std::function<void(const Json&)>;

// Returns the text of the exception that reading threw, or an empty string when it returned
// normally. Callers take an empty result as success, so an exception without a message would look
// like one.
QString failureOf(const Reader& read, const Json& json) {
    try {
        read(json);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// The ordered JSON type keeps keys in the order they were inserted, so the result shows the order
// in which toJson() wrote them. The default nlohmann type would sort them and hide a change.
std::vector<std::string> keysOf(const Json& json) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    return keys;
}

// The fixtures here are shared by the tests and constant; a test that needs a variation copies one
// and edits the copy.
const Json marketEntry = Json::parse(R"({"id": 7, "description": "d", "uuid": "u",
    "name": "n", "downloads": 3, "likes": 2})");
const Json simpleEntry = Json::parse(R"({"id": 7, "description": "d", "uuid": "u",
    "name": "n", "shared": true, "downloads": 3, "likes": 2, "liked": false})");
// An upload in which the two bindings come in different forms: the first is an object, the second
// a string holding the JSON of one, without command or remark. Tests rely on that order when they
// index the gestures.
const Json upload = Json{
    {"id", nullptr},
    {"created_at", nullptr},
    {"updated_at", nullptr},
    {"metadata", Json::object()},
    {"description", "d"},
    {"uuid", "11111111-2222-3333-4444-555555555555"},
    {"name", "Work"},
    {"shared", true},
    {"gestures",
     Json::array(
         {Json{{"gesture", "swipe"},
               {"direction", "up"},
               {"fingers", 3},
               {"type", "shortcut"},
               {"command", "Control_L+t"},
               {"remark", nullptr}},
          // A binding given as the JSON text of one.
          Json{{"gesture", "tap"}, {"direction", "none"}, {"fingers", 4}, {"type", "built_in"}}
              .dump()})},
};
// The two times differ in form on purpose: updated_at has no milliseconds, and roundTrips()
// expects them added when it is written. The metadata keys are out of alphabetical order, for the
// comparison with a reordered copy.
const Json version = Json::parse(R"({"id": "1", "created_at": "2024-05-01T10:00:00.000Z",
    "updated_at": "2024-05-02T10:00:00Z", "metadata": {"b": 1, "a": 2},
    "version_name": "1.2.0", "version_code": 12})");

// Turns a record's name into a function that parses it and drops the result, so table rows can
// name the record as text. The names must match those in base() and those in the error messages. A
// name that is not listed falls through to User.
Reader reader(const char* record) {
    // Compared as std::string, because == on two char pointers would compare addresses.
    const std::string name = record;
    if (name == "MarketSchemeTransMetaData") {
        return [](const Json& json) { MarketSchemeTransMetaData::parse(json); };
    }
    if (name == "SimpleSchemeTransMetaData") {
        return [](const Json& json) { SimpleSchemeTransMetaData::parse(json); };
    }
    if (name == "MarketSchemeTransMetaDataResp") {
        return [](const Json& json) { MarketSchemeTransMetaDataResp::parse(json); };
    }
    if (name == "Scheme") {
        return [](const Json& json) { MarketScheme::parse(json); };
    }
    if (name == "AppVersion") {
        return [](const Json& json) { AppVersion::parse(json); };
    }
    if (name == "LoginSuccess") {
        return [](const Json& json) { LoginSuccess::parse(json); };
    }
    return [](const Json& json) { User::parse(json); };
}

// Gives valid JSON for the record that reader() parses under the same name. It is returned by
// value, so a test can remove or replace members without touching the fixtures.
Json base(const char* record) {
    const std::string name = record;
    if (name == "MarketSchemeTransMetaData") {
        return marketEntry;
    }
    if (name == "SimpleSchemeTransMetaData") {
        return simpleEntry;
    }
    if (name == "MarketSchemeTransMetaDataResp") {
        // A page with a single entry. Json::array() is spelled out so that the braces cannot be
        // read as a copy of the entry itself.
        return Json{{"hasMore", true}, {"items", Json::array({marketEntry})}};
    }
    if (name == "Scheme") {
        return upload;
    }
    if (name == "AppVersion") {
        return version;
    }
    if (name == "LoginSuccess") {
        return Json{{"token", "t"}};
    }
    return Json{{"email", "a@b.c"}, {"blocked", true}};
}

} // namespace

// The table-driven tests take a valid record from base(), damage one member and look at what
// reader() reports. The others parse the fixtures directly and check writing, equality, hashing
// and the conversion from a local scheme.
class TestMarketRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requiredMembers_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("null");
        // Nineteen members in seven records, each giving two rows: the key removed and the key set
        // to null. Members that may be missing, such as downloads and likes, are left out here and
        // covered by optionalMembers().
        const std::vector<std::pair<const char*, std::vector<const char*>>> required{
            {"MarketSchemeTransMetaData", {"id", "description", "uuid", "name"}},
            {"SimpleSchemeTransMetaData", {"id", "description", "uuid", "name", "shared", "liked"}},
            {"MarketSchemeTransMetaDataResp", {"hasMore", "items"}},
            {"Scheme", {"uuid", "name", "shared"}},
            {"AppVersion", {"version_name", "version_code"}},
            {"LoginSuccess", {"token"}},
            {"User", {"email"}},
        };
        for (const auto& [record, keys] : required) {
            for (const char* key : keys) {
                QTest::addRow("%s.%s absent", record, key)
                    << QString::fromLatin1(record) << QString::fromLatin1(key) << false;
                QTest::addRow("%s.%s null", record, key)
                    << QString::fromLatin1(record) << QString::fromLatin1(key) << true;
            }
        }
    }

    void requiredMembers() {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(bool, null);
        // Kept in a variable because constData() points into it, and that pointer is used several
        // times below.
        const QByteArray name = record.toLatin1();
        Json json = base(name.constData());
        // The untouched record has to parse first; otherwise the failure below could not be put
        // down to the one changed member.
        QVERIFY(failureOf(reader(name.constData()), json).isEmpty());
        if (null) {
            json[key.toStdString()] = nullptr;
        } else {
            json.erase(key.toStdString());
        }
        // Null and absent must give the same message, for example "Missing required field 'uuid'
        // on Scheme." The record's name in it is the one from the table.
        QCOMPARE(failureOf(reader(name.constData()), json),
                 u"Missing required field '%1' on %2."_s.arg(key, record));
    }

    void wrongTypes_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        // The value is JSON text, so a quoted number is a string: "\"7\"" stands for the string 7,
        // while "7.5" is a number. The text also goes into the row's name.
        const auto row = [](const char* record, const char* key, const char* value) {
            QTest::addRow("%s.%s = %s", record, key, value)
                << QString::fromLatin1(record) << QString::fromLatin1(key) << QByteArray(value);
        };
        row("MarketSchemeTransMetaData", "id", "\"7\"");
        row("MarketSchemeTransMetaData", "id", "7.5");
        // This is 2^64 - 1, which does not fit a signed 64-bit integer and would turn into -1 if
        // it were merely converted.
        row("MarketSchemeTransMetaData", "id", "18446744073709551615");
        row("MarketSchemeTransMetaData", "likes", "\"2\"");
        row("MarketSchemeTransMetaData", "name", "3");
        // Numbers do not pass for booleans, neither 1 here nor 0 for hasMore below.
        row("SimpleSchemeTransMetaData", "liked", "1");
        row("SimpleSchemeTransMetaData", "shared", "\"true\"");
        row("MarketSchemeTransMetaDataResp", "items", "{}");
        row("MarketSchemeTransMetaDataResp", "items", "[1]");
        row("MarketSchemeTransMetaDataResp", "hasMore", "0");
        row("Scheme", "gestures", "{}");
        // The list has the right type but its binding has no gesture: an error inside an element
        // must refuse the whole upload.
        row("Scheme", "gestures", "[{\"type\": \"built_in\"}]");
        row("Scheme", "description", "[]");
        row("Scheme", "id", "5");
        // A string is the right JSON type here; it is refused because it cannot be read as a time.
        row("Scheme", "created_at", "\"not a time\"");
        row("AppVersion", "version_code", "\"12\"");
        row("AppVersion", "updated_at", "12");
        row("LoginSuccess", "token", "true");
        row("User", "blocked", "\"no\"");
    }

    void wrongTypes() {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        const QByteArray name = record.toLatin1();
        Json json = base(name.constData());
        json[key.toStdString()] = Json::parse(value.toStdString());
        // Only the fact of a failure is checked, not its wording, which may come from the JSON
        // library or from the record.
        QVERIFY(!failureOf(reader(name.constData()), json).isEmpty());
        // An array in place of the whole object must be refused as well.
        QVERIFY(!failureOf(reader(name.constData()), Json::array()).isEmpty());
    }

    void writtenKeyOrders() {
        // Comparing vectors pins the order as well as the set of keys, so moving a member in
        // toJson() fails here.
        QCOMPARE(
            keysOf(MarketSchemeTransMetaData::parse(marketEntry).toJson()),
            (std::vector<std::string>{"id", "description", "uuid", "name", "downloads", "likes"}));
        QCOMPARE(keysOf(SimpleSchemeTransMetaData::parse(simpleEntry).toJson()),
                 (std::vector<std::string>{"id", "description", "uuid", "name", "shared",
                                           "downloads", "likes", "liked"}));
        QCOMPARE(keysOf(AppVersion::parse(version).toJson()),
                 (std::vector<std::string>{"id", "created_at", "updated_at", "metadata",
                                           "version_name", "version_code"}));
        QCOMPARE(keysOf(MarketScheme::parse(upload).toJson()),
                 (std::vector<std::string>{"id", "created_at", "updated_at", "metadata",
                                           "description", "uuid", "name", "shared", "gestures"}));
        // A user made from an email and a password still writes the common members first. The
        // password has no key of its own, and the next check makes sure its text does not turn up
        // under another one.
        QCOMPARE(keysOf(User(u"a@b.c"_s, u"secret"_s).toJson()),
                 (std::vector<std::string>{"id", "created_at", "updated_at", "metadata", "email",
                                           "blocked"}));
        QVERIFY(User(u"a@b.c"_s, u"secret"_s).toJson().dump().find("secret") == std::string::npos);
    }

    void roundTrips() {
        const auto entry = MarketSchemeTransMetaData::parse(marketEntry);
        // Parsing what was written must give an equal record. This is compared on records rather
        // than on JSON, because writing may normalise the input, as with the time and the textual
        // binding below.
        QCOMPARE(MarketSchemeTransMetaData::parse(entry.toJson()), entry);
        const auto simple = SimpleSchemeTransMetaData::parse(simpleEntry);
        QCOMPARE(SimpleSchemeTransMetaData::parse(simple.toJson()), simple);
        const auto page =
            MarketSchemeTransMetaDataResp::parse(base("MarketSchemeTransMetaDataResp"));
        QCOMPARE(MarketSchemeTransMetaDataResp::parse(page.toJson()), page);
        const auto appVersion = AppVersion::parse(version);
        QCOMPARE(AppVersion::parse(appVersion.toJson()), appVersion);
        // The fixture's 10:00:00Z comes back with its milliseconds spelled out.
        QVERIFY(appVersion.toJson()["updated_at"] == "2024-05-02T10:00:00.000Z");
        const auto scheme = MarketScheme::parse(upload);
        QCOMPARE(MarketScheme::parse(scheme.toJson()), scheme);
        QCOMPARE(scheme.gestures().size(), 2u);
        // The second binding was given as text; its gesture shows that the text was parsed and not
        // skipped.
        QCOMPARE(scheme.gestures()[1]->gesture, std::optional<Gesture>(Gesture::tap));
        // Written back as an object, so the textual form does not survive a round trip.
        QVERIFY(scheme.toJson()["gestures"][1].is_object());
    }

    void optionalMembers() {
        Json json = marketEntry;
        json.erase("downloads");
        // One optional member is removed and the other set to null; both must read as no value.
        json["likes"] = nullptr;
        const auto entry = MarketSchemeTransMetaData::parse(json);
        QCOMPARE(entry.downloads(), std::nullopt);
        QCOMPARE(entry.likes(), std::nullopt);
        QVERIFY(entry.toJson()["downloads"].is_null());

        json = version;
        // Metadata of the wrong type is tolerated and read as an empty map, unlike the members in
        // wrongTypes(), which make parsing fail.
        json["metadata"] = "not a map";
        json.erase("id");
        json["created_at"] = nullptr;
        const auto appVersion = AppVersion::parse(json);
        QVERIFY(appVersion.metadata().empty());
        QCOMPARE(appVersion.id(), std::nullopt);
        QCOMPARE(appVersion.createdAt(), std::nullopt);

        json = upload;
        json.erase("gestures");
        json.erase("description");
        // Missing gestures become an empty list, while a missing description stays without a
        // value.
        QVERIFY(MarketScheme::parse(json).gestures().empty());
        QCOMPARE(MarketScheme::parse(json).description(), std::nullopt);
    }

    // Who shared an entry and when: read when the market says, absent (and not written back)
    // when it does not, after the older members.
    void authorship() {
        Json json = marketEntry;
        QCOMPARE(MarketSchemeTransMetaData::parse(json).authorship(), SchemeAuthorship{});
        QVERIFY(!MarketSchemeTransMetaData::parse(json).toJson().contains("author"));
        json["author"] = "Ada";
        json["sharedAt"] = "2026-03-01T10:00:00.000Z";
        json["updatedAt"] = "2026-03-02T11:30:00.500Z";
        const auto entry = MarketSchemeTransMetaData::parse(json);
        QCOMPARE(entry.authorship().author, std::optional(u"Ada"_s));
        // Compared as milliseconds since the epoch, so the check depends on the instant and not on
        // the time zone the value is held in.
        QCOMPARE(entry.authorship().sharedAt->toMSecsSinceEpoch(),
                 QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
        // The half second in the input must survive reading.
        QCOMPARE(entry.authorship().updatedAt->time().msec(), 500);
        QCOMPARE(MarketSchemeTransMetaData::parse(entry.toJson()), entry);
        std::vector<std::string> keys;
        // Held in a variable because items() refers to the object it is called on, and a temporary
        // would be destroyed before the loop body runs.
        const Json written = entry.toJson();
        for (const auto& [key, value] : written.items()) {
            keys.push_back(key);
        }
        QCOMPARE(keys, (std::vector<std::string>{"id", "description", "uuid", "name", "downloads",
                                                 "likes", "author", "sharedAt", "updatedAt"}));
        // The two entries differ only in who shared them and when, so authorship has to take part
        // in both equality and the hash.
        QVERIFY(entry != MarketSchemeTransMetaData::parse(marketEntry));
        QVERIFY(entry.hash() != MarketSchemeTransMetaData::parse(marketEntry).hash());
        json["sharedAt"] = "yesterday";
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, MarketSchemeTransMetaData::parse(json));
        // Takes the unreadable time out first, so that it cannot be what causes the second
        // exception; the number given as author is what is tested now.
        json["sharedAt"] = nullptr;
        json["author"] = 7;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, MarketSchemeTransMetaData::parse(json));
    }

    void equalityAndHashing() {
        auto entry = MarketSchemeTransMetaData::parse(marketEntry);
        auto other = entry;
        QCOMPARE(qHash(entry), qHash(other));
        // Raises likes from 2 to 3, the only difference between the two copies.
        other.setLikes(3);
        QVERIFY(!(entry == other));
        // Three insertions leave two elements: the repeated entry is recognised by std::hash and
        // ==, while the copy with other likes stays separate.
        std::unordered_set<MarketSchemeTransMetaData> set{entry, other, entry};
        QCOMPARE(set.size(), 2u);

        // Metadata compare as maps; bindings by their data, not by their fresh ids.
        Json reordered = version;
        reordered["metadata"] = Json::parse(R"({"a": 2, "b": 1})");
        QCOMPARE(AppVersion::parse(reordered), AppVersion::parse(version));
        QCOMPARE(qHash(AppVersion::parse(reordered)), qHash(AppVersion::parse(version)));
        QCOMPARE(MarketScheme::parse(upload), MarketScheme::parse(upload));
        QCOMPARE(qHash(MarketScheme::parse(upload)), qHash(MarketScheme::parse(upload)));
        Json changed = upload;
        // A changed command in one binding must be enough to make two uploads unequal.
        changed["gestures"][0]["command"] = "Control_L+w";
        QVERIFY(!(MarketScheme::parse(changed) == MarketScheme::parse(upload)));
        // The password counts for equality although toJson() leaves it out.
        QVERIFY(!(User(u"a@b.c"_s, u"x"_s) == User(u"a@b.c"_s, u"y"_s)));
    }

    void uploadFromALocalScheme() {
        // The leading :: picks the local scheme type. The market's record is also called Scheme,
        // and with both visible the plain name would be ambiguous.
        const auto local =
            ::Scheme::parse(QByteArray(R"({"id": "11111111-2222-3333-4444-555555555555",
            "name": "Home", "desc": "mine", "gestures": [
            {"gesture": "tap", "direction": "none", "fingers": 3, "type": "built_in",
             "command": "ShowWorkspace"}]})"));
        // The local id and desc become uuid and description, and the second argument sets shared.
        // The record's own id and its times stay null in the upload.
        const MarketScheme market = MarketScheme::fromLocal(*local, true);
        const Json json = market.toJson();
        QVERIFY(json["id"].is_null());
        QVERIFY(json["created_at"].is_null());
        QVERIFY(json["updated_at"].is_null());
        QVERIFY(json["metadata"] == Json::object());
        QVERIFY(json["uuid"] == "11111111-2222-3333-4444-555555555555");
        QVERIFY(json["description"] == "mine");
        QVERIFY(json["shared"] == true);
        QCOMPARE(json["gestures"].size(), 1u);
        QVERIFY(!json.contains("uid"));
    }

    void secrets_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("secret");
        QTest::newRow("ascii") << u"correct horse"_s
                               << u"+UI776Y4WgVC1rR6RvyB97+HnS60Z+RY63D17/u35GI="_s;
        // Holds one letter outside ASCII, so a change in how the password is turned into bytes
        // would alter the result.
        QTest::newRow("latin-1") << u"p\u00e4ss"_s
                                 << u"5pYWd450od4H5Hjdv8F/l3a3AL1tNGYUhQjFB3sslBc="_s;
        QTest::newRow("empty") << QString() << u"Kgy4b9GFV5OocE81bMEc9H8iR5qY6BlsyW2y1kK7yaI="_s;
    }

    void secrets() {
        QFETCH(QString, password);
        QFETCH(QString, secret);
        // The email and the argument are the same for each row, so the password alone decides the
        // result, which must be the same in every run.
        QCOMPARE(User(u"a@b.c"_s, password).secret(u"qzv_lanterns"_s), secret);
        // The length is 44 characters for each row, whatever the length of the password.
        QCOMPARE(secret.size(), 44);
    }
};

QTEST_GUILESS_MAIN(TestMarketRecords)
#include "tst_market_records.moc"
