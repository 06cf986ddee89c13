// Folder tabs: opening a folder, remembering and restoring the view state of each folder left,
// re-reading the current folder and closing a tab (after its pending edits are saved).
#include "library/LibraryModel.h"

#include "library/VisiblePhotosModel.h"
#include "records/Paths.h"

#include <QCoroTimer>
#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace kestrane::app {

namespace {

// Serves both as the window title and as the label of the accept button.
const QString openFolderTitle = QStringLiteral("Abrir carpeta");
const QString openFolderMessage =
    QStringLiteral("Abre una carpeta de fotos. Editar los metadatos no modifica los originales NEF.");
const QString closeRefusal =
    QStringLiteral("Guarda o resuelve los cambios XMP pendientes antes de cerrar la pestaña.");
const QString noTabStatus = QStringLiteral("Abre una carpeta con doble clic para empezar.");

} // namespace

// Gives local time encoded as if it were UTC: at 12:00 UTC in a zone two hours ahead, the result
// reads as 14:00 UTC. The offset is looked up for that same instant, so daylight saving is
// respected.
double LibraryModel::wallClockNow() const
{
    const double now = m_services.clock ? m_services.clock() : double(QDateTime::currentSecsSinceEpoch());
    return now + QDateTime::fromSecsSinceEpoch(qint64(now)).offsetFromUtc();
}

void LibraryModel::open(const std::filesystem::path& rawUrl)
{
    if (m_transferBusy)
        return;
    const PhotoID url = standardizedPath(rawUrl);
    // Opening the current folder again does nothing; reload() is the way to read it anew.
    if (m_folder == url)
        return;
    // Must come first, while the fields still describe the folder being left; the setters below
    // overwrite them.
    rememberTab();
    if (m_services.previews)
        m_services.previews->clearCache();
    stopScan();
    // A folder that already has a tab keeps its place; a new one goes to the end.
    if (std::find(m_tabs.begin(), m_tabs.end(), url) == m_tabs.end()) {
        std::vector<PhotoID> tabs = m_tabs;
        tabs.push_back(url);
        setTabs(std::move(tabs));
    }
    recordRecentFolder(url);
    m_access.start(url);
    setFolder(url);
    setFolderError(std::nullopt);

    // Stays raised while the view fields are replaced one by one, and is lowered before
    // applyFilter(), which then sees the complete set.
    m_restoringTab = true;
    const auto found = m_tabStates.find(url);
    // A copy, so the restore does not depend on the map entry staying unchanged while the setters
    // run.
    const std::optional<FolderTabState> saved =
        found == m_tabStates.end() ? std::nullopt : std::optional<FolderTabState>(found->second);
    setPhotos(saved ? saved->photos : QList<PhotoItem>());
    m_items.clear();
    m_items.reserve(std::size_t(m_photos.size()));
    for (const PhotoItem& photo : m_photos)
        m_items.emplace(photo.url, photo);
    // The old folder's positions mean nothing here: the refilter starts from position 0.
    m_heldPosition.reset();
    clearVisiblePhotos(false);
    setSelectedID(saved ? saved->selected : std::nullopt);
    setSelectedIDs(saved ? saved->selection : PhotoSet());
    setMinimumRating(saved ? saved->rating : 0);
    setLabelFilter(saved ? saved->label : std::nullopt);
    setSearch(saved ? saved->search : QString());
    setPhotoOrder(saved ? saved->order : PhotoOrder::name);
    setDescending(saved ? saved->descending : false);
    setTimeEnabled(saved ? saved->timeEnabled : false);
    setTimeFrom(saved ? saved->timeFrom : 0.0);
    // A folder with no saved state gets a range from 0 up to the present, in the same local-as-UTC
    // form that wallClockNow() gives.
    setTimeTo(saved ? saved->timeTo : wallClockNow());
    setPreparationCancelled(false);
    setPreview(nullptr);
    setDisplayedID(std::nullopt);
    m_restoringTab = false;

    applyFilter();
    loadPreview();
    // A folder whose scan had finished is shown from memory. Otherwise the remembered photos
    // appear at once and the scan starts again from the beginning.
    if (saved && saved->complete) {
        setStatus(QString::number(m_photos.size()) + QStringLiteral(" fotos • RAW sin modificar"));
        setPreparationStatus(QStringLiteral("Vista previa directa • caché temporal"));
    } else {
        beginScan(url);
    }
}

void LibraryModel::rememberTab()
{
    if (!m_folder)
        return;
    FolderTabState state;
    state.photos = m_photos;
    state.selected = m_selectedID;
    state.selection = m_selectedIDs;
    state.rating = m_minimumRating;
    state.label = m_labelFilter;
    state.search = m_search;
    state.order = m_photoOrder;
    state.descending = m_descending;
    state.timeEnabled = m_timeEnabled;
    state.timeFrom = m_timeFrom;
    state.timeTo = m_timeTo;
    // A scan stopped before its end leaves the folder locked (`preparationCancelled`), so these
    // flags hold only for a folder whose scan reached its end.
    state.complete = !m_isPreparing && !m_preparationCancelled && !m_isScanning && !m_metadataLoading && !m_folderError;
    // Replaces what an earlier visit stored for this folder.
    m_tabStates[*m_folder] = std::move(state);
}

void LibraryModel::chooseFolder()
{
    if (!m_services.chooser)
        return;
    // The chooser is called here, before the job starts; the job merely waits for its answer.
    chooseFolderJob(m_services.chooser->chooseFolder(FolderChoice{openFolderTitle, openFolderMessage, openFolderTitle, false}));
}

QCoro::Task<> LibraryModel::chooseFolderJob(QFuture<std::optional<std::filesystem::path>> choice)
{
    QPointer<LibraryModel> self(this);
    // Suspends once even for a zero delay, so the rest runs from the event loop after the caller
    // has returned.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const auto chosen = co_await settled(std::move(choice));
    // Covers the model destroyed during the wait, a future that ended without a result, a
    // cancelled dialog and an empty path.
    if (!self || !chosen || !*chosen || (*chosen)->empty())
        co_return;
    open(**chosen);
}

void LibraryModel::reload()
{
    if (!m_folder)
        return;
    // Copied before the scan is stopped, so the path handed to beginScan() does not depend on the
    // member. Filters and selection are not touched here.
    const PhotoID folder = *m_folder;
    stopScan();
    if (m_services.previews)
        m_services.previews->clearCache();
    beginScan(folder);
}

void LibraryModel::closeTab(const std::filesystem::path& url)
{
    if (m_transferBusy)
        return;
    closeTabJob(standardizedPath(url));
}

// Compares the direct parent alone: an unsaved /a/b/x.nef blocks closing /a/b but not /a.
bool LibraryModel::hasBlockingEdit(const PhotoID& folder) const
{
    return std::any_of(m_dirty.begin(), m_dirty.end(),
                       [&](const auto& entry) { return entry.first.parent_path() == folder; });
}

QCoro::Task<> LibraryModel::closeTabJob(PhotoID url)
{
    QPointer<LibraryModel> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // closeTab() tested this before the suspension, and a transfer may have begun since.
    if (!self || m_transferBusy)
        co_return;
    if (hasBlockingEdit(url)) {
        co_await performSave();
        if (!self)
            co_return;
        // Edits still pending after the save keep the tab open, with the reason shown as the
        // folder error.
        if (hasBlockingEdit(url)) {
            setFolderError(closeRefusal);
            co_return;
        }
    }
    // A copy or move may have started while the save ran: leave every tab as it is then.
    if (m_transferBusy)
        co_return;
    // Looked up after the waits, because the tabs may have changed meanwhile; a tab already gone
    // ends the job.
    const auto position = std::find(m_tabs.begin(), m_tabs.end(), url);
    if (position == m_tabs.end())
        co_return;
    const std::size_t index = std::size_t(position - m_tabs.begin());
    std::vector<PhotoID> tabs = m_tabs;
    tabs.erase(tabs.begin() + std::ptrdiff_t(index));
    m_tabStates.erase(url);
    setTabs(std::move(tabs));
    // Closing a background tab leaves the displayed folder alone.
    if (m_folder != url)
        co_return;

    stopScan();
    if (m_previewJob) {
        m_previewJob->request_stop();
        m_previewJob.reset();
    }
    // Cleared before open() below: rememberTab() then returns early and does not store the closed
    // folder's state again.
    setFolder(std::nullopt);
    setPhotos({});
    m_heldPosition.reset();
    clearVisiblePhotos(false);
    m_items.clear();
    select(std::nullopt);
    if (m_tabs.empty()) {
        if (m_services.previews)
            m_services.previews->clearCache();
        setStatus(noTabStatus);
    } else {
        // The tab that moved into the closed one's place is opened, or the last one. With A, B, C,
        // closing B at index 1 opens C; closing C at index 2 opens B.
        open(m_tabs[std::min(index, m_tabs.size() - 1)]);
    }
}

} // namespace kestrane::app
