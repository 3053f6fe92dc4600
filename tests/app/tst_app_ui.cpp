/*
 * Runs the built program as a child process on a private X server and judges it from outside: by
 * its exit code, its standard output, the pixels of the screenshot it saves and the requests a
 * market server logged. A test first makes its TestEnvironment, then writes the preferences and
 * scheme files into it, and starts the program last, with a copy of the process environment taken
 * after that setup. The display name is shared by the tests and is set once before the first of
 * them. Rows named in the data methods also name the screenshot files, so a row's tag has to be
 * unique and usable in a file name.
 */
#include "http/api.h"
#include "models/configs.h"
#include "utils/helper.h"
#include "utils/secret_store.h"

#include "support/market_seed.h"
#include "support/market_server.h"
#include "support/private_display.h"
#include "support/test_environment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

// Starts the real program on a private X server, waits for its first frame and keeps a
// screenshot of each theme and language as a test artefact.
class TestApp : public QObject {
    Q_OBJECT

    PrivateDisplay m_xvfb;
    // Filled from m_xvfb.name() after the server has started; each child process gets it as
    // DISPLAY, in place of whatever display the test runner itself has.
    QString m_display;

private Q_SLOTS:
    // A skip or a failed check here makes Qt Test pass over all the test functions of the class,
    // so none of them has to ask again whether the display is there.
    void initTestCase() {
        if (!PrivateDisplay::available()) {
            QSKIP("needs Xvfb (scripts/install-deps.sh installs it)");
        }
        // The server has to be up before its name is read on the next line.
        QVERIFY(m_xvfb.start());
        m_display = m_xvfb.name();
        // Saving a file does not create its parent folders, so the folder for the screenshots is
        // made before a test asks for one.
        QDir().mkpath(QStringLiteral(SWIPELOOM_ARTIFACT_DIR));
    }

    // Qt Test calls this even after initTestCase() has skipped or failed, so stop() can also run
    // on a display that was not started.
    void cleanupTestCase() { m_xvfb.stop(); }

    // A data folder that cannot be used (here: a file where it should be) must not end the
    // program: the window comes up, the store says why it cannot list, and nothing is written.
    void unusableDataFolderStillShowsTheWindow() {
        TestEnvironment env;
        // The folder has to go first: a plain file cannot be opened for writing at a path where a
        // folder is.
        QVERIFY(QDir(env.dataHome()).removeRecursively());
        QFile blocker(env.dataHome());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
        blocker.close();
        QProcess app;
        // Taken after the TestEnvironment was made, so that what the environment holds at this
        // point reaches the program. The inserts below replace inherited values of the same names.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_display);
        // Named outright because the inherited environment may choose another Qt platform, and
        // then the window would not open on the private display.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        // No screenshot path is set in this test. The wait below counts on the program ending by
        // itself within 60 seconds.
        environment.insert(u"SWIPELOOM_QUIT_AFTER_FIRST_FRAME"_s, u"1"_s);
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(SWIPELOOM_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        QVERIFY2(app.waitForFinished(60000), "the window did not show its first frame");
        const QByteArray output = app.readAllStandardOutput();
        // Checked before the exit code, because the code means something only after a normal exit,
        // not after a crash.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(output.contains("first frame"), output.constData());
        QVERIFY2(output.contains("Cannot create directory"), output.constData());
        // The blocking text is 12 bytes long, so the same size afterwards shows that the program
        // neither replaced the file nor added to it.
        QCOMPARE(QFileInfo(env.dataHome()).size(), qint64(12));
    }

    // Two brightness modes times two languages. In the first column 1 is light and 2 is dark, as
    // the row names say.
    void firstFrame_data() {
        QTest::addColumn<int>("brightnessMode");
        QTest::addColumn<QString>("locale");
        QTest::newRow("light-en") << 1 << u"en"_s;
        QTest::newRow("dark-en") << 2 << u"en"_s;
        QTest::newRow("light-zh_CN") << 1 << u"zh_CN"_s;
        QTest::newRow("dark-zh_CN") << 2 << u"zh_CN"_s;
    }

    // Prepares preferences and one scheme, lets the program run until it has saved its screenshot
    // and ended, then checks the picture's size and the brightness of one pixel near the bottom
    // edge.
    void firstFrame() {
        QFETCH(int, brightnessMode);
        QFETCH(QString, locale);
        TestEnvironment env;
        {
            // The block ends the QSettings object before the program starts, because its
            // destructor is what writes pending values to the file.
            QSettings preferences(env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                                  QSettings::IniFormat);
            preferences.setValue(u"BRIGHTNESS_MODE"_s, brightnessMode);
            preferences.setValue(u"locale"_s, locale);
            // Goes with the locale above: 1 for "en" and 0 for the other language in the table.
            preferences.setValue(u"USER_LANGUAGE"_s, locale == u"en"_s ? 1 : 0);
        }
        const QString schemes = env.dataHome() + u"/swipeloom/schemes"_s;
        QDir().mkpath(schemes);
        QFile scheme(schemes + u"/work.json"_s);
        QVERIFY(scheme.open(QIODevice::WriteOnly));
        scheme.write(
            R"({"id":"6d1f2a3c-0000-1000-8000-000000000001","name":"Work",)"
            R"("gestures":[{"gesture":"swipe","direction":"up","fingers":3,"type":"built_in","command":"ShowWorkspace"}]})");
        // Closing flushes the buffered text; without it the program could read an empty or partial
        // scheme.
        scheme.close();

        const QString screenshot = QStringLiteral(SWIPELOOM_ARTIFACT_DIR) + u"/swipeloom-"_s +
                                   QString::fromLatin1(QTest::currentDataTag()) + u".png"_s;
        // A picture left by an earlier run would otherwise pass the checks below even if the
        // program saved none this time.
        QFile::remove(screenshot);
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_display);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"SWIPELOOM_SCREENSHOT"_s, screenshot);
        app.setProcessEnvironment(environment);
        // The program's error output goes straight to the test's own, so its messages are in the
        // test log when a check fails.
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(SWIPELOOM_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        QVERIFY2(app.waitForFinished(60000), "the window did not show its first frame");
        QCOMPARE(app.exitCode(), 0);

        const QImage image(screenshot);
        // A null image means that the file is missing or cannot be decoded, so this is also the
        // check that a screenshot was written.
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 800 && image.height() >= 600);
        // The footer's background tells the theme apart.
        const QColor footer = image.pixelColor(image.width() / 2, image.height() - 4);
        // Lightness runs from 0 to 255. A dark footer must be below 80 and a light one above 200,
        // so a value in between, such as 128, fails in both themes.
        if (brightnessMode == 2) {
            QVERIFY2(footer.lightness() < 80, qPrintable(footer.name()));
        } else {
            QVERIFY2(footer.lightness() > 200, qPrintable(footer.name()));
        }
    }

    // The editor shows the selected scheme's description rendered: a heading, a list, a code
    // block and a picture served from this machine, in both themes. Needs the information box
    // in the editor panel.
    void renderedDescription_data() {
        // Light and dark only; the language is fixed to English in the test itself.
        QTest::addColumn<int>("brightnessMode");
        QTest::newRow("light") << 1;
        QTest::newRow("dark") << 2;
    }

    // Serves a one-colour picture over HTTP from this process, links it in a scheme's description
    // and looks for that colour on the screenshot. The colour can get there only if the program
    // rendered the description and loaded the picture.
    void renderedDescription() {
        QFETCH(int, brightnessMode);
        QTcpServer pictures;
        // No port is given, so the system picks a free one; the description below puts
        // serverPort() into the link.
        QVERIFY(pictures.listen(QHostAddress::LocalHost));
        QByteArray picture;
        {
            // One flat colour, stored as PNG, which loses nothing, so a pixel of the picture drawn
            // as it is can be compared for equality later.
            QImage image(240, 120, QImage::Format_RGB32);
            image.fill(QColor(0xFF2196F3));
            QBuffer buffer(&picture);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        // One signal may stand for several waiting connections, hence the loop. The request is
        // read and dropped without being parsed, so any path gets the picture, and
        // disconnectFromHost() closes only after the pending bytes are sent. The bytes are
        // captured by value and the socket is the context object, so the handler ends with its
        // socket.
        connect(&pictures, &QTcpServer::newConnection, &pictures, [&pictures, picture] {
            while (QTcpSocket* socket = pictures.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket, picture] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  QByteArray::number(picture.size()) +
                                  "\r\nConnection: close\r\n\r\n" + picture);
                    socket->disconnectFromHost();
                });
            }
        });
        TestEnvironment env;
        {
            QSettings preferences(env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                                  QSettings::IniFormat);
            preferences.setValue(u"BRIGHTNESS_MODE"_s, brightnessMode);
            preferences.setValue(u"locale"_s, u"en"_s);
            preferences.setValue(u"USER_LANGUAGE"_s, 1);
            // The same id as in the scheme file written below; the two must match, or the
            // preference names no scheme in the store.
            preferences.setValue(u"APPLIED_SCHEME_ID"_s, u"6d1f2a3c-0000-1000-8000-000000000002"_s);
        }
        const QString schemes = env.dataHome() + u"/swipeloom/schemes"_s;
        QDir().mkpath(schemes);
        const QString description =
            u"## Work gestures\n\n- three fingers up: **overview**\n- four fingers: "
            u"`switch`\n\n```sh\nxdotool key super\n```\n\n![diagram](http://127.0.0.1:"_s +
            QString::number(pictures.serverPort()) + u"/diagram.png)"_s;
        // Built as a JSON object and not as text, because the description holds line breaks that
        // must be escaped.
        QJsonObject scheme{{u"id"_s, u"6d1f2a3c-0000-1000-8000-000000000002"_s},
                           {u"name"_s, u"Described"_s},
                           {u"desc"_s, description},
                           {u"gestures"_s, QJsonArray()}};
        QFile file(schemes + u"/described.json"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(scheme).toJson());
        file.close();

        const QString screenshot = QStringLiteral(SWIPELOOM_ARTIFACT_DIR) +
                                   u"/swipeloom-description-"_s +
                                   QString::fromLatin1(QTest::currentDataTag()) + u".png"_s;
        QFile::remove(screenshot);
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_display);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        // A cache folder under this test's own root, so that a picture cached by another run
        // cannot take the place of the one served now.
        environment.insert(u"XDG_CACHE_HOME"_s, env.root() + u"/cache"_s);
        environment.insert(u"SWIPELOOM_SCREENSHOT"_s, screenshot);
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(SWIPELOOM_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        // The picture is served from this process's event loop while the program runs.
        QTRY_VERIFY_WITH_TIMEOUT(app.state() == QProcess::NotRunning, 60000);
        QCOMPARE(app.exitCode(), 0);
        const QImage image(screenshot);
        QVERIFY(!image.isNull());
        // The picture's blue shows somewhere in the window.
        bool found = false;
        // Every second pixel in both directions is enough, as the source picture is 240 by 120
        // pixels. The flag ends both loops at the first match.
        for (int y = 0; y < image.height() && !found; y += 2) {
            for (int x = 0; x < image.width() && !found; x += 2) {
                found = image.pixel(x, y) == 0xFF2196F3;
            }
        }
        QVERIFY2(found, "the description's picture is not on the screenshot");
    }

    // The right-hand panel on its account side, signed in (the account row) and signed out (the
    // sign-in form), against the real market, in both themes.
    void accountSide_data() {
        // The first four rows cross signed in or out with the two themes on the account side. The
        // last four are signed in and need a seeded market. The side "lists" is a name of this
        // table only; the test turns it into the "me" panel.
        QTest::addColumn<int>("brightnessMode");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("side");
        QTest::newRow("signed-in-light") << 1 << true << u"me"_s;
        QTest::newRow("signed-in-dark") << 2 << true << u"me"_s;
        QTest::newRow("sign-in-light") << 1 << false << u"me"_s;
        QTest::newRow("sign-in-dark") << 2 << false << u"me"_s;
        // A market with two accounts' schemes, seen by one of them; the other's own lists.
        QTest::newRow("market-light") << 1 << true << u"market"_s;
        QTest::newRow("market-dark") << 2 << true << u"market"_s;
        QTest::newRow("lists-light") << 1 << true << u"lists"_s;
        QTest::newRow("lists-dark") << 2 << true << u"lists"_s;
    }

    // Prepares the sign-in state in this process, through the same secret store and preferences
    // the program will read, and then starts the program against a local market. What is checked
    // depends on the row: the market's request log for seeded rows, the accent colour for the
    // others.
    void accountSide() {
        QFETCH(int, brightnessMode);
        QFETCH(bool, signedIn);
        QFETCH(QString, side);
        TestEnvironment env;
        MarketServerProcess market;
        QVERIFY2(market.start(), qPrintable(market.error()));
        H::instance().openPreferenceStore();
        SecretStore& secrets = H::instance().secretStore();
        // Three cases come out of the side: "market" is seeded and seen as bob, "lists" is seeded
        // and seen as ann, and "me" is not seeded and uses gus, who is signed up on the way.
        const bool onMarket = side == u"market"_s;
        const bool seeded = onMarket || side == u"lists"_s;
        const QString email = onMarket ? u"bob@example.org"_s
                              : seeded ? u"ann@example.org"_s
                                       : u"gus@example.org"_s;
        if (seeded) {
            const MarketSeed::Accounts accounts = MarketSeed(market).seedTwoAccounts();
            const QString token = onMarket ? accounts.bob : accounts.ann;
            // An empty token means that the seeding failed; the market's log is printed as the
            // reason.
            QVERIFY2(!token.isEmpty(), qPrintable(market.log()));
            secrets.write(PreferenceKeys::userAccessToken, token);
        } else if (signedIn) {
            Api api;
            api.setBaseUrl(market.url());
            QString token;
            // Two rounds at most. For a new address the first call signs up and brings no token,
            // so the mailed link is confirmed, and the second call logs in. If the second brings
            // none either, the check after the loop fails.
            for (int attempt = 0; attempt < 2 && token.isEmpty(); ++attempt) {
                std::optional<ApiResult<swipeloom_api::LoginSuccess>> answer;
                api.loginOrSignup(email, u"password123"_s, this,
                                  [&answer](auto result) { answer = std::move(result); });
                // The answer comes through a callback, so the event loop has to run until the
                // callback has filled the optional. It is declared inside the loop, so each round
                // waits for its own answer.
                QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 60000);
                if (answer->value) {
                    token = answer->value->token();
                } else {
                    QCOMPARE(MarketServerProcess::confirm(market.verificationLink(email)), 200);
                }
            }
            QVERIFY(!token.isEmpty());
            secrets.write(PreferenceKeys::userAccessToken, token);
        } else {
            // The signed-out rows wait until the token has been loaded and only then remove it, so
            // that the program finds no token left from elsewhere.
            secrets.load(PreferenceKeys::userAccessToken, {});
            QTRY_VERIFY(secrets.isLoaded(PreferenceKeys::userAccessToken));
            secrets.remove(PreferenceKeys::userAccessToken);
        }
        // The program is another process and sees only what has reached the secret store, so the
        // queued writes and removals must be finished before it starts.
        QTRY_COMPARE_WITH_TIMEOUT(secrets.pendingOperations(), 0, 30000);
        {
            QSettings preferences(env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                                  QSettings::IniFormat);
            preferences.setValue(u"BRIGHTNESS_MODE"_s, brightnessMode);
            preferences.setValue(u"locale"_s, u"en"_s);
            preferences.setValue(u"USER_LANGUAGE"_s, 1);
            // The address is written only together with a token, so a signed-out row leaves no
            // half of a sign-in behind.
            if (signedIn) {
                preferences.setValue(u"USER_LOGIN_EMAIL"_s, email);
            }
        }
        const QString screenshot = QStringLiteral(SWIPELOOM_ARTIFACT_DIR) +
                                   (onMarket ? u"/swipeloom-"_s : u"/swipeloom-account-"_s) +
                                   QString::fromLatin1(QTest::currentDataTag()) + u".png"_s;
        // As in firstFrame(), an old picture must not be taken for this run's.
        QFile::remove(screenshot);
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_display);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"SWIPELOOM_MARKET_URL"_s, market.url().toString());
        environment.insert(u"SWIPELOOM_SCREENSHOT"_s, screenshot);
        // For a "lists" row the program is told "me"; "me" and "market" are passed on as they are.
        environment.insert(u"SWIPELOOM_SCREENSHOT_PANEL"_s, seeded && !onMarket ? u"me"_s : side);
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(SWIPELOOM_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(app.state() == QProcess::NotRunning, 60000);
        QCOMPARE(app.exitCode(), 0);
        const QImage image(screenshot);
        QVERIFY(!image.isNull());
        if (onMarket) {
            // The opened market side asked for its first page.
            QVERIFY2(market.log().contains(u"GET /scheme/market/"_s), qPrintable(market.log()));
        } else if (seeded) {
            // The account side asked for the uploaded list and the selected entry's bindings.
            QVERIFY2(market.log().contains(u"GET /scheme/user/uploaded"_s),
                     qPrintable(market.log()));
            QVERIFY2(market.log().contains(u"GET /scheme/preview/"_s), qPrintable(market.log()));
        } else {
            // The sign-in form's button is drawn in the accent colour; the account row has
            // none.
            bool accentSeen = false;
            // Only the right half is searched, where the panel under test is; the same colour in
            // the left half must not count.
            for (int y = 0; y < image.height() && !accentSeen; y += 2) {
                for (int x = image.width() / 2; x < image.width() && !accentSeen; x += 2) {
                    accentSeen = image.pixel(x, y) == 0xFF0069CCu;
                }
            }
            // Holds both ways: the colour must be there when signed out and must be missing when
            // signed in.
            QCOMPARE(accentSeen, !signedIn);
        }
        // Takes the token out again and waits for it, so that the next row does not start signed
        // in.
        if (signedIn) {
            secrets.remove(PreferenceKeys::userAccessToken);
            QTRY_COMPARE_WITH_TIMEOUT(secrets.pendingOperations(), 0, 30000);
        }
        QVERIFY(market.stop());
    }
};

// A QCoreApplication is enough: the windows belong to the child processes, QImage works without a
// GUI application, and the event loop still runs for the sockets and the waiting macros.
QTEST_GUILESS_MAIN(TestApp)
#include "tst_app_ui.moc"
