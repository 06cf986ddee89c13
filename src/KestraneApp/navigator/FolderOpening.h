// FolderOpening: what the folder navigator needs of the library model.
//
// The navigator's views show which folder is open and open folders, nothing
// more; they hold an object of this interface (never own it), so that they can
// be built and tested against a fake before and apart from the library model,
// which implements it. Main thread only.
//
// Contract for implementers:
// - currentFolder(): the standardized path of the folder open in the current
//   tab; nullopt while no folder is open. Emit folderChanged() after every
//   change.
// - openFolder(path): does nothing while a copy or move is planned or running,
//   or when standardizedPath(path) already is the current folder; otherwise
//   opens that standardized path in a tab of its own (adding the tab when none
//   shows it) and records it as the most recent folder through
//   NavigatorModel::record(). Throws nothing and reports its problems itself.
// QML reads `folder` (the path as text, "" when none) and calls open(text).
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <optional>

namespace kestrane {

class FolderOpening : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lo implementa el modelo de la biblioteca")
    Q_PROPERTY(QString folder READ folderText NOTIFY folderChanged)

public:
    using QObject::QObject;

    virtual std::optional<std::filesystem::path> currentFolder() const = 0;
    virtual void openFolder(const std::filesystem::path& folder) = 0;

    QString folderText() const;
    // Opens the folder whose absolute path is `folder`, standardized; ignores
    // anything else (an empty or relative text).
    Q_INVOKABLE void open(const QString& folder);

signals:
    void folderChanged();
};

} // namespace kestrane
