// VisiblePhotosModel: the library model's visible photos as a list model for the contact sheet and
// the filmstrips. Rows are the visible photos in order; delegates bind to the roles, which change
// through dataChanged when marks, selection or pending edits change. The model resets only when the
// list itself really changes, so that an equal refilter keeps the grid's scroll position and its
// loaded cells. Main thread only.
#pragma once

#include "records/PhotoItem.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace kestrane::app {

class LibraryModel;

class VisiblePhotosModel final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the library model")

public:
    enum Role {
        NameRole = Qt::UserRole + 1, // file name, extension included
        UrlRole,                     // display path
        RatingRole,                  // 0...5
        LabelRole,                   // SessionLabel raw value ("none", "red", ...)
        SelectedRole,                // in the multi-selection
        FocusedRole,                 // the focused photo
        DirtyRole,                   // has a pending XMP edit
        PreviewKeyRole,              // changes whenever the file version changes
    };
    Q_ENUM(Role)

    explicit VisiblePhotosModel(const LibraryModel& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const PhotoItem* photoAt(int row) const;

    // Takes the library's visible list; resets only when it differs from the rows shown.
    void syncRows();
    // The roles that follow marks, selection and pending edits changed for some rows.
    void refreshMarks();
    void refreshSelection();

private:
    const LibraryModel& m_library;
    QList<PhotoItem> m_rows;
};

} // namespace kestrane::app
