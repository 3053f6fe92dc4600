#pragma once

#include "models/configs.h"
#include "models/settings.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>
#include <optional>

class QWidget;

// The window's two fixed themes and the colours every custom-drawn control reads.
struct Theme {
    static constexpr Argb defaultAccent = 0xFF0069CC;

    bool dark = false;
    QColor primary;
    QColor scaffoldBackground; // window background; even rows of the scheme lists
    QColor background;         // panel surfaces and footer; odd rows of the scheme lists
    QColor dialogBackground;   // the hovered row of the scheme lists
    QColor divider;            // panel borders and dividers
    QColor iconColor;          // icons without a colour of their own
    QColor textColor;          // body text and the largest headline
    QColor tooltipBackground;  // with its opacity
    QColor tooltipBorder;
    QColor tooltipText;
    QColor highlight; // the desktop's accent colour, or defaultAccent
    // The desktop's accent colour as it gave it: controls whose look without one is not the
    // default accent (the cell editors' focus border and chips) ask for this one.
    std::optional<QColor> accent;

    // Text that reads on every ground the window draws it on: WCAG's 4.5:1 (3:1 from 24 px).
    static constexpr double readableContrast = 4.5;
    static constexpr double readableLargeContrast = 3.0;
    // The WCAG contrast ratio of two opaque colours (1 to 21).
    static double contrastRatio(const QColor& a, const QColor& b);
    // The ink itself when it reads on the ground, else the colour of its hue and saturation
    // nearest to it in lightness that does (an accent colour the desktop chose may be too
    // dark for a dark theme, or too light for a light one).
    static QColor readableOn(const QColor& ink, const QColor& ground,
                             double ratio = readableContrast);
    // Grey text of a read-only field, readable on the field's fill.
    QColor readOnlyText() const;

    static const Theme& light();
    static const Theme& darkTheme();
    // Dark when the choice is dark, or system while the desktop is known to be dark; light
    // otherwise (also while the desktop's mode is still unknown). The highlight is the accent
    // colour, or defaultAccent when the desktop gives none.
    static Theme resolve(BrightnessMode mode, std::optional<bool> isDarkMode,
                         std::optional<Argb> activeColor);

    // The Qt palette that carries this theme to standard widgets, and the style sheet of the
    // popup menus (the only widgets drawn from a style sheet).
    QPalette palette() const;
    QString styleSheet() const;

    // The theme in force, as the root last applied it.
    static const Theme& current();
    // Makes the theme current for the whole application (palette; the look of popup menus and
    // tooltips, open or yet to come) and announces it.
    static void apply(const Theme& theme);

    bool operator==(const Theme&) const = default;
};

// Announces that Theme::current() changed; custom-drawn widgets repaint on it.
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    static ThemeNotifier& instance();
Q_SIGNALS:
    void changed();
};

// The current theme from a widget's point of view.
class ContextExtension {
public:
    static const Theme& t(const QWidget* context);
};
