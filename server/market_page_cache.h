#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

// Rendered market pages. Any change to the market starts a new generation; a page of an older
// generation is never served. Browsing reads far more often than anyone likes or uploads, so
// most page requests are answered from here.
class MarketPageCache {
public:
    std::uint64_t generation() const { return m_generation.load(); }
    void invalidate() { ++m_generation; }

    std::shared_ptr<const std::string> find(const std::string& key, std::uint64_t generation);
    void store(const std::string& key, std::uint64_t generation,
               std::shared_ptr<const std::string> body);

private:
    struct Entry {
        std::uint64_t generation;
        std::shared_ptr<const std::string> body;
    };
    // Bounds memory: 100 sizes x 4 orders of the first pages fit many times over.
    static constexpr std::size_t maxEntries = 4096;

    std::atomic<std::uint64_t> m_generation{1};
    std::shared_mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};
