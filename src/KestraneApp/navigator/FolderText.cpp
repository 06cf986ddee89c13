#include "navigator/FolderText.h"

#include "records/Paths.h"

namespace kestrane::app {

std::optional<std::filesystem::path> folderFromText(const QString& text)
{
    const std::filesystem::path path(text.toStdString());
    if (!path.is_absolute())
        return std::nullopt;
    return standardizedPath(path);
}

QString folderTitle(const std::filesystem::path& folder)
{
    return folder.has_filename() ? displayName(folder) : displayPath(folder);
}

} // namespace kestrane::app
