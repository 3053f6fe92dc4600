/*
 * Checks how a theme is chosen from the stored mode and the desktop's settings, and how it reaches
 * the palette, menus and tooltips. Theme::resolve() is tested through its return value alone,
 * while Theme::apply() changes the whole application, so each test that looks at widgets or
 * signals applies the theme it needs first. Tooltip tests find the live tip with toolTip() and
 * hide it when done. Drawn pixels are compared through over(), which computes the expected blend,
 * and close(), which allows for rounding.
 */
#include "themes/theme.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

// Test data travels in QVariant, which needs these types declared. An empty optional in a row
// stands for a desktop value that is not known.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<Argb>)

class TstTheme : public QObject {
    Q_OBJECT

    static QLabel* toolTip() {
        // QTipLabel is private to Qt, so it can only be recognised by its class name. Hidden
        // labels are skipped because Qt may keep one for a while after the tip closes; with no
        // visible tip the result is null.
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto found = std::find_if(windows.begin(), windows.end(), [](QWidget* window) {
            return window->inherits("QTipLabel") && window->isVisible();
        });
        return found == windows.end() ? nullptr : qobject_cast<QLabel*>(*found);
    }

    // A translucent colour laid over another.
    static QColor over(const QColor& top, const QColor& bottom) {
        // Source-over blending. With a top alpha of 0.5 over 0.9 the result is 0.5 + 0.9 * 0.5 =
        // 0.95. QColor holds channels not multiplied by alpha, so mix() divides by that sum, and
        // at least one colour must have some alpha.
        const double a = top.alphaF() + bottom.alphaF() * (1 - top.alphaF());
        const auto mix = [&](double t, double b) {
            return (t * top.alphaF() + b * bottom.alphaF() * (1 - top.alphaF())) / a;
        };
        return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())),
                                float(mix(top.greenF(), bottom.greenF())),
                                float(mix(top.blueF(), bottom.blueF())), float(a));
    }

    static bool close(const QColor& actual, const QColor& expected) {
        // Painting with translucent colours rounds to 8 bits more than once, so each channel may
        // be off by 2 of 255.
        const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
        const bool same =
            near(actual.red(), expected.red()) && near(actual.green(), expected.green()) &&
            near(actual.blue(), expected.blue()) && near(actual.alpha(), expected.alpha());
        if (!same) {
            // QVERIFY would only report that the call returned false, so both colours are printed
            // here.
            qWarning() << "actual" << actual << "expected" << expected;
        }
        return same;
    }

private Q_SLOTS:
    void themeRule_data() {
        QTest::addColumn<BrightnessMode>("mode");
        QTest::addColumn<std::optional<bool>>("isDarkMode");
        QTest::addColumn<std::optional<Argb>>("activeColor");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QRgb>("highlight");

        // Without an accent from the desktop the highlight falls back to 0xFF0069CC; with one, the
        // accent is used in light and dark alike.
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
        // Zero is a value here and not a missing accent: the optional is filled, so resolve() must
        // test whether it holds something and not whether the colour is non-zero.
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
        // The background shows that the matching built-in theme was taken as a whole, and not just
        // its dark flag.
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
        // The shades are written out instead of read from Theme, so a changed colour in either
        // theme fails here.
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
        // Icons share the text colour, so they have no column of their own.
        QCOMPARE(theme.iconColor.rgba(), text);
    }

    void tooltipLook_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // The box as it is drawn: rounded (a clear corner), the hairline border, the translucent fill
    // (90 % opacity), border 1 and padding 2 (3 across) around the text, the text colour.
    void tooltipLook() {
        QFETCH(bool, dark);
        const Theme& theme = dark ? Theme::darkTheme() : Theme::light();
        Theme::apply(theme);
        QWidget anchor;
        QToolTip::showText(QPoint(100, 100), u"tip text"_s, &anchor);
        QLabel* tip = toolTip();
        QVERIFY(tip);
        // QLabel insets its text by both its margin and its contents margins, so the two are
        // added: border 1 + 3 across = 4 on the left, border 1 + 2 = 3 at the top.
        QCOMPARE(tip->margin() + tip->contentsMargins().left(), 4);
        QCOMPARE(tip->margin() + tip->contentsMargins().top(), 3);
        QCOMPARE(tip->palette().color(QPalette::ToolTipText), theme.tooltipText);
        QVERIFY(tip->testAttribute(Qt::WA_TranslucentBackground));
        const QImage image = tip->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        // The middle of the top row is clear of the rounded corners, and there the border lies
        // over the fill.
        QVERIFY(close(image.pixelColor(image.width() / 2, 0),
                      over(theme.tooltipBorder, theme.tooltipBackground)));
        // Column 2 is inside the one-pixel border and left of the text, which starts at 4, so only
        // the fill is seen.
        QVERIFY(close(image.pixelColor(2, image.height() / 2), theme.tooltipBackground));
        // 90 % of 255 is 229.5, rounded up to 230.
        QCOMPARE(theme.tooltipBackground.alpha(), 230);
        QToolTip::hideText();
    }

    void popupMenusAreRoundedWithTallItems() {
        Theme::apply(Theme::darkTheme());
        QMenu menu;
        QAction* action = menu.addAction(u"item"_s);
        // The menu is never shown, so polishing, which gives it the style sheet, has to be forced
        // before the checks.
        menu.ensurePolished();
        QCOMPARE(menu.styleSheet(), Theme::darkTheme().styleSheet());
        QVERIFY(menu.styleSheet().contains(u"border-radius: 8px; padding: 4px 0px; }"_s));
        // Without a translucent window the rounded corners would be painted over a square.
        QVERIFY(menu.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(menu.actionGeometry(action).height(), 48);
        // The rest of the window stays off the style sheet engine.
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    void openPopupsFollowTheTheme() {
        Theme::apply(Theme::light());
        QMenu menu;
        menu.addAction(u"item"_s);
        menu.ensurePolished();
        QCOMPARE(menu.styleSheet(), Theme::light().styleSheet());
        QWidget anchor;
        QToolTip::showText(QPoint(10, 10), u"tip"_s, &anchor);
        QLabel* tip = toolTip();
        QVERIFY(tip);
        QCOMPARE(tip->palette().color(QPalette::ToolTipText), Theme::light().tooltipText);
        // Both popups stay open across the change, so the same menu and the same tip must take on
        // the dark look without being created again.
        Theme::apply(Theme::darkTheme());
        QCOMPARE(menu.styleSheet(), Theme::darkTheme().styleSheet());
        QCOMPARE(tip->palette().color(QPalette::ToolTipText), Theme::darkTheme().tooltipText);
        QToolTip::hideText();
    }

    // The desktop changing its palette resets the tooltips' shared palette; ours stay.
    void tooltipKeepsTheThemeWhenTheDesktopPaletteChanges() {
        Theme::apply(Theme::darkTheme());
        QWidget anchor;
        QToolTip::showText(QPoint(10, 10), u"tip"_s, &anchor);
        QVERIFY(toolTip());
        // Stands in for the desktop's change. The open tip is checked first and then a newly shown
        // one, since either could pick up the red palette.
        QToolTip::setPalette(QPalette(Qt::red));
        QCOMPARE(toolTip()->palette().color(QPalette::ToolTipText), Theme::darkTheme().tooltipText);
        QToolTip::hideText();
        // hideText() closes the tip after a short delay. Without this wait the next showText()
        // could reuse the old label, and no fresh tip would be tested.
        QTRY_VERIFY(!toolTip());
        QToolTip::showText(QPoint(20, 20), u"another tip"_s, &anchor);
        QVERIFY(toolTip());
        QCOMPARE(toolTip()->palette().color(QPalette::ToolTipText), Theme::darkTheme().tooltipText);
        QToolTip::hideText();
    }

    void applyAnnouncesOnlyChanges() {
        // Sets a known starting theme before connecting, so the count does not depend on which
        // test ran before.
        Theme::apply(Theme::light());
        int announced = 0;
        QObject receiver;
        // The notifier outlives this test, while the lambda refers to a local counter. With
        // receiver as the context, the connection ends when receiver is destroyed, which happens
        // before the counter goes.
        connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, &receiver,
                [&announced] { ++announced; });
        Theme::apply(Theme::light());
        QCOMPARE(announced, 0);
        Theme::apply(Theme::darkTheme());
        QCOMPARE(announced, 1);
        QCOMPARE(Theme::current(), Theme::darkTheme());
        // The window role takes the dark scaffold colour 0xFF252525, not the theme's background
        // 0xFF282828.
        QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), QRgb(0xFF252525));
    }
};

// Creates the QApplication that the palettes, menus and tooltips need, then runs the test slots.
QTEST_MAIN(TstTheme)
#include "tst_theme.moc"
