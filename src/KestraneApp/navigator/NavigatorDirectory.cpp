/*
 * Adapts DirectoryService to the NavigatorDirectory interface: each call moves its arguments on
 * and returns the service's own future, so results, errors and cancellation reach the navigator
 * unaltered. The two factories differ only in how the service is built, by default or over a given
 * file system.
 */
#include "navigator/NavigatorDirectory.h"

namespace kestrane::app {

namespace {

class ServiceDirectory final : public NavigatorDirectory {
public:
    ServiceDirectory() = default;
    explicit ServiceDirectory(platform::FileSystem& fs) : m_service(fs) {}

    QFuture<Result<std::vector<DirectoryEntry>>> children(std::filesystem::path folder, std::stop_token stop) override
    {
        return m_service.children(std::move(folder), std::move(stop));
    }
    QFuture<Result<std::filesystem::path>> createFolder(std::filesystem::path parent, QString name) override
    {
        return m_service.createFolder(std::move(parent), std::move(name));
    }

private:
    DirectoryService m_service;
};

} // namespace

std::unique_ptr<NavigatorDirectory> makeNavigatorDirectory()
{
    return std::make_unique<ServiceDirectory>();
}

std::unique_ptr<NavigatorDirectory> makeNavigatorDirectory(platform::FileSystem& fs)
{
    return std::make_unique<ServiceDirectory>(fs);
}

} // namespace kestrane::app
