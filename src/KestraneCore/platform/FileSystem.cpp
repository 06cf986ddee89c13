/*
 * Connects the file-system interface to the operating system and adds a write loop on top of it.
 * The real implementation forwards its arguments unchanged and keeps no state, so one shared
 * instance serves all callers. Results and errno pass through as the system left them, except for
 * the advice call, whose error convention is converted to match the rest. The write loop works on
 * the interface, not on the system directly, so a substituted implementation sees each of its
 * writes.
 */
#include "platform/FileSystem.h"

#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kestrane::platform {
namespace {

class RealFileSystem final : public FileSystem {
public:
    // The mode is passed on even when no file is created; the system ignores it then.
    int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
    int openat(int dirfd, const char* path, int flags, mode_t mode) override
    {
        return ::openat(dirfd, path, flags, mode);
    }
    int close(int fd) override { return ::close(fd); }
    ssize_t read(int fd, void* buffer, size_t count) override { return ::read(fd, buffer, count); }
    ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override
    {
        return ::pread(fd, buffer, count, offset);
    }
    ssize_t write(int fd, const void* buffer, size_t count) override { return ::write(fd, buffer, count); }
    off_t lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
    int fsync(int fd) override { return ::fsync(fd); }
    int fstat(int fd, struct stat* result) override { return ::fstat(fd, result); }
    int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* result) override
    {
        return ::statx(dirfd, path, flags, mask, result);
    }
    int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
    int futimens(int fd, const struct timespec times[2]) override { return ::futimens(fd, times); }
    int flock(int fd, int operation) override { return ::flock(fd, operation); }
    int posixFadvise(int fd, off_t offset, off_t length, int advice) override
    {
        // posix_fadvise returns the error instead of setting errno.
        const int rc = ::posix_fadvise(fd, offset, length, advice);
        // Converted to -1 plus errno so that callers can check this call like the others.
        if (rc != 0) {
            errno = rc;
            return -1;
        }
        return 0;
    }
    ssize_t copyFileRange(int fdIn, off_t* offIn, int fdOut, off_t* offOut, size_t length, unsigned flags) override
    {
        return ::copy_file_range(fdIn, offIn, fdOut, offOut, length, flags);
    }
    int renameat2(int oldDirfd, const char* oldPath, int newDirfd, const char* newPath, unsigned flags) override
    {
        return ::renameat2(oldDirfd, oldPath, newDirfd, newPath, flags);
    }
    int linkat(int oldDirfd, const char* oldPath, int newDirfd, const char* newPath, int flags) override
    {
        return ::linkat(oldDirfd, oldPath, newDirfd, newPath, flags);
    }
    int unlinkat(int dirfd, const char* path, int flags) override { return ::unlinkat(dirfd, path, flags); }
    int mkdirat(int dirfd, const char* path, mode_t mode) override { return ::mkdirat(dirfd, path, mode); }
    int access(const char* path, int mode) override { return ::access(path, mode); }
    // On success the stream takes over the descriptor and closedir closes it, so a caller holding
    // it in a UniqueFd must release it; on failure the caller still owns it.
    DIR* fdopendir(int fd) override { return ::fdopendir(fd); }
    struct dirent* readdir(DIR* directory) override { return ::readdir(directory); }
    int closedir(DIR* directory) override { return ::closedir(directory); }
    ssize_t getxattr(const char* path, const char* name, void* value, size_t size) override
    {
        return ::getxattr(path, name, value, size);
    }
    int setxattr(const char* path, const char* name, const void* value, size_t size, int flags) override
    {
        return ::setxattr(path, name, value, size, flags);
    }
    int removexattr(const char* path, const char* name) override { return ::removexattr(path, name); }
    char* realpath(const char* path, char* resolved) override { return ::realpath(path, resolved); }
    int fstatfs(int fd, struct ::statfs* result) override { return ::fstatfs(fd, result); }
    int inotifyInit1(int flags) override { return ::inotify_init1(flags); }
    int inotifyAddWatch(int fd, const char* path, unsigned mask) override
    {
        return ::inotify_add_watch(fd, path, mask);
    }
    int inotifyRmWatch(int fd, int watch) override { return ::inotify_rm_watch(fd, watch); }
};

} // namespace

FileSystem& FileSystem::real()
{
    // Created on first use and shared from then on; callers get a reference and must not delete
    // it.
    static RealFileSystem instance;
    return instance;
}

// A size of 0 returns 0 without calling write. After a failure, the bytes already written stay in
// the file and their number is not reported.
int writeAll(FileSystem& fs, int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        // Each pass asks for the remainder only: if 4 of 10 bytes were taken, the next call offers
        // 6 bytes starting at index 4.
        const ssize_t put = fs.write(fd, bytes + done, size - done);
        // An interrupted call wrote nothing, so done stays as it is and the same range is offered
        // again.
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        // Without this exit done would stop growing and the loop might never end. errno is not set
        // by a zero result, so a fixed code is returned.
        if (put == 0)
            return EIO;
        // Negative results have left the loop body by now, so the cast to an unsigned type keeps
        // the value.
        done += static_cast<size_t>(put);
    }
    return 0;
}

} // namespace kestrane::platform
