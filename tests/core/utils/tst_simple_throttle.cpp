/*
 * Checks that SimpleThrottle hands out a function only when its key has been quiet long enough,
 * and checks two small optional-value helpers. Each test starts from an emptied static queue with
 * a clock that reads m_now, so time passes only when a test adds milliseconds to that member.
 */
#include "extensions/compare_extension.h"
#include "extensions/string_not_null.h"
#include "utils/simple_throttle.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestSimpleThrottle : public QObject {
    Q_OBJECT

    qint64 m_now = 1'000'000;

private Q_SLOTS:
    void init() {
        SimpleThrottle::reset();
        m_now = 1'000'000;
        SimpleThrottle::setClock([this] { return m_now; });
    }

    void cleanupTestCase() { SimpleThrottle::reset(); }

    void throttlesRepeatedCalls() {
        int runs = 0;
        const auto f = [&runs] { ++runs; };
        const std::size_t key = SimpleThrottle::hashOf(this, "check");
        auto first = SimpleThrottle::throttledFunc(key, f, std::chrono::seconds(300));
        QVERIFY(first);
        first();
        // 999 ms lies well inside the 300 s window. The later step brings the total to 300,999 ms,
        // past it.
        m_now += 999;
        QVERIFY(!SimpleThrottle::throttledFunc(key, f, std::chrono::seconds(300)));
        m_now += 300'000;
        QVERIFY(SimpleThrottle::throttledFunc(key, f, std::chrono::seconds(300)));
        // The last accepted function was only tested for being there, not called, so the count
        // stays at 1.
        QCOMPARE(runs, 1);
    }

    void theOldestOfSeventeenIsForgotten() {
        const auto noop = [] {};
        for (std::size_t key = 1; key <= 17; ++key) {
            QVERIFY(SimpleThrottle::throttledFunc(key, noop, std::chrono::seconds(300)));
        }
        QCOMPARE(SimpleThrottle::queue().size(), SimpleThrottle::capacity);
        QCOMPARE(SimpleThrottle::queue().front().funcHashCode, std::size_t(2));
        // Key 1 was pushed out, so it runs again at once; key 3 is still throttled.
        QVERIFY(SimpleThrottle::throttledFunc(1, noop, std::chrono::seconds(300)));
        // Accepting key 1 again pushes key 2 out of the full queue, so key 3 is now the oldest one
        // left to test.
        QVERIFY(!SimpleThrottle::throttledFunc(3, noop, std::chrono::seconds(300)));
    }

    void invokeAndBindUseOneSecond() {
        int runs = 0;
        const auto bound =
            SimpleThrottle::bind(SimpleThrottle::hashOf(this, "reload"), [&runs] { ++runs; });
        bound();
        bound();
        QCOMPARE(runs, 1);
        // Exactly 1000 ms after the first run is already enough.
        m_now += 1000;
        bound();
        QCOMPARE(runs, 2);
        // Another object's method is another function.
        int otherRuns = 0;
        SimpleThrottle::invoke(SimpleThrottle::hashOf(&otherRuns, "reload"),
                               [&otherRuns] { ++otherRuns; });
        QCOMPARE(otherRuns, 1);
    }

    void smallHelpers() {
        QVERIFY(!CompareExtension::diff(std::optional<int>(), 3));
        QVERIFY(!CompareExtension::diff(std::optional<int>(3), 3));
        QVERIFY(CompareExtension::diff(std::optional<int>(4), 3));
        QVERIFY(StringNotNull::isNull(std::nullopt));
        QVERIFY(StringNotNull::isNull(u""_s));
        QVERIFY(StringNotNull::notNull(u" "_s));
    }
};

QTEST_GUILESS_MAIN(TestSimpleThrottle)
#include "tst_simple_throttle.moc"
