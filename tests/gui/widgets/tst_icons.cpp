#include "widgets/icons.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

class TestIcons : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void embeddedFontDrawsNamedGlyphs_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name :
             {u"add"_s, u"remove"_s, u"content_copy"_s, u"check"_s, u"content_paste"_s, u"logout"_s,
              u"cloud_upload"_s, u"download"_s, u"share"_s, u"thumb_up"_s, u"chevron_left"_s,
              u"check_circle"_s, u"restore"_s, u"local_grocery_store"_s, u"cloud_done"_s,
              u"person"_s, u"palette"_s, u"language"_s, u"help_outline"_s}) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }

    void embeddedFontDrawsNamedGlyphs() {
        QFETCH(QString, name);
        QVERIFY(Icons::has(name));
        const QImage image = Icons::pixmap(name, 20, Qt::black).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
            }
        }
        QVERIFY(inked > 10);
    }

    void unknownNamesAreNotIcons() { QVERIFY(!Icons::has(u"no_such_icon_name"_s)); }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
