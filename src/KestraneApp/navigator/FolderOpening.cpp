#include "navigator/FolderOpening.h"

#include "records/Paths.h"

namespace kestrane::app {

QString FolderOpening::folderPathText() const
{
    const auto& current = folder();
    return current ? displayPath(*current) : QString();
}

void FolderOpening::openPath(const QString& folder)
{
    const std::filesystem::path path(folder.toStdString());
    if (!path.is_absolute())
        return;
    open(standardizedPath(path));
}

} // namespace kestrane::app
