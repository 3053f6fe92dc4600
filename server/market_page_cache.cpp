#include "market_page_cache.h"

#include <algorithm>
#include <mutex>
#include <vector>

MarketPageCache::MarketPageCache(std::size_t maxBytes)
    : m_maxBytes(maxBytes) {}

std::size_t MarketPageCache::costOf(const std::string& key, const std::string& body) {
    // The map node, the entry, the shared pointer's control block and the two string objects:
    // a few hundred bytes beside the texts' own allocations.
    constexpr std::size_t bookkeeping = 256;
    return key.capacity() + body.capacity() + bookkeeping;
}

void MarketPageCache::setServing(bool serving) {
    m_serving = serving;
    ++m_generation;
}

std::shared_ptr<const std::string> MarketPageCache::find(const std::string& key,
                                                         std::uint64_t generation) {
    if (!m_serving.load()) {
        return nullptr;
    }
    std::shared_lock lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found == m_entries.end() || found->second->generation != generation) {
        return nullptr;
    }
    found->second->lastUse.store(++m_clock, std::memory_order_relaxed);
    return found->second->body;
}

void MarketPageCache::store(const std::string& key, std::uint64_t generation,
                            std::shared_ptr<const std::string> body) {
    const std::size_t cost = costOf(key, *body);
    std::unique_lock lock(m_mutex);
    if (generation != m_generation.load() || !m_serving.load()) {
        return;
    }
    if (generation != m_keptGeneration) {
        // Every page kept so far belongs to an older generation: none will be served again.
        m_entries.clear();
        m_bytes = 0;
        m_keptGeneration = generation;
    }
    if (const auto found = m_entries.find(key); found != m_entries.end()) {
        m_bytes -= found->second->cost;
        m_entries.erase(found);
    }
    if (cost > m_maxBytes) {
        return;
    }
    if (m_bytes + cost > m_maxBytes) {
        evictFor(cost);
    }
    auto entry = std::make_unique<Entry>();
    entry->generation = generation;
    entry->body = std::move(body);
    entry->cost = cost;
    entry->lastUse.store(++m_clock, std::memory_order_relaxed);
    m_entries.emplace(key, std::move(entry));
    m_bytes += cost;
}

void MarketPageCache::evictFor(std::size_t cost) {
    // The least recently used pages go until the new one fits in three quarters of the budget,
    // so that evicting (which sorts) happens seldom.
    std::vector<std::pair<std::uint64_t, const std::string*>> byUse;
    byUse.reserve(m_entries.size());
    for (const auto& [key, entry] : m_entries) {
        byUse.emplace_back(entry->lastUse.load(std::memory_order_relaxed), &key);
    }
    std::sort(byUse.begin(), byUse.end());
    const std::size_t target = m_maxBytes / 4 * 3;
    for (const auto& [use, key] : byUse) {
        if (m_bytes + cost <= target) {
            break;
        }
        const auto found = m_entries.find(*key);
        m_bytes -= found->second->cost;
        m_entries.erase(found);
    }
}

std::size_t MarketPageCache::bytes() const {
    std::shared_lock lock(m_mutex);
    return m_bytes;
}
