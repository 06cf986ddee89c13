/*
 * Presents the library's visible photos as a flat list for Qt views. It keeps its own copy of the
 * rows, replaced by syncRows(), but reads marks, selection and focus from the library whenever a
 * view asks. Changes to those therefore need refreshMarks() or refreshSelection() to make views
 * ask again.
 */
#include "library/VisiblePhotosModel.h"

#include "library/LibraryModel.h"

#include <QString>

namespace kestrane::app {

VisiblePhotosModel::VisiblePhotosModel(const LibraryModel& library, QObject* parent)
    : QAbstractListModel(parent), m_library(library)
{
}

int VisiblePhotosModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

const PhotoItem* VisiblePhotosModel::photoAt(int row) const
{
    // The pointer leads into the row copy, so it must not be kept past the next syncRows().
    return row >= 0 && row < m_rows.size() ? &m_rows.at(row) : nullptr;
}

QVariant VisiblePhotosModel::data(const QModelIndex& index, int role) const
{
    const PhotoItem* photo = photoAt(index.row());
    if (!photo || index.parent().isValid())
        return {};
    switch (role) {
    case NameRole: return photo->name();
    case UrlRole: return QString::fromStdString(photo->url.string());
    case RatingRole: return m_library.markOf(photo->url).rating;
    case LabelRole: return rawValue(m_library.markOf(photo->url).label);
    case SelectedRole: return m_library.selectedIDs().contains(photo->url);
    case FocusedRole: return m_library.selectedID() == photo->url;
    case DirtyRole: return m_library.dirty().contains(photo->url);
    case PreviewKeyRole: return QString::fromStdString(photo->cacheKey(0));
    default: return {};
    }
}

QHash<int, QByteArray> VisiblePhotosModel::roleNames() const
{
    return {{NameRole, "name"},         {UrlRole, "url"},         {RatingRole, "rating"},
            {LabelRole, "label"},       {SelectedRole, "selected"}, {FocusedRole, "focused"},
            {DirtyRole, "dirty"},       {PreviewKeyRole, "previewKey"}};
}

void VisiblePhotosModel::syncRows()
{
    // Equal lists skip the reset, which would make views drop their state.
    if (m_rows == m_library.visiblePhotos())
        return;
    // The rows change strictly between the begin and end calls, as Qt requires of a model reset.
    beginResetModel();
    m_rows = m_library.visiblePhotos();
    endResetModel();
}

void VisiblePhotosModel::refreshMarks()
{
    // With no rows there is no valid first or last index to announce.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {RatingRole, LabelRole, DirtyRole});
}

void VisiblePhotosModel::refreshSelection()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole, FocusedRole});
}

} // namespace kestrane::app
