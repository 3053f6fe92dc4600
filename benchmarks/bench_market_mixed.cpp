// Drives the market server with what a market with writes sees: market pages in the four orders
// (pages 0-9, 30 per page) from anonymous clients, and one request in ten a write from a
// signed-in account (a like, a download, the unlike of that like, in turn). Every connection is
// kept alive and sends its next request when the answer to the last has arrived; latencies are
// kept per kind, so that the pages' 99th percentile is not the writes'.
//
// Usage: bench_market_mixed PORT TOKENS-FILE [CONNECTIONS] [SECONDS]
// TOKENS-FILE holds one access token per line (bench_seed_market writes it). Prints one line per
// kind and exits 1 when an answer had an unexpected status.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
};

double percentile(std::vector<double>& values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

} // namespace

int main(int argc, char** argv) {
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
                const bool write = sent % 10 == 9;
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
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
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
