/*
 * Turns the open folder into text for QML, and text from QML into a path handed to open().
 */
#include "navigator/FolderOpening.h"

#include "navigator/FolderText.h"

namespace kestrane::app {

QString FolderOpening::folderPathText() const
{
    const auto& current = folder();
    return current ? folderText(*current) : QString();
}

void FolderOpening::openPath(const QString& folder)
{
    if (auto path = folderFromText(folder))
        open(*path);
}

} // namespace kestrane::app
