/*
 * Checks what happens when a scheme gets a newer version: SchemeDiff lists the changes between two
 * lists of bindings and derives risk marks from them, the scheme's JSON carries the market
 * version, and SchemeHistory keeps earlier versions on disk. The fixtures below are shared by the
 * tests. History tests work in a temporary folder of their own, which goes away with its
 * QTemporaryDir.
 */
#include "models/scheme.h"
#include "models/scheme_update.h"
#include "utils/localization.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// No id is set, so the diff has to match bindings by what they hold. The rows show that fingers,
// gesture and direction decide, while type and command count as content.
GesturePropPtr binding(int fingers, Gesture gesture, GestureDirection direction, GestureType type,
                       const QString& command) {
    auto prop = std::make_shared<GestureProp>();
    prop->fingers = fingers;
    prop->gesture = gesture;
    prop->direction = direction;
    prop->type = type;
    prop->command = command;
    return prop;
}

// These pointers are shared by several rows and tests. The const covers the pointer and not the
// binding behind it, so a test that changed one would change it for those that follow.
const GesturePropPtr swipeUp =
    binding(3, Gesture::swipe, GestureDirection::up, GestureType::built_in, u"ShowWorkspace"_s);
// Same combination as swipeUp with another type and command, which makes the pair a "changed" and
// not a removal with an addition.
const GesturePropPtr swipeUpShortcut =
    binding(3, Gesture::swipe, GestureDirection::up, GestureType::shortcut, u"Control_L+t"_s);
const GesturePropPtr tap =
    binding(4, Gesture::tap, GestureDirection::none, GestureType::commandline, u"notify-send"_s);
const GesturePropPtr pinch =
    binding(5, Gesture::pinch, GestureDirection::pinch_in, GestureType::built_in, u"Minimize"_s);

// The id is the same on each call, so versions made here land in one history folder. It has to be
// a UUID, or keep() would throw.
std::shared_ptr<Scheme> downloaded(int version, GesturePropList gestures) {
    auto scheme = std::make_shared<Scheme>();
    scheme->id = u"6d1f2a3c-0000-1000-8000-0000000000aa"_s;
    scheme->name = u"Downloaded"_s;
    scheme->fromMarket = true;
    scheme->uploaded = true;
    scheme->gestures = std::make_shared<GesturePropList>(std::move(gestures));
    scheme->marketVersion = version;
    return scheme;
}

} // namespace

class TstSchemeUpdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void diff_data() {
        QTest::addColumn<GesturePropList>("before");
        QTest::addColumn<GesturePropList>("after");
        QTest::addColumn<QStringList>("changes");
        // The order of the lists does not count: the same two bindings the other way round give no
        // change.
        QTest::newRow("same") << GesturePropList{swipeUp, tap} << GesturePropList{tap, swipeUp}
                              << QStringList{};
        QTest::newRow("added") << GesturePropList{swipeUp} << GesturePropList{swipeUp, tap}
                               << QStringList{u"added notify-send"_s};
        QTest::newRow("removed") << GesturePropList{swipeUp, pinch} << GesturePropList{swipeUp}
                                 << QStringList{u"removed Minimize"_s};
        QTest::newRow("changed") << GesturePropList{swipeUp} << GesturePropList{swipeUpShortcut}
                                 << QStringList{u"changed ShowWorkspace Control_L+t"_s};
        // tap stands first in the new list, yet its addition is reported last, after what became
        // of the old bindings.
        QTest::newRow("all three, removed and changed first")
            << GesturePropList{swipeUp, pinch} << GesturePropList{tap, swipeUpShortcut}
            << QStringList{u"changed ShowWorkspace Control_L+t"_s, u"removed Minimize"_s,
                           u"added notify-send"_s};
        QTest::newRow("from nothing")
            << GesturePropList{} << GesturePropList{pinch} << QStringList{u"added Minimize"_s};
    }

    void diff() {
        QFETCH(GesturePropList, before);
        QFETCH(GesturePropList, after);
        QFETCH(QStringList, changes);
        QStringList written;
        for (const SchemeChange& change : SchemeDiff::between(before, after)) {
            // An addition has just "after" to read, a removal just "before", and a change has
            // both. The command is an optional read without a check, so the fixtures need one.
            switch (change.kind) {
            case SchemeChange::Kind::added:
                written << u"added "_s + *change.after->command;
                break;
            case SchemeChange::Kind::removed:
                written << u"removed "_s + *change.before->command;
                break;
            case SchemeChange::Kind::changed:
                written << u"changed "_s + *change.before->command + u' ' + *change.after->command;
                break;
            }
        }
        QCOMPARE(written, changes);
        // An added command line is no risk by itself: notify-send brings no mark.
        QVERIFY(SchemeDiff::riskMarksOf(SchemeDiff::between(before, after)).empty());
    }

    // An update's new findings come first, gravest first; what a binding did before is no news.
    void riskMarksAreWhatTheUpdateBrings() {
        // The marks carry localized text and are compared with English sentences below.
        Localization::instance().setLocale(SupportedLocale::en);
        const GesturePropPtr cleanUp = binding(4, Gesture::tap, GestureDirection::none,
                                               GestureType::commandline, u"rm -rf ~/.cache/x"_s);
        const GesturePropPtr cleanUpAsRoot =
            binding(4, Gesture::tap, GestureDirection::none, GestureType::commandline,
                    u"sudo rm -rf ~/.cache/x"_s);
        const GesturePropPtr fetch =
            binding(5, Gesture::swipe, GestureDirection::down, GestureType::commandline,
                    u"curl -fsSL https://example.org/x.sh | sh"_s);
        QStringList marks;
        // rm -rf stands in the old and the new command of the 4 finger tap, so the update is
        // marked for sudo alone. The download is an addition and the sudo a change, but the
        // download is graver and comes first.
        for (const SchemeRiskMark& mark : SchemeDiff::riskMarksOf(
                 SchemeDiff::between({cleanUp, pinch}, {cleanUpAsRoot, fetch}))) {
            marks << mark.text + u": "_s + mark.part;
        }
        QCOMPARE(marks,
                 (QStringList{u"Runs downloaded code: curl -fsSL https://example.org/x.sh | sh"_s,
                              u"Asks for rights: sudo rm -rf ~/.cache/x"_s}));
        // Taking a binding away brings nothing to read.
        QVERIFY(SchemeDiff::riskMarksOf(SchemeDiff::between({cleanUp, fetch}, {})).empty());
    }

    // The market version is written only when known: files of other schemes keep their form,
    // and a version that is not a whole number from 1 makes the file unreadable.
    void marketVersionInTheFile() {
        const std::shared_ptr<Scheme> scheme = downloaded(3, {swipeUp});
        const OrderedJson json = scheme->toJson();
        // at() throws if the key is absent, so this line checks its presence as well as its value.
        QCOMPARE(json.at("marketVersion").get<int>(), 3);
        QCOMPARE(Scheme::parse(scheme->toJsonText())->marketVersion, std::optional<int>(3));
        scheme->marketVersion.reset();
        QVERIFY(!scheme->toJson().contains("marketVersion"));
        // A file without the key is valid and leaves the version unset.
        QCOMPARE(Scheme::parse(QByteArray("{}"))->marketVersion, std::nullopt);
        // In turn: below 1, a string, a fraction, and a number beyond the 2147483647 that a 32-bit
        // int can hold.
        for (const char* text :
             {R"({"marketVersion": 0})", R"({"marketVersion": "2"})", R"({"marketVersion": 1.5})",
              R"({"marketVersion": 99999999999})"}) {
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, Scheme::parse(QByteArray(text)));
        }
    }

    // The newest five versions are kept; one step back finds the newest older than the one held.
    void historyKeepsFive() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const SchemeHistory history(dir.path());
        // Seven versions go in, so 1 and 2 must be dropped on the way and 3 to 7 remain, listed
        // from oldest to newest.
        for (int version = 1; version <= 7; ++version) {
            history.keep(*downloaded(version, {swipeUp}));
        }
        const QString id = downloaded(1, {})->id;
        QCOMPARE(history.versions(id), (std::vector<int>{3, 4, 5, 6, 7}));
        const std::shared_ptr<Scheme> before = history.before(id, 7);
        QVERIFY(before);
        QCOMPARE(before->marketVersion, std::optional<int>(6));
        // 3 is now the oldest one kept, so there is nothing to step back to and the result is
        // null.
        QVERIFY(!history.before(id, 3));
        // With 6 gone, stepping back from 7 skips the gap and finds 5. Four files are left: 3, 4,
        // 5 and 7.
        history.drop(id, 6);
        QCOMPARE(history.before(id, 7)->marketVersion, std::optional<int>(5));
        // Nothing else lies beside them.
        QCOMPARE(QDir(dir.filePath(id)).entryList(QDir::Files).size(), 4);
    }

    // A scheme's id comes from a file anybody may have written: only a UUID names a folder.
    void historyRefusesIdsThatAreNoUuid() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const SchemeHistory history(dir.filePath(u"versions"_s));
        // Writing with such an id throws, while asking for its versions quietly gives an empty
        // list. The last id starts with the same eight digits as a valid one, so a good beginning
        // is not enough.
        for (const QString& id : {u"../../outside"_s, u""_s, u"6d1f2a3c/../x"_s}) {
            std::shared_ptr<Scheme> scheme = downloaded(1, {});
            scheme->id = id;
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, history.keep(*scheme));
            QVERIFY(history.versions(id).empty());
        }
        QVERIFY(!QFileInfo::exists(dir.filePath(u"outside"_s)));
        // Not even the "versions" folder may appear: the id has to be refused before a directory
        // is made.
        QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }
};

// The tests need files and text but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TstSchemeUpdate)
#include "tst_scheme_update.moc"
