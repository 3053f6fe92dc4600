/*
 * Feeds small JSON schemes through Scheme::parse and compares the problems that SchemeValidator
 * reports with the expected kinds and binding rows, in order. A second table checks the shortcut
 * text rule by itself, without a scheme. Rows count from zero in the parsed scheme, which parsing
 * has sorted, and not in the order of the JSON text.
 */
#include "models/scheme.h"
#include "models/scheme_validator.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Kinds = QList<int>;

namespace {

// The command goes in as raw JSON, so a text has to bring its own quotes, while the default is a
// JSON null.
QByteArray binding(int fingers, const char* gesture, const char* direction,
                   const char* type = "built_in", const QByteArray& command = "null") {
    return "{\"gesture\":\"" + QByteArray(gesture) + "\",\"direction\":\"" + direction +
           "\",\"fingers\":" + QByteArray::number(fingers) + ",\"type\":\"" + type +
           "\",\"command\":" + command + "}";
}

// Every combination once.
QByteArrayList allCombinations() {
    // Ends up with 3 times 7, or 21, entries, the largest count that raises no tooManyBindings.
    QByteArrayList all;
    for (int fingers = 3; fingers <= 5; ++fingers) {
        all << binding(fingers, "tap", "none");
        for (const char* direction : {"up", "down", "left", "right"}) {
            all << binding(fingers, "swipe", direction);
        }
        all << binding(fingers, "pinch", "in") << binding(fingers, "pinch", "out");
    }
    return all;
}

} // namespace

class TestSchemeValidator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsWhatCannotBeApplied_data() {
        QTest::addColumn<QByteArrayList>("bindings");
        QTest::addColumn<Kinds>("kinds");
        QTest::addColumn<QList<int>>("rows");
        using K = SchemeValidator::Kind;
        // Problem kinds are compared as plain integers because the column type is a list of int.
        const auto k = [](K kind) { return static_cast<int>(kind); };
        QTest::newRow("empty") << QByteArrayList() << Kinds() << QList<int>();
        QTest::newRow("every combination once") << allCombinations() << Kinds() << QList<int>();
        QTest::newRow("two fingers") << QByteArrayList{binding(2, "tap", "none")}
                                     << Kinds{k(K::impossibleCombination)} << QList<int>{0};
        QTest::newRow("swipe read as none") << QByteArrayList{binding(3, "swipe", "in")}
                                            << Kinds{k(K::impossibleCombination)} << QList<int>{0};
        // A missing finger count is reported as an impossible combination, not as a kind of its
        // own.
        QTest::newRow("no fingers")
            << QByteArrayList{R"({"gesture":"tap","direction":"none","type":"built_in"})"}
            << Kinds{k(K::impossibleCombination)} << QList<int>{0};
        // Sorted first: the rows are those of the scheme as read.
        QTest::newRow("bound twice")
            << QByteArrayList{binding(4, "swipe", "up"), binding(3, "tap", "none"),
                              binding(4, "swipe", "up", "commandline", "\"x\"")}
            << Kinds{k(K::duplicateCombination)} << QList<int>{2};
        // Sorting puts the two 3 finger taps at rows 0 and 1, so the duplicate is row 1. The 22
        // bindings fill rows 0 to 21, and row 21 is the first beyond the 21 combinations.
        QTest::newRow("more than there are combinations")
            << (allCombinations() << binding(3, "tap", "none"))
            << Kinds{k(K::duplicateCombination), k(K::tooManyBindings)} << QList<int>{1, 21};
        QTest::newRow("shell in a shortcut")
            << QByteArrayList{binding(3, "tap", "none", "shortcut", "\"a; touch X\"")}
            << Kinds{k(K::unsafeShortcut)} << QList<int>{0};
        // The shortcut rule depends on the binding's type: this text is refused for a shortcut but
        // raises nothing here.
        QTest::newRow("the same text as a command line is fine")
            << QByteArrayList{binding(3, "tap", "none", "commandline", "\"a; touch X\"")} << Kinds()
            << QList<int>();
    }

    void findsWhatCannotBeApplied() {
        QFETCH(QByteArrayList, bindings);
        QFETCH(Kinds, kinds);
        QFETCH(QList<int>, rows);
        // An empty list joins to nothing, which still leaves a well-formed scheme with an empty
        // gestures array.
        const auto scheme = Scheme::parse("{\"gestures\":[" + bindings.join(',') + "]}");
        Kinds foundKinds;
        QList<int> foundRows;
        for (const SchemeValidator::Problem& problem : SchemeValidator::problemsOf(*scheme)) {
            foundKinds << static_cast<int>(problem.kind);
            foundRows << problem.bindingIndex;
            QVERIFY(!problem.message.isEmpty());
        }
        QCOMPARE(foundKinds, kinds);
        QCOMPARE(foundRows, rows);
    }

    void shortcutCommands_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("safe");
        for (const QString& accepted :
             {u""_s, u"Control_L+Alt_L+t"_s, u"Super_L+KP_1"_s, u"XF86AudioMute"_s, u"a"_s}) {
            QTest::addRow("accepted %s", qPrintable(accepted)) << accepted << true;
        }
        // Besides shell characters, spaces and quotes, the list holds misplaced plus signs: "+a",
        // "a+" and "a++b" each leave an empty key name.
        for (const QString& refused :
             {u"a; touch X"_s, u"$(id)"_s, u"`id`"_s, u"a b"_s, u"a|b"_s, u"a&&b"_s, u"a\nb"_s,
              u"a'b"_s, u"a\"b"_s, u"+a"_s, u"a+"_s, u"a++b"_s, u"a>b"_s, u"~"_s, u"é"_s}) {
            QTest::addRow("refused %s", qPrintable(refused)) << refused << false;
        }
    }

    void shortcutCommands() {
        QFETCH(QString, command);
        QFETCH(bool, safe);
        QCOMPARE(SchemeValidator::isSafeShortcut(command), safe);
    }

    // A shortcut without a command passes the check, so absence is not treated as bad text.
    void absentShortcutIsSafe() { QVERIFY(SchemeValidator::isSafeShortcut(std::nullopt)); }
};

QTEST_GUILESS_MAIN(TestSchemeValidator)
#include "tst_scheme_validator.moc"
