#include "widgets/icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>
#include <QRawFont>
#include <QResource>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString family() {
    static const QString name = [] {
        // Registered from the bytes in the program's image: registering from the resource's path
        // would copy the font into memory, and again for every thread that draws with it.
        const QResource resource(u":/fonts/MaterialIcons-Regular.ttf"_s);
        const QByteArray data =
            resource.compressionAlgorithm() == QResource::NoCompression
                ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                          resource.size())
                : resource.uncompressedData();
        const int id = QFontDatabase::addApplicationFontFromData(data);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.constFirst();
    }();
    return name;
}

// Draws the glyph when a size is asked for, at that size and the screen's pixel ratio, instead of
// drawing every size in advance: most icons are only ever shown at one ratio.
class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(QString name, int size, QColor color)
        : m_name(std::move(name))
        , m_size(size)
        , m_color(std::move(color)) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        // Never larger than its own size, as a drawn icon would be.
        return QSize(m_size, m_size).boundedTo(size);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        const QSize actual = actualSize(size, mode, state);
        const int side = std::min(actual.width(), actual.height());
        if (side <= 0) {
            return QPixmap();
        }
        const Key key{side, scale, mode};
        const auto cached = std::find_if(m_cache.cbegin(), m_cache.cend(),
                                         [&key](const auto& entry) { return entry.first == key; });
        if (cached != m_cache.cend()) {
            return cached->second;
        }
        QPixmap drawn = Icons::pixmap(m_name, side, m_color, 1.0, scale);
        if (mode != QIcon::Normal) {
            // Disabled, active and selected looks come from the style, as for any icon.
            QStyleOption option;
            option.palette = QApplication::palette();
            drawn = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
        }
        m_cache.emplace_back(key, drawn);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const QPixmap drawn = scaledPixmap(rect.size(), mode, state, scale);
        const QSize logical = (QSizeF(drawn.size()) / drawn.devicePixelRatio()).toSize();
        QRect target(QPoint(), logical);
        target.moveCenter(rect.center());
        painter->drawPixmap(target, drawn);
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_name, m_size, m_color); }

    QString key() const override { return u"swipeloom-glyph"_s; }

private:
    struct Key {
        int side;
        qreal scale;
        QIcon::Mode mode;
        bool operator==(const Key&) const = default;
    };

    QString m_name;
    int m_size;
    QColor m_color;
    std::vector<std::pair<Key, QPixmap>> m_cache;
};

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
    return QIcon(new GlyphIconEngine(name, size, color));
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
