#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

// What one connection and one request may take.
struct HttpLimits {
    std::size_t maxBodyBytes = 1024 * 1024;
    // Request line and headers together.
    std::size_t maxHeadBytes = 16 * 1024;
    // From the first byte of a request to the last byte of its body.
    int requestTimeoutSeconds = 10;
    // Longest silence while a request is being received.
    int readTimeoutSeconds = 5;
    int writeTimeoutSeconds = 10;
    // How long an idle keep-alive connection is kept.
    int keepAliveTimeoutSeconds = 5;
    // Connections served at once; more are answered 503 and closed.
    int maxConnections = 64;
    int maxRequestsPerConnection = 1000;
};

// Why a connection stopped reading a request.
enum class StreamLimit { none, head, body, time };

// An HTTP/1.1 server on cpp-httplib's request handling, with its own connection loop: every
// request must arrive whole within a deadline (a client that drips bytes is cut off, whatever
// the pace), its head and body are bounded while they are read, connections beyond the limit
// are turned away at once, and a stop finishes the requests in flight before it returns.
class BoundedHttpServer : public httplib::Server {
public:
    explicit BoundedHttpServer(HttpLimits limits);
    ~BoundedHttpServer() override;

    // Binds the listening socket; returns the port (useful with port 0) or -1.
    int bindTo(const std::string& host, int port);
    // Serves until stopServing; returns when every connection has finished.
    void serve();
    // Stops accepting, lets the requests in flight finish and idle connections close. Safe from
    // any thread, also before serve runs.
    void stopServing();
    bool stopping() const { return m_stopping.load(); }

    // Runs on each worker thread before it ends (to close its database connection).
    void setWorkerExitHandler(std::function<void()> handler) { m_workerExit = std::move(handler); }
    // One call per request answered: method, path as received, status, milliseconds.
    using RequestLog =
        std::function<void(const httplib::Request&, const httplib::Response&, double milliseconds)>;
    void setRequestLog(RequestLog log) { m_requestLog = std::move(log); }
    // Lines about connections (time-outs, turned away), for standard error.
    void setConnectionLog(std::function<void(const std::string&)> log) {
        m_connectionLog = std::move(log);
    }

    // The limit that the current request (on this worker thread) ran into, if any.
    static StreamLimit currentLimit();

private:
    bool process_and_close_socket(socket_t sock) override;
    void turnAway(socket_t sock);

    HttpLimits m_limits;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_serving{false};
    std::atomic<bool> m_stopCalled{false};
    std::function<void()> m_workerExit;
    RequestLog m_requestLog;
    std::function<void(const std::string&)> m_connectionLog;
};
