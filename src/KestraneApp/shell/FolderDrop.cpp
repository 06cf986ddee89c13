/*
 * Tests each dropped URL in its own pool task and brings the result back to this object's thread,
 * where the folder is announced and then opened.
 */
#include "shell/FolderDrop.h"

#include "library/LibraryModel.h"
#include "navigator/FolderText.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <system_error>

namespace kestrane::app {

namespace {

std::optional<std::filesystem::path> directoryOf(const QUrl& url)
{
    const std::optional<std::filesystem::path> path = folderFromUrl(url);
    std::error_code error;
    if (!path || !std::filesystem::is_directory(*path, error) || error)
        return std::nullopt;
    return path;
}

} // namespace

FolderDrop::FolderDrop(QObject* parent) : QObject(parent) {}

void FolderDrop::setLibrary(LibraryModel* library)
{
    m_library = library;
    emit libraryChanged();
}

bool FolderDrop::openDroppedFolders(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        // With this as context, the continuation is dropped if the object is destroyed first.
        QtConcurrent::run(directoryOf, url).then(this, [this](std::optional<std::filesystem::path> folder) {
            if (!folder || !m_library)
                return;
            emit folderOpening(folderText(*folder));
            // Tested again because a slot connected to folderOpening runs in between and may clear
            // the library.
            if (m_library)
                m_library->open(*folder);
        });
    }
    return !urls.isEmpty();
}

} // namespace kestrane::app
