/*
 * Reads folder entries and makes folders, with the blocking work in functions that take the
 * FileSystem as a parameter and thin member functions that queue them on the executor.
 * listFolderNames opens a folder and passes the descriptor to listOpenFolderNames, which gathers
 * raw names. listChildren builds on that list: it queries each name, keeps the folders, then sorts
 * them by collation key. Errors travel back as Result values, and the first one ends the call and
 * discards what was gathered.
 */
#include "transfers/DirectoryService.h"

#include "records/NameCollation.h"
#include "records/Paths.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrane {

Result<std::vector<std::string>> listFolderNames(platform::FileSystem& fs, const std::filesystem::path& folder,
                                                 bool includeHidden)
{
    const int fd = fs.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return SystemError::fromErrno(errno, FileAction::readFolder, folder);
    return listOpenFolderNames(fs, fd, folder, includeHidden);
}

Result<std::vector<std::string>> listOpenFolderNames(platform::FileSystem& fs, int fd,
                                                     const std::filesystem::path& folder, bool includeHidden)
{
    // On success the stream owns `fd`, and closedir closes it. On failure the descriptor still
    // belongs to this function, which must close it itself.
    DIR* directory = fs.fdopendir(fd);
    if (!directory) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        fs.close(fd);
        return SystemError::fromErrno(error, FileAction::readFolder, folder);
    }
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end of the folder and on an error. Only errno tells
        // them apart, so it must be zero before each call.
        errno = 0;
        const struct dirent* entry = fs.readdir(directory);
        if (!entry) {
            const int error = errno;
            fs.closedir(directory);
            if (error != 0)
                return SystemError::fromErrno(error, FileAction::readFolder, folder);
            return names;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (!includeHidden && name[0] == '.')
            continue;
        names.emplace_back(name);
    }
}

DirectoryService::DirectoryService() : DirectoryService(platform::FileSystem::real()) {}

DirectoryService::DirectoryService(platform::FileSystem& fs) : m_fs(fs), m_executor("kes-directory") {}

QFuture<Result<std::vector<DirectoryEntry>>> DirectoryService::children(std::filesystem::path folder,
                                                                        std::stop_token stop)
{
    // The task holds its own copies of the arguments, since it may run after the caller's have
    // gone.
    return m_executor.run([this, folder = std::move(folder), stop = std::move(stop)] {
        return listChildren(m_fs, folder, stop);
    });
}

QFuture<Result<std::filesystem::path>> DirectoryService::createFolder(std::filesystem::path parent, QString name)
{
    return m_executor.run(
        [this, parent = std::move(parent), name = std::move(name)] { return makeFolder(m_fs, parent, name); });
}

Result<std::vector<DirectoryEntry>> DirectoryService::listChildren(platform::FileSystem& fs,
                                                                   const std::filesystem::path& folder,
                                                                   std::stop_token stop)
{
    auto names = listFolderNames(fs, folder, false);
    if (!names)
        return names.error();

    std::vector<DirectoryEntry> entries;
    for (const std::string& name : *names) {
        if (stop.stop_requested())
            return CancellationError{};
        const std::filesystem::path url = folder / name;
        struct statx properties {};
        // Not following the entry: a link to a folder is a link, and links stay out of the tree.
        if (fs.statx(AT_FDCWD, url.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_BTIME,
                     &properties)
            != 0)
            return SystemError::fromErrno(errno, FileAction::access, url);
        // An entry whose type was not reported is left out, just like a file.
        if (!(properties.stx_mask & STATX_TYPE) || !S_ISDIR(properties.stx_mode))
            continue;
        DirectoryEntry entry;
        entry.url = url;
        entry.name = displayName(url);
        // Seconds and nanoseconds are joined into one number: 5 s and 500,000,000 ns give 5.5.
        // Without a birth time the field keeps its default.
        if (properties.stx_mask & STATX_BTIME)
            entry.created = static_cast<double>(properties.stx_btime.tv_sec)
                + static_cast<double>(properties.stx_btime.tv_nsec) / 1e9;
        entries.push_back(std::move(entry));
    }
    // One collation key per name instead of collating both names at every comparison.
    std::vector<std::pair<QCollatorSortKey, DirectoryEntry>> keyed;
    keyed.reserve(entries.size());
    // std::move is only a cast here: nameSortKey reads the name while the arguments are evaluated,
    // before the pair's constructor empties the entry.
    for (DirectoryEntry& entry : entries)
        keyed.emplace_back(nameSortKey(entry.name), std::move(entry));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    // Both vectors have the same length, so each moved-from slot of `entries` receives a value
    // again.
    for (size_t i = 0; i < keyed.size(); ++i)
        entries[i] = std::move(keyed[i].second);
    return entries;
}

Result<std::filesystem::path> DirectoryService::makeFolder(platform::FileSystem& fs, const std::filesystem::path& parent,
                                                           const QString& name)
{
    const auto refused = [] { return WorkflowError::invalid(QStringLiteral("Elige un nombre de carpeta válido")); };
    // Trimming serves this test alone: a name of three spaces is refused, while " a " passes and
    // keeps its spaces.
    if (name.trimmed().isEmpty())
        return refused();
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return refused();
    // A slash would make the name a path through other folders, and a NUL would end the C string
    // given to mkdirat early, so that "a\0b" would create "a".
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char(':')) || name.contains(QChar(u'\0')))
        return refused();

    // The untrimmed name: leading and trailing spaces belong to the folder's name.
    const std::filesystem::path location = parent / name.toStdString();
    // mkdirat fails with EEXIST when the name is already in use, even by a file or a link, so no
    // earlier existence check is needed.
    if (fs.mkdirat(AT_FDCWD, location.c_str(), 0755) != 0)
        return WorkflowError::io(QStringLiteral("No se pudo crear la carpeta: ")
                                 + systemReasonAbout(errno, displayPath(location)));
    return location;
}

} // namespace kestrane
