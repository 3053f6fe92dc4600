/*
 * Each accepted connection becomes a job for WorkerPool, and one worker runs
 * process_and_close_socket for it until it closes; with no worker free, the accepting thread runs
 * the job itself and answers 503. ConnectionStream sits between the socket and cpp-httplib's
 * parser and counts bytes and time. Once it records a limit it refuses further reads, and the
 * connection ends after that request. Thread-local variables carry the current stream and start
 * time to code running on the same worker. bindTo comes before serve, while stopServing sets the
 * m_stopping flag that idle waits and the request loop watch.
 */
#include "bounded_http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Set while the accepting thread hands a connection over that no worker can take.
thread_local bool turningAway = false;

class ConnectionStream;
// Points to a stream on the worker's stack while process_and_close_socket serves it, and is null
// otherwise.
thread_local ConnectionStream* currentStream = nullptr;
// Taken once a request begins to arrive, so idle keep-alive time does not count in the logged
// duration.
thread_local Clock::time_point requestStart;

// Clamped at 0 because poll takes a negative timeout as waiting forever. Less than a millisecond
// left also gives 0, which makes poll look once without waiting.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// True for hang-ups and socket errors as well as for the wanted event; the recv or send that
// follows then reports them. A timeout gives false.
bool waitFor(int sock, short events, int milliseconds) {
    pollfd entry{sock, events, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, milliseconds);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0;
    }
}

// The numeric flags avoid a name lookup, which could block the worker. On failure the text is
// empty and the port is -1.
std::string addressText(const sockaddr_storage& address, socklen_t length, int& port) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host,
                      service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        port = -1;
        return {};
    }
    port = std::atoi(service);
    return host;
}

// The socket of one connection, buffered, with the request's budget of bytes and time.
class ConnectionStream : public httplib::Stream {
public:
    // The limits and the stop flag are held by reference and must outlive the stream. The
    // addresses are read once, so the getters still work after the client has gone.
    ConnectionStream(int sock, const HttpLimits& limits, const std::atomic<bool>& stopping)
        : m_sock(sock)
        , m_limits(limits)
        , m_stopping(stopping) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_remoteAddress = addressText(address, length, m_remotePort);
        }
        // getpeername stored the peer address's size here, so the full capacity is set again
        // before the next call.
        length = sizeof address;
        if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_localAddress = addressText(address, length, m_localPort);
        }
    }

    // Waits for the first byte of the next request: false after the keep-alive time, at the
    // end of the connection, or when the server stops.
    bool waitForRequest() {
        // Bytes of a following request may have come with the last recv. They are no longer in the
        // socket, so poll would not report them.
        if (m_position < m_end) {
            return true;
        }
        const Clock::time_point until =
            Clock::now() + std::chrono::seconds(m_limits.keepAliveTimeoutSeconds);
        while (!m_stopping.load()) {
            // Waiting in slices of at most 100 ms lets an idle connection notice a stop quickly
            // instead of after the whole keep-alive time.
            const int slice = std::min(100, millisecondsUntil(until));
            if (waitFor(m_sock, POLLIN, slice)) {
                return true;
            }
            if (Clock::now() >= until) {
                return false;
            }
        }
        return false;
    }

    // Restarts the budgets but leaves m_position and m_end alone, because the buffer may already
    // hold the start of this request.
    void beginRequest() {
        m_deadline = Clock::now() + std::chrono::seconds(m_limits.requestTimeoutSeconds);
        m_inHead = true;
        m_headBytes = 0;
        m_bodyBytes = 0;
        m_tail = 0;
        m_limit = StreamLimit::none;
    }

    StreamLimit limit() const { return m_limit; }
    bool ended() const { return m_ended; }

    bool is_readable() const override {
        return m_position < m_end || waitFor(m_sock, POLLIN, m_limits.readTimeoutSeconds * 1000);
    }

    bool is_writable() const override {
        return waitFor(m_sock, POLLOUT, m_limits.writeTimeoutSeconds * 1000);
    }

    // Returns at most what is buffered, often less than size. 0 means the client ended the
    // connection; -1 means a limit, a time-out or a socket error.
    ssize_t read(char* ptr, size_t size) override {
        if (m_limit != StreamLimit::none) {
            return -1;
        }
        if (m_position == m_end && !fill()) {
            return m_ended ? 0 : -1;
        }
        std::size_t take = std::min(size, m_end - m_position);
        // Counted before copying, so the bytes that break a limit do not reach the parser.
        if (!account(take)) {
            return -1;
        }
        std::memcpy(ptr, m_buffer + m_position, take);
        m_position += take;
        return static_cast<ssize_t>(take);
    }

    // Just the write timeout applies here, as the request's deadline covers receiving. One send
    // may take fewer bytes than size, and the count is returned as it is.
    ssize_t write(const char* ptr, size_t size) override {
        if (!waitFor(m_sock, POLLOUT, m_limits.writeTimeoutSeconds * 1000)) {
            return -1;
        }
        for (;;) {
            // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise
            // SIGPIPE would by default end the process.
            const ssize_t sent = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            return sent;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_remoteAddress;
        port = m_remotePort;
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = m_localAddress;
        port = m_localPort;
    }

    socket_t socket() const override { return m_sock; }

    const std::string& remoteAddress() const { return m_remoteAddress; }

private:
    // Overwrites the buffer from its start, so it may run only when everything in it has been
    // read. After false, m_limit or m_ended tells why; if neither is set, recv failed.
    bool fill() {
        for (;;) {
            // Checked before each recv, so a client that sends a byte now and then cannot extend
            // its time.
            if (Clock::now() >= m_deadline) {
                m_limit = StreamLimit::time;
                return false;
            }
            // The shorter wait wins: with the default 5 and 10 seconds, a request 7 seconds old
            // waits at most 3 more.
            const int wait =
                std::min(m_limits.readTimeoutSeconds * 1000, millisecondsUntil(m_deadline));
            if (!waitFor(m_sock, POLLIN, wait)) {
                // Nothing arrived for the read timeout, or the request's time ran out: either
                // way the client is too slow, and is told so rather than that it erred.
                m_limit = StreamLimit::time;
                return false;
            }
            const ssize_t received = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
            if (received < 0 && errno == EINTR) {
                continue;
            }
            if (received <= 0) {
                m_ended = received == 0;
                return false;
            }
            m_position = 0;
            m_end = static_cast<std::size_t>(received);
            return true;
        }
    }

    // Counts the bytes handed out against the head and body budgets. The head ends at the
    // first empty line.
    bool account(std::size_t& take) {
        // The part of take that belongs to the head; the rest counts as body.
        std::size_t inHead = 0;
        if (m_inHead) {
            for (std::size_t i = 0; i < take; ++i) {
                const char c = m_buffer[m_position + i];
                // Holds the last four bytes across calls, so an empty line split between two reads
                // is still found. CR LF CR LF gives 0x0D0A0D0A, and two bare line feeds match in
                // the lower 16 bits.
                m_tail = ((m_tail << 8) | static_cast<unsigned char>(c)) & 0xFFFFFFFFu;
                ++inHead;
                if ((m_tail & 0xFFFFFFFFu) == 0x0D0A0D0Au || (m_tail & 0xFFFFu) == 0x0A0Au) {
                    m_inHead = false;
                    break;
                }
            }
            // A head of exactly maxHeadBytes passes; one byte more trips the limit.
            m_headBytes += inHead;
            if (m_headBytes > m_limits.maxHeadBytes) {
                m_limit = StreamLimit::head;
                return false;
            }
        }
        // If 300 bytes are taken and the head ends after 200, the other 100 count here. With the
        // default 1 MiB the limit trips above 1,114,112 bytes.
        m_bodyBytes += take - inHead;
        // Chunk framing adds a little to the body's own bytes.
        if (m_bodyBytes > m_limits.maxBodyBytes + 64 * 1024) {
            m_limit = StreamLimit::body;
            return false;
        }
        return true;
    }

    // Not closed by the stream; process_and_close_socket does that after the last use.
    int m_sock;
    const HttpLimits& m_limits;
    const std::atomic<bool>& m_stopping;
    char m_buffer[16 * 1024];
    // Unread bytes lie from m_position up to m_end; when the two are equal the buffer is empty.
    std::size_t m_position = 0;
    std::size_t m_end = 0;
    // Already past at first, so a fill before beginRequest would report a time-out.
    Clock::time_point m_deadline = Clock::now();
    bool m_inHead = true;
    std::uint32_t m_tail = 0;
    std::size_t m_headBytes = 0;
    std::size_t m_bodyBytes = 0;
    StreamLimit m_limit = StreamLimit::none;
    bool m_ended = false;
    std::string m_remoteAddress;
    int m_remotePort = -1;
    std::string m_localAddress;
    int m_localPort = -1;
};

// A fixed set of workers, one connection each. When all are busy the connection is handed back
// to the accepting thread to be turned away: a queue would only hold clients until they time
// out.
class WorkerPool : public httplib::TaskQueue {
public:
    WorkerPool(int workers, std::function<void()> onExit)
        : m_onExit(std::move(onExit)) {
        // Threads start in the body, when the mutex and condition variable declared further down
        // already exist.
        m_threads.reserve(static_cast<std::size_t>(workers));
        for (int i = 0; i < workers; ++i) {
            m_threads.emplace_back([this] { work(); });
        }
    }

    ~WorkerPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        {
            std::unique_lock lock(m_mutex);
            // Waiting jobs count as taken workers: with 64 threads, 60 busy and 3 waiting, one
            // more job fits and the next is turned away.
            if (m_busy + m_jobs.size() < m_threads.size()) {
                m_jobs.push_back(std::move(fn));
                m_wake.notify_one();
                return;
            }
        }
        // Runs on the calling thread with the lock released, so workers can go on meanwhile. The
        // flag makes process_and_close_socket answer 503 instead of serving.
        turningAway = true;
        fn();
        turningAway = false;
    }

    void shutdown() override {
        {
            std::unique_lock lock(m_mutex);
            // The destructor calls this again after an explicit shutdown, and a thread cannot be
            // joined twice.
            if (m_shutdown) {
                return;
            }
            m_shutdown = true;
        }
        m_wake.notify_all();
        // Joined without the lock, which the workers need in order to finish.
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_shutdown || !m_jobs.empty(); });
                // Empty here means shutdown. Jobs accepted earlier are still run, so their sockets
                // get served and closed.
                if (m_jobs.empty()) {
                    break;
                }
                // Leaving the queue and becoming busy happen under one lock, so enqueue cannot
                // count a worker as free in between.
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                ++m_busy;
            }
            job();
            std::unique_lock lock(m_mutex);
            --m_busy;
        }
        if (m_onExit) {
            m_onExit();
        }
    }

    std::function<void()> m_onExit;
    std::vector<std::thread> m_threads;
    std::deque<std::function<void()>> m_jobs;
    std::size_t m_busy = 0;
    bool m_shutdown = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// Reads what the client still sends for a moment before closing, so that closing with unread
// bytes does not reset the connection before the client has read the answer.
void lingeringClose(int sock, int milliseconds) {
    ::shutdown(sock, SHUT_WR);
    // One deadline for the whole drain, not for each wait. With the 8 MiB cap it bounds how long a
    // client that keeps sending can hold the worker.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
    char sink[16 * 1024];
    std::size_t drained = 0;
    while (drained < 8 * 1024 * 1024 && waitFor(sock, POLLIN, millisecondsUntil(until))) {
        const ssize_t received = ::recv(sock, sink, sizeof sink, 0);
        if (received <= 0) {
            break;
        }
        drained += static_cast<std::size_t>(received);
    }
    ::close(sock);
}

} // namespace

BoundedHttpServer::BoundedHttpServer(HttpLimits limits)
    : m_limits(limits) {
    // cpp-httplib gets these figures for its own handling; the deadline for the whole request and
    // maxHeadBytes are applied in ConnectionStream.
    set_payload_max_length(m_limits.maxBodyBytes);
    set_read_timeout(m_limits.readTimeoutSeconds, 0);
    set_write_timeout(m_limits.writeTimeoutSeconds, 0);
    set_keep_alive_timeout(m_limits.keepAliveTimeoutSeconds);
    set_keep_alive_max_count(static_cast<std::size_t>(m_limits.maxRequestsPerConnection));
    // Only this process may listen on its port (no SO_REUSEPORT sharing).
    set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // A request that was under way when the stop came is answered, and told that the
    // connection ends with it.
    set_post_routing_handler([this](const httplib::Request&, httplib::Response& response) {
        if (m_stopping.load()) {
            response.set_header("Connection", "close");
        }
    });
    // cpp-httplib creates the pool when it starts listening and deletes it afterwards.
    // m_workerExit is copied at that moment, so it must be set before serve.
    new_task_queue = [this] { return new WorkerPool(m_limits.maxConnections, m_workerExit); };
    set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        if (m_requestLog) {
            const double elapsed =
                std::chrono::duration<double, std::milli>(Clock::now() - requestStart).count();
            m_requestLog(request, response, elapsed);
        }
    });
}

BoundedHttpServer::~BoundedHttpServer() = default;

int BoundedHttpServer::bindTo(const std::string& host, int port) {
    // Port 0 lets the system choose, and the chosen port is returned; a given port comes back
    // unchanged if binding succeeds.
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    if (bound >= 0) {
        // cpp-httplib listens with a backlog of 5; bursts of new connections need more.
        ::listen(svr_sock_, 511);
    }
    return bound;
}

void BoundedHttpServer::serve() {
    // Tells stopServing that listening is about to begin. If the stop came first, serve returns
    // without listening.
    m_serving = true;
    if (!m_stopping.load()) {
        listen_after_bind();
    }
    m_serving = false;
}

void BoundedHttpServer::stopServing() {
    // Set before anything else, so that a serve that starts later and connections waiting for a
    // request see it.
    m_stopping = true;
    // cpp-httplib's stop may run only once, and only while it listens.
    for (int i = 0; i < 200 && !is_running() && m_serving.load(); ++i) {
        // Covers the gap between serve starting and the library listening, for at most 200 times
        // 10 ms, or 2 seconds. With no serve under way the loop ends at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The exchange lets one caller through when several threads stop the server together.
    if (is_running() && !m_stopCalled.exchange(true)) {
        stop();
    }
}

// Gives an answer on the worker that serves the connection; on other threads it is none.
StreamLimit BoundedHttpServer::currentLimit() {
    return currentStream ? currentStream->limit() : StreamLimit::none;
}

// Runs on the accepting thread, so sending and reading use MSG_DONTWAIT: a slow client must not
// hold up new connections.
void BoundedHttpServer::turnAway(socket_t sock) {
    // Content-Length counts the 32 characters of the text and its line end, so the two must change
    // together.
    static const char answer[] = "HTTP/1.1 503 Service Unavailable\r\n"
                                 "Content-Type: text/plain; charset=utf-8\r\n"
                                 "Retry-After: 1\r\n"
                                 "Connection: close\r\n"
                                 "Content-Length: 34\r\n"
                                 "\r\n"
                                 "503 too many connections; retry.\r\n";
    ::send(sock, answer, sizeof answer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    // Whatever of the request has already arrived is read, so that the close is orderly.
    char sink[4096];
    while (::recv(sock, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    if (m_connectionLog) {
        m_connectionLog("- - 503 connection turned away: all workers busy");
    }
}

bool BoundedHttpServer::process_and_close_socket(socket_t sock) {
    if (turningAway) {
        turnAway(sock);
        return true;
    }
    // Sends small answers at once instead of holding them back to be combined.
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ConnectionStream stream(sock, m_limits, m_stopping);
    currentStream = &stream;
    bool result = true;
    for (int served = 0; served < m_limits.maxRequestsPerConnection; ++served) {
        if (!stream.waitForRequest()) {
            break;
        }
        stream.beginRequest();
        requestStart = Clock::now();
        // True for the last request this connection may make, by default the 1,000th, or once a
        // stop has come; process_request can then announce the close.
        const bool closeConnection =
            m_stopping.load() || served + 1 == m_limits.maxRequestsPerConnection;
        bool connectionClosed = false;
        result = process_request(stream, closeConnection, connectionClosed, {});
        if (stream.limit() == StreamLimit::time && m_connectionLog) {
            m_connectionLog("- - 408 request from " + stream.remoteAddress() +
                            " not received in time; connection closed");
        }
        // After a limit the rest of the request is still unread and would be taken for the start
        // of a new one, so the loop must end.
        if (!result || connectionClosed || closeConnection || stream.ended() ||
            stream.limit() != StreamLimit::none) {
            break;
        }
    }
    // Cleared before the stream goes out of scope, or the next use of this thread would find a
    // dangling pointer.
    currentStream = nullptr;
    // A limit usually leaves bytes the client is still sending, so the close lingers for up to a
    // second. Other connections close at once.
    if (stream.limit() != StreamLimit::none) {
        lingeringClose(sock, 1000);
    } else {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
    return result;
}
