#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// What one connection and one request may take.
struct HttpLimits {
    // The body after chunked decoding.
    std::size_t maxBodyBytes = 1024 * 1024;
    // Request line and headers together, up to and including the empty line.
    std::size_t maxHeadBytes = 16 * 1024;
    // The request target (the address) as sent.
    std::size_t maxTargetBytes = 8 * 1024;
    // One header line (name, colon and value), also in a chunked body's trailer.
    std::size_t maxHeaderLineBytes = 8 * 1024;
    // From the first byte of a request to the last byte of its body.
    int requestTimeoutSeconds = 10;
    // Longest silence while a request is being received.
    int readTimeoutSeconds = 5;
    // From the first byte of an answer to its last, however slowly the client reads.
    int writeTimeoutSeconds = 30;
    // How long an idle keep-alive connection is kept.
    int keepAliveTimeoutSeconds = 5;
    // Requests handled at once (worker threads); as many more wait for a worker, and those
    // beyond are answered 503. Connections that are idle or still sending take no worker.
    int maxConnections = 64;
    // Connections open at once; 0: as many as the descriptor limit leaves room for.
    int maxOpenConnections = 0;
    // Connections open at once from one address (an IPv6 address with the rest of its /64);
    // the addresses listed here (trusted proxies) are not limited.
    int maxConnectionsPerAddress = 64;
    std::vector<std::string> unlimitedAddresses;
    int maxRequestsPerConnection = 1000;
    // A connection older than this is closed after the answer it is given.
    int connectionLifetimeSeconds = 60;
    // Threads that accept, read and write; 0: one per processor, at most 8.
    int loopThreads = 0;
    // After a stop, how long requests still arriving and answers still being written may take.
    int stopGraceSeconds = 10;
};

struct HttpHeader {
    std::string name;
    std::string value;
};

// A request as it arrived, after its framing was checked and its body read whole.
struct HttpRequest {
    std::string method;
    // The request target as sent.
    std::string target;
    // The target's path with percent escapes decoded and without a query.
    std::string path;
    // The segments of the path between its slashes, each decoded on its own: an escaped slash
    // ("%2F") belongs to its segment and separates nothing. Empty for the target "*".
    std::vector<std::string> segments;
    // "HTTP/1.1" or "HTTP/1.0".
    std::string version;
    std::vector<HttpHeader> headers;
    std::string body;
    std::string remoteAddress;
    int remotePort = -1;
    // Set by the server when the client closes its connection while the request is being
    // handled: nobody will read the answer, so costly work may stop.
    std::shared_ptr<const std::atomic<bool>> clientGone;

    // The first value of the header (names compared in any letter case); empty when absent.
    std::string header(std::string_view name) const;
    // Every value of the header, in the order received.
    std::vector<std::string> headerValues(std::string_view name) const;
};

struct HttpResponse {
    int status = 500;
    std::string contentType;
    std::string body;
    // Besides Content-Type, Content-Length and Connection, which the server writes itself.
    std::vector<HttpHeader> headers;
    // The connection ends with this answer.
    bool closeConnection = false;

    void setHeader(std::string name, std::string value);
    std::string header(std::string_view name) const;
    void setContent(std::string content, std::string type);
};

// An HTTP/1.1 server with its own framing. Every request is read whole before it is handled:
// its head is checked strictly (a request line and header lines ending in CRLF, no control
// characters, no space before a colon, no folded lines, at most one Content-Length and no
// Content-Length beside Transfer-Encoding, "chunked" the only transfer coding), its body is
// read or decoded to its last byte against the size limit, and the whole request must arrive
// within a deadline from its first byte, however slowly it drips. A request that cannot be
// framed is answered (400, 408, 413, 414, 431, 501, 505) and its connection closed, so that no
// byte of it is ever taken for the start of another request. One thread accepts, reads, frames
// and writes for every connection without blocking; a fixed set of worker threads takes only
// complete requests and hands back complete answers, so a connection that is idle or slow costs
// a descriptor and its buffer, not a worker. An answer must be taken whole within a deadline
// too. A stop closes idle connections, lets the requests in flight finish within a grace time
// and returns when every connection is closed.
class BoundedHttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

    BoundedHttpServer(HttpLimits limits, Handler handler);
    ~BoundedHttpServer();
    BoundedHttpServer(const BoundedHttpServer&) = delete;
    BoundedHttpServer& operator=(const BoundedHttpServer&) = delete;

    // Binds the listening socket; returns the port (useful with port 0) or -1.
    int bindTo(const std::string& host, int port);
    // Serves until stopServing; returns when every connection has finished.
    void serve();
    // Stops accepting, lets the requests in flight finish and idle connections close. Safe from
    // any thread, also before serve runs.
    void stopServing();
    bool stopping() const { return m_stopping.load(); }

    // One call per request answered: the request (method and path empty when they could not
    // be read), the answer, milliseconds from the request's first byte to its answer's last.
    using RequestLog =
        std::function<void(const HttpRequest&, const HttpResponse&, double milliseconds)>;
    void setRequestLog(RequestLog log) { m_requestLog = std::move(log); }
    // Lines about connections (time-outs, turned away), for standard error.
    void setConnectionLog(std::function<void(const std::string&)> log) {
        m_connectionLog = std::move(log);
    }

    // The reason phrase of a status code.
    static const char* reasonPhrase(int status);
    // The short text of an error answer that the server gives by itself.
    static std::string errorText(int status);
    // What the per-address connection limit counts an address (text) with: the same for
    // addresses of one IPv4 address or one IPv6 /64 network; empty for what is no address.
    static std::string addressGroup(const std::string& address);

private:
    class Connection;
    class WorkerPool;
    class Shared;
    class Loop;

    HttpLimits m_limits;
    Handler m_handler;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    RequestLog m_requestLog;
    std::function<void(const std::string&)> m_connectionLog;
};
