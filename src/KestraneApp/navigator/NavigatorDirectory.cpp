#include "navigator/NavigatorDirectory.h"

namespace kestrane::app {

namespace {

class ServiceDirectory final : public NavigatorDirectory {
public:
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

} // namespace kestrane::app
