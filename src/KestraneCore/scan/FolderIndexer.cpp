#include "scan/FolderIndexer.h"

#include "records/NameCollation.h"
#include "records/Paths.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane {
namespace {

// The name order of PhotoItem::ordered as precomputed keys, so that the sort
// and the merge do not convert and collate both names at every comparison.
// The name is decoded as PhotoItem::name() decodes it (UTF-8). A plain ASCII
// name, as cameras write them, decodes alike as Latin-1, which refills
// `buffer` in place instead of allocating a new text for every photo.
QCollatorSortKey nameSortKey(const char* name, QString& buffer)
{
    const std::string_view bytes(name);
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        buffer = QLatin1StringView(bytes.data(), static_cast<qsizetype>(bytes.size()));
        return kestrane::nameSortKey(buffer);
    }
    return kestrane::nameSortKey(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// PhotoItem::ordered(a, b), given the name keys of both.
bool comesBefore(const QCollatorSortKey& aKey, const PhotoItem& a, const QCollatorSortKey& bKey, const PhotoItem& b)
{
    const int byName = aKey.compare(bKey);
    return byName != 0 ? byName < 0 : PhotoItem::ordered(a, b); // same name: ordered breaks the tie by path
}

// Two-way merge of a batch into a list, each already in order, keeping both
// whole: a batch element goes before a list element only when it comes
// strictly before it, so where neither comes first the list's goes first.
// Done in place, from the back, into a list that has room for the batch after
// its own elements: list elements before the batch's first place never move,
// and no second copy of the list is made. Each batch element finds its place
// by binary search over the part of the list not yet moved, so the merge costs
// batch x log(list) comparisons instead of list + batch, for the same result.
//   batchFirst(b, l): batch element b comes before list element l.
//   moveRun(from, to, end): moves list elements [from, to) to end at `end`.
//   place(b, at): puts batch element b at position `at`.
template <typename BatchFirst, typename MoveRun, typename Place>
void mergeFromBack(qsizetype listSize, qsizetype batchSize, BatchFirst batchFirst, MoveRun moveRun, Place place)
{
    qsizetype list = listSize; // list elements [0, list) are still in their old places
    qsizetype write = listSize + batchSize;
    for (qsizetype batch = batchSize - 1; batch >= 0; --batch) {
        qsizetype low = 0;
        qsizetype high = list;
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (batchFirst(batch, middle))
                high = middle;
            else
                low = middle + 1;
        }
        moveRun(low, list, write);
        write -= list - low;
        list = low;
        place(batch, --write);
    }
}

} // namespace

// The collation keys of the sorted photos' names. The keys themselves stay
// where they were first stored; the merge moves only pointers to them.
struct FolderIndexer::NameKeys {
    std::deque<QCollatorSortKey> store;
    std::vector<const QCollatorSortKey*> inOrder; // parallel to m_sorted
};

struct FolderIndexer::Entry {
    const QCollatorSortKey* key;
    PhotoItem photo;
};

// The count of entries the listing itself could not read. Shared with the
// listing's failure report; read and changed only under its lock.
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
            // Hidden names, "." and ".." alike. Folders are never entered, and
            // Linux has no packages to skip.
            if (entry->d_name[0] == '.')
                continue;
            return entry->d_name;
        }
    }

    int fd() const { return ::dirfd(directory); }

    platform::FileSystem& fs;
    DIR* directory;
    std::shared_ptr<EnumerationFailures> failures;
};

FolderIndexer::FolderIndexer(std::filesystem::path folder, int batchSize, platform::FileSystem& fs)
    : m_folder(std::move(folder))
    , m_batchSize(std::max(1, batchSize))
    , m_fs(fs)
    , m_keys(std::make_unique<NameKeys>())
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
    // The listing belongs to the jobs; drop it in one, after any running batch.
    m_executor.run([this] { m_listing.reset(); });
}

VoidResult FolderIndexer::start()
{
    const QString path = displayPath(m_folder);
    struct statx properties {};
    // The folder itself, not what a link would lead to: a link is no folder. A folder
    // that is gone, or whose path cannot be followed, is as unavailable as one that
    // cannot be read, and the user is told so with its path.
    if (m_fs.statx(AT_FDCWD, m_folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &properties) != 0)
        return BrowserError::folderUnavailable(path);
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
    // Joined as text: path's operator/ would split the whole path again for every entry.
    m_entryPrefix = standardizedPath(m_folder).native();
    if (m_entryPrefix != "/")
        m_entryPrefix += '/';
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
        std::vector<Entry> batch;
        batch.reserve(static_cast<size_t>(m_batchSize));
        std::string entryPath = m_entryPrefix;
        const size_t prefixLength = entryPath.size();
        QString nameText;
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
            // Other files cost no path and no statx.
            if (!PhotoItem::isSupportedName(name))
                continue;
            entryPath.resize(prefixLength);
            entryPath += name;
            Result<std::optional<PhotoItem>> inspected =
                PhotoItem::inspectEntry(m_listing->fd(), name, std::filesystem::path(entryPath), m_fs);
            if (!inspected) {
                ++m_skipped; // vanished or unreadable between listing and examination
            } else if (inspected->has_value()) {
                // Keys of a batch that is later cancelled stay stored unused: a few bytes each.
                const QCollatorSortKey& key = m_keys->store.emplace_back(nameSortKey(name, nameText));
                batch.push_back(Entry{&key, std::move(**inspected)});
            }
        }
        mergeBatch(std::move(batch));
    }
    return snapshot();
}

void FolderIndexer::mergeBatch(std::vector<Entry> batch)
{
    if (batch.empty())
        return;
    const qsizetype listSize = m_sorted.size();
    const qsizetype batchSize = static_cast<qsizetype>(batch.size());
    std::vector<const QCollatorSortKey*>& keys = m_keys->inOrder;

    // Each batch element's gap in the list: before the first list element that
    // it comes strictly before, so that where neither comes first the list's
    // goes first. Found by binary search over the list (batch x log(list)
    // comparisons, where a merge pass would make list + batch).
    struct Placed {
        qsizetype gap;
        std::uint32_t entry;
    };
    std::vector<Placed> placed(batch.size());
    const PhotoItem* listed = m_sorted.constData();
    for (std::uint32_t at = 0; at < batch.size(); ++at) {
        const Entry& entry = batch[at];
        qsizetype low = 0;
        qsizetype high = listSize;
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (comesBefore(*entry.key, entry.photo, *keys[static_cast<size_t>(middle)], listed[middle]))
                high = middle;
            else
                low = middle + 1;
        }
        placed[at] = Placed{low, at};
    }
    // The batch in order: by gap, and within one gap by the photo order, stable
    // as a stable sort of the whole batch. Only elements that share a gap are
    // compared with each other, so the batch's own sort costs few comparisons
    // once the list is long.
    std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
        if (a.gap != b.gap)
            return a.gap < b.gap;
        const Entry& first = batch[a.entry];
        const Entry& second = batch[b.entry];
        return comesBefore(*first.key, first.photo, *second.key, second.photo);
    });

    // In place, from the back, into room made after the list's own elements:
    // list elements before the first gap never move, records move once each.
    // Copies the list only while a snapshot still shares it.
    m_sorted.resize(listSize + batchSize);
    PhotoItem* photos = m_sorted.data();
    keys.resize(static_cast<size_t>(listSize + batchSize));
    qsizetype list = listSize; // list elements [0, list) are still in their old places
    qsizetype write = listSize + batchSize;
    for (auto next = placed.rbegin(); next != placed.rend(); ++next) {
        std::move_backward(photos + next->gap, photos + list, photos + write);
        std::move_backward(keys.begin() + next->gap, keys.begin() + list, keys.begin() + write);
        write -= list - next->gap;
        list = next->gap;
        --write;
        Entry& entry = batch[next->entry];
        photos[write] = std::move(entry.photo);
        keys[static_cast<size_t>(write)] = entry.key;
    }
}

ScanSnapshot FolderIndexer::snapshot() const
{
    return ScanSnapshot{m_sorted, m_finished, m_skipped + m_failures->count()};
}

QList<PhotoItem> FolderIndexer::merge(const QList<PhotoItem>& sorted, const QList<PhotoItem>& batch)
{
    QList<PhotoItem> merged = sorted;
    merged.resize(sorted.size() + batch.size());
    PhotoItem* photos = merged.data();
    mergeFromBack(
        sorted.size(), batch.size(), [&](qsizetype b, qsizetype l) { return PhotoItem::ordered(batch[b], photos[l]); },
        [&](qsizetype from, qsizetype to, qsizetype end) {
            std::move_backward(photos + from, photos + to, photos + end);
        },
        [&](qsizetype b, qsizetype at) { photos[at] = batch[b]; });
    return merged;
}

} // namespace kestrane
