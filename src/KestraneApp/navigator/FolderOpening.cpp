#include "navigator/FolderOpening.h"

#include "navigator/FolderText.h"
#include "records/Paths.h"

namespace kestrane::app {

QString FolderOpening::folderPathText() const
{
    const auto& current = folder();
    return current ? displayPath(*current) : QString();
}

void FolderOpening::openPath(const QString& folder)
{
    if (auto path = folderFromText(folder))
        open(*path);
}

} // namespace kestrane::app
