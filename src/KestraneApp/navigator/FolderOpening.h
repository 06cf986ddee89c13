// FolderOpening: what the folder navigator needs of the library model.
//
// The navigator's views show which folder is open and open folders, nothing
// more; they hold an object of this interface (never own it), so that they can
// be built and tested against a fake before and apart from the library model,
// which implements it by deriving from this class instead of QObject. Main
// thread only.
//
// Contract for implementers:
// - folder(): the standardized path of the folder open in the current tab;
//   nullopt while no folder is open. Call folderChanged() after every write of
//   it, also of an equal value.
// - open(path): does nothing while a copy or move is planned or running, or
//   when standardizedPath(path) already is folder(); otherwise opens that
//   standardized path in a tab of its own (adding the tab when none shows it)
//   and records it as the most recent folder through NavigatorModel::record().
//   Throws nothing and reports its problems itself.
// QML reads `folder` (the path as its folder text, FolderText.h; "" when none)
// and calls openPath(text).
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>

#include <filesystem>
#include <optional>

namespace kestrane::app {

class FolderOpening : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Implemented by the library model")
    Q_PROPERTY(QString folder READ folderPathText NOTIFY folderChanged)

public:
    using QObject::QObject;

    virtual const std::optional<std::filesystem::path>& folder() const = 0;
    virtual void open(const std::filesystem::path& url) = 0;

    QString folderPathText() const;
    // Opens the folder whose folder text is `folder` (absolute), standardized;
    // ignores anything else (an empty or relative text).
    Q_INVOKABLE void openPath(const QString& folder);

signals:
    void folderChanged();
};

} // namespace kestrane::app
