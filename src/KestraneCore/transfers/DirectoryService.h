// DirectoryService: lists the sub-folders of a folder and creates folders.
//
// Serves the folder navigator. A serialized service: every call runs on the
// service's own worker thread, one at a time, so a listing and a folder
// creation never overlap; callers get a QFuture. It holds no state between
// calls (no cache of listings), never touches files and never follows symbolic
// links into the tree. Every file-system call goes through platform::FileSystem.
#pragma once

#include "records/PhotoItem.h"
#include "records/Result.h"
#include "platform/SerialExecutor.h"

#include <QFuture>
#include <QString>

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

namespace platform { class FileSystem; }

// One folder as the navigator shows it.
struct DirectoryEntry {
    std::filesystem::path url; // as listed: the parent as given plus the name, not standardized
    QString name;              // last path component of url
    double created = distantPast; // seconds since 1970; the distant past when the file system has no birth time

    const std::filesystem::path& id() const { return url; }
};

// The entry names of one folder, one level deep, in readdir order ("." and ".."
// never; names starting with "." only when includeHidden). Names that are not
// valid UTF-8 are kept. A SystemError naming the folder when it cannot be read.
Result<std::vector<std::string>> listFolderNames(platform::FileSystem& fs, const std::filesystem::path& folder,
                                                 bool includeHidden);
// The same for `folder` just opened as `fd` (O_RDONLY | O_DIRECTORY); closes `fd`
// in every case.
Result<std::vector<std::string>> listOpenFolderNames(platform::FileSystem& fs, int fd,
                                                     const std::filesystem::path& folder, bool includeHidden);

class DirectoryService {
public:
    DirectoryService();
    // `fs` must outlive the service.
    explicit DirectoryService(platform::FileSystem& fs);
    DirectoryService(const DirectoryService&) = delete;
    DirectoryService& operator=(const DirectoryService&) = delete;

    // The visible sub-folders of `folder` (hidden entries, links and non-folders
    // left out), in the Finder-like name order; ties keep listing order. The
    // system's error when the folder or any one entry cannot be read: there is
    // no partial result. Checks `stop` before each entry.
    QFuture<Result<std::vector<DirectoryEntry>>> children(std::filesystem::path folder, std::stop_token stop = {});

    // Creates `name` inside `parent` (mode 0755, never replacing anything) and
    // returns its location. WorkflowError::invalid for a bad name,
    // WorkflowError::io with the system's text when mkdir fails.
    QFuture<Result<std::filesystem::path>> createFolder(std::filesystem::path parent, QString name);

    // The bodies of the two calls, run synchronously on the calling thread.
    static Result<std::vector<DirectoryEntry>> listChildren(platform::FileSystem& fs, const std::filesystem::path& folder,
                                                            std::stop_token stop = {});
    static Result<std::filesystem::path> makeFolder(platform::FileSystem& fs, const std::filesystem::path& parent,
                                                    const QString& name);

private:
    platform::FileSystem& m_fs;
    platform::SerialExecutor m_executor;
};

} // namespace kestrane
