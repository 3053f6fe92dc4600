/*
 * Keeps rendered pages by key, each tagged with the generation it was rendered in. Callers read
 * generation() first, try find(), and on a miss render the page and store() it under that same
 * number; lookups share the lock, stores hold it alone.
 */
#include "market_page_cache.h"

#include <mutex>

std::shared_ptr<const std::string> MarketPageCache::find(const std::string& key,
                                                         std::uint64_t generation) {
    std::shared_lock lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found == m_entries.end() || found->second.generation != generation) {
        return nullptr;
    }
    return found->second.body;
}

void MarketPageCache::store(const std::string& key, std::uint64_t generation,
                            std::shared_ptr<const std::string> body) {
    std::unique_lock lock(m_mutex);
    // A page rendered before an invalidate() could never be found again, so it is not kept.
    if (generation != m_generation.load()) {
        return;
    }
    if (m_entries.size() >= maxEntries) {
        // Entries of old generations are dead weight; when even the live ones fill the table,
        // start over.
        std::erase_if(m_entries, [generation](const auto& entry) {
            return entry.second.generation != generation;
        });
        if (m_entries.size() >= maxEntries) {
            m_entries.clear();
        }
    }
    m_entries[key] = Entry{generation, std::move(body)};
}
