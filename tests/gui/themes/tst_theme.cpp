#include "themes/theme.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QToolTip>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<Argb>)

class TstTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void themeRule_data() {
        QTest::addColumn<BrightnessMode>("mode");
        QTest::addColumn<std::optional<bool>>("isDarkMode");
        QTest::addColumn<std::optional<Argb>>("activeColor");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QRgb>("highlight");

        const std::optional<Argb> none;
        const std::optional<Argb> accent = 0xFF0081FF;
        QTest::newRow("system, desktop unknown")
            << BrightnessMode::system << std::optional<bool>() << none << false << QRgb(0xFF0069CC);
        QTest::newRow("system, desktop dark")
            << BrightnessMode::system << std::optional(true) << accent << true << QRgb(0xFF0081FF);
        QTest::newRow("system, desktop light")
            << BrightnessMode::system << std::optional(false) << none << false << QRgb(0xFF0069CC);
        QTest::newRow("light ignores a dark desktop")
            << BrightnessMode::light << std::optional(true) << accent << false << QRgb(0xFF0081FF);
        QTest::newRow("dark ignores a light desktop")
            << BrightnessMode::dark << std::optional(false) << accent << true << QRgb(0xFF0081FF);
        QTest::newRow("dark, desktop unknown")
            << BrightnessMode::dark << std::optional<bool>() << none << true << QRgb(0xFF0069CC);
        QTest::newRow("transparent accent is kept")
            << BrightnessMode::light << std::optional(false) << std::optional<Argb>(0x00000000)
            << false << QRgb(0x00000000);
    }

    void themeRule() {
        QFETCH(BrightnessMode, mode);
        QFETCH(std::optional<bool>, isDarkMode);
        QFETCH(std::optional<Argb>, activeColor);
        QFETCH(bool, dark);
        QFETCH(QRgb, highlight);
        const Theme theme = Theme::resolve(mode, isDarkMode, activeColor);
        QCOMPARE(theme.dark, dark);
        QCOMPARE(theme.background, (dark ? Theme::darkTheme() : Theme::light()).background);
        QCOMPARE(theme.highlight.rgba(), highlight);
        QCOMPARE(theme.palette().color(QPalette::Highlight).rgba(), highlight);
    }

    void themeColours_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QRgb>("scaffold");
        QTest::addColumn<QRgb>("background");
        QTest::addColumn<QRgb>("dialog");
        QTest::addColumn<QRgb>("divider");
        QTest::addColumn<QRgb>("text");
        QTest::newRow("light") << false << QRgb(0xFFF8F8F8) << QRgb(0xFFFFFFFF) << QRgb(0xFFFEFEFE)
                               << QRgb(0xFF757575) << QRgb(0xFF414D68);
        QTest::newRow("dark") << true << QRgb(0xFF252525) << QRgb(0xFF282828) << QRgb(0xFF202020)
                              << QRgb(0xFFF3F3F3) << QRgb(0xFFC0C6D4);
    }

    void themeColours() {
        QFETCH(bool, dark);
        QFETCH(QRgb, scaffold);
        QFETCH(QRgb, background);
        QFETCH(QRgb, dialog);
        QFETCH(QRgb, divider);
        QFETCH(QRgb, text);
        const Theme& theme = dark ? Theme::darkTheme() : Theme::light();
        QCOMPARE(theme.scaffoldBackground.rgba(), scaffold);
        QCOMPARE(theme.background.rgba(), background);
        QCOMPARE(theme.dialogBackground.rgba(), dialog);
        QCOMPARE(theme.divider.rgba(), divider);
        QCOMPARE(theme.textColor.rgba(), text);
        QCOMPARE(theme.iconColor.rgba(), text);
    }

    void tooltipStyle_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("rule");
        // 90 % opacity is alpha 230 of 255.
        QTest::newRow("light") << false
                               << u"QToolTip { background-color: rgba(248, 248, 248, 230); "
                                  "color: rgba(117, 117, 117, 255); "
                                  "border: 1px solid rgba(189, 189, 189, 255); "
                                  "border-radius: 8px; padding: 2px 3px; }"_s;
        QTest::newRow("dark") << true
                              << u"QToolTip { background-color: rgba(40, 40, 40, 230); "
                                 "color: rgba(158, 158, 158, 255); "
                                 "border: 1px solid rgba(0, 0, 0, 97); "
                                 "border-radius: 8px; padding: 2px 3px; }"_s;
    }

    void tooltipStyle() {
        QFETCH(bool, dark);
        QFETCH(QString, rule);
        const Theme& theme = dark ? Theme::darkTheme() : Theme::light();
        QVERIFY2(theme.styleSheet().contains(rule), qPrintable(theme.styleSheet()));
    }

    void popupMenusAreRoundedWithTallItems() {
        Theme::apply(Theme::darkTheme());
        QVERIFY(qApp->styleSheet().contains(u"QMenu { "_s));
        QVERIFY(qApp->styleSheet().contains(u"border-radius: 8px; padding: 4px 0px; }"_s));
        QMenu menu;
        QAction* action = menu.addAction(u"item"_s);
        menu.ensurePolished();
        // Without a translucent window the rounded corners would be painted over a square.
        QVERIFY(menu.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(menu.actionGeometry(action).height(), 48);
    }

    void applyAnnouncesOnlyChanges() {
        Theme::apply(Theme::light());
        int announced = 0;
        QObject receiver;
        connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, &receiver,
                [&announced] { ++announced; });
        Theme::apply(Theme::light());
        QCOMPARE(announced, 0);
        Theme::apply(Theme::darkTheme());
        QCOMPARE(announced, 1);
        QCOMPARE(Theme::current(), Theme::darkTheme());
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), QRgb(0xFF252525));
    }
};

QTEST_MAIN(TstTheme)
#include "tst_theme.moc"
