#include "navigator/FolderOpening.h"

#include "records/Paths.h"

namespace kestrane {

QString FolderOpening::folderText() const
{
    const auto folder = currentFolder();
    return folder ? displayPath(*folder) : QString();
}

void FolderOpening::open(const QString& folder)
{
    const std::filesystem::path path(folder.toStdString());
    if (!path.is_absolute())
        return;
    openFolder(standardizedPath(path));
}

} // namespace kestrane
