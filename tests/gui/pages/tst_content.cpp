/*
 * Runs the main page in an exposed window and checks which side panels are open after a start at a
 * given width, a resize, a click or a direct change of the layout state. Each test builds its own
 * Window, acts on it with simulated input, then reads the result back from panel widths, button
 * visibility and the shadows' geometry. Changes may settle through the event loop, so the first
 * check after an action usually waits with a QTRY macro, and plain comparisons follow once that
 * state is reached.
 */
#include "http/api.h"
#include "http/session.h"
#include "models/configs.h"
#include "models/settings.h"
#include "pages/content.h"
#include "pages/gesture_editor.h"
#include "pages/home.h"
#include "pages/local_manager.h"
#include "pages/market_or_me.h"
#include "support/panel_widths.h"
#include "support/test_environment.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "widgets/dde_button.h"
#include "widgets/panel_shadow.h"
#include "widgets/sliding_panel.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Counts the presses that reach a widget, wherever they were aimed.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    // Passes on the base class result, which is false, so the press is counted without being kept
    // from the watched widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            ++presses;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A window holding the main page at a given width.
struct Window {
    // Members are destroyed in reverse order: the window goes first, while the session, api and
    // providers its page was built from still exist, and the environment goes last.
    TestEnvironment env;
    std::unique_ptr<SettingsProvider> settings;
    std::unique_ptr<ConfigsProvider> configs;
    std::unique_ptr<Api> api;
    std::unique_ptr<Session> session;
    std::unique_ptr<QWidget> window;
    // Not owned here: the page is created with the window as its parent and is deleted with it.
    HomePage* home = nullptr;

    explicit Window(int width) {
        H::instance().openPreferenceStore();
        settings = std::make_unique<SettingsProvider>();
        configs = std::make_unique<ConfigsProvider>();
        api = std::make_unique<Api>();
        session = std::make_unique<Session>(*api, *configs);
        window = std::make_unique<QWidget>();
        window->resize(width, 800);
        home = new HomePage(*settings, *configs, *api, *session, window.get());
        // The window has no layout that would stretch the page, so both are sized by hand, here
        // and in resize().
        home->resize(width, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    Content& content() { return *home->content(); }
    // Any width above zero counts as open, so a panel in the middle of a slide is still open and a
    // wait for closed ends only when the width reaches zero.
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
    // The switch is static and so holds for panels made later; fadedShadowIsGoneAfterClosing turns
    // it on for its own run.
    void initTestCase() { SlidingPanel::setAnimationsEnabled(false); }

    // The shared helper has to supply the columns width, left and right, because preferredStatus
    // fetches them by these names.
    void preferredStatus_data() { addPanelWidthRows(); }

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

    // At 1500 both panels fit and at 1200 only the left one does. Going back to 1500 opens both,
    // even though the left one was closed by hand at 1200.
    void widthChangesOverrideTheUsersChoice() {
        Window window(1500);
        QTRY_VERIFY(window.leftOpen() && window.rightOpen());
        window.resize(1200);
        QTRY_VERIFY(!window.rightOpen());
        QVERIFY(window.leftOpen());
        // The user closes the left panel; the width rule returns only when the width changes.
        QTest::mouseClick(window.content().localManager()->findChild<DButton*>(u"close"_s),
                          Qt::LeftButton);
        QTRY_VERIFY(!window.leftOpen());
        window.resize(1500);
        QTRY_VERIFY(window.leftOpen() && window.rightOpen());
    }

    void openPanelRules_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("leftAfter");
        QTest::newRow("below 1460 the other panel closes") << 1200 << false;
        QTest::newRow("from 1460 the other panel stays") << 1600 << true;
        // The limit is inclusive: at 1460 the left panel stays open when the right one opens.
        QTest::newRow("exactly 1460") << 1460 << true;
    }

    void openPanelRules() {
        QFETCH(int, width);
        QFETCH(bool, leftAfter);
        Window window(width);
        Content& content = window.content();
        // Sets the starting state directly. At 1600 both panels would otherwise be open, and there
        // would be no visible button for opening the right one.
        content.contentLayoutProvider().setProps(
            {.localManagerOpened = true, .marketOrMeOpened = false});
        QTRY_VERIFY(window.leftOpen() && !window.rightOpen());
        DButton* open = content.gestureEditor()->openMarketOrMeButton();
        QVERIFY(open->isVisible());
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(window.rightOpen());
        QCOMPARE(window.leftOpen(), leftAfter);
    }

    void marketSideFollowsTheSwitch() {
        Window window(1600);
        MarketOrMe* panel = window.content().marketOrMe();
        // Signed out at start: the market side.
        QCOMPARE(window.content().contentLayoutProvider().value().currentIsMarket,
                 std::optional<bool>(true));
        // Titles are compared through Localization, so the check does not depend on the language
        // in use.
        QCOMPARE(panel->title()->text(), Localization::text(u"market.title"_s));
        QTest::mouseClick(panel->switchButton(), Qt::LeftButton);
        QCOMPARE(panel->title()->text(), Localization::text(u"me.title"_s));
        QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!window.rightOpen());
        QVERIFY(window.content().gestureEditor()->openMarketOrMeButton()->isVisible());
    }

    void shadowsLetClicksThroughToTheEditor() {
        Window window(1600);
        Content& content = window.content();
        QTRY_VERIFY(window.leftOpen() && window.rightOpen());
        QWidget* table = content.gestureEditor()->tableArea();
        for (PanelShadow* shadow : {content.localManagerShadow(), content.marketOrMeShadow()}) {
            QTRY_VERIFY(shadow->isVisible());
            // Where the strip lies over the editor's table.
            const QRect tableInContent(table->mapTo(&content, QPoint(0, 0)), table->size());
            // An empty overlap would leave nothing to test, so the strip must really cover part of
            // the table.
            const QRect overlap = shadow->geometry().intersected(tableInContent);
            QVERIFY(!overlap.isEmpty());
            // Both childAt and the click below take window coordinates. childAt passes over
            // widgets that are transparent for mouse events, so it finds what lies under the
            // strip.
            const QPoint inWindow = content.mapTo(window.window.get(), overlap.center());
            // The press lands on the table (its viewport or a row's cell), not on the strip.
            QWidget* hit = window.window->childAt(inWindow);
            QVERIFY(hit == table || table->isAncestorOf(hit));
            PressCounter counter;
            hit->installEventFilter(&counter);
            // The click goes to the native window, so Qt picks the receiver by position. Clicking
            // the hit widget directly would bypass the strip and prove nothing.
            QTest::mouseClick(window.window->windowHandle(), Qt::LeftButton, {}, inWindow);
            hit->removeEventFilter(&counter);
            // The counter is new for each shadow, so zero would mean that the press never reached
            // the table.
            QCOMPARE(counter.presses, 1);
        }
    }

    void shadowsSitAtTheOpenPanelsEdgeAndGoWhenTheyClose() {
        Window window(1600);
        Content& content = window.content();
        SlidingPanel* left = content.localManagerPanel();
        SlidingPanel* right = content.marketOrMePanel();
        PanelShadow* leftShadow = content.localManagerShadow();
        PanelShadow* rightShadow = content.marketOrMeShadow();
        QTRY_VERIFY(leftShadow->isVisible() && rightShadow->isVisible());
        // The left shadow begins where its panel ends; the right shadow, below, ends where its
        // panel begins.
        QCOMPARE(leftShadow->x(), left->x() + left->width());
        QCOMPARE(rightShadow->x() + rightShadow->width(), right->x());
        QCOMPARE(leftShadow->height(), left->height());
        {
            // The editor is darker next to each open panel than away from them.
            GestureEditor* editor = content.gestureEditor();
            // Through the body: the shadows are laid over the editor, not part of it.
            const QImage painted = content.grab(editor->geometry()).toImage();
            // The reference is taken at the top middle, far from both panels. The samples lie four
            // pixels in from each side and must be more than 5 grey levels darker: with a
            // reference of 240, below 235.
            const int plain = qGray(painted.pixel(editor->width() / 2, 4));
            const int y = editor->height() / 2;
            QVERIFY(qGray(painted.pixel(4, y)) < plain - 5);
            QVERIFY(qGray(painted.pixel(editor->width() - 5, y)) < plain - 5);
        }

        // Half way through a slide the shadow is still at the panel's edge.
        left->setPanelWidth(100);
        // With animations off, a width set by hand stands in for one moment of the slide.
        QTRY_COMPARE(left->width(), 100);
        QTRY_COMPARE(leftShadow->x(), left->x() + 100);

        QTest::mouseClick(content.marketOrMe()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!window.rightOpen());
        QVERIFY(!rightShadow->isVisible());
        // Closing the right panel leaves the left shadow alone, even with its panel narrowed to
        // 100.
        QVERIFY(leftShadow->isVisible());

        QTest::mouseClick(content.gestureEditor()->openMarketOrMeButton(), Qt::LeftButton);
        QTRY_VERIFY(window.rightOpen());
        QTRY_VERIFY(rightShadow->isVisible());
        QCOMPARE(rightShadow->x() + rightShadow->width(), right->x());
    }

    // Waits for three separate ends: the panel at zero width, the shadow hidden, and its strength
    // at zero. Being hidden alone would not show that the fade had finished.
    void fadedShadowIsGoneAfterClosing() {
        SlidingPanel::setAnimationsEnabled(true);
        Window window(1600);
        Content& content = window.content();
        QTRY_VERIFY(content.marketOrMeShadow()->isVisible());
        QTest::mouseClick(content.marketOrMe()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!window.rightOpen());
        QTRY_VERIFY(!content.marketOrMeShadow()->isVisible());
        // The slide and the fade end independently; the fade must end at nothing.
        QTRY_VERIFY(qFuzzyIsNull(content.marketOrMeShadow()->strength()));
        SlidingPanel::setAnimationsEnabled(false);
    }
};

// The moc include has to follow because the Q_OBJECT class is defined in this source file, not in
// a header.
QTEST_MAIN(TestContent)
#include "tst_content.moc"
