#include "widgets/icons.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

QString family() {
    static const QString name = [] {
        const int id = QFontDatabase::addApplicationFont(u":/fonts/MaterialIcons-Regular.ttf"_s);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.constFirst();
    }();
    return name;
}

} // namespace

QFont Icons::font(int pixelSize) {
    QFont font(family());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap Icons::pixmap(const QString& name, int size, const QColor& color, qreal opacity,
                      qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(opacity);
    painter.setPen(color);
    painter.setFont(font(size));
    // The ligature turns the name into one glyph.
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, name);
    return pixmap;
}

QIcon Icons::icon(const QString& name, int size, const QColor& color) {
    QIcon icon;
    icon.addPixmap(pixmap(name, size, color, 1.0, 1.0));
    icon.addPixmap(pixmap(name, size, color, 1.0, 2.0));
    return icon;
}

bool Icons::has(const QString& name) {
    if (family().isEmpty()) {
        return false;
    }
    QTextLayout layout(name, font(24));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // A known name collapses into a single glyph; an unknown one stays one glyph per letter.
    return runs.size() == 1 && runs.constFirst().glyphIndexes().size() == 1;
}
