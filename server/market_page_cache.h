#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

// Rendered market pages, within a budget of bytes. Any change to the market starts a new
// generation; a page of an older generation is never served. Browsing reads far more often than
// anyone likes or uploads, so most page requests are answered from here. When the pages would
// take more than the budget, the least recently used ones go; a page larger than the whole
// budget is not kept.
class MarketPageCache {
public:
    static constexpr std::size_t defaultBytes = 64 * 1024 * 1024;

    explicit MarketPageCache(std::size_t maxBytes = defaultBytes);

    std::uint64_t generation() const { return m_generation.load(); }
    void invalidate() { ++m_generation; }
    // While the changes of other processes cannot be heard, a kept page may be stale without
    // anyone knowing: pages are then neither served from here nor kept. Serving again starts a
    // new generation.
    void setServing(bool serving);

    std::shared_ptr<const std::string> find(const std::string& key, std::uint64_t generation);
    void store(const std::string& key, std::uint64_t generation,
               std::shared_ptr<const std::string> body);

    // What the kept pages take, their bookkeeping included.
    std::size_t bytes() const;
    std::size_t maxBytes() const { return m_maxBytes; }
    // What keeping one page takes: its text, its key and the entry around them.
    static std::size_t costOf(const std::string& key, const std::string& body);

private:
    struct Entry {
        std::uint64_t generation = 0;
        std::shared_ptr<const std::string> body;
        std::size_t cost = 0;
        std::atomic<std::uint64_t> lastUse{0};
    };
    void evictFor(std::size_t cost);

    const std::size_t m_maxBytes;
    std::atomic<std::uint64_t> m_generation{1};
    std::atomic<bool> m_serving{true};
    std::atomic<std::uint64_t> m_clock{0};
    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::string, std::unique_ptr<Entry>> m_entries;
    std::uint64_t m_keptGeneration = 0;
    std::size_t m_bytes = 0;
};
