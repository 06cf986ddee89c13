// NavigatorDirectory: what the navigator asks of the directory service.
//
// The navigator model lists and creates folders only through this interface,
// so that its tests can hand out futures and complete them in any order, late,
// or after the model is gone. makeNavigatorDirectory() gives the real one: a
// DirectoryService (one worker thread, one request at a time) owned by the
// returned object, whose destructor waits for the request that is running.
// Futures are always finished with a value, never cancelled: a cancelled
// listing ends with a CancellationError.
#pragma once

#include "records/Result.h"
#include "transfers/DirectoryService.h"

#include <QFuture>
#include <QString>

#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

namespace kestrane::app {

class NavigatorDirectory {
public:
    virtual ~NavigatorDirectory() = default;

    // The visible sub-folders of `folder` in name order (DirectoryService::children).
    virtual QFuture<Result<std::vector<DirectoryEntry>>> children(std::filesystem::path folder,
                                                                  std::stop_token stop) = 0;
    // Creates `name` in `parent` and gives its location (DirectoryService::createFolder).
    virtual QFuture<Result<std::filesystem::path>> createFolder(std::filesystem::path parent, QString name) = 0;
};

std::unique_ptr<NavigatorDirectory> makeNavigatorDirectory();
// The same over another file system (tests: a slow or failing one); `fs` must outlive it.
std::unique_ptr<NavigatorDirectory> makeNavigatorDirectory(platform::FileSystem& fs);

} // namespace kestrane::app
