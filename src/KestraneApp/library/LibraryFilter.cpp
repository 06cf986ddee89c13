// The refilter: the folder's photos through the rating, label, name and capture-time filters into
// the visible list, in the chosen order, with the position table and the selection repair.
#include "library/LibraryModel.h"

#include "library/VisiblePhotosModel.h"
#include "records/PhotoFilter.h"

#include <algorithm>

namespace kestrane::app {

namespace {

// What the comparator reads of one kept photo, looked up once per refilter instead of once per
// comparison. `rank` is the photo's place in `photos`, which is kept in the one photo order.
struct SortKey {
    int rank = 0;
    bool dated = false;
    double captured = 0;
    double created = 0;
    std::int64_t size = 0;
};

// Whether a comes before b in `order`, ascending; ties fall back to the photo order.
bool ascendingBefore(PhotoOrder order, const SortKey& a, const SortKey& b)
{
    switch (order) {
    case PhotoOrder::captureDate:
        if (a.captured != b.captured)
            return a.captured < b.captured;
        break;
    case PhotoOrder::name: break;
    case PhotoOrder::creationDate:
        if (a.created != b.created)
            return a.created < b.created;
        break;
    case PhotoOrder::size:
        if (a.size != b.size)
            return a.size < b.size;
        break;
    }
    return a.rank < b.rank;
}

} // namespace

void LibraryModel::clearVisiblePhotos(bool holdPosition)
{
    if (holdPosition) {
        if (const auto position = selectedPosition())
            m_heldPosition = *position;
    }
    m_indices.clear();
    setVisiblePhotos({});
}

void LibraryModel::applyFilter()
{
    if (m_restoringTab || m_isPreparing || m_preparationCancelled)
        return;

    int previous = 0;
    if (const auto position = selectedPosition())
        previous = *position;
    else if (m_heldPosition)
        previous = *m_heldPosition;
    m_heldPosition.reset();

    const PhotoFilter filter{m_minimumRating, m_labelFilter, m_search};
    // Capture times are looked up only when the window or the order reads them.
    const bool readsCaptureTimes = m_timeEnabled || m_photoOrder == PhotoOrder::captureDate;
    std::vector<SortKey> kept;
    kept.reserve(std::size_t(m_photos.size()));
    for (qsizetype i = 0; i < m_photos.size(); ++i) {
        const PhotoItem& photo = m_photos.at(i);
        const auto mark = m_marks.find(photo.url);
        if (!filter.includes(photo, mark == m_marks.end() ? SessionMark{} : mark->second))
            continue;
        SortKey key{int(i), false, 0.0, photo.created, photo.byteSize};
        if (readsCaptureTimes) {
            const auto captured = m_captureDates.find(photo.url);
            key.dated = captured != m_captureDates.end();
            key.captured = key.dated ? captured->second : 0.0;
            if (m_timeEnabled && (!key.dated || key.captured < m_timeFrom || key.captured > m_timeTo))
                continue;
        }
        kept.push_back(key);
    }

    const PhotoOrder order = m_photoOrder;
    const bool descending = m_descending;
    std::stable_sort(kept.begin(), kept.end(), [order, descending](const SortKey& a, const SortKey& b) {
        // Undated photos come after dated ones in both directions.
        if (order == PhotoOrder::captureDate && a.dated != b.dated)
            return a.dated;
        const bool before = ascendingBefore(order, a, b);
        return descending ? (a.rank != b.rank && !before) : before;
    });

    QList<PhotoItem> visible;
    visible.reserve(qsizetype(kept.size()));
    for (const SortKey& key : kept)
        visible.append(m_photos.at(key.rank));

    m_indices.clear();
    m_indices.reserve(kept.size());
    for (qsizetype i = 0; i < visible.size(); ++i)
        m_indices.emplace(visible.at(i).url.native(), int(i));
    setVisiblePhotos(std::move(visible));

    PhotoSet selection;
    for (const PhotoID& id : m_selectedIDs)
        if (m_indices.contains(id))
            selection.insert(id);
    setSelectedIDs(std::move(selection));

    if (!m_selectedID || !m_indices.contains(*m_selectedID)) {
        std::optional<PhotoID> target;
        if (!m_visiblePhotos.isEmpty())
            target = m_visiblePhotos.at(std::min<qsizetype>(previous, m_visiblePhotos.size() - 1)).url;
        if (target != m_selectedID)
            select(target);
    }
}

} // namespace kestrane::app
