/*
 * Stands in for a directory service whose answers arrive late: each request stores a started
 * promise in call order and returns its future, which stays open until a test completes it by
 * index. Destruction completes the leftovers, so that nobody waits on them forever. The other
 * fakes answer at once: attribute calls fail, and the library signals only when its folder
 * changes.
 */
#include "NavigatorFakes.h"

#include "records/Paths.h"

#include <algorithm>
#include <cerrno>

namespace kestrane::testing {

NavigatorFakeDirectory::~NavigatorFakeDirectory()
{
    for (Listing& listing : listings)
        if (!listing.finished) {
            listing.promise->addResult(CancellationError{});
            listing.promise->finish();
        }
    for (Creation& creation : creations)
        if (!creation.finished) {
            creation.promise->addResult(CancellationError{});
            creation.promise->finish();
        }
}

QFuture<Result<std::vector<DirectoryEntry>>> NavigatorFakeDirectory::children(std::filesystem::path folder,
                                                                              std::stop_token stop)
{
    auto promise = std::make_shared<QPromise<Result<std::vector<DirectoryEntry>>>>();
    promise->start();
    // The stored entry shares the promise, which must outlive this call: destroying an unfinished
    // QPromise cancels its future without a result.
    listings.push_back({std::move(folder), std::move(stop), promise});
    return promise->future();
}

QFuture<Result<std::filesystem::path>> NavigatorFakeDirectory::createFolder(std::filesystem::path parent, QString name)
{
    auto promise = std::make_shared<QPromise<Result<std::filesystem::path>>>();
    promise->start();
    creations.push_back({std::move(parent), std::move(name), promise});
    return promise->future();
}

void NavigatorFakeDirectory::finishListing(std::size_t index, Result<std::vector<DirectoryEntry>> result)
{
    // The index counts calls from zero, and at() throws for one that has not been made. The result
    // has to be added before finish(), since a finished promise takes no more results.
    Listing& listing = listings.at(index);
    listing.promise->addResult(std::move(result));
    listing.promise->finish();
    listing.finished = true;
}

void NavigatorFakeDirectory::finishCreation(std::size_t index, Result<std::filesystem::path> result)
{
    Creation& creation = creations.at(index);
    creation.promise->addResult(std::move(result));
    creation.promise->finish();
    creation.finished = true;
}

std::size_t NavigatorFakeDirectory::listingsOf(const std::filesystem::path& folder) const
{
    return static_cast<std::size_t>(
        std::count_if(listings.begin(), listings.end(), [&](const Listing& l) { return l.folder == folder; }));
}

ssize_t NavigatorNoUserAttributes::fgetxattr(int, const char*, void*, size_t)
{
    // Returning -1 with the reason in errno is the convention of the system calls of the same
    // name.
    errno = ENOTSUP;
    return -1;
}

int NavigatorNoUserAttributes::fsetxattr(int, const char*, const void*, size_t, int)
{
    errno = ENOTSUP;
    return -1;
}

int NavigatorNoUserAttributes::fremovexattr(int, const char*)
{
    errno = ENOTSUP;
    return -1;
}

void NavigatorFakeLibrary::open(const std::filesystem::path& url)
{
    // Paths that standardize to the same folder count as one, so reopening it adds nothing to the
    // record and emits nothing.
    const std::filesystem::path standardized = standardizedPath(url);
    if (current == standardized)
        return;
    // The new folder is stored before the signal, so a slot that calls folder() already sees it.
    current = standardized;
    opened.push_back(standardized);
    emit folderChanged();
}

DirectoryEntry navigatorEntry(const std::filesystem::path& url, double created)
{
    DirectoryEntry entry;
    entry.url = url;
    entry.name = displayName(url);
    entry.created = created;
    return entry;
}

} // namespace kestrane::testing
