/*
 * Checks how WindowGeometry::attach places a window: within the screen when nothing usable is
 * stored, and at the last size and position otherwise. The stored value passes from one window to
 * the next through the preferences of H::instance(), so init builds a new environment for each
 * test and cleanup drops it.
 */
#include "extensions/shared_preferences_extenstion.h"
#include "models/configs.h"
#include "support/gui_test_environment.h"
#include "utils/helper.h"
#include "utils/window_geometry.h"

#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

class TestWindowGeometry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<GuiTestEnvironment>(GuiTestEnvironment::preferencesOnly());
    }

    void cleanup() { m_env.reset(); }

    // The preferred size is larger than many laptop screens: the window opens within the
    // screen's available area instead, centred on it.
    void firstStartFitsTheScreen() {
        QWidget window;
        window.setMinimumSize(400, 300);
        WindowGeometry::attach(window, H::instance().sp());
        const QRect available = window.screen()->availableGeometry();
        // Guards the premise of the test: if the preferred size fitted in both directions, the
        // checks below would say nothing about shrinking.
        QVERIFY(available.width() < WindowGeometry::preferredWidth ||
                available.height() < WindowGeometry::preferredHeight);
        QVERIFY(available.contains(window.frameGeometry()));
        // Together with the check above this bounds the width: on an available width of 800,
        // anything from 760 to 800 passes.
        QVERIFY(window.width() >= available.width() - 40);
        QCOMPARE(window.frameGeometry().center(), available.center());
    }

    void sizeAndPlaceAreRestored() {
        QRect left;
        {
            QWidget window;
            window.setMinimumSize(200, 150);
            WindowGeometry::attach(window, H::instance().sp());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setGeometry(30, 40, 500, 350);
            // Read back instead of repeating the numbers, so the comparison holds for the geometry
            // the window really got.
            left = window.geometry();
            // Written once the user stops moving, not at every step.
            QTRY_VERIFY(SharedPreferencesExtenstion::readString(H::instance().sp(),
                                                                PreferenceKeys::windowGeometry));
        }
        const QSettings onDisk(H::instance().sp().fileName(), QSettings::IniFormat);
        QVERIFY(onDisk.contains(PreferenceKeys::windowGeometry));
        QWidget next;
        next.setMinimumSize(200, 150);
        WindowGeometry::attach(next, H::instance().sp());
        // The second window is not shown, so attach itself must have applied the stored geometry
        // by the time it returns.
        QCOMPARE(next.size(), left.size());
        QCOMPARE(next.geometry().topLeft(), left.topLeft());
    }

    void damagedValueFallsBackToTheScreen() {
        SharedPreferencesExtenstion::updateString(H::instance().sp(),
                                                  PreferenceKeys::windowGeometry, u"@@@"_s);
        QWidget window;
        WindowGeometry::attach(window, H::instance().sp());
        QVERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
    }

private:
    std::unique_ptr<GuiTestEnvironment> m_env;
};

QTEST_MAIN(TestWindowGeometry)
#include "tst_window_geometry.moc"
