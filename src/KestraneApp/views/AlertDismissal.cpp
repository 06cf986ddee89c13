/*
 * Both methods test that the property holds a value before comparing it, so an empty one is never
 * dereferenced, and a mismatch leaves the model untouched.
 */
#include "views/AlertDismissal.h"

namespace kestrane::app {

void AlertDismissal::dismissFolderError(LibraryModel* library, const QString& shownText) const
{
    if (library && library->folderError() && *library->folderError() == shownText)
        library->setFolderError(std::nullopt);
}

void AlertDismissal::dismissConflict(LibraryModel* library, const QString& shownPath) const
{
    if (library && library->conflictURL() && library->conflictURLText() == shownPath)
        library->setConflictURL(std::nullopt);
}

} // namespace kestrane::app
