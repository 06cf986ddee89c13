// ExtendedAttributes: the seam through which folder tags are read and written.
//
// The calls mirror the Linux ones one to one: they return what the call returns
// and leave the failure in errno. Attributes are only ever reached through
// descriptors: the caller opens the path with O_PATH | O_NOFOLLOW (a symbolic
// link yields a descriptor of the link itself, never of its target), checks its
// type with fstat, and only then opens the object itself relative to that
// descriptor (openat "."), so the object whose type was checked is the object
// that is read or written, even when the path is swapped in between. Production
// code uses ExtendedAttributes::real(); tests derive from
// ExtendedAttributesWrapper and make one call fail with a chosen errno (a file
// system without user attributes answers ENOTSUP) or edit the disk in between.
// Implementations must be thread-safe: the real one holds no state.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace kestrane::platform {

class ExtendedAttributes {
public:
    virtual ~ExtendedAttributes() = default;

    // The process-wide real calls.
    static ExtendedAttributes& real();

    virtual int open(const char* path, int flags) = 0;
    virtual int openat(int dirfd, const char* path, int flags) = 0;
    virtual int fstat(int fd, struct stat* result) = 0;
    virtual int close(int fd) = 0;
    virtual ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) = 0;
    virtual int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) = 0;
    virtual int fremovexattr(int fd, const char* name) = 0;
};

// Forwards every call to a target; tests override the calls they disturb.
class ExtendedAttributesWrapper : public ExtendedAttributes {
public:
    explicit ExtendedAttributesWrapper(ExtendedAttributes& target = ExtendedAttributes::real()) : m_target(target) {}

    int open(const char* path, int flags) override { return m_target.open(path, flags); }
    int openat(int dirfd, const char* path, int flags) override { return m_target.openat(dirfd, path, flags); }
    int fstat(int fd, struct stat* result) override { return m_target.fstat(fd, result); }
    int close(int fd) override { return m_target.close(fd); }
    ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) override
    {
        return m_target.fgetxattr(fd, name, value, size);
    }
    int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) override
    {
        return m_target.fsetxattr(fd, name, value, size, flags);
    }
    int fremovexattr(int fd, const char* name) override { return m_target.fremovexattr(fd, name); }

protected:
    ExtendedAttributes& target() { return m_target; }

private:
    ExtendedAttributes& m_target;
};

} // namespace kestrane::platform
