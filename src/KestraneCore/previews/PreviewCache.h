// PreviewCache: the memory cache of decoded previews, bounded by bytes and by count.
//
// Thread-safe (one mutex of its own; QCache is not). When an insertion passes a
// limit, the least recently used entries go first; a limit of 0 or less means
// no limit. Evicted previews stay alive for whoever still holds them.
//
// purgeRetiredPreviews: deletes the disk cache of earlier versions.
#pragma once

#include "previews/PreviewResult.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kestrane {

namespace platform { class FileSystem; }

class PreviewCache {
public:
    PreviewCache(std::int64_t costLimit, int countLimit);
    PreviewCache(const PreviewCache&) = delete;
    PreviewCache& operator=(const PreviewCache&) = delete;

    // The entry under `key` (now the most recently used), or null.
    SharedPreview find(const std::string& key);
    // Stores or replaces the entry, then evicts until both limits hold again.
    void insert(const std::string& key, SharedPreview preview, std::int64_t cost);
    void clear();

    int count() const;
    std::int64_t totalCost() const;

private:
    struct Entry {
        std::string key;
        SharedPreview preview;
        std::int64_t cost;
    };

    const std::int64_t m_costLimit;
    const int m_countLimit;
    mutable std::mutex m_mutex;
    std::list<Entry> m_recency; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_entries;
    std::int64_t m_totalCost = 0;
};

// The retired disk cache, relative to the user's cache folder (XDG_CACHE_HOME).
inline constexpr const char* retiredPreviewsApplicationFolder = "com.kestrane.culling";
inline constexpr const char* retiredPreviewsFolder = "previews-v1";

// Deletes every entry named by exactly 64 hexadecimal digits from
// <cacheRoot>/com.kestrane.culling/previews-v1 (a folder so named with all its
// contents) and touches nothing else. `cacheRoot` itself may be a link; the two
// folders below it must not be: a link there ends the job, so it can never
// delete in a folder the link points to. Links inside are removed as links.
// Every failure is ignored.
void purgeRetiredPreviews(const std::filesystem::path& cacheRoot, platform::FileSystem& fs);

} // namespace kestrane
