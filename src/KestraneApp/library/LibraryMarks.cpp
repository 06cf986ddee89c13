// The culling marks: ratings and colour labels of the selected photos. Every photo keeps its mark
// for the session; a NEF photo's change also becomes a pending XMP edit holding only the fields
// the user changed, with a fresh edit version that tells a running save pass it was overtaken.
// A photo that a running copy or move carries keeps its mark until the transfer ends.
#include "library/LibraryModel.h"

#include "library/LibraryXmpTexts.h"

namespace kestrane::app {

void LibraryModel::setRating(int rating)
{
    changeSelectedMarks(std::clamp(rating, 0, 5), std::nullopt);
}

void LibraryModel::setLabel(SessionLabel label)
{
    changeSelectedMarks(std::nullopt, label);
}

void LibraryModel::clearSelectedMarks()
{
    changeSelectedMarks(0, SessionLabel::none);
}

void LibraryModel::changeSelectedMarks(std::optional<int> rating, std::optional<SessionLabel> label)
{
    if (gateClosed())
        return;
    if (!m_selectedIDs.empty()) {
        // Moved out and back in: one notification per table, and no copy of either.
        PhotoTable<SessionMark> marks = std::move(m_marks);
        PhotoTable<XMPPatch> dirty = std::move(m_dirty);
        bool nefChanged = false;
        bool held = false;
        for (const PhotoID& photo : m_selectedIDs) {
            if (heldByTransfer(photo)) {
                held = true;
                continue;
            }
            SessionMark& mark = marks[photo];
            if (rating)
                mark.rating = *rating;
            if (label)
                mark.label = *label;
            if (!isNefPhoto(photo))
                continue;
            XMPPatch& edit = dirty[photo];
            if (rating)
                edit.rating = *rating;
            if (label)
                edit.label = xmpLabelText(*label);
            m_editVersions[photo] = QUuid::createUuid();
            nefChanged = true;
        }
        setMarks(std::move(marks));
        if (nefChanged)
            setDirty(std::move(dirty));
        else
            m_dirty = std::move(dirty);
        if (held)
            setFolderError(transferBusyText);
    }
    applyFilter();
    scheduleSave();
}

} // namespace kestrane::app
