/*
 * Checks the theme button: its fixed look, its English and Chinese texts, its computed width, and
 * the menu that picks a brightness mode. init() gives each test a fresh environment, configuration
 * holder and shown window with the button in it, so a choice made in one test does not reach the
 * next. The menu tests open the popup through openMenu(), press a row or a key, then read the
 * holder back and count its changed signal with a spy.
 */
#include "models/configs.h"
#include "support/footer_menu.h"
#include "support/gui_test_environment.h"
#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "widgets/theme_switcher.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>
#include <algorithm>

using namespace Qt::StringLiterals;

class TstThemeSwitcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_environment = std::make_unique<GuiTestEnvironment>();
        m_configs = std::make_unique<ConfigsProvider>();
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        // The window is handed over as parent and owns the button, so this plain pointer is not
        // deleted here and is invalid from cleanup() until the next init().
        m_switcher = new ThemeSwitcher(*m_configs, m_window.get());
        m_switcher->move(20, 200);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() {
        // The window goes first because the button inside it was built on a reference to the
        // holder, which has to outlive it.
        m_window.reset();
        m_configs.reset();
        m_environment.reset();
    }

    void face() {
        QCOMPARE(m_switcher->text(), u"Theme"_s);
        QCOMPARE(m_switcher->toolTip(), u"Choose a theme"_s);
        QCOMPARE(m_switcher->iconSize(), QSize(20, 20));
        QVERIFY(!m_switcher->icon().isNull());
        QCOMPARE(m_switcher->cursor().shape(), Qt::PointingHandCursor);
    }

    void textsFollowTheLanguage() {
        // The button already exists when the language changes, so it has to replace its own texts.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(m_switcher->text(), u"主题"_s);
        QCOMPARE(m_switcher->toolTip(), u"选择界面主题"_s);
    }

    void labelHasThreeOnEachSide_data() {
        QTest::addColumn<SupportedLocale>("locale");
        QTest::newRow("en") << SupportedLocale::en;
        QTest::newRow("zh_CN") << SupportedLocale::zh_CN;
    }

    void labelHasThreeOnEachSide() {
        QFETCH(SupportedLocale, locale);
        Localization::instance().setLocale(locale);
        m_switcher->resize(m_switcher->sizeHint());
        const QMargins margins = m_switcher->contentsMargins();
        // Rounded up, since a fractional advance needs the whole next pixel: 34.2 becomes 35, and
        // with margins of 0 the hint has to be 20 + 3 + 35 + 3 = 61.
        const int textWidth =
            qCeil(QFontMetricsF(m_switcher->font()).horizontalAdvance(m_switcher->text()));
        QCOMPARE(m_switcher->sizeHint().width(),
                 margins.left() + 20 + 3 + textWidth + 3 + margins.right());
        QCOMPARE(m_switcher->minimumSizeHint(), m_switcher->sizeHint());

        // What is painted keeps to it: the whole label is shown, nothing lies in the gap after
        // the icon nor in the space after the label (allowing for glyphs that reach past their
        // advance), and the label's ink starts right after the gap.
        const QImage painted = m_switcher->grab().toImage();
        const QRgb background = painted.pixel(painted.width() - 1, 0);
        auto inkIn = [&](int x) {
            for (int y = 0; y < painted.height(); ++y) {
                if (painted.pixel(x, y) != background) {
                    return true;
                }
            }
            return false;
        };
        // The ink can start left of the text origin. With ink.left() at -1 the loop below checks
        // two of the three gap columns; with 0 or more it checks all three.
        const QRect ink = m_switcher->fontMetrics().tightBoundingRect(m_switcher->text());
        const int textLeft = margins.left() + 20 + 3;
        for (int x = margins.left() + 20; x < textLeft + std::min(0, ink.left()); ++x) {
            QVERIFY2(!inkIn(x), qPrintable(QString::number(x)));
        }
        // QRect::right() is the last column inside the rectangle, so the first free one is right()
        // + 1, unless the advance reaches further.
        for (int x = textLeft + std::max(textWidth, ink.right() + 1); x < painted.width(); ++x) {
            QVERIFY2(!inkIn(x), qPrintable(QString::number(x)));
        }
        QVERIFY(inkIn(textLeft + ink.left()) || inkIn(textLeft + ink.left() + 1));
        // Not elided: ink reaches to where the label's last glyph ends.
        QVERIFY(inkIn(textLeft + ink.right()) || inkIn(textLeft + ink.right() - 1));
    }

    void menuListsTheThreeChoices_data() {
        QTest::addColumn<BrightnessMode>("current");
        QTest::addColumn<int>("checkedRow");
        QTest::newRow("system") << BrightnessMode::system << 0;
        QTest::newRow("light") << BrightnessMode::light << 1;
        QTest::newRow("dark") << BrightnessMode::dark << 2;
    }

    void menuListsTheThreeChoices() {
        QFETCH(BrightnessMode, current);
        QFETCH(int, checkedRow);
        m_configs->setProps({.brightnessMode = current});
        QMenu* menu = openMenu();
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0]->text(), u"System"_s);
        QCOMPARE(actions[1]->text(), u"Light"_s);
        QCOMPARE(actions[2]->text(), u"Dark"_s);
        for (int row = 0; row < actions.size(); ++row) {
            QVERIFY(actions[row]->isCheckable());
            QCOMPARE(actions[row]->isChecked(), row == checkedRow);
            QCOMPARE(menu->actionGeometry(actions[row]).height(), 48);
        }
        // The menu opens with the current mode highlighted, not its first row: for dark that is
        // row 2.
        QCOMPARE(menu->activeAction(), actions[checkedRow]);
        menu->close();
    }

    void choosingSetsTheHolder() {
        QSignalSpy changed(m_configs.get(), &ConfigsProvider::changed);
        QMenu* menu = openMenu();
        // Found by object name, so the lookup does not depend on the language of the item's text.
        QAction* dark = menu->findChild<QAction*>(u"theme.dark"_s);
        QVERIFY(dark);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(dark).center());
        QCOMPARE(m_configs->value().brightnessMode, BrightnessMode::dark);
        QCOMPARE(changed.size(), 1);
        QTRY_VERIFY(!m_switcher->popupMenu());
    }

    void choosingTheCheckedItemChangesNothing() {
        m_configs->setProps({.brightnessMode = BrightnessMode::light});
        // Created after setProps(), so that the change made for the setup is not counted.
        QSignalSpy changed(m_configs.get(), &ConfigsProvider::changed);
        QMenu* menu = openMenu();
        QAction* light = menu->findChild<QAction*>(u"theme.light"_s);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(light).center());
        QCOMPARE(m_configs->value().brightnessMode, BrightnessMode::light);
        QCOMPARE(changed.size(), 0);
    }

    void dismissingChangesNothing() {
        QSignalSpy changed(m_configs.get(), &ConfigsProvider::changed);
        QMenu* menu = openMenu();
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!m_switcher->popupMenu());
        QCOMPARE(changed.size(), 0);
        // A new holder starts with the system mode, which is what has to be left after Escape.
        QCOMPARE(m_configs->value().brightnessMode, BrightnessMode::system);
    }

private:
    QMenu* openMenu() { return openFooterMenu(m_switcher); }

    std::unique_ptr<GuiTestEnvironment> m_environment;
    std::unique_ptr<ConfigsProvider> m_configs;
    std::unique_ptr<QWidget> m_window;
    ThemeSwitcher* m_switcher = nullptr;
};

QTEST_MAIN(TstThemeSwitcher)
#include "tst_theme_switcher.moc"
