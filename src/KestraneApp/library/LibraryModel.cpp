/*
 * Puts the model's state behind setters that store a value, emit its signal and then start the
 * follow-up work that depends on it. Input from QML arrives as texts, dates or row numbers and is
 * turned into typed values here before it reaches the typed setters and commands. Filter and order
 * setters end in a refilter, while setters of what the rows display refresh the visible list
 * model. Follow-up work comes after the store because it reads the members, not the argument.
 */
#include "library/LibraryModel.h"

#include "library/VisiblePhotosModel.h"
#include "navigator/FolderText.h"
#include "previews/PreviewService.h"

#include <QDateTime>
#include <QTimeZone>

namespace kestrane::app {

// A linear search keeps the folders in the order of their first start; starting a recorded folder
// again changes nothing.
void FolderAccessService::start(const PhotoID& folder)
{
    if (std::find(m_scopes.begin(), m_scopes.end(), folder) == m_scopes.end())
        m_scopes.push_back(folder);
}

// ---- published state ---------------------------------------------------------------------------

#define KESTRANE_PUBLISH(field, signal) \
    do {                                \
        field = std::move(value);       \
        emit signal();                  \
    } while (false)

// The macro moves the argument into the member, so code after it must read the member. The signal
// is emitted synchronously: directly connected handlers finish before the setter's follow-up work
// begins.
void LibraryModel::setIsPreparing(bool value) { KESTRANE_PUBLISH(m_isPreparing, isPreparingChanged); }
void LibraryModel::setPreparationCancelled(bool value) { KESTRANE_PUBLISH(m_preparationCancelled, preparationCancelledChanged); }
void LibraryModel::setPreparationDone(int value) { KESTRANE_PUBLISH(m_preparationDone, preparationDoneChanged); }
void LibraryModel::setPreparationTotal(int value) { KESTRANE_PUBLISH(m_preparationTotal, preparationTotalChanged); }
void LibraryModel::setCaptureDates(PhotoTable<double> value) { KESTRANE_PUBLISH(m_captureDates, captureDatesChanged); }
void LibraryModel::setTimeEnabled(bool value) { KESTRANE_PUBLISH(m_timeEnabled, timeEnabledChanged); applyFilter(); }
// Each end of the range refilters by itself, so setting both runs two passes, the first with the
// new start and the old end.
void LibraryModel::setTimeFrom(double value) { KESTRANE_PUBLISH(m_timeFrom, timeFromChanged); applyFilter(); }
void LibraryModel::setTimeTo(double value) { KESTRANE_PUBLISH(m_timeTo, timeToChanged); applyFilter(); }
// Replaces the list alone: m_items, m_indices and the visible photos stay as they were until other
// code updates them.
void LibraryModel::setPhotos(QList<PhotoItem> value) { KESTRANE_PUBLISH(m_photos, photosChanged); }
// Rows are synced after the list is stored. The position signal follows because the selected photo
// may now stand elsewhere although m_selectedID did not change. m_indices is not rebuilt here, so
// the caller has to keep it in step with the list.
void LibraryModel::setVisiblePhotos(QList<PhotoItem> value)
{
    KESTRANE_PUBLISH(m_visiblePhotos, visiblePhotosChanged);
    m_visibleModel->syncRows();
    emit selectedPositionChanged();
}
void LibraryModel::setMarks(PhotoTable<SessionMark> value)
{
    KESTRANE_PUBLISH(m_marks, marksChanged);
    m_visibleModel->refreshMarks();
}
void LibraryModel::setSelectedID(std::optional<PhotoID> value)
{
    KESTRANE_PUBLISH(m_selectedID, selectedIDChanged);
    m_visibleModel->refreshSelection();
    emit selectedPositionChanged();
}
// Only publishes the folder; it starts no scan and leaves the tabs alone.
void LibraryModel::setFolder(std::optional<PhotoID> value) { KESTRANE_PUBLISH(m_folder, folderChanged); }
void LibraryModel::setIsScanning(bool value) { KESTRANE_PUBLISH(m_isScanning, isScanningChanged); }
void LibraryModel::setStatus(QString value) { KESTRANE_PUBLISH(m_status, statusChanged); }
void LibraryModel::setPreview(SharedPreview value) { KESTRANE_PUBLISH(m_preview, previewChanged); }
void LibraryModel::setPreviewError(std::optional<QString> value) { KESTRANE_PUBLISH(m_previewError, previewErrorChanged); }
void LibraryModel::setPreviewLoading(bool value) { KESTRANE_PUBLISH(m_previewLoading, previewLoadingChanged); }
void LibraryModel::setTabs(std::vector<PhotoID> value) { KESTRANE_PUBLISH(m_tabs, tabsChanged); }
void LibraryModel::setPhotoOrder(PhotoOrder value) { KESTRANE_PUBLISH(m_photoOrder, photoOrderChanged); applyFilter(); }
void LibraryModel::setDescending(bool value) { KESTRANE_PUBLISH(m_descending, descendingChanged); applyFilter(); }
void LibraryModel::setPreparationStatus(QString value) { KESTRANE_PUBLISH(m_preparationStatus, preparationStatusChanged); }
void LibraryModel::setDisplayedID(std::optional<PhotoID> value) { KESTRANE_PUBLISH(m_displayedID, displayedIDChanged); }
void LibraryModel::setShowSheet(bool value) { KESTRANE_PUBLISH(m_showSheet, showSheetChanged); }
// The set is independent of m_selectedID: neither setter adjusts the other, so code that changes
// the selection must update both. No position signal is needed, since the position follows
// m_selectedID alone.
void LibraryModel::setSelectedIDs(PhotoSet value)
{
    KESTRANE_PUBLISH(m_selectedIDs, selectedIDsChanged);
    m_visibleModel->refreshSelection();
}
void LibraryModel::setPreviewRequest(int value) { KESTRANE_PUBLISH(m_previewRequest, previewRequestChanged); }
void LibraryModel::setFocusEnabled(bool value) { KESTRANE_PUBLISH(m_focusEnabled, focusEnabledChanged); }
void LibraryModel::setFocusBlue(bool value) { KESTRANE_PUBLISH(m_focusBlue, focusBlueChanged); }
void LibraryModel::setFocusSensitivity(double value) { KESTRANE_PUBLISH(m_focusSensitivity, focusSensitivityChanged); }
// Stores the zoom without loading a preview. previewDimension() derives its size from this member:
// 0 gives 2560, and 0.5 gives 8192.
void LibraryModel::setZoomValue(double value) { KESTRANE_PUBLISH(m_zoom, zoomChanged); }
void LibraryModel::setMetadataLoading(bool value) { KESTRANE_PUBLISH(m_metadataLoading, metadataLoadingChanged); }
void LibraryModel::setIsSaving(bool value) { KESTRANE_PUBLISH(m_isSaving, isSavingChanged); }
// Writing false only publishes the flag; this setter does not stop the delay timer or a running
// save.
void LibraryModel::setAutoSave(bool value)
{
    KESTRANE_PUBLISH(m_autoSave, autoSaveChanged);
    if (m_autoSave)
        savePending();
}
// Rows are refreshed here as well as in setMarks() because changeSelectedMarks() has m_dirty moved
// out while setMarks() runs; this later refresh finds both tables back in place.
void LibraryModel::setDirty(PhotoTable<XMPPatch> value)
{
    KESTRANE_PUBLISH(m_dirty, dirtyChanged);
    m_visibleModel->refreshMarks();
}
void LibraryModel::setSnapshots(PhotoTable<XMPSnapshot> value) { KESTRANE_PUBLISH(m_snapshots, snapshotsChanged); }
void LibraryModel::setMetadataErrors(PhotoTable<QString> value) { KESTRANE_PUBLISH(m_metadataErrors, metadataErrorsChanged); }
void LibraryModel::setConflictURL(std::optional<PhotoID> value) { KESTRANE_PUBLISH(m_conflictURL, conflictURLChanged); }
void LibraryModel::setTransferPlan(std::optional<TransferPlan> value) { KESTRANE_PUBLISH(m_transferPlan, transferPlanChanged); }
void LibraryModel::setTransferBusy(bool value) { KESTRANE_PUBLISH(m_transferBusy, transferBusyChanged); }
void LibraryModel::setMetadataStatus(QString value) { KESTRANE_PUBLISH(m_metadataStatus, metadataStatusChanged); }
void LibraryModel::setMinimumRating(int value) { KESTRANE_PUBLISH(m_minimumRating, minimumRatingChanged); applyFilter(); }
void LibraryModel::setLabelFilter(std::optional<SessionLabel> value) { KESTRANE_PUBLISH(m_labelFilter, labelFilterChanged); applyFilter(); }
void LibraryModel::setSearch(QString value) { KESTRANE_PUBLISH(m_search, searchChanged); applyFilter(); }
void LibraryModel::setFolderError(std::optional<QString> value) { KESTRANE_PUBLISH(m_folderError, folderErrorChanged); }

#undef KESTRANE_PUBLISH

// Uses find, so asking about an unmarked photo adds no entry to the table.
SessionMark LibraryModel::markOf(const PhotoID& photo) const
{
    const auto found = m_marks.find(photo);
    return found == m_marks.end() ? SessionMark{} : found->second;
}

// ---- computed ------------------------------------------------------------------------------------

std::optional<PhotoItem> LibraryModel::selectedPhoto() const
{
    if (!m_selectedID)
        return std::nullopt;
    const auto found = m_items.find(*m_selectedID);
    if (found == m_items.end())
        return std::nullopt;
    return found->second;
}

// The position comes from m_indices, which is stored apart from the visible list, so it is checked
// against the current list size. An index of 7 with five visible photos yields no position, which
// QML reads as -1.
std::optional<int> LibraryModel::selectedPosition() const
{
    if (!m_selectedID)
        return std::nullopt;
    const auto found = m_indices.find(*m_selectedID);
    if (found == m_indices.end() || found->second < 0 || found->second >= m_visiblePhotos.size())
        return std::nullopt;
    return found->second;
}

// ---- QML views of the typed state ----------------------------------------------------------------

namespace {

// For display only: bytes that are not valid UTF-8 are replaced in the text, so it cannot reliably
// be turned back into a PhotoID.
QString displayPath(const std::optional<PhotoID>& path)
{
    return path ? QString::fromStdString(path->string()) : QString();
}

QDateTime utcDate(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), QTimeZone::utc());
}

} // namespace

QDateTime LibraryModel::timeFromDate() const { return utcDate(m_timeFrom); }
// The instant counts, not the clock reading: 02:00 on 1 January 1970 at UTC+2 gives 0 seconds.
void LibraryModel::setTimeFromDate(const QDateTime& value) { setTimeFrom(double(value.toMSecsSinceEpoch()) / 1000.0); }
QDateTime LibraryModel::timeToDate() const { return utcDate(m_timeTo); }
void LibraryModel::setTimeToDate(const QDateTime& value) { setTimeTo(double(value.toMSecsSinceEpoch()) / 1000.0); }
QObject* LibraryModel::visibleModelObject() const { return m_visibleModel.get(); }
QString LibraryModel::selectedIDText() const { return displayPath(m_selectedID); }
QString LibraryModel::displayedIDText() const { return displayPath(m_displayedID); }
QString LibraryModel::conflictURLText() const { return displayPath(m_conflictURL); }

// Keeps the order of m_tabs, so a text's index is the one openTab() and closeTabAt() expect.
QStringList LibraryModel::tabTexts() const
{
    QStringList texts;
    for (const PhotoID& tab : m_tabs)
        texts.append(folderText(tab)); // compared with `folder`, which is a folder text too
    return texts;
}

// An unknown text is ignored without a signal or a refilter.
void LibraryModel::setPhotoOrderText(const QString& text)
{
    if (const auto order = photoOrderFromRawValue(text))
        setPhotoOrder(*order);
}

QString LibraryModel::labelFilterText() const
{
    return m_labelFilter ? rawValue(*m_labelFilter) : QString();
}

// Unlike the order text, an unknown label is not ignored: it clears the filter just as an empty
// text does, and the refilter runs either way.
void LibraryModel::setLabelFilterText(const QString& text)
{
    setLabelFilter(text.isEmpty() ? std::nullopt : sessionLabelFromRawValue(text));
}

void LibraryModel::setFolderErrorText(const QString& text)
{
    setFolderError(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

void LibraryModel::openTab(int index)
{
    // With three tabs, 0 to 2 are accepted, while -1 and 3 do nothing. The sign is tested before
    // the cast, which would turn -1 into a huge unsigned number.
    if (index >= 0 && std::size_t(index) < m_tabs.size())
        open(m_tabs[std::size_t(index)]);
}

void LibraryModel::closeTabAt(int index)
{
    if (index >= 0 && std::size_t(index) < m_tabs.size())
        closeTab(m_tabs[std::size_t(index)]);
}

// The row is resolved against the list as it is now, so a row taken before a refilter may name
// another photo.
void LibraryModel::selectRow(int row)
{
    if (row >= 0 && row < m_visiblePhotos.size())
        select(m_visiblePhotos.at(row).url);
}

// The modifiers are ClickModifier bits: 1 is Shift, 2 is command, and 3 means both.
void LibraryModel::selectClickRow(int row, unsigned modifiers)
{
    if (row >= 0 && row < m_visiblePhotos.size())
        selectClick(m_visiblePhotos.at(row).url, modifiers);
}

// A recognised label goes to every selected photo that no transfer holds, through
// changeSelectedMarks(); an unknown one leaves all marks as they are.
void LibraryModel::setLabelText(const QString& rawLabel)
{
    if (const auto label = sessionLabelFromRawValue(rawLabel))
        setLabel(*label);
}

void LibraryModel::chooseTransferText(const QString& rawKind)
{
    if (const auto kind = transferKindFromRawValue(rawKind))
        chooseTransfer(*kind);
}

// Unknown action names end here, so run() receives only valid ActionID values.
void LibraryModel::runAction(const QString& rawAction)
{
    if (const auto action = actionIDFromRawValue(rawAction))
        run(*action);
}

} // namespace kestrane::app
