/*
 * Drives the picture loader and its widget over real HTTP against a server on the loopback
 * interface, where the requested path decides whether the reply is good, broken, too big, endless
 * or a redirect. The loader is one shared object, so before each test it gets small limits, an
 * empty memory and an empty disk cache. Tests start a load, then poll a shared result while the
 * event loop runs. The server works on that same loop, so a test that blocked instead of polling
 * would never get an answer.
 */
#include "markdown_renderer/md_image_loader.h"
#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/localization.h"

#include "support/gui_test_environment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

// Equal sizes give equal bytes, which lets a test express a cache cap as a multiple of one encoded
// picture.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The CRC-32 that PNG chunks carry.
quint32 crc32Of(const char* data, int size) {
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            // Subtracting the low bit from zero gives all ones or zero, so the polynomial is mixed
            // in just when the bit shifted out is 1.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A small PNG whose header claims a huge picture: decoding it whole would take gigabytes.
QByteArray decompressionBomb(quint32 width, quint32 height) {
    QByteArray bytes = png(1, 1);
    // The IHDR chunk's data starts at byte 16: width and height, then its CRC after 13 bytes.
    qToBigEndian(width, bytes.data() + 16);
    qToBigEndian(height, bytes.data() + 20);
    // The CRC covers the chunk's type and data but not its length field: 4 + 13 = 17 bytes from
    // byte 12, which puts the CRC at 12 + 17 = 29. With the old CRC a decoder could reject the
    // file as damaged without ever judging its size.
    const quint32 crc = crc32Of(bytes.constData() + 12, 17);
    qToBigEndian(crc, bytes.data() + 29);
    return bytes;
}

// An HTTP server on the loopback interface with a few fixed answers.
class PictureServer : public QTcpServer {
public:
    // Counts requests, redirects included, so a test can tell a cached picture from a second
    // download.
    int requests = 0;
    // Counts body bytes handed to the socket, which may be more than the client has read, since
    // the socket buffers them.
    qint64 hugeBytesSent = 0;

    PictureServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                // The server is the parent of its sockets and would keep them until its own end;
                // this frees each one as its connection closes.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one and url() has to ask for it.
        QVERIFY(listen(QHostAddress::LocalHost));
    }

    QString url(const QString& path) const {
        return u"http://127.0.0.1:"_s + QString::number(serverPort()) + path;
    }

private:
    static void reply(QTcpSocket* socket, const QByteArray& status, const QByteArray& body,
                      const QByteArray& type = "image/png") {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    void serve(QTcpSocket* socket) {
        const QByteArray request = socket->readAll();
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        ++requests;
        // For "GET /ok.png?3 HTTP/1.1" the second word is "/ok.png?3" and the part before the
        // question mark "/ok.png", so addresses that differ only in their query get the same
        // picture. value() yields an empty path for a malformed line, which ends in the 404
        // branch.
        const QByteArray path = request.split(' ').value(1).split('?').value(0);
        if (path == "/ok.png") {
            reply(socket, "200 OK", png(40, 20));
        } else if (path == "/missing.png") {
            reply(socket, "404 Not Found", "nothing here", "text/plain");
        } else if (path == "/bomb.png") {
            reply(socket, "200 OK", decompressionBomb(60000, 60000));
        } else if (path == "/tall.png") {
            reply(socket, "200 OK", decompressionBomb(100, 1000000));
        } else if (path == "/garbage.png") {
            reply(socket, "200 OK", QByteArray(5000, 'x'));
        } else if (path == "/huge.png") {
            // Says it is huge, and keeps sending until the client hangs up.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                          "Content-Length: 104857600\r\n\r\n");
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [this, socket] {
                // The cap of 100 MiB ends the flood even if the client never hangs up, so a
                // failing test does not pile up data without end.
                if (socket->state() == QAbstractSocket::ConnectedState &&
                    hugeBytesSent < 100 * 1024 * 1024) {
                    hugeBytesSent += socket->write(QByteArray(256 * 1024, 'x'));
                }
            });
            timer->start(1);
        } else if (path == "/chunked.png") {
            // No length given: the limit has to be noticed while reading.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n");
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [this, socket] {
                if (socket->state() == QAbstractSocket::ConnectedState &&
                    hugeBytesSent < 100 * 1024 * 1024) {
                    const QByteArray chunk(64 * 1024, 'y');
                    // A chunk is its length in hexadecimal, a line break, the data and a line
                    // break; 65536 bytes are announced as 10000.
                    socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
                    hugeBytesSent += chunk.size();
                }
            });
            timer->start(1);
        } else if (path == "/drip.png") {
            // One byte at a time, forever.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                          "Content-Length: 1000000\r\n\r\n");
            auto* timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] {
                if (socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write("x");
                }
            });
            // Ten bytes a second stay far below a size limit, and the body would take 100000
            // seconds, over a day. Data keeps coming, so a limit on silence alone would not end
            // it.
            timer->start(100);
        } else if (path == "/to-file") {
            socket->write("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        } else if (path == "/to-ok") {
            socket->write("HTTP/1.1 302 Found\r\nLocation: /ok.png\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        } else {
            reply(socket, "404 Not Found", "", "text/plain");
        }
    }
};

// A failed load is answered with a null image, so the flag is what tells it from a load still
// under way.
struct Result {
    bool called = false;
    QImage image;
};

// The callback holds its own share of the result, so an answer that comes after the test has
// returned still writes to live memory.
std::shared_ptr<Result> load(const QString& address, QObject* context) {
    auto result = std::make_shared<Result>();
    MdImageLoader::instance().load(address, context, [result](const QImage& image) {
        result->called = true;
        result->image = image;
    });
    return result;
}

} // namespace

class TstMdImageLoader : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;
    QByteArray m_oldCache;

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<GuiTestEnvironment>(GuiTestEnvironment::Options{
            .locale = std::nullopt,
            .theme = Theme::resolve(BrightnessMode::light, false, std::nullopt)});
        m_oldCache = qgetenv("XDG_CACHE_HOME");
        // Points the loader at a directory of the test environment, so the user's own cache is
        // neither read nor deleted by init().
        qputenv("XDG_CACHE_HOME", (m_env->root() + u"/cache"_s).toUtf8());
    }

    void cleanupTestCase() { qputenv("XDG_CACHE_HOME", m_oldCache); }

    void init() {
        MdImageLoader::instance().setLimitsForTesting(
            {1024 * 1024, 8192, 4096LL * 4096, 3000, 64LL * 1024 * 1024});
        MdImageLoader::instance().clearMemoryForTesting();
        QDir(MdImageLoader::cacheDirectory()).removeRecursively();
    }

    void pictureLoadsAndIsCached() {
        PictureServer server;
        QObject context;
        QSignalSpy idle(&MdImageLoader::instance(), &MdImageLoader::idle);
        auto first = load(server.url(u"/ok.png"_s), &context);
        QVERIFY(!first->called);
        QVERIFY(!MdImageLoader::instance().isIdle());
        QTRY_VERIFY(first->called);
        QCOMPARE(first->image.size(), QSize(40, 20));
        QVERIFY(MdImageLoader::instance().isIdle());
        QCOMPARE(idle.size(), 1);
        QVERIFY(MdImageLoader::cacheDirectory().startsWith(m_env->root() + u"/cache/swipeloom/"_s));
        QCOMPARE(QDir(MdImageLoader::cacheDirectory()).entryList(QDir::Files).size(), 1);
        // From memory, then from the disk cache: the server is not asked again.
        auto second = load(server.url(u"/ok.png"_s), &context);
        QTRY_VERIFY(second->called);
        // With the memory empty only the file on disk can answer, which the unchanged request
        // count below proves.
        MdImageLoader::instance().clearMemoryForTesting();
        auto third = load(server.url(u"/ok.png"_s), &context);
        QTRY_VERIFY(third->called);
        QCOMPARE(third->image.size(), QSize(40, 20));
        QCOMPARE(server.requests, 1);
    }

    void refusedPictures_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("404") << u"/missing.png"_s;
        QTest::newRow("decompression bomb") << u"/bomb.png"_s;
        QTest::newRow("one side too long") << u"/tall.png"_s;
        QTest::newRow("no picture") << u"/garbage.png"_s;
        QTest::newRow("huge body") << u"/huge.png"_s;
        QTest::newRow("huge body without length") << u"/chunked.png"_s;
        QTest::newRow("slow drip") << u"/drip.png"_s;
        QTest::newRow("redirect to a file") << u"/to-file"_s;
    }

    void refusedPictures() {
        QFETCH(QString, address);
        PictureServer server;
        QObject context;
        auto result = load(server.url(address), &context);
        // The slow reply ends only at the loader's time limit, so the wait is longer than the
        // default of five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(result->called, 15000);
        QVERIFY(result->image.isNull());
        // A picture that cannot be had ends the wait as well as one that arrives.
        QVERIFY(MdImageLoader::instance().isIdle());
        // The download stopped near the limit instead of taking everything offered.
        QVERIFY2(server.hugeBytesSent < 16 * 1024 * 1024,
                 qPrintable(QString::number(server.hugeBytesSent)));
        QVERIFY(QDir(MdImageLoader::cacheDirectory()).entryList(QDir::Files).isEmpty());
    }

    void redirectWithinTheWeb() {
        PictureServer server;
        QObject context;
        auto result = load(server.url(u"/to-ok"_s), &context);
        QTRY_VERIFY(result->called);
        QCOMPARE(result->image.size(), QSize(40, 20));
    }

    void onlyWebAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << u"file:///etc/passwd"_s;
        QTest::newRow("local path") << u"/etc/passwd"_s;
        QTest::newRow("data") << u"data:image/png;base64,iVBORw0KGgo="_s;
        QTest::newRow("ftp") << u"ftp://127.0.0.1/a.png"_s;
        QTest::newRow("qrc") << u"qrc:/fonts/MaterialIcons-Regular.ttf"_s;
        QTest::newRow("empty") << QString();
    }

    void onlyWebAddresses() {
        QFETCH(QString, address);
        QObject context;
        auto result = load(address, &context);
        // Even an address refused without any network traffic is answered later, so callers can
        // rely on load() returning first.
        QVERIFY(!result->called);
        QTRY_VERIFY(result->called);
        QVERIFY(result->image.isNull());
    }

    void decodeLimits() {
        const MdImageLoader::Limits limits{1024 * 1024, 100, 50 * 50, 1000, 0};
        QVERIFY(!MdImageLoader::decode(png(40, 20), limits).isNull());
        // 101 is over the side limit of 100. The next picture keeps both sides under it, but its
        // 60 × 60 = 3600 pixels are more than the 2500 allowed, while the 800 of the first fit.
        QVERIFY(MdImageLoader::decode(png(101, 1), limits).isNull());
        QVERIFY(MdImageLoader::decode(png(60, 60), limits).isNull());
        QVERIFY(MdImageLoader::decode(decompressionBomb(60000, 60000), MdImageLoader::defaultLimits)
                    .isNull());
    }

    void noAnswerAfterTheAskerIsGone() {
        PictureServer server;
        auto context = std::make_unique<QObject>();
        auto result = load(server.url(u"/ok.png"_s), context.get());
        // The asker goes before the event loop has run, so the request is still made but its
        // answer has nobody to go to.
        context.reset();
        QTRY_COMPARE(server.requests, 1);
        QTest::qWait(200);
        QVERIFY(!result->called);
    }

    void cacheStaysUnderItsCap() {
        PictureServer server;
        QObject context;
        const qint64 one = png(40, 20).size();
        // Room for exactly two pictures on disk, so the third and the fourth each have to push a
        // file out.
        MdImageLoader::instance().setLimitsForTesting(
            {1024 * 1024, 8192, 4096LL * 4096, 3000, one * 2});
        for (int i = 0; i < 4; ++i) {
            // The query makes each address a new one to the cache, while the server sends the same
            // bytes.
            auto result = load(server.url(u"/ok.png?"_s + QString::number(i)), &context);
            QTRY_VERIFY(result->called);
        }
        QCOMPARE(QDir(MdImageLoader::cacheDirectory()).entryList(QDir::Files).size(), 2);
    }

    void viewShowsSpinnerPictureOrError() {
        PictureServer server;
        MdImageView ok(server.url(u"/ok.png"_s), u"ok"_s);
        MdImageView broken(server.url(u"/missing.png"_s), u"broken"_s);
        QCOMPARE(ok.state(), MdImageView::State::loading);
        // While loading, the view holds a height of 300, as the picture's real size is not known
        // yet.
        QCOMPARE(ok.heightForWidth(500), 300);
        QCOMPARE(ok.accessibleName(), u"ok"_s);
        QTRY_COMPARE(ok.state(), MdImageView::State::loaded);
        // Never enlarged; scaled down to the column.
        QCOMPARE(ok.heightForWidth(500), 20);
        // The 40 × 20 picture is halved to 20 × 10 to fit the column.
        QCOMPARE(ok.heightForWidth(20), 10);
        QTRY_COMPARE(broken.state(), MdImageView::State::failed);
        QVERIFY(broken.heightForWidth(500) < 300);
        broken.resize(300, 40);
        QVERIFY(!broken.grab().isNull());
    }
};

QTEST_MAIN(TstMdImageLoader)
#include "tst_md_image_loader.moc"
