#include "constants.h"
#include "models/settings.h"
#include "themes/theme.h"
#include "utils/localization.h"
#include "widgets/dde_button.h"

#include "support/test_environment.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A window whose left half is red and right half blue, for looking through a button.
class TwoColours : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), Qt::red);
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::blue);
    }
};

void hover(QWidget* widget) {
    QTest::mouseMove(widget, widget->rect().center());
}

// The offscreen platform does not report the pointer leaving a child reliably: deliver the
// leave the way the window system would.
void unhover(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

} // namespace

class TestDButton : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<TestEnvironment>();
        H::instance().openPreferenceStore();
        Localization::instance().init();
        Localization::instance().setLocale(SupportedLocale::en);
    }

    void init() { DButton::setSettingsSource(nullptr); }

    void factoriesFixIconSizeAndTooltip_data() {
        QTest::addColumn<QString>("factory");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<int>("side");
        QTest::newRow("add") << u"add"_s << u"add"_s << 25;
        QTest::newRow("delete") << u"delete"_s << u"delete"_s << 25;
        QTest::newRow("duplicate") << u"duplicate"_s << u"duplicate"_s << 25;
        QTest::newRow("apply") << u"apply"_s << u"apply"_s << 25;
        QTest::newRow("paste") << u"paste"_s << u"paste"_s << 25;
        QTest::newRow("logout") << u"logout"_s << u"sign out"_s << 36;
        QTest::newRow("upload") << u"upload"_s << u"upload"_s << 36;
        QTest::newRow("download") << u"download"_s << u"download"_s << 25;
        QTest::newRow("share") << u"share"_s << u"share to market"_s << 25;
        QTest::newRow("like") << u"like"_s << u"like"_s << 25;
    }

    void factoriesFixIconSizeAndTooltip() {
        QFETCH(QString, factory);
        QFETCH(QString, tooltip);
        QFETCH(int, side);
        int taps = 0;
        const auto action = [&taps] { ++taps; };
        const QHash<QString, std::function<DButton*()>> factories{
            {u"add"_s, [&] { return DButton::add(true, action); }},
            {u"delete"_s, [&] { return DButton::delete_(true, action); }},
            {u"duplicate"_s, [&] { return DButton::duplicate(true, action); }},
            {u"apply"_s, [&] { return DButton::apply(action); }},
            {u"paste"_s, [&] { return DButton::paste(true, action); }},
            {u"logout"_s, [&] { return DButton::logout(action); }},
            {u"upload"_s, [&] { return DButton::upload(true, action); }},
            {u"download"_s, [&] { return DButton::download(true, action); }},
            {u"share"_s, [&] { return DButton::share(true, action); }},
            {u"like"_s, [&] { return DButton::like(true, action); }},
        };
        std::unique_ptr<DButton> button(factories.value(factory)());
        QCOMPARE(button->toolTip(), tooltip);
        QCOMPARE(button->width(), side);
        QCOMPARE(button->height(), side);
        QCOMPARE(button->iconOpacity(), 1.0);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        button->show();
        QVERIFY(QTest::qWaitForWindowExposed(button.get()));
        QTest::mouseClick(button.get(), Qt::LeftButton);
        QCOMPARE(taps, 1);
    }

    void disabledButtonIsDimmedAndIgnoresTaps() {
        int taps = 0;
        QWidget window;
        window.resize(200, 100);
        DButton* button = DButton::add(
            false, [&taps] { ++taps; }, &window);
        button->move(50, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(button->iconOpacity(), DButton::disabledOpacity);
        QVERIFY(!button->hasTap());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(taps, 0);
        // Still a tooltip and the click cursor, and the hover is still tracked.
        QCOMPARE(button->toolTip(), u"add"_s);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        hover(button);
        QTRY_VERIFY(button->hovering());
        QCOMPARE(button->borderColor(), QColor::fromRgba(0xFF565656));

        button->setAction(true, [&taps] { ++taps; });
        QCOMPARE(button->iconOpacity(), 1.0);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(taps, 1);
    }

    void hoverLightsTheBorderInTheAccentColour() {
        SettingsProvider settings;
        settings.setProps({.activeColor = 0xFF11AA22});
        DButton::setSettingsSource(&settings);
        QWidget window;
        window.resize(200, 100);
        DButton* button = DButton::apply([] {}, &window);
        button->move(50, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        hover(button);
        QTRY_VERIFY(button->hovering());
        QCOMPARE(button->borderColor(), QColor::fromRgba(0xFF11AA22));
        // The border is what the button paints at its edge.
        const QImage painted = button->grab().toImage();
        const QColor edge = painted.pixelColor(painted.width() / 2, 0);
        QVERIFY2(edge.green() > edge.red() && edge.green() > edge.blue(),
                 qPrintable(edge.name(QColor::HexArgb)));
        unhover(button);
        QTRY_VERIFY(!button->hovering());
        QCOMPARE(button->borderColor(), QColor::fromRgba(0xFF565656));
    }

    void defaultAccentWithoutDesktopColour() {
        SettingsProvider settings;
        for (SettingsProvider* source : {static_cast<SettingsProvider*>(nullptr), &settings}) {
            DButton::setSettingsSource(source);
            QWidget window;
            window.resize(200, 100);
            DButton* button = DButton::like(
                true, [] {}, &window);
            button->move(50, 30);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            hover(button);
            QTRY_VERIFY(button->hovering());
            QCOMPARE(button->borderColor(), QColor::fromRgba(0xFF0069CC));
        }
    }

    void plainButtonWithoutActionDoesNothing() {
        auto* label = new QLabel(u"x"_s);
        DButton button(34, 34, label);
        QVERIFY(!button.hasTap());
        QCOMPARE(button.child(), label);
        QCOMPARE(label->parentWidget(), &button);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        hover(&button);
        QTRY_VERIFY(button.hovering());
        QCOMPARE(button.borderColor(), QColor::fromRgba(0xFF565656));
    }

    void dropdownBoxTakesNoTapsButItsDropDownOpens() {
        QWidget window;
        window.resize(300, 200);
        auto* box = new QComboBox;
        box->addItems({u"3"_s, u"4"_s, u"5"_s});
        DButton* button = DButton::dropdown(box, 80, &window);
        button->move(20, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(button->width(), 80);
        QCOMPARE(button->height(), 41);
        QCOMPARE(button->child(), box);
        QVERIFY(!button->hasTap());
        QVERIFY(button->toolTip().isEmpty());
        QVERIFY(box->geometry().left() >= 15);
        // The padding to the left of the drop-down belongs to the box: nothing opens there.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2));
        QVERIFY(!box->view()->isVisible());
        hover(button);
        QTRY_VERIFY(button->hovering());
        QCOMPARE(button->borderColor(), QColor::fromRgba(0xFF565656));
        QTest::mouseClick(box, Qt::LeftButton);
        QTRY_VERIFY(box->view()->isVisible());
        box->hidePopup();
    }

    void tooltipsFollowTheLanguage() {
        std::unique_ptr<DButton> button(DButton::logout([] {}));
        QCOMPARE(button->toolTip(), u"sign out"_s);
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(button->toolTip(), u"退出登录"_s);
        Localization::instance().setLocale(SupportedLocale::en);
        QCOMPARE(button->toolTip(), u"sign out"_s);
    }

    void backdropIsTheBlurredWindowBehind() {
        TwoColours window;
        window.resize(200, 100);
        // Centred on the border between red and blue.
        DButton* button = DButton::add(
            true, [] {}, &window);
        button->move(100 - button->width() / 2, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(button->hasBackdrop());
        const QImage painted = button->grab().toImage();
        const int y = painted.height() / 2;
        const QColor left = painted.pixelColor(4, y);
        const QColor right = painted.pixelColor(painted.width() - 5, y);
        // The red side shows through on the left and the blue side on the right...
        QVERIFY2(left.red() > left.blue(), qPrintable(left.name()));
        QVERIFY2(right.blue() > right.red(), qPrintable(right.name()));
        // ...and the blur carries each colour across the border instead of a hard edge: the
        // columns next to the middle mix both, and the mix changes step by step.
        const int middle = painted.width() / 2;
        int mixed = 0;
        for (int x = 4; x < painted.width() - 4; ++x) {
            const QColor c = painted.pixelColor(x, y);
            mixed += c.red() > 40 && c.blue() > 40 ? 1 : 0;
        }
        QVERIFY2(mixed >= 6, qPrintable(QString::number(mixed)));
        const QColor centre = painted.pixelColor(middle, y);
        QVERIFY(centre.red() > 40 && centre.blue() > 40);
        // And none of it is a flat fill.
        QVERIFY(left != right);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

QTEST_MAIN(TestDButton)
#include "tst_dde_button.moc"
