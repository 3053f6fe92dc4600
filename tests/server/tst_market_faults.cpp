// Faults and bad input against the real server on SQLite: malformed and oversized bodies, slow
// and broken connections, SQL-looking input, too many connections and sign-in attempts, SIGTERM
// with a request in flight, and SIGKILL during a stream of uploads.

#include "market_harness.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"
#include "swipeloom_api/models/scheme_for_download.h"

#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace market_test;
using namespace Qt::StringLiterals;

namespace {

// Drives a running market server over loopback with well-formed and broken traffic, then checks
// its answers, its SQLite database, its mail outbox and its log. One server, started in
// initTestCase with short timeouts and high sign-in limits, is shared by many of the tests; tests
// that need other settings, or that stop or kill the server, start their own on a separate
// database file. RawConnection and SlowReader send and read at socket level, and statusesIn splits
// what came back into complete answers. Tests run in declaration order and share the account
// token, the target scheme's likes and the list of issued tokens, which the last test looks for in
// the shared server's log.
QList<int> statusesIn(const QByteArray& stream, QByteArray* rest);

// A connection written byte for byte, for what a well-behaved client never sends.
class RawConnection {
public:
    // Blocks for up to ten seconds until the connection stands. A failed connect raises nothing,
    // so a caller has to ask connected() or look at the result of the first send().
    explicit RawConnection(int port) {
        m_socket.connectToHost(u"127.0.0.1"_s, static_cast<quint16>(port));
        m_connected = m_socket.waitForConnected(10000);
    }

    bool connected() const { return m_connected; }

    // False once the server has closed the connection.
    bool send(const QByteArray& bytes) {
        // A close by the server may have been noticed during an earlier wait. Checking the state
        // first turns that into a plain false, which the tests with oversized or dripped input use
        // as their signal to stop sending.
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            return false;
        }
        m_socket.write(bytes);
        // write() queues the bytes in the socket object; this loop pushes them out without an
        // event loop. A true result means that the bytes were handed to the system and the
        // connection still looked open, not that the server has read them.
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(10000)) {
                return false;
            }
        }
        return m_socket.state() == QAbstractSocket::ConnectedState;
    }

    // Everything the server sends until it closes the connection or a complete answer (with
    // the Content-Length it announces) has arrived.
    QByteArray answer(int timeoutMs = 20000) {
        QElapsedTimer timer;
        timer.start();
        // Works in slices of at most 100 ms: take what has arrived, test it for completeness, and
        // wait again. The time limit is thus looked at even when the server sends nothing.
        while (timer.elapsed() < timeoutMs) {
            m_received += m_socket.readAll();
            if (complete()) {
                break;
            }
            if (m_socket.state() != QAbstractSocket::ConnectedState) {
                // Bytes can arrive together with the close, after the read at the top of the loop.
                // This second read keeps the tail of an answer that the server sent just before it
                // hung up.
                m_received += m_socket.readAll();
                break;
            }
            m_socket.waitForReadyRead(100);
        }
        // The buffer is kept, so a later call begins with the bytes this one returned. answers()
        // and takeArrived() empty it instead, which is what a test needs to tell one answer on a
        // connection from the next.
        return m_received;
    }

    // Reads the three digits after the nine characters of "HTTP/1.1 ", so "HTTP/1.1 413 ..." gives
    // 413. Silence, a close without an answer or any other text gives 0, which equals no status a
    // test expects.
    int status(int timeoutMs = 20000) {
        const QByteArray text = answer(timeoutMs);
        if (!text.startsWith("HTTP/1.1 ")) {
            return 0;
        }
        return text.mid(9, 3).toInt();
    }

    // Whether the server closed the connection within the time.
    bool closedByServer(int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        // Returns as soon as the close is seen, but takes the full time when the connection stays
        // open; slowDripIsCutOff uses that as its pace of one byte a second. What arrives
        // meanwhile goes to m_received, so an answer sent just before the close can still be
        // fetched with answer().
        while (timer.elapsed() < timeoutMs) {
            if (m_socket.state() != QAbstractSocket::ConnectedState) {
                return true;
            }
            m_socket.waitForReadyRead(100);
            m_received += m_socket.readAll();
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

    // Everything that arrives until count answers are complete, the server closes the
    // connection, or the time is up.
    QByteArray answers(int count, int timeoutMs = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            m_received += m_socket.readAll();
            // Counts complete answers only: a head whose announced body is still on its way does
            // not end the wait. More than count answers may be returned when several arrive
            // together, and hostileFraming relies on that to see one too many.
            if (statusesIn(m_received, nullptr).size() >= count) {
                break;
            }
            if (m_socket.state() != QAbstractSocket::ConnectedState) {
                m_received += m_socket.readAll();
                break;
            }
            m_socket.waitForReadyRead(50);
        }
        const QByteArray received = m_received;
        // Empties the whole buffer, including an answer that is still partial when the time runs
        // out. A caller that wants to go on with it has to join the returned pieces itself.
        m_received.clear();
        return received;
    }

    // What has arrived so far, without waiting.
    QByteArray takeArrived() {
        m_received += m_socket.readAll();
        // Hands over the bytes and leaves the member empty in one step. The caller collects the
        // pieces, as signInFloodLeavesPagesFlowing does with one buffer for each connection.
        return std::exchange(m_received, {});
    }

    // Binds the connection to a source address of the loopback network before connecting.
    static std::unique_ptr<RawConnection> from(const QString& source, int port) {
        // The default constructor is private, so std::make_unique cannot reach it and the object
        // is made with new inside the class.
        auto connection = std::unique_ptr<RawConnection>(new RawConnection());
        // Port 0 lets the system choose a free port; only the address matters. It has to be bound
        // before connecting, because the server sees it as the client's address and counts
        // connections and sign-in attempts by it.
        connection->m_socket.bind(QHostAddress(source), 0);
        connection->m_socket.connectToHost(u"127.0.0.1"_s, static_cast<quint16>(port));
        connection->m_connected = connection->m_socket.waitForConnected(10000);
        return connection;
    }

    void abort() { m_socket.abort(); }
    void close() {
        m_socket.disconnectFromHost();
        // The socket may be unconnected already when nothing was left to send, and waiting for a
        // disconnect in that state fails with a warning. Unlike abort(), this path lets queued
        // bytes go out first.
        if (m_socket.state() != QAbstractSocket::UnconnectedState) {
            m_socket.waitForDisconnected(2000);
        }
    }

private:
    RawConnection() = default;

    // An answer is complete once its head has ended and the announced body length has arrived.
    // With the head ending at byte 120 and a length of 5, that is at 120 + 4 + 5 = 129 bytes.
    // Without a Content-Length, as in a 204, the head alone is enough.
    bool complete() const {
        const qsizetype end = m_received.indexOf("\r\n\r\n");
        if (end < 0) {
            return false;
        }
        // Header names may come in any letter case, so the search runs on a lower-case copy of the
        // head. The body is not touched.
        const QByteArray head = m_received.left(end).toLower();
        const qsizetype length = head.indexOf("content-length: ");
        if (length < 0) {
            return true;
        }
        const qsizetype lineEnd = head.indexOf("\r\n", length);
        const qsizetype size = head.mid(length + 16, lineEnd - length - 16).trimmed().toLongLong();
        return m_received.size() >= end + 4 + size;
    }

    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_connected = false;
};

// A negative length leaves Content-Length out, for chunked bodies and for requests that announce
// nothing. Each line in extra has to bring its own line end, because only the empty line that
// closes the head is added after it.
QByteArray postHead(const char* path, qsizetype length, const QString& token = {},
                    const QByteArray& extra = {}) {
    QByteArray head = QByteArray("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                      "Content-Type: application/json; charset=utf-8\r\n";
    if (!token.isEmpty()) {
        head += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    }
    if (length >= 0) {
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    return head + extra + "\r\n";
}

// The statuses of the complete answers at the start of the stream, in order (interim 1xx
// answers included); what follows them is left in rest.
QList<int> statusesIn(const QByteArray& stream, QByteArray* rest) {
    QList<int> statuses;
    qsizetype at = 0;
    for (;;) {
        const qsizetype end = stream.indexOf("\r\n\r\n", at);
        // Stops at the first text that is not yet a whole head or does not begin like an answer.
        // Stray bytes between two answers therefore end the list early, and the comparison with
        // the expected statuses fails.
        if (end < 0 || !stream.mid(at).startsWith("HTTP/1.1 ")) {
            break;
        }
        const int status = stream.mid(at + 9, 3).toInt();
        const QByteArray head = stream.mid(at, end - at).toLower();
        qsizetype length = 0;
        // The line end in front of the name makes sure that a header line starts there, and the
        // pattern is 18 characters long, hence the offset. The head was cut before its final empty
        // line, so a last header has no line end after it and is read to the end with -1.
        if (const qsizetype field = head.indexOf("\r\ncontent-length: "); field >= 0) {
            const qsizetype lineEnd = head.indexOf("\r\n", field + 2);
            length = head.mid(field + 18, lineEnd < 0 ? -1 : lineEnd - field - 18)
                         .trimmed()
                         .toLongLong();
        }
        // A body still on its way leaves its answer uncounted and the position before its head.
        // The same stream with more bytes appended can be parsed again from the start, which is
        // how answers() uses it.
        if (stream.size() < end + 4 + length) {
            break;
        }
        statuses.append(status);
        // The next answer starts right behind this body. A 204 or an interim 100 has no length, so
        // the step is just its head and the four bytes of the empty line.
        at = end + 4 + length;
    }
    if (rest) {
        *rest = stream.mid(at);
    }
    return statuses;
}

// Carries no token, so a server that is serving answers 401. It asks for no close either, so the
// connection stays open for further requests under HTTP/1.1.
const QByteArray statusRequest = "GET /auth/status HTTP/1.1\r\nHost: x\r\n\r\n";
// SlowReader does not parse what it gets. The close asked for here makes the end of the answer
// show as the end of the stream.
const QByteArray bigPageRequest =
    "GET /scheme/market/updated/0/40 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// A client that reads its answer through a small receive window, a kilobyte at a time.
class SlowReader {
public:
    explicit SlowReader(int port)
        : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        // Set before connecting, because the receive window is negotiated from the buffer size at
        // the start of a connection. With a small one, several megabytes cannot vanish into system
        // buffers, and the server stays busy sending for as long as the client is slow.
        const int window = 4096;
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected =
            ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;
    // The order matters: shutting the socket down wakes a reader blocked in recv(), the join waits
    // for it to leave, and only then is the descriptor closed. Closed earlier, its number could be
    // reused while the thread still reads from it.
    ~SlowReader() {
        ::shutdown(m_socket, SHUT_RDWR);
        if (m_reader.joinable()) {
            m_reader.join();
        }
        ::close(m_socket);
    }

    // A single call that counts a partial write as failure, which is enough for requests of about
    // a hundred bytes. MSG_NOSIGNAL keeps a connection closed by the server from ending the test
    // program with SIGPIPE.
    bool send(const QByteArray& bytes) {
        return m_connected && ::send(m_socket, bytes.constData(), static_cast<size_t>(bytes.size()),
                                     MSG_NOSIGNAL) == bytes.size();
    }

    // Reads on its own thread until the connection ends.
    void start() {
        // A kilobyte every 10 ms is at most about 100 KB a second, so a 6 MB page would take
        // nearly a minute, far beyond the deadlines under test. Call this once for each reader:
        // assigning over a running thread would terminate the program.
        m_reader = std::thread([this] {
            char piece[1024];
            for (;;) {
                const ssize_t got = ::recv(m_socket, piece, sizeof piece, 0);
                if (got <= 0) {
                    break;
                }
                m_received += got;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // Set after the last byte is counted and whatever ended the loop, a close or an error.
            // Once ended() is true, received() no longer changes.
            m_ended = true;
        });
    }

    qint64 received() const { return m_received.load(); }
    bool ended() const { return m_ended.load(); }

private:
    int m_socket;
    bool m_connected = false;
    std::thread m_reader;
    // Written by the reading thread while the test thread polls them, hence atomic.
    std::atomic<qint64> m_received{0};
    std::atomic<bool> m_ended{false};
};

int countMail(const MarketServer& server) {
    return static_cast<int>(QDir(server.outbox()).entryList({u"*.eml"_s}, QDir::Files).size());
}

} // namespace

class TestMarketFaults : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by the tests that do not need settings of their own, so its log and its accounts grow
    // through the whole run. A test that uses it has to leave it serving and the target scheme
    // without likes.
    MarketServer m_server;
    QString m_token;
    // Filled by token() with what it obtained, including tokens from the servers of single tests.
    // theLogHoldsNoSecrets looks for each of them in the shared server's log.
    QStringList m_issuedSecrets;
    // A shared scheme of another account, which the hostile requests try to like.
    QString m_target = uuidOf(0x500, 1);

    QString database(const QString& name) const {
        // The prefix is seven characters long; tests that need the plain file path cut it off
        // again with mid(7).
        return u"sqlite:"_s + m_dir.filePath(name + u".db"_s);
    }

    // Two different paths through the server: a refusal for want of a token, and a page of
    // schemes. A failed comparison in here is recorded and leaves this helper, but the calling
    // test function goes on.
    void stillServing(const MarketServer& server) {
        QCOMPARE(server.get("/auth/status").status, 401);
        QCOMPARE(server.get("/scheme/market/updated/0/30").status, 200);
    }

    // Forty shared schemes with the longest descriptions, of three-byte characters: a page of
    // them is some 6 MB. Returns the size of that answer's body, or 0.
    qint64 bigMarketPage(const MarketServer& server) {
        const QString owner = token(server, u"bulky@example.com"_s);
        if (owner.isEmpty()) {
            return 0;
        }
        for (int i = 0; i < 40; ++i) {
            // The characters run from U+4E2D to U+4E54, each three bytes in UTF-8, so the
            // descriptions alone come to 40 x 50,000 x 3 = 6,000,000 bytes. One upload that is not
            // answered with 204 gives 0, which the callers check before they go on.
            if (server
                    .post("/scheme/upload",
                          schemeBody(uuidOf(0x505, i), u"Bulky %1"_s.arg(i), true,
                                     QString(50000, QChar(0x4E2D + i))),
                          owner)
                    .status != 204) {
                return 0;
            }
        }
        return static_cast<qint64>(server.get("/scheme/market/updated/0/40").body.size());
    }

    // Asks the server's own command line in a separate process, so it shows what is stored in the
    // database rather than what the running server remembers. malformedSignIns compares the lists
    // from before and after.
    QStringList accounts(const MarketServer& server) {
        return runProgram({u"user"_s, u"list"_s, u"--database"_s, server.database()})
            .out.split(u'\n', Qt::SkipEmptyParts);
    }

    QString token(const MarketServer& server, const QString& email) {
        QString failure;
        const QString result = signUp(server, email, u"pw"_s, &failure);
        if (result.isEmpty()) {
            qWarning("%s", qPrintable(failure));
        }
        // Recorded here, so that a test which signs up through this helper adds its token to the
        // log check without further work.
        m_issuedSecrets.append(result);
        return result;
    }

    // Replaces the account's stored hash with one made with much higher limits (of the same
    // secret, "pw"): each check of it keeps a hashing slot busy for seconds.
    static void slowSecretCheck(const MarketServer& server, const QString& email) {
        // The stored hash is not made from "pw" itself but from the value that User derives from
        // the address and the password under the hashing key. The slow hash has to be made from
        // that same value, or the right password would no longer match.
        const QByteArray secret =
            swipeloom_api::User(email, u"pw"_s).secret(passwordHashingKey).toLatin1();
        char slow[crypto_pwhash_STRBYTES];
        // An Argon2 hash string carries its own cost settings, so whoever verifies it spends the
        // 20 passes given here. That is why replacing the stored string is enough to slow the
        // server's check, with no setting of the server changed.
        QCOMPARE(crypto_pwhash_str_alg(
                     slow, secret.constData(), static_cast<unsigned long long>(secret.size()), 20,
                     crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13),
                 0);
        sqlColumn(server.database(),
                  u"UPDATE users SET secret_hash = '%1' WHERE email = '%2'"_s.arg(
                      QString::fromLatin1(slow), email));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Two-second timeouts keep the tests with slow and idle clients short, but they also bind
        // the other tests on this server: a pause within a request or between two has to stay well
        // below two seconds. The high sign-in limits are needed because many sign-ins come from
        // one client address here.
        QVERIFY2(m_server.start(database(u"faults"_s),
                                {u"request_timeout = 2"_s, u"keep_alive_timeout = 2"_s,
                                 u"login_limit_per_email = 1000"_s,
                                 u"login_limit_per_address = 100000"_s}),
                 qPrintable(m_server.error()));
        m_token = token(m_server, u"faults@example.com"_s);
        QVERIFY(!m_token.isEmpty());
        // The target belongs to a second account on purpose. A request by m_token to share it is
        // then answered with 404, which one row of hostileFraming expects, while likes by m_token
        // still count.
        const QString owner = token(m_server, u"target-owner@example.com"_s);
        QVERIFY(!owner.isEmpty());
        QCOMPARE(
            m_server.post("/scheme/upload", schemeBody(m_target, u"Framing target"_s, true), owner)
                .status,
            204);
    }

    void cleanupTestCase() { QVERIFY2(m_server.stop(), qPrintable(m_server.log())); }

    // Each row is one body that has to be answered with 400. Many of them are wrong in a single
    // place and otherwise complete, so that the refusal can be put down to that place.
    void malformedSignIns_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("email=a@b.c&password=x");
        QTest::newRow("cut short") << QByteArray("{\"email\": \"a@b.c\", \"pass");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("array") << QByteArray("[\"a@b.c\", \"x\"]");
        QTest::newRow("email missing") << QByteArray("{\"password\": \"x\"}");
        QTest::newRow("email a number") << QByteArray("{\"email\": 5, \"password\": \"x\"}");
        QTest::newRow("email a huge number")
            << QByteArray("{\"email\": 1e400, \"password\": \"x\"}");
        QTest::newRow("email null") << QByteArray("{\"email\": null, \"password\": \"x\"}");
        QTest::newRow("password missing") << QByteArray("{\"email\": \"a@b.c\"}");
        QTest::newRow("password a number")
            << QByteArray("{\"email\": \"a@b.c\", \"password\": 123456789012345678901234567890}");
        QTest::newRow("password empty") << QByteArray("{\"email\": \"a@b.c\", \"password\": \"\"}");
        QTest::newRow("password of 1025 bytes") << QByteArray(
            "{\"email\": \"a@b.c\", \"password\": \"" + QByteArray(1025, 'p') + "\"}");
        QTest::newRow("no @") << QByteArray("{\"email\": \"abc\", \"password\": \"x\"}");
        QTest::newRow("two @") << QByteArray("{\"email\": \"a@b@c\", \"password\": \"x\"}");
        QTest::newRow("space") << QByteArray("{\"email\": \"a b@c.d\", \"password\": \"x\"}");
        // The backslashes are doubled, so the body holds JSON escapes and the line break appears
        // only once the value is decoded. A check of the raw bytes would miss it, and in a mail
        // the rest of the value would become a header line of its own.
        QTest::newRow("header injection")
            << QByteArray("{\"email\": \"a@b.c\\r\\nBcc: all@example.com\", \"password\": \"x\"}");
        // 250 letters and the five characters of the ending make an address of 255 characters.
        QTest::newRow("address too long") << QByteArray("{\"email\": \"" + QByteArray(250, 'a') +
                                                        "@b.cd\", \"password\": \"x\"}");
        // The first byte opens a two-byte sequence and the second is an ordinary character that
        // cannot continue it.
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"email\": \"\xc3\x28@b.c\", \"password\": \"x\"}");
        QTest::newRow("NUL") << QByteArray("{\"email\": \"a\\u0000@b.c\", \"password\": \"x\"}");
        // The address and the password of this row are well formed; what is unusual is the
        // additional field with 200 arrays inside one another.
        QTest::newRow("nested deep")
            << QByteArray("{\"email\": \"a@b.c\", \"password\": \"x\", \"x\": " +
                          QByteArray(200, '[') + QByteArray(200, ']') + "}");
        QTest::newRow("SQL as address")
            << QByteArray("{\"email\": \"' OR 1=1; DROP TABLE users; --\", \"password\": \"x\"}");
    }

    void malformedSignIns() {
        QFETCH(QByteArray, body);
        // Taken before the request, because the mail folder and the list of accounts already hold
        // entries from earlier tests. What counts is that a refused sign-in adds nothing to
        // either.
        const int mails = countMail(m_server);
        const QStringList before = accounts(m_server);
        const Answer answer = m_server.post("/auth/login_or_signup", body.toStdString());
        QCOMPARE(answer.status, 400);
        QVERIFY(!Json::accept(answer.body));
        QCOMPARE(countMail(m_server), mails);
        QCOMPARE(accounts(m_server), before);
        stillServing(m_server);
    }

    // The heads are built without a token, and the test inserts one. The rows differ in how the
    // excess can be noticed: from the announced length, or, in the chunked row, only by counting
    // while the body arrives.
    void oversizedBodies_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qsizetype>("bodySize");
        QTest::addColumn<bool>("chunked");
        QTest::newRow("2 MiB") << postHead("/scheme/upload", 2 * 1024 * 1024)
                               << qsizetype(2 * 1024 * 1024) << false;
        QTest::newRow("1 MiB and a byte")
            << postHead("/scheme/upload", 1024 * 1024 + 1) << qsizetype(1024 * 1024 + 1) << false;
        QTest::newRow("1 GiB announced, 2 MiB sent")
            << postHead("/scheme/upload", qsizetype(1) << 30) << qsizetype(2 * 1024 * 1024)
            << false;
        QTest::newRow("2 MiB in chunks")
            << postHead("/scheme/upload", -1, {}, "Transfer-Encoding: chunked\r\n")
            << qsizetype(2 * 1024 * 1024) << true;
    }

    void oversizedBodies() {
        QFETCH(QByteArray, head);
        QFETCH(qsizetype, bodySize);
        QFETCH(bool, chunked);
        // With a valid token the request is refused for its size and not for a missing sign-in.
        head.replace("Host: 127.0.0.1\r\n",
                     "Host: 127.0.0.1\r\nAuthorization: Bearer " + m_token.toLatin1() + "\r\n");
        RawConnection connection(m_server.port());
        QVERIFY(connection.connected());
        connection.send(head);
        const QByteArray block(64 * 1024, 'x');
        // Sends whole blocks of 65,536 bytes, so the row of 1 MiB and a byte sends 17 of them,
        // 1,114,112 bytes. The server may refuse and close long before the end; a failed send ends
        // the loop and the answer is read afterwards. In chunked form each block is preceded by
        // its size in hexadecimal, 10000.
        for (qsizetype sent = 0; sent < bodySize; sent += block.size()) {
            const QByteArray piece =
                chunked ? QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n" : block;
            if (!connection.send(piece)) {
                break;
            }
        }
        if (chunked) {
            connection.send("0\r\n\r\n");
        }
        QCOMPARE(connection.status(), 413);
        stillServing(m_server);
    }

    // start goes out at once and drip one byte at a time, so each row makes the server wait in a
    // different part of the request. The body of the last row is a valid sign-up: were it ever
    // accepted, a verification message for its address would turn up in the outbox.
    void slowDripIsCutOff_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("drip");
        QTest::newRow("request line") << QByteArray()
                                      << QByteArray("GET /scheme/market/likes/0/30 HTTP/1.1\r\n"
                                                    "Host: 127.0.0.1\r\n\r\n");
        QTest::newRow("headers") << QByteArray("GET /auth/status HTTP/1.1\r\n")
                                 << QByteArray("Host: 127.0.0.1\r\nX-Slow: "
                                               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n\r\n");
        QTest::newRow("body") << postHead("/auth/login_or_signup", 60)
                              << QByteArray("{\"email\": \"drip@example.com\", \"password\": "
                                            "\"xxxxxxxxxxxxxxx\"}");
    }

    // request_timeout is 2 seconds here: a byte a second can never finish a request.
    void slowDripIsCutOff() {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, drip);
        RawConnection connection(m_server.port());
        QVERIFY(connection.connected());
        if (!start.isEmpty()) {
            QVERIFY(connection.send(start));
        }
        qsizetype sent = 0;
        for (; sent < drip.size(); ++sent) {
            // The second condition is also the pace: it watches the connection for one second
            // after each byte and ends the loop as soon as the server hangs up.
            if (!connection.send(drip.mid(sent, 1)) || connection.closedByServer(1000)) {
                break;
            }
            // Meanwhile everyone else is served.
            if (sent == 1) {
                stillServing(m_server);
            }
        }
        // More than ten bytes have to be unsent when the loop ends. A server that restarted its
        // clock with every byte would take them all and fail here.
        QVERIFY2(sent < drip.size() - 10, "the server waited for the whole dripped request");
        // Closing without a word is as acceptable as a 408, but no other answer is.
        const QByteArray answer = connection.answer(2000);
        QVERIFY2(answer.isEmpty() || answer.startsWith("HTTP/1.1 408"), answer.constData());
        QCOMPARE(countMail(m_server) > 0 &&
                     !verificationLink(m_server.outbox(), u"drip@example.com"_s).isEmpty(),
                 false);
        stillServing(m_server);
    }

    void connectionsClosedMidRequest_data() {
        QTest::addColumn<QByteArray>("partial");
        QTest::addColumn<bool>("reset");
        const QByteArray upload = QByteArray::fromStdString(
            schemeBody(uuidOf(0x400, 1), u"Half sent"_s, true, u"x"_s, allBindings()).dump());
        // The token is a placeholder that the test fills in. It stands in the head, so the
        // Content-Length, which counts the body alone, stays right after the replacement.
        const QByteArray whole = postHead("/scheme/upload", upload.size(), u"{token}"_s) + upload;
        QTest::newRow("in the request line") << whole.left(10) << false;
        QTest::newRow("in the headers") << whole.left(60) << false;
        QTest::newRow("after the headers") << whole.left(whole.indexOf("\r\n\r\n") + 4) << false;
        QTest::newRow("in the body") << whole.left(whole.size() - 100) << false;
        QTest::newRow("in the body, reset") << whole.left(whole.size() - 100) << true;
        QTest::newRow("one byte short") << whole.chopped(1) << false;
    }

    void connectionsClosedMidRequest() {
        QFETCH(QByteArray, partial);
        QFETCH(bool, reset);
        partial.replace("{token}", m_token.toLatin1());
        {
            RawConnection connection(m_server.port());
            QVERIFY(connection.connected());
            QVERIFY(connection.send(partial));
            // close() ends the connection in an orderly way after the sent bytes, while abort()
            // drops it at once. The server has to discard the unfinished upload in both cases.
            reset ? connection.abort() : connection.close();
        }
        stillServing(m_server);
        // 404 shows that nothing of the upload was stored, not even in the row where just the last
        // byte of the body is missing.
        QCOMPARE(m_server.get("/scheme/download/" + uuidOf(0x400, 1).toStdString(), m_token).status,
                 404);
    }

    void oversizedHeads_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("one huge header")
            << QByteArray("GET /auth/status HTTP/1.1\r\nHost: x\r\nX-Big: " +
                          QByteArray(64 * 1024, 'a') + "\r\n\r\n")
            << 431;
        QByteArray many = "GET /auth/status HTTP/1.1\r\nHost: x\r\n";
        // Each line is short, but together they come to 42,890 bytes. This row is about the size
        // of the whole head, the one before it about a single line.
        for (int i = 0; i < 2000; ++i) {
            many += "X-Header-" + QByteArray::number(i) + ": value\r\n";
        }
        QTest::newRow("2000 headers") << many + "\r\n" << 431;
        QTest::newRow("address of 10 KB")
            << QByteArray("GET /scheme/download/" + QByteArray(10 * 1024, 'a') +
                          " HTTP/1.1\r\nHost: x\r\n\r\n")
            << 414;
        QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << 400;
    }

    void oversizedHeads() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RawConnection connection(m_server.port());
        QVERIFY(connection.connected());
        // The result is ignored, because the server may answer and close before it has taken all
        // of the bytes. What counts is the status it sent.
        connection.send(request);
        QCOMPARE(connection.status(), status);
        stillServing(m_server);
    }

    // Raw bytes in over one connection (a request for the signed-in account's status follows
    // each row's bytes), the answers that come out, whether the server then closes the
    // connection, and the likes the target scheme has afterwards: a request hidden in a body or
    // behind bytes that cannot be framed is never carried out.
    void hostileFraming_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("likes");
        // Uses the token and the target made in initTestCase, which has run by the time this
        // function is called. The request is harmless and leaves a trace: carried out when it
        // should not be, it adds an answer and changes the target's likes.
        const QByteArray like = "GET /scheme/like/" + m_target.toLatin1() +
                                "/like HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                                m_token.toLatin1() + "\r\n\r\n";
        // The pattern includes the start of the version, so only the last path segment is replaced
        // and "/scheme/like/" stays as it is.
        const QByteArray unlike = QByteArray(like).replace("/like HTTP", "/unlike HTTP");
        const QByteArray status = "GET /auth/status HTTP/1.1\r\nHost: x\r\n";
        const auto length = [](const QByteArray& body) {
            return "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        };
        const auto chunked = [](const QByteArray& body) {
            return QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
        };
        // A head of exactly size bytes, up to and including its empty line.
        const auto headOf = [&status](qsizetype size) {
            QByteArray head = status;
            // Lines of about 4,000 bytes stay below the limit for one header line, so the total
            // size alone decides. For 16,384 bytes the 36 of the start and four fill lines of
            // 3,992 make 16,004. Of the remaining 380, 12 go to "X-Last: " and the two line ends,
            // which leaves 368 letters.
            for (int i = 0; head.size() + 4000 + 2 < size; ++i) {
                head += "X-Fill-" + QByteArray::number(i) + ": " + QByteArray(3980, 'f') + "\r\n";
            }
            const qsizetype left = size - head.size() - 12;
            return head + "X-Last: " + QByteArray(left, 'l') + "\r\n\r\n";
        };
        const QByteArray upload = "POST /auth/login_or_signup HTTP/1.1\r\nHost: x\r\n";

        // In this table the last 204 of an open connection belongs to the request that the test
        // appends. Here like and unlike are answered with 204 each and cancel out, so three
        // answers and no likes remain.
        QTest::newRow("pipelined like and unlike")
            << like + unlike << QList<int>{204, 204, 204} << false << 0;
        // The body is itself a complete like request. A server that ignored the body of a GET
        // would take it for the next request, which would show as a third answer and as one like.
        QTest::newRow("a GET's body is read, not run")
            << status + length(like) + "\r\n" + like << QList<int>{401, 204} << false << 0;
        QTest::newRow("a chunked GET body is read, not run")
            << status + "Transfer-Encoding: chunked\r\n\r\n" + chunked(like) << QList<int>{401, 204}
            << false << 0;
        // The opposite case, and the one row that expects a like: without a length the POST ends
        // at its empty line, so what follows is a request in its own right. The POST gets 404,
        // because the scheme belongs to another account.
        QTest::newRow("a POST without a length has an empty body")
            << "POST /scheme/share/" + m_target.toLatin1() +
                   " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + m_token.toLatin1() +
                   "\r\n\r\n" + like
            << QList<int>{404, 204, 204} << false << 1;
        QTest::newRow("empty lines before a request") << "\r\n\r\n" + status + "\r\n"
                                                      << QList<int>{401, 204} << false << 0;
        QTest::newRow("absolute address")
            << QByteArray("GET http://127.0.0.1/auth/status HTTP/1.1\r\nHost: x\r\n\r\n")
            << QList<int>{401, 204} << false << 0;
        // The fixed part of the address is 17 characters long, so 8,175 letters fill it to 8,192.
        // The answer is 400 for a malformed identifier and the connection goes on; one letter more
        // gives 414 and a close.
        QTest::newRow("address of 8192 bytes")
            << "GET /scheme/download/" + QByteArray(8192 - 17, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"
            << QList<int>{400, 204} << false << 0;
        QTest::newRow("head of 16 KiB") << headOf(16 * 1024) << QList<int>{401, 204} << false << 0;
        // "X-Big: " takes seven characters, so the line is exactly 8,192 bytes long without its
        // line end. The row further down with one letter more is refused.
        QTest::newRow("header line of 8 KiB")
            << status + "X-Big: " + QByteArray(8192 - 7, 'b') + "\r\n\r\n"
            << QList<int>{401, 204} << false << 0;

        // A search text is one segment: an escaped slash is text, a raw one a separator (no
        // such route), and a text within the address limit but over its own is the route's
        // 400, on a connection that stays open.
        const QByteArray search = "GET /scheme/search/updated/0/30/";
        QTest::newRow("escaped slash in a search text")
            << search + "a%2Fb HTTP/1.1\r\nHost: x\r\n\r\n"
            << QList<int>{200, 204} << false << 0;
        QTest::newRow("raw slash in a search text") << search + "a/b HTTP/1.1\r\nHost: x\r\n\r\n"
                                                    << QList<int>{404, 204} << false << 0;
        QTest::newRow("escaped NUL in a search text")
            << search + "a%00b HTTP/1.1\r\nHost: x\r\n\r\n"
            << QList<int>{400, 204} << false << 0;
        // The prefix includes "GET " with its space, four characters that are not part of the
        // address; adding them back makes the address exactly 8,192 bytes long.
        QTest::newRow("search text filling an address of 8192 bytes")
            << search + QByteArray(8192 - search.size() + 4, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"
            << QList<int>{400, 204} << false << 0;
        QTest::newRow("search text making an address of 8193 bytes")
            << search + QByteArray(8193 - search.size() + 4, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n" +
                   like
            << QList<int>{414} << true << 0;
        QTest::newRow("address of 8193 bytes")
            << "GET /scheme/download/" + QByteArray(8193 - 17, 'a') +
                   " HTTP/1.1\r\nHost: x\r\n\r\n" + like
            << QList<int>{414} << true << 0;
        QTest::newRow("head of 16 KiB and a byte")
            << headOf(16 * 1024 + 1) + like << QList<int>{431} << true << 0;
        QTest::newRow("header line over 8 KiB")
            << status + "X-Big: " + QByteArray(8192 - 6, 'b') + "\r\n\r\n" + like << QList<int>{431}
            << true << 0;
        // The length is given explicitly, because the text contains a zero byte and would
        // otherwise end there. Without the 39, the row would send no more than the first part of
        // the request line.
        QTest::newRow("NUL in the request line")
            << QByteArray("GET /auth/st\0atus HTTP/1.1\r\nHost: x\r\n\r\n", 39) + like
            << QList<int>{400} << true << 0;
        // From here on come heads that break the syntax. They are answered once and the connection
        // is closed, because the place where a next request would start can no longer be relied
        // on; the like behind them must stay without effect.
        QTest::newRow("space before a colon")
            << status + "X-Space : 1\r\n\r\n" + like << QList<int>{400} << true << 0;
        QTest::newRow("folded header line")
            << status + "X-Folded: a\r\n b\r\n\r\n" + like << QList<int>{400} << true << 0;
        QTest::newRow("bare LF") << QByteArray("GET /auth/status HTTP/1.1\nHost: x\n\n") + like
                                 << QList<int>{400} << true << 0;
        QTest::newRow("bare CR in a value")
            << status + "X-Cr: a\rb\r\n\r\n" + like << QList<int>{400} << true << 0;
        QTest::newRow("two spaces in the request line")
            << QByteArray("GET  /auth/status HTTP/1.1\r\nHost: x\r\n\r\n") + like << QList<int>{400}
            << true << 0;
        // The five bytes after the head, "0" and two line ends, fit both announcements: five bytes
        // of content, or an empty chunked body. The request is refused even so, since two
        // announcements are never weighed against each other.
        QTest::newRow("Content-Length and chunked")
            << upload + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + like
            << QList<int>{400} << true << 0;
        // The first length would make the like a request of its own, the second would make it the
        // body. Either choice would be a guess, so neither is taken.
        QTest::newRow("two lengths")
            << upload + "Content-Length: 0\r\n" + length(like) + "\r\n" + like << QList<int>{400}
            << true << 0;
        QTest::newRow("length with a sign")
            << upload + "Content-Length: +2\r\n\r\n{}" + like << QList<int>{400} << true << 0;
        QTest::newRow("unknown transfer coding")
            << upload + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(like)
            << QList<int>{501} << true << 0;
        // Twenty hexadecimal digits are 80 bits and do not fit a 64-bit size. The value has to
        // count as too large rather than wrap around to a small one.
        QTest::newRow("chunk size beyond any body")
            << upload + "Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n" + like
            << QList<int>{413} << true << 0;
        // After the two announced bytes a line end has to follow. Skipping the "XX" to search for
        // the next size would let sender and server disagree about where the body ends.
        QTest::newRow("chunk without its line end")
            << upload + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}XX0\r\n\r\n" + like
            << QList<int>{400} << true << 0;
        QTest::newRow("unknown expectation")
            << upload + "Expect: 200-ok\r\nContent-Length: 2\r\n\r\n{}" + like << QList<int>{417}
            << true << 0;
        QTest::newRow("unknown version")
            << QByteArray("GET /auth/status HTTP/2.0\r\nHost: x\r\n\r\n") + like << QList<int>{505}
            << true << 0;
        QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") + like << QList<int>{400} << true
                                  << 0;
        // Without a request to keep it open, an HTTP/1.0 connection ends after one answer, so the
        // like behind it is not run although nothing is malformed.
        QTest::newRow("HTTP/1.0") << QByteArray("GET /auth/status HTTP/1.0\r\n\r\n") + like
                                  << QList<int>{401} << true << 0;
        // One Host, always, and a host at that; HTTP/1.0 may leave it out.
        QTest::newRow("Host in any letter case")
            << QByteArray("GET /auth/status HTTP/1.1\r\nhOSt: 127.0.0.1:30000\r\n\r\n")
            << QList<int>{401, 204} << false << 0;
        QTest::newRow("empty Host") << QByteArray("GET /auth/status HTTP/1.1\r\nHost:\r\n\r\n")
                                    << QList<int>{401, 204} << false << 0;
        QTest::newRow("IPv6 Host")
            << QByteArray("GET /auth/status HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n")
            << QList<int>{401, 204} << false << 0;
        QTest::newRow("no Host") << QByteArray("GET /auth/status HTTP/1.1\r\n\r\n") + like
                                 << QList<int>{400} << true << 0;
        QTest::newRow("two Hosts")
            << status + "Host: y\r\n\r\n" + like << QList<int>{400} << true << 0;
        QTest::newRow("two Hosts in HTTP/1.0")
            << QByteArray("GET /auth/status HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n") + like
            << QList<int>{400} << true << 0;
        QTest::newRow("Host that is no host")
            << QByteArray("GET /auth/status HTTP/1.1\r\nHost: a b/c\r\n\r\n") + like
            << QList<int>{400} << true << 0;
        QTest::newRow("Host with user information")
            << QByteArray("GET /auth/status HTTP/1.1\r\nHost: me@x\r\n\r\n") + like
            << QList<int>{400} << true << 0;
        QTest::newRow("Connection: close")
            << status + "Connection: close\r\n\r\n" + like << QList<int>{401} << true << 0;
    }

    void hostileFraming() {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<int>, statuses);
        QFETCH(bool, closed);
        QFETCH(int, likes);
        // Appended to each row's bytes in the same send. Its 204 proves that the server found the
        // start of the next request again; in the rows that end in a close it must not be
        // answered.
        const QByteArray probe = "GET /auth/status HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                                 m_token.toLatin1() + "\r\n\r\n";
        RawConnection connection(m_server.port());
        QVERIFY(connection.connected());
        connection.send(bytes + probe);
        // A moment more than the expected answers take is waited for: an answer to a hidden
        // request shows.
        QByteArray received = connection.answers(static_cast<int>(statuses.size()), 4000);
        // A surplus answer would come a little later than the expected ones, so another 300 ms are
        // listened for it. The pieces are joined before they are parsed, since an answer may be
        // split between the two calls.
        received += connection.answers(1, 300);
        QCOMPARE(statusesIn(received, nullptr), statuses);
        // For a row that stays open, this and the listening before it add up to about 600 ms of
        // silence, below the two seconds after which the server closes an idle connection. Longer
        // waits here would make the open rows fail.
        QCOMPARE(connection.closedByServer(closed ? 3000 : 300), closed);
        // Compares the counter kept in the scheme with the rows in the likes table as one text:
        // "0/0" or "1/1". A like that reached only one of the two would show as well.
        QCOMPARE(sqlColumn(m_server.database(),
                           u"SELECT likes || '/' || (SELECT COUNT(*) FROM likes l "
                           "WHERE l.scheme_id = s.id) FROM schemes s WHERE s.uuid = '"_s +
                               m_target + u"'"_s),
                 QStringList{u"%1/%1"_s.arg(likes)});
        // The next row starts from no likes again, so the one that leaves a like takes it back.
        if (likes > 0) {
            QCOMPARE(
                m_server.get("/scheme/like/" + m_target.toStdString() + "/unlike", m_token).status,
                204);
        }
        stillServing(m_server);
    }

    // A market page asked for with many byte ranges is answered whole, once.
    void rangesAreIgnored() {
        const QString owner = token(m_server, u"ranges@example.com"_s);
        QVERIFY(!owner.isEmpty());
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(m_server
                         .post("/scheme/upload",
                               schemeBody(uuidOf(0x501, i), u"Long description %1"_s.arg(i), true,
                                          QString(40000, QChar(u'a' + i))),
                               owner)
                         .status,
                     204);
        }
        const Answer plain = m_server.get("/scheme/market/updated/0/30");
        QCOMPARE(plain.status, 200);
        QVERIFY(plain.body.size() > 160000);
        // The first range and 899 more ask for the whole page 900 times. Sent as separate parts, a
        // page of over 160,000 bytes would become some 144 MB. The header line stays at about
        // 2,700 bytes, so it is not refused for its length.
        QByteArray ranges = "bytes=0-";
        for (int i = 0; i < 899; ++i) {
            ranges += ",0-";
        }
        httplib::Client client = m_server.client();
        const Answer ranged = MarketServer::answer(client.Get(
            "/scheme/market/updated/0/30", httplib::Headers{{"Range", ranges.toStdString()}}));
        QCOMPARE(ranged.status, 200);
        // An absent header reads as an empty string. Together with the status 200 this shows that
        // the range request was not acted on at all.
        QCOMPARE(ranged.header("Content-Range"), std::string());
        QCOMPARE(ranged.body.size(), plain.body.size());
        QVERIFY(ranged.body == plain.body);
        stillServing(m_server);
    }

    // The decoded body is limited, not the chunk framing around it.
    void chunkedBodiesAreLimitedAfterDecoding_data() {
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<int>("status");
        // Every byte travels as six: size, line end, the byte, line end. The 300,000 bytes of the
        // body are thus 1.8 MB on the wire, more than the 1 MiB limit, and still have to be
        // accepted.
        QTest::newRow("300 KB in 1-byte chunks") << 300 * 1000 << 1 << 204;
        QTest::newRow("1 MiB in 64 KiB chunks") << 1024 * 1024 << 64 * 1024 << 204;
        QTest::newRow("1 MiB in 7-byte chunks") << 1024 * 1024 << 7 << 204;
        QTest::newRow("1 MiB and a byte") << 1024 * 1024 + 1 << 64 * 1024 << 413;
    }

    void chunkedBodiesAreLimitedAfterDecoding() {
        QFETCH(int, bodySize);
        QFETCH(int, chunkSize);
        QFETCH(int, status);
        // Gives each row a scheme of its own: the rows yield 1, 485766, 485767 and 485776. With a
        // shared identifier, the 404 expected for the refused body could meet a scheme that an
        // earlier row stored.
        const QString uuid = uuidOf(0x502, bodySize % 100000 * 10 + chunkSize % 10);
        QByteArray body = QByteArray::fromStdString(
            schemeBody(uuid, u"Chunked %1 %2"_s.arg(bodySize).arg(chunkSize), true).dump());
        // White space after the JSON value fills the body to its size.
        body += QByteArray(bodySize - body.size(), ' ');
        QByteArray wire = postHead("/scheme/upload", -1, m_token, "Transfer-Encoding: chunked\r\n");
        for (qsizetype at = 0; at < body.size(); at += chunkSize) {
            const QByteArray piece = body.mid(at, chunkSize);
            wire += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        wire += "0\r\n\r\n";
        RawConnection connection(m_server.port());
        QVERIFY(connection.connected());
        connection.send(wire);
        QCOMPARE(connection.status(), status);
        // The scheme is shared, so it can be downloaded without a token. An accepted body has to
        // be stored, a refused one must have left nothing.
        QCOMPARE(m_server.get("/scheme/download/" + uuid.toStdString()).status,
                 status == 204 ? 200 : 404);
        stillServing(m_server);
    }

    void expectContinue_data() {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QList<int>>("interim");
        QTest::newRow("HTTP/1.1") << QByteArray("HTTP/1.1") << QList<int>{100};
        // An HTTP/1.0 client may not understand an interim answer: it gets none and sends its
        // body after waiting for one in vain (the wait is a moment here).
        QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0") << QList<int>{};
    }

    // A client that asks before sending its body is told to go on, once, if it speaks HTTP/1.1.
    void expectContinue() {
        QFETCH(QByteArray, version);
        QFETCH(QList<int>, interim);
        // The last character of the version, '1' or '0', serves as the number, so both rows upload
        // different schemes.
        const QString uuid = uuidOf(0x503, version.back());
        const QByteArray body = QByteArray::fromStdString(
            schemeBody(uuid, u"Asked first "_s + QString::fromLatin1(version), true).dump());
        RawConnection connection(m_server.port());
        QVERIFY(connection.connected());
        connection.send(postHead("/scheme/upload", body.size(), m_token, "Expect: 100-continue\r\n")
                            .replace("HTTP/1.1", version));
        // With HTTP/1.0 this waits a full second to show that nothing comes. The pause has to stay
        // below the shared server's request timeout of two seconds, or the upload would be cut off
        // before its body is sent.
        QCOMPARE(statusesIn(connection.answers(1, interim.isEmpty() ? 1000 : 10000), nullptr),
                 interim);
        connection.send(body);
        // The interim answer has been taken out of the buffer by now, so a second 100 would appear
        // here instead of the single 204.
        QCOMPARE(statusesIn(connection.answers(1), nullptr), QList<int>{204});
        QCOMPARE(m_server.get("/scheme/download/" + uuid.toStdString()).status, 200);
    }

    void sqlLookingInputIsOnlyData() {
        // A valid address that reads like SQL becomes an account with exactly that address (in
        // lower case, as every address is kept).
        const QString email = u"robert');DROP/**/TABLE/**/users;--@example.com"_s;
        // The address uses comment marks where SQL would have spaces, because an address with a
        // space is refused, as malformedSignIns shows.
        const QString token = this->token(m_server, email);
        QVERIFY(!token.isEmpty());
        QVERIFY(accounts(m_server).join(u'\n').contains(email.toLower() + u"\tactive"_s));

        const QString uuid = uuidOf(0x401, 1);
        const QString name = u"'; DROP TABLE schemes; --"_s;
        const QString description = u"1' OR '1'='1\"; DELETE FROM likes WHERE ''='"_s;
        Json gestures = Json::array(
            {binding(3, "tap", "none", "commandline", "x'); UPDATE users SET blocked = 1; --")});
        gestures[0]["remark"] = "\") OR 1=1 --";
        QCOMPARE(
            m_server
                .post("/scheme/upload", schemeBody(uuid, name, true, description, gestures), token)
                .status,
            204);
        // What comes back has to match character for character. Escaping that was applied while
        // storing and not undone while reading would show here.
        const SchemeForDownload record =
            SchemeForDownload::parse(m_server.get("/scheme/download/" + uuid.toStdString()).json());
        QCOMPARE(record.name(), name);
        QCOMPARE(record.description(), std::optional<QString>(description));
        QCOMPARE(record.gestures().front()->command,
                 std::optional<QString>(u"x'); UPDATE users SET blocked = 1; --"_s));
        QCOMPARE(record.gestures().front()->remark, std::optional<QString>(u"\") OR 1=1 --"_s));

        // A search for SQL finds the scheme that is named so, and nothing else.
        const Answer found = m_server.get("/scheme/search/likes/0/30/" +
                                          QUrl::toPercentEncoding(name).toStdString());
        QCOMPARE(found.status, 200);
        const auto page = swipeloom_api::MarketSchemeTransMetaDataResp::parse(found.json());
        QCOMPARE(page.items().size(), 1u);
        QCOMPARE(page.items().front().uuid(), uuid);
        // The first text starts with a wildcard of SQL's LIKE, which has to be searched for
        // literally. The other two occur in the remark and the command of the stored gesture, and
        // the search does not look there.
        for (const QString& text : {u"%' OR 1=1 --"_s, u"\") OR 1=1 --"_s, u"x'); DROP"_s}) {
            const Answer none = m_server.get("/scheme/search/likes/0/30/" +
                                             QUrl::toPercentEncoding(text).toStdString());
            QCOMPARE(none.status, 200);
            QCOMPARE(none.body, std::string("{\"hasMore\":false,\"items\":[]}"));
        }

        // SQL in paths and tokens is refused like any malformed value.
        for (const char* path :
             {"/scheme/download/1'%20OR%20'1'='1", "/scheme/like/x'%3BDROP%20TABLE%20likes/like",
              "/scheme/market/likes'--/0/30", "/scheme/market/likes/0%20OR%201=1/30",
              "/scheme/user/uploaded'%20OR%20'1'='1", "/scheme/search/likes'--/0/30/x",
              "/scheme/search/likes/0%20OR%201=1/30/x"}) {
            // Sent with a valid token, so the 400 comes from the malformed path segment and not
            // from a missing sign-in.
            const int status = m_server.get(path, token).status;
            QVERIFY2(status == 400, path);
        }
        QCOMPARE(m_server.get("/auth/status", u"' OR 1=1 --"_s).status, 401);
        QCOMPARE(m_server.get("/scheme/user/uploaded", u"x' OR '1'='1"_s).status, 401);

        // Everything is still there.
        QCOMPARE(m_server.get("/auth/status", token).status, 204);
        QCOMPARE(m_server.get("/auth/status", m_token).status, 204);
        QCOMPARE(sqlColumn(m_server.database(), u"SELECT COUNT(*) FROM users WHERE blocked = 1"_s),
                 QStringList{u"0"_s});
        QCOMPARE(sqlColumn(m_server.database(),
                           u"SELECT name FROM schemes WHERE uuid = '"_s + uuid + u"'"_s),
                 QStringList{name});
    }

    // An account blocked or deleted while its secret is being checked gets no token: the
    // sign-in answers 403, and no token of it comes back to life when the account is unblocked.
    void blockOrDeleteDuringSignIn_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("block") << u"block"_s;
        QTest::newRow("delete") << u"delete"_s;
    }

    void blockOrDeleteDuringSignIn() {
        QFETCH(QString, action);
        const QString email = u"racer-%1@example.com"_s.arg(action);
        QVERIFY(!token(m_server, email).isEmpty());
        slowSecretCheck(m_server, email);
        // The sum over the table is NULL while it is empty, which reads as 0 here. The test needs
        // only the growth, because the sign-ins of earlier tests are counted in it too.
        const auto attempts = [this] {
            return sqlColumn(m_server.database(), u"SELECT SUM(attempts) FROM login_attempts"_s)
                .value(0)
                .toLongLong();
        };
        const qint64 before = attempts();
        Answer answer;
        std::thread signIn(
            [&] { answer = m_server.post("/auth/login_or_signup", loginBody(email, u"pw"_s)); });
        // The attempt is counted just before the account is read and the secret checked.
        QTRY_VERIFY_WITH_TIMEOUT(attempts() > before, 10000);
        // Runs in a process of its own and changes the database while the server is still busy
        // with the slow check. The server can learn of it only by looking at the account again
        // after the check.
        const CommandResult result =
            runProgram({u"user"_s, action, email, u"--database"_s, m_server.database()});
        signIn.join();
        QVERIFY2(result.exitCode == 0, qPrintable(result.err));
        QCOMPARE(answer.status, 403);
        QVERIFY(!Json::accept(answer.body));
        if (action == "block"_L1) {
            // Unblocking comes before the count of tokens, so a token that was stored but merely
            // suspended by the block would be found. The one from the sign-up has to be gone as
            // well.
            QCOMPARE(
                runProgram({u"user"_s, u"unblock"_s, email, u"--database"_s, m_server.database()})
                    .exitCode,
                0);
        }
        QCOMPARE(sqlColumn(m_server.database(),
                           u"SELECT COUNT(*) FROM tokens t JOIN users u ON u.id = t.user_id "
                           "WHERE u.email = '%1'"_s.arg(email)),
                 QStringList{u"0"_s});
        stillServing(m_server);
    }

    // Connections that wait between requests or send nothing take no worker: with four
    // workers, four kept-alive connections and two hundred silent ones, everyone is served.
    void idleConnectionsTakeNoWorker() {
        MarketServer limited;
        QVERIFY2(limited.start(database(u"idle"_s),
                               {u"max_connections = 4"_s, u"keep_alive_timeout = 30"_s}),
                 qPrintable(limited.error()));
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<RawConnection>(limited.port()));
            QVERIFY(held.back()->send(statusRequest));
            // Answered, and the connection stays open for the next request.
            QCOMPARE(held.back()->status(), 401);
        }
        std::vector<std::unique_ptr<RawConnection>> silent;
        // Ten from each address, well within what one address may open.
        for (int i = 0; i < 200; ++i) {
            // Ten connections in a row share a source address: 0 to 9 use the first, 190 to 199
            // the twentieth.
            silent.push_back(RawConnection::from(u"127.0.1.%1"_s.arg(i / 10 + 1), limited.port()));
            QVERIFY(silent.back()->connected());
        }
        QCOMPARE(limited.get("/auth/status").status, 401);
        // None of them was turned away: each is served when it speaks.
        for (const auto& connection : silent) {
            QVERIFY(connection->send(statusRequest));
            QCOMPARE(connection->status(), 401);
        }
        for (const auto& connection : held) {
            QVERIFY(connection->send(statusRequest));
            QCOMPARE(connection->status(), 401);
        }
        QVERIFY(limited.stop());
    }

    // Requests that arrive a piece at a time take no worker until they are whole.
    void drippingRequestsTakeNoWorker() {
        MarketServer limited;
        QVERIFY2(limited.start(database(u"dripping"_s),
                               {u"max_connections = 2"_s, u"request_timeout = 60"_s}),
                 qPrintable(limited.error()));
        // Leaves off the last line end, so the head never finishes by itself. The request timeout
        // of 60 seconds keeps the server from cutting these connections off during the test.
        const QByteArray start = statusRequest.chopped(2);
        std::vector<std::unique_ptr<RawConnection>> dripping;
        for (int i = 0; i < 20; ++i) {
            dripping.push_back(std::make_unique<RawConnection>(limited.port()));
            QVERIFY(dripping.back()->send(start));
        }
        // Each send completes the pending request and begins the next one, so the twenty
        // connections are in the middle of a request whenever an ordinary one is made. With two
        // workers, that one would hang if an unfinished request held a worker.
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(limited.get("/auth/status").status, 401);
            for (const auto& connection : dripping) {
                // The end of this request and the start of the next.
                QVERIFY(connection->send("\r\n" + start));
                QCOMPARE(statusesIn(connection->answers(1), nullptr), QList<int>{401});
            }
        }
        QVERIFY(limited.stop());
    }

    // A connection is kept for a bounded time, however quickly its requests come.
    void connectionLifetimeIsBounded() {
        MarketServer limited;
        QVERIFY2(limited.start(database(u"lifetime"_s),
                               {u"connection_lifetime = 1"_s, u"keep_alive_timeout = 30"_s}),
                 qPrintable(limited.error()));
        RawConnection connection(limited.port());
        QVERIFY(connection.connected());
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        int served = 0;
        // The idle timeout of 30 seconds cannot be what ends a connection this busy. The loop goes
        // on until an answer announces the close, and more than one answer must have come before
        // the end.
        while (timer.elapsed() < 30000) {
            QVERIFY(connection.send(statusRequest));
            answer = connection.answers(1);
            QCOMPARE(statusesIn(answer, nullptr), QList<int>{401});
            ++served;
            if (answer.toLower().contains("\r\nconnection: close\r\n")) {
                break;
            }
        }
        QVERIFY2(answer.toLower().contains("\r\nconnection: close\r\n"), answer.constData());
        QVERIFY(served > 1);
        QVERIFY(connection.closedByServer(10000));
        QVERIFY(limited.stop());
    }

    // Connections from one address beyond its share are turned away at once; other addresses
    // and later connections are served.
    void connectionsPerAddressAreLimited() {
        MarketServer limited;
        QVERIFY2(limited.start(database(u"peraddress"_s), {u"max_connections_per_address = 3"_s,
                                                           u"keep_alive_timeout = 30"_s}),
                 qPrintable(limited.error()));
        std::vector<std::unique_ptr<RawConnection>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(RawConnection::from(u"127.0.0.2"_s, limited.port()));
            QVERIFY(held.back()->send(statusRequest));
            QCOMPARE(held.back()->status(), 401);
        }
        const auto extra = RawConnection::from(u"127.0.0.2"_s, limited.port());
        QVERIFY(extra->connected());
        // The result is ignored, because the server may already have refused the connection and
        // closed it.
        extra->send(statusRequest);
        const QByteArray answer = extra->answer();
        QVERIFY2(answer.startsWith("HTTP/1.1 503"), answer.constData());
        QVERIFY(answer.toLower().contains("retry-after: 1"));
        QVERIFY(extra->closedByServer(10000));
        const auto other = RawConnection::from(u"127.0.0.3"_s, limited.port());
        QVERIFY(other->send(statusRequest));
        QCOMPARE(other->status(), 401);
        // A connection that ends gives its place back.
        held.front()->close();
        // Tried again with a fresh connection each time, since the server may take a moment to
        // notice that one has ended. The connection of a failed try is gone when the function
        // returns and does not take up the free place.
        const auto served = [&limited] {
            const auto again = RawConnection::from(u"127.0.0.2"_s, limited.port());
            again->send(statusRequest);
            return again->status();
        };
        QTRY_COMPARE_WITH_TIMEOUT(served(), 401, 20000);
        QVERIFY(limited.stop());
    }

    // An answer must be taken whole within its deadline: a client reading it a little at a
    // time is cut off then.
    void slowReaderIsCutAtTheAnswerDeadline() {
        MarketServer limited;
        QVERIFY2(limited.start(database(u"slowreader"_s), {u"answer_timeout = 1"_s}),
                 qPrintable(limited.error()));
        const qint64 size = bigMarketPage(limited);
        QVERIFY(size > 0);
        SlowReader reader(limited.port());
        QVERIFY(reader.send(bigPageRequest));
        reader.start();
        QTRY_VERIFY_WITH_TIMEOUT(reader.ended(), 30000);
        // The count includes the head of the answer while size is the body alone. A total below
        // the body's size therefore proves that the page was cut short.
        QVERIFY2(reader.received() < size, qPrintable(u"%1 bytes"_s.arg(reader.received())));
        QTRY_VERIFY(limited.log().contains(u"not taken in time"_s));
        stillServing(limited);
        QVERIFY(limited.stop());
    }

    // SIGTERM while a client reads an answer slowly: the server stops within the grace time
    // of a request (request_timeout) instead of waiting for the reader.
    void sigtermWithASlowReaderStopsInTime() {
        MarketServer stopping;
        // The long answer timeout rules out that deadline as the reason for the end, so the stop
        // alone has to break off the answer.
        QVERIFY2(stopping.start(database(u"slowstop"_s),
                                {u"answer_timeout = 600"_s, u"request_timeout = 2"_s}),
                 qPrintable(stopping.error()));
        const qint64 size = bigMarketPage(stopping);
        QVERIFY(size > 0);
        SlowReader reader(stopping.port());
        QVERIFY(reader.send(bigPageRequest));
        reader.start();
        // The signal has to arrive while the answer is being sent; before its first byte, the test
        // would cover an ordinary stop.
        QTRY_VERIFY(reader.received() > 0);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(stopping.stop());
        // At its pace of a kilobyte every 10 ms the reader would need about 58 seconds for the
        // page, so 15 seconds leave room for a slow machine and still tell the two apart.
        QVERIFY2(timer.elapsed() < 15000, qPrintable(u"%1 ms"_s.arg(timer.elapsed())));
        QTRY_VERIFY(reader.ended());
        QVERIFY(reader.received() < size);
    }

    void signInAttemptsAreLimited() {
        MarketServer limited;
        QVERIFY2(limited.start(database(u"ratelimit"_s),
                               {u"login_limit_per_email = 3"_s, u"login_limit_per_address = 5"_s}),
                 qPrintable(limited.error()));
        const auto attempt = [&limited](const QString& email) {
            return limited.post("/auth/login_or_signup", loginBody(email, u"guess"_s));
        };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(attempt(u"target@example.com"_s).status, 404);
        }
        const int mails = countMail(limited);
        Answer refused = attempt(u"target@example.com"_s);
        QCOMPARE(refused.status, 429);
        bool number = false;
        const int wait = QString::fromStdString(refused.header("Retry-After")).toInt(&number);
        QVERIFY(number);
        // The header has to hold a plain number of seconds, at least 1, because 0 would invite an
        // immediate retry, and at most a quarter of an hour.
        QVERIFY(wait >= 1 && wait <= 900);
        QVERIFY(!Json::accept(refused.body));
        QCOMPARE(countMail(limited), mails);

        // Other addresses, until the client's address has used its attempts.
        QCOMPARE(attempt(u"second@example.com"_s).status, 404);
        // The sixth attempt from this client: three for the first account, the refused fourth, one
        // for the second account, and this one. The limit of five is reached only because the
        // refused attempt counts as well.
        QCOMPARE(attempt(u"third@example.com"_s).status, 429);
        QCOMPARE(attempt(u"Target@Example.com"_s).status, 429);
        QVERIFY(limited.stop());
    }

    // Sixteen slow sign-ins from sixteen addresses on a server of sixteen workers: the few that
    // fit are checked, the rest are told at once to retry (and their connections closed), and
    // market pages keep being served meanwhile.
    void signInFloodLeavesPagesFlowing() {
        MarketServer flooded;
        QVERIFY2(flooded.start(database(u"flood"_s),
                               {u"max_connections = 16"_s, u"login_limit_per_email = 1000"_s,
                                u"login_limit_per_address = 1000"_s}),
                 qPrintable(flooded.error()));
        const QString email = u"flooded@example.com"_s;
        QVERIFY(!token(flooded, email).isEmpty());
        slowSecretCheck(flooded, email);
        // A wrong password, so the sign-ins that do get checked end in 401 and cannot be confused
        // with the 503 of those turned away.
        const QByteArray body = QByteArray::fromStdString(loginBody(email, u"wrong"_s).dump());
        std::vector<std::unique_ptr<RawConnection>> flood;
        for (int i = 0; i < 16; ++i) {
            flood.push_back(RawConnection::from(u"127.0.0.%1"_s.arg(i + 2), flooded.port()));
            QVERIFY(flood.back()->connected());
            QVERIFY(flood.back()->send(postHead("/auth/login_or_signup", body.size()) + body));
        }
        // Those that do not fit are answered at once, long before the slow checks end.
        QList<QByteArray> answers(16);
        const auto answered = [&] {
            int count = 0;
            for (int i = 0; i < 16; ++i) {
                // Reads from a connection until its first complete answer is there and then leaves
                // it alone. Called again and again, it resumes where it stopped, so the early look
                // and the final wait share the same buffers.
                if (statusesIn(answers[i], nullptr).isEmpty()) {
                    answers[i] += flood[static_cast<std::size_t>(i)]->takeArrived();
                }
                count += statusesIn(answers[i], nullptr).isEmpty() ? 0 : 1;
            }
            return count;
        };
        // (Whether they were is asserted below: the pages come first.)
        const bool refusedAtOnce = QTest::qWaitFor([&] { return answered() >= 8; }, 3000);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(flooded.get("/scheme/market/updated/0/30").status, 200);
        }
        // Checked only now because a failed check leaves the test at once: the pages had to be
        // asked for first, while the slow checks were still running.
        QVERIFY(refusedAtOnce);
        QTRY_COMPARE_WITH_TIMEOUT(answered(), 16, 60000);
        int refused = 0;
        for (const QByteArray& answer : std::as_const(answers)) {
            const int status = statusesIn(answer, nullptr).value(0);
            QVERIFY2(status == 401 || status == 503, answer.constData());
            if (status == 503) {
                ++refused;
                QVERIFY(answer.toLower().contains("\r\nretry-after: 1\r\n"));
                QVERIFY(answer.toLower().contains("\r\nconnection: close\r\n"));
            }
        }
        // At least one sign-in has to be checked and at least half have to be refused. All refused
        // would mean that sign-in had stopped working, fewer than eight that the checks could take
        // up too many workers.
        QVERIFY2(refused >= 8 && refused < 16, qPrintable(u"%1 of 16 refused"_s.arg(refused)));
        QVERIFY(flooded.stop());
    }

    // Behind a trusted proxy, attempts from one IPv6 /64 network count together.
    void signInLimitGroupsIpv6Networks() {
        MarketServer limited;
        QVERIFY2(limited.start(database(u"ipv6"_s),
                               {u"trusted_proxies = 127.0.0.1"_s, u"login_limit_per_email = 100"_s,
                                u"login_limit_per_address = 3"_s}),
                 qPrintable(limited.error()));
        // Every attempt uses another account, so the limit per account stays out of play and only
        // the forwarded client address counts.
        const auto attempt = [&limited](int n, const char* from) {
            httplib::Client client = limited.client();
            return MarketServer::answer(
                       client.Post("/auth/login_or_signup",
                                   httplib::Headers{{"X-Forwarded-For", from}},
                                   loginBody(u"net%1@example.com"_s.arg(n), u"pw"_s).dump(),
                                   "application/json"))
                .status;
        };
        QCOMPARE(attempt(1, "2001:db8:1:2::1"), 404);
        QCOMPARE(attempt(2, "2001:db8:1:2::2"), 404);
        QCOMPARE(attempt(3, "2001:db8:1:2:ffff:ffff:ffff:ffff"), 404);
        // The fourth attempt whose first four groups are the same, hence one beyond the limit of
        // three, although its last groups are new. The next one differs in the fourth group and
        // starts a count of its own.
        QCOMPARE(attempt(4, "2001:db8:1:2:1234::9"), 429);
        QCOMPARE(attempt(5, "2001:db8:1:3::1"), 404);
        QCOMPARE(attempt(6, "192.0.2.1"), 404);
        QVERIFY(limited.stop());
    }

    // Many distinct pages of schemes with the longest descriptions: the memory they take stays
    // within the page cache's budget (64 MiB by default) instead of growing with every page
    // asked for.
    void pageCacheStaysWithinItsBudget() {
        MarketServer big;
        // Memory freed by the server is not held back by a sanitizer's quarantine.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Appended to what the environment already holds, since a test run may set options of its
        // own. It has to be in place before the server starts, as a running process does not see
        // the change.
        environment.insert(u"ASAN_OPTIONS"_s,
                           environment.value(u"ASAN_OPTIONS"_s) + u":quarantine_size_mb=4"_s);
        big.setEnvironment(environment);
        QVERIFY2(big.start(database(u"bigpages"_s)), qPrintable(big.error()));
        const QString owner = token(big, u"verbose@example.com"_s);
        QVERIFY(!owner.isEmpty());
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(big.post("/scheme/upload",
                              schemeBody(uuidOf(0x504, i), u"Verbose %1"_s.arg(i), true,
                                         QString(50000, QChar(u'a' + i % 26))),
                              owner)
                         .status,
                     204);
        }
        // The kernel reports the resident size in kB, so 102,400 becomes 100. If the process is
        // gone there is no such line and the result is -1, which the check of the first
        // measurement catches.
        const auto residentMiB = [&big] {
            QFile status(u"/proc/%1/status"_s.arg(big.process().processId()));
            status.open(QIODevice::ReadOnly);
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) {
                    return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
                }
            }
            return qint64(-1);
        };
        // One large page is built before the first measurement, so that memory taken once for the
        // first such answer is not counted as growth of the cache.
        QCOMPARE(big.get("/scheme/market/likes/0/100").status, 200);
        const qint64 before = residentMiB();
        QVERIFY(before > 0);
        // Some 300 MB of distinct pages, 4.2 to 5 MB each.
        for (const char* sort : {"recommend", "updated", "likes", "downloads"}) {
            // Sixteen sizes in four orders make 64 different pages of 4.6 MB on average. Kept
            // without a limit they would add about 280 MiB, so the bound of 200 separates a cache
            // that drops pages from one that does not.
            for (int size = 85; size <= 100; ++size) {
                const Answer answer =
                    big.get("/scheme/market/" + std::string(sort) + "/0/" + std::to_string(size));
                QCOMPARE(answer.status, 200);
                QVERIFY(answer.body.size() > static_cast<std::size_t>(size) * 50000);
            }
        }
        const qint64 grown = residentMiB() - before;
        QVERIFY2(grown < 200, qPrintable(u"grew by %1 MiB"_s.arg(grown)));
        QVERIFY(big.stop());
    }

    void sigtermFinishesTheRequestInFlight() {
        MarketServer stopping;
        QVERIFY2(stopping.start(database(u"sigterm"_s)), qPrintable(stopping.error()));
        const QString token = this->token(stopping, u"inflight@example.com"_s);
        QVERIFY(!token.isEmpty());
        const QByteArray body = QByteArray::fromStdString(
            schemeBody(uuidOf(0x402, 1), u"Sent across a stop"_s, true).dump());
        RawConnection connection(stopping.port());
        QVERIFY(connection.connected());
        // Announces the full length but sends only 20 bytes of the body, so the request is open
        // when the signal comes.
        QVERIFY(connection.send(postHead("/scheme/upload", body.size(), token) + body.left(20)));
        // The request is in the server's hands before the signal.
        QTRY_VERIFY(stopping.log().contains(u"POST /auth/login_or_signup 200"_s));
        QThread::msleep(200);
        ::kill(static_cast<pid_t>(stopping.process().processId()), SIGTERM);
        // The rest of the body is held back until the server has logged that it is stopping. Sent
        // earlier, the upload might be finished before the stop begins.
        QTRY_VERIFY(stopping.log().contains(u"stopping"_s));
        QVERIFY(connection.send(body.mid(20)));
        const QByteArray answer = connection.answer();
        QVERIFY2(answer.startsWith("HTTP/1.1 204"), answer.constData());
        QVERIFY(answer.toLower().contains("connection: close"));
        QVERIFY(stopping.process().waitForFinished(30000));
        QCOMPARE(stopping.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(stopping.process().exitCode(), 0);

        QVERIFY2(stopping.restart(), qPrintable(stopping.error()));
        // The 204 was given during the stop, so the scheme has to be there after a restart.
        QCOMPARE(stopping.get("/scheme/download/" + uuidOf(0x402, 1).toStdString()).status, 200);
        QVERIFY(stopping.stop());
    }

    void killedDuringUploadsKeepsOnlyCompleteOnes() {
        MarketServer crashing;
        QVERIFY2(crashing.start(database(u"crash"_s)), qPrintable(crashing.error()));
        const QString token = this->token(crashing, u"crash@example.com"_s);
        QVERIFY(!token.isEmpty());
        const auto description = [](int i) {
            return u"Upload %1 "_s.arg(i) + QString(20000, QChar(u'a' + i % 26));
        };

        std::mutex mutex;
        QSet<QString> attempted;
        QSet<QString> acknowledged;
        std::atomic<int> next{0};
        std::atomic<bool> down{false};
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&] {
                while (!down.load()) {
                    const int i = next++;
                    const QString uuid = uuidOf(0x403, i);
                    {
                        std::lock_guard lock(mutex);
                        // Noted before the request is sent. The kill can strike after the scheme
                        // is stored and before its answer arrives, and such a scheme has to be
                        // recognised later as one that was really uploaded.
                        attempted.insert(uuid);
                    }
                    const int status = crashing
                                           .post("/scheme/upload",
                                                 schemeBody(uuid, u"Crash %1"_s.arg(i), true,
                                                            description(i), allBindings()),
                                                 token)
                                           .status;
                    if (status == 204) {
                        std::lock_guard lock(mutex);
                        acknowledged.insert(uuid);
                    } else if (status <= 0) {
                        // Not an HTTP status: no answer came because the server is gone. One
                        // thread that notices this ends the others too.
                        down = true;
                    }
                }
            });
        }
        const auto count = [&] {
            std::lock_guard lock(mutex);
            return acknowledged.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(count() >= 60, 60000);
        crashing.kill();
        down = true;
        for (std::thread& writer : writers) {
            writer.join();
        }

        const QString file = crashing.database().mid(7);
        // Read straight from the file while no server runs. SQLite recovers its write-ahead log on
        // opening, so this checks the state that the restarted server will find.
        QCOMPARE(sqlColumn(u"sqlite:"_s + file, u"PRAGMA integrity_check"_s), QStringList{u"ok"_s});
        QVERIFY2(crashing.restart(), qPrintable(crashing.error()));
        // What was answered with 204 must have survived the kill, with all of its 21 gestures; a
        // scheme without some of them would mean that an upload is stored in more than one step.
        for (const QString& uuid : std::as_const(acknowledged)) {
            const Answer answer = crashing.get("/scheme/download/" + uuid.toStdString());
            QCOMPARE(answer.status, 200);
            QCOMPARE(SchemeForDownload::parse(answer.json()).gestures().size(), 21u);
        }
        Json stored = Json::array();
        for (int page = 0;; ++page) {
            const Json got =
                crashing.get("/scheme/user/uploaded/" + std::to_string(page) + "/100", token)
                    .json();
            for (const Json& item : got["items"]) {
                stored.push_back(item);
            }
            if (!got["hasMore"].get<bool>()) {
                break;
            }
        }
        // More may be stored than acknowledged, because answers were lost in the kill. Fewer would
        // mean that an acknowledged upload had disappeared.
        QVERIFY(stored.size() >= static_cast<std::size_t>(acknowledged.size()));
        for (const Json& item : stored) {
            const QString uuid = QString::fromStdString(item["uuid"].get<std::string>());
            QVERIFY(attempted.contains(uuid));
            // The name is "Crash " and the number, so the text from the sixth character on gives
            // 17 for "Crash 17". From it the full description is built again and compared, which
            // would reveal a truncated one.
            const int i = QString::fromStdString(item["name"].get<std::string>()).mid(6).toInt();
            QCOMPARE(QString::fromStdString(item["description"].get<std::string>()),
                     description(i));
            const Answer answer = crashing.get("/scheme/download/" + uuid.toStdString());
            QCOMPARE(SchemeForDownload::parse(answer.json()).gestures().size(), 21u);
        }
        QVERIFY(crashing.stop());
    }

    // A new database, and every folder made for it, can be read by the server's user only.
    void databaseFilesArePrivate() {
        // Neither of the two folders exists yet, so the server has to create both, and the mode of
        // each is checked.
        const QString folder = m_dir.filePath(u"private/market"_s);
        const QString file = folder + u"/market.db"_s;
        MarketServer server;
        QVERIFY2(server.start(u"sqlite:"_s + file), qPrintable(server.error()));
        QVERIFY(!token(server, u"private@example.com"_s).isEmpty());
        const auto mode = [](const QString& path) {
            struct stat status {};
            // A missing file gives 0xFFFF, which no masked mode can equal, so it fails the
            // comparison instead of passing for a file without permissions.
            return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 0777
                                                                             : 0xFFFF;
        };
        QCOMPARE(mode(m_dir.filePath(u"private"_s)), 0700u);
        QCOMPARE(mode(folder), 0700u);
        QCOMPARE(mode(file), 0600u);
        // The two files beside the database are there while the server has it open, which is why
        // their modes are checked before it is stopped.
        QCOMPARE(mode(file + u"-wal"_s), 0600u);
        QCOMPARE(mode(file + u"-shm"_s), 0600u);
        QCOMPARE(mode(server.outbox()), 0700u);
        QVERIFY(!server.log().contains(u"can be read by other users"_s));
        QVERIFY(server.stop());

        // A file left open to everyone is reported at start.
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QVERIFY2(server.restart(), qPrintable(server.error()));
        QVERIFY(server.log().contains(u"can be read by other users"_s));
        QVERIFY(server.stop());
    }

    // An outbox folder that exists keeps the mode its operator gave it (a group that delivers
    // the messages may read it); the messages in it are private all the same.
    void existingOutboxKeepsItsMode() {
        MarketServer server;
        // Created before the server starts, so that the server meets an existing folder and not
        // one of its own making.
        QVERIFY(QDir().mkpath(server.outbox()));
        QVERIFY(QFile::setPermissions(server.outbox(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup));
        QVERIFY2(server.start(database(u"shared-outbox"_s)), qPrintable(server.error()));
        QVERIFY(!token(server, u"outbox@example.com"_s).isEmpty());
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(server.outbox()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0750u);
        const QStringList mails = QDir(server.outbox()).entryList({u"*.eml"_s}, QDir::Files);
        QCOMPARE(mails.size(), 1);
        QCOMPARE(QFileInfo(QDir(server.outbox()).filePath(mails.first())).permissions() &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QVERIFY(server.stop());
    }

    void theLogHoldsNoSecrets() {
        const QString log = m_server.log();
        // Fits lines such as "GET /auth/status 401 0.3 ms": method, path, status and duration,
        // with no space inside the path. Besides these, only two kinds of line start are accepted,
        // so a new form of log line has to be added here.
        static const QRegularExpression request(u"^\\S+ \\S+ \\d{3} \\d+\\.\\d ms$"_s);
        for (const QString& line : log.split(u'\n', Qt::SkipEmptyParts)) {
            QVERIFY2(request.match(line).hasMatch() || line.startsWith(u"swipeloom-market: "_s) ||
                         line.startsWith(u"- - "_s),
                     qPrintable(line));
        }
        // The path of a verification link is logged with its last part masked. Finding the masked
        // line shows that such requests do reach the log, so the searches below are not passing
        // for lack of them.
        QVERIFY(log.contains(u"GET /auth/verify/*** 200"_s));
        for (const QString& secret : std::as_const(m_issuedSecrets)) {
            QVERIFY(!log.contains(secret));
        }
        const QString link = verificationLink(m_server.outbox(), u"faults@example.com"_s);
        QVERIFY(!link.isEmpty());
        // The last path segment of the link is the part that proves access to the mailbox. The
        // derived secret is looked for as well, since that is the value the stored hash is made
        // from.
        QVERIFY(!log.contains(link.section(u'/', -1)));
        QVERIFY(!log.contains(
            swipeloom_api::User(u"faults@example.com"_s, u"pw"_s).secret(passwordHashingKey)));
    }
};

// Creates an application object without a graphical interface. The sockets, processes and waiting
// macros used here need one, and the test runs without a display.
QTEST_GUILESS_MAIN(TestMarketFaults)
#include "tst_market_faults.moc"
