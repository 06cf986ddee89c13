/*
 * Reads the home folder and the mounts from Qt at each call and, apart from that, decides by path
 * alone which mounts are shown.
 */
#include "navigator/NavigatorLocations.h"

#include <QDir>
#include <QStorageInfo>

#include <string_view>

namespace kestrane::app {

namespace {

class SystemLocations final : public NavigatorLocations {
public:
    std::filesystem::path homeFolder() override { return std::filesystem::path(QDir::homePath().toStdString()); }

    std::vector<MountedVolume> mountedVolumes() override
    {
        std::vector<MountedVolume> volumes;
        const QList<QStorageInfo> mounted = QStorageInfo::mountedVolumes();
        for (const QStorageInfo& volume : mounted) {
            if (!volume.isValid())
                continue;
            volumes.push_back({std::filesystem::path(volume.rootPath().toStdString()), volume.name()});
        }
        return volumes;
    }
};

} // namespace

NavigatorLocations& systemLocations()
{
    // Built on the first call and kept until the program ends, so a model may hold the reference.
    static SystemLocations locations;
    return locations;
}

bool isVisibleVolume(const std::filesystem::path& mountPoint)
{
    const std::string& path = mountPoint.native();
    if (path == "/")
        return true;
    // The trailing slash keeps "/mntdata" out, and the size test asks for something after the
    // prefix: "/mnt/disk" passes, "/mnt/" does not.
    for (const std::string_view prefix : {std::string_view("/media/"), std::string_view("/run/media/"),
                                          std::string_view("/mnt/")})
        if (path.size() > prefix.size() && std::string_view(path).substr(0, prefix.size()) == prefix)
            return true;
    return false;
}

} // namespace kestrane::app
