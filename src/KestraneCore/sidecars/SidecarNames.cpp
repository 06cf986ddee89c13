#include "sidecars/SidecarNames.h"

#include "platform/FileSystem.h"
#include "records/NameMatching.h"
#include "transfers/DirectoryService.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace kestrane {
namespace {

using Path = std::filesystem::path;
using platform::FileSystem;

// Base names compare as the transfer plan compares them (one rule for both).
std::string baseKey(std::string_view base)
{
    return NameMatch(base).key();
}

// File systems on which every change of a folder is made by this kernel and
// reported under the name a listing shows. Anything else is listed every time.
bool notificationsAreComplete(const struct statfs& properties)
{
    switch (static_cast<unsigned long>(properties.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case 0x2fc12fc1UL: // zfs
    case 0xca451a4eUL: // bcachefs
        return true;
    default:
        return false;
    }
}

constexpr unsigned watchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

std::pair<std::string_view, std::string> splitExtension(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {name, {}};
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return {name.substr(0, dot), extension};
}

SidecarMatches matchSidecarNames(std::string_view base, const std::vector<std::string>& names)
{
    const std::string key = baseKey(base);
    SidecarMatches matches;
    for (const std::string& name : names) {
        const auto [entryBase, extension] = splitExtension(name);
        if ((extension != "nef" && extension != "xmp") || baseKey(entryBase) != key)
            continue;
        if (extension == "nef")
            ++matches.photos;
        else
            matches.sidecars.push_back(name);
    }
    return matches;
}

WatchedListings::WatchedListings(FileSystem& fs, std::size_t folders)
    : m_fs(fs), m_capacity(std::max<std::size_t>(folders, 1)), m_inotify(fs.inotifyInit1(IN_NONBLOCK | IN_CLOEXEC))
{
}

WatchedListings::~WatchedListings()
{
    if (m_inotify >= 0)
        m_fs.close(m_inotify); // closing drops every watch
}

Result<SidecarMatches> WatchedListings::find(const Path& folder, std::string_view base, bool withinBatch)
{
    auto listed = refresh(folder, withinBatch);
    if (!listed.ok())
        return listed.error();
    SidecarMatches matches;
    const auto found = (*listed)->index.find(baseKey(base));
    if (found == (*listed)->index.end())
        return matches;
    for (const Entry& entry : found->second) {
        if (entry.photo)
            ++matches.photos;
        else
            matches.sidecars.push_back(entry.name);
    }
    return matches;
}

Result<WatchedListings::Folder*> WatchedListings::refresh(const Path& path, bool withinBatch)
{
    const bool notifying = m_inotify >= 0;
    // The identity first, the queue second: a folder removed or replaced before the
    // identity was read has its notifications queued by the time they are read.
    struct statx now {};
    const bool identified = notifying && m_fs.statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_INO, &now) == 0;
    if (notifying)
        drain();

    auto known = std::find_if(m_folders.begin(), m_folders.end(), [&](const Folder& f) { return f.path == path; });
    if (known != m_folders.end()) {
        const bool same = identified && makedev(now.stx_dev_major, now.stx_dev_minor) == known->device
            && now.stx_ino == known->inode;
        if (same && known->current) {
            m_folders.splice(m_folders.begin(), m_folders, known);
            return &m_folders.front();
        }
        if (!same) {
            forget(known);
            known = m_folders.end();
        }
    }

    if (withinBatch && known == m_folders.end()) {
        auto kept = std::find_if(m_batch.begin(), m_batch.end(), [&](const Folder& f) { return f.path == path; });
        if (kept != m_batch.end())
            return &*kept;
    }

    const int fd = m_fs.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SystemError::fromErrno(errno, FileAction::readFolder, path);
    struct stat opened {};
    struct statfs kind {};
    const bool watchable = notifying && m_fs.fstat(fd, &opened) == 0 && m_fs.fstatfs(fd, &kind) == 0
        && notificationsAreComplete(kind);

    // The watch is placed on the opened folder before it is read, so that nothing
    // changed during the listing goes unreported.
    int watch = known != m_folders.end() ? known->watch : -1;
    if (watchable && watch < 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        watch = m_fs.inotifyAddWatch(m_inotify, self.c_str(), watchedEvents);
        // One folder reached by two paths shares one watch; the second path is listed every time.
        if (watch >= 0 && watched(watch))
            watch = -1;
    }
    auto names = listOpenFolderNames(m_fs, fd, path, true);
    if (!names.ok()) {
        if (watch >= 0 && known == m_folders.end())
            m_fs.inotifyRmWatch(m_inotify, watch);
        if (known != m_folders.end())
            forget(known);
        return names.error();
    }

    Folder* target = &m_unwatched;
    if (watch < 0 && withinBatch) {
        m_batch.emplace_back();
        target = &m_batch.back();
    } else if (watch >= 0) {
        if (known == m_folders.end()) {
            if (m_folders.size() >= m_capacity)
                forget(std::prev(m_folders.end()));
            m_folders.emplace_front();
            known = m_folders.begin();
        } else {
            m_folders.splice(m_folders.begin(), m_folders, known);
        }
        target = &m_folders.front();
        target->watch = watch;
        target->device = opened.st_dev;
        target->inode = opened.st_ino;
    }
    target->path = path;
    target->current = true;
    target->index.clear();
    for (std::string& name : *names)
        apply(*target, IN_CREATE, name);
    return target;
}

void WatchedListings::drain()
{
    // inotify returns whole events only; this buffer holds at least one of any name length.
    alignas(struct inotify_event) std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t got = m_fs.read(m_inotify, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return; // EAGAIN: the queue is empty. Any other failure: the next read tells again.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
            struct inotify_event event;
            std::memcpy(&event, buffer.data() + at, sizeof event);
            const char* name = buffer.data() + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (at > got)
                break;
            if (event.mask & IN_Q_OVERFLOW) {
                for (Folder& folder : m_folders)
                    folder.current = false;
                continue;
            }
            Folder* folder = watched(event.wd);
            if (!folder)
                continue; // a watch already forgotten
            if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // Moved, removed or unmounted: the path no longer leads to what is watched.
                if (event.mask & IN_IGNORED)
                    folder->watch = -1;
                forget(std::find_if(m_folders.begin(), m_folders.end(), [&](const Folder& f) { return &f == folder; }));
                continue;
            }
            if (event.len > 0 && folder->current)
                apply(*folder, event.mask, std::string_view(name, strnlen(name, event.len)));
        }
    }
}

void WatchedListings::apply(Folder& folder, std::uint32_t mask, std::string_view name)
{
    const auto [base, extension] = splitExtension(name);
    const bool photo = extension == "nef";
    if (!photo && extension != "xmp")
        return;
    std::vector<Entry>& entries = folder.index[baseKey(base)];
    auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
    if (mask & (IN_CREATE | IN_MOVED_TO)) {
        if (same == entries.end())
            entries.push_back({std::string(name), photo});
    } else if (mask & (IN_DELETE | IN_MOVED_FROM)) {
        // A removal of a name the listing never held: the two disagree, so list again.
        if (same == entries.end())
            folder.current = false;
        else
            entries.erase(same);
    }
}

WatchedListings::Folder* WatchedListings::watched(int watch)
{
    if (watch < 0)
        return nullptr;
    for (Folder& folder : m_folders)
        if (folder.watch == watch)
            return &folder;
    return nullptr;
}

void WatchedListings::forget(std::list<Folder>::iterator folder)
{
    if (folder == m_folders.end())
        return;
    if (folder->watch >= 0)
        m_fs.inotifyRmWatch(m_inotify, folder->watch);
    m_folders.erase(folder);
}

} // namespace kestrane
