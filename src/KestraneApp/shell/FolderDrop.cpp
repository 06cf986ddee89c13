#include "shell/FolderDrop.h"

#include "library/LibraryModel.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <system_error>

namespace kestrane::app {

namespace {

std::optional<std::filesystem::path> directoryOf(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const std::filesystem::path path = url.toLocalFile().toStdString();
    std::error_code error;
    if (!std::filesystem::is_directory(path, error) || error)
        return std::nullopt;
    return path.lexically_normal();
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
        QtConcurrent::run(directoryOf, url).then(this, [this](std::optional<std::filesystem::path> folder) {
            if (!folder || !m_library)
                return;
            std::filesystem::path path = *folder;
            if (path.has_filename() == false && path.has_parent_path())
                path = path.parent_path(); // a trailing separator names the same folder
            emit folderOpening(QString::fromStdString(path.string()));
            if (m_library)
                m_library->open(path);
        });
    }
    return !urls.isEmpty();
}

} // namespace kestrane::app
