/*
 * Drives DButton the way panels, users and screen readers do: through its factories, real mouse
 * and key events, and the accessibility interface. The helpers at the top send the input and read
 * back painted pixels, and the test slots compare these with what the button reports about itself.
 * The later tests cover FrostedBackdrop, the blurred picture of a window that its buttons share,
 * mostly by counting how often it is rendered. Theme, locale and settle delay are shared by the
 * whole process, so cleanup puts them back after each test. Many effects arrive a moment later,
 * which is why such checks poll with the QTRY macros.
 */
#include "constants.h"
#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "widgets/dde_button.h"
#include "widgets/frosted_backdrop.h"

#include "support/gui_test_environment.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <cstdlib>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A window whose left half is red and right half blue, for looking through a button.
class TwoColours : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), Qt::red);
        // The right half takes what the left one leaves, so no column stays unpainted at odd
        // widths: 201 gives 100 red columns and 101 blue ones.
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::blue);
    }
};

void hover(QWidget* widget) {
    // Only moves the pointer. The widget has to be on screen already, and callers poll hovering()
    // afterwards instead of expecting it at once.
    QTest::mouseMove(widget, widget->rect().center());
}

// The offscreen platform does not report the pointer leaving a child reliably: deliver the
// leave the way the window system would.
void unhover(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    // sendEvent delivers before it returns and does not take the event over, so an event on the
    // stack is fine here; postEvent would need one from the heap.
    QCoreApplication::sendEvent(widget, &leave);
}

QAccessibleInterface* accessible(QWidget* widget) {
    // Qt keeps the interface in its own cache and owns it: callers must not delete it.
    return QAccessible::queryAccessibleInterface(widget);
}

// Whether a screen reader is offered to press the widget.
bool offersPress(QWidget* widget) {
    QAccessibleInterface* iface = accessible(widget);
    // A widget with no interface, or with one that has no actions, counts as not offering a press,
    // so this can be asked of any widget.
    return iface && iface->actionInterface() &&
           iface->actionInterface()->actionNames().contains(
               QAccessibleActionInterface::pressAction());
}

// What a screen reader does to press a button (offered or not). The press shows at once (the
// button goes down) and the tap follows a moment later, as with a real click.
void pressThroughAccessibility(QWidget* widget) {
    // Nothing is checked for null on the way, so the widget must have an action interface. The
    // tests also call this on disabled buttons, which therefore have to keep that interface even
    // though they no longer list the press action.
    accessible(widget)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

bool isDown(QWidget* widget) {
    // The cast is unchecked: pass only widgets that derive from QAbstractButton.
    return static_cast<QAbstractButton*>(widget)->isDown();
}

void applyTheme(BrightnessMode mode, std::optional<QRgb> accent) {
    // The second argument is derived from the mode, so the two cannot contradict each other. With
    // no accent given, the tests expect the lit border in Theme::defaultAccent.
    Theme::apply(Theme::resolve(mode, mode == BrightnessMode::dark, accent));
}

// The colour of the top border's middle as painted.
QColor paintedBorder(QWidget* button) {
    // grab() paints the widget anew into a pixmap, so the result reflects the theme and state of
    // this moment without waiting for a paint event. Row 0 is the upper edge; for an image 25
    // pixels wide the column is 12.
    const QImage painted = button->grab().toImage();
    return painted.pixelColor(painted.width() / 2, 0);
}

bool near(const QColor& painted, QRgb expected) {
    const QColor want = QColor::fromRgba(expected);
    // Up to 24 of difference is accepted in each channel, and alpha is ignored. The accents used
    // in the tests lie much further apart: 0xFF11AA22 and 0xFFAA2211 differ by 153 in red (17
    // against 170) and by 136 in green, so one can't pass for the other.
    return std::abs(painted.red() - want.red()) <= 24 &&
           std::abs(painted.green() - want.green()) <= 24 &&
           std::abs(painted.blue() - want.blue()) <= 24;
}

using Factory = std::function<DButton*(bool enabled, DButton::Action action, QWidget* parent)>;

// Every factory, as a panel calls it; those without an enabled flag ignore it.
const QHash<QString, Factory>& factoryTable() {
    // The keys double as the object names that factories() expects. Two entries are lambdas that
    // drop the flag, because apply and logout take no such argument and would not fit the common
    // signature. Looking up a name that is missing here yields an empty function, and calling that
    // throws, so every factory named in a data table needs an entry.
    static const QHash<QString, Factory> table{
        {u"add"_s, &DButton::add},
        {u"delete"_s, &DButton::delete_},
        {u"duplicate"_s, &DButton::duplicate},
        {u"apply"_s, [](bool, DButton::Action a, QWidget* p) { return DButton::apply(a, p); }},
        {u"paste"_s, &DButton::paste},
        {u"logout"_s, [](bool, DButton::Action a, QWidget* p) { return DButton::logout(a, p); }},
        {u"upload"_s, &DButton::upload},
        {u"download"_s, &DButton::download},
        {u"share"_s, &DButton::share},
        {u"like"_s, &DButton::like},
    };
    return table;
}

// A window with a line edit to start tabbing from and the buttons after it.
struct KeyboardWindow {
    // Has to stay the first member: the initialisers below use its address as parent. It also owns
    // the widgets made there, so the raw pointers next to it are never deleted by hand.
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
    // Each button adds a different amount, so the total tells who was pressed: 11 means first and
    // last once each, and anything from 100 up means the disabled button reacted.
    int taps = 0;
    DButton* first = DButton::add(
        true, [this] { ++taps; }, &window);
    DButton* disabled = DButton::delete_(
        false, [this] { taps += 100; }, &window);
    DButton* last = DButton::apply([this] { taps += 10; }, &window);

    KeyboardWindow() {
        window.resize(300, 100);
        // The positions only keep the widgets apart. Tab follows the order in which they were
        // created: edit, first, disabled, last.
        edit->setGeometry(10, 10, 100, 24);
        first->move(120, 10);
        disabled->move(160, 10);
        last->move(200, 10);
    }
    bool show() {
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window, not just a visible one. Failure is returned
        // rather than asserted, because a QVERIFY in here would leave only this helper; callers
        // wrap the call in QVERIFY themselves.
        if (!QTest::qWaitForWindowActive(&window)) {
            return false;
        }
        // Starts from a known widget in front of the buttons, so the first Tab has one defined
        // target.
        edit->setFocus(Qt::OtherFocusReason);
        return edit->hasFocus();
    }
};

} // namespace

class TestDButton : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Built once for the whole class, unlike an environment made per test, so whatever a test
        // changes stays changed until cleanup undoes it.
        m_env = std::make_unique<GuiTestEnvironment>(
            GuiTestEnvironment::Options{.theme = std::nullopt});
    }

    void cleanup() {
        // Runs after every data row, also after one that failed halfway. Without it, a row that
        // stops between switching to Chinese and back would leave the next one comparing English
        // names with Chinese text, and the very long settle delay of the move test would hold back
        // every later picture.
        FrostedBackdrop::setSettleDelay(FrostedBackdrop::settleMs);
        Localization::instance().setLocale(SupportedLocale::en);
        applyTheme(BrightnessMode::light, std::nullopt);
    }

    void factories_data() {
        // The factory column is both the key into factoryTable() and the object name expected;
        // side stands for the width and the height, since these buttons are square.
        QTest::addColumn<QString>("factory");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("add") << u"add"_s << u"operation.add"_s << u"add"_s << 25 << u"add"_s
                             << u"新增"_s;
        QTest::newRow("delete") << u"delete"_s << u"operation.delete"_s << u"remove"_s << 25
                                << u"delete"_s << u"删除"_s;
        QTest::newRow("duplicate") << u"duplicate"_s << u"operation.duplicate"_s
                                   << u"content_copy"_s << 25 << u"duplicate"_s << u"复制"_s;
        QTest::newRow("apply") << u"apply"_s << u"operation.apply"_s << u"check"_s << 25
                               << u"apply"_s << u"应用"_s;
        QTest::newRow("paste") << u"paste"_s << u"operation.paste"_s << u"content_paste"_s << 25
                               << u"paste"_s << u"粘贴"_s;
        QTest::newRow("logout") << u"logout"_s << u"operation.logout"_s << u"logout"_s << 36
                                << u"sign out"_s << u"退出登录"_s;
        QTest::newRow("upload") << u"upload"_s << u"operation.upload"_s << u"cloud_upload"_s << 36
                                << u"upload"_s << u"上传"_s;
        QTest::newRow("download") << u"download"_s << u"operation.download"_s << u"download"_s << 25
                                  << u"download"_s << u"下载"_s;
        QTest::newRow("share") << u"share"_s << u"operation.share"_s << u"share"_s << 25
                               << u"share to market"_s << u"分享到市场"_s;
        QTest::newRow("like") << u"like"_s << u"operation.like"_s << u"thumb_up"_s << 25
                              << u"like"_s << u"点赞"_s;
    }

    // Look, texts in both languages, and the three ways to tap: pointer, keyboard, screen reader.
    void factories() {
        QFETCH(QString, factory);
        QFETCH(QString, key);
        QFETCH(QString, icon);
        QFETCH(int, side);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // Declared before the window so that it outlives the button, whose action holds a
        // reference to it.
        int taps = 0;
        QWidget window;
        window.resize(200, 100);
        DButton* button = factoryTable().value(factory)(
            true, [&taps] { ++taps; }, &window);
        button->move(50, 30);
        QCOMPARE(button->objectName(), factory);
        QCOMPARE(button->tooltipKey(), key);
        QCOMPARE(button->iconName(), icon);
        QCOMPARE(button->width(), side);
        QCOMPARE(button->height(), side);
        QCOMPARE(button->sizeHint(), QSize(side, side));
        QVERIFY(button->isEnabled());
        QVERIFY(button->hasTap());
        QCOMPARE(button->iconOpacity(), 1.0);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(button->focusPolicy(), Qt::StrongFocus);

        QAccessibleInterface* iface = accessible(button);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(button->toolTip(), english);
        QCOMPARE(iface->text(QAccessible::Name), english);
        // The button and its interface stay the same objects across the switch, so both texts must
        // follow the locale by themselves. Switching back shows that it works in both directions.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(button->toolTip(), chinese);
        QCOMPARE(iface->text(QAccessible::Name), chinese);
        Localization::instance().setLocale(SupportedLocale::en);
        QCOMPARE(iface->text(QAccessible::Name), english);

        // The checks so far need no visible window; the input below does.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(button, Qt::LeftButton);
        // The counter runs on through all three ways to tap. Mouse and key events are handled
        // before the call returns, so 1 and 2 can be compared directly, while the accessible press
        // taps later and has to be polled for.
        QCOMPARE(taps, 1);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(taps, 2);
        QVERIFY(offersPress(button));
        pressThroughAccessibility(button);
        QTRY_COMPARE(taps, 3);
    }

    void disabledFactoriesDoNothing_data() {
        QTest::addColumn<QString>("factory");
        QTest::addColumn<bool>("hasFlag");
        // These eight take the enabled flag, so passing false must really disable them.
        for (const QString& name : {u"add"_s, u"delete"_s, u"duplicate"_s, u"paste"_s, u"upload"_s,
                                    u"download"_s, u"share"_s, u"like"_s}) {
            QTest::newRow(qPrintable(name)) << name << true;
        }
        // Always enabled: the flag means nothing to them.
        QTest::newRow("apply") << u"apply"_s << false;
        QTest::newRow("logout") << u"logout"_s << false;
    }

    void disabledFactoriesDoNothing() {
        QFETCH(QString, factory);
        QFETCH(bool, hasFlag);
        int taps = 0;
        QWidget window;
        window.resize(200, 100);
        DButton* button = factoryTable().value(factory)(
            false, [&taps] { ++taps; }, &window);
        button->move(50, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Every row passes false. A button with the flag ends up disabled, while apply and logout
        // stay enabled, so the same steps must have the opposite outcome for them.
        QCOMPARE(button->isEnabled(), !hasFlag);
        QCOMPARE(button->iconOpacity(), hasFlag ? DButton::disabledOpacity : 1.0);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(offersPress(button), !hasFlag);
        // Pressed even where no press is offered, since an assistive tool may call the action
        // without asking first.
        pressThroughAccessibility(button);
        // Has to be read right after the press: a working button is down only until its tap
        // follows.
        QCOMPARE(isDown(button), !hasFlag);
        if (hasFlag) {
            // The tap of an accessible press comes late, so a count of 0 at this point proves
            // little about that press. The check above, that the button did not go down, is what
            // shows it was refused.
            QCOMPARE(taps, 0);
            // Still named and still a button to screen readers.
            QCOMPARE(accessible(button)->role(), QAccessible::Button);
            QVERIFY(accessible(button)->state().disabled);
            QCOMPARE(accessible(button)->text(QAccessible::Name), button->toolTip());
        } else {
            // Four inputs were sent: the click, Space, Return and the accessible press. The first
            // three are counted already and the last is still on its way.
            QTRY_COMPARE(taps, 4);
        }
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
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->iconOpacity(), DButton::disabledOpacity);
        QVERIFY(!button->hasTap());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(taps, 0);
        // Still a tooltip and the click cursor, and the hover is still tracked.
        QCOMPARE(button->toolTip(), u"add"_s);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        hover(button);
        QTRY_VERIFY(button->hovering());
        // Hovered without a tap to offer, the border takes this grey instead of the accent. The
        // plain button and the drop-down box further down are held to the same value.
        QCOMPARE(button->borderColor(), QColor::fromRgba(0xFF565656));

        // Enables the same button in place. The pointer has not left it, so the border must turn
        // to the accent without a new hover.
        button->setAction(true, [&taps] { ++taps; });
        QVERIFY(button->isEnabled());
        QCOMPARE(button->iconOpacity(), 1.0);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(taps, 1);
        QCOMPARE(button->borderColor(), QColor::fromRgba(Theme::defaultAccent));

        // A disabled panel disables its buttons too.
        window.setEnabled(false);
        // The button was not touched itself; Qt passes the disabled state of a parent on to its
        // children. The action has to survive this, because enabling the window again must bring
        // the tap back without another setAction.
        QVERIFY(!button->hasTap());
        QCOMPARE(button->iconOpacity(), DButton::disabledOpacity);
        QVERIFY(!offersPress(button));
        pressThroughAccessibility(button);
        QVERIFY(!isDown(button));
        QCOMPARE(taps, 1);
        window.setEnabled(true);
        QVERIFY(button->hasTap());
    }

    void keysPressTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("taps");
        // The expected total is 1 and not just above zero, as it also shows that the other two
        // buttons stayed out of it: they would add 100 and 10.
        QTest::newRow("space") << int(Qt::Key_Space) << 1;
        QTest::newRow("return") << int(Qt::Key_Return) << 1;
        QTest::newRow("enter (keypad)") << int(Qt::Key_Enter) << 1;
        QTest::newRow("other key") << int(Qt::Key_A) << 0;
    }

    void keysPressTheFocusedButton() {
        QFETCH(int, key);
        QFETCH(int, taps);
        KeyboardWindow w;
        QVERIFY(w.show());
        QTest::keyClick(&w.window, Qt::Key_Tab);
        QVERIFY(w.first->hasFocus());
        // Sent to whatever holds the focus, as a real keyboard does, and not to the button by
        // name.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(w.taps, taps);
        // Neither a press nor an ignored key may move the focus away.
        QVERIFY(w.first->hasFocus());
    }

    // Tab walks the enabled buttons only, and the keyboard's focus shows as the lit border.
    void tabReachesEnabledButtonsAndShowsTheFocus() {
        // An accent that differs from the default one, so a border in this colour can only come
        // from the theme set here.
        applyTheme(BrightnessMode::light, 0xFF11AA22);
        KeyboardWindow w;
        QVERIFY(w.show());
        QVERIFY(!w.first->showsFocus());
        QCOMPARE(w.first->borderColor(), QColor::fromRgba(DButton::idleBorder));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(w.first->hasFocus());
        QVERIFY(w.first->showsFocus());
        QCOMPARE(w.first->borderColor(), QColor::fromRgba(0xFF11AA22));
        QVERIFY(near(paintedBorder(w.first), 0xFF11AA22));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(w.last->hasFocus(), "the disabled button is no stop");
        QCOMPARE(w.first->borderColor(), QColor::fromRgba(DButton::idleBorder));
        QCOMPARE(w.last->borderColor(), QColor::fromRgba(0xFF11AA22));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Exactly 10: only the last button was pressed. Going back and pressing the first one then
        // makes 11, and a stray press of the disabled button would have shown up as 100 more.
        QCOMPARE(w.taps, 10);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(w.first->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(w.taps, 11);

        // A focused button that gets disabled hands the focus on.
        w.first->setAction(false, {});
        QVERIFY(!w.first->hasFocus());

        // Focus that came by a click is not marked: the pointer shows where it is anyway.
        QTest::mouseClick(w.last, Qt::LeftButton);
        // The click does move the focus, so the next check is about how the focus is shown and not
        // about whether it is there.
        QVERIFY(w.last->hasFocus());
        QVERIFY(!w.last->showsFocus());
    }

    void hoverLightsTheBorderInTheThemesAccent_data() {
        // The mode travels as an int and is cast back in the test. The accent needs a flag beside
        // it because a colour column can't be empty: in the rows without a desktop accent the 0 is
        // a filler that is never used.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("desktopAccent");
        QTest::addColumn<QRgb>("accent");
        QTest::addColumn<QRgb>("lit");
        QTest::newRow("light, desktop accent")
            << int(BrightnessMode::light) << true << QRgb(0xFF11AA22) << QRgb(0xFF11AA22);
        QTest::newRow("dark, desktop accent")
            << int(BrightnessMode::dark) << true << QRgb(0xFFAA2211) << QRgb(0xFFAA2211);
        QTest::newRow("no desktop accent")
            << int(BrightnessMode::light) << false << QRgb(0) << QRgb(0xFF0069CC);
        QTest::newRow("dark, no desktop accent")
            << int(BrightnessMode::dark) << false << QRgb(0) << QRgb(0xFF0069CC);
    }

    void hoverLightsTheBorderInTheThemesAccent() {
        QFETCH(int, mode);
        QFETCH(bool, desktopAccent);
        QFETCH(QRgb, accent);
        QFETCH(QRgb, lit);
        // With the flag off the accent column is dropped and the theme gets none, so for the row
        // "no desktop accent" the lit colour is 0xFF0069CC, the same in light and dark mode.
        applyTheme(BrightnessMode(mode), desktopAccent ? std::optional(accent) : std::nullopt);
        QWidget window;
        window.resize(200, 100);
        DButton* button = DButton::apply([] {}, &window);
        button->move(50, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        hover(button);
        QTRY_VERIFY(button->hovering());
        QCOMPARE(button->borderColor(), QColor::fromRgba(lit));
        // The border is what the button paints at its edge.
        QVERIFY2(near(paintedBorder(button), lit),
                 qPrintable(paintedBorder(button).name(QColor::HexArgb)));
        unhover(button);
        QTRY_VERIFY(!button->hovering());
        QCOMPARE(button->borderColor(), QColor::fromRgba(DButton::idleBorder));
    }

    // The accent is read where it is drawn: a new desktop accent shows on the next paint.
    void borderFollowsAThemeChange() {
        applyTheme(BrightnessMode::light, 0xFF11AA22);
        QWidget window;
        window.resize(200, 100);
        DButton* button = DButton::like(
            true, [] {}, &window);
        button->move(50, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        hover(button);
        QTRY_VERIFY(button->hovering());
        QVERIFY(near(paintedBorder(button), 0xFF11AA22));
        applyTheme(BrightnessMode::dark, 0xFFAA2211);
        // The pointer has not moved, so the theme is the only thing that changed. The reported
        // colour must follow at once, and the grab below must paint it.
        QCOMPARE(button->borderColor(), QColor::fromRgba(0xFFAA2211));
        QVERIFY(near(paintedBorder(button), 0xFFAA2211));
    }

    void plainButtonWithoutActionDoesNothing() {
        auto* label = new QLabel(u"x"_s);
        // The label is made without a parent and handed over: the button becomes its parent, as
        // checked below, and so deletes it. The button itself sits on the stack and has no parent.
        DButton button(34, 34, label);
        QVERIFY(!button.hasTap());
        QCOMPARE(button.child(), label);
        QCOMPARE(label->parentWidget(), &button);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        // Offering a press and having a tap are separate things. This button is enabled, so a
        // screen reader may press it, though hasTap() is false; the press must then simply run
        // nothing.
        QVERIFY(offersPress(&button));
        pressThroughAccessibility(&button);
        hover(&button);
        QTRY_VERIFY(button.hovering());
        QCOMPARE(button.borderColor(), QColor::fromRgba(0xFF565656));
        // A button that is a window of its own has nothing behind it to blur.
        QVERIFY(!FrostedBackdrop::find(&button));
        QVERIFY(!button.hasBackdrop());
    }

    void anActionThatFailsDoesNotEscape() {
        int runs = 0;
        // Without a parent nobody else deletes the button, hence the unique_ptr.
        std::unique_ptr<DButton> button(DButton::add(true, [&runs] {
            ++runs;
            throw std::runtime_error("no room");
        }));
        button->click();
        // The second click shows that the button is still usable after the first failure. An
        // exception that got out of click() would end the test before the count is compared.
        button->click();
        QCOMPARE(runs, 2);
    }

    void buttonsWithoutTooltipAreNamedByKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("local manager's close chevron")
            << u"local_manager.close_panel"_s << u"close local scheme management"_s
            << u"关闭本地方案管理"_s;
        QTest::newRow("editor opens the local manager")
            << u"gesture_editor.open_local_manager"_s << u"open local scheme management"_s
            << u"打开本地方案管理"_s;
        QTest::newRow("editor opens the market")
            << u"gesture_editor.open_market_or_me"_s << u"open the scheme market and my schemes"_s
            << u"打开方案市场与我的方案"_s;
        QTest::newRow("market's close chevron")
            << u"market.close_panel"_s << u"close the scheme market and my schemes"_s
            << u"关闭方案市场与我的方案"_s;
        QTest::newRow("market's switch") << u"market.switch_market_or_me"_s
                                         << u"switch between the scheme market and my schemes"_s
                                         << u"在方案市场与我的方案之间切换"_s;
    }

    void buttonsWithoutTooltipAreNamedByKey() {
        QFETCH(QString, key);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        int taps = 0;
        std::unique_ptr<DButton> button(
            DButton::withIcon(u"chevron_left"_s, 20, 34, 34, QString(), true, [&taps] { ++taps; }));
        // With neither a tooltip nor a name key the accessible name is empty. This is the state
        // the key set next has to repair, and it must do so without making a tooltip appear.
        QVERIFY(accessible(button.get())->text(QAccessible::Name).isEmpty());
        button->setAccessibleNameKey(key);
        QCOMPARE(button->accessibleNameKey(), key);
        QVERIFY(button->toolTip().isEmpty());
        // Fetched once and kept across the locale changes, so the name has to be looked up at each
        // query and not stored when the key is set.
        QAccessibleInterface* iface = accessible(button.get());
        QCOMPARE(iface->role(), QAccessible::Button);
        QCOMPARE(iface->text(QAccessible::Name), english);
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(iface->text(QAccessible::Name), chinese);
        Localization::instance().setLocale(SupportedLocale::en);
        QCOMPARE(iface->text(QAccessible::Name), english);
        // Nothing was shown on screen: the accessible press works without a visible window.
        QVERIFY(offersPress(button.get()));
        pressThroughAccessibility(button.get());
        QTRY_COMPARE(taps, 1);
    }

    // Screen readers find every button of a window by walking its tree.
    void screenReadersFindEveryButtonOfAWindow() {
        QWidget window;
        window.resize(300, 100);
        DButton::add(
            true, [] {}, &window)
            ->move(10, 10);
        // Disabled on purpose: it has to turn up in the walk all the same.
        DButton::delete_(
            false, [] {}, &window)
            ->move(50, 10);
        DButton* chevron = DButton::withIcon(
            u"chevron_left"_s, 20, 34, 34, QString(), true, [] {}, &window);
        chevron->setAccessibleNameKey(u"local_manager.close_panel"_s);
        chevron->move(90, 10);
        auto* box = new QComboBox;
        box->addItems({u"3"_s, u"4"_s});
        DButton::dropdown(box, 80, &window)->move(140, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QStringList names;
        // A std::function, because the lambda calls itself through the captured name. It visits a
        // node first and then its children, and goes on below a button as well.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            if (node->role() == QAccessible::Button) {
                names << node->text(QAccessible::Name);
            }
            for (int i = 0; i < node->childCount(); ++i) {
                walk(node->child(i));
            }
        };
        walk(accessible(&window));
        // Sorted so that the comparison does not depend on the order in which the tree lists the
        // children.
        names.sort();
        // Three names for four widgets: the drop-down's box reports itself as a group and its
        // content as a combo box, so neither counts as a button.
        QCOMPARE(names, QStringList({u"add"_s, u"close local scheme management"_s, u"delete"_s}));
    }

    void dropdownBoxTakesNoTapsButItsDropDownOpens() {
        QWidget window;
        window.resize(300, 200);
        // Made without a parent and passed to the button as its content, the same as the label of
        // the plain button.
        auto* box = new QComboBox;
        box->addItems({u"3"_s, u"4"_s, u"5"_s});
        DButton* button = DButton::dropdown(box, 80, &window);
        button->move(20, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(button->width(), 80);
        QCOMPARE(button->height(), 41);
        QCOMPARE(button->child(), box);
        QVERIFY(button->isDropdown());
        QVERIFY(!button->hasTap());
        QVERIFY(button->toolTip().isEmpty());
        // The drop-down starts at least 15 pixels in, so the click at x = 5 further down is sure
        // to land on the padding.
        QVERIFY(box->geometry().left() >= 15);
        // The drop-down is the focus stop and the control screen readers see; its box is a group.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        // The two focus policies belong together: were both focusable, Tab would stop twice on
        // what is one control to the user.
        QVERIFY(box->focusPolicy() != Qt::NoFocus);
        QCOMPARE(accessible(button)->role(), QAccessible::Grouping);
        QCOMPARE(accessible(box)->role(), QAccessible::ComboBox);
        // The padding to the left of the drop-down belongs to the box: nothing opens there.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2));
        QVERIFY(!box->view()->isVisible());
        hover(button);
        QTRY_VERIFY(button->hovering());
        QCOMPARE(button->borderColor(), QColor::fromRgba(0xFF565656));
        QTest::mouseClick(box, Qt::LeftButton);
        QTRY_VERIFY(box->view()->isVisible());
        // Closes the popup so that it is not left open when the window is destroyed.
        box->hidePopup();
    }

    void backdropIsTheBlurredWindowBehind() {
        TwoColours window;
        window.resize(200, 100);
        // Centred on the border between red and blue.
        DButton* button = DButton::add(
            true, [] {}, &window);
        // The button is 25 wide, so it sits at x = 100 - 12 = 88 and covers the columns 88 to 112.
        // The edge between the colours at 100 then falls on its own column 12, which is also the
        // middle computed below.
        button->move(100 - button->width() / 2, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(button->hasBackdrop());
        const QImage painted = button->grab().toImage();
        const int y = painted.height() / 2;
        // A few pixels in from the side, to keep clear of the button's own border: for a width of
        // 25 these are the columns 4 and 20.
        const QColor left = painted.pixelColor(4, y);
        const QColor right = painted.pixelColor(painted.width() - 5, y);
        // The red side shows through on the left and the blue side on the right...
        QVERIFY2(left.red() > left.blue(), qPrintable(left.name()));
        QVERIFY2(right.blue() > right.red(), qPrintable(right.name()));
        // ...and the blur carries each colour across the border instead of a hard edge: the
        // columns next to the middle mix both, and the mix changes step by step.
        const int middle = painted.width() / 2;
        int mixed = 0;
        // Counts the columns in which red and blue are both above 40. At a width of 25 the loop
        // looks at 17 columns, 4 to 20, and at least 6 of them must be mixed.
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

    // One picture per window, rendered once for all its buttons.
    void buttonsOfAWindowShareOneBackdrop() {
        TwoColours window;
        window.resize(200, 100);
        DButton* first = plainButton(&window);
        DButton* second = plainButton(&window);
        first->move(20, 40);
        second->move(150, 40);
        // find() only looks a backdrop up, and there is none as long as the window has not been
        // shown.
        QVERIFY(!FrostedBackdrop::find(&window));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(first->hasBackdrop() && second->hasBackdrop());
        const QList<FrostedBackdrop*> backdrops =
            window.findChildren<FrostedBackdrop*>(QString(), Qt::FindChildrenRecursively);
        // The backdrop is a child of the window, so searching the window's children finds any
        // second one that a button might have made for itself.
        QCOMPARE(backdrops.size(), 1);
        QCOMPARE(FrostedBackdrop::of(first), backdrops.front());
        QCOMPARE(FrostedBackdrop::of(second), backdrops.front());
        QCOMPARE(backdrops.front()->renderCount(), 1);
        // Each button shows its own slice of it.
        QVERIFY(paintedCentre(first).red() > paintedCentre(first).blue());
        QVERIFY(paintedCentre(second).blue() > paintedCentre(second).red());

        // Another window has a picture of its own.
        TwoColours other;
        other.resize(200, 100);
        DButton* third = plainButton(&other);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTRY_VERIFY(third->hasBackdrop());
        QVERIFY(FrostedBackdrop::of(third) != backdrops.front());
        // Showing the other window must not have caused a new picture for the first one.
        QCOMPARE(backdrops.front()->renderCount(), 1);
    }

    // A moved button draws its new slice from the picture there is; the window is rendered
    // again only once, after the moves have stopped.
    void movingAButtonDoesNotRenderTheWindow() {
        TwoColours window;
        window.resize(200, 100);
        DButton* button = plainButton(&window);
        button->move(20, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(button->hasBackdrop());
        FrostedBackdrop* backdrop = FrostedBackdrop::of(button);
        QCOMPARE(backdrop->renderCount(), 1);
        QVERIFY(paintedCentre(button).red() > paintedCentre(button).blue());

        // Moves that never come to rest (a very long pause before the new picture)...
        FrostedBackdrop::setSettleDelay(3600 * 1000);
        // Goes through 30, 60, 90, 120 and 150. Events are processed after each step, so a picture
        // rendered on account of a move would have its chance to show up in the count.
        for (int x = 30; x <= 150; x += 30) {
            button->move(x, 40);
            QCoreApplication::processEvents();
            QCOMPARE(backdrop->renderCount(), 1);
        }
        // ...leave the button over the blue half, showing blue without a new picture.
        const QColor moved = paintedCentre(button);
        // The last stop at 150 puts the middle at 165, well past the edge at 100. The button
        // started out over red, so a slice that did not follow it would still be red.
        QVERIFY2(moved.blue() > moved.red(), qPrintable(moved.name()));
        QCOMPARE(backdrop->renderCount(), 1);
        // Once they rest, one picture for all of them.
        FrostedBackdrop::setSettleDelay(0);
        // One more move, now with the short delay. Six moves were made in all and the count may
        // only go from 1 to 2.
        button->move(160, 40);
        QTRY_COMPARE(backdrop->renderCount(), 2);
    }

    void changesBehindTheButtonsRenderTheWindowAgain_data() {
        // Each row name says what happens behind the buttons; the value picks the branch in the
        // test.
        QTest::addColumn<QString>("change");
        QTest::newRow("window resized") << u"resize"_s;
        QTest::newRow("theme changed") << u"theme"_s;
        QTest::newRow("a button appears") << u"show"_s;
        QTest::newRow("an overlay goes away") << u"overlay"_s;
    }

    void changesBehindTheButtonsRenderTheWindowAgain() {
        QFETCH(QString, change);
        TwoColours window;
        window.resize(200, 100);
        DButton* button = DButton::add(
            true, [] {}, &window);
        button->move(20, 40);
        DButton* later = DButton::like(
            true, [] {}, &window);
        later->move(100, 40);
        // Hidden until the "show" row needs it, so its appearing is a change of its own and not
        // part of the first picture.
        later->hide();
        auto* overlay = new QLabel(u"toast"_s, &window);
        overlay->move(10, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(button->hasBackdrop());
        FrostedBackdrop* backdrop = FrostedBackdrop::of(button);
        // The starting point for every row: however many widgets the window holds, showing it
        // costs one picture.
        QCOMPARE(backdrop->renderCount(), 1);
        if (change == u"resize"_s) {
            window.resize(260, 120);
        } else if (change == u"theme"_s) {
            applyTheme(BrightnessMode::dark, std::nullopt);
        } else if (change == u"show"_s) {
            later->show();
        } else {
            // Deleting a child directly is allowed in Qt: it takes itself out of its parent first,
            // so the window will not delete it again.
            delete overlay;
        }
        QTRY_COMPARE(backdrop->renderCount(), 2);
        // Holds in every row, also where the second button is still hidden: the backdrop belongs
        // to the window and not to the button that is visible.
        QCOMPARE(FrostedBackdrop::of(later), backdrop);
    }

    // A real button as an item view's index widget: placed by the view, in the window's one
    // picture, and pressed like any other.
    void buttonAsAnIndexWidget() {
        QWidget window;
        window.resize(300, 200);
        auto* view = new QTableView(&window);
        view->setGeometry(0, 0, 300, 200);
        QStandardItemModel model(3, 2);
        view->setModel(&model);
        int taps = 0;
        // Made without a parent, since setIndexWidget hands it to the view, which places and
        // deletes it.
        DButton* button = DButton::download(true, [&taps] { ++taps; });
        // Must come after setModel: Qt ignores an index widget whose index does not belong to the
        // view's current model.
        view->setIndexWidget(model.index(1, 1), button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(button->window(), &window);
        QTRY_VERIFY(button->hasBackdrop());
        // A widget deep inside the view still has to use the backdrop of the top-level window, not
        // one made for the view.
        QCOMPARE(FrostedBackdrop::of(button), FrostedBackdrop::find(&window));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(taps, 1);
        QVERIFY(offersPress(button));
        pressThroughAccessibility(button);
        QTRY_COMPARE(taps, 2);
    }

    // The look alone, as an item delegate paints it into a cell.
    void delegatesPaintTheLook_data() {
        QTest::addColumn<bool>("lit");
        QTest::addColumn<QRgb>("border");
        QTest::newRow("lit") << true << QRgb(0xFF11AA22);
        // The idle border doesn't depend on the accent, which the test sets for both rows.
        QTest::newRow("idle") << false << QRgb(DButton::idleBorder);
    }

    void delegatesPaintTheLook() {
        QFETCH(bool, lit);
        QFETCH(QRgb, border);
        applyTheme(BrightnessMode::light, 0xFF11AA22);
        TwoColours window;
        window.resize(200, 100);
        auto* host = new QWidget(&window);
        host->setGeometry(0, 0, 200, 100);
        // Not examined itself. It is here so that the window gets a backdrop, and waiting for it
        // makes sure there is a picture before the look is painted.
        DButton* button = DButton::add(
            true, [] {}, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(button->hasBackdrop());
        QImage cell(40, 30, QImage::Format_ARGB32_Premultiplied);
        // Starts out empty, so the high alpha checked at the end can only come from what paintLook
        // put there.
        cell.fill(Qt::transparent);
        {
            // The block ends the painter before the pixels of the image are read.
            QPainter painter(&cell);
            DButton::paintLook(painter, QRectF(cell.rect()), host, false, lit);
        }
        QVERIFY(near(cell.pixelColor(cell.width() / 2, 0), border));
        // The inside shows the blurred window (here its red half).
        const QColor inside = cell.pixelColor(cell.width() / 2, cell.height() / 2);
        QVERIFY2(inside.alpha() > 200 && inside.red() > inside.blue(),
                 qPrintable(inside.name(QColor::HexArgb)));
    }

private:
    // Without an icon, so that its middle shows only glass.
    static DButton* plainButton(QWidget* parent) {
        // The action does nothing but makes this a button that can be tapped. The parent owns the
        // result, so callers never delete it.
        return new DButton(
            30, 30, nullptr, [] {}, std::nullopt, parent);
    }

    static QColor paintedCentre(DButton* button) {
        // Painted afresh on each call, so after a move it returns the slice at the new place.
        const QImage painted = button->grab().toImage();
        return painted.pixelColor(painted.width() / 2, painted.height() / 2);
    }

    // QTEST_MAIN makes the test object after the application object, so the environment is torn
    // down while the application still exists.
    std::unique_ptr<GuiTestEnvironment> m_env;
};

// The include below is needed because the class with Q_OBJECT lives in a source file: its
// generated code has to be compiled in here, after the class is declared.
QTEST_MAIN(TestDButton)
#include "tst_dde_button.moc"
