// FolderDrop: the folder drop of a photo window. Each dropped URL is tested off the main thread
// (is it a local directory?); each directory is then opened in a tab on the main thread, in the
// order the tests complete. Files, non-local URLs and entries that cannot be inspected are
// ignored without a message.
//
// Main thread only, apart from the directory test. A drop whose test completes after this
// object or the model is gone opens nothing.
#pragma once

#include "library/LibraryModel.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {

class FolderDrop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrane::app::LibraryModel* library READ library WRITE setLibrary NOTIFY libraryChanged)

public:
    explicit FolderDrop(QObject* parent = nullptr);

    LibraryModel* library() const { return m_library; }
    void setLibrary(LibraryModel* library);

    // Starts the tests of `urls`; true when at least one item was dropped.
    Q_INVOKABLE bool openDroppedFolders(const QList<QUrl>& urls);

signals:
    void libraryChanged();
    // A dropped directory (its folder text), emitted just before the model opens it.
    void folderOpening(const QString& path);

private:
    QPointer<LibraryModel> m_library;
};

} // namespace kestrane::app
