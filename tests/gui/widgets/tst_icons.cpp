/*
 * Checks icons drawn by name from an embedded font, both as pixmaps and as QIcons asked for a
 * size, a pixel ratio and a mode. Instead of comparing with stored pictures, the tests count the
 * painted pixels through one shared helper, so they don't depend on the exact shape of a glyph.
 */
#include "widgets/icons.h"

#include <QApplication>
#include <QIcon>
#include <QTest>

using namespace Qt::StringLiterals;

class TestIcons : public QObject {
    Q_OBJECT

    static int inked(const QImage& image) {
        // A pixel counts as soon as its alpha is above 0, so soft edges are included and the
        // colour plays no part.
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        return count;
    }

private Q_SLOTS:
    void embeddedFontDrawsNamedGlyphs_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name :
             {u"add"_s, u"remove"_s, u"content_copy"_s, u"check"_s, u"content_paste"_s, u"logout"_s,
              u"cloud_upload"_s, u"download"_s, u"share"_s, u"thumb_up"_s, u"chevron_left"_s,
              u"check_circle"_s, u"restore"_s, u"local_grocery_store"_s, u"cloud_done"_s,
              u"person"_s, u"palette"_s, u"language"_s, u"help_outline"_s}) {
            // One row per name, so a missing glyph is reported under its own name.
            QTest::newRow(qPrintable(name)) << name;
        }
    }

    void embeddedFontDrawsNamedGlyphs() {
        QFETCH(QString, name);
        QVERIFY(Icons::has(name));
        QVERIFY(inked(Icons::pixmap(name, 20, Qt::black).toImage()) > 10);
    }

    // The result has the smaller of asked and own size, times the ratio: 22 at 2.0 gives 44 device
    // pixels, while 48 asked of a 22 icon still gives 22.
    void iconIsDrawnAtTheSizeAndRatioAskedFor_data() {
        QTest::addColumn<int>("asked");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("devicePixels");
        QTest::newRow("own size") << 22 << 1.0 << 22;
        QTest::newRow("own size on a 2x screen") << 22 << 2.0 << 44;
        QTest::newRow("smaller") << 16 << 1.0 << 16;
        QTest::newRow("never enlarged") << 48 << 1.0 << 22;
    }

    void iconIsDrawnAtTheSizeAndRatioAskedFor() {
        QFETCH(int, asked);
        QFETCH(qreal, ratio);
        QFETCH(int, devicePixels);
        const QIcon icon = Icons::icon(u"add"_s, 22, Qt::black);
        const QPixmap pixmap = icon.pixmap(QSize(asked, asked), ratio);
        QCOMPARE(pixmap.size(), QSize(devicePixels, devicePixels));
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        QVERIFY(inked(pixmap.toImage()) > 10);
    }

    void disabledIconLooksDisabled() {
        const QIcon icon = Icons::icon(u"add"_s, 22, Qt::black);
        const QImage normal = icon.pixmap(QSize(22, 22), 1.0, QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(QSize(22, 22), 1.0, QIcon::Disabled).toImage();
        QCOMPARE(disabled.size(), normal.size());
        QVERIFY(inked(disabled) > 10);
        // Size and ink alone would also hold for the normal picture, so the two must differ as
        // well.
        QVERIFY(disabled != normal);
    }

    void unknownNamesAreNotIcons() { QVERIFY(!Icons::has(u"no_such_icon_name"_s)); }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
