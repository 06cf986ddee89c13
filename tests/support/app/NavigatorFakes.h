#pragma once
// Fakes for the navigator model's tests (and the navigator views' later): a directory service whose
// futures the test completes in any order, fixed home folder and volumes, an attribute seam of a
// file system without user attributes, and a library model that only records what it is asked to
// open.
#include "navigator/FolderOpening.h"
#include "navigator/NavigatorDirectory.h"
#include "navigator/NavigatorLocations.h"
#include "platform/ExtendedAttributes.h"

#include <QPromise>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kestrane::testing {

// Every call is kept, in call order, with its promise; the test finishes them. What is still
// pending when the fake goes away (with its model) is finished with a cancellation, as the real
// service finishes a stopped listing.
class NavigatorFakeDirectory final : public app::NavigatorDirectory {
public:
    struct Listing {
        std::filesystem::path folder;
        std::stop_token stop;
        std::shared_ptr<QPromise<Result<std::vector<DirectoryEntry>>>> promise;
        bool finished = false;
    };
    struct Creation {
        std::filesystem::path parent;
        QString name;
        std::shared_ptr<QPromise<Result<std::filesystem::path>>> promise;
        bool finished = false;
    };

    ~NavigatorFakeDirectory() override;

    QFuture<Result<std::vector<DirectoryEntry>>> children(std::filesystem::path folder, std::stop_token stop) override;
    QFuture<Result<std::filesystem::path>> createFolder(std::filesystem::path parent, QString name) override;

    void finishListing(std::size_t index, Result<std::vector<DirectoryEntry>> result);
    void finishCreation(std::size_t index, Result<std::filesystem::path> result);
    // How many listings of `folder` were asked for.
    std::size_t listingsOf(const std::filesystem::path& folder) const;

    std::vector<Listing> listings;
    std::vector<Creation> creations;
};

class NavigatorFakeLocations final : public app::NavigatorLocations {
public:
    std::filesystem::path homeFolder() override { return home; }
    std::vector<app::MountedVolume> mountedVolumes() override { return volumes; }

    std::filesystem::path home = "/home/ana";
    std::vector<app::MountedVolume> volumes;
};

// A file system that has no user attributes: reads find none, writes are refused.
class NavigatorNoUserAttributes final : public platform::ExtendedAttributesWrapper {
public:
    ssize_t fgetxattr(int, const char*, void*, size_t) override;
    int fsetxattr(int, const char*, const void*, size_t, int) override;
    int fremovexattr(int, const char*) override;
};

// Opens what it is asked to, as the library model does, minus the tabs and the scan.
class NavigatorFakeLibrary final : public app::FolderOpening {
public:
    using app::FolderOpening::FolderOpening;
    const std::optional<std::filesystem::path>& folder() const override { return current; }
    void open(const std::filesystem::path& url) override;

    std::optional<std::filesystem::path> current;
    std::vector<std::filesystem::path> opened;
};

DirectoryEntry navigatorEntry(const std::filesystem::path& url, double created = distantPast);

} // namespace kestrane::testing
