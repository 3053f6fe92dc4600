/*
 * Draws text in the light and the dark theme and fails when it does not stand out enough from its
 * ground. A rendering test applies the theme first, builds the control on a Surface or in an
 * EditorPanel, grabs it and hands a cropped area to measure(), whose result describe() words for
 * the failure message. The tooltip and readableOn() tests work from colours alone and draw no
 * window. The theme is process-wide, so each rendering test sets it anew and does not rely on the
 * one before.
 */
#include "markdown_renderer/md_preview.h"
#include "models/gesture_bindings_model.h"
#include "themes/theme.h"
#include "widgets/dde_markdown_field.h"
#include "widgets/dde_text_field.h"

#include "support/editor_panel.h"
#include "support/gui_test_environment.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A panel's surface, as the panels paint it, with one control on it.
class Surface : public QWidget {
public:
    // The layout makes the control a child of this widget, which then deletes it; that is why the
    // tests create controls with new and never free them.
    explicit Surface(QWidget* control) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->addWidget(control);
        resize(500, 160);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The colour is read at each painting, so the theme has to be applied before the surface
        // is grabbed. The temporary painter ends with the statement.
        QPainter(this).fillRect(rect(), Theme::current().background);
    }
};

struct Measured {
    double ratio = 0;
    QColor ink;
    QColor ground;
};

// The contrast of the text in an area, read from the pixels: the ground is the colour most
// pixels have, the ink the pixel that stands out from it most (the core of a stroke).
Measured measure(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    // QRect's right() and bottom() are the last pixels inside, hence <=. The area has to lie
    // within the image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    // Starts with the ink equal to the ground at 1:1, so an area where nothing was drawn comes out
    // as 1 and fails the tests instead of passing unnoticed.
    Measured measured{1.0, QColor::fromRgb(ground), QColor::fromRgb(ground)};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Goes over the distinct colours and not their number, so a single stray pixel can become
        // the ink. Callers therefore crop away borders and corners, which could otherwise stand
        // out more than the text.
        const double ratio = Theme::contrastRatio(QColor::fromRgb(it.key()), measured.ground);
        if (ratio > measured.ratio) {
            measured.ratio = ratio;
            measured.ink = QColor::fromRgb(it.key());
        }
    }
    return measured;
}

QString describe(const Measured& measured) {
    // The two names fill %1 and %2, and the next arg() takes the lowest place left, %3, with two
    // decimals: "#000000 on #ffffff: 21.00:1".
    return u"%1 on %2: %3:1"_s.arg(measured.ink.name(), measured.ground.name())
        .arg(measured.ratio, 0, 'f', 2);
}

} // namespace

// Every kind of text the window draws reads against what is behind it, in both themes: 4.5:1,
// or 3:1 for text of 24 pixels and more, measured from the rendered pixels.
class TestContrast : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;

    static void applyTheme(bool dark) {
        // The two empty arguments stand for a desktop that says nothing, so the mode alone decides
        // and the accent is the default one.
        Theme::apply(Theme::resolve(dark ? BrightnessMode::dark : BrightnessMode::light,
                                    std::nullopt, std::nullopt));
    }

private Q_SLOTS:
    // One environment serves all tests here, and it is released in cleanupTestCase(), while the
    // QApplication in main() still exists.
    void initTestCase() { m_env = std::make_unique<GuiTestEnvironment>(); }
    void cleanupTestCase() { m_env.reset(); }

    void description_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<double>("needed");
        // Two themes with six kinds of text give twelve rows; the theme's name leads the tag, so a
        // failure names the theme it happened in.
        for (const bool dark : {false, true}) {
            const QByteArray theme = dark ? "dark, " : "light, ";
            QTest::newRow(theme + "text") << dark << u"Plain description text"_s << 4.5;
            QTest::newRow(theme + "inline code") << dark << u"`inline_code`"_s << 4.5;
            QTest::newRow(theme + "link") << dark << u"[a link](https://example.org)"_s << 4.5;
            QTest::newRow(theme + "code block") << dark << u"```\ncode block\n```"_s << 4.5;
            // 27 pixels: large text.
            QTest::newRow(theme + "heading") << dark << u"# Heading"_s << 3.0;
            QTest::newRow(theme + "small heading") << dark << u"#### Small heading"_s << 4.5;
        }
    }

    void description() {
        QFETCH(bool, dark);
        QFETCH(QString, markdown);
        QFETCH(double, needed);
        // Comes before the field is built, so that the field takes its colours from this theme
        // from the start.
        applyTheme(dark);
        auto* field = new DMarkdownField(true, markdown, {});
        Surface surface(field);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        // The preview may appear only after the field is shown, and a grab without it would
        // measure an empty frame.
        QTRY_VERIFY(field->preview() && field->preview()->widget());
        QCoreApplication::processEvents();
        const QImage image = surface.grab().toImage();
        // Inside the frame, clear of its border and rounded corners.
        const QRect inside(field->mapTo(&surface, QPoint(12, 6)), field->size() - QSize(24, 12));
        const Measured measured = measure(image, inside);
        QVERIFY2(measured.ratio >= needed, qPrintable(describe(measured)));
    }

    void nameField_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("text");
        for (const bool dark : {false, true}) {
            const QByteArray theme = dark ? "dark, " : "light, ";
            QTest::newRow(theme + "editable") << dark << false << u"Work scheme"_s;
            QTest::newRow(theme + "read-only") << dark << true << u"System default"_s;
            // The empty text makes nameField() set a placeholder, so this row measures the colour
            // of the hint, which has to reach the same 4.5.
            QTest::newRow(theme + "hint") << dark << false << QString();
        }
    }

    void nameField() {
        QFETCH(bool, dark);
        QFETCH(bool, readOnly);
        QFETCH(QString, text);
        applyTheme(dark);
        auto* field = new DTextField(text, readOnly, [](const QString&) { return true; });
        if (text.isEmpty()) {
            field->setPlaceholderText(u"A hint for the name"_s);
        }
        Surface surface(field);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        const QImage image = surface.grab().toImage();
        // Moves in by 10 and 6 pixels and takes twice that off the size, which leaves out 10 at
        // the left and right and 6 above and below.
        const QRect inside(field->mapTo(&surface, QPoint(10, 6)), field->size() - QSize(20, 12));
        const Measured measured = measure(image, inside);
        QVERIFY2(measured.ratio >= 4.5, qPrintable(describe(measured)));
    }

    // An empty accent means the theme's default. The other two rows pick the hard cases, an accent
    // close to the theme's own brightness: dark on dark and pale on light.
    void shortcutKeyCaps_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<std::optional<Argb>>("accent");
        QTest::newRow("light, default accent") << false << std::optional<Argb>();
        QTest::newRow("dark, default accent") << true << std::optional<Argb>();
        QTest::newRow("dark, a dark accent") << true << std::optional<Argb>(0xFF3A2A8C);
        QTest::newRow("light, a pale accent") << false << std::optional<Argb>(0xFFFFD54F);
    }

    // The key caps of a shortcut in the bindings table, in the desktop's accent colour.
    void shortcutKeyCaps() {
        QFETCH(bool, dark);
        QFETCH(std::optional<Argb>, accent);
        Theme::apply(Theme::resolve(dark ? BrightnessMode::dark : BrightnessMode::light,
                                    std::nullopt, accent));
        // The scheme is written after the theme is applied and before the panel is built, so the
        // panel finds both in place.
        const QString path = EditorPanel::writeScheme(
            u"6d1f2a3c-0000-1000-8000-0000000000c1"_s, u"Keys"_s,
            uR"([{"id":"6d1f2a3c-0000-1000-8000-0000000000c2","gesture":"tap","direction":"none",)"
            uR"("fingers":3,"type":"shortcut","command":"Control_L+Alt_L+t","remark":null}])"_s);
        EditorPanel panel;
        QVERIFY(panel.waitUntilReady());
        panel.open(path);
        QTRY_COMPARE(panel.rows(), 1);
        DDataTable* table = panel.table();
        const QRect cell =
            table->visualRect(table->model()->index(0, GestureBindingsModel::command));
        // The viewport is grabbed and not the whole table, because visualRect() gives viewport
        // coordinates; they can then be used on the image as they are.
        const QImage image = table->viewport()->grab().toImage();
        // The first chip, inside its border.
        const QRect chip(cell.left() + table->leadingPadding(GestureBindingsModel::command) + 3,
                         cell.center().y() - 6, 20, 12);
        // The area, 20 by 12 pixels, has to stay inside the cap: if it reached the row behind,
        // that colour could be taken for the ink or the ground.
        const Measured measured = measure(image, chip);
        QVERIFY2(measured.ratio >= 4.5, qPrintable(describe(measured)));
    }

    // Tooltips float over any part of the window: their box, at its opacity, over the lightest
    // and the darkest surface of the theme.
    void tooltips() {
        for (const bool dark : {false, true}) {
            const Theme& theme = dark ? Theme::darkTheme() : Theme::light();
            for (const QColor& surface :
                 {theme.scaffoldBackground, theme.background, theme.dialogBackground}) {
                // One pixel is enough, as surface and box are both flat. The format has no alpha,
                // so filling it with a translucent box yields the blended colour the eye would
                // see: at 90% opacity a tenth of the surface would still show through.
                QImage image(1, 1, QImage::Format_RGB32);
                image.fill(surface);
                // The temporary painter ends with this statement, so the pixel read next is
                // finished.
                QPainter(&image).fillRect(image.rect(), theme.tooltipBackground);
                const double ratio =
                    Theme::contrastRatio(theme.tooltipText, image.pixelColor(0, 0));
                QVERIFY2(ratio >= 4.5,
                         qPrintable(u"%1 on %2: %3"_s.arg(theme.tooltipText.name(), surface.name())
                                        .arg(ratio)));
            }
        }
    }

    void readableOnFindsTheNearestPassingColour() {
        const QColor ground = QColor::fromRgba(0xFF4C4C4D);
        const QColor red = QColor::fromRgba(0xFFC62828);
        // The red reaches only about 1.5:1 on this grey, and even black would reach only about
        // 2.4:1, so the way to 4.5:1 leads towards lighter colours. The checks below ask for
        // exactly that: the same hue, but lighter.
        const QColor readable = Theme::readableOn(red, ground);
        QVERIFY(Theme::contrastRatio(readable, ground) >= 4.5);
        QCOMPARE(readable.toHsl().hslHue(), red.toHsl().hslHue());
        QVERIFY(readable.lightness() > red.lightness());
        // A colour that reads already stays as it is.
        QCOMPARE(Theme::readableOn(Qt::white, ground), QColor(Qt::white));
        // Fixes the scale that the limits 4.5 and 3 refer to: (1 + 0.05) / (0 + 0.05) = 21 is the
        // largest possible ratio. QCOMPARE allows for rounding in doubles.
        QCOMPARE(Theme::contrastRatio(Qt::black, Qt::white), 21.0);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestContrast test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_contrast.moc"
