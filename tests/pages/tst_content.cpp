/*
 * Checks which side panels of the main page are open at given window widths, after clicks, and
 * after the layout state is set directly. The Window helper builds the page on fresh providers and
 * reads a panel's width as its open or closed state. Layout changes may settle in the event loop,
 * so the tests poll the first effect of a change before comparing the rest.
 */
#include "models/configs.h"
#include "models/settings.h"
#include "pages/content.h"
#include "pages/gesture_editor.h"
#include "pages/home.h"
#include "pages/local_manager.h"
#include "pages/market_or_me.h"
#include "support/test_environment.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "widgets/dde_button.h"
#include "widgets/sliding_panel.h"

#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A window holding the main page at a given width.
struct Window {
    // Members are destroyed in reverse order: the window with its page goes first, then the
    // providers the page refers to, and the environment last.
    TestEnvironment env;
    std::unique_ptr<SettingsProvider> settings;
    std::unique_ptr<ConfigsProvider> configs;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its child.
    HomePage* home = nullptr;

    explicit Window(int width) {
        H::instance().openPreferenceStore();
        settings = std::make_unique<SettingsProvider>();
        configs = std::make_unique<ConfigsProvider>();
        window = std::make_unique<QWidget>();
        window->resize(width, 800);
        home = new HomePage(*settings, *configs, window.get());
        // No layout ties the page to the window, so its size has to be set separately, here and in
        // resize().
        home->resize(width, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    Content& content() { return *home->content(); }
    // A closed panel is one of zero width; its visibility flag is not consulted.
    bool leftOpen() { return content().localManagerPanel()->width() > 0; }
    bool rightOpen() { return content().marketOrMePanel()->width() > 0; }
    void resize(int width) {
        window->resize(width, 800);
        home->resize(width, 800);
    }
};

} // namespace

class TestContent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With animations on, a closing panel would keep a positive width for a while and count as
    // open.
    void initTestCase() { SlidingPanel::setAnimationsEnabled(false); }

    void preferredStatus_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::newRow("1500") << 1500 << true << true;
        // The first width at which both panels open; one pixel less, the next row, leaves only the
        // left one.
        QTest::newRow("1461") << 1461 << true << true;
        QTest::newRow("1460") << 1460 << true << false;
        QTest::newRow("1200") << 1200 << true << false;
        QTest::newRow("1060") << 1060 << true << false;
        // One pixel below 1060, the smallest width that keeps the left panel open.
        QTest::newRow("1059") << 1059 << false << false;
        QTest::newRow("1000") << 1000 << false << false;
    }

    void preferredStatus() {
        QFETCH(int, width);
        QFETCH(bool, left);
        QFETCH(bool, right);
        Window window(width);
        QTRY_COMPARE(window.leftOpen(), left);
        QCOMPARE(window.rightOpen(), right);
        // The editor offers to reopen exactly the closed panels.
        QCOMPARE(window.content().gestureEditor()->openLocalManagerButton()->isVisible(), !left);
        QCOMPARE(window.content().gestureEditor()->openMarketOrMeButton()->isVisible(), !right);
    }

    void widthChangesOverrideTheUsersChoice() {
        Window window(1500);
        QTRY_VERIFY(window.leftOpen() && window.rightOpen());
        window.resize(1200);
        // 1200 lies between 1060 and 1460, so the right panel closes and the left one stays.
        QTRY_VERIFY(!window.rightOpen());
        QVERIFY(window.leftOpen());
        // The user closes the left panel; the width rule returns only when the width changes.
        QTest::mouseClick(window.content().localManager()->findChild<DButton*>(u"close"_s),
                          Qt::LeftButton);
        QTRY_VERIFY(!window.leftOpen());
        // Growing past 1460 reopens both panels, including the left one that was closed by hand.
        window.resize(1500);
        QTRY_VERIFY(window.leftOpen() && window.rightOpen());
    }

    void openPanelRules_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("leftAfter");
        QTest::newRow("below 1460 the other panel closes") << 1200 << false;
        QTest::newRow("from 1460 the other panel stays") << 1600 << true;
        // The limit falls on the other side than in preferredStatus(): at 1460 the width rule
        // keeps the right panel closed, but opening it by hand does not close the left.
        QTest::newRow("exactly 1460") << 1460 << true;
    }

    void openPanelRules() {
        QFETCH(int, width);
        QFETCH(bool, leftAfter);
        Window window(width);
        Content& content = window.content();
        // Forces the same start at each width. At 1600 both panels would otherwise be open and
        // there would be no button to click.
        content.contentLayoutProvider().setProps(
            {.localManagerOpened = true, .marketOrMeOpened = false});
        QTRY_VERIFY(window.leftOpen() && !window.rightOpen());
        DButton* open = content.gestureEditor()->openMarketOrMeButton();
        QVERIFY(open->isVisible());
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(window.rightOpen());
        // At 1200 the left panel has given way to the right one; at 1460 and 1600 both are open.
        QCOMPARE(window.leftOpen(), leftAfter);
    }

    void marketSideFollowsTheSwitch() {
        // Wide enough for the right panel to be open from the start, so its buttons can be
        // clicked.
        Window window(1600);
        MarketOrMe* panel = window.content().marketOrMe();
        // Signed out at start: the market side.
        QCOMPARE(window.content().contentLayoutProvider().currentIsMarket,
                 std::optional<bool>(true));
        // Compared through the text key, so the test holds in whichever language is active.
        QCOMPARE(panel->title()->text(), Localization::text(u"market.title"_s));
        QTest::mouseClick(panel->switchButton(), Qt::LeftButton);
        QCOMPARE(panel->title()->text(), Localization::text(u"me.title"_s));
        // Closing from inside the panel must also bring back the editor's button, or the panel
        // could not be reopened there.
        QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!window.rightOpen());
        QVERIFY(window.content().gestureEditor()->openMarketOrMeButton()->isVisible());
    }
};

QTEST_MAIN(TestContent)
#include "tst_content.moc"
