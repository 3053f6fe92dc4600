#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Material Icons, embedded in the program so that it does not depend on an installed font.
// Icons are named by their ligature names ("add", "content_copy", "check_circle").
class Icons {
public:
    static QFont font(int pixelSize);
    // The glyph drawn in the colour at the given opacity, size × size logical pixels.
    static QPixmap pixmap(const QString& name, int size, const QColor& color, qreal opacity = 1.0,
                          qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& name, int size, const QColor& color);
    // True when the embedded font is loaded and has a glyph for the name.
    static bool has(const QString& name);
};
