/*
 * Opens the whole window at fixed sizes with one known scheme selected and checks, by the geometry
 * of the widgets, how the table, the description and the columns share the room. open() does the
 * common part: it stores the preferences, writes the scheme file, and only then builds the window
 * and waits for it stage by stage. The tests first check that it got to the end, then let the
 * layout settle and compare rectangles mapped into one coordinate system. The environment is
 * renewed for each test and data row, and the window, a local of the test, is gone before the
 * environment is released.
 */
#include "markdown_renderer/md_preview.h"
#include "models/gesture_bindings_model.h"
#include "models/local_schemes.h"
#include "models/scheme_selection.h"
#include "pages/gesture_editor.h"
#include "pages/home.h"
#include "pages/my_app.h"
#include "support/gui_test_environment.h"
#include "support/scheme_files.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "widgets/dde_button.h"
#include "widgets/dde_data_table.h"
#include "widgets/dde_markdown_field.h"
#include "widgets/scheme_info_box.h"
#include "widgets/sliding_panel.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Eight bindings, one of each kind of command, and remarks of every length.
QString eightBindings() {
    // The order matters: editingRowFits() edits rows 0, 2 and 3 as a built-in command, a command
    // line and a shortcut, and the tests wait for exactly 8 rows. The remarks include null and an
    // empty string.
    return uR"([{"gesture":"swipe","direction":"up","fingers":3,"type":"built_in",)"
           uR"("command":"ShowWorkspace","remark":"overview"},)"
           uR"({"gesture":"swipe","direction":"down","fingers":3,"type":"built_in",)"
           uR"("command":"Handle4Or5FingersSwipeDown","remark":null},)"
           uR"({"gesture":"swipe","direction":"left","fingers":3,"type":"commandline",)"
           uR"("command":"deepin-terminal","remark":"a terminal"},)"
           uR"({"gesture":"swipe","direction":"right","fingers":3,"type":"shortcut",)"
           uR"("command":"Control_L+Alt_L+t","remark":"terminal"},)"
           uR"({"gesture":"pinch","direction":"in","fingers":4,"type":"built_in",)"
           uR"("command":"Minimize","remark":""},)"
           uR"({"gesture":"pinch","direction":"out","fingers":4,"type":"built_in",)"
           uR"("command":"ToggleMaximize","remark":"bigger"},)"
           uR"({"gesture":"tap","direction":"none","fingers":4,"type":"commandline",)"
           uR"("command":"xdg-open ~","remark":"home"},)"
           uR"({"gesture":"tap","direction":"none","fingers":5,"type":"shortcut",)"
           uR"("command":"Super_L+e","remark":"files"}])"_s;
}

// Thirty paragraphs, so that the text overflows its field even in the largest window of
// tableKeepsFiveRows(), which waits for a scroll range above 0.
QString longDescription() {
    QString text = u"# Work\n\n"_s;
    for (int paragraph = 1; paragraph <= 30; ++paragraph) {
        text += u"Paragraph "_s + QString::number(paragraph) +
                u": three fingers up show the workspaces, `Super_L+e` opens the files.\n\n"_s;
    }
    return text;
}

// Replaces only the "desc" entry and writes the other entries back as read. It has to run before
// the window is built, so that the window meets the finished file. A failing QVERIFY marks the
// test as failed but returns only from this function.
void setDescription(const QString& path, const QString& description) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject scheme = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    scheme.insert(u"desc"_s, description);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(scheme).toJson());
}

// Owns the window; the three plain pointers refer to widgets inside it and end with it. They stay
// null when open() gives up early, which is what the tests look for with QVERIFY(window.editor).
struct Window {
    std::unique_ptr<MyApp> app;
    GestureEditor* editor = nullptr;
    DDataTable* table = nullptr;
    SchemeInfoBox* box = nullptr;
};

} // namespace

// How the window shares its room: the bindings table against the description, the columns
// against the panel's width.
class TestWindowLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;

    // A wait that times out returns the half-filled Window, leaving the verdict to the test,
    // because QVERIFY can't be used in a function that returns a value. Mode 1 is light and 2 is
    // dark.
    Window open(QSize size, int mode, const QString& description) {
        H::instance().sp().setValue(u"BRIGHTNESS_MODE"_s, mode);
        H::instance().sp().setValue(u"locale"_s, u"en"_s);
        H::instance().sp().setValue(u"USER_LANGUAGE"_s, 1);
        H::instance().sp().sync();
        // Runs after the language has been stored and before the window is built, so the widths
        // measured later are those of the English texts.
        Localization::instance().init();
        const QString path = writeSchemeFile({.name = u"Work"_s, .gestures = eightBindings()});
        setDescription(path, description);
        Window window;
        window.app = std::make_unique<MyApp>();
        window.app->resize(size);
        window.app->show();
        if (!QTest::qWaitForWindowExposed(window.app.get())) {
            return window;
        }
        if (!QTest::qWaitFor([&] { return window.app->showsHomePage(); })) {
            return window;
        }
        HomePage* home = window.app->homePage();
        if (!QTest::qWaitFor([&] { return home->schemeSelection().isReady(); })) {
            return window;
        }
        // Possible only now: the selection is ready, so the list can tell which row belongs to the
        // file.
        home->schemeSelection().selectRow(home->localSchemesProvider().rowOfPath(path));
        window.editor = window.app->findChild<GestureEditor*>();
        window.table = window.editor->table();
        window.box = window.app->findChild<SchemeInfoBox*>();
        return window;
    }

    // The left edges of the columns, in the table's own coordinates.
    static QList<int> columnEdges(const DDataTable* table) {
        // sectionPosition() does not depend on scrolling, so a sideways shift can't hide a change.
        // The total length goes in as a last edge: n columns give n + 1 numbers, and a change in
        // the width of the last column shows too.
        QList<int> edges;
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            edges << table->horizontalHeader()->sectionPosition(column);
        }
        edges << table->horizontalHeader()->length();
        return edges;
    }

    static void tapRow(DDataTable* table, int row) {
        // Read at the moment of the tap, since the row may have moved since the last one. The
        // click falls 4 pixels inside the left edge, halfway down the row.
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          QPoint(rect.left() + 4, rect.center().y()));
    }

private Q_SLOTS:
    // Runs before each data row as well, so no row sees preferences or schemes left by the one
    // before.
    void init() {
        SlidingPanel::setAnimationsEnabled(false);
        m_env = std::make_unique<GuiTestEnvironment>(GuiTestEnvironment::preferencesOnly());
    }

    // Qt Test calls this after a failed test too, so the environment is released in either case.
    void cleanup() { m_env.reset(); }

    void tableKeepsFiveRows_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("mode");
        QTest::newRow("800x600 light") << QSize(800, 600) << 1;
        QTest::newRow("800x600 dark") << QSize(800, 600) << 2;
        QTest::newRow("1280x800 light") << QSize(1280, 800) << 1;
        QTest::newRow("1280x800 dark") << QSize(1280, 800) << 2;
    }

    // However long the description, the table keeps five rows in view; the description scrolls
    // in what is left, at least 48 high, with its text as far from the right edge of its frame
    // as from the left.
    void tableKeepsFiveRows() {
        QFETCH(QSize, size);
        QFETCH(int, mode);
        Window window = open(size, mode, longDescription());
        QVERIFY(window.editor);
        QTRY_COMPARE(window.editor->model()->rowCount(), 8);
        DMarkdownField* field = window.box->descriptionField();
        // A maximum above 0 means the text is taller than its view. Without this wait the test
        // could pass on a description that has not been laid out yet and takes no room from the
        // table.
        QTRY_VERIFY(field->preview() && field->preview()->verticalScrollBar()->maximum() > 0);
        QTRY_VERIFY(window.app->isHomePageUncovered());

        DDataTable* table = window.table;
        // Integer division counts full rows only: a viewport 5.9 rows high counts as 5.
        const int fullRows = table->viewport()->height() / DDataTable::dataRowHeight;
        QVERIFY2(fullRows >= GestureEditor::minimumVisibleRows,
                 qPrintable(u"%1 rows in view"_s.arg(fullRows)));
        // Table and description have different parents, so both are mapped to the window before
        // they are compared with it and with each other.
        const QRect tableOnWindow(table->mapTo(window.app.get(), QPoint()), table->size());
        QVERIFY(window.app->rect().contains(tableOnWindow));
        QVERIFY(field->height() >= SchemeInfoBox::descriptionMinHeight);
        const QRect fieldOnWindow(field->mapTo(window.app.get(), QPoint()), field->size());
        QVERIFY(window.app->rect().contains(fieldOnWindow));
        QVERIFY(fieldOnWindow.top() >= tableOnWindow.bottom());

        // Read from the layout inside the scrolled widget, which holds the distance between the
        // text and the frame.
        const QMargins padding = field->preview()->widget()->layout()->contentsMargins();
        QCOMPARE(padding.right(), padding.left());
        QVERIFY(padding.left() > 0);

        const QImage image = window.app->grab().toImage();
        QDir().mkpath(QStringLiteral(SWIPELOOM_ARTIFACT_DIR));
        QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Keeps spaces out of the file name: "800x600 light" becomes
        // swipeloom-layout-800x600-light.png.
        tag.replace(u' ', u'-');
        QVERIFY(image.save(QStringLiteral(SWIPELOOM_ARTIFACT_DIR) + u"/swipeloom-layout-"_s + tag +
                           u".png"_s));
    }

    // A short description takes only the room it needs; the table takes the rest.
    void shortDescriptionLeavesTheRoomToTheTable() {
        Window window = open(QSize(1280, 800), 1, u"Short."_s);
        QVERIFY(window.editor);
        QTRY_COMPARE(window.editor->model()->rowCount(), 8);
        DMarkdownField* field = window.box->descriptionField();
        QTRY_VERIFY(field->preview());
        // Polled, because the field can shrink only once the preview knows the height of its text.
        QTRY_VERIFY(field->height() < 100);
        // All eight rows are in view at once, three more than the five the table keeps beside a
        // long description.
        QVERIFY(window.table->viewport()->height() >= 8 * DDataTable::dataRowHeight);
    }

    // leftPanel says whether the local manager has to be open beside the table, which narrows the
    // room left for the columns at the given window width.
    void editingRowFits_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("leftPanel");
        QTest::newRow("1280, the local manager open") << 1280 << true;
        QTest::newRow("1060, the local manager open") << 1060 << true;
        QTest::newRow("1459, the local manager open") << 1459 << true;
        QTest::newRow("1500, both panels open") << 1500 << true;
        QTest::newRow("1800, both panels open") << 1800 << true;
        QTest::newRow("800, no panel") << 800 << false;
        QTest::newRow("1000, no panel") << 1000 << false;
    }

    // The row in edit mode fits the table (no cell cut, nothing to scroll sideways) and the
    // columns stay where they were while the row is shown.
    void editingRowFits() {
        QFETCH(int, width);
        QFETCH(bool, leftPanel);
        Window window = open(QSize(width, 800), 1, u"Short."_s);
        QVERIFY(window.editor);
        QTRY_COMPARE(window.editor->model()->rowCount(), 8);
        QTRY_VERIFY(window.app->isHomePageUncovered());
        DDataTable* table = window.table;
        // A hidden button means the manager is open already, so the click is made only where the
        // window did not open it by itself.
        if (leftPanel && !window.editor->openLocalManagerButton()->isHidden()) {
            QTest::mouseClick(window.editor->openLocalManagerButton(), Qt::LeftButton);
        }
        // Works in both directions: with leftPanel the button has to be gone, and at 800 and 1000
        // without it the button has to be there, so the panel is closed.
        QTRY_COMPARE(window.editor->openLocalManagerButton()->isHidden(), leftPanel);
        QCoreApplication::processEvents();
        // The reference for all later comparisons, taken after the pending layout work and before
        // a row is touched.
        const QList<int> shown = columnEdges(table);
        // A maximum of 0 means there is nothing to scroll sideways, so the columns already fit
        // before editing starts.
        QCOMPARE(table->horizontalController()->maximum(), 0);

        // Every kind of command cell: a built-in command, a command line and a shortcut.
        for (int row : {0, 2, 3}) {
            // The first tap selects and the second one edits. Waiting for the selected state in
            // between matters, because only a tap on a row that is already selected starts
            // editing.
            tapRow(table, row);
            QTRY_COMPARE(window.editor->rowState(row), GestureEditor::RowState::selected);
            tapRow(table, row);
            QTRY_COMPARE(window.editor->rowState(row), GestureEditor::RowState::editing);
            QCoreApplication::processEvents();
            QCOMPARE(columnEdges(table), shown);
            QCOMPARE(table->horizontalController()->maximum(), 0);
            for (int column = 0; column < table->model()->columnCount(); ++column) {
                QWidget* cell = window.editor->editingCell(column);
                QVERIFY(cell);
                // Cells are mapped to the viewport, the part of the table that can be seen;
                // contains() then fails as soon as a cell sticks out by one pixel on any side.
                const QRect onViewport(cell->mapTo(table->viewport(), QPoint()), cell->size());
                QVERIFY2(table->viewport()->rect().contains(onViewport),
                         qPrintable(u"column %1 at %2..%3 of %4"_s.arg(column)
                                        .arg(onViewport.left())
                                        .arg(onViewport.right())
                                        .arg(table->viewport()->width())));
            }
            // Leaves the row selected and out of edit mode, so the next round starts from a table
            // without an open editor. The edges are compared once more, since leaving edit mode
            // must not move the columns either.
            window.editor->_finishEditing();
            QTRY_COMPARE(window.editor->rowState(row), GestureEditor::RowState::selected);
            QCOMPARE(columnEdges(table), shown);
        }
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestWindowLayout test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window_layout.moc"
