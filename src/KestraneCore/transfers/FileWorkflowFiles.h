// File primitives of the transfer code, private to FileWorkflow*.cpp.
//
// Each takes the platform::FileSystem seam and reports failure as a value.
#pragma once

#include "records/Result.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

struct statx;

namespace kestrane {

namespace platform { class FileSystem; }

namespace transfer {

WorkflowError plainFilesOnly();

// platform::writeAll() as a result: every byte written to `fd`, the open file
// `path`, or a SystemError naming it.
VoidResult writeAll(platform::FileSystem& fs, int fd, const std::filesystem::path& path, const char* data,
                    size_t size);

// statx of `path` itself (links not followed), or a SystemError naming it.
Result<struct ::statx> entryProperties(platform::FileSystem& fs, const std::filesystem::path& path, unsigned mask);

// realpath(3) through the seam; a SystemError naming `path` on failure.
Result<std::filesystem::path> resolvedPath(platform::FileSystem& fs, const std::filesystem::path& path);

// Digests of `files`, computed on a few threads; result i belongs to files[i].
// A requested stop turns the digests not yet begun into cancellations.
std::vector<Result<std::string>> digestAll(platform::FileSystem& fs, const std::vector<std::filesystem::path>& files,
                                           std::stop_token stop = {});

// Copies a plain file to a new file (never over an existing entry) with the
// source's permission bits and modification time, syncs the copy and drops its
// cached pages so that a later read comes from the device. A system failure
// names the source when reading it failed, the target otherwise.
VoidResult copyToNewFile(platform::FileSystem& fs, const std::filesystem::path& source,
                         const std::filesystem::path& target);

// Renames without ever replacing: renameat2(RENAME_NOREPLACE), or link() +
// unlink() where the file system refuses the flag. 0 or the errno.
int exclusiveRename(platform::FileSystem& fs, const std::filesystem::path& from, const std::filesystem::path& to);

// fsync of a folder after renames into it; a SystemError naming the folder.
VoidResult syncFolder(platform::FileSystem& fs, const std::filesystem::path& folder);

// Removes the plain files of `folder` and then the folder; failures ignored.
void removeFlatFolder(platform::FileSystem& fs, const std::filesystem::path& folder);

} // namespace transfer
} // namespace kestrane
