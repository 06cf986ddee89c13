// SidebarListModel: the folder sidebar's one scrolling list, so that a view
// creates items only for the rows on screen, however many folders are listed.
//
// It lays four FolderTreeModels end to end (favourites, open folder,
// locations, recent folders) and puts a heading row before each section:
// "FAVORITOS" and "CARPETA ABIERTA" only while their section has rows,
// "UBICACIONES" and "CARPETAS RECIENTES" always. A section's rows keep every
// role of FolderTreeModel; `kind` tells a heading, a favourite or recent entry
// and a tree row apart, and `section` names the section a row belongs to.
// Heading rows answer the folder roles with empty values of the roles' types.
//
// Insertions, removals and changes of a section are passed on as the same
// narrow changes of this list (a heading appears or goes with the first or
// last row of its section); a reset, move or layout change of a section
// resets this list.
//
// Main thread only. A section model may be unset (no rows) or destroyed (it
// is dropped and the list is reset); the model never owns its sections.
#pragma once

#include "navigator/FolderTreeModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <array>

namespace kestrane::app {

class SidebarListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrane::app::FolderTreeModel* favorites READ favorites WRITE setFavorites NOTIFY sectionsChanged)
    Q_PROPERTY(kestrane::app::FolderTreeModel* openFolder READ openFolder WRITE setOpenFolder NOTIFY sectionsChanged)
    Q_PROPERTY(kestrane::app::FolderTreeModel* locations READ locations WRITE setLocations NOTIFY sectionsChanged)
    Q_PROPERTY(kestrane::app::FolderTreeModel* recent READ recent WRITE setRecent NOTIFY sectionsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KindRole = FolderTreeModel::LabelTagsRole + 1, // "heading", "entry" or "tree"
        SectionRole,                                   // "favorites", "openFolder", "locations", "recent"
        TitleRole,                                     // a heading's text; "" on other rows
    };
    enum Section { Favorites, OpenFolder, Locations, Recent };

    explicit SidebarListModel(QObject* parent = nullptr);
    ~SidebarListModel() override;

    FolderTreeModel* favorites() const { return section(Favorites); }
    void setFavorites(FolderTreeModel* model) { setSection(Favorites, model); }
    FolderTreeModel* openFolder() const { return section(OpenFolder); }
    void setOpenFolder(FolderTreeModel* model) { setSection(OpenFolder, model); }
    FolderTreeModel* locations() const { return section(Locations); }
    void setLocations(FolderTreeModel* model) { setSection(Locations, model); }
    FolderTreeModel* recent() const { return section(Recent); }
    void setRecent(FolderTreeModel* model) { setSection(Recent, model); }

    int count() const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sectionsChanged();
    void countChanged();

private:
    static constexpr int sectionCount = 4;

    FolderTreeModel* section(int which) const { return m_sections[static_cast<std::size_t>(which)].data(); }
    void setSection(int which, FolderTreeModel* model);
    int sourceRows(int which) const;
    bool headingShown(int which) const;
    // The list row of a section's first row (its heading, when shown).
    int sectionStart(int which) const;
    int sectionSize(int which) const;
    void connectSection(int which);
    void resetAll();

    std::array<QPointer<FolderTreeModel>, sectionCount> m_sections;
};

} // namespace kestrane::app
