// NavigatorLocations: where the roots of the locations tree come from.
//
// The home folder and the mounted volumes, asked afresh at every call (no
// cache). systemLocations() gives the real ones: QDir::homePath() and
// QStorageInfo::mountedVolumes(). Which volumes the tree shows is decided by
// isVisibleVolume(): "/" and mounts under /media/, /run/media/ and /mnt/, the
// places where removable and user-mounted disks appear; every other mount
// (/proc, /sys, /boot, snap and container mounts...) counts as hidden. Tests
// substitute their own. Main thread only.
#pragma once

#include <QString>

#include <filesystem>
#include <vector>

namespace kestrane::app {

struct MountedVolume {
    std::filesystem::path mountPoint;
    QString name; // the file system's label; empty when it has none
};

class NavigatorLocations {
public:
    virtual ~NavigatorLocations() = default;
    virtual std::filesystem::path homeFolder() = 0;
    // Every mounted volume, hidden ones included, in the system's order.
    virtual std::vector<MountedVolume> mountedVolumes() = 0;
};

NavigatorLocations& systemLocations();

// Whether a volume mounted at `mountPoint` (a standardized path) is shown.
bool isVisibleVolume(const std::filesystem::path& mountPoint);

} // namespace kestrane::app
