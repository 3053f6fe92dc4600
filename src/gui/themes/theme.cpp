#include "themes/theme.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

Theme& currentTheme() {
    static Theme theme = Theme::light();
    return theme;
}

QString rgba(const QColor& color) {
    return u"rgba(%1, %2, %3, %4)"_s.arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

bool isMenu(const QWidget* widget) {
    return widget->isWindow() && qobject_cast<const QMenu*>(widget);
}

bool isToolTip(const QWidget* widget) {
    return widget->isWindow() && widget->inherits("QTipLabel");
}

// The tooltip box: rounded, translucent, with a hairline border, drawn by a style of its own.
// A style sheet cannot carry it on the tooltip alone: the toolkit replaces the tooltip's own
// style sheet whenever it places the tip.
class ToolTipStyle : public QProxyStyle {
public:
    // Border 1 and padding 2 (3 across): the label's margin is this plus 1, and the polisher
    // adds 1 across.
    static constexpr int frameWidth = 2;
    static constexpr int radius = 8;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_PanelTipLabel) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const Theme& theme = Theme::current();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The fill reaches under the border, which is laid over it.
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.tooltipBackground);
        painter->drawRoundedRect(QRectF(option->rect), radius, radius);
        painter->setPen(QPen(theme.tooltipBorder, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5,
                                 radius - 0.5);
        painter->restore();
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_ToolTipLabelFrameWidth) {
            return frameWidth;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// The tooltip's text and box colours are the current theme's.
void keepThemeColours(QWidget* tip) {
    const QPalette themed = Theme::current().palette();
    if (tip->palette().color(QPalette::ToolTipText) != themed.color(QPalette::ToolTipText) ||
        tip->palette().color(QPalette::ToolTipBase) != themed.color(QPalette::ToolTipBase)) {
        tip->setPalette(themed);
    }
}

void styleMenu(QWidget* menu) {
    const QString sheet = Theme::current().styleSheet();
    if (menu->styleSheet() != sheet) {
        menu->setStyleSheet(sheet);
    }
}

// Popup menus and tooltips are rounded and the tooltip box is translucent; both are top-level
// windows, so without a translucent window the corners and alpha would be painted over an opaque
// square. The attribute must be set before the native window exists, which is what the polish
// event guarantees.
// Only these popups get a look of their own, never the application: an application style sheet
// routes every widget of the window through the style sheet engine, which costs the start of the
// app several milliseconds and every later paint a rule lookup, for rules that only popups have.
class PopupPolisher : public QObject {
public:
    explicit PopupPolisher(QObject* parent)
        : QObject(parent)
        , m_toolTipStyle(new ToolTipStyle) {
        m_toolTipStyle->setParent(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) {
            return QObject::eventFilter(watched, event);
        }
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Polish) {
            if (isMenu(widget)) {
                widget->setAttribute(Qt::WA_TranslucentBackground);
                styleMenu(widget);
            } else if (isToolTip(widget) && widget->style() != m_toolTipStyle) {
                widget->setAttribute(Qt::WA_TranslucentBackground);
                widget->setStyle(m_toolTipStyle);
                widget->setContentsMargins(1, 0, 1, 0);
                keepThemeColours(widget);
            }
        } else if (event->type() == QEvent::PaletteChange && isToolTip(widget)) {
            // The toolkit hands the tooltip the desktop's tooltip palette whenever the desktop's
            // palette changes; the theme's colours win.
            keepThemeColours(widget);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    ToolTipStyle* m_toolTipStyle;
};

void installPopupPolisher() {
    static PopupPolisher* polisher = nullptr;
    if (!polisher) {
        polisher = new PopupPolisher(qApp);
        qApp->installEventFilter(polisher);
    }
}

} // namespace

double Theme::contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](float value) {
            return value <= 0.03928F ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        const QColor rgb = colour.toRgb();
        return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
               0.0722 * channel(rgb.blueF());
    };
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor Theme::readableOn(const QColor& ink, const QColor& ground, double ratio) {
    if (contrastRatio(ink, ground) >= ratio) {
        return ink;
    }
    const QColor hsl = ink.toHsl();
    // A little above the ratio, so that rounding to 8-bit channels cannot take it under.
    const double wanted = ratio + 0.05;
    for (int step = 1; step <= 1000; ++step) {
        for (const int sign : {1, -1}) {
            const float lightness = hsl.lightnessF() + float(sign * step) / 1000.0F;
            if (lightness < 0.0F || lightness > 1.0F) {
                continue;
            }
            const QColor candidate =
                QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, 1.0F).toRgb();
            if (contrastRatio(candidate, ground) >= wanted) {
                return candidate;
            }
        }
    }
    return contrastRatio(Qt::black, ground) > contrastRatio(Qt::white, ground) ? QColor(Qt::black)
                                                                               : QColor(Qt::white);
}

QColor Theme::readOnlyText() const {
    // Greys that read on the fields' grey fill in either theme.
    return QColor::fromRgba(dark ? 0xFFBDBDBD : 0xFF646464);
}

const Theme& Theme::light() {
    static const Theme theme{
        .dark = false,
        .primary = QColor::fromRgba(0xFF2196F3),
        .scaffoldBackground = QColor::fromRgba(0xFFF8F8F8),
        .background = QColor::fromRgba(0xFFFFFFFF),
        .dialogBackground = QColor::fromRgba(0xFFFEFEFE),
        .divider = QColor::fromRgba(0xFF757575),
        .iconColor = QColor::fromRgba(0xFF414D68),
        .textColor = QColor::fromRgba(0xFF414D68),
        .tooltipBackground = QColor::fromRgba(0xE6F8F8F8),
        .tooltipBorder = QColor::fromRgba(0xFFBDBDBD),
        // Grey 600 a shade darker: it reads on the tooltip's pale box.
        .tooltipText = QColor::fromRgba(0xFF717171),
        .highlight = QColor::fromRgba(defaultAccent),
        .accent = std::nullopt,
    };
    return theme;
}

const Theme& Theme::darkTheme() {
    static const Theme theme{
        .dark = true,
        .primary = QColor::fromRgba(0xFF9E9E9E),
        .scaffoldBackground = QColor::fromRgba(0xFF252525),
        .background = QColor::fromRgba(0xFF282828),
        .dialogBackground = QColor::fromRgba(0xFF202020),
        .divider = QColor::fromRgba(0xFFF3F3F3),
        .iconColor = QColor::fromRgba(0xFFC0C6D4),
        .textColor = QColor::fromRgba(0xFFC0C6D4),
        .tooltipBackground = QColor::fromRgba(0xE6282828),
        .tooltipBorder = QColor::fromRgba(0x61000000),
        .tooltipText = QColor::fromRgba(0xFF9E9E9E),
        .highlight = QColor::fromRgba(defaultAccent),
        .accent = std::nullopt,
    };
    return theme;
}

Theme Theme::resolve(BrightnessMode mode, std::optional<bool> isDarkMode,
                     std::optional<Argb> activeColor) {
    const bool dark =
        mode == BrightnessMode::dark || (mode == BrightnessMode::system && isDarkMode == true);
    Theme theme = dark ? darkTheme() : light();
    theme.highlight = QColor::fromRgba(activeColor.value_or(defaultAccent));
    if (activeColor) {
        theme.accent = QColor::fromRgba(*activeColor);
    }
    return theme;
}

QPalette Theme::palette() const {
    QPalette palette;
    palette.setColor(QPalette::Window, scaffoldBackground);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::AlternateBase, scaffoldBackground);
    palette.setColor(QPalette::WindowText, textColor);
    palette.setColor(QPalette::Text, textColor);
    palette.setColor(QPalette::ButtonText, textColor);
    palette.setColor(QPalette::Button, background);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, tooltipBackground);
    palette.setColor(QPalette::ToolTipText, tooltipText);
    // Hints read on the fields' grey fill; the light divider grey does not.
    palette.setColor(QPalette::PlaceholderText, dark ? divider : QColor::fromRgba(0xFF646464));
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::Mid, divider);
    return palette;
}

QString Theme::styleSheet() const {
    return u"QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
           "padding: 4px 0px; }"
           "QMenu::item { min-height: 48px; padding: 0px 24px 0px 12px; }"
           "QMenu::item:selected { background-color: %4; }"_s.arg(
               rgba(background), rgba(textColor), rgba(divider), rgba(dialogBackground));
}

const Theme& Theme::current() {
    return currentTheme();
}

void Theme::apply(const Theme& theme) {
    installPopupPolisher();
    static bool applied = false;
    if (applied && theme == currentTheme()) {
        return;
    }
    applied = true;
    currentTheme() = theme;
    QApplication::setPalette(theme.palette());
    // Tooltips take their palette from here, not from the application's.
    QToolTip::setPalette(theme.palette());
    // Popups open now take the new look; later ones take it when they are polished.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (isMenu(window)) {
            styleMenu(window);
        } else if (isToolTip(window)) {
            keepThemeColours(window);
            window->update();
        }
    }
    Q_EMIT ThemeNotifier::instance().changed();
}

ThemeNotifier& ThemeNotifier::instance() {
    static ThemeNotifier notifier;
    return notifier;
}

const Theme& ContextExtension::t(const QWidget*) {
    return Theme::current();
}
