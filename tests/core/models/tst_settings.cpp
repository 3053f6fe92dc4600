/*
 * Checks how SettingsProvider merges an update into its two optional values and how often it
 * signals the change. An absent field in an update leaves the stored value alone, and one call
 * signals once if a value differs afterwards and otherwise not at all. The table starts a provider
 * from one pair of values, applies a second pair and compares the result with a third.
 */
#include "models/settings.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

using OptionalBool = std::optional<bool>;
using OptionalColor = std::optional<Argb>;

class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty mode means that nothing has been decided yet, which is different from false, the
    // light mode.
    void startsUndecided() {
        SettingsProvider provider;
        QVERIFY(!provider.value().isDarkMode);
        QVERIFY(!provider.value().activeColor);
    }

    void setProps_data() {
        QTest::addColumn<OptionalBool>("dark");
        QTest::addColumn<OptionalColor>("color");
        QTest::addColumn<OptionalBool>("newDark");
        QTest::addColumn<OptionalColor>("newColor");
        QTest::addColumn<OptionalBool>("expectedDark");
        QTest::addColumn<OptionalColor>("expectedColor");
        // Counts the signals of the second setProps call alone.
        QTest::addColumn<int>("notifications");

        const OptionalBool none;
        const OptionalColor noColor;
        QTest::newRow("nothing given")
            << none << noColor << none << noColor << none << noColor << 0;
        // Going from undecided to false is a change and is signalled, although neither state is
        // dark.
        QTest::newRow("light decided") << none << noColor << OptionalBool(false) << noColor
                                       << OptionalBool(false) << noColor << 1;
        QTest::newRow("same mode again") << OptionalBool(false) << noColor << OptionalBool(false)
                                         << noColor << OptionalBool(false) << noColor << 0;
        QTest::newRow("mode flips") << OptionalBool(false) << noColor << OptionalBool(true)
                                    << noColor << OptionalBool(true) << noColor << 1;
        QTest::newRow("both change, one notification")
            << none << noColor << OptionalBool(true) << OptionalColor(0xFF0081FFu)
            << OptionalBool(true) << OptionalColor(0xFF0081FFu) << 1;
        // The mode flips from false to true while the absent colour stays 0xFF0081FF, so one
        // signal is due, for the mode.
        QTest::newRow("absent colour keeps the colour")
            << OptionalBool(false) << OptionalColor(0xFF0081FFu) << OptionalBool(true) << noColor
            << OptionalBool(true) << OptionalColor(0xFF0081FFu) << 1;
        QTest::newRow("equal colour")
            << OptionalBool(true) << OptionalColor(0xFF0081FFu) << none
            << OptionalColor(0xFF0081FFu) << OptionalBool(true) << OptionalColor(0xFF0081FFu) << 0;
        // Zero is a present value here, so the merge has to test whether a colour is given and not
        // whether it is non-zero.
        QTest::newRow("transparent black is a colour")
            << OptionalBool(true) << noColor << none << OptionalColor(0u) << OptionalBool(true)
            << OptionalColor(0u) << 1;
        QTest::newRow("colour changes")
            << OptionalBool(true) << OptionalColor(0u) << none << OptionalColor(0xFF0069CCu)
            << OptionalBool(true) << OptionalColor(0xFF0069CCu) << 1;
    }

    void setProps() {
        QFETCH(OptionalBool, dark);
        QFETCH(OptionalColor, color);
        QFETCH(OptionalBool, newDark);
        QFETCH(OptionalColor, newColor);
        QFETCH(OptionalBool, expectedDark);
        QFETCH(OptionalColor, expectedColor);
        QFETCH(int, notifications);

        SettingsProvider provider;
        provider.setProps({.isDarkMode = dark, .activeColor = color});
        // Attaching the spy earlier would add the signal of the setup call to the count.
        QSignalSpy spy(&provider, &SettingsProvider::changed);
        provider.setProps({.isDarkMode = newDark, .activeColor = newColor});
        QCOMPARE(provider.value().isDarkMode, expectedDark);
        QCOMPARE(provider.value().activeColor, expectedColor);
        QCOMPARE(spy.count(), notifications);
    }

    void notifiesAfterTheFieldsChanged() {
        SettingsProvider provider;
        OptionalBool seenDark;
        OptionalColor seenColor;
        // The handler runs inside setProps, before it returns, so it would see old values if the
        // signal came before the assignments. The connection ends with the provider, so the
        // captured locals are not used after the test.
        connect(&provider, &SettingsProvider::changed, this, [&] {
            seenDark = provider.value().isDarkMode;
            seenColor = provider.value().activeColor;
        });
        provider.setProps({.isDarkMode = true, .activeColor = 0xFF102030u});
        QCOMPARE(seenDark, OptionalBool(true));
        QCOMPARE(seenColor, OptionalColor(0xFF102030u));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
