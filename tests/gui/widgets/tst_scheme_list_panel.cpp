#include "http/market_lists.h"
#include "models/settings.h"
#include "widgets/row_list.h"
#include "widgets/scheme_list_panel.h"

#include "support/gui_test_environment.h"

#include <QAccessible>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The viewport of the market's list in a window of the preferred size.
constexpr int listWidth = 382;
constexpr int listHeight = 311;

// The list's rows in the market's view, and in a stock QListView set up and painted the same
// way, side by side on one model: the stock view is what the market's has to agree with.
struct Lists {
    SettingsProvider settings;
    QStandardItemModel model;
    SchemeListView market;
    QListView stock;

    explicit Lists(int rows) {
        append(rows);
        for (QListView* view : {static_cast<QListView*>(&market), &stock}) {
            view->setModel(&model);
            view->setItemDelegate(new SchemeRowDelegate(settings, view));
            RowList::setUp(view);
            view->resize(listWidth, listHeight);
            view->show();
        }
    }

    void append(int rows) {
        QList<QStandardItem*> items;
        for (int row = model.rowCount(), end = row + rows; row < end; ++row) {
            auto* item = new QStandardItem(u"Scheme %1"_s.arg(row));
            item->setData(u"Scheme %1, %2 downloads"_s.arg(row).arg(row * 7),
                          Qt::AccessibleTextRole);
            item->setData(row * 7, SchemeListModel::DownloadsRole);
            item->setData(row % 3 == 0, SchemeListModel::LikedRole);
            items << item;
        }
        // All at once, as the market's model appends a page.
        model.invisibleRootItem()->appendRows(items);
    }

    bool exposed() {
        return QTest::qWaitForWindowExposed(&market) && QTest::qWaitForWindowExposed(&stock);
    }

    void scrollBoth(int value) {
        market.verticalScrollBar()->setValue(value);
        stock.verticalScrollBar()->setValue(value);
    }

    // Both views' layouts done and their repaints drawn.
    void settle() {
        stock.doItemsLayout();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

// What the viewport shows on the screen: what was drawn, and drawn again after a change.
QImage shown(QListView& view) {
    const QPoint at = view.viewport()->mapTo(view.window(), QPoint());
    return view.screen()
        ->grabWindow(view.window()->winId(), at.x(), at.y(), view.viewport()->width(),
                     view.viewport()->height())
        .toImage();
}

QString rowOf(const QModelIndex& index) {
    return index.isValid() ? QString::number(index.row()) : u"none"_s;
}

} // namespace

class TstSchemeListPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;

private Q_SLOTS:
    void initTestCase() { m_env = std::make_unique<GuiTestEnvironment>(); }

    // What is under the pointer and where a row is, scrolled anywhere in lists of any length.
    void geometry_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("scroll");
        QTest::newRow("top") << 100 << 0;
        QTest::newRow("half a row down") << 100 << SchemeRowDelegate::rowHeight / 2;
        QTest::newRow("one pixel down") << 100 << 1;
        QTest::newRow("middle of 10,000") << 10000 << 5000 * SchemeRowDelegate::rowHeight + 7;
        QTest::newRow("bottom of 10,000") << 10000 << 10000 * SchemeRowDelegate::rowHeight;
        QTest::newRow("fewer rows than fit") << 3 << 0;
        QTest::newRow("no rows") << 0 << 0;
    }

    void geometry() {
        QFETCH(int, rows);
        QFETCH(int, scroll);
        Lists lists(rows);
        QVERIFY(lists.exposed());
        lists.scrollBoth(scroll);
        lists.settle();
        QCOMPARE(lists.market.verticalScrollBar()->maximum(),
                 lists.stock.verticalScrollBar()->maximum());
        QCOMPARE(lists.market.verticalScrollBar()->value(),
                 lists.stock.verticalScrollBar()->value());
        const int height = lists.market.viewport()->height();
        for (const int y : {0, 1, 17, 35, 36, 37, height / 2, height - 1}) {
            for (const int x : {0, listWidth / 2, lists.market.viewport()->width() - 1}) {
                const QModelIndex market = lists.market.indexAt({x, y});
                const QModelIndex stock = lists.stock.indexAt({x, y});
                QVERIFY2(market == stock,
                         qPrintable(u"at %1,%2: %3 instead of %4"_s.arg(x).arg(y).arg(
                             rowOf(market), rowOf(stock))));
                if (market.isValid()) {
                    QCOMPARE(lists.market.visualRect(market), lists.stock.visualRect(stock));
                }
            }
        }
        // The same pixels on the screen: every row drawn where the stock view draws it.
        QCOMPARE(shown(lists.market), shown(lists.stock));
    }

    // Rows arriving below, in sight or not: the scroll range grows, the place and the current
    // row stay, and new rows in sight are drawn.
    void appending_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("atBottom");
        QTest::newRow("a page below the rows in sight") << 10000 << 30 << false;
        QTest::newRow("a page at the bottom") << 10000 << 30 << true;
        QTest::newRow("rows into the empty part") << 3 << 2 << false;
        QTest::newRow("the first rows") << 0 << 30 << false;
    }

    void appending() {
        QFETCH(int, rows);
        QFETCH(int, added);
        QFETCH(bool, atBottom);
        Lists lists(rows);
        QVERIFY(lists.exposed());
        if (rows > 0) {
            lists.market.setCurrentIndex(lists.model.index(rows / 2, 0));
            lists.stock.setCurrentIndex(lists.model.index(rows / 2, 0));
        }
        if (atBottom) {
            lists.market.scrollToBottom();
            lists.stock.scrollToBottom();
        } else {
            lists.scrollBoth(SchemeRowDelegate::rowHeight * 2 / 3);
        }
        lists.settle();
        const int before = lists.market.verticalScrollBar()->value();
        lists.append(added);
        lists.settle();
        QCOMPARE(lists.market.verticalScrollBar()->maximum(),
                 lists.stock.verticalScrollBar()->maximum());
        QCOMPARE(lists.market.verticalScrollBar()->value(), before);
        QCOMPARE(lists.market.currentIndex(), lists.stock.currentIndex());
        QCOMPARE(shown(lists.market), shown(lists.stock));
        lists.market.scrollToBottom();
        lists.stock.scrollToBottom();
        lists.settle();
        QCOMPARE(shown(lists.market), shown(lists.stock));
    }

    // A row's data changes: that row is drawn again, the others keep their places.
    void changingARow() {
        Lists lists(100);
        QVERIFY(lists.exposed());
        lists.scrollBoth(SchemeRowDelegate::rowHeight / 3);
        lists.settle();
        const QImage before = shown(lists.market);
        lists.model.setData(lists.model.index(2, 0), true, SchemeListModel::HoveredRole);
        lists.settle();
        const QImage after = shown(lists.market);
        QVERIFY(after != before);
        QCOMPARE(after, shown(lists.stock));
    }

    // The keys that move the current row, and where the list scrolls to show it.
    void keys_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::newRow("down") << 100 << 0 << int(Qt::Key_Down);
        QTest::newRow("down out of sight") << 100 << 7 << int(Qt::Key_Down);
        QTest::newRow("down at the last row") << 100 << 99 << int(Qt::Key_Down);
        QTest::newRow("up") << 100 << 5 << int(Qt::Key_Up);
        QTest::newRow("up at the first row") << 100 << 0 << int(Qt::Key_Up);
        QTest::newRow("up out of sight") << 100 << 50 << int(Qt::Key_Up);
        QTest::newRow("page down") << 100 << 0 << int(Qt::Key_PageDown);
        QTest::newRow("page down near the end") << 100 << 95 << int(Qt::Key_PageDown);
        QTest::newRow("page up") << 100 << 40 << int(Qt::Key_PageUp);
        QTest::newRow("page up near the start") << 100 << 3 << int(Qt::Key_PageUp);
        QTest::newRow("home") << 10000 << 5000 << int(Qt::Key_Home);
        QTest::newRow("end") << 10000 << 10 << int(Qt::Key_End);
        QTest::newRow("left") << 100 << 10 << int(Qt::Key_Left);
        QTest::newRow("right") << 100 << 10 << int(Qt::Key_Right);
        QTest::newRow("down without a current row") << 100 << -1 << int(Qt::Key_Down);
    }

    void keys() {
        QFETCH(int, rows);
        QFETCH(int, start);
        QFETCH(int, key);
        Lists lists(rows);
        QVERIFY(lists.exposed());
        for (QListView* view : {static_cast<QListView*>(&lists.market), &lists.stock}) {
            view->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(view));
            view->setFocus();
            view->setCurrentIndex(lists.model.index(start, 0));
            // Scrolled elsewhere, so that the key has to bring its row into sight.
            view->verticalScrollBar()->setValue(
                start > rows / 2 ? 0 : view->verticalScrollBar()->maximum());
            QTest::keyClick(view, Qt::Key(key));
        }
        lists.settle();
        QCOMPARE(rowOf(lists.market.currentIndex()), rowOf(lists.stock.currentIndex()));
        QCOMPARE(lists.market.verticalScrollBar()->value(),
                 lists.stock.verticalScrollBar()->value());
    }

    // Screen readers see the list and its rows as they see the stock view's, placed where they
    // are drawn.
    void accessibility() {
        Lists lists(10000);
        QVERIFY(lists.exposed());
        lists.scrollBoth(4000 * SchemeRowDelegate::rowHeight + 5);
        lists.settle();
        QAccessibleInterface* market = QAccessible::queryAccessibleInterface(&lists.market);
        QAccessibleInterface* stock = QAccessible::queryAccessibleInterface(&lists.stock);
        QVERIFY(market && stock);
        QCOMPARE(market->role(), QAccessible::List);
        QCOMPARE(market->childCount(), stock->childCount());
        const QPoint offset = lists.market.viewport()->mapToGlobal(QPoint()) -
                              lists.stock.viewport()->mapToGlobal(QPoint());
        for (const int row : {0, 3999, 4000, 4005, 4010, 9999}) {
            QAccessibleInterface* cell = market->child(row);
            QAccessibleInterface* stockCell = stock->child(row);
            QVERIFY(cell && stockCell);
            QCOMPARE(cell->role(), QAccessible::ListItem);
            QCOMPARE(cell->text(QAccessible::Name), stockCell->text(QAccessible::Name));
            QCOMPARE(cell->rect(), stockCell->rect().translated(offset));
            QCOMPARE(cell->state().invisible, stockCell->state().invisible);
            if (!cell->state().invisible) {
                QAccessibleInterface* under =
                    market->childAt(cell->rect().center().x(), cell->rect().center().y());
                QVERIFY(under);
                QCOMPARE(under->text(QAccessible::Name), cell->text(QAccessible::Name));
            }
        }
    }
};

QTEST_MAIN(TstSchemeListPanel)
#include "tst_scheme_list_panel.moc"
