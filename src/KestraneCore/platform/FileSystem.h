// FileSystem: the seam through which the engine makes every file-system call.
//
// The methods mirror the POSIX/Linux calls one to one: they return what the
// call returns and leave the failure in errno. Production code uses
// FileSystem::real(); tests derive from FileSystemWrapper, override one call to
// fail with a chosen errno, or run an "outside edit" between two steps, and
// forward everything else. Implementations must be thread-safe: the real one
// holds no state.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

struct statx;
struct statfs;

namespace kestrane::platform {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The process-wide real file system.
    static FileSystem& real();

    virtual int open(const char* path, int flags, mode_t mode = 0) = 0;
    virtual int openat(int dirfd, const char* path, int flags, mode_t mode = 0) = 0;
    virtual int close(int fd) = 0;
    virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
    virtual ssize_t pread(int fd, void* buffer, size_t count, off_t offset) = 0;
    virtual ssize_t write(int fd, const void* buffer, size_t count) = 0;
    virtual off_t lseek(int fd, off_t offset, int whence) = 0;
    virtual int fsync(int fd) = 0;
    virtual int fstat(int fd, struct stat* result) = 0;
    virtual int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* result) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;
    virtual int futimens(int fd, const struct timespec times[2]) = 0;
    virtual int flock(int fd, int operation) = 0;
    virtual int posixFadvise(int fd, off_t offset, off_t length, int advice) = 0;
    virtual ssize_t copyFileRange(int fdIn, off_t* offIn, int fdOut, off_t* offOut, size_t length, unsigned flags) = 0;

    virtual int renameat2(int oldDirfd, const char* oldPath, int newDirfd, const char* newPath, unsigned flags) = 0;
    virtual int linkat(int oldDirfd, const char* oldPath, int newDirfd, const char* newPath, int flags) = 0;
    virtual int unlinkat(int dirfd, const char* path, int flags) = 0;
    virtual int mkdirat(int dirfd, const char* path, mode_t mode) = 0;
    virtual int access(const char* path, int mode) = 0;

    virtual DIR* fdopendir(int fd) = 0;
    virtual struct dirent* readdir(DIR* directory) = 0;
    virtual int closedir(DIR* directory) = 0;

    virtual ssize_t getxattr(const char* path, const char* name, void* value, size_t size) = 0;
    virtual int setxattr(const char* path, const char* name, const void* value, size_t size, int flags) = 0;
    virtual int removexattr(const char* path, const char* name) = 0;
    // realpath(3): `resolved` must hold PATH_MAX bytes; nullptr on failure (errno set).
    virtual char* realpath(const char* path, char* resolved) = 0;

    virtual int fstatfs(int fd, struct ::statfs* result) = 0;
    // Change notifications; the events are read with read() from the descriptor.
    virtual int inotifyInit1(int flags) = 0;
    virtual int inotifyAddWatch(int fd, const char* path, unsigned mask) = 0;
    virtual int inotifyRmWatch(int fd, int watch) = 0;
};

// Forwards every call to a target; tests override the calls they disturb.
class FileSystemWrapper : public FileSystem {
public:
    explicit FileSystemWrapper(FileSystem& target = FileSystem::real()) : m_target(target) {}

    int open(const char* path, int flags, mode_t mode = 0) override { return m_target.open(path, flags, mode); }
    int openat(int dirfd, const char* path, int flags, mode_t mode = 0) override
    {
        return m_target.openat(dirfd, path, flags, mode);
    }
    int close(int fd) override { return m_target.close(fd); }
    ssize_t read(int fd, void* buffer, size_t count) override { return m_target.read(fd, buffer, count); }
    ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override
    {
        return m_target.pread(fd, buffer, count, offset);
    }
    ssize_t write(int fd, const void* buffer, size_t count) override { return m_target.write(fd, buffer, count); }
    off_t lseek(int fd, off_t offset, int whence) override { return m_target.lseek(fd, offset, whence); }
    int fsync(int fd) override { return m_target.fsync(fd); }
    int fstat(int fd, struct stat* result) override { return m_target.fstat(fd, result); }
    int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* result) override
    {
        return m_target.statx(dirfd, path, flags, mask, result);
    }
    int fchmod(int fd, mode_t mode) override { return m_target.fchmod(fd, mode); }
    int futimens(int fd, const struct timespec times[2]) override { return m_target.futimens(fd, times); }
    int flock(int fd, int operation) override { return m_target.flock(fd, operation); }
    int posixFadvise(int fd, off_t offset, off_t length, int advice) override
    {
        return m_target.posixFadvise(fd, offset, length, advice);
    }
    ssize_t copyFileRange(int fdIn, off_t* offIn, int fdOut, off_t* offOut, size_t length, unsigned flags) override
    {
        return m_target.copyFileRange(fdIn, offIn, fdOut, offOut, length, flags);
    }
    int renameat2(int oldDirfd, const char* oldPath, int newDirfd, const char* newPath, unsigned flags) override
    {
        return m_target.renameat2(oldDirfd, oldPath, newDirfd, newPath, flags);
    }
    int linkat(int oldDirfd, const char* oldPath, int newDirfd, const char* newPath, int flags) override
    {
        return m_target.linkat(oldDirfd, oldPath, newDirfd, newPath, flags);
    }
    int unlinkat(int dirfd, const char* path, int flags) override { return m_target.unlinkat(dirfd, path, flags); }
    int mkdirat(int dirfd, const char* path, mode_t mode) override { return m_target.mkdirat(dirfd, path, mode); }
    int access(const char* path, int mode) override { return m_target.access(path, mode); }
    DIR* fdopendir(int fd) override { return m_target.fdopendir(fd); }
    struct dirent* readdir(DIR* directory) override { return m_target.readdir(directory); }
    int closedir(DIR* directory) override { return m_target.closedir(directory); }
    ssize_t getxattr(const char* path, const char* name, void* value, size_t size) override
    {
        return m_target.getxattr(path, name, value, size);
    }
    int setxattr(const char* path, const char* name, const void* value, size_t size, int flags) override
    {
        return m_target.setxattr(path, name, value, size, flags);
    }
    int removexattr(const char* path, const char* name) override { return m_target.removexattr(path, name); }
    char* realpath(const char* path, char* resolved) override { return m_target.realpath(path, resolved); }
    int fstatfs(int fd, struct ::statfs* result) override { return m_target.fstatfs(fd, result); }
    int inotifyInit1(int flags) override { return m_target.inotifyInit1(flags); }
    int inotifyAddWatch(int fd, const char* path, unsigned mask) override
    {
        return m_target.inotifyAddWatch(fd, path, mask);
    }
    int inotifyRmWatch(int fd, int watch) override { return m_target.inotifyRmWatch(fd, watch); }

protected:
    FileSystem& target() { return m_target; }

private:
    FileSystem& m_target;
};

// Closes a descriptor on scope exit; -1 means none. Errors while closing are ignored.
class UniqueFd {
public:
    UniqueFd() = default;
    UniqueFd(FileSystem& fs, int fd) : m_fs(&fs), m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fs(other.m_fs), m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fs = other.m_fs;
            m_fd = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset()
    {
        if (m_fd >= 0 && m_fs)
            m_fs->close(m_fd);
        m_fd = -1;
    }

private:
    FileSystem* m_fs = nullptr;
    int m_fd = -1;
};

// Writes all `size` bytes through `fs`, retrying short writes and EINTR. Returns 0, or
// the errno of the failure; a write of nothing (some FUSE and network mounts) is EIO,
// never a reason to try again.
int writeAll(FileSystem& fs, int fd, const void* data, size_t size);

// errno values by which a file system says it does not support a rename flag.
inline bool isUnsupportedRenameFlag(int error)
{
    return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace kestrane::platform
