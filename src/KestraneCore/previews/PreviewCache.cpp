#include "previews/PreviewCache.h"

#include "platform/FileSystem.h"

#include <fcntl.h>

#include <algorithm>
#include <vector>

namespace kestrane {

PreviewCache::PreviewCache(std::int64_t costLimit, int countLimit) : m_costLimit(costLimit), m_countLimit(countLimit)
{
}

SharedPreview PreviewCache::find(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return nullptr;
    m_recency.splice(m_recency.begin(), m_recency, found->second);
    return found->second->preview;
}

void PreviewCache::insert(const std::string& key, SharedPreview preview, std::int64_t cost)
{
    cost = std::max<std::int64_t>(cost, 0);
    // Previews leave the cache here but are freed after unlocking: releasing
    // hundreds of megabytes must not hold up lookups.
    std::vector<SharedPreview> released;
    std::lock_guard lock(m_mutex);
    if (const auto found = m_entries.find(key); found != m_entries.end()) {
        m_totalCost -= found->second->cost;
        released.push_back(std::move(found->second->preview));
        m_recency.erase(found->second);
        m_entries.erase(found);
    }
    m_recency.push_front(Entry{key, std::move(preview), cost});
    m_entries.emplace(key, m_recency.begin());
    m_totalCost += cost;

    const auto overLimit = [this] {
        return (m_countLimit > 0 && static_cast<int>(m_entries.size()) > m_countLimit)
            || (m_costLimit > 0 && m_totalCost > m_costLimit);
    };
    while (!m_recency.empty() && overLimit()) {
        Entry& oldest = m_recency.back();
        m_totalCost -= oldest.cost;
        released.push_back(std::move(oldest.preview));
        m_entries.erase(oldest.key);
        m_recency.pop_back();
    }
    // `lock` is released before `released`: locals are destroyed in reverse order.
}

void PreviewCache::clear()
{
    std::list<Entry> released;
    std::lock_guard lock(m_mutex);
    released.swap(m_recency);
    m_entries.clear();
    m_totalCost = 0;
}

int PreviewCache::count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_entries.size());
}

std::int64_t PreviewCache::totalCost() const
{
    std::lock_guard lock(m_mutex);
    return m_totalCost;
}

namespace {

// A hostile tree cannot exhaust the stack or the descriptors.
constexpr int maximumRemovalDepth = 64;
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isRetiredEntryName(const std::string& name)
{
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// The names in an open folder, "." and ".." left out; empty when it cannot be listed.
std::vector<std::string> entryNames(platform::FileSystem& fs, int folder)
{
    std::vector<std::string> names;
    // fdopendir takes the descriptor it is given: list through a second one.
    const int listing = fs.openat(folder, ".", directoryFlags);
    if (listing < 0)
        return names;
    DIR* directory = fs.fdopendir(listing);
    if (!directory) {
        fs.close(listing);
        return names;
    }
    while (const struct dirent* entry = fs.readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    fs.closedir(directory);
    return names;
}

// Removes `name` in `folder`: a file or a link itself, or a folder with all
// its contents, each step relative to an open folder and never through a link.
bool removeEntry(platform::FileSystem& fs, int folder, const std::string& name, int depth)
{
    if (fs.unlinkat(folder, name.c_str(), 0) == 0)
        return true;
    if (errno != EISDIR || depth >= maximumRemovalDepth)
        return false;
    {
        platform::UniqueFd child(fs, fs.openat(folder, name.c_str(), directoryFlags));
        if (!child.valid())
            return false;
        for (const std::string& inner : entryNames(fs, child.get()))
            removeEntry(fs, child.get(), inner, depth + 1);
    }
    return fs.unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

} // namespace

void purgeRetiredPreviews(const std::filesystem::path& cacheRoot, platform::FileSystem& fs)
{
    platform::UniqueFd root(fs, fs.open(cacheRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return;
    platform::UniqueFd application(fs, fs.openat(root.get(), retiredPreviewsApplicationFolder, directoryFlags));
    if (!application.valid())
        return;
    platform::UniqueFd retired(fs, fs.openat(application.get(), retiredPreviewsFolder, directoryFlags));
    if (!retired.valid())
        return;
    for (const std::string& name : entryNames(fs, retired.get())) {
        if (isRetiredEntryName(name))
            removeEntry(fs, retired.get(), name, 0);
    }
}

} // namespace kestrane
