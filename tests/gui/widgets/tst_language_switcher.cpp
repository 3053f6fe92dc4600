/*
 * Checks the control that switches the interface between Chinese and English, and what a switch
 * brings with it. Each test starts in Chinese with a filled store of schemes that has one added
 * entry. A choice, made through the menu or by calling choose(), has to reach the locale, the
 * saved preference, the window title and the name of the system default scheme. Schemes the user
 * made must stay as they are.
 */
#include "extensions/shared_preferences_extenstion.h"
#include "models/configs.h"
#include "models/local_schemes.h"
#include "support/footer_menu.h"
#include "support/gui_test_environment.h"
#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "widgets/language_switcher.h"

#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TstLanguageSwitcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The locale has to be set before the store is made, because the names of its entries are
    // written in the language of that moment.
    void init() {
        m_environment = std::make_unique<GuiTestEnvironment>(
            GuiTestEnvironment::Options{.locale = SupportedLocale::zh_CN});
        m_store = std::make_unique<LocalSchemesProvider>();
        // The store announces its entries through the event loop after construction, so the spy
        // can still be attached in time. Adding an entry waits until that is done.
        QSignalSpy filled(m_store.get(), &LocalSchemesProvider::filled);
        QVERIFY(filled.wait());
        // Puts a second entry at index 1, behind the system default at 0;
        // otherEntriesAreLeftAlone() relies on it.
        QVERIFY(m_store->add());
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        // A title no language uses, so a later match proves that the switch has set it.
        m_window->setWindowTitle(u"before"_s);
        m_switcher = new LanguageSwitcher(m_window.get());
        m_switcher->move(20, 200);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Takes things down in the reverse order of init(): the switcher goes with its window, then
    // the store, then the environment.
    void cleanup() {
        m_window.reset();
        m_store.reset();
        m_environment.reset();
    }

    void faceFollowsTheLanguage() {
        QCOMPARE(m_switcher->text(), u"语言"_s);
        QCOMPARE(m_switcher->toolTip(), u"选择语言"_s);
        QCOMPARE(m_switcher->iconSize(), QSize(20, 20));
        QVERIFY(!m_switcher->icon().isNull());
        // The same switcher is checked before and after, so its texts must be renewed without
        // building it again.
        Localization::instance().setLocale(SupportedLocale::en);
        QCOMPARE(m_switcher->text(), u"Language"_s);
        QCOMPARE(m_switcher->toolTip(), u"Choose a language"_s);
    }

    // Each language is listed under its own name whatever the current one is, and only the current
    // one, Chinese here, carries the check mark.
    void menuListsBothLanguages() {
        QMenu* menu = openMenu();
        QVERIFY(menu);
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), u"简体中文"_s);
        QCOMPARE(actions[1]->text(), u"English"_s);
        QVERIFY(actions[0]->isChecked());
        QVERIFY(!actions[1]->isChecked());
        for (QAction* action : actions) {
            QVERIFY(action->isEnabled());
            QCOMPARE(menu->actionGeometry(action).height(), 48);
        }
        menu->close();
    }

    // Goes the user's way, through the menu, and then checks each place the choice has to reach.
    void switchingToEnglish() {
        QCOMPARE(m_store->entryAt(0)->scheme->name, std::optional<QString>(u"系统默认方案"_s));
        // Attached before the click, so that it counts each change the switch causes in the store.
        QSignalSpy changed(m_store.get(), &LocalSchemesProvider::entryChanged);

        QMenu* menu = openMenu();
        QVERIFY(menu);
        QAction* english = menu->findChild<QAction*>(u"language.en"_s);
        // Clicks the middle of the entry's rectangle instead of triggering the action, so the
        // menu's own mouse handling is tested too.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(english).center());

        QCOMPARE(Localization::instance().locale(), SupportedLocale::en);
        // The language is saved as a number: 1 for English here, 0 for Chinese in switchingBack().
        QCOMPARE(
            SharedPreferencesExtenstion::readInt(H::instance().sp(), PreferenceKeys::userLanguage),
            std::optional<int>(1));
        // Written through at once, not only held in memory.
        const QSettings onDisk(H::instance().sp().fileName(), QSettings::IniFormat);
        QCOMPARE(onDisk.value(PreferenceKeys::userLanguage).toInt(), 1);
        // rawLookup() is told the language, so the expected title does not depend on the locale
        // that was just switched.
        QCOMPARE(m_window->windowTitle(), Localization::rawLookup(u"en"_s, u"app_name"_s));

        // The store renames the system default entry, and only it.
        QCOMPARE(changed.size(), 1);
        // The signal's first argument is the index of the entry, and 0 is the system default.
        QCOMPARE(changed.at(0).at(0).toInt(), 0);
        const Scheme& systemDefault = *m_store->entryAt(0)->scheme;
        QCOMPARE(systemDefault.name, std::optional<QString>(u"System default scheme"_s));
        QCOMPARE(systemDefault.description,
                 std::optional<QString>(Localization::rawLookup(
                     u"en"_s, u"local_manager.default_scheme.description"_s)));
    }

    // Switches twice through choose(), without the menu, to show that the second switch undoes the
    // first one everywhere.
    void switchingBack() {
        m_switcher->choose(SupportedLocale::en);
        // Overwrites the title set by the first switch, so the final check can only pass if the
        // second one sets it again.
        m_window->setWindowTitle(u"before"_s);
        m_switcher->choose(SupportedLocale::zh_CN);
        QCOMPARE(m_store->entryAt(0)->scheme->name, std::optional<QString>(u"系统默认方案"_s));
        QCOMPARE(
            SharedPreferencesExtenstion::readInt(H::instance().sp(), PreferenceKeys::userLanguage),
            std::optional<int>(0));
        QCOMPARE(m_window->windowTitle(), Localization::rawLookup(u"zh_CN"_s, u"app_name"_s));
    }

    void otherEntriesAreLeftAlone() {
        // A scheme made in one language keeps its name in the other.
        const LocalSchemeEntryPtr created = m_store->entryAt(1);
        QCOMPARE(created->scheme->name, std::optional<QString>(u"新建手势方案"_s));
        m_switcher->choose(SupportedLocale::en);
        QCOMPARE(m_store->count(), 2);
        // Compares the entry itself and not only its name, so replacing it with an equal copy
        // would fail.
        QCOMPARE(m_store->entryAt(1), created);
        QCOMPARE(created->scheme->name, std::optional<QString>(u"新建手势方案"_s));
    }

private:
    // The result can be null, so callers check it before use.
    QMenu* openMenu() { return openFooterMenu(m_switcher); }

    // Declared in the order of creation, so that destruction without cleanup() would also run from
    // the window back to the environment.
    std::unique_ptr<GuiTestEnvironment> m_environment;
    std::unique_ptr<LocalSchemesProvider> m_store;
    std::unique_ptr<QWidget> m_window;
    // A child of m_window, which deletes it; init() sets it anew for each test.
    LanguageSwitcher* m_switcher = nullptr;
};

QTEST_MAIN(TstLanguageSwitcher)
#include "tst_language_switcher.moc"
