#include "bounded_http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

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

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The characters of a token (a method, a header name): RFC 9110's tchar.
bool isTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return true;
    }
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return isTokenChar(static_cast<unsigned char>(c));
    });
}

// Field values may hold visible characters, spaces, tabs and bytes from 0x80; no control
// character (NUL, CR, LF, DEL and the rest).
bool isFieldValue(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

// A Host value: a name, an IPv4 address or a bracketed IPv6 literal, then optionally a colon
// and a port; or nothing at all (RFC 9110 section 7.2, RFC 3986's uri-host and port).
bool isHostValue(std::string_view text) {
    std::string_view host = text;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos ||
            !std::all_of(
                host.begin() + 1, host.begin() + static_cast<std::ptrdiff_t>(close), [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
                })) {
            return false;
        }
        host.remove_prefix(close + 1);
    } else {
        const std::size_t colon = host.find(':');
        const std::string_view name = host.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) ||
                       (c != 0 && std::strchr("-._~%!$&'()*+,;=", c) != nullptr);
            })) {
            return false;
        }
        host.remove_prefix(name.size());
    }
    if (host.empty()) {
        return true;
    }
    return host.front() == ':' &&
           std::all_of(host.begin() + 1, host.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            result += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The path of an origin-form ("/a/b?q") or absolute-form ("http://host/a/b?q") target, whole
// and in segments, each decoded.
bool pathOfTarget(std::string_view target, std::string& path, std::vector<std::string>& segments) {
    std::string_view rest = target;
    for (const std::string_view scheme :
         {std::string_view("http://"), std::string_view("https://")}) {
        if (rest.size() >= scheme.size() && sameName(rest.substr(0, scheme.size()), scheme)) {
            rest.remove_prefix(scheme.size());
            const std::size_t slash = rest.find_first_of("/?");
            rest = slash == std::string_view::npos || rest[slash] == '?' ? std::string_view("/")
                                                                         : rest.substr(slash);
            break;
        }
    }
    segments.clear();
    if (rest == "*") {
        // Not path = "*": GCC 12 at -O3 warns of an overlapping copy there (-Wrestrict), wrongly.
        path.assign(1, '*');
        return true;
    }
    if (rest.empty() || rest.front() != '/') {
        return false;
    }
    const std::string_view raw = rest.substr(0, rest.find('?'));
    path = percentDecoded(raw);
    for (std::size_t start = 1;;) {
        const std::size_t slash = raw.find('/', start);
        segments.push_back(percentDecoded(raw.substr(start, slash - start)));
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return true;
}

// "Date:" text, made once a second per thread.
const std::string& dateHeader() {
    thread_local std::time_t madeFor = 0;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != madeFor) {
        std::tm parts{};
        ::gmtime_r(&now, &parts);
        char buffer[64];
        std::strftime(buffer, sizeof buffer, "Date: %a, %d %b %Y %H:%M:%S GMT\r\n", &parts);
        text = buffer;
        madeFor = now;
    }
    return text;
}

constexpr const char* textType = "text/plain; charset=utf-8";

} // namespace

// --- requests and responses ----------------------------------------------------------------

std::string HttpRequest::header(std::string_view name) const {
    for (const HttpHeader& field : headers) {
        if (sameName(field.name, name)) {
            return field.value;
        }
    }
    return {};
}

std::vector<std::string> HttpRequest::headerValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const HttpHeader& field : headers) {
        if (sameName(field.name, name)) {
            values.push_back(field.value);
        }
    }
    return values;
}

void HttpResponse::setHeader(std::string name, std::string value) {
    for (HttpHeader& field : headers) {
        if (sameName(field.name, name)) {
            field.value = std::move(value);
            return;
        }
    }
    headers.push_back({std::move(name), std::move(value)});
}

std::string HttpResponse::header(std::string_view name) const {
    for (const HttpHeader& field : headers) {
        if (sameName(field.name, name)) {
            return field.value;
        }
    }
    return {};
}

void HttpResponse::setContent(std::string content, std::string type) {
    body = std::move(content);
    contentType = std::move(type);
}

const char* BoundedHttpServer::reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 417:
        return "Expectation Failed";
    case 423:
        return "Locked";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

std::string BoundedHttpServer::errorText(int status) {
    switch (status) {
    case 400:
        return "error: malformed request\n";
    case 408:
        return "error: the request did not arrive in time\n";
    case 413:
        return "error: the body is larger than 1 MiB\n";
    case 414:
        return "error: the address is too long\n";
    case 417:
        return "error: only \"Expect: 100-continue\" is understood\n";
    case 431:
        return "error: the request headers are too large\n";
    case 501:
        return "error: the only transfer coding understood is chunked\n";
    case 505:
        return "error: the server speaks HTTP/1.1 and HTTP/1.0\n";
    default:
        return "error: request failed\n";
    }
}

// --- one connection --------------------------------------------------------------------------

// The socket of one connection, buffered, and the reading of one request at a time against
// the request's budgets of bytes and time.
class BoundedHttpServer::Connection {
public:
    enum class Outcome {
        complete,
        // The client went away (or sent nothing); there is nobody to answer.
        ended,
        // The request cannot be served as framed: answer the status and close.
        failed,
    };

    Connection(int sock, const HttpLimits& limits, const std::atomic<bool>& stopping)
        : m_sock(sock)
        , m_limits(limits)
        , m_stopping(stopping) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_remoteAddress = addressText(address, length, m_remotePort);
        }
        m_buffer.resize(16 * 1024);
    }

    const std::string& remoteAddress() const { return m_remoteAddress; }
    int remotePort() const { return m_remotePort; }

    // Waits for the first byte of the next request: false after the keep-alive time, at the
    // end of the connection, or when the server stops.
    bool waitForRequest() {
        if (m_begin < m_end) {
            return true;
        }
        const Clock::time_point until =
            Clock::now() + std::chrono::seconds(m_limits.keepAliveTimeoutSeconds);
        while (!m_stopping.load()) {
            const int slice = std::min(100, millisecondsUntil(until));
            if (waitFor(m_sock, POLLIN, slice)) {
                return receive() == Fill::ok;
            }
            if (Clock::now() >= until) {
                return false;
            }
        }
        return false;
    }

    Outcome read(HttpRequest& request, int& status) {
        m_deadline = Clock::now() + std::chrono::seconds(m_limits.requestTimeoutSeconds);
        m_headBytes = 0;
        m_status = 0;
        const Outcome outcome = readRequest(request);
        status = m_status;
        return outcome;
    }

    // Writes all of the pieces; false when the client does not take them in time.
    bool write(const std::string& head, const std::string* body) {
        iovec pieces[2] = {
            {const_cast<char*>(head.data()), head.size()},
            {const_cast<char*>(body ? body->data() : nullptr), body ? body->size() : 0}};
        int count = body && !body->empty() ? 2 : 1;
        iovec* next = pieces;
        while (count > 0) {
            // A send blocks at most the write timeout (SO_SNDTIMEO), then fails with EAGAIN.
            msghdr message{};
            message.msg_iov = next;
            message.msg_iovlen = static_cast<std::size_t>(count);
            const ssize_t sent = ::sendmsg(m_sock, &message, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            auto left = static_cast<std::size_t>(sent);
            while (count > 0 && left >= next->iov_len) {
                left -= next->iov_len;
                ++next;
                --count;
            }
            if (count > 0) {
                next->iov_base = static_cast<char*>(next->iov_base) + left;
                next->iov_len -= left;
            }
        }
        return true;
    }

private:
    enum class Fill { ok, ended, late };

    // Receives what has arrived, waiting at most the read timeout and never past the deadline.
    Fill fill() {
        if (Clock::now() >= m_deadline) {
            return Fill::late;
        }
        const int wait =
            std::min(m_limits.readTimeoutSeconds * 1000, millisecondsUntil(m_deadline));
        if (!waitFor(m_sock, POLLIN, wait)) {
            return Fill::late;
        }
        return receive();
    }

    Fill receive() {
        if (m_begin == m_end) {
            m_begin = m_end = 0;
        } else if (m_end == m_buffer.size()) {
            if (m_begin > 0) {
                std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
                m_end -= m_begin;
                m_begin = 0;
            } else {
                m_buffer.resize(m_buffer.size() * 2);
            }
        }
        for (;;) {
            const ssize_t received =
                ::recv(m_sock, m_buffer.data() + m_end, m_buffer.size() - m_end, 0);
            if (received < 0 && errno == EINTR) {
                continue;
            }
            if (received <= 0) {
                return Fill::ended;
            }
            m_end += static_cast<std::size_t>(received);
            return Fill::ok;
        }
    }

    // A fill that failed: a late request is told so, one whose client left is not answered.
    Outcome stalled(Fill fill) {
        if (fill == Fill::late) {
            return fail(408);
        }
        return Outcome::ended;
    }

    Outcome fail(int status) {
        m_status = status;
        return Outcome::failed;
    }

    std::size_t available() const { return m_end - m_begin; }
    const char* data() const { return m_buffer.data() + m_begin; }

    // One line ending in CRLF, without it. A line longer than limit fails with tooLong; a bare
    // LF fails with 400 (a bare CR is a control character, refused where the line is read).
    Outcome readLine(std::string& line, std::size_t limit, int tooLong) {
        std::size_t scanned = 0;
        for (;;) {
            const std::size_t have = available();
            const void* found = std::memchr(data() + scanned, '\n', have - scanned);
            if (found) {
                const auto length =
                    static_cast<std::size_t>(static_cast<const char*>(found) - data());
                if (length == 0 || data()[length - 1] != '\r') {
                    return fail(400);
                }
                if (length - 1 > limit) {
                    return fail(tooLong);
                }
                line.assign(data(), length - 1);
                m_begin += length + 1;
                m_headBytes += length + 1;
                return Outcome::complete;
            }
            scanned = have;
            if (have > limit + 1) {
                return fail(tooLong);
            }
            if (const Fill result = fill(); result != Fill::ok) {
                return stalled(result);
            }
        }
    }

    Outcome readBytes(std::string& into, std::size_t count) {
        while (count > 0) {
            if (available() == 0) {
                if (const Fill result = fill(); result != Fill::ok) {
                    return stalled(result);
                }
            }
            const std::size_t take = std::min(count, available());
            into.append(data(), take);
            m_begin += take;
            count -= take;
        }
        return Outcome::complete;
    }

    Outcome readRequestLine(HttpRequest& request) {
        // Method (a token of at most 32 characters), target, version, two single spaces.
        const std::size_t limit = 32 + 1 + m_limits.maxTargetBytes + 1 + 8;
        std::string line;
        do {
            if (const Outcome outcome = readLine(line, limit, 414); outcome != Outcome::complete) {
                if (m_status == 414) {
                    // Too long before its end: the address, if it starts like a request line.
                    const std::string_view start(data(), std::min<std::size_t>(available(), 33));
                    const std::size_t space = start.find(' ');
                    if (space == std::string_view::npos || !isToken(start.substr(0, space))) {
                        return fail(400);
                    }
                }
                return outcome;
            }
            // Empty lines before a request line are skipped, within the head's budget.
            if (m_headBytes > m_limits.maxHeadBytes) {
                return fail(431);
            }
        } while (line.empty());

        const std::size_t first = line.find(' ');
        const std::size_t last = line.rfind(' ');
        if (first == std::string::npos || first == last) {
            return fail(400);
        }
        request.method = line.substr(0, first);
        request.target = line.substr(first + 1, last - first - 1);
        request.version = line.substr(last + 1);
        if (!isToken(request.method) || request.method.size() > 32) {
            return fail(400);
        }
        if (request.target.size() > m_limits.maxTargetBytes) {
            return fail(414);
        }
        if (request.target.empty() ||
            !std::all_of(request.target.begin(), request.target.end(), [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return byte > 0x20 && byte < 0x7F;
            })) {
            return fail(400);
        }
        if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
            const std::string& v = request.version;
            const bool versionShaped = v.size() == 8 && v.compare(0, 5, "HTTP/") == 0 &&
                                       std::isdigit(static_cast<unsigned char>(v[5])) &&
                                       v[6] == '.' &&
                                       std::isdigit(static_cast<unsigned char>(v[7]));
            return fail(versionShaped ? 505 : 400);
        }
        if (!pathOfTarget(request.target, request.path, request.segments)) {
            return fail(400);
        }
        return Outcome::complete;
    }

    // Header lines up to the empty line; budget: the bytes they may take together.
    Outcome readFields(std::vector<HttpHeader>& fields, std::size_t budget) {
        const std::size_t start = m_headBytes;
        std::string line;
        for (;;) {
            if (const Outcome outcome = readLine(line, m_limits.maxHeaderLineBytes, 431);
                outcome != Outcome::complete) {
                return outcome;
            }
            if (m_headBytes - start > budget) {
                return fail(431);
            }
            if (line.empty()) {
                return Outcome::complete;
            }
            // No folded lines, no space before the colon, no control characters.
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos || !isToken(std::string_view(line).substr(0, colon))) {
                return fail(400);
            }
            const std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
            if (!isFieldValue(value)) {
                return fail(400);
            }
            fields.push_back({line.substr(0, colon), std::string(value)});
        }
    }

    Outcome readChunked(std::string& body) {
        std::string line;
        for (;;) {
            if (const Outcome outcome = readLine(line, 4096, 400); outcome != Outcome::complete) {
                return outcome;
            }
            std::size_t digits = 0;
            std::uint64_t size = 0;
            while (digits < line.size() && hexValue(line[digits]) >= 0) {
                if (digits == 15) {
                    return fail(413);
                }
                size = size * 16 + static_cast<std::uint64_t>(hexValue(line[digits]));
                ++digits;
            }
            // Chunk extensions are allowed and ignored; nothing else may follow the size.
            const std::string_view rest = trimmed(std::string_view(line).substr(digits));
            if (digits == 0 || (!rest.empty() && rest.front() != ';') || !isFieldValue(rest)) {
                return fail(400);
            }
            if (size == 0) {
                std::vector<HttpHeader> trailer;
                return readFields(trailer, m_limits.maxHeadBytes);
            }
            if (body.size() + size > m_limits.maxBodyBytes) {
                return fail(413);
            }
            if (const Outcome outcome = readBytes(body, static_cast<std::size_t>(size));
                outcome != Outcome::complete) {
                return outcome;
            }
            if (const Outcome outcome = readLine(line, 0, 400); outcome != Outcome::complete) {
                return outcome;
            }
        }
    }

    Outcome readRequest(HttpRequest& request) {
        if (const Outcome outcome = readRequestLine(request); outcome != Outcome::complete) {
            return outcome;
        }
        if (const Outcome outcome =
                readFields(request.headers,
                           m_limits.maxHeadBytes - std::min(m_headBytes, m_limits.maxHeadBytes));
            outcome != Outcome::complete) {
            return outcome;
        }

        // The request names one host (RFC 9112 section 3.2): an HTTP/1.1 request without one,
        // any request with two, or one that is not a host cannot say which site it is for.
        const std::vector<std::string> hosts = request.headerValues("Host");
        if (hosts.size() > 1 || (hosts.empty() && request.version == "HTTP/1.1") ||
            (hosts.size() == 1 && !isHostValue(hosts.front()))) {
            return fail(400);
        }

        // How the body is framed: by one Content-Length, by chunks, or not at all (an empty
        // body). Anything a proxy in front could read otherwise is refused.
        const std::vector<std::string> codings = request.headerValues("Transfer-Encoding");
        const std::vector<std::string> lengths = request.headerValues("Content-Length");
        if (!codings.empty() && (!lengths.empty() || request.version == "HTTP/1.0")) {
            return fail(400);
        }
        if (!codings.empty() && (codings.size() != 1 || !sameName(codings.front(), "chunked"))) {
            return fail(501);
        }
        std::uint64_t length = 0;
        if (!lengths.empty()) {
            const std::string& text = lengths.front();
            if (lengths.size() != 1 || text.empty() || text.size() > 18 ||
                !std::all_of(text.begin(), text.end(),
                             [](char c) { return c >= '0' && c <= '9'; })) {
                return fail(400);
            }
            length = std::stoull(text);
            if (length > m_limits.maxBodyBytes) {
                return fail(413);
            }
        }
        const bool chunked = !codings.empty();
        const std::vector<std::string> expectations = request.headerValues("Expect");
        if (!expectations.empty()) {
            if (expectations.size() != 1 || !sameName(expectations.front(), "100-continue")) {
                return fail(417);
            }
            // An HTTP/1.0 client may not know interim answers: it is never sent one (RFC 9110
            // section 10.1.1) and simply sends its body.
            if ((chunked || length > 0) && available() == 0 && request.version == "HTTP/1.1") {
                static const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
                if (!write(goOn, nullptr)) {
                    return Outcome::ended;
                }
            }
        }
        if (chunked) {
            return readChunked(request.body);
        }
        request.body.reserve(static_cast<std::size_t>(length));
        return readBytes(request.body, static_cast<std::size_t>(length));
    }

    int m_sock;
    const HttpLimits& m_limits;
    const std::atomic<bool>& m_stopping;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    Clock::time_point m_deadline = Clock::now();
    std::size_t m_headBytes = 0;
    int m_status = 0;
    std::string m_remoteAddress;
    int m_remotePort = -1;
};

// --- workers ---------------------------------------------------------------------------------

// A fixed set of workers, one connection each. When all are busy the connection is handed back
// to the accepting thread to be turned away: a queue would only hold clients until they time
// out.
class BoundedHttpServer::WorkerPool {
public:
    WorkerPool(int workers, std::function<void(int)> serve)
        : m_serve(std::move(serve)) {
        m_threads.reserve(static_cast<std::size_t>(workers));
        for (int i = 0; i < workers; ++i) {
            m_threads.emplace_back([this] { work(); });
        }
    }

    ~WorkerPool() { shutdown(); }

    bool tryEnqueue(int sock) {
        std::unique_lock lock(m_mutex);
        if (m_busy + m_jobs.size() >= m_threads.size()) {
            return false;
        }
        m_jobs.push_back(sock);
        m_wake.notify_one();
        return true;
    }

    void shutdown() {
        {
            std::unique_lock lock(m_mutex);
            if (m_shutdown) {
                return;
            }
            m_shutdown = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

private:
    void work() {
        for (;;) {
            int sock = -1;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_shutdown || !m_jobs.empty(); });
                if (m_jobs.empty()) {
                    return;
                }
                sock = m_jobs.front();
                m_jobs.pop_front();
                ++m_busy;
            }
            m_serve(sock);
            std::unique_lock lock(m_mutex);
            --m_busy;
        }
    }

    std::function<void(int)> m_serve;
    std::vector<std::thread> m_threads;
    std::deque<int> m_jobs;
    std::size_t m_busy = 0;
    bool m_shutdown = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

namespace {

// Reads what the client still sends for a moment before closing, so that closing with unread
// bytes does not reset the connection before the client has read the answer.
void lingeringClose(int sock, int milliseconds) {
    ::shutdown(sock, SHUT_WR);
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

// --- the server ------------------------------------------------------------------------------

BoundedHttpServer::BoundedHttpServer(HttpLimits limits, Handler handler)
    : m_limits(limits)
    , m_handler(std::move(handler)) {}

BoundedHttpServer::~BoundedHttpServer() {
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

int BoundedHttpServer::bindTo(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        return -1;
    }
    int bound = -1;
    for (addrinfo* candidate = found; candidate && bound < 0; candidate = candidate->ai_next) {
        const int sock = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC,
                                  candidate->ai_protocol);
        if (sock < 0) {
            continue;
        }
        // Only this process may listen on its port (no SO_REUSEPORT sharing).
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(sock, candidate->ai_addr, candidate->ai_addrlen) != 0 ||
            ::listen(sock, 511) != 0) {
            ::close(sock);
            continue;
        }
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
        addressText(address, length, bound);
        m_listener = sock;
    }
    ::freeaddrinfo(found);
    return bound;
}

void BoundedHttpServer::serve() {
    if (m_listener < 0) {
        return;
    }
    {
        WorkerPool workers(m_limits.maxConnections, [this](int sock) { serveConnection(sock); });
        while (!m_stopping.load()) {
            if (!waitFor(m_listener, POLLIN, 100)) {
                continue;
            }
            const int sock = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (sock < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: the waiting connections stay in the backlog a moment.
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                continue;
            }
            if (!workers.tryEnqueue(sock)) {
                turnAway(sock);
            }
        }
        ::close(m_listener);
        m_listener = -1;
        workers.shutdown();
    }
}

void BoundedHttpServer::stopServing() {
    m_stopping = true;
}

void BoundedHttpServer::turnAway(int sock) {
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

bool BoundedHttpServer::writeResponse(Connection& connection, const HttpRequest& request,
                                      HttpResponse& response, bool closeAfter) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + ' ' +
                       reasonPhrase(response.status) + "\r\n";
    head += dateHeader();
    const bool bodyless = response.status == 204 || response.status == 304 || response.status < 200;
    if (!response.contentType.empty() && !bodyless) {
        head += "Content-Type: " + response.contentType + "\r\n";
    }
    if (!bodyless) {
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    for (const HttpHeader& field : response.headers) {
        head += field.name + ": " + field.value + "\r\n";
    }
    if (closeAfter) {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    const bool withBody = !bodyless && request.method != "HEAD";
    return connection.write(head, withBody ? &response.body : nullptr);
}

void BoundedHttpServer::serveConnection(int sock) {
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const timeval sendTimeout{m_limits.writeTimeoutSeconds, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    Connection connection(sock, m_limits, m_stopping);
    bool unframed = false;
    for (int served = 0; served < m_limits.maxRequestsPerConnection; ++served) {
        if (!connection.waitForRequest()) {
            break;
        }
        const Clock::time_point start = Clock::now();
        HttpRequest request;
        request.remoteAddress = connection.remoteAddress();
        request.remotePort = connection.remotePort();
        int status = 0;
        const Connection::Outcome outcome = connection.read(request, status);
        if (outcome == Connection::Outcome::ended) {
            break;
        }
        HttpResponse response;
        bool closeAfter = m_stopping.load() || served + 1 == m_limits.maxRequestsPerConnection;
        if (outcome == Connection::Outcome::failed) {
            // Where this request ends is unknown: nothing after it on this connection is read.
            unframed = true;
            closeAfter = true;
            response.status = status;
            response.setContent(errorText(status), textType);
            if (status == 408 && m_connectionLog) {
                m_connectionLog("- - 408 request from " + connection.remoteAddress() +
                                " not received in time; connection closed");
            }
        } else {
            if (request.version == "HTTP/1.0") {
                closeAfter = true;
            }
            for (const std::string& value : request.headerValues("Connection")) {
                std::string_view rest = value;
                while (!rest.empty()) {
                    const std::size_t comma = rest.find(',');
                    if (sameName(trimmed(rest.substr(0, comma)), "close")) {
                        closeAfter = true;
                    }
                    rest = comma == std::string_view::npos ? std::string_view()
                                                           : rest.substr(comma + 1);
                }
            }
            try {
                m_handler(request, response);
            } catch (const std::exception&) {
                response = HttpResponse{};
                response.setContent(errorText(500), textType);
            }
            closeAfter = closeAfter || response.closeConnection || m_stopping.load();
        }
        const bool written = writeResponse(connection, request, response, closeAfter);
        if (m_requestLog) {
            m_requestLog(request, response,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        if (!written || closeAfter) {
            break;
        }
    }
    if (unframed) {
        lingeringClose(sock, 1000);
    } else {
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }
}
