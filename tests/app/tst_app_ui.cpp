#include "support/test_environment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

// Starts the real program on a private X server, waits for its first frame and keeps a
// screenshot of each theme and language as a test artefact.
class TestApp : public QObject {
    Q_OBJECT

    QProcess m_xvfb;
    QString m_display;

private Q_SLOTS:
    void initTestCase() {
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty()) {
            QSKIP("needs Xvfb (scripts/install-deps.sh installs it)");
        }
        // -displayfd makes the server pick a free display and tell us its number.
        m_xvfb.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1600x1000x24"_s,
                                 u"-nolisten"_s, u"tcp"_s});
        QVERIFY(m_xvfb.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine(), 20000);
        m_display = u':' + QString::fromLatin1(m_xvfb.readLine().trimmed());
        QDir().mkpath(QStringLiteral(SWIPELOOM_ARTIFACT_DIR));
    }

    void cleanupTestCase() {
        m_xvfb.terminate();
        m_xvfb.waitForFinished();
    }

    void firstFrame_data() {
        QTest::addColumn<int>("brightnessMode");
        QTest::addColumn<QString>("locale");
        QTest::newRow("light-en") << 1 << u"en"_s;
        QTest::newRow("dark-en") << 2 << u"en"_s;
        QTest::newRow("light-zh_CN") << 1 << u"zh_CN"_s;
        QTest::newRow("dark-zh_CN") << 2 << u"zh_CN"_s;
    }

    void firstFrame() {
        QFETCH(int, brightnessMode);
        QFETCH(QString, locale);
        TestEnvironment env;
        {
            QSettings preferences(env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                                  QSettings::IniFormat);
            preferences.setValue(u"BRIGHTNESS_MODE"_s, brightnessMode);
            preferences.setValue(u"locale"_s, locale);
            preferences.setValue(u"USER_LANGUAGE"_s, locale == u"en"_s ? 1 : 0);
        }
        const QString schemes = env.dataHome() + u"/swipeloom/schemes"_s;
        QDir().mkpath(schemes);
        QFile scheme(schemes + u"/work.json"_s);
        QVERIFY(scheme.open(QIODevice::WriteOnly));
        scheme.write(
            R"({"id":"6d1f2a3c-0000-1000-8000-000000000001","name":"Work",)"
            R"("gestures":[{"gesture":"swipe","direction":"up","fingers":3,"type":"built_in","command":"ShowWorkspace"}]})");
        scheme.close();

        const QString screenshot = QStringLiteral(SWIPELOOM_ARTIFACT_DIR) + u"/swipeloom-"_s +
                                   QString::fromLatin1(QTest::currentDataTag()) + u".png"_s;
        QFile::remove(screenshot);
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_display);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"SWIPELOOM_SCREENSHOT"_s, screenshot);
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(SWIPELOOM_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        QVERIFY2(app.waitForFinished(60000), "the window did not show its first frame");
        QCOMPARE(app.exitCode(), 0);

        const QImage image(screenshot);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 800 && image.height() >= 600);
        // The footer's background tells the theme apart.
        const QColor footer = image.pixelColor(image.width() / 2, image.height() - 4);
        if (brightnessMode == 2) {
            QVERIFY2(footer.lightness() < 80, qPrintable(footer.name()));
        } else {
            QVERIFY2(footer.lightness() > 200, qPrintable(footer.name()));
        }
    }
};

QTEST_GUILESS_MAIN(TestApp)
#include "tst_app_ui.moc"
