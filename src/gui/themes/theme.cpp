#include "themes/theme.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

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

// Popup menus and tooltips are rounded and the tooltip box is translucent; both are top-level
// windows, so without a translucent window the style sheet's corners and alpha would be painted
// over an opaque square. The attribute must be set before the native window exists, which is
// what the polish event guarantees.
class PopupPolisher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() &&
                (qobject_cast<QMenu*>(widget) || widget->inherits("QTipLabel"))) {
                widget->setAttribute(Qt::WA_TranslucentBackground);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

void installPopupPolisher() {
    static PopupPolisher* polisher = nullptr;
    if (!polisher) {
        polisher = new PopupPolisher(qApp);
        qApp->installEventFilter(polisher);
    }
}

} // namespace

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
        .tooltipText = QColor::fromRgba(0xFF757575),
        .highlight = QColor::fromRgba(defaultAccent),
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
    };
    return theme;
}

Theme Theme::resolve(BrightnessMode mode, std::optional<bool> isDarkMode,
                     std::optional<Argb> activeColor) {
    const bool dark =
        mode == BrightnessMode::dark || (mode == BrightnessMode::system && isDarkMode == true);
    Theme theme = dark ? darkTheme() : light();
    theme.highlight = QColor::fromRgba(activeColor.value_or(defaultAccent));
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
    palette.setColor(QPalette::PlaceholderText, divider);
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::Mid, divider);
    return palette;
}

QString Theme::styleSheet() const {
    return u"QToolTip { background-color: %1; color: %2; border: 1px solid %3; "
           "border-radius: 8px; padding: 2px 3px; }"
           "QMenu { background-color: %4; color: %5; border: 1px solid %6; border-radius: 8px; "
           "padding: 4px 0px; }"
           "QMenu::item { min-height: 48px; padding: 0px 24px 0px 12px; }"
           "QMenu::item:selected { background-color: %7; }"_s.arg(
               rgba(tooltipBackground), rgba(tooltipText), rgba(tooltipBorder), rgba(background),
               rgba(textColor), rgba(divider), rgba(dialogBackground));
}

const Theme& Theme::current() {
    return currentTheme();
}

void Theme::apply(const Theme& theme) {
    installPopupPolisher();
    if (theme == currentTheme() && qApp->styleSheet() == theme.styleSheet()) {
        return;
    }
    currentTheme() = theme;
    QApplication::setPalette(theme.palette());
    qApp->setStyleSheet(theme.styleSheet());
    Q_EMIT ThemeNotifier::instance().changed();
}

ThemeNotifier& ThemeNotifier::instance() {
    static ThemeNotifier notifier;
    return notifier;
}

const Theme& ContextExtension::t(const QWidget*) {
    return Theme::current();
}
