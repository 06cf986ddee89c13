// PathRecordingFileSystem: a forwarding file system that remembers which path
// each open descriptor belongs to, so that fault-injecting test seams can
// decide by file name what to disturb in calls that only take a descriptor
// (write, fsync, posix_fadvise). Thread-safe.
#pragma once

#include "platform/FileSystem.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace kestrane::testing {

class PathRecordingFileSystem : public platform::FileSystemWrapper {
public:
    int open(const char* path, int flags, mode_t mode = 0) override
    {
        const int fd = FileSystemWrapper::open(path, flags, mode);
        if (fd >= 0) {
            std::lock_guard lock(m_pathsLock);
            m_paths[fd] = path;
        }
        return fd;
    }
    int close(int fd) override
    {
        {
            std::lock_guard lock(m_pathsLock);
            m_paths.erase(fd);
        }
        return FileSystemWrapper::close(fd);
    }

protected:
    // The path `fd` was opened with; empty for descriptors opened elsewhere.
    std::filesystem::path pathOf(int fd)
    {
        std::lock_guard lock(m_pathsLock);
        auto it = m_paths.find(fd);
        return it == m_paths.end() ? std::filesystem::path() : it->second;
    }

private:
    std::mutex m_pathsLock;
    std::map<int, std::filesystem::path> m_paths;
};

} // namespace kestrane::testing
