#include "models/configs.h"
#include "models/gesture_bindings_model.h"
#include "models/local_schemes.h"
#include "models/scheme_selection.h"
#include "pages/content.h"
#include "pages/footer.h"
#include "pages/gesture_editor.h"
#include "pages/home.h"
#include "pages/local_manager.h"
#include "pages/market_or_me.h"
#include "pages/my_app.h"
#include "support/gui_test_environment.h"
#include "support/scheme_files.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "widgets/dde_data_table.h"
#include "widgets/dde_markdown_field.h"
#include "widgets/scheme_info_box.h"
#include "widgets/sliding_panel.h"

#include <QAccessible>
#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

// The keyboard's way through the window: where it starts, and Tab in reading order over named
// controls only.
class TestHome : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;
    std::unique_ptr<MyApp> m_app;

    HomePage* home() const { return m_app->homePage(); }

    // 0 the local manager, 1 the editor, 2 the market or account panel, 3 the footer.
    int panelOf(const QWidget* widget) const {
        const Content* content = home()->content();
        const QWidget* panels[] = {content->localManager(), content->gestureEditor(),
                                   content->marketOrMe(), home()->footer()};
        for (int panel = 0; panel < 4; ++panel) {
            if (panels[panel]->isAncestorOf(widget)) {
                return panel;
            }
        }
        return -1;
    }

    static QString nameOf(QWidget* widget) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        return iface ? iface->text(QAccessible::Name) : QString();
    }

    static QString describe(QWidget* widget) {
        return QString::fromLatin1(widget->metaObject()->className()) + u" "_s +
               widget->objectName() + u" \""_s + nameOf(widget) + u"\""_s;
    }

    // The stops Tab visits from the focus until it comes back to it.
    QList<QWidget*> tabRound() {
        QList<QWidget*> round;
        QWidget* start = QApplication::focusWidget();
        if (!start) {
            return round;
        }
        round << start;
        for (int step = 0; step < 200; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (!now || now == start) {
                break;
            }
            round << now;
        }
        return round;
    }

    // A round starts where the focus was: read from the wrap onwards (from the footer back to
    // the first control of the local manager) it must follow the panels in order.
    void checkRound(QList<QWidget*> round) {
        QVERIFY(round.size() > 5);
        for (qsizetype index = 1; index < round.size(); ++index) {
            if (panelOf(round.at(index)) < panelOf(round.at(index - 1))) {
                round = round.mid(index) + round.mid(0, index);
                break;
            }
        }
        QStringList seen;
        int panel = 0;
        for (QWidget* stop : round) {
            const int at = panelOf(stop);
            QVERIFY2(at >= panel, qPrintable(u"out of reading order: "_s + describe(stop)));
            panel = at;
            QVERIFY2(!nameOf(stop).isEmpty(), qPrintable(u"a nameless stop: "_s + describe(stop)));
            seen << nameOf(stop);
        }
        // The footer is reached last, after the editor and the market.
        QCOMPARE(panelOf(round.last()), 3);
        QCOMPARE(panelOf(round.first()), 0);
    }

private Q_SLOTS:
    void init() {
        SlidingPanel::setAnimationsEnabled(false);
        m_env = std::make_unique<GuiTestEnvironment>();
        const QString path = writeSchemeFile(
            {.name = u"Work"_s,
             .gestures = uR"([{"gesture":"swipe","direction":"up","fingers":3,"type":"built_in",)"
                         uR"("command":"ShowWorkspace","remark":"overview"}])"_s});
        m_app = std::make_unique<MyApp>();
        m_app->resize(1500, 900);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        m_app->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
        QTRY_VERIFY(m_app->showsHomePage());
        QTRY_VERIFY(home()->schemeSelection().isReady());
        home()->schemeSelection().selectRow(home()->localSchemesProvider().rowOfPath(path));
        QTRY_COMPARE(home()->content()->gestureEditor()->model()->rowCount(), 1);
        // The description (without a text: its editor) is shown once the page has settled.
        DMarkdownField* field = m_app->findChild<SchemeInfoBox*>()->descriptionField();
        QTRY_VERIFY(field->editor() && field->editor()->isVisible());
    }

    void cleanup() {
        m_app.reset();
        m_env.reset();
    }

    // To screen readers the window is a frame, and the market's orders one choice of radio
    // buttons, the one shown checked.
    void rolesAndStates() {
        QCOMPARE(QAccessible::queryAccessibleInterface(m_app.get())->role(), QAccessible::Window);
        QList<QAccessibleInterface*> orders;
        for (QPushButton* tab : home()->content()->marketOrMe()->findChildren<QPushButton*>()) {
            if (tab->objectName().startsWith(u"tab_"_s) && tab->isVisible()) {
                orders << QAccessible::queryAccessibleInterface(tab);
            }
        }
        QCOMPARE(orders.size(), 4);
        int checked = 0;
        for (QAccessibleInterface* order : std::as_const(orders)) {
            QCOMPARE(order->role(), QAccessible::RadioButton);
            QVERIFY(order->state().checkable);
            checked += order->state().checked ? 1 : 0;
        }
        QCOMPARE(checked, 1);
        QVERIFY(orders.front()->state().checked);
        orders.at(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(orders.at(2)->state().checked);
        QVERIFY(!orders.front()->state().checked);
    }

    void focusStartsInTheSchemeList() {
        auto* list = home()->content()->localManager()->findChild<QListView*>();
        QVERIFY(list);
        QTRY_COMPARE(QApplication::focusWidget(), list);
    }

    void tabFollowsTheReadingOrder() {
        QTRY_VERIFY(QApplication::focusWidget());
        const QList<QWidget*> round = tabRound();
        checkRound(round);
        // Shift+Tab goes the same way back.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), round.last());
    }

    void focusShows_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("control");
        for (const int mode : {1, 2}) {
            const QByteArray theme = mode == 1 ? "light, " : "dark, ";
            for (const char* control : {"schemeList", "bindingsTable", "schemeName"}) {
                QTest::newRow(theme + control) << mode << QString::fromLatin1(control);
            }
        }
    }

    // Whatever has the keyboard focus looks it: its edge changes when the focus comes.
    void focusShows() {
        QFETCH(int, mode);
        QFETCH(QString, control);
        m_app->configs().setProps({.brightnessMode = BrightnessMode(mode)});
        QWidget* target = nullptr;
        for (QWidget* candidate : home()->findChildren<QWidget*>(control)) {
            target = candidate->isVisible() ? candidate : target;
        }
        QVERIFY(target);
        QTRY_VERIFY(m_app->isHomePageUncovered());
        // The focus elsewhere: on the help button in the footer.
        auto* help = home()->footer()->findChild<QWidget*>(u"helpButton"_s);
        help->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), help);
        QCoreApplication::processEvents();
        const QRect edge(target->mapTo(m_app.get(), QPoint()), target->size());
        const QImage before = m_app->grab(edge).toImage();
        target->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QCoreApplication::processEvents();
        const QImage after = m_app->grab(edge).toImage();
        // Compared along the edge only: the content may change on its own (a current row).
        int changed = 0;
        for (int x = 0; x < before.width(); ++x) {
            for (int y : {1, before.height() - 2}) {
                changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
            }
        }
        QVERIFY2(changed > before.width() / 2, qPrintable(u"%1 pixels"_s.arg(changed)));
    }

    // With the description's editor open, its controls are stops of their own, named.
    void tabThroughTheOpenDescriptionEditor() {
        auto* box = m_app->findChild<SchemeInfoBox*>();
        DMarkdownField* field = box->descriptionField();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_F2);
        QTRY_VERIFY(field->editor());
        auto* list = home()->content()->localManager()->findChild<QListView*>();
        list->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), list);
        checkRound(tabRound());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestHome test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_home.moc"
