// SidecarNames: which entries of a folder belong to a NEF photo's base name, and
// WatchedListings, which answers that question for the folders the sidecar store
// works in exactly as a listing taken at the moment of the question would, at a
// cost that does not grow with the folder.
//
// A folder is listed once and then kept current from the kernel's change
// notifications (inotify). Before every answer the folder's path is checked to
// still name the folder that is watched, and every queued notification is read:
// the kernel queues a change before the call that made it returns, so anything
// another program did before the question is applied by then. The folder is
// listed afresh for the answer instead whenever notifications may have missed
// something:
//   - no notification instance (inotify_init1 failed) or no watch could be
//     placed (the watch limit, no /proc to name the opened folder);
//   - file systems whose changes may come from elsewhere (network, cluster and
//     FUSE mounts, overlays) or whose listed names may differ from the names in
//     the notifications (vfat and exFAT drop trailing dots and may show short
//     names in another case); anything not known to be local is treated so;
//   - the queue overflowed (every folder is listed again);
//   - the watch went away (folder removed, moved, unmounted), or the path now
//     names another folder (renamed and replaced, a mount placed over it);
//   - a removal names an entry that the listing does not hold.
//
// Not thread-safe: the sidecar store uses it from its one worker thread. Every
// call goes through the FileSystem seam, which must outlive it.
#pragma once

#include "records/Result.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrane {

namespace platform { class FileSystem; }

// A file name without its last extension, and that extension lower-cased, by the
// rules of std::filesystem (a leading dot starts no extension).
std::pair<std::string_view, std::string> splitExtension(std::string_view name);

// The NEF and XMP entries whose name without the extension is `base` (any letter
// case, either Unicode normalization form, by NameMatch).
struct SidecarMatches {
    int photos = 0;
    std::vector<std::string> sidecars; // as spelled in the folder
};

// The matches among a folder's entry names.
SidecarMatches matchSidecarNames(std::string_view base, const std::vector<std::string>& names);

class WatchedListings {
public:
    // At most `folders` folders are watched at once; the least recently asked about goes first.
    explicit WatchedListings(platform::FileSystem& fs, std::size_t folders = 16);
    ~WatchedListings();
    WatchedListings(const WatchedListings&) = delete;
    WatchedListings& operator=(const WatchedListings&) = delete;

    // What matchSidecarNames(base, <a listing of folder taken now>) gives; the
    // listing's error when the folder cannot be read. Within a batch, a folder
    // that cannot be watched is listed once and that listing answers the rest of
    // the batch (a failed listing is not kept).
    Result<SidecarMatches> find(const std::filesystem::path& folder, std::string_view base, bool withinBatch = false);
    // Drops the listings kept for a batch.
    void endBatch() { m_batch.clear(); }

private:
    struct Entry {
        std::string name;
        bool photo = false;
    };
    using Index = std::unordered_map<std::string, std::vector<Entry>>; // by base-name key
    struct Folder {
        std::filesystem::path path;
        int watch = -1;
        dev_t device = 0;
        ino_t inode = 0;
        bool current = false;
        Index index;
    };

    Result<Folder*> refresh(const std::filesystem::path& folder, bool withinBatch);
    void drain();
    void apply(Folder& folder, std::uint32_t mask, std::string_view name);
    void forget(std::list<Folder>::iterator folder);
    Folder* watched(int watch);

    platform::FileSystem& m_fs;
    std::size_t m_capacity;
    int m_inotify;
    std::list<Folder> m_folders; // most recently asked about first
    Folder m_unwatched;          // the last fresh listing of a folder that cannot be watched
    std::list<Folder> m_batch;   // such listings kept for the current batch
};

} // namespace kestrane
