#include "FolderIndexer.h"

#include "Paths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {

// The count of entries the listing itself could not read. Shared with the
// listing's failure report, which may one day run elsewhere; read and changed
// only under its lock.
struct FolderIndexer::EnumerationFailures {
    std::mutex lock;
    int value = 0;

    void add()
    {
        std::lock_guard guard(lock);
        ++value;
    }
    int count()
    {
        std::lock_guard guard(lock);
        return value;
    }
};

// The open listing of the folder: a directory stream over our own descriptor.
struct FolderIndexer::Listing {
    Listing(platform::FileSystem& fs, DIR* directory, std::shared_ptr<EnumerationFailures> failures)
        : fs(fs), directory(directory), failures(std::move(failures))
    {
    }
    ~Listing() { fs.closedir(directory); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    // The next visible entry's name, or null at the end. A failed read counts
    // once and ends the listing: a stream that failed cannot be trusted to move
    // on, and retrying could repeat the same failure for ever.
    const char* next()
    {
        for (;;) {
            errno = 0;
            const struct dirent* entry = fs.readdir(directory);
            if (!entry) {
                if (errno != 0)
                    failures->add();
                return nullptr;
            }
            // Hidden names, "." and ".." alike. No folder is a package on Linux,
            // and folders are never entered: only the top level is listed.
            if (entry->d_name[0] == '.')
                continue;
            return entry->d_name;
        }
    }

    platform::FileSystem& fs;
    DIR* directory;
    std::shared_ptr<EnumerationFailures> failures;
};

FolderIndexer::FolderIndexer(std::filesystem::path folder, int batchSize, platform::FileSystem& fs)
    : m_folder(std::move(folder))
    , m_batchSize(std::max(1, batchSize))
    , m_fs(fs)
    , m_failures(std::make_shared<EnumerationFailures>())
    , m_executor("kes-indexer")
{
}

FolderIndexer::~FolderIndexer() = default;

QFuture<Result<ScanSnapshot>> FolderIndexer::nextBatch(std::stop_token stop)
{
    return m_executor.run([this, stop = std::move(stop)] { return runBatch(stop); });
}

void FolderIndexer::cancel()
{
    m_cancelled = true;
    // The listing belongs to the worker; drop it there, after any running batch.
    m_executor.run([this] { m_listing.reset(); });
}

VoidResult FolderIndexer::start()
{
    const QString path = displayPath(m_folder);
    struct statx properties {};
    // The folder itself, not what a link would lead to: a link is no folder.
    if (m_fs.statx(AT_FDCWD, m_folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &properties) != 0)
        return SystemError::fromErrno(errno);
    if (!(properties.stx_mask & STATX_TYPE) || !S_ISDIR(properties.stx_mode))
        return BrowserError::folderUnavailable(path);
    if (m_fs.access(m_folder.c_str(), R_OK | X_OK) != 0)
        return BrowserError::folderUnavailable(path);

    const int fd = m_fs.open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return BrowserError::folderUnavailable(path);
    DIR* directory = m_fs.fdopendir(fd);
    if (!directory) {
        m_fs.close(fd);
        return BrowserError::folderUnavailable(path);
    }
    m_listing = std::make_unique<Listing>(m_fs, directory, m_failures);
    m_started = true;
    return {};
}

Result<ScanSnapshot> FolderIndexer::runBatch(const std::stop_token& stop)
{
    if (stop.stop_requested() || m_cancelled)
        return CancellationError{};
    if (!m_started) {
        if (VoidResult started = start(); !started)
            return started.error();
    }

    if (!m_finished) {
        std::vector<PhotoItem> batch;
        for (int turn = 0; turn < m_batchSize; ++turn) {
            // Entries already taken in this call are lost with it; earlier batches stay.
            if (stop.stop_requested())
                return CancellationError{};
            const char* name = m_listing ? m_listing->next() : nullptr;
            if (!name) {
                m_finished = true;
                m_listing.reset();
                break;
            }
            Result<std::optional<PhotoItem>> inspected = PhotoItem::inspect(m_folder / name, m_fs);
            if (!inspected)
                ++m_skipped; // vanished or unreadable between listing and examination
            else if (inspected->has_value())
                batch.push_back(std::move(**inspected));
        }
        // Sorting the batch alone and merging it costs one linear pass over the
        // list instead of sorting the whole list again after every batch.
        std::stable_sort(batch.begin(), batch.end(), PhotoItem::ordered);
        m_sorted = merge(std::move(m_sorted), std::move(batch));
    }
    return snapshot();
}

ScanSnapshot FolderIndexer::snapshot() const
{
    return ScanSnapshot{m_sorted, m_finished, m_skipped + m_failures->count()};
}

std::vector<PhotoItem> FolderIndexer::merge(std::vector<PhotoItem> sorted, std::vector<PhotoItem> batch)
{
    if (batch.empty())
        return sorted;
    std::vector<PhotoItem> merged;
    merged.reserve(sorted.size() + batch.size());
    auto list = sorted.begin();
    auto next = batch.begin();
    while (list != sorted.end() && next != batch.end()) {
        if (PhotoItem::ordered(*next, *list))
            merged.push_back(std::move(*next++));
        else
            merged.push_back(std::move(*list++));
    }
    std::move(list, sorted.end(), std::back_inserter(merged));
    std::move(next, batch.end(), std::back_inserter(merged));
    return merged;
}

} // namespace kestrane
