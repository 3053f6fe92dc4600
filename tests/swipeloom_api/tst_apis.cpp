/*
 * Checks the request paths that the route functions build, the values they refuse, and how names
 * and upload statuses are mapped. For a table-driven test Qt Test runs the function ending in
 * _data first, then the test of the same name once per row. The path table calls the routes while
 * its rows are added, so its test only compares two strings. Refusals are seen as exceptions from
 * the route call itself.
 */
#include "swipeloom_api/apis.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;

class TestApis : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void paths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString uuid = u"6d1f2a3c-0000-1000-8000-000000000001"_s;
        QTest::newRow("status") << Apis::auth().status() << u"/auth/status"_s;
        QTest::newRow("sign-in") << Apis::auth().loginOrSignup() << u"/auth/login_or_signup"_s;
        QTest::newRow("version") << Apis::system().appVersion() << u"/system/app-version"_s;
        // The segments after the route are sort name, page and page size. The expected 30 is
        // written out, so a change of SchemeApis::pageSize shows up here.
        QTest::newRow("first market page")
            << Apis::scheme().market(StringParam::param(nameOf(MarketSortType::recommend)),
                                     IntParam::param(0), IntParam::param(SchemeApis::pageSize))
            << u"/scheme/market/recommend/0/30"_s;
        QTest::newRow("download") << Apis::scheme().download(StringParam::param(uuid))
                                  << u"/scheme/download/"_s + uuid;
        QTest::newRow("unlike") << Apis::scheme().like(StringParam::param(uuid),
                                                       StringParam::param(u"unlike"_s))
                                << u"/scheme/like/"_s + uuid + u"/unlike"_s;
        QTest::newRow("downloaded list")
            << Apis::scheme().user(StringParam::param(nameOf(SchemeListType::downloaded)))
            << u"/scheme/user/downloaded"_s;
        // The same route as in the row before, now with a page: 2 and 30 become two further
        // segments, where the shorter call ends after the list's name.
        QTest::newRow("a page of the liked list")
            << Apis::scheme().user(StringParam::param(nameOf(SchemeListType::liked)),
                                   IntParam::param(2), IntParam::param(SchemeApis::pageSize))
            << u"/scheme/user/liked/2/30"_s;
        QTest::newRow("upload") << Apis::scheme().upload() << u"/scheme/upload"_s;
        QTest::newRow("user likes") << Apis::scheme().userLikes() << u"/scheme/user-likes"_s;
        QTest::newRow("share") << Apis::scheme().share(StringParam::param(uuid))
                               << u"/scheme/share/"_s + uuid;
        QTest::newRow("preview") << Apis::scheme().preview(StringParam::param(uuid))
                                 << u"/scheme/preview/"_s + uuid;
        QTest::newRow("unshare") << Apis::scheme().unshare(StringParam::param(uuid))
                                 << u"/scheme/unshare/"_s + uuid;
        QTest::newRow("delete") << Apis::scheme().remove(StringParam::param(uuid))
                                << u"/scheme/delete/"_s + uuid;
        QTest::newRow("report") << Apis::scheme().report(StringParam::param(uuid))
                                << u"/scheme/report/"_s + uuid;
        QTest::newRow("display name") << Apis::auth().displayName() << u"/auth/display-name"_s;
        // A value is one segment, whatever it holds: it can never reach another route.
        QTest::newRow("a value is encoded as one segment")
            << Apis::scheme().user(StringParam::param(u"../../auth/status?x=1#y"_s))
            << u"/scheme/user/%2E%2E%2F%2E%2E%2Fauth%2Fstatus%3Fx%3D1%23y"_s;
        // Dots need no escaping in a URL, so plain percent-encoding would leave ".." as it is, and
        // resolving /scheme/user/.. would then drop "user". Escaping the dots as %2E%2E keeps the
        // segment in place.
        QTest::newRow("a dot segment stays a value")
            << Apis::scheme().user(StringParam::param(u".."_s)) << u"/scheme/user/%2E%2E"_s;
        const auto search = [](const QString& text) {
            return Apis::scheme().search(StringParam::param(nameOf(MarketSortType::likes)),
                                         IntParam::param(2), IntParam::param(SchemeApis::pageSize),
                                         StringParam::param(text));
        };
        QTest::newRow("search") << search(u"zebra"_s) << u"/scheme/search/likes/2/30/zebra"_s;
        // The two leading spaces and the trailing tab are gone before encoding; only the inner
        // space is left to become %20.
        QTest::newRow("search text without the spaces at its ends")
            << search(u"  three fingers\t"_s) << u"/scheme/search/likes/2/30/three%20fingers"_s;
        // Each control character turns into its own space, without merging: \r\n gives %20%20 and
        // the tab gives one %20. The leading \n and the trailing U+0085 count as white space at
        // the ends and are trimmed.
        QTest::newRow("pasted line breaks and tabs are spaces")
            << search(u"\nthree\r\nfingers\tup\u0085"_s)
            << u"/scheme/search/likes/2/30/three%20%20fingers%20up"_s;
        // The percent sign is itself escaped, so "50%" becomes 50%25. The end of the expected text
        // is %2B for the plus, followed by the letter e.
        QTest::newRow("search text is one segment")
            << search(u"50% a/b?c#d+e"_s)
            << u"/scheme/search/likes/2/30/50%25%20a%2Fb%3Fc%23d%2Be"_s;
        QTest::newRow("search text in Chinese")
            << search(u"手势"_s) << u"/scheme/search/likes/2/30/%E6%89%8B%E5%8A%BF"_s;
        // The length limit counts code points, not UTF-16 units: 100 of these characters take 200
        // units and 400 UTF-8 bytes and still pass. One more is refused in refusedSearchTexts().
        QTest::newRow("search text of 100 characters outside the BMP")
            << search(QString(u"😀"_s).repeated(100))
            << u"/scheme/search/likes/2/30/"_s + u"%F0%9F%98%80"_s.repeated(100);
        // Calls joinPath() directly. The letter ü is two UTF-8 bytes, hence two escapes, and the
        // space becomes %20 rather than a plus.
        QTest::newRow("non-ASCII value")
            << joinPath(u"/scheme"_s, {u"ü b"_s}) << u"/scheme/%C3%BC%20b"_s;
    }

    void paths() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(path, expected);
    }

    void refusedParameters_data() {
        QTest::addColumn<QString>("uuid");
        QTest::newRow("empty") << QString();
        QTest::newRow("a path") << u"../auth/status"_s;
        // The last group has 11 digits instead of 12.
        QTest::newRow("one digit short") << u"6d1f2a3c-0000-1000-8000-00000000000"_s;
        QTest::newRow("not hexadecimal") << u"6d1f2a3c-0000-1000-8000-00000000000g"_s;
        // Has 36 characters, as many as a UUID with dashes, so a check of the length alone would
        // let it through.
        QTest::newRow("no dashes") << u"6d1f2a3c0000100080000000000000010000"_s;
    }

    void refusedParameters() {
        QFETCH(QString, uuid);
        // The predicate and the routes must agree: what isUuid() rejects, each route below has to
        // refuse with an exception.
        QVERIFY(!isUuid(uuid));
        QVERIFY_THROWS_EXCEPTION(InvalidPathParameter,
                                 Apis::scheme().download(StringParam::param(uuid)));
        // The second parameter is a valid one, which leaves the UUID as the only reason to throw.
        QVERIFY_THROWS_EXCEPTION(
            InvalidPathParameter,
            Apis::scheme().like(StringParam::param(uuid), StringParam::param(u"like"_s)));
        QVERIFY_THROWS_EXCEPTION(InvalidPathParameter,
                                 Apis::scheme().share(StringParam::param(uuid)));
        QVERIFY_THROWS_EXCEPTION(InvalidPathParameter,
                                 Apis::scheme().preview(StringParam::param(uuid)));
        // These three routes can be called through one type of member pointer, so a loop covers
        // them.
        for (const auto route : {&SchemeApis::unshare, &SchemeApis::remove, &SchemeApis::report}) {
            QVERIFY_THROWS_EXCEPTION(InvalidPathParameter,
                                     (Apis::scheme().*route)(StringParam::param(uuid)));
        }
    }

    void refusedSearchTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("white space only") << u" \t\n "_s;
        QTest::newRow("101 characters") << u"a"_s.repeated(101);
        // Counterpart of the accepted row with 100 such characters; together they pin the limit
        // from both sides for text made of surrogate pairs.
        QTest::newRow("101 characters outside the BMP") << QString(u"😀"_s).repeated(101);
    }

    void refusedSearchTexts() {
        QFETCH(QString, text);
        // searchTextOf() answers an empty string for text that cannot be searched, and search()
        // turns the same case into an exception. The sort name and paging are valid, so the text
        // alone causes it.
        QCOMPARE(SchemeApis::searchTextOf(text), QString());
        QVERIFY_THROWS_EXCEPTION(
            InvalidPathParameter,
            Apis::scheme().search(StringParam::param(u"recommend"_s), IntParam::param(0),
                                  IntParam::param(SchemeApis::pageSize), StringParam::param(text)));
    }

    void uuidsInEitherCase() {
        // Upper-case digits are accepted, and so is a UUID of zeros only: the version and variant
        // digits are not checked.
        QVERIFY(isUuid(u"6D1F2A3C-0000-1000-8000-00000000000A"_s));
        QVERIFY(isUuid(u"00000000-0000-0000-0000-000000000000"_s));
    }

    void enumerationNames() {
        QStringList sorts;
        // Each value goes to its name and back, which catches a name that one direction lacks. The
        // list compared afterwards pins the spelling and the order of marketSortTypes.
        for (MarketSortType sort : marketSortTypes) {
            sorts << nameOf(sort);
            QCOMPARE(marketSortTypeByName(nameOf(sort)), std::optional(sort));
        }
        QCOMPARE(sorts, (QStringList{u"recommend"_s, u"updated"_s, u"likes"_s, u"downloads"_s}));
        QStringList lists;
        for (SchemeListType list : schemeListTypes) {
            lists << nameOf(list);
            QCOMPARE(schemeListTypeByName(nameOf(list)), std::optional(list));
        }
        QCOMPARE(lists, (QStringList{u"uploaded"_s, u"downloaded"_s, u"liked"_s}));
        // Lookup by name is case-sensitive, and an unknown name gives no value instead of a
        // default.
        QCOMPARE(marketSortTypeByName(u"Recommend"_s), std::nullopt);
    }

    void uploadOutcomes_data() {
        QTest::addColumn<std::optional<int>>("status");
        QTest::addColumn<UploadRespStatus>("outcome");
        // Success is exactly 204: even 200 counts as an error. Only 423 is told apart as an
        // occupied name, so 409 falls in with the other errors, as does a request without a
        // status.
        QTest::newRow("204") << std::optional<int>(204) << UploadRespStatus::done;
        QTest::newRow("423") << std::optional<int>(423) << UploadRespStatus::name_occupied;
        QTest::newRow("200") << std::optional<int>(200) << UploadRespStatus::error;
        QTest::newRow("409") << std::optional<int>(409) << UploadRespStatus::error;
        QTest::newRow("no answer") << std::optional<int>() << UploadRespStatus::error;
    }

    void uploadOutcomes() {
        QFETCH(std::optional<int>, status);
        QFETCH(UploadRespStatus, outcome);
        QCOMPARE(uploadRespStatusOf(status), outcome);
    }
};

QTEST_GUILESS_MAIN(TestApis)
#include "tst_apis.moc"
