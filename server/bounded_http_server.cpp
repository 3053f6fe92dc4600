/*
 * Serves HTTP/1.1 and HTTP/1.0 with a few epoll threads that do the socket work without blocking
 * and a separate set of worker threads that run the handler. A loop accepts a socket, collects its
 * bytes, frames them with RequestReader and posts a complete request to the pool; the worker puts
 * the answer in that loop's finished queue and wakes it through an eventfd, and the same loop
 * sends it. Only its own loop's thread touches a connection, so connections need no lock; the job
 * queue, the finished queues, the connection counts and the flags are what threads share. A
 * connection goes from idle through reading, handling and writing back to idle, or on to closing,
 * and a regular sweep ends the ones that overrun their deadline. The order of calls is bindTo,
 * then serve, which blocks until stopServing has been called and the loops have emptied.
 */
#include "bounded_http_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Asks for numeric forms only, so no name lookup can hold up the loop that is accepting.
std::string addressText(const sockaddr_storage& address, socklen_t length, int& port) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host,
                      service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        // The port doubles as the sign of failure: -1 with an empty text.
        port = -1;
        return {};
    }
    port = std::atoi(service);
    return host;
}

// Folds ASCII letters only and ignores the process's locale; bytes from 0x80 stay as they are.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because std::equal is given no end for b: with a shorter b it would
// read past it.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

// Returns a view into the caller's text, so the result must not outlive it. Text made of blanks
// only ends up empty.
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
    // strchr also finds the terminating NUL of its list, so without the second test a NUL byte
    // would count as a token character.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// An empty text is no token, which is how a header line starting with its colon and a request line
// starting with a space are refused.
bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return isTokenChar(static_cast<unsigned char>(c));
    });
}

// Field values may hold visible characters, spaces, tabs and bytes from 0x80; no control
// character (NUL, CR, LF, DEL and the rest).
bool isFieldValue(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 are negative; without the cast they would fail the
        // comparison with 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

// A Host value: a name, an IPv4 address or a bracketed IPv6 literal, then optionally a colon
// and a port; or nothing at all (RFC 9110 section 7.2, RFC 3986's uri-host and port).
bool isHostValue(std::string_view text) {
    std::string_view host = text;
    if (!host.empty() && host.front() == '[') {
        // For "[::1]:8080" the bracket is found at 4; removing five characters leaves ":8080" for
        // the port check below.
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos ||
            !std::all_of(
                host.begin() + 1, host.begin() + static_cast<std::ptrdiff_t>(close), [](char c) {
                    // Only the characters are checked, not the grammar of the address; the dot is
                    // for an IPv4 address written as the tail of an IPv6 one.
                    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
                })) {
            return false;
        }
        host.remove_prefix(close + 1);
    } else {
        // Without a colon find gives npos and substr takes everything. "example.com:80" gives a
        // name of 11 characters and leaves ":80".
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
    // Both branches leave only what follows the host: nothing, or something that must be a port.
    if (host.empty()) {
        return true;
    }
    // A colon with no digits after it passes, since RFC 3986 lets the port be empty.
    return host.front() == ':' &&
           std::all_of(host.begin() + 1, host.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Gives -1 for anything but a hexadecimal digit; callers use that to find where digits end.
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

// Decodes in one pass, so decoded output is not decoded again: "%2541" becomes "%41". A "%"
// without two hexadecimal digits after it is kept as it stands, and "+" is not turned into a
// space. The result is never longer than the text, so one reservation is enough.
std::string percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two more characters must exist: in "a%20b" the "%" is at 1 and 3 < 5 holds, giving 2 *
        // 16 + 0 = 32, a space; in "a%2" the test 3 < 3 fails and the text stays.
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
    // False means that the target has neither form (nor is "*"); requestLine then answers 400. The
    // host of an absolute target is skipped, not compared with the Host header.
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
    // For "*" the list stays empty, while "/" gives one empty segment, so the two can be told
    // apart.
    segments.clear();
    if (rest == "*") {
        // Not path = "*": GCC 12 at -O3 warns of an overlapping copy there (-Wrestrict), wrongly.
        path.assign(1, '*');
        return true;
    }
    if (rest.empty() || rest.front() != '/') {
        return false;
    }
    // The query is cut off before decoding, so an encoded question mark ("%3F") stays part of the
    // path.
    const std::string_view raw = rest.substr(0, rest.find('?'));
    path = percentDecoded(raw);
    // The raw path is split first and each piece decoded afterwards, so an encoded slash does not
    // split a segment: "/a%2Fb/c" gives "a/b" and "c", though the whole path reads "/a/b/c". A
    // slash at the end adds an empty last segment.
    for (std::size_t start = 1;;) {
        const std::size_t slash = raw.find('/', start);
        // At the last segment slash is npos, and npos - start is still larger than what is left,
        // so substr takes the rest.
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
    // Each thread has its own copy, so no lock is needed. The returned reference shows new text
    // once the same thread calls again in a later second.
    thread_local std::time_t madeFor = 0;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != madeFor) {
        std::tm parts{};
        ::gmtime_r(&now, &parts);
        // The text takes 37 characters with its CRLF. The day and month names follow the C locale,
        // and HTTP wants the English ones, which the default "C" locale gives.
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
    // Gives the first field of that name, whatever its case. An absent field and an empty one both
    // give an empty text; headerValues tells them apart.
    for (const HttpHeader& field : headers) {
        if (sameName(field.name, name)) {
            return field.value;
        }
    }
    return {};
}

// Keeps repeats, in order of arrival. The framing checks depend on that: a second Host or
// Content-Length would go unnoticed through header().
std::vector<std::string> HttpRequest::headerValues(std::string_view name) const {
    std::vector<std::string> values;
    for (const HttpHeader& field : headers) {
        if (sameName(field.name, name)) {
            values.push_back(field.value);
        }
    }
    return values;
}

// Replaces the first field of that name and keeps the spelling it already has; only a name not yet
// there is appended. A field meant to appear several times has to be added to headers directly.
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

// Replaces both body and type. With an empty type the answer goes out without a Content-Type line.
void HttpResponse::setContent(std::string content, std::string type) {
    body = std::move(content);
    contentType = std::move(type);
}

// A status missing here still works: it goes out with "Unknown", as clients act on the number and
// not on the phrase.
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

// Plain-text bodies for the answers made here rather than by the handler. The 413 text spells out
// a size while the check uses maxBodyBytes, so a change of that limit needs a change of this text.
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

// --- framing one request ---------------------------------------------------------------------

namespace {

// Frames one request from a connection's bytes in whatever pieces they arrive: each call takes
// what it can of the input and tells whether the request is complete, needs more bytes, or
// cannot be served as framed (then status says how it is answered).
class RequestReader {
public:
    // From read(), complete means the whole request; from the private helpers it means only that
    // one line was taken and the loop can go on.
    enum class Result { more, complete, failed };

    explicit RequestReader(const HttpLimits& limits)
        : m_limits(&limits) {}

    // Starts again from a fresh reader, so no count, step or header of the previous request
    // carries over.
    void reset() { *this = RequestReader(*m_limits); }

    // Takes bytes from the front of input; used says how many it took.
    Result read(std::string_view input, std::size_t& used) {
        // The caller must remove the used bytes from the front of its buffer before the next call:
        // m_scanned counts from the first byte not yet taken.
        used = 0;
        // Each turn handles one line or one piece of body and moves m_step on; the loop ends when
        // a step needs more bytes, fails or completes the request.
        for (;;) {
            const std::string_view rest = input.substr(used);
            std::string line;
            switch (m_step) {
            case Step::requestLine: {
                // Method (a token of at most 32 characters), target, version, two single spaces.
                const std::size_t limit = 32 + 1 + m_limits->maxTargetBytes + 1 + 8;
                // With maxTargetBytes at 8000 the line may have 32 + 1 + 8000 + 1 + 8 = 8042
                // characters. Anything longer is reported as 414 for now and looked at again
                // below.
                if (const Result result = takeLine(rest, used, line, limit, 414);
                    result != Result::complete) {
                    if (result == Result::failed && m_status == 414) {
                        // Too long before its end: the address, if it starts like a request line.
                        const std::string_view start = rest.substr(0, 33);
                        // A real request line has its first space within 33 characters: a method
                        // of up to 32, then the space. "GET /aaa..." keeps the 414, while a long
                        // run of letters without a space is no request line and gets 400.
                        const std::size_t space = start.find(' ');
                        if (space == std::string_view::npos || !isToken(start.substr(0, space))) {
                            return fail(400);
                        }
                    }
                    return result;
                }
                // Empty lines before a request line are skipped, within the head's budget.
                if (m_headBytes > m_limits->maxHeadBytes) {
                    return fail(431);
                }
                // Such empty lines have already been added to m_headBytes, so an endless run of
                // them ends in 431 and does not keep the reader here.
                if (line.empty()) {
                    continue;
                }
                if (!requestLine(line)) {
                    return Result::failed;
                }
                // The request line and the empty lines before it use up part of the head's budget:
                // with maxHeadBytes at 16384 and 84 bytes taken so far, 16300 are left for the
                // fields.
                beginFields(m_limits->maxHeadBytes - std::min(m_headBytes, m_limits->maxHeadBytes));
                m_step = Step::fields;
                continue;
            }
            case Step::fields:
            case Step::trailer: {
                bool ended = false;
                if (const Result result = fieldLine(rest, used, ended);
                    result != Result::complete) {
                    return result;
                }
                if (!ended) {
                    continue;
                }
                // The empty line after the trailer is the end of a chunked request. The step stays
                // at trailer, so the reader has to be reset before it reads again.
                if (m_step == Step::trailer) {
                    return Result::complete;
                }
                // The empty line already counts in used, so the two being equal means that the
                // client has sent nothing of the body yet.
                if (!headComplete(used == input.size())) {
                    return Result::failed;
                }
                // headComplete chose done because there is no body; otherwise the next turn reads
                // the body with the bytes already here.
                if (m_step == Step::done) {
                    return Result::complete;
                }
                continue;
            }
            case Step::body:
            case Step::chunkData: {
                // Never takes more than the body or chunk still lacks: bytes beyond it belong to
                // the next chunk line or the next request.
                const std::size_t take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, rest.size()));
                m_request.body.append(rest.data(), take);
                used += take;
                m_remaining -= take;
                if (m_remaining > 0) {
                    return Result::more;
                }
                if (m_step == Step::body) {
                    m_step = Step::done;
                    return Result::complete;
                }
                m_step = Step::chunkEnd;
                continue;
            }
            // The data of a chunk must be followed by CRLF at once. The limit of 0 makes any other
            // byte here an error, which catches a chunk longer than its stated size.
            case Step::chunkEnd:
                if (const Result result = takeLine(rest, used, line, 0, 400);
                    result != Result::complete) {
                    return result;
                }
                m_step = Step::chunkSize;
                continue;
            // The limit covers the size and its extensions together, so an extension cannot make
            // the line grow without end.
            case Step::chunkSize:
                if (const Result result = takeLine(rest, used, line, 4096, 400);
                    result != Result::complete) {
                    return result;
                }
                if (!chunkSize(line)) {
                    return Result::failed;
                }
                continue;
            // A further call takes nothing, so bytes of a following request stay in the caller's
            // buffer until reset.
            case Step::done:
                return Result::complete;
            }
        }
    }

    // Handed out for moving: the loop takes the request away after complete or failed and resets
    // the reader before the next one.
    HttpRequest& request() { return m_request; }
    // Has a meaning only after read has returned failed.
    int status() const { return m_status; }
    // Whether the client waits for "100 Continue" before it sends the body.
    bool takeContinue() { return std::exchange(m_continue, false); }

private:
    // A body of known length goes fields, body, done. A chunked one goes fields, then chunkSize,
    // chunkData and chunkEnd in turn, until a chunk of size 0 leads to trailer. Without a body
    // fields leads straight to done.
    enum class Step { requestLine, fields, body, chunkSize, chunkData, chunkEnd, trailer, done };

    Result fail(int status) {
        m_status = status;
        return Result::failed;
    }

    // One line ending in CRLF, without it. A line longer than limit fails with tooLong; a bare
    // LF fails with 400 (a bare CR is a control character, refused where the line is read).
    Result takeLine(std::string_view rest, std::size_t& used, std::string& line, std::size_t limit,
                    int tooLong) {
        // Bytes searched in earlier calls are skipped, so a line that arrives one byte at a time
        // is still searched only once over.
        const std::size_t from = std::min(m_scanned, rest.size());
        const void* found = std::memchr(rest.data() + from, '\n', rest.size() - from);
        if (!found) {
            m_scanned = rest.size();
            // One byte more than limit may wait, because it can be the CR of a line of full
            // length. With a limit of 8, 9 bytes without LF may still become a valid line; 10
            // cannot.
            return rest.size() > limit + 1 ? fail(tooLong) : Result::more;
        }
        m_scanned = 0;
        const auto length = static_cast<std::size_t>(static_cast<const char*>(found) - rest.data());
        // For "ab\r\n" length is 3, the index of the LF: the byte before it must be the CR, the
        // line gets 2 characters and 4 bytes are used.
        if (length == 0 || rest[length - 1] != '\r') {
            return fail(400);
        }
        if (length - 1 > limit) {
            return fail(tooLong);
        }
        line.assign(rest.data(), length - 1);
        // Only a whole line moves used; the bytes of an unfinished one stay with the caller and
        // are offered again.
        used += length + 1;
        // Chunk lines are added here too, so this is not the size of the head alone. Field budgets
        // are therefore measured from m_fieldsStart.
        m_headBytes += length + 1;
        return Result::complete;
    }

    // Splits at the first and the last space, so any space between them falls into the target and
    // is refused there: "GET /a b HTTP/1.1" has the target "/a b" and gets 400.
    bool requestLine(const std::string& line) {
        HttpRequest& request = m_request;
        const std::size_t first = line.find(' ');
        const std::size_t last = line.rfind(' ');
        if (first == std::string::npos || first == last) {
            // fail never returns complete, so this comparison records the status and yields false
            // in one step; the same form is used below.
            return fail(400) == Result::complete;
        }
        request.method = line.substr(0, first);
        request.target = line.substr(first + 1, last - first - 1);
        request.version = line.substr(last + 1);
        if (!isToken(request.method) || request.method.size() > 32) {
            return fail(400) == Result::complete;
        }
        // The limit on the line alone is not exact: a short method leaves room for a longer
        // target. "GET" uses 3 of its 32 characters, so the target could be 29 over.
        if (request.target.size() > m_limits->maxTargetBytes) {
            return fail(414) == Result::complete;
        }
        // Only visible ASCII passes; spaces, control characters and bytes from 0x80 have to come
        // percent-encoded.
        if (request.target.empty() ||
            !std::all_of(request.target.begin(), request.target.end(), [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return byte > 0x20 && byte < 0x7F;
            })) {
            return fail(400) == Result::complete;
        }
        if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
            const std::string& v = request.version;
            // The size is tested first, which makes the indexes 5 to 7 valid. "HTTP/2.0" has the
            // right shape and gets 505; "HTTQ/1.1" gets 400.
            const bool versionShaped = v.size() == 8 && v.compare(0, 5, "HTTP/") == 0 &&
                                       std::isdigit(static_cast<unsigned char>(v[5])) &&
                                       v[6] == '.' &&
                                       std::isdigit(static_cast<unsigned char>(v[7]));
            return fail(versionShaped ? 505 : 400) == Result::complete;
        }
        if (!pathOfTarget(request.target, request.path, request.segments)) {
            return fail(400) == Result::complete;
        }
        return true;
    }

    // Header lines up to the empty line; budget: the bytes they may take together.
    void beginFields(std::size_t budget) {
        // Remembers where the count stands, so the head's fields and a trailer's fields each get a
        // budget of their own from one running counter.
        m_fieldsStart = m_headBytes;
        m_fieldsBudget = budget;
    }

    // Takes one field line. ended is set only by the empty line that closes the block and is
    // otherwise left as the caller set it.
    Result fieldLine(std::string_view rest, std::size_t& used, bool& ended) {
        std::string line;
        if (const Result result = takeLine(rest, used, line, m_limits->maxHeaderLineBytes, 431);
            result != Result::complete) {
            return result;
        }
        // Checked after the line is taken and with its CRLF counted, so the empty last line uses
        // budget too.
        if (m_headBytes - m_fieldsStart > m_fieldsBudget) {
            return fail(431);
        }
        if (line.empty()) {
            ended = true;
            return Result::complete;
        }
        // No folded lines, no space before the colon, no control characters.
        const std::size_t colon = line.find(':');
        // The token test covers several of these cases: "Host : x" has the name "Host ", and a
        // folded line begins with a blank, neither of which is a token.
        if (colon == std::string::npos || !isToken(std::string_view(line).substr(0, colon))) {
            return fail(400);
        }
        // A view into line, which ends with this call; what is kept is copied into the request
        // below.
        const std::string_view value = trimmed(std::string_view(line).substr(colon + 1));
        if (!isFieldValue(value)) {
            return fail(400);
        }
        // A trailer's fields are checked and dropped.
        if (m_step == Step::fields) {
            m_request.headers.push_back({line.substr(0, colon), std::string(value)});
        }
        return Result::complete;
    }

    // The head is read: how the body is framed, checked. bodyPending: nothing of the body has
    // arrived yet.
    bool headComplete(bool bodyPending) {
        HttpRequest& request = m_request;
        // The request names one host (RFC 9112 section 3.2): an HTTP/1.1 request without one,
        // any request with two, or one that is not a host cannot say which site it is for.
        const std::vector<std::string> hosts = request.headerValues("Host");
        if (hosts.size() > 1 || (hosts.empty() && request.version == "HTTP/1.1") ||
            (hosts.size() == 1 && !isHostValue(hosts.front()))) {
            return fail(400) == Result::complete;
        }

        // How the body is framed: by one Content-Length, by chunks, or not at all (an empty
        // body). Anything a proxy in front could read otherwise is refused.
        const std::vector<std::string> codings = request.headerValues("Transfer-Encoding");
        const std::vector<std::string> lengths = request.headerValues("Content-Length");
        // With both headers two readers could disagree on where the request ends, and HTTP/1.0
        // knows no chunks.
        if (!codings.empty() && (!lengths.empty() || request.version == "HTTP/1.0")) {
            return fail(400) == Result::complete;
        }
        // The whole value is compared, so a list such as "gzip, chunked" is refused as well and
        // gets 501.
        if (!codings.empty() && (codings.size() != 1 || !sameName(codings.front(), "chunked"))) {
            return fail(501) == Result::complete;
        }
        std::uint64_t length = 0;
        if (!lengths.empty()) {
            const std::string& text = lengths.front();
            // At most 18 digits stay below 10^18, which fits in 64 bits, so stoull can neither
            // overflow nor throw. Repeated lengths are refused even when they agree.
            if (lengths.size() != 1 || text.empty() || text.size() > 18 ||
                !std::all_of(text.begin(), text.end(),
                             [](char c) { return c >= '0' && c <= '9'; })) {
                return fail(400) == Result::complete;
            }
            length = std::stoull(text);
            // Checked before any of the body is read or room for it is reserved.
            if (length > m_limits->maxBodyBytes) {
                return fail(413) == Result::complete;
            }
        }
        const bool chunked = !codings.empty();
        const std::vector<std::string> expectations = request.headerValues("Expect");
        if (!expectations.empty()) {
            if (expectations.size() != 1 || !sameName(expectations.front(), "100-continue")) {
                return fail(417) == Result::complete;
            }
            // An HTTP/1.0 client may not know interim answers: it is never sent one (RFC 9110
            // section 10.1.1) and simply sends its body.
            m_continue = (chunked || length > 0) && bodyPending && request.version == "HTTP/1.1";
        }
        if (chunked) {
            m_step = Step::chunkSize;
        } else if (length > 0) {
            // The length has passed the limit above, so a client cannot make this reserve more
            // than maxBodyBytes by announcing it.
            request.body.reserve(static_cast<std::size_t>(length));
            m_remaining = length;
            m_step = Step::body;
        } else {
            m_step = Step::done;
        }
        return true;
    }

    // Reads the hexadecimal size at the front of a chunk line: "1a" gives 1 * 16 + 10 = 26. Then
    // it moves on to the data, or to the trailer for size 0.
    bool chunkSize(const std::string& line) {
        std::size_t digits = 0;
        std::uint64_t size = 0;
        while (digits < line.size() && hexValue(line[digits]) >= 0) {
            // 15 digits are 60 bits, so size cannot overflow. Leading zeros count as digits, too.
            if (digits == 15) {
                return fail(413) == Result::complete;
            }
            size = size * 16 + static_cast<std::uint64_t>(hexValue(line[digits]));
            ++digits;
        }
        // Chunk extensions are allowed and ignored; nothing else may follow the size.
        const std::string_view rest = trimmed(std::string_view(line).substr(digits));
        // "1a;name=x" and "1a" pass; "1a x" and an empty line do not. The field-value test also
        // refuses control characters within an extension.
        if (digits == 0 || (!rest.empty() && rest.front() != ';') || !isFieldValue(rest)) {
            return fail(400) == Result::complete;
        }
        if (size == 0) {
            // The trailer gets a budget of its own, as large as that of the whole head.
            beginFields(m_limits->maxHeadBytes);
            m_step = Step::trailer;
            return true;
        }
        // The total over all chunks is what is limited, and it is checked before the data of this
        // chunk is taken. size is below 2^60, so the sum does not wrap.
        if (m_request.body.size() + size > m_limits->maxBodyBytes) {
            return fail(413) == Result::complete;
        }
        m_remaining = size;
        m_step = Step::chunkData;
        return true;
    }

    // A pointer rather than a reference, because reset assigns a new reader to this one. The
    // limits must outlive it.
    const HttpLimits* m_limits;
    Step m_step = Step::requestLine;
    HttpRequest m_request;
    // Bytes of the lines taken since the reset, with their CRLFs.
    std::size_t m_headBytes = 0;
    // The value of m_headBytes when the current block of fields began; with m_fieldsBudget it
    // bounds that block.
    std::size_t m_fieldsStart = 0;
    std::size_t m_fieldsBudget = 0;
    // How much of the line being received has been searched for its end.
    std::size_t m_scanned = 0;
    // Bytes still to come of the body, or of the current chunk.
    std::uint64_t m_remaining = 0;
    int m_status = 0;
    // Set once by headComplete and cleared by takeContinue, so the interim answer goes out at most
    // once per request.
    bool m_continue = false;
};

// The peer's address as 16 bytes, an IPv4 address in its IPv6-mapped form.
std::string addressBytes(const sockaddr_storage& address) {
    unsigned char bytes[16] = {};
    if (address.ss_family == AF_INET) {
        // The mapped form makes an IPv4 client give the same bytes whether it was accepted on an
        // IPv4 socket or on an IPv6 one.
        bytes[10] = bytes[11] = 0xFF;
        std::memcpy(bytes + 12, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, 4);
    } else if (address.ss_family == AF_INET6) {
        std::memcpy(bytes, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, 16);
    }
    return std::string(reinterpret_cast<const char*>(bytes), 16);
}

// Accepts numeric addresses only and gives an empty text for anything else, host names included;
// callers check for that.
std::string addressBytes(const std::string& text) {
    sockaddr_storage address{};
    if (::inet_pton(AF_INET, text.c_str(), &reinterpret_cast<sockaddr_in&>(address).sin_addr) ==
        1) {
        address.ss_family = AF_INET;
    } else if (::inet_pton(AF_INET6, text.c_str(),
                           &reinterpret_cast<sockaddr_in6&>(address).sin6_addr) == 1) {
        address.ss_family = AF_INET6;
    } else {
        return {};
    }
    return addressBytes(address);
}

// What the per-address limit counts: an IPv4 address, or an IPv6 address's /64 network, which
// one subscriber usually has whole.
std::string groupOf(const std::string& bytes) {
    // The length is given because the text begins with NUL bytes: built from the bare literal, the
    // string would end before the first of them.
    static const std::string mapped("\0\0\0\0\0\0\0\0\0\0\xFF\xFF", 12);
    // An IPv4 address keeps all 16 bytes and an IPv6 network has 8, so a group of one kind can
    // never equal one of the other.
    return bytes.compare(0, 12, mapped) == 0 ? bytes : bytes.substr(0, 8);
}

} // namespace

// --- workers ---------------------------------------------------------------------------------

// A fixed set of workers for complete requests, and a queue as long as the set: a longer one
// would only hold requests until their clients give up.
class BoundedHttpServer::WorkerPool {
public:
    explicit WorkerPool(int workers)
        : m_limit(static_cast<std::size_t>(workers)) {
        // The threads start in the body, when the mutex, the condition variable and the queue
        // declared after them already exist; a worker uses them at once.
        m_threads.reserve(static_cast<std::size_t>(workers));
        for (int i = 0; i < workers; ++i) {
            m_threads.emplace_back([this] { work(); });
        }
    }

    ~WorkerPool() { shutdown(); }

    // Never waits for room: false means that the job was not taken and the caller has to answer by
    // itself. With 4 workers busy, 4 more jobs wait and the next is refused.
    bool tryPost(std::function<void()> job) {
        {
            std::unique_lock lock(m_mutex);
            if (m_jobs.size() >= m_limit) {
                return false;
            }
            m_jobs.push_back(std::move(job));
        }
        // Woken after the lock is given up, the worker does not wait for it at once.
        m_wake.notify_one();
        return true;
    }

    // Runs what is queued, then ends the workers.
    void shutdown() {
        {
            std::unique_lock lock(m_mutex);
            // serve calls this and the destructor calls it again; without the flag the second call
            // would join threads already joined, which throws.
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
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                // The condition is tested again after each wake-up, so a spurious one, or a job
                // that another worker took first, just means waiting on.
                m_wake.wait(lock, [this] { return m_shutdown || !m_jobs.empty(); });
                // An empty queue after the wait means shutdown. Testing the queue and not the flag
                // is what lets queued jobs still run first.
                if (m_jobs.empty()) {
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // Run without the lock, or the workers would take turns instead of working side by
            // side.
            job();
        }
    }

    // The longest the queue may get, which is the number of workers.
    std::size_t m_limit;
    std::vector<std::thread> m_threads;
    std::deque<std::function<void()>> m_jobs;
    bool m_shutdown = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// --- connections -----------------------------------------------------------------------------

class BoundedHttpServer::Connection {
public:
    enum class State {
        // Waiting for the first byte of a request.
        idle,
        // The first bytes of a request are in, but not yet all of it.
        reading,
        // The request is with a worker; nothing more is read until its answer is out.
        handling,
        // Part of the answer may still wait for room in the socket's send buffer.
        writing,
        // The answer is out; what the client still sends is read for a moment before the close,
        // so that closing with unread bytes does not reset the connection before the client
        // has read the answer.
        lingering,
        // The socket is closed; the connection goes when the loop's round ends.
        closed,
    };

    Connection(int socket, std::uint64_t number, const HttpLimits& limits)
        : sock(socket)
        , id(number)
        , reader(limits) {}

    // Closed by the loop, not by this object: deleting a connection does not close its socket.
    int sock;
    // Tags the socket's events and the worker's answer. Descriptor numbers are reused after a
    // close; this number is not reused within a loop, so anything late finds no connection rather
    // than a wrong one.
    std::uint64_t id;
    std::string address;
    int port = -1;
    // What the connection is counted under; empty for an address without a limit, which then
    // counts only in the total.
    std::string group;
    State state = State::idle;
    // Bytes received but not yet taken by the reader. They may already include the start of the
    // next request.
    std::string input;
    RequestReader reader;
    Clock::time_point opened = Clock::now();
    // When the current state ends at the latest: the keep-alive time, the request's or the
    // answer's deadline.
    Clock::time_point deadline;
    // Moves with every arrival, while deadline stays fixed for the request; sweep applies
    // whichever runs out first.
    Clock::time_point lastByte;
    // When the first byte of the request was seen. The request's deadline and the logged duration
    // both count from here.
    Clock::time_point requestStart;
    int served = 0;
    // The client will send nothing more.
    bool inputEnded = false;
    bool closeAfter = false;
    // Set when framing failed or timed out; the close then goes through lingering.
    bool unframed = false;
    // The answer being written.
    std::string head;
    // Kept without its body until the answer is out, for the request log.
    HttpRequest request;
    HttpResponse response;
    // Raised when the client leaves while its request is with a worker.
    std::shared_ptr<std::atomic<bool>> gone;
    bool withBody = false;
    // Counts over head and body as one run of bytes, so a partly sent answer resumes at the right
    // place in either.
    std::size_t written = 0;
    // Bytes thrown away while lingering; drain gives up at a fixed amount.
    std::size_t drained = 0;
};

// What the loops share: the workers, the listening socket and the count of connections.
class BoundedHttpServer::Shared {
public:
    // maxConnections sets the number of workers, thus the requests handled at a time; the number
    // of open sockets is maxOpen. A value below 1 still gives one worker.
    explicit Shared(const HttpLimits& limits)
        : workers(std::max(1, limits.maxConnections)) {
        for (const std::string& text : limits.unlimitedAddresses) {
            // Entries that are not numeric addresses are skipped. The rest are kept as bytes, so
            // different spellings of one IPv6 address match.
            if (std::string bytes = addressBytes(text); !bytes.empty()) {
                unlimited.push_back(std::move(bytes));
            }
        }
        maxOpen = static_cast<std::size_t>(std::max(0, limits.maxOpenConnections));
        // Without a configured limit it follows the process's descriptor limit: 1024 gives 1024 -
        // 96 = 928, and 128 or fewer gives 32.
        if (maxOpen == 0) {
            rlimit files{};
            ::getrlimit(RLIMIT_NOFILE, &files);
            // Descriptors for the database, logs and files stay free.
            maxOpen = files.rlim_cur > 128 ? static_cast<std::size_t>(files.rlim_cur - 96) : 32;
        }
    }

    // Counts a new connection in; false when it is one too many, in all or from its address.
    bool admit(const std::string& group, bool& fromAddress) {
        // Every loop calls in from its own thread, so the check and the count must happen under
        // one lock; otherwise two loops could both take the last place.
        std::lock_guard lock(mutex);
        fromAddress = false;
        if (open >= maxOpen) {
            return false;
        }
        if (!group.empty()) {
            int& count = perGroup[group];
            if (count >= maxPerGroup) {
                fromAddress = true;
                // A refused connection has not been counted, so it must not be released either.
                return false;
            }
            ++count;
        }
        ++open;
        return true;
    }

    // To be called once for each admitted connection, with the group it was admitted under.
    void release(const std::string& group) {
        std::lock_guard lock(mutex);
        --open;
        if (!group.empty()) {
            if (const auto found = perGroup.find(group);
                found != perGroup.end() && --found->second <= 0) {
                // Groups that fall to zero are removed, so the map does not grow with every
                // address ever seen.
                perGroup.erase(found);
            }
        }
    }

    WorkerPool workers;
    std::vector<std::string> unlimited;
    std::size_t maxOpen = 0;
    // Set by serve before any loop runs.
    int maxPerGroup = 0;
    // The first loop that turns this to true shuts the listening socket down; the others skip
    // that.
    std::atomic<bool> listenerShut{false};

private:
    std::mutex mutex;
    std::size_t open = 0;
    std::unordered_map<std::string, int> perGroup;
};

// --- the loops -------------------------------------------------------------------------------

namespace {

// Tags of the loop's own descriptors; connections are tagged with their numbers, from 16.
constexpr std::uint64_t listenerTag = 1;
constexpr std::uint64_t wakeTag = 2;

} // namespace

// One thread's share of the connections: it accepts some, and reads, frames and writes for
// them without blocking. Connections are watched edge-triggered and never re-registered.
class BoundedHttpServer::Loop {
public:
    Loop(BoundedHttpServer& server, Shared& shared)
        : m_server(server)
        , m_limits(server.m_limits)
        , m_shared(shared)
        , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
        , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        watchListener();
        // The eventfd is watched level-triggered, so it is reported in every round until run has
        // read its counter.
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = wakeTag;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    }

    ~Loop() {
        for (auto& [id, connection] : m_connections) {
            if (connection->state != Connection::State::closed) {
                ::close(connection->sock);
            }
        }
        ::close(m_wake);
        ::close(m_epoll);
    }

    // A loop owns its two descriptors, and jobs with the workers hold its address, so it can be
    // neither copied nor moved.
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // One round accepts, reads, writes and collects finished answers, then ends what is overdue
    // and deletes what was closed. After a stop it returns once no connection and no request with
    // a worker is left.
    void run() {
        std::vector<epoll_event> events(256);
        Clock::time_point nextSweep = Clock::now();
        for (;;) {
            const bool stopping = m_server.m_stopping.load();
            if (stopping && !m_stopped) {
                beginStop();
            }
            if (stopping && m_connections.empty() && m_inFlight == 0) {
                break;
            }
            resumeAccepting();
            // Waits 100 ms at most, so that a stop, a deadline or a paused listener is noticed
            // without any socket event. On an error ready is negative and the round handles no
            // events.
            const int ready =
                ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), 100);
            for (int i = 0; i < ready; ++i) {
                const epoll_event& event = events[static_cast<std::size_t>(i)];
                if (event.data.u64 == listenerTag) {
                    acceptSome();
                } else if (event.data.u64 == wakeTag) {
                    // The counter is cleared before the queue is emptied. The other way round, an
                    // answer queued in between would have its wake-up wiped out and would wait for
                    // the next one. One read covers any number of wake-ups.
                    std::uint64_t count = 0;
                    [[maybe_unused]] const ssize_t taken = ::read(m_wake, &count, sizeof count);
                    takeFinished();
                } else if (const auto found = m_connections.find(event.data.u64);
                           found != m_connections.end()) {
                    handleEvents(*found->second, event.events);
                }
            }
            // A sweep visits each connection, so it runs about every 100 ms and not after every
            // batch of events.
            if (Clock::now() >= nextSweep) {
                sweep();
                nextSweep = Clock::now() + std::chrono::milliseconds(100);
            }
            // Deleted only here, because close may be called from functions that still hold a
            // reference to the connection, and from within sweep's walk over the map.
            for (const std::uint64_t id : m_dead) {
                m_connections.erase(id);
            }
            m_dead.clear();
        }
    }

private:
    // What travels to a worker and back. It names the connection by number, since the worker must
    // not touch the connection itself.
    struct Finished {
        std::uint64_t id;
        HttpRequest request;
        HttpResponse response;
    };

    void watchListener() {
        epoll_event event{};
        // One loop is woken for each connection waiting, not all of them.
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        event.data.u64 = listenerTag;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_server.m_listener, &event);
    }

    // Each loop calls the log from its own thread without a lock, so with several loops the
    // function must cope with calls at the same time.
    void log(const std::string& line) {
        if (m_server.m_connectionLog) {
            m_server.m_connectionLog(line);
        }
    }

    void beginStop() {
        m_stopped = true;
        // While accepting is paused the listener has already been taken out of this epoll set.
        if (!m_acceptPaused) {
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_server.m_listener, nullptr);
        }
        // New connections are refused from now on; the socket is closed when every loop ends.
        if (!m_shared.listenerShut.exchange(true)) {
            ::shutdown(m_server.m_listener, SHUT_RDWR);
        }
        m_stopDeadline = Clock::now() + std::chrono::seconds(m_limits.stopGraceSeconds);
        // Closes the idle connections at once instead of at the next regular sweep.
        sweep();
    }

    void resumeAccepting() {
        if (m_acceptPaused && !m_stopped && Clock::now() >= m_acceptResume) {
            m_acceptPaused = false;
            watchListener();
        }
    }

    void acceptSome() {
        if (m_stopped || m_acceptPaused) {
            return;
        }
        // At most four per wake-up, so a burst is spread over the loops and this one soon returns
        // to its own connections. The listener is level-triggered, so what still waits is reported
        // again.
        for (int i = 0; i < 4; ++i) {
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            const int sock = ::accept4(m_server.m_listener, reinterpret_cast<sockaddr*>(&address),
                                       &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // Having nothing left to accept, perhaps because another loop was faster, also ends up
            // here and simply returns.
            if (sock < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: the waiting connections stay in the backlog a moment.
                    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_server.m_listener, nullptr);
                    // Left registered, the listener would be reported ready in every round while
                    // no descriptor is free, and the loop would spin.
                    m_acceptPaused = true;
                    m_acceptResume = Clock::now() + std::chrono::milliseconds(10);
                }
                return;
            }
            admit(sock, address, length);
        }
    }

    void admit(int sock, const sockaddr_storage& address, socklen_t length) {
        const std::string bytes = addressBytes(address);
        const bool unlimited = std::find(m_shared.unlimited.begin(), m_shared.unlimited.end(),
                                         bytes) != m_shared.unlimited.end();
        // The empty group makes Shared skip the count per address; the total still applies.
        std::string group = unlimited ? std::string() : groupOf(bytes);
        int port = -1;
        std::string text = addressText(address, length, port);
        if (bool fromAddress = false; !m_shared.admit(group, fromAddress)) {
            turnAway(sock, fromAddress ? "- - 503 connection from " + text +
                                             " turned away: too many connections from its address"
                                       : "- - 503 connection turned away: too many connections");
            return;
        }
        // Small answers go out at once instead of waiting until earlier data has been
        // acknowledged.
        int yes = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto connection = std::make_unique<Connection>(sock, m_nextId++, m_limits);
        connection->address = std::move(text);
        connection->port = port;
        connection->group = std::move(group);
        // A new connection gets the keep-alive time to send its first byte.
        connection->deadline =
            Clock::now() + std::chrono::seconds(m_limits.keepAliveTimeoutSeconds);
        epoll_event event{};
        // One registration covers all states, so handleEvents has to ignore what does not fit the
        // current one. As only changes are reported, reading must go on until the socket is empty.
        // Bytes that arrived before the registration are reported by it.
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        event.data.u64 = connection->id;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, sock, &event);
        m_connections.emplace(connection->id, std::move(connection));
    }

    void turnAway(int sock, const std::string& line) {
        // A fixed text sent before any Connection object exists. The stated 34 is the length of
        // the last line with its CRLF and must change with it; sizeof minus 1 leaves out the
        // closing NUL.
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
        log(line);
    }

    void close(Connection& connection) {
        // A second close would release the connection's place twice and could hit a new socket
        // that has been given the same descriptor number.
        if (connection.state == Connection::State::closed) {
            return;
        }
        // Tells a worker that may still hold the request that nobody waits for it; the flag is
        // shared, so it outlives the connection.
        if (connection.gone) {
            connection.gone->store(true);
        }
        ::shutdown(connection.sock, SHUT_RDWR);
        ::close(connection.sock);
        m_shared.release(connection.group);
        connection.state = Connection::State::closed;
        m_dead.push_back(connection.id);
    }

    void handleEvents(Connection& connection, std::uint32_t what) {
        switch (connection.state) {
        case Connection::State::idle:
        case Connection::State::reading:
            // An end or an error is also sent to receive, whose recv call then reports it.
            if (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                receive(connection);
            }
            // The client closed its end right after its request: no later event will say so.
            if ((what & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) &&
                connection.state == Connection::State::handling && connection.gone) {
                connection.gone->store(true);
            }
            return;
        case Connection::State::writing:
            // Tried on any event: when the socket takes nothing, send just returns and waits for
            // the next.
            send(connection);
            return;
        case Connection::State::lingering:
            drain(connection);
            return;
        case Connection::State::handling:
            // Read once the answer is out; but a client that has closed its end (or whose
            // connection broke) no longer waits for the answer, and its request's work may
            // stop.
            if ((what & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && connection.gone) {
                connection.gone->store(true);
            }
            return;
        case Connection::State::closed:
            return;
        }
    }

    // Reads until the socket has nothing more or a request is whole.
    void receive(Connection& connection) {
        // Stops as soon as a request is whole, because frame then changes the state. What the
        // client sends after that stays in the socket and slows the client down rather than
        // filling memory here.
        while (!connection.inputEnded && (connection.state == Connection::State::idle ||
                                          connection.state == Connection::State::reading)) {
            const ssize_t received = ::recv(connection.sock, m_scratch.data(), m_scratch.size(), 0);
            if (received < 0 && errno == EINTR) {
                continue;
            }
            // Only this result shows that the socket is empty. Leaving earlier with the state
            // still reading could stall the connection, since a further event comes only with new
            // bytes.
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            // Zero is the client's orderly end; other errors are treated alike, as nothing more
            // can be read in either case.
            if (received <= 0) {
                connection.inputEnded = true;
            } else {
                connection.input.append(m_scratch.data(), static_cast<std::size_t>(received));
                connection.lastByte = Clock::now();
            }
            // Also called at the end of input, so that an idle connection or a half-received
            // request gets closed.
            frame(connection);
        }
    }

    // Frames what has arrived: answers a request that is complete or cannot be framed, waits
    // for more otherwise.
    void frame(Connection& connection) {
        // The first byte starts the request: its clock, its deadline and a fresh reader. After a
        // kept-alive answer the input may hold that byte already.
        if (connection.state == Connection::State::idle && !connection.input.empty()) {
            connection.state = Connection::State::reading;
            connection.requestStart = Clock::now();
            connection.lastByte = connection.requestStart;
            connection.deadline =
                connection.requestStart + std::chrono::seconds(m_limits.requestTimeoutSeconds);
            connection.reader.reset();
        }
        if (connection.state != Connection::State::reading) {
            if (connection.inputEnded && connection.state == Connection::State::idle) {
                close(connection);
            }
            return;
        }
        std::size_t used = 0;
        const RequestReader::Result result = connection.reader.read(connection.input, used);
        // The reader relies on this: it goes on from the first byte that it has not taken.
        connection.input.erase(0, used);
        // erase keeps the capacity, so a connection that once received a large body would hold
        // that memory through its idle time.
        if (connection.input.empty() && connection.input.capacity() > 64 * 1024) {
            std::string().swap(connection.input);
        }
        if (connection.reader.takeContinue()) {
            static const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            // An interim answer this short goes out whole into an empty send buffer.
            ::send(connection.sock, goOn.data(), goOn.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        if (result == RequestReader::Result::complete) {
            dispatch(connection);
        } else if (result == RequestReader::Result::failed) {
            fail(connection, connection.reader.status());
        } else if (connection.inputEnded) {
            // The client left before its request was whole: there is nobody to answer.
            close(connection);
        }
    }

    void fail(Connection& connection, int status) {
        // Where this request ends is unknown: nothing after it on this connection is read.
        connection.unframed = true;
        connection.closeAfter = true;
        if (status == 408) {
            log("- - 408 request from " + connection.address +
                " not received in time; connection closed");
        }
        // As much of the request as was read goes along, so the request log can show it.
        HttpRequest request = std::move(connection.reader.request());
        request.remoteAddress = connection.address;
        request.remotePort = connection.port;
        HttpResponse response;
        response.status = status;
        response.setContent(errorText(status), textType);
        startAnswer(connection, std::move(request), std::move(response));
    }

    void dispatch(Connection& connection) {
        HttpRequest request = std::move(connection.reader.request());
        request.remoteAddress = connection.address;
        request.remotePort = connection.port;
        const Clock::time_point now = Clock::now();
        // served does not yet include this request: with a maximum of 100 the hundredth arrives
        // with served at 99 and closes the connection.
        bool closeAfter =
            m_server.m_stopping.load() ||
            connection.served + 1 >= m_limits.maxRequestsPerConnection ||
            now - connection.opened >= std::chrono::seconds(m_limits.connectionLifetimeSeconds);
        // Closed even if the client asks to keep the connection, so its Connection header makes no
        // difference here.
        if (request.version == "HTTP/1.0") {
            closeAfter = true;
        }
        // The header is a list and may be repeated: "keep-alive, Close" is cut at the comma, and "
        // Close" matches once trimmed.
        for (const std::string& value : request.headerValues("Connection")) {
            std::string_view rest = value;
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                if (sameName(trimmed(rest.substr(0, comma)), "close")) {
                    closeAfter = true;
                }
                rest =
                    comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
        }
        connection.closeAfter = closeAfter;
        connection.state = Connection::State::handling;
        // Shared with the request, so the worker can still read it after the connection is gone.
        connection.gone = std::make_shared<std::atomic<bool>>(false);
        request.clientGone = connection.gone;
        // Held through a shared pointer because std::function needs something it can copy, and so
        // that the request can still be reached below when the pool refuses the job.
        auto job = std::make_shared<Finished>(Finished{connection.id, std::move(request), {}});
        // Runs on a worker's thread and leaves the connection alone; it touches the job, the
        // handler and this loop's finished queue.
        const bool posted = m_shared.workers.tryPost([this, job] {
            try {
                // Several workers may be in the handler at once, so it has to guard whatever state
                // it shares.
                m_server.m_handler(job->request, job->response);
            } catch (const std::exception&) {
                // Drops whatever the handler had filled in before it threw, so no half-made answer
                // is sent with the 500.
                job->response = HttpResponse{};
                job->response.setContent(errorText(500), textType);
            }
            {
                std::unique_lock lock(m_finishedMutex);
                m_finished.push_back(std::move(*job));
            }
            // Written after the answer is in the queue, so the loop finds it there when it wakes.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t put = ::write(m_wake, &one, sizeof one);
        });
        if (posted) {
            // Only the loop's thread changes this count. The job may already be done by now, but
            // takeFinished runs on this same thread and cannot come first.
            ++m_inFlight;
            return;
        }
        // Every worker is busy and as many requests wait: this one is told to come back.
        HttpResponse busy;
        busy.status = 503;
        busy.setHeader("Retry-After", "1");
        busy.setContent("503 too many requests; retry.\r\n", textType);
        connection.closeAfter = true;
        startAnswer(connection, std::move(job->request), std::move(busy));
    }

    void takeFinished() {
        std::deque<Finished> finished;
        {
            // Swapping keeps the lock short: workers can go on delivering while these answers are
            // sent.
            std::unique_lock lock(m_finishedMutex);
            finished.swap(m_finished);
        }
        for (Finished& done : finished) {
            // Counted down even when the connection is no longer there, or run would never see
            // zero and never end.
            --m_inFlight;
            const auto found = m_connections.find(done.id);
            if (found == m_connections.end() ||
                found->second->state != Connection::State::handling) {
                continue;
            }
            Connection& connection = *found->second;
            // The handler can ask for the close, and a stop that began while it worked also forces
            // one.
            connection.closeAfter = connection.closeAfter || done.response.closeConnection ||
                                    m_server.m_stopping.load();
            connection.gone.reset();
            startAnswer(connection, std::move(done.request), std::move(done.response));
        }
    }

    void startAnswer(Connection& connection, HttpRequest request, HttpResponse response) {
        std::string& head = connection.head;
        head = "HTTP/1.1 " + std::to_string(response.status) + ' ' + reasonPhrase(response.status) +
               "\r\n";
        head += dateHeader();
        // These answers have no body by definition, so neither a type nor a length is announced
        // for them.
        const bool bodyless =
            response.status == 204 || response.status == 304 || response.status < 200;
        if (!response.contentType.empty() && !bodyless) {
            head += "Content-Type: " + response.contentType + "\r\n";
        }
        if (!bodyless) {
            // Also sent for HEAD, with the size of the body that is then left out.
            head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        }
        // Date, Content-Type, Content-Length and the closing Connection line come from this
        // function; a handler that adds one of them to headers sends it twice.
        for (const HttpHeader& field : response.headers) {
            head += field.name + ": " + field.value + "\r\n";
        }
        if (connection.closeAfter) {
            head += "Connection: close\r\n";
        }
        head += "\r\n";
        connection.withBody = !bodyless && request.method != "HEAD" && !response.body.empty();
        // Only the handler needed the body; its memory is given back before a slow client keeps
        // the answer waiting.
        request.body.clear();
        request.body.shrink_to_fit();
        connection.request = std::move(request);
        connection.response = std::move(response);
        connection.written = 0;
        connection.state = Connection::State::writing;
        connection.deadline = Clock::now() + std::chrono::seconds(m_limits.writeTimeoutSeconds);
        // Sent at once, because the event that reported the socket writable may have come long ago
        // and will not be repeated.
        send(connection);
    }

    void send(Connection& connection) {
        const std::string& head = connection.head;
        const std::string& body = connection.response.body;
        // Sends head and body as one run of bytes, in one call where the socket takes it all.
        const std::size_t total = head.size() + (connection.withBody ? body.size() : 0);
        while (connection.written < total) {
            iovec pieces[2];
            int count = 0;
            if (connection.written < head.size()) {
                pieces[count++] = {const_cast<char*>(head.data()) + connection.written,
                                   head.size() - connection.written};
            }
            if (connection.withBody) {
                // With a head of 200 and a body of 1000 bytes, written at 250 leaves one piece,
                // the body from 50 on, 950 bytes. At 150 there are two: the last 50 of the head
                // and the whole body.
                const std::size_t from =
                    connection.written > head.size() ? connection.written - head.size() : 0;
                pieces[count++] = {const_cast<char*>(body.data()) + from, body.size() - from};
            }
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = static_cast<std::size_t>(count);
            // Without MSG_NOSIGNAL, writing to a connection that the client has closed would raise
            // SIGPIPE, which ends the process by default.
            const ssize_t sent = ::sendmsg(connection.sock, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The socket reports when it takes more.
                return;
            }
            if (sent <= 0) {
                finishAnswer(connection, false);
                return;
            }
            connection.written += static_cast<std::size_t>(sent);
        }
        finishAnswer(connection, true);
    }

    // What of the answer is still queued is dropped rather than sent: the client had its time.
    void abortAnswer(Connection& connection) {
        // A linger time of zero makes the close discard the send queue and reset the connection.
        const linger reset{1, 0};
        ::setsockopt(connection.sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        finishAnswer(connection, false);
    }

    void finishAnswer(Connection& connection, bool written) {
        // Called from each loop's thread, also for answers that were not fully sent; the duration
        // runs from the request's first byte.
        if (m_server.m_requestLog) {
            m_server.m_requestLog(
                connection.request, connection.response,
                std::chrono::duration<double, std::milli>(Clock::now() - connection.requestStart)
                    .count());
        }
        // Cleared so that an idle connection does not hold on to its last answer.
        connection.response = HttpResponse{};
        connection.request = HttpRequest{};
        std::string().swap(connection.head);
        ++connection.served;
        if (!written) {
            close(connection);
            return;
        }
        // The state has to be idle before frame is called, which otherwise returns without looking
        // at the input. The nesting stays shallow: a request framed here goes to a worker, or gets
        // an answer that ends the connection.
        if (!connection.closeAfter) {
            connection.state = Connection::State::idle;
            connection.deadline =
                Clock::now() + std::chrono::seconds(m_limits.keepAliveTimeoutSeconds);
            // A request sent before this answer was out is framed now, and what is still in
            // the socket read (its readiness was reported while the worker had the request).
            frame(connection);
            // Does nothing if frame has already moved the connection on to handling, writing,
            // lingering or closed.
            receive(connection);
            return;
        }
        if (!connection.unframed) {
            close(connection);
            return;
        }
        ::shutdown(connection.sock, SHUT_WR);
        connection.state = Connection::State::lingering;
        // One second at most; sweep closes the connection if the client has neither ended nor sent
        // too much by then.
        connection.deadline = Clock::now() + std::chrono::seconds(1);
        connection.drained = 0;
        std::string().swap(connection.input);
        // Called directly, because bytes already waiting in the socket may not be reported again.
        drain(connection);
    }

    // Reads into the shared buffer and throws the bytes away. The client's end, an error or 8 MiB
    // in total ends it with the close.
    void drain(Connection& connection) {
        for (;;) {
            const ssize_t received =
                ::recv(connection.sock, m_scratch.data(), m_scratch.size(), MSG_DONTWAIT);
            if (received < 0 && errno == EINTR) {
                continue;
            }
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            if (received <= 0 ||
                (connection.drained += static_cast<std::size_t>(received)) >= 8 * 1024 * 1024) {
                close(connection);
                return;
            }
        }
    }

    // Ends what has run out of time.
    void sweep() {
        const Clock::time_point now = Clock::now();
        const bool stopping = m_server.m_stopping.load();
        for (auto& [id, entry] : m_connections) {
            Connection& connection = *entry;
            // No deadline applies while a worker has the request: how long the handler takes is
            // not limited here.
            if (connection.state == Connection::State::handling ||
                connection.state == Connection::State::closed) {
                continue;
            }
            Clock::time_point deadline = connection.deadline;
            // With a request timeout of 30 seconds and a read timeout of 10, a client that falls
            // silent after 5 seconds is ended at 15, and one that keeps dripping bytes at 30.
            if (connection.state == Connection::State::reading) {
                deadline =
                    std::min(deadline, connection.lastByte +
                                           std::chrono::seconds(m_limits.readTimeoutSeconds));
            }
            // When stopping, idle connections end now and the others get the grace time at most,
            // or less if their own deadline comes first.
            if (stopping) {
                deadline = connection.state == Connection::State::idle
                               ? now
                               : std::min(deadline, m_stopDeadline);
            }
            if (now < deadline) {
                continue;
            }
            switch (connection.state) {
            case Connection::State::reading:
                // Not received in time, however slowly it dripped.
                fail(connection, 408);
                break;
            case Connection::State::writing:
                log("- - answer to " + connection.address +
                    " not taken in time; connection closed");
                abortAnswer(connection);
                break;
            // Idle and lingering connections: no answer is owed, so they are closed without one.
            default:
                close(connection);
                break;
            }
        }
    }

    BoundedHttpServer& m_server;
    const HttpLimits& m_limits;
    Shared& m_shared;
    int m_epoll;
    int m_wake;
    // One buffer for all connections of the loop. Its content matters only within a single call,
    // as receive copies what it got into the connection's input.
    std::vector<char> m_scratch = std::vector<char>(64 * 1024);
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> m_connections;
    std::vector<std::uint64_t> m_dead;
    // Starts above the tags of the loop's own descriptors. The numbers are unique within one loop,
    // which is enough since each has its own epoll set.
    std::uint64_t m_nextId = 16;
    std::size_t m_inFlight = 0;
    bool m_stopped = false;
    bool m_acceptPaused = false;
    Clock::time_point m_acceptResume;
    Clock::time_point m_stopDeadline = Clock::time_point::max();
    // Guards m_finished, the one member here that workers change.
    std::mutex m_finishedMutex;
    std::deque<Finished> m_finished;
};

// --- the server ------------------------------------------------------------------------------

BoundedHttpServer::BoundedHttpServer(HttpLimits limits, Handler handler)
    : m_limits(std::move(limits))
    , m_handler(std::move(handler)) {}

BoundedHttpServer::~BoundedHttpServer() {
    // Only for a server that was bound but whose serve never finished; serve closes the socket
    // itself and sets this to -1.
    if (m_listener >= 0) {
        ::close(m_listener);
    }
}

// Returns the port that is listened on, or -1 if no address could be bound. With port 0 the system
// picks one, and that number is returned.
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
    // The candidates are tried in order until one can be bound, and only that one is listened on,
    // even if the name has several addresses.
    for (addrinfo* candidate = found; candidate && bound < 0; candidate = candidate->ai_next) {
        // Non-blocking, because several loops may be woken for one connection: the slower ones
        // must get an error from accept instead of hanging in it.
        const int sock =
            ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                     candidate->ai_protocol);
        if (sock < 0) {
            continue;
        }
        // Only this process may listen on its port (no SO_REUSEPORT sharing).
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(sock, candidate->ai_addr, candidate->ai_addrlen) != 0 ||
            ::listen(sock, 4096) != 0) {
            ::close(sock);
            continue;
        }
        // Asks the socket for its address instead of using the port passed in, which may have been
        // 0.
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
        addressText(address, length, bound);
        m_listener = sock;
    }
    ::freeaddrinfo(found);
    return bound;
}

// Blocks the calling thread, which runs the first loop itself. Without a successful bindTo it
// returns at once.
void BoundedHttpServer::serve() {
    if (m_listener < 0) {
        return;
    }
    {
        // Declared before the loops so that it outlives them: they hold a reference to it.
        Shared shared(m_limits);
        shared.maxPerGroup = m_limits.maxConnectionsPerAddress;
        // hardware_concurrency may give 0 when the number is unknown; the clamp turns that into
        // one loop and stops at eight.
        const int count =
            m_limits.loopThreads > 0
                ? m_limits.loopThreads
                : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        // All loops are built before the first one runs, so the references handed to the threads
        // stay valid.
        std::vector<std::unique_ptr<Loop>> loops;
        for (int i = 0; i < count; ++i) {
            loops.push_back(std::make_unique<Loop>(*this, shared));
        }
        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < loops.size(); ++i) {
            threads.emplace_back([&loop = *loops[i]] { loop.run(); });
        }
        loops.front()->run();
        for (std::thread& thread : threads) {
            thread.join();
        }
        // Every request was answered; the workers end before the loops they answer to.
        shared.workers.shutdown();
    }
    ::close(m_listener);
    // Keeps the destructor from closing the descriptor again and makes a later serve return until
    // bindTo has been called anew.
    m_listener = -1;
}

// Gives the key under which the limit per address counts: raw bytes, not printable text, and empty
// for anything but a numeric address.
std::string BoundedHttpServer::addressGroup(const std::string& address) {
    const std::string bytes = addressBytes(address);
    return bytes.empty() ? std::string() : groupOf(bytes);
}

// Only sets the flag and returns; the server has stopped when serve returns.
void BoundedHttpServer::stopServing() {
    // The loops look at it at least ten times a second.
    m_stopping = true;
}
