// Drives the market server with what a market with writes sees: market pages in the four orders
// (pages 0-9, 30 per page) from anonymous clients, and one request in ten a write from a
// signed-in account (a like, a download, the unlike of that like, in turn). Every connection is
// kept alive and sends its next request when the answer to the last has arrived; latencies are
// kept per kind, so that the pages' 99th percentile is not the writes'.
//
// Usage: bench_market_mixed PORT TOKENS-FILE [CONNECTIONS] [SECONDS]
// TOKENS-FILE holds one access token per line (bench_seed_market writes it). Prints one line per
// kind and exits 1 when an answer had an unexpected status.
//
// With --load, the same connections ask for market pages only, first alone and then while
// IDLE connections that send nothing (reopened when the server closes them) and DRIPPING ones
// that send complete requests a byte every 100 ms are open, from other loopback addresses, a
// few dozen each; the server's resident memory (of SERVER-PID) is sampled meanwhile:
//   bench_market_mixed --load PORT SERVER-PID IDLE DRIPPING [CONNECTIONS] [SECONDS]
// Exits 1 when the loaded run falls short of 0.8 times the alone run's requests per second, its
// 99th percentile reaches 50 ms, the memory grows by 64 MiB or more, or an answer was not 200.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const sorts[] = {"recommend", "updated", "likes", "downloads"};
constexpr int schemeCount = 10000;

std::string schemeUuid(int index) {
    char text[64];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", index);
    return text;
}

// One kept-alive connection to the server.
class Connection {
public:
    explicit Connection(int port)
        : m_port(port) {}
    ~Connection() { closeSocket(); }

    // The status of the answer; 0 when the connection failed.
    int request(const std::string& path, const std::string& token) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_socket < 0 && !open()) {
                return 0;
            }
            std::string text = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            if (!token.empty()) {
                text += "Authorization: Bearer " + token + "\r\n";
            }
            text += "\r\n";
            if (sendAll(text)) {
                if (const int status = readAnswer(); status > 0) {
                    return status;
                }
            }
            closeSocket();
        }
        return 0;
    }

private:
    bool open() {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int yes = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            closeSocket();
            return false;
        }
        m_buffer.clear();
        return true;
    }

    void closeSocket() {
        if (m_socket >= 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }

    bool sendAll(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n =
                ::send(m_socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool fill() {
        char chunk[64 * 1024];
        const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int readAnswer() {
        std::size_t end;
        while ((end = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                return 0;
            }
        }
        const int status = std::atoi(m_buffer.c_str() + 9);
        std::size_t length = 0;
        std::string head = m_buffer.substr(0, end);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (const std::size_t field = head.find("\r\ncontent-length:");
            field != std::string::npos) {
            length = std::strtoull(head.c_str() + field + 17, nullptr, 10);
        }
        const bool closing = head.find("\r\nconnection: close") != std::string::npos;
        while (m_buffer.size() < end + 4 + length) {
            if (!fill()) {
                return 0;
            }
        }
        m_buffer.erase(0, end + 4 + length);
        if (closing) {
            closeSocket();
        }
        return status;
    }

    int m_port;
    int m_socket = -1;
    std::string m_buffer;
};

struct Tally {
    std::vector<double> pages;
    std::vector<double> writes;
    long unexpected = 0;
    double seconds = 0;
};

double percentile(std::vector<double>& values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

// connections kept-alive clients for the time; with tokens one request in ten is a write.
Tally drive(int port, const std::vector<std::string>& tokens, int connections, int seconds) {
    std::mutex mutex;
    Tally total;
    const Clock::time_point start = Clock::now();
    const Clock::time_point until = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int t = 0; t < connections; ++t) {
        threads.emplace_back([&, t] {
            Connection connection(port);
            Tally mine;
            std::minstd_rand random(static_cast<unsigned>(t) * 7919u + 1u);
            // Each thread writes with accounts of its own, so that its like and unlike of a
            // scheme follow one another.
            std::vector<std::string> accounts;
            for (std::size_t i = static_cast<std::size_t>(t); i < tokens.size();
                 i += static_cast<std::size_t>(connections)) {
                accounts.push_back(tokens[i]);
            }
            long sent = 0;
            long likes = 0;
            while (Clock::now() < until) {
                std::string path;
                std::string token;
                int expected = 200;
                const bool write = !accounts.empty() && sent % 10 == 9;
                if (!write) {
                    const long n = sent + t;
                    path = std::string("/scheme/market/") + sorts[n % 4] + '/' +
                           std::to_string(n / 4 % 10) + "/30";
                } else {
                    const long w = sent / 10;
                    const long pair = likes;
                    token = accounts[static_cast<std::size_t>(pair) % accounts.size()];
                    const std::string uuid = schemeUuid(static_cast<int>(
                        (pair / static_cast<long>(accounts.size()) * 37 + t * 101) % schemeCount));
                    switch (w % 3) {
                    case 0:
                        path = "/scheme/like/" + uuid + "/like";
                        expected = 204;
                        break;
                    case 1:
                        path = "/scheme/download/" +
                               schemeUuid(static_cast<int>(random() % schemeCount));
                        break;
                    default:
                        path = "/scheme/like/" + uuid + "/unlike";
                        expected = 204;
                        ++likes;
                        break;
                    }
                }
                const Clock::time_point began = Clock::now();
                const int status = connection.request(path, token);
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - began).count();
                (write ? mine.writes : mine.pages).push_back(ms);
                if (status != expected) {
                    ++mine.unexpected;
                    if (mine.unexpected <= 3) {
                        std::fprintf(stderr, "bench_market_mixed: %s answered %d\n", path.c_str(),
                                     status);
                    }
                }
                ++sent;
            }
            std::lock_guard lock(mutex);
            total.pages.insert(total.pages.end(), mine.pages.begin(), mine.pages.end());
            total.writes.insert(total.writes.end(), mine.writes.begin(), mine.writes.end());
            total.unexpected += mine.unexpected;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total;
}

// --- the load of idle and dripping connections -------------------------------------------------

// The resident memory of a process, in KiB; 0 when unknown.
long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

// A non-blocking connection from a loopback source address (127.A.B.C), -1 when it failed.
int connectFrom(std::uint32_t source, int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        return -1;
    }
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(sock);
        return -1;
    }
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    return sock;
}

// The source address of the n-th connection of a kind: a few dozen per address, fewer than
// the server allows one address.
std::uint32_t sourceOf(int kind, int n) {
    const int perAddress = 40;
    const int address = n / perAddress;
    return (127u << 24) | (static_cast<std::uint32_t>(kind) << 16) |
           (static_cast<std::uint32_t>(address / 250) << 8) |
           static_cast<std::uint32_t>(address % 250 + 1);
}

// Connections that send nothing; each is opened again when the server closes it.
class IdleCrowd {
public:
    IdleCrowd(int port, int count)
        : m_port(port)
        , m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
        m_sockets.assign(static_cast<std::size_t>(count), -1);
        for (int i = 0; i < count; ++i) {
            open(i);
        }
        m_thread = std::thread([this] { keep(); });
    }
    ~IdleCrowd() {
        m_stop = true;
        m_thread.join();
        for (const int sock : m_sockets) {
            if (sock >= 0) {
                ::close(sock);
            }
        }
        ::close(m_epoll);
    }

    long open() const {
        return static_cast<long>(
            std::count_if(m_sockets.begin(), m_sockets.end(), [](int sock) { return sock >= 0; }));
    }
    long reopened() const { return m_reopened.load(); }

private:
    void open(int i) {
        const int sock = connectFrom(sourceOf(1, i), m_port);
        m_sockets[static_cast<std::size_t>(i)] = sock;
        if (sock >= 0) {
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP;
            event.data.u32 = static_cast<std::uint32_t>(i);
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, sock, &event);
        }
    }

    void keep() {
        std::vector<epoll_event> events(512);
        while (!m_stop) {
            const int ready = ::epoll_wait(m_epoll, events.data(), 512, 100);
            for (int e = 0; e < ready; ++e) {
                const auto i = static_cast<int>(events[static_cast<std::size_t>(e)].data.u32);
                ::close(m_sockets[static_cast<std::size_t>(i)]);
                open(i);
                ++m_reopened;
            }
        }
    }

    int m_port;
    int m_epoll;
    std::vector<int> m_sockets;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_reopened{0};
    std::thread m_thread;
};

// Connections that send whole market page requests a byte every 100 ms (each well within the
// server's time for a request), read each answer and send the next.
class DrippingCrowd {
public:
    DrippingCrowd(int port, int count)
        : m_port(port) {
        m_drips.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            m_drips[static_cast<std::size_t>(i)].sock = connectFrom(sourceOf(2, i), m_port);
        }
        m_thread = std::thread([this] { drip(); });
    }
    ~DrippingCrowd() {
        m_stop = true;
        m_thread.join();
        for (const Drip& drip : m_drips) {
            if (drip.sock >= 0) {
                ::close(drip.sock);
            }
        }
    }

    long answers() const { return m_answers.load(); }

private:
    struct Drip {
        int sock = -1;
        std::size_t sent = 0;
        std::string received;
    };

    void drip() {
        const std::string request =
            "GET /scheme/market/likes/0/30 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        char chunk[16 * 1024];
        while (!m_stop) {
            for (std::size_t i = 0; i < m_drips.size(); ++i) {
                Drip& drip = m_drips[i];
                bool lost = drip.sock < 0;
                if (!lost && drip.sent < request.size()) {
                    lost = ::send(drip.sock, request.data() + drip.sent, 1, MSG_NOSIGNAL) != 1;
                    ++drip.sent;
                } else if (!lost) {
                    for (;;) {
                        const ssize_t n = ::recv(drip.sock, chunk, sizeof chunk, 0);
                        if (n > 0) {
                            drip.received.append(chunk, static_cast<std::size_t>(n));
                            continue;
                        }
                        lost = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                        break;
                    }
                    if (answered(drip.received)) {
                        ++m_answers;
                        drip.sent = 0;
                    }
                }
                if (lost) {
                    if (drip.sock >= 0) {
                        ::close(drip.sock);
                    }
                    drip = Drip{};
                    drip.sock = connectFrom(sourceOf(2, static_cast<int>(i)), m_port);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Whether an answer is complete; it is taken from the front of received.
    static bool answered(std::string& received) {
        const std::size_t end = received.find("\r\n\r\n");
        if (end == std::string::npos) {
            return false;
        }
        std::size_t length = 0;
        if (const std::size_t field = received.find("Content-Length: ");
            field != std::string::npos && field < end) {
            length = std::strtoull(received.c_str() + field + 16, nullptr, 10);
        }
        if (received.size() < end + 4 + length) {
            return false;
        }
        received.erase(0, end + 4 + length);
        return true;
    }

    int m_port;
    std::vector<Drip> m_drips;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_answers{0};
    std::thread m_thread;
};

int runLoad(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_market_mixed --load PORT SERVER-PID IDLE DRIPPING "
                             "[CONNECTIONS] [SECONDS]\n");
        return 2;
    }
    const int port = std::atoi(argv[0]);
    const int pid = std::atoi(argv[1]);
    const int idle = std::atoi(argv[2]);
    const int dripping = std::atoi(argv[3]);
    const int connections = argc > 4 ? std::atoi(argv[4]) : 32;
    const int seconds = argc > 5 ? std::atoi(argv[5]) : 10;
    // A descriptor for each connection.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    Tally alone = drive(port, {}, connections, seconds);
    const long before = residentKiB(pid);
    long peak = before;
    Tally loaded;
    long idleOpen = 0;
    long reopened = 0;
    long dripped = 0;
    {
        IdleCrowd idlers(port, idle);
        DrippingCrowd drippers(port, dripping);
        std::atomic<bool> measuring{true};
        std::thread sampler([&] {
            while (measuring) {
                peak = std::max(peak, residentKiB(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        idleOpen = idlers.open();
        loaded = drive(port, {}, connections, seconds);
        measuring = false;
        sampler.join();
        idleOpen = std::min(idleOpen, idlers.open());
        reopened = idlers.reopened();
        dripped = drippers.answers();
    }
    const auto rate = [](const Tally& tally) {
        return static_cast<double>(tally.pages.size()) / tally.seconds;
    };
    const double ratio = rate(loaded) / rate(alone);
    const double alone99 = percentile(alone.pages, 0.99);
    const double loaded99 = percentile(loaded.pages, 0.99);
    const double grownMiB = static_cast<double>(peak - before) / 1024.0;
    std::printf("alone   %8.0f req/s  p99 %7.2f ms  %ld unexpected\n", rate(alone), alone99,
                alone.unexpected);
    std::printf("loaded  %8.0f req/s  p99 %7.2f ms  %ld unexpected  ratio %.2f\n", rate(loaded),
                loaded99, loaded.unexpected, ratio);
    std::printf("crowd   %d idle (%ld open at the least, %ld reopened), %d dripping (%ld "
                "answers)\n",
                idle, idleOpen, reopened, dripping, dripped);
    std::printf("memory  %.1f MiB before, %.1f MiB at the most, grown %.1f MiB\n",
                static_cast<double>(before) / 1024.0, static_cast<double>(peak) / 1024.0, grownMiB);
    const bool met = ratio >= 0.8 && loaded99 < 50 && grownMiB < 64 && alone.unexpected == 0 &&
                     loaded.unexpected == 0;
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--load") {
        return runLoad(argc - 2, argv + 2);
    }
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: bench_market_mixed PORT TOKENS-FILE [CONNECTIONS] [SECONDS]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    std::vector<std::string> tokens;
    std::ifstream file(argv[2]);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty()) {
            tokens.push_back(line);
        }
    }
    const int connections = argc > 3 ? std::atoi(argv[3]) : 32;
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 10;
    if (tokens.size() < static_cast<std::size_t>(connections)) {
        std::fprintf(stderr, "bench_market_mixed: need at least %d tokens\n", connections);
        return 2;
    }

    Tally total = drive(port, tokens, connections, seconds);
    const double elapsed = total.seconds;
    const std::size_t requests = total.pages.size() + total.writes.size();
    std::printf("requests %zu in %.1f s: %.0f req/s, %.1f%% writes, %ld unexpected answers\n",
                requests, elapsed, static_cast<double>(requests) / elapsed,
                100.0 * static_cast<double>(total.writes.size()) / static_cast<double>(requests),
                total.unexpected);
    std::printf("pages  %8zu  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", total.pages.size(),
                percentile(total.pages, 0.5), percentile(total.pages, 0.99),
                percentile(total.pages, 1.0));
    std::printf("writes %8zu  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", total.writes.size(),
                percentile(total.writes, 0.5), percentile(total.writes, 0.99),
                percentile(total.writes, 1.0));
    return total.unexpected == 0 ? 0 : 1;
}
