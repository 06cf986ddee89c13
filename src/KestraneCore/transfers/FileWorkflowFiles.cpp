#include "transfers/FileWorkflowFiles.h"

#include "transfers/DirectoryService.h"
#include "transfers/FileWorkflow.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrane::transfer {
namespace {

// Hashing is CPU-bound on warm files and latency-bound on cold ones: a few
// readers help both without crowding out the rest of the application.
constexpr unsigned maxDigestThreads = 4;

// How a file system says it does not keep a mode or times; other errors are real failures.
bool isUnsupportedAttributeChange(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

bool copyRangeUnsupported(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The open files and their paths, for the messages.
struct CopyEnds {
    int from;
    int to;
    const std::filesystem::path& source;
    const std::filesystem::path& target;
};

VoidResult copyByReadWrite(platform::FileSystem& fs, const CopyEnds& ends)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = fs.read(ends.from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return SystemError::fromErrno(errno, FileAction::read, ends.source);
        }
        if (got == 0)
            return {};
        if (auto written = writeAll(fs, ends.to, ends.target, buffer.data(), static_cast<size_t>(got)); !written)
            return written;
    }
}

VoidResult copyContent(platform::FileSystem& fs, const CopyEnds& ends)
{
    const int from = ends.from;
    const int to = ends.to;
    for (;;) {
        const ssize_t copied = fs.copyFileRange(from, nullptr, to, nullptr, size_t(1) << 30, 0);
        if (copied == 0)
            return {};
        if (copied < 0) {
            if (errno == EINTR)
                continue;
            // Both offsets have advanced by what was copied so far: read/write goes on from there.
            if (copyRangeUnsupported(errno))
                return copyByReadWrite(fs, ends);
            // One call reads and writes: the target's side is where a disk fills up or fails.
            return SystemError::fromErrno(errno, FileAction::write, ends.target);
        }
    }
}

} // namespace

VoidResult writeAll(platform::FileSystem& fs, int fd, const std::filesystem::path& path, const char* data,
                    size_t size)
{
    if (const int error = platform::writeAll(fs, fd, data, size); error != 0)
        return SystemError::fromErrno(error, FileAction::write, path);
    return {};
}

WorkflowError plainFilesOnly()
{
    return WorkflowError::invalid(QStringLiteral("Solo se pueden transferir archivos normales"));
}

Result<struct ::statx> entryProperties(platform::FileSystem& fs, const std::filesystem::path& path, unsigned mask)
{
    struct ::statx properties {};
    if (fs.statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, mask, &properties) != 0)
        return SystemError::fromErrno(errno, FileAction::access, path);
    return properties;
}

Result<std::filesystem::path> resolvedPath(platform::FileSystem& fs, const std::filesystem::path& path)
{
    char buffer[PATH_MAX];
    if (!fs.realpath(path.c_str(), buffer))
        return SystemError::fromErrno(errno, FileAction::access, path);
    return std::filesystem::path(buffer);
}

std::vector<Result<std::string>> digestAll(platform::FileSystem& fs, const std::vector<std::filesystem::path>& files,
                                           std::stop_token stop)
{
    std::vector<std::optional<Result<std::string>>> outcomes(files.size());
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < files.size(); i = next++) {
            if (stop.stop_requested())
                outcomes[i].emplace(CancellationError{});
            else
                outcomes[i].emplace(FileWorkflow::digest(files[i], fs));
        }
    };
    const unsigned threads =
        static_cast<unsigned>(std::min<size_t>(files.size(), std::clamp(std::thread::hardware_concurrency(), 1u, maxDigestThreads)));
    {
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < threads; ++t)
            helpers.emplace_back(work);
        work();
    }
    std::vector<Result<std::string>> results;
    results.reserve(files.size());
    for (auto& outcome : outcomes)
        results.push_back(std::move(*outcome));
    return results;
}

VoidResult copyToNewFile(platform::FileSystem& fs, const std::filesystem::path& source,
                         const std::filesystem::path& target)
{
    // O_NONBLOCK: a source swapped for a FIFO must fail the type check, not hang here.
    platform::UniqueFd from(fs, fs.open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from.valid())
        return errno == ELOOP ? EngineError(plainFilesOnly())
                              : EngineError(SystemError::fromErrno(errno, FileAction::read, source));
    struct stat status {};
    if (fs.fstat(from.get(), &status) != 0)
        return SystemError::fromErrno(errno, FileAction::read, source);
    if (!S_ISREG(status.st_mode))
        return plainFilesOnly();

    platform::UniqueFd to(fs, fs.open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.valid())
        return SystemError::fromErrno(errno, FileAction::create, target);
    const auto fail = [&](EngineError error) -> VoidResult {
        to.reset();
        fs.unlinkat(AT_FDCWD, target.c_str(), 0);
        return error;
    };
    if (auto copied = copyContent(fs, CopyEnds{from.get(), to.get(), source, target}); !copied)
        return fail(copied.error());
    // Photographers sort by modification time; permission bits travel too (not set-id bits).
    // Best effort where the file system refuses to keep them (some FUSE and network mounts).
    if (fs.fchmod(to.get(), status.st_mode & 0777) != 0 && !isUnsupportedAttributeChange(errno))
        return fail(SystemError::fromErrno(errno, FileAction::write, target));
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (fs.futimens(to.get(), times) != 0 && !isUnsupportedAttributeChange(errno))
        return fail(SystemError::fromErrno(errno, FileAction::write, target));
    // The copy must be on the device before it counts as verified; dropping the
    // clean pages then makes the verification read the device, not the cache.
    if (fs.fsync(to.get()) != 0)
        return fail(SystemError::fromErrno(errno, FileAction::write, target));
    fs.posixFadvise(to.get(), 0, 0, POSIX_FADV_DONTNEED); // advice only: a refusal changes nothing
    if (fs.close(to.release()) != 0)
        return fail(SystemError::fromErrno(errno, FileAction::write, target));
    return {};
}

int exclusiveRename(platform::FileSystem& fs, const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (fs.renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (!platform::isUnsupportedRenameFlag(error))
        return error;
    // Some FUSE and network mounts refuse the flag; a hard link never replaces either.
    if (fs.linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0)
        return errno;
    if (fs.unlinkat(AT_FDCWD, from.c_str(), 0) != 0) {
        const int unlinkError = errno;
        fs.unlinkat(AT_FDCWD, to.c_str(), 0); // same file under two names: drop the new one
        return unlinkError;
    }
    return 0;
}

VoidResult syncFolder(platform::FileSystem& fs, const std::filesystem::path& folder)
{
    platform::UniqueFd fd(fs, fs.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return SystemError::fromErrno(errno, FileAction::access, folder);
    if (fs.fsync(fd.get()) != 0)
        return SystemError::fromErrno(errno, FileAction::writeInto, folder);
    return {};
}

void removeFlatFolder(platform::FileSystem& fs, const std::filesystem::path& folder)
{
    if (auto names = listFolderNames(fs, folder, true)) {
        for (const std::string& name : *names)
            fs.unlinkat(AT_FDCWD, (folder / name).c_str(), 0);
    }
    fs.unlinkat(AT_FDCWD, folder.c_str(), AT_REMOVEDIR);
}

} // namespace kestrane::transfer
