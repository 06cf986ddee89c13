/*
 * Implements the attribute interface by passing each call straight to the system, leaving results
 * and errno untouched, and hands out one shared instance.
 */
#include "platform/ExtendedAttributes.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kestrane::platform {

namespace {

class RealExtendedAttributes final : public ExtendedAttributes {
public:
    // The leading :: is essential in these methods: without it the name would resolve to the
    // member itself and recurse.
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int openat(int dirfd, const char* path, int flags) override { return ::openat(dirfd, path, flags); }
    int fstat(int fd, struct stat* result) override { return ::fstat(fd, result); }
    int close(int fd) override { return ::close(fd); }
    ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) override
    {
        return ::fgetxattr(fd, name, value, size);
    }
    int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) override
    {
        return ::fsetxattr(fd, name, value, size, flags);
    }
    int fremovexattr(int fd, const char* name) override { return ::fremovexattr(fd, name); }
};

} // namespace

ExtendedAttributes& ExtendedAttributes::real()
{
    // Built on the first call, with thread-safe initialisation guaranteed by the language.
    static RealExtendedAttributes instance;
    return instance;
}

} // namespace kestrane::platform
