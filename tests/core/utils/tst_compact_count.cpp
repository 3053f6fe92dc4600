/*
 * Checks, row by row, that CompactCount shortens a count to at most one decimal and a K, M, B or T
 * unit, and that padded() right-aligns such a text to five characters. QtTest runs each check once
 * per row of the function with the same name plus _data, so a new case needs only a new row. The
 * rows sit on the edges where rounding, a change of unit or the sign matters.
 */
#include "utils/compact_count.h"

#include <QTest>
#include <limits>

using namespace Qt::StringLiterals;

class TstCompactCount : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void format_data() {
        QTest::addColumn<std::optional<qint64>>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << std::optional<qint64>() << u"0"_s;
        QTest::newRow("zero") << std::optional<qint64>(0) << u"0"_s;
        QTest::newRow("minus one") << std::optional<qint64>(-1) << u"-1"_s;
        QTest::newRow("999") << std::optional<qint64>(999) << u"999"_s;
        QTest::newRow("1000") << std::optional<qint64>(1000) << u"1K"_s;
        QTest::newRow("1500") << std::optional<qint64>(1500) << u"1.5K"_s;
        QTest::newRow("2000") << std::optional<qint64>(2000) << u"2K"_s;
        // 1.049 falls to 1.0, whose empty decimal is dropped, while the half in 1.05 goes up to
        // 1.1.
        QTest::newRow("1049 rounds down") << std::optional<qint64>(1049) << u"1K"_s;
        QTest::newRow("1050 rounds up") << std::optional<qint64>(1050) << u"1.1K"_s;
        QTest::newRow("999,949") << std::optional<qint64>(999949) << u"999.9K"_s;
        // 999.999K would round to 1000K, so the rounded value, not the raw one, has to pick the
        // unit.
        QTest::newRow("999,999 takes the next unit") << std::optional<qint64>(999999) << u"1M"_s;
        QTest::newRow("1,000,000") << std::optional<qint64>(1000000) << u"1M"_s;
        QTest::newRow("2.5e9") << std::optional<qint64>(2500000000) << u"2.5B"_s;
        QTest::newRow("1e12") << std::optional<qint64>(1000000000000) << u"1T"_s;
        // 9007199254740992 / 10^12 = 9007.199; T is the last unit, so the number in front of it
        // just grows.
        QTest::newRow("2^53") << std::optional<qint64>(qint64(1) << 53) << u"9007.2T"_s;
        QTest::newRow("1e15") << std::optional<qint64>(1000000000000000) << u"1000T"_s;
        QTest::newRow("-1500") << std::optional<qint64>(-1500) << u"-1.5K"_s;
        QTest::newRow("largest") << std::optional<qint64>(std::numeric_limits<qint64>::max())
                                 << u"9223372T"_s;
        // The magnitude of this value does not fit into a qint64, so code that negated it first
        // would overflow.
        QTest::newRow("smallest") << std::optional<qint64>(std::numeric_limits<qint64>::min())
                                  << u"-9223372T"_s;
    }
    void format() {
        QFETCH(std::optional<qint64>, count);
        QFETCH(QString, text);
        QCOMPARE(CompactCount::format(count), text);
    }

    void padsToFiveCharacters_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << u"    0"_s;
        QTest::newRow("1.5K") << qint64(1500) << u" 1.5K"_s;
        QTest::newRow("longer stays whole") << qint64(123456789) << u"123.5M"_s;
    }
    void padsToFiveCharacters() {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(CompactCount::padded(count), text);
    }
};

QTEST_GUILESS_MAIN(TstCompactCount)
#include "tst_compact_count.moc"
