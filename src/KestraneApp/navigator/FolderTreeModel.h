// FolderTreeModel: the rows of one section of the folder sidebar, flattened
// into a list model so that the sidebar draws the tree with one flat list of
// row delegates instead of recursive views.
//
// Sources:
//   - locations: the navigator's roots in the navigator's order, each followed,
//     while it is expanded, by its listed sub-folders (again in the navigator's
//     order, recursively). A folder that is expanded but was never listed has
//     no child rows.
//   - openFolder: the same tree under one root, the `folder` path (name: its
//     last path component); no row while `folder` is empty.
//   - favorites / recent: the navigator's favourite or recent folders, one row
//     each at depth 0, in the stored order (never sorted, never expanded).
// A row carries everything its delegate shows (roles below); delegates bind
// to roles only. The rows follow every change of the navigator (expansion,
// listings, errors, order, selection, labels): a change that keeps the row
// sequence updates the rows in place; any other change replaces the rows
// between the unchanged first and last ones, so an expansion inserts exactly
// its child rows and a collapse removes them.
//
// Main thread only. Without a navigator the model is empty. The navigator must
// outlive the model or be reset first (the pointer is guarded and cleared when
// the navigator goes away).
#pragma once

#include "navigator/NavigatorModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <vector>

namespace kestrane::app {

class FolderTreeModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrane::app::NavigatorModel* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)
    Q_PROPERTY(Source source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum class Source { Locations, OpenFolder, Favorites, Recent };
    Q_ENUM(Source)

    enum Role {
        PathRole = Qt::UserRole + 1, // the folder's standardized path, as its folder text (FolderText.h)
        NameRole,                    // shown name
        DepthRole,                   // 0 for a root or list entry
        IndentRole,                  // depth × 12 logical pixels
        IconRole,                    // the picture: "drive" for a tree root, "folder" otherwise
        ExpandedRole,
        LoadingRole,                 // expanded and being listed
        ErrorRole,                   // expanded and the last listing failed: its text; else ""
        SelectedRole,                // the navigator's selected folder
        LabelRole,                   // Finder label number shown as a dot: 1 to 7, 0 = no dot
        LabelColorRole,              // the dot's colour
        LabelTagsRole,               // the dot's tooltip: the folder's tags joined with ", "
    };

    static constexpr int indentPerLevel = 12;

    explicit FolderTreeModel(QObject* parent = nullptr);
    ~FolderTreeModel() override;

    NavigatorModel* navigator() const { return m_navigator.data(); }
    void setNavigator(NavigatorModel* navigator);
    Source source() const { return m_source; }
    void setSource(Source source);
    QString folder() const { return m_folder; }
    void setFolder(const QString& folder);
    int count() const { return static_cast<int>(m_rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The folder one level up from the absolute `folder` (standardized first);
    // the parent of "/" is "/". "" for anything that is not an absolute path.
    Q_INVOKABLE static QString parentFolder(const QString& folder);

signals:
    void navigatorChanged();
    void sourceChanged();
    void folderChanged();
    void countChanged();

private:
    struct Row {
        std::filesystem::path path;
        QString name;
        int depth = 0;
        bool operator==(const Row&) const = default;
    };

    std::vector<Row> buildRows() const;
    void appendTree(std::vector<Row>& rows, const DirectoryEntry& entry, int depth,
                    std::set<std::filesystem::path>& onPath) const;
    void rebuild();
    void refresh(const QList<int>& roles);

    QPointer<NavigatorModel> m_navigator;
    Source m_source = Source::Locations;
    QString m_folder;
    std::vector<Row> m_rows;
};

} // namespace kestrane::app
