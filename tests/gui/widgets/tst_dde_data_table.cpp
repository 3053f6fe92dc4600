/*
 * Puts a table widget and a matching scroll bar into real windows and checks measures, tap
 * signals, row colours, scrolling and accessibility. The fixture builds a model, shows the table
 * at a chosen size and records the taps it reports; a test then changes the model, selection,
 * pointer or size and compares what the table answers or paints. Expected widths come from the
 * table's own fonts plus fixed paddings, so they do not depend on the installed fonts. The table
 * only reports taps and leaves the selection alone, which is why tests select rows through the
 * fixture. Layout, hover and deletion may settle after the call that caused them, and such results
 * are polled.
 */
#include "themes/theme.h"
#include "widgets/dde_data_table.h"
#include "widgets/dde_scroll_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A table of texts with the given headings; a heading starting with "^" is centred.
std::unique_ptr<QStandardItemModel> modelOf(const QStringList& headings,
                                            const QList<QStringList>& rows) {
    // The full size is set up front: headings exist even without rows, and a row with fewer texts
    // than headings simply leaves its last cells without an item.
    auto model = std::make_unique<QStandardItemModel>(int(rows.size()), int(headings.size()));
    for (int column = 0; column < headings.size(); ++column) {
        QString heading = headings[column];
        // "^fingers" becomes the heading "fingers" with centre alignment; the mark itself must go,
        // since it would add to the measured width.
        const bool centred = heading.startsWith(u'^');
        if (centred) {
            heading = heading.mid(1);
        }
        model->setHeaderData(column, Qt::Horizontal, heading);
        // The alignment is stored under the heading's own role, so the cells below keep whatever
        // alignment the table gives them.
        model->setHeaderData(
            column, Qt::Horizontal,
            QVariant::fromValue(Qt::Alignment(centred ? Qt::AlignCenter : Qt::AlignLeft)),
            Qt::TextAlignmentRole);
    }
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < rows[row].size(); ++column) {
            // The model takes ownership of each item, so nothing here needs deleting.
            model->setItem(row, column, new QStandardItem(rows[row][column]));
        }
    }
    return model;
}

// The model is declared before the table and so outlives it on destruction. The signal handlers
// capture this, so a fixture has to stay where it was built.
struct Table {
    std::unique_ptr<QStandardItemModel> model;
    DDataTable table;
    // One entry per reported tap, in order of arrival: the row and whether the tap asks to select
    // it (true) or to deselect it (false).
    std::vector<std::pair<int, bool>> toggles;
    // Counts taps that hit no row, those on the heading included.
    int emptyTaps = 0;

    Table(const QStringList& headings, const QList<QStringList>& rows, QSize size = {600, 300})
        : model(modelOf(headings, rows)) {
        // The model goes in before the window is shown, so the first layout already measures the
        // real content.
        table.setModel(model.get());
        table.resize(size);
        QObject::connect(&table, &DDataTable::selectToggled, &table,
                         [this](int row, bool select) { toggles.emplace_back(row, select); });
        QObject::connect(&table, &DDataTable::emptyAreaTapped, &table, [this] { ++emptyTaps; });
        table.show();
        (void)QTest::qWaitForWindowExposed(&table);
    }

    // Headings and cells are drawn in different fonts, so the flag must match where the text
    // stands. The result is the bare text; callers add the paddings.
    int textWidth(const QString& text, bool heading = false) const {
        return QFontMetrics(heading ? table.headingFont() : table.bodyFont())
            .horizontalAdvance(text);
    }
    // The point is in viewport coordinates, so clicks and moves at it have to be sent to the
    // viewport and not to the table.
    QPoint cellCentre(int row, int column) const {
        return table.visualRect(model->index(row, column)).center();
    }
    // Plays the owner's part: it replaces any earlier selection with the whole row, as the table
    // does not act on its own taps.
    void select(int row) const {
        table.selectionModel()->select(model->index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
    }
    // Paints the whole widget, heading included. Pixel positions are therefore table coordinates,
    // and a viewport point must be mapped before it is looked up.
    QImage grab() { return table.grab().toImage(); }
};

} // namespace

class TestDDataTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row, so colours read from the current theme are the
    // light ones whatever ran before.
    void init() { Theme::apply(Theme::light()); }

    void measures() {
        // The widest text sits in a different place per column: the heading in the first, the
        // first row in the second, the second row in the third. A measure that skipped headings or
        // looked at one row only would fail.
        Table t({u"^fingers"_s, u"command"_s, u"remark"_s},
                {{u"3"_s, u"notify-send hello"_s, u""_s}, {u"4"_s, u"ls"_s, u"a long remark"_s}});
        QCOMPARE(t.table.heading()->height(), DDataTable::headingRowHeight);
        QCOMPARE(t.table.rowHeight(0), DDataTable::dataRowHeight);
        QCOMPARE(t.table.rowHeight(1), DDataTable::dataRowHeight);
        // The outer edges have their own paddings, 12 on the left and 24 on the right. Between two
        // columns each side gives 28, which makes a gap of 56.
        QCOMPARE(t.table.leadingPadding(0), 12);
        QCOMPARE(t.table.leadingPadding(1), 28);
        QCOMPARE(t.table.trailingPadding(1), 28);
        QCOMPARE(t.table.trailingPadding(2), 24);
        // Each column as wide as its widest cell, heading included, plus its padding.
        QCOMPARE(t.table.columnWidth(0), 12 + t.textWidth(u"fingers"_s, true) + 28);
        QCOMPARE(t.table.columnWidth(1), 28 + t.textWidth(u"notify-send hello"_s) + 28);
        QCOMPARE(t.table.columnWidth(2), 28 + t.textWidth(u"a long remark"_s) + 24);
        // The first data row starts right under the pinned heading.
        QCOMPARE(t.table.visualRect(t.model->index(0, 0)).top(), 0);
        // Cell rectangles count from the viewport's top, so a first row at 0 says nothing about
        // the heading. This check adds that the viewport itself begins below it.
        QCOMPARE(t.table.viewport()->geometry().top(), DDataTable::headingRowHeight);
    }

    // The first column's leading padding depends on whether there are rows: 24 without, 12 with.
    void tableWithoutRowsPadsItsFirstColumnFully() {
        Table t({u"a"_s, u"b"_s}, {});
        QCOMPARE(t.table.leadingPadding(0), 24);
        QCOMPARE(t.table.columnWidth(0), 24 + t.textWidth(u"a"_s, true) + 28);
        // Nothing but the model is touched, so the table has to notice the new row by itself and
        // measure again.
        t.model->appendRow({new QStandardItem(u"x"_s), new QStandardItem(u"y"_s)});
        QCOMPARE(t.table.leadingPadding(0), 12);
        QCOMPARE(t.table.columnWidth(0),
                 12 + std::max(t.textWidth(u"a"_s, true), t.textWidth(u"x"_s)) + 28);
    }

    // A lone column fills the viewport, while two narrow ones keep their natural widths and leave
    // free space at the right. The tests that tap or sample beside the columns count on that
    // space.
    void singleColumnStretches() {
        Table one({u"only"_s}, {{u"x"_s}}, {500, 200});
        QCOMPARE(one.table.columnWidth(0), one.table.viewport()->width());
        Table two({u"a"_s, u"b"_s}, {{u"x"_s, u"y"_s}}, {500, 200});
        QVERIFY(two.table.columnWidth(0) + two.table.columnWidth(1) < 500);
    }

    void columnsFollowTheirContent() {
        Table t({u"a"_s, u"b"_s}, {{u"x"_s, u"y"_s}}, {800, 300});
        // The old width is kept to show real growth; the exact comparison further down then pins
        // the new value.
        const int before = t.table.columnWidth(1);
        // Only the model changes here. The column has to widen in answer to that, with no call on
        // the table.
        t.model->setData(t.model->index(0, 1), u"a much longer text than before"_s);
        QVERIFY(t.table.columnWidth(1) > before);
        QCOMPARE(t.table.columnWidth(1),
                 28 + t.textWidth(u"a much longer text than before"_s) + 24);
        // A control in a cell counts with its own width.
        auto* control = new QLabel(u"control"_s);
        control->setFixedWidth(300);
        t.table.setCellWidget(0, 0, control);
        // The control is wider than both the heading and the text, so it decides: 12 + 300 + 28 =
        // 340.
        QCOMPARE(t.table.columnWidth(0), 12 + 300 + 28);
        QCOMPARE(t.table.cellWidget(0, 0), control);
        // The control begins right after the leading padding, as text would, and not at the cell's
        // edge.
        QCOMPARE(control->mapTo(t.table.viewport(), QPoint()).x(), 12);
        // A control of fixed width that hints a smaller size still gets its whole width.
        auto* field = new QLineEdit;
        field->setFixedWidth(260);
        // Guards the check below: if the hint were 260 or more, the width could not show whether
        // the hint or the fixed width had been used.
        QVERIFY(field->sizeHint().width() < 260);
        t.table.setCellWidget(0, 1, field);
        QCOMPARE(t.table.columnWidth(1), 28 + 260 + 24);
    }

    // A column keeps the room its editing control needs whether or not the control is shown.
    void reservedColumnsStayPut() {
        Table t({u"a"_s, u"b"_s}, {{u"x"_s, u"y"_s}}, {800, 300});
        // The reserve counts as content, so the column becomes 28 + 200 + 24 = 252 wide although
        // its texts are far narrower.
        t.table.setColumnReserve(1, 200);
        QCOMPARE(t.table.columnWidth(1), 28 + 200 + 24);
        auto* field = new QLineEdit;
        // Narrower than the reserve on purpose: adding and removing the field must both leave the
        // width at 252, so the columns do not jump when editing starts or ends.
        field->setFixedWidth(150);
        t.table.setCellWidget(0, 1, field);
        QCOMPARE(t.table.columnWidth(1), 28 + 200 + 24);
        t.table.removeCellWidget(0, 1);
        QCOMPARE(t.table.columnWidth(1), 28 + 200 + 24);
    }

    // Too narrow for its columns, the table first narrows the spacing between them, then the
    // columns that may give way, never below their minimum.
    void narrowTableFitsItsColumns() {
        // At full measures the columns take 160, 176 and 352, together 688, which fits into 800.
        // At 500 they do not fit, and even with no spacing at all 576 would remain, so the last
        // column has to shrink as well.
        Table t({u"a"_s, u"b"_s, u"c"_s}, {{u"x"_s, u"y"_s, u"z"_s}}, {800, 300});
        t.table.setColumnReserve(0, 120);
        t.table.setColumnReserve(1, 120);
        // The third argument is the least content width the column may be squeezed to. The two
        // columns reserved without it keep their 120.
        t.table.setColumnReserve(2, 300, 100);
        QCOMPARE(t.table.leadingPadding(1), DDataTable::columnSpacing / 2);
        QCOMPARE(t.table.cellContentWidth(2), 300);
        t.table.resize(500, 300);
        // The new layout may come only after the resize has been handled, so the result is polled.
        // The checks below rely on this one having passed.
        QTRY_VERIFY(t.table.horizontalHeader()->length() <= t.table.viewport()->width());
        QCOMPARE(t.table.leadingPadding(1), DDataTable::narrowColumnSpacing / 2);
        QCOMPARE(t.table.cellContentWidth(0), 120);
        QVERIFY(t.table.cellContentWidth(2) >= 100);
        QVERIFY(t.table.cellContentWidth(2) < 300);
        // Wider again, everything has its full measures back.
        t.table.resize(900, 300);
        // The narrowing must not stick: 688 fits into 900 again, so the reserve of 300 and the
        // full spacing return.
        QTRY_COMPARE(t.table.cellContentWidth(2), 300);
        QCOMPARE(t.table.leadingPadding(1), DDataTable::columnSpacing / 2);
    }

    void tapsToggleRows_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("tapped");
        QTest::addColumn<bool>("select");
        // A selected value of -1 stands for no selection. The last column is what the signal
        // should ask for, which is false only when the tapped row is already the selected one.
        QTest::newRow("unselected row") << -1 << 1 << true;
        QTest::newRow("another row than the selected one") << 0 << 1 << true;
        QTest::newRow("the selected row") << 1 << 1 << false;
    }

    void tapsToggleRows() {
        QFETCH(int, selected);
        QFETCH(int, tapped);
        QFETCH(bool, select);
        Table t({u"a"_s, u"b"_s}, {{u"1"_s, u"x"_s}, {u"2"_s, u"y"_s}});
        if (selected >= 0) {
            t.select(selected);
        }
        // The click lands in the second column, so the reported row cannot depend on hitting the
        // first.
        QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {}, t.cellCentre(tapped, 1));
        QCOMPARE(t.toggles.size(), 1U);
        QCOMPARE(t.toggles.front(), std::make_pair(tapped, select));
        // The table selects nothing by itself.
        QCOMPARE(t.table.isRowSelected(tapped), selected == tapped);
        // Beside the columns the row still takes the tap.
        QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {},
                          QPoint(t.table.viewport()->width() - 3, t.cellCentre(tapped, 0).y()));
        // That tap was 3 pixels from the right edge of a 600 wide table, past its narrow columns.
        // It must name the same row and not count as a tap on empty space.
        QCOMPARE(t.toggles.size(), 2U);
        QCOMPARE(t.toggles.back().first, tapped);
        QCOMPARE(t.emptyTaps, 0);
    }

    void headingAndEmptySpaceTakeNoRowTaps() {
        Table t({u"a"_s, u"b"_s}, {{u"1"_s, u"x"_s}});
        QTest::mouseClick(t.table.heading()->viewport(), Qt::LeftButton, {}, QPoint(10, 20));
        // One row leaves most of the height free, so a point 5 pixels above the bottom lies under
        // the last row.
        QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {},
                          QPoint(10, t.table.viewport()->height() - 5));
        QVERIFY(t.toggles.empty());
        // One tap came from the heading and one from the space below the row; both arrive through
        // the same signal.
        QCOMPARE(t.emptyTaps, 2);
        // Nothing about the heading changes: no sorting, no selection, same widths.
        QVERIFY(!t.table.isSortingEnabled());
        QVERIFY(!t.table.selectionModel()->hasSelection());
    }

    void selectedRowFill_data() {
        QTest::addColumn<bool>("withRowColor");
        QTest::newRow("rowColor gives the fill") << true;
        QTest::newRow("primary at 8 % without a rowColor") << false;
    }

    void selectedRowFill() {
        QFETCH(bool, withRowColor);
        Table t({u"a"_s, u"b"_s}, {{u"1"_s, u"x"_s}, {u"2"_s, u"y"_s}});
        if (withRowColor) {
            // The function answers only for selected rows. No value means no fill, so the other
            // row stays bare in both cases.
            t.table.setRowColor([](DDataRowStates states) -> std::optional<QColor> {
                if (states.testFlag(DDataRowState::selected)) {
                    return QColor(Qt::red);
                }
                return std::nullopt;
            });
        }
        QCOMPARE(t.table.rowFill(0), std::nullopt);
        t.select(0);
        // Without a colour function the fill is the theme's primary colour made translucent; the
        // same value is rebuilt here for the comparison.
        QColor expected = Theme::current().primary;
        expected.setAlphaF(0.08F);
        QCOMPARE(t.table.rowFill(0), std::optional(withRowColor ? QColor(Qt::red) : expected));
        QCOMPARE(t.table.rowFill(1), std::nullopt);
        // The fill spans the whole row, beyond the last column too.
        const QImage image = t.grab();
        const QPoint beside = t.table.viewport()->mapTo(
            &t.table, QPoint(t.table.viewport()->width() - 2, t.cellCentre(0, 0).y()));
        // Only the red fill is compared by pixel. The translucent one blends with the background,
        // so its drawn colour differs from the fill's own.
        if (withRowColor) {
            QCOMPARE(image.pixelColor(beside), QColor(Qt::red));
        }
    }

    void hoverLightsTheWholeRowBeneathItsFill() {
        Table t({u"a"_s, u"b"_s, u"c"_s}, {{u"1"_s, u"x"_s, u"p"_s}, {u"2"_s, u"y"_s, u"q"_s}});
        const QColor hover(0, 200, 0);
        const QColor selected(0, 0, 200);
        // Hovered is tested first, so a call with both states would give the hover colour. The
        // later check for the selected colour therefore needs the table to ask for the fill
        // without the hovered state.
        t.table.setRowColor([&](DDataRowStates states) -> std::optional<QColor> {
            if (states.testFlag(DDataRowState::hovered)) {
                return hover;
            }
            if (states.testFlag(DDataRowState::selected)) {
                return selected;
            }
            return std::nullopt;
        });
        // The pointer goes to the last column while the pixel is taken from the first, which shows
        // that the row lights as a whole.
        QTest::mouseMove(t.table.viewport(), t.cellCentre(1, 2));
        QTRY_COMPARE(t.table.hoveredRow(), 1);
        QCOMPARE(t.table.rowHoverColor(1), std::optional(hover));
        QCOMPARE(t.table.rowHoverColor(0), std::nullopt);
        // The first cell of the row is lit too, away from the pointer.
        const QPoint firstCell = t.table.viewport()->mapTo(
            &t.table, t.table.visualRect(t.model->index(1, 0)).topLeft() + QPoint(2, 2));
        QCOMPARE(t.grab().pixelColor(firstCell), hover);
        // An opaque fill of a selected row hides the hover beneath it.
        t.select(1);
        // The pointer has not moved, so the row is still hovered; the opaque selection colour has
        // to be painted after the hover and cover it.
        QCOMPARE(t.grab().pixelColor(firstCell), selected);
        // Over the heading no row is lit.
        QTest::mouseMove(t.table.heading()->viewport(), QPoint(5, 5));
        // Leaving the rows for the heading has to reset the hovered row to -1, not leave the last
        // one lit.
        QTRY_COMPARE(t.table.hoveredRow(), -1);
    }

    void rowDividers() {
        Table t({u"a"_s, u"b"_s}, {{u"1"_s, u"x"_s}});
        const QImage image = t.grab();
        const QRect cell = t.table.visualRect(t.model->index(0, 0));
        // A rectangle's bottom is its last pixel row, not the one after it. The divider is thus
        // drawn inside the row's height and adds nothing to it.
        const QPoint bottom =
            t.table.viewport()->mapTo(&t.table, QPoint(cell.center().x(), cell.bottom()));
        QCOMPARE(image.pixelColor(bottom), Theme::current().divider);
        const QPoint headingBottom(5, DDataTable::headingRowHeight - 1);
        QCOMPARE(image.pixelColor(headingBottom), Theme::current().divider);
    }

    void pinnedHeadingGradientAndScrolling() {
        QList<QStringList> rows;
        for (int i = 0; i < 30; ++i) {
            rows.append({QString::number(i), u"a wide cell that needs scrolling sideways"_s});
        }
        // Thirty rows in 300 pixels and a wide text in 260 make both directions scroll, which the
        // range checks below confirm.
        Table t({u"number"_s, u"text"_s}, rows, {260, 300});
        const QColor base(200, 210, 220);
        t.table.setHeaderBaseColor(base);
        const QColor top = t.table.heading()->gradientTop();
        // The top is the base colour darkened by 0.1 in lightness, never below 0: here about 0.82
        // becomes 0.72. The hue must stay the same.
        QVERIFY(qAbs(top.lightnessF() - std::max(0.0F, base.lightnessF() - 0.1F)) < 0.002F);
        QCOMPARE(qRound(top.hslHueF() * 360), qRound(base.hslHueF() * 360));
        QImage image = t.grab();
        const QColor drawnTop = image.pixelColor(t.table.width() - 3, 0);
        const QColor drawnBottom = image.pixelColor(t.table.width() - 3, 54);
        // The sampled pixels lie near the ends of the gradient, not exactly on them, so a
        // difference of 3 out of 255 is allowed.
        QVERIFY2(qAbs(drawnTop.lightness() - top.lightness()) <= 3, qPrintable(drawnTop.name()));
        QVERIFY2(qAbs(drawnBottom.lightness() - base.lightness()) <= 3,
                 qPrintable(drawnBottom.name()));

        // Vertical scrolling moves only the rows.
        QVERIFY(t.table.verticalController()->maximum() > 0);
        t.table.verticalController()->setValue(100);
        QCOMPARE(t.table.heading()->geometry().top(), 0);
        // The value counts pixels, not rows: 100 moves the first row to -100 while the heading
        // stays at the top.
        QCOMPARE(t.table.rowViewportPosition(0), -100);
        // Horizontal scrolling moves the heading with the columns.
        QVERIFY(t.table.horizontalController()->maximum() > 0);
        t.table.horizontalController()->setValue(40);
        // Heading and columns have to move by the same amount, or the titles would stand over the
        // wrong columns.
        QCOMPARE(t.table.heading()->sectionViewportPosition(0), -40);
        QCOMPARE(t.table.columnViewportPosition(0), -40);
    }

    void overlaidScrollbarsFollowTheControllers() {
        QList<QStringList> rows;
        for (int i = 0; i < 30; ++i) {
            rows.append({QString::number(i)});
        }
        Table t({u"a"_s, u"b"_s}, rows, {300, 300});
        DScrollBar bar(Qt::Vertical);
        // Following takes over the range and the page step, and afterwards binds the values both
        // ways: either bar can be moved and the other goes along.
        bar.follow(t.table.verticalController());
        QCOMPARE(bar.maximum(), t.table.verticalController()->maximum());
        QCOMPARE(bar.pageStep(), t.table.verticalController()->pageStep());
        bar.setValue(60);
        QCOMPARE(t.table.verticalController()->value(), 60);
        t.table.verticalController()->setValue(20);
        QCOMPARE(bar.value(), 20);
        QCOMPARE(bar.sliderOpacity(), DScrollBar::idleOpacity);
        // Stands in for a drag. The opacity depends on whether the slider is held, so it is
        // released again afterwards.
        bar.setSliderDown(true);
        QCOMPARE(bar.sliderOpacity(), DScrollBar::draggedOpacity);
        bar.setSliderDown(false);
        // Nothing to scroll: the bar hides.
        QWidget holder;
        auto* horizontal = new DScrollBar(Qt::Horizontal, &holder);
        horizontal->follow(t.table.horizontalController());
        // The holder is never shown, so plain visibility would be false in any case. Asking
        // relative to it tells whether the bar hid itself.
        QVERIFY(!horizontal->isVisibleTo(&holder));
    }

    void scrollBarDragsItsSlider() {
        QWidget window;
        window.resize(40, 300);
        auto* bar = new DScrollBar(Qt::Vertical, &window);
        bar->setGeometry(10, 0, DScrollBar::thickness, 300);
        bar->setRange(0, 300);
        // The slider takes page / (range + page) of the track: 300 / (300 + 300) of 300 pixels
        // gives 150.
        bar->setPageStep(300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect slider = bar->sliderRect();
        QCOMPARE(slider.top(), 0);
        QCOMPARE(slider.height(), 150);
        QTest::mousePress(bar, Qt::LeftButton, {}, slider.center());
        QVERIFY(bar->isSliderDown());
        // The slider has 150 pixels of free track for a range of 300, so moving it by 75 gives 75
        // / 150 * 300 = 150.
        QTest::mouseMove(bar, slider.center() + QPoint(0, 75));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, slider.center() + QPoint(0, 75));
        QCOMPARE(bar->value(), 150);
    }

    void accessibleAsATable() {
        Table t({u"a"_s, u"b"_s}, {{u"1"_s, u"x"_s}});
        // Qt keeps and owns the interface, so it must not be deleted here.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&t.table);
        QVERIFY(table);
        QVERIFY(table->tableInterface());
        // The heading is not counted as a row: one data row gives a count of one.
        QCOMPARE(table->tableInterface()->rowCount(), 1);
        QCOMPARE(table->tableInterface()->columnCount(), 2);
        QCOMPARE(table->tableInterface()->cellAt(0, 1)->text(QAccessible::Name), u"x"_s);
    }

    void cellControlsGoWithTheirRows() {
        Table t({u"a"_s, u"b"_s}, {{u"1"_s, u"x"_s}, {u"2"_s, u"y"_s}});
        // The guarded pointer turns null when the label is deleted, which shows that removing a
        // control also destroys it.
        QPointer<QLabel> control = new QLabel(u"c"_s);
        t.table.setCellWidget(1, 1, control);
        t.table.removeCellWidget(1, 1);
        QVERIFY(!t.table.cellWidget(1, 1));
        // The cell is empty at once, but the control may be deleted only when events are next
        // handled, so this is polled.
        QTRY_VERIFY(control.isNull());
        // A tap on the padding around a control is a tap on its row.
        auto* label = new QLabel(u"d"_s);
        label->setFixedWidth(20);
        DDataCell* cell = t.table.setCellWidget(0, 1, label);
        // The label is 20 wide and the cell ends in padding, so 3 pixels from the right edge
        // misses the label and hits the cell around it.
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() - 3, cell->height() / 2));
        QCOMPARE(t.toggles.size(), 1U);
        QCOMPARE(t.toggles.front(), std::make_pair(0, true));
    }
};

QTEST_MAIN(TestDDataTable)
#include "tst_dde_data_table.moc"
