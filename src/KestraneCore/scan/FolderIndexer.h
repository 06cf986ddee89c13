// FolderIndexer: turns the top level of one folder into its ordered photos, a
// batch of directory entries per call, so that a scan of thousands of files can
// show progress and be cancelled between batches.
//
// A serialized service: each call runs on the indexer's own worker thread, one
// at a time, in submission order. Each scan creates its own indexer and drops
// it at the end; an indexer is never reused for another folder.
//
// Listing: readdir on a descriptor of the folder (names that are not valid
// UTF-8 are kept), top level only, names with a leading dot skipped. Every
// visible entry uses up one turn of the batch; PhotoItem::inspect() decides
// which entries are photos. An entry whose properties cannot be read counts as
// skipped; a failure of the listing itself counts once and ends the listing.
//
// Failures: a cancellation (the caller's stop token, or cancel() earlier), or
// BrowserError::folderUnavailable when the folder's properties cannot be read
// (it is gone, say), it is no folder (a link to one is not followed), is not
// readable or cannot be listed. A first call that fails keeps nothing: the next
// call checks the folder again. The destructor waits for the running and queued
// calls.
#pragma once

#include "records/PhotoItem.h"
#include "records/Result.h"
#include "platform/FileSystem.h"
#include "platform/SerialExecutor.h"

#include <QFuture>
#include <QList>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace kestrane {

// One step of a scan.
struct ScanSnapshot {
    // Every photo found so far, in PhotoItem::ordered order. Implicitly shared:
    // handing out the whole list after each batch copies nothing. Keep only the
    // latest snapshot of a scan; one still held when the next batch merges makes
    // that merge copy the list instead of moving it.
    QList<PhotoItem> photos;
    bool finished = false;         // the listing has reached its end
    int skippedCount = 0;          // entries that could not be examined, plus listing failures

    bool operator==(const ScanSnapshot&) const = default;
};

class FolderIndexing {
public:
    virtual ~FolderIndexing() = default;
    // Examines up to the batch size of further entries; the snapshot covers the whole scan so far.
    virtual QFuture<Result<ScanSnapshot>> nextBatch(std::stop_token stop) = 0;
    // Every later nextBatch() fails with a cancellation error.
    virtual void cancel() = 0;
};

class FolderIndexer final : public FolderIndexing {
public:
    // Touches no file. A batch size below 1 means 1.
    FolderIndexer(std::filesystem::path folder, int batchSize,
                  platform::FileSystem& fs = platform::FileSystem::real());
    ~FolderIndexer() override;
    FolderIndexer(const FolderIndexer&) = delete;
    FolderIndexer& operator=(const FolderIndexer&) = delete;

    QFuture<Result<ScanSnapshot>> nextBatch(std::stop_token stop) override;
    // Sets the cancelled flag at once (thread-safe, callable while a batch runs:
    // that batch still completes) and drops the listing on the worker.
    void cancel() override;

    const std::filesystem::path& folder() const { return m_folder; }
    int batchSize() const { return m_batchSize; }

    // Merges two lists sorted by PhotoItem::ordered into one, keeping both whole;
    // where neither element comes first, the one from `sorted` goes first.
    static QList<PhotoItem> merge(const QList<PhotoItem>& sorted, const QList<PhotoItem>& batch);

private:
    struct Listing;
    struct EnumerationFailures;
    struct NameKeys;
    struct Entry;

    Result<ScanSnapshot> runBatch(const std::stop_token& stop);
    VoidResult start();
    void mergeBatch(std::vector<Entry> batch);
    ScanSnapshot snapshot() const;

    const std::filesystem::path m_folder;
    const int m_batchSize;
    platform::FileSystem& m_fs;

    // Touched only on the worker thread.
    std::unique_ptr<Listing> m_listing; // absent before the start and after the end or a cancellation
    QList<PhotoItem> m_sorted;
    std::unique_ptr<NameKeys> m_keys; // the collation keys of m_sorted's names, in its order
    bool m_started = false;
    bool m_finished = false;
    int m_skipped = 0;
    std::shared_ptr<EnumerationFailures> m_failures;

    std::string m_entryPrefix; // the folder's standardized path and a separator, set when the listing opens
    std::atomic<bool> m_cancelled = false;

    // Last: destroyed first, so that it waits for its jobs while the state above is alive.
    platform::SerialExecutor m_executor;
};

} // namespace kestrane
