#include "themes/theme.h"
#include "utils/notificator.h"
#include "widgets/toast.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

class TstToast : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Installed once for the whole run; from then on Notificator's static calls end in Toast
        // widgets.
        Notificator::setToastImpl(std::make_shared<ToastImplQt>());
        // Short but real animations: the sequence is the same, the test just does not wait 3.6 s.
        Toast::setTimingForTesting(20, 60);
    }

    void init() {
        // The theme is global, so this also undoes the dark one applied by
        // darkThemeColoursTheCardAndCircle().
        Theme::apply(Theme::light());
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        auto* layout = new QVBoxLayout(m_window.get());
        // The layout makes this a child of the window, which then deletes it. notify() passes this
        // inner widget, so a toast has to find the window by itself.
        m_inner = new QWidget;
        layout->addWidget(m_inner);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Toasts are children of the window, so those still showing are deleted here and do not reach
    // the next test.
    void cleanup() { m_window.reset(); }

    void iconBackgroundRule_data() {
        QTest::addColumn<QColor>("kindColor");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<float>("expectedLightness");

        // HSL lightness is the mean of the largest and smallest channel. For 2F9449 that is (148 +
        // 47) / 2 / 255, about 0.38, so the dark row expects about 0.78 and the light row about
        // 0.48.
        const auto lightnessOf = [](QRgb rgb) { return QColor::fromRgba(rgb).lightnessF(); };
        const float green = lightnessOf(0xFF2F9449);
        const float red = lightnessOf(0xFFE43837);
        const float blue = lightnessOf(0xFF4E5CB9);
        QTest::newRow("success, dark") << QColor::fromRgba(0xFF2F9449) << true << green + 0.4F;
        QTest::newRow("success, light") << QColor::fromRgba(0xFF2F9449) << false << green + 0.1F;
        // Red starts at about 0.55 and reaches about 0.95, still below the cap of 1.
        QTest::newRow("error, dark")
            << QColor::fromRgba(0xFFE43837) << true << std::min(red + 0.4F, 1.0F);
        QTest::newRow("error, light") << QColor::fromRgba(0xFFE43837) << false << red + 0.1F;
        QTest::newRow("info, dark") << QColor::fromRgba(0xFF4E5CB9) << true << blue + 0.4F;
        // Here the cap takes effect: F0 is about 0.94, and adding 0.4 would give 1.34, so the
        // expected result is pure white.
        QTest::newRow("near white, dark") << QColor::fromRgba(0xFFF0F0F0) << true << 1.0F;
        // Same colour as the success rows but with alpha 0x80; lightness must change as before
        // while the alpha passes through.
        QTest::newRow("translucent, light")
            << QColor::fromRgba(0x802F9449) << false << green + 0.1F;
    }

    void iconBackgroundRule() {
        QFETCH(QColor, kindColor);
        QFETCH(bool, dark);
        QFETCH(float, expectedLightness);
        const QColor result = Toast::iconBackgroundColor(kindColor, dark);
        QVERIFY(result.isValid());
        // The tolerance covers rounding when a colour is converted between RGB and HSL.
        QVERIFY2(
            std::abs(result.lightnessF() - expectedLightness) < 0.01F,
            qPrintable(
                u"lightness %1, expected %2"_s.arg(result.lightnessF()).arg(expectedLightness)));
        QCOMPARE(result.alpha(), kindColor.alpha());
        if (result.lightnessF() < 0.99F) {
            // Hue and saturation are only meaningful below white.
            QVERIFY(std::abs(result.hslHueF() - kindColor.hslHueF()) < 0.01F);
            QVERIFY(std::abs(result.hslSaturationF() - kindColor.hslSaturationF()) < 0.02F);
        } else {
            // Reached by the near white row; the red dark row, at about 0.95, still has its hue
            // compared.
            QCOMPARE(result.rgb(), QColor(Qt::white).rgb());
        }
    }

    void kindsHaveTheirColourAndIcon_data() {
        QTest::addColumn<Toast::Kind>("kind");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<QString>("icon");
        QTest::newRow("error") << Toast::Kind::error << QRgb(0xFFE43837) << u"error"_s;
        QTest::newRow("success") << Toast::Kind::success << QRgb(0xFF2F9449) << u"check_circle"_s;
        QTest::newRow("info") << Toast::Kind::info << QRgb(0xFF4E5CB9) << u"info"_s;
    }

    void kindsHaveTheirColourAndIcon() {
        QFETCH(Toast::Kind, kind);
        QFETCH(QRgb, colour);
        QFETCH(QString, icon);
        // Compared with rgba(), so the kind colours must be fully opaque as well.
        QCOMPARE(Toast::kindColor(kind).rgba(), colour);
        QCOMPARE(Toast::iconName(kind), icon);
    }

    void notificatorPicksTheKind() {
        // The toasts pile up in one window during this test; each check still sees its own,
        // because notify() returns the last child.
        QCOMPARE(notify(Toast::Kind::error, u"e"_s)->kind(), Toast::Kind::error);
        QCOMPARE(notify(Toast::Kind::success, u"s"_s)->kind(), Toast::Kind::success);
        QCOMPARE(notify(Toast::Kind::info, u"i"_s)->kind(), Toast::Kind::info);
    }

    void withoutDescriptionOnlyTheBoldTitle() {
        Toast* toast = notify(Toast::Kind::success, u"Apply success"_s);
        // Placed over the whole window, not inside the widget that asked.
        QCOMPARE(toast->parentWidget(), m_window.get());
        auto* title = toast->findChild<QLabel*>(u"toastTitle"_s);
        QVERIFY(title);
        QCOMPARE(title->text(), u"Apply success"_s);
        QCOMPARE(title->font().weight(), QFont::Bold);
        QCOMPARE(int(title->font().weight()), 700);
        // Without a description the label must not exist at all; an empty or hidden one would
        // still be found here.
        QVERIFY(!toast->findChild<QLabel*>(u"toastDescription"_s));
        QVERIFY(toast->findChild<QToolButton*>(u"toastClose"_s));
        QVERIFY(toast->findChild<QLabel*>(u"toastIcon"_s));
    }

    void descriptionInPlainWeight() {
        Toast* toast = notify(Toast::Kind::error, u"Login failed"_s, u"Please check"_s);
        auto* description = toast->findChild<QLabel*>(u"toastDescription"_s);
        QVERIFY(description);
        QCOMPARE(description->text(), u"Please check"_s);
        QVERIFY(description->font().weight() < QFont::Bold);
        // Title and description share one size, so weight is what sets them apart.
        QCOMPARE(description->font().pixelSize(),
                 toast->findChild<QLabel*>(u"toastTitle"_s)->font().pixelSize());
    }

    void darkThemeColoursTheCardAndCircle() {
        // Applied before the toast is created, so the toast is built under the dark theme.
        Theme::apply(Theme::darkTheme());
        Toast* toast = notify(Toast::Kind::success, u"Done"_s);
        QCOMPARE(toast->iconBackground(),
                 Toast::iconBackgroundColor(QColor::fromRgba(0xFF2F9449), true));
        // Waits for the slide to end, so the grabs below show the toast at rest.
        QTRY_COMPARE(toast->y(), 16);
        const QImage card = toast->grab().toImage();
        // Inside the rounded card, left of the close button and above the texts.
        QCOMPARE(card.pixelColor(card.width() / 2, 5).rgb(), QColor::fromRgba(0xFF282828).rgb());
        const QImage icon = toast->findChild<QLabel*>(u"toastIcon"_s)->grab().toImage();
        // Left edge of the circle, outside the glyph.
        QCOMPARE(icon.pixelColor(3, icon.height() / 2).rgb(), toast->iconBackground().rgb());
    }

    void slidesInStaysAndRemovesItself() {
        // The toast deletes itself, and QPointer turns null when that happens; a plain pointer
        // would dangle in the last check.
        QPointer<Toast> toast = notify(Toast::Kind::info, u"Hello"_s);
        // Starts above the window and comes down; centred horizontally.
        QVERIFY(toast->y() < 16);
        QTRY_COMPARE(toast->y(), 16);
        // Integer division, as in the widget: in an 800 wide window a 301 wide toast sits at x =
        // 249.
        QCOMPARE(toast->x(), (m_window->width() - toast->width()) / 2);
        QTRY_VERIFY(toast.isNull());
    }

    void closeButtonDismisses() {
        // A stay of 60 s is far longer than QTRY_VERIFY waits by default, so the toast can only
        // vanish in time because of the click.
        Toast::setTimingForTesting(20, 60000);
        QPointer<Toast> toast = notify(Toast::Kind::info, u"Hello"_s);
        QTRY_COMPARE(toast->y(), 16);
        QTest::mouseClick(toast->findChild<QToolButton*>(u"toastClose"_s), Qt::LeftButton);
        QTRY_VERIFY(toast.isNull());
        // Puts the short timing back, since the setting outlives this test.
        Toast::setTimingForTesting(20, 60);
    }

    void severalToastsStack() {
        // Both toasts have to stay until the test dismisses one, so running out of time must not
        // remove either.
        Toast::setTimingForTesting(20, 60000);
        QPointer<Toast> first = notify(Toast::Kind::info, u"first"_s);
        QPointer<Toast> second = notify(Toast::Kind::error, u"second"_s, u"details"_s);
        QTRY_COMPARE(first->y(), 16);
        // The lower toast starts at or below the bottom edge of the upper one: with a height of 60
        // that means y of at least 76.
        QTRY_VERIFY(second->y() >= first->y() + first->height());
        // When the upper one goes, the lower one moves up to the top.
        first->dismiss();
        QTRY_VERIFY(first.isNull());
        QTRY_COMPARE(second->y(), 16);
        Toast::setTimingForTesting(20, 60);
    }

    // A toast with an action: a real button, reached by Tab, named for screen readers, that
    // runs once and takes the toast away; it stays longer than a plain toast (60 ms here) and
    // not at all while the focus is on its button.
    void anActionButtonRunsOnceAndClosesTheToast() {
        int runs = 0;
        Notificator::withAction(ToastKind::info, m_inner, u"Deleted"_s, std::nullopt,
                                {u"Undo"_s, [&runs] { ++runs; }});
        QPointer<Toast> toast = m_window->findChildren<Toast*>(Qt::FindDirectChildrenOnly).last();
        auto* button = toast->findChild<QPushButton*>(u"toastAction"_s);
        QVERIFY(button);
        QCOMPARE(button->text(), u"Undo"_s);
        QCOMPARE(button->accessibleName(), u"Undo"_s);
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        QTRY_COMPARE(toast->y(), 16);
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        // Held while focused: well past a plain toast's time and its own, it is still there.
        QTest::qWait(3 * 60 * Toast::actionDisplayFactor);
        QVERIFY(!toast->isLeaving());
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(runs, 1);
        QVERIFY(toast->isLeaving());
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(runs, 1);
        QTRY_VERIFY(toast.isNull());
        // The other toasts have no button.
        QVERIFY(!notify(Toast::Kind::info, u"plain"_s)->findChild<QPushButton*>());
    }

    // However long its texts, a toast is as tall as they are wrapped, in the window it is in,
    // also after the window has changed its width.
    void asTallAsItsWrappedText() {
        Toast::setTimingForTesting(20, 60000);
        const QString title = u"Server connection error: the market did not answer in time"_s;
        const QString cause = u"The connection was refused by 127.0.0.1 on port 9. Please check "
                              u"your network and try again later, or ask the market's keeper."_s;
        QPointer<Toast> toast = notify(Toast::Kind::error, title, cause);
        QTRY_COMPARE(toast->y(), 16);
        const auto fits = [&toast] {
            for (const char16_t* name : {u"toastTitle", u"toastDescription"}) {
                auto* label = toast->findChild<QLabel*>(QString::fromUtf16(name));
                if (!label || label->height() < label->heightForWidth(label->width()) ||
                    !toast->rect().contains(label->geometry())) {
                    return false;
                }
            }
            return true;
        };
        QVERIFY(fits());
        m_window->resize(420, 600);
        QTRY_VERIFY(fits());
        m_window->resize(800, 600);
        QTRY_VERIFY(fits());
        Toast::setTimingForTesting(20, 60);
    }

    // The same message again while it is still shown: the toast there stays longer and is
    // heard again, no second one is stacked under it.
    void theSameMessageIsNotStackedTwice() {
        Toast::setTimingForTesting(20, 60000);
        QPointer<Toast> first =
            notify(Toast::Kind::error, u"Server connection error"_s, u"Later"_s);
        QPointer<Toast> again =
            notify(Toast::Kind::error, u"Server connection error"_s, u"Later"_s);
        QCOMPARE(again, first);
        QCOMPARE(shownToasts(), 1);
        // Another text, or another kind, is another toast.
        notify(Toast::Kind::error, u"Server connection error"_s, u"Other cause"_s);
        notify(Toast::Kind::info, u"Server connection error"_s, u"Later"_s);
        QCOMPARE(shownToasts(), 3);
        Toast::setTimingForTesting(20, 60);
    }

    // A widget the window marks stays in sight: the stack starts below it.
    void keepsClearOfAMarkedWidget() {
        Toast::setTimingForTesting(20, 60000);
        auto* heading = new QWidget(m_inner);
        heading->setGeometry(0, 40, 300, 56);
        heading->show();
        Toast::keepClear(heading);
        QPointer<Toast> toast = notify(Toast::Kind::info, u"Hello"_s);
        const int below = heading->mapTo(m_window.get(), QPoint(0, heading->height())).y();
        QTRY_VERIFY(toast->y() >= below);
        Toast::setTimingForTesting(20, 60);
    }

    // What screen readers say for a toast: its title and its cause, as one name.
    void namedForScreenReaders() {
        Toast::setTimingForTesting(20, 60000);
        Toast* toast = notify(Toast::Kind::error, u"Upload failed"_s, u"The market is busy"_s);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(toast);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), u"Upload failed: The market is busy"_s);
        Toast* plain = notify(Toast::Kind::success, u"Uploaded"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(plain)->text(QAccessible::Name),
                 u"Uploaded"_s);
        Toast::setTimingForTesting(20, 60);
    }

    void needsAWindow() {
        // Without a widget there is no window to place the toast over, and this is reported by an
        // exception instead of being ignored.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, Toast::show(Toast::Kind::info, nullptr, u"x"_s));
    }

private:
    // Shows a toast through Notificator, as the program does, and returns it.
    int shownToasts() const {
        int shown = 0;
        for (Toast* toast : m_window->findChildren<Toast*>(Qt::FindDirectChildrenOnly)) {
            shown += toast->isLeaving() ? 0 : 1;
        }
        return shown;
    }

    // Shows a toast through Notificator, as the program does, and returns it.
    Toast* notify(Toast::Kind kind, const QString& title,
                  const std::optional<QString>& description = std::nullopt) {
        switch (kind) {
        case Toast::Kind::error:
            Notificator::error(m_inner, title, description);
            break;
        case Toast::Kind::success:
            Notificator::success(m_inner, title, description);
            break;
        case Toast::Kind::info:
            Notificator::info(m_inner, title, description);
            break;
        }
        // Toasts sit directly under the window, so nested widgets need no search. Children are
        // listed in the order they were added, which makes the last one the newest; the result is
        // null when there is none.
        const QList<Toast*> toasts = m_window->findChildren<Toast*>(Qt::FindDirectChildrenOnly);
        return toasts.isEmpty() ? nullptr : toasts.last();
    }

    std::unique_ptr<QWidget> m_window;
    QWidget* m_inner = nullptr;
};

QTEST_MAIN(TstToast)
#include "tst_toast.moc"
