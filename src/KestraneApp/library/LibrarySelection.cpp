// Selection: the focused photo, the multi-selection and the anchor of shift-click ranges.
#include "library/LibraryModel.h"

#include <algorithm>

namespace kestrane::app {

// Collapses the multi-selection to the one target, or empties it for nothing, and makes the target
// the new anchor. The anchor is copied before the target is moved from.
void LibraryModel::select(std::optional<PhotoID> target)
{
    setSelectedIDs(target ? PhotoSet{*target} : PhotoSet());
    m_selectionAnchor = target;
    setSelectedID(std::move(target));
    loadPreview();
}

void LibraryModel::selectClick(const PhotoID& photo, unsigned modifiers)
{
    if (modifiers & clickShift) {
        const auto anchor = m_selectionAnchor ? m_indices.find(*m_selectionAnchor) : m_indices.end();
        const auto clicked = m_indices.find(photo);
        if (anchor != m_indices.end() && clicked != m_indices.end()) {
            const qsizetype last = m_visiblePhotos.size() - 1;
            // Anchor at position 7 and click at 3 give low 3 and high 7, so five photos are added,
            // whichever end was clicked first.
            const qsizetype low = std::clamp<qsizetype>(std::min(anchor->second, clicked->second), 0, last);
            const qsizetype high = std::clamp<qsizetype>(std::max(anchor->second, clicked->second), 0, last);
            // The range joins what was already selected, and the anchor stays put, so a further
            // shift-click measures from the same photo.
            PhotoSet selection = m_selectedIDs;
            for (qsizetype i = low; i <= high; ++i)
                selection.insert(m_visiblePhotos.at(i).url);
            setSelectedIDs(std::move(selection));
            setSelectedID(photo);
            loadPreview();
            return;
        }
    }
    if (modifiers & clickCommand) {
        PhotoSet selection = m_selectedIDs;
        // An erase count of zero means the photo was not selected, so it is added. Focus and
        // anchor move to it even when it was just deselected.
        if (!selection.erase(photo))
            selection.insert(photo);
        setSelectedIDs(std::move(selection));
        setSelectedID(photo);
        m_selectionAnchor = photo;
        loadPreview();
        return;
    }
    select(photo);
}

void LibraryModel::move(int step)
{
    if (gateClosed() || m_visiblePhotos.isEmpty())
        return;
    const qsizetype from = selectedPosition().value_or(0);
    // Steps past either end stop at the first or last photo. Without a current position, counting
    // starts from 0, so a step of 1 lands on position 1.
    const qsizetype target = std::clamp<qsizetype>(from + step, 0, m_visiblePhotos.size() - 1);
    select(m_visiblePhotos.at(target).url);
}

void LibraryModel::selectAll()
{
    // Focus and anchor keep their values; just the set changes.
    PhotoSet selection;
    selection.reserve(std::size_t(m_visiblePhotos.size()));
    for (const PhotoItem& photo : m_visiblePhotos)
        selection.insert(photo.url);
    setSelectedIDs(std::move(selection));
}

} // namespace kestrane::app
