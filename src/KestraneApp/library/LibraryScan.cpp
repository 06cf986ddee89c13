// The scan job of the open folder: enumeration in batches of directory entries, then the
// preparation in chunks (capture times, sidecar reads, sidecars created for NEFs without one,
// marks taken from the sidecars), and the report that the folder is ready.
#include "library/LibraryModel.h"

#include "library/LibraryXmpTexts.h"
#include "library/VisiblePhotosModel.h"
#include "records/Errors.h"
#include "records/Paths.h"

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

namespace kestrane::app {

namespace {

// Passed to the indexer factory in beginScan; enumeration reports back batch by batch, while
// preparation works through the finished list in the smaller chunks set below.
constexpr int scanBatchSize = 256;
constexpr int preparationChunkSize = 24;

// Which per-photo tables a step of the preparation changed, announced once per table.
struct PreparedTables {
    bool snapshots = false;
    bool errors = false;
    bool marks = false;
};

} // namespace

// A service without this check installed counts every folder as available, so the scan goes ahead.
bool LibraryModel::folderAvailable(const PhotoID& folder) const
{
    return !m_services.folderAvailable || m_services.folderAvailable(folder);
}

// Stopping is only requested, not waited for: a load that finishes later sees its stop token and
// drops its result. Emptying the table lets prefetchNeighbors ask again for the same cache keys.
// The loading flag is left to the caller.
void LibraryModel::cancelPreviewAndPrefetch()
{
    if (m_previewJob) {
        m_previewJob->request_stop();
        m_previewJob.reset();
    }
    for (auto& [key, job] : m_neighbors)
        job.request_stop();
    m_neighbors.clear();
}

void LibraryModel::beginScan(const PhotoID& folder)
{
    // Renewed before anything else, so an older job still suspended finds a different token when
    // it resumes and leaves the new scan's state alone.
    m_generation = QUuid::createUuid();
    setIsPreparing(true);
    setPreparationCancelled(false);
    setIsScanning(true);
    setMetadataLoading(true);
    setPreparationDone(0);
    setPreparationTotal(0);
    setPreparationStatus(QStringLiteral("Leyendo archivos…"));
    cancelPreviewAndPrefetch();
    // The cancelled load never reports back, so its spinner would otherwise stay for ever.
    setPreviewLoading(false);
    clearVisiblePhotos(true);
    setPreview(nullptr);
    setDisplayedID(std::nullopt);
    std::unique_ptr<FolderIndexing> indexer = m_services.indexers(folder, scanBatchSize);
    // A previous job is not stopped here: its token is already stale.
    m_scanJob.emplace();
    // The job takes the folder, token and stop token by value and owns the indexer, so none of
    // them depends on this call's arguments once it suspends.
    scanJob(std::move(indexer), folder, m_generation, m_scanJob->get_token());
}

// Does not renew the generation or stop the job, so the caller must return right after it. Callers
// also confirm that their token is current first; a stale job would otherwise clear the progress
// flags of a newer scan.
void LibraryModel::failScan(const QString& message)
{
    setIsPreparing(false);
    setIsScanning(false);
    setMetadataLoading(false);
    setPreparationCancelled(true);
    setFolderError(message);
}

QCoro::Task<> LibraryModel::scanJob(std::unique_ptr<FolderIndexing> indexer, PhotoID folder, QUuid token,
                                    std::stop_token stop)
{
    // Turns null when the model is destroyed during a suspension, so it has to be tested after a
    // co_await before any member is touched.
    QPointer<LibraryModel> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    // ---- enumeration ----
    QList<PhotoItem> photos;
    for (;;) {
        // The order of the tests matters: m_generation may be read only once self is known to be
        // alive. The indexer belongs to the coroutine, so it can be cancelled even when the model
        // is gone.
        if (!self || stop.stop_requested() || m_generation != token) {
            indexer->cancel();
            co_return;
        }
        const auto batch = co_await settled(indexer->nextBatch(stop));
        if (!batch || batch->cancelled()) {
            indexer->cancel();
            co_return;
        }
        if (!self)
            co_return;
        if (!batch->ok()) {
            if (m_generation == token)
                failScan(describe(batch->error()));
            co_return;
        }
        const ScanSnapshot& snapshot = batch->value();
        // Unfinished snapshots supply only the count shown in the status; the photo list is taken
        // whole from the finished one.
        if (!snapshot.finished) {
            if (stop.stop_requested()) {
                indexer->cancel();
                co_return;
            }
            if (m_generation != token)
                co_return;
            setPreparationStatus(QStringLiteral("Leyendo archivos: ") + QString::number(snapshot.photos.size())
                                 + QStringLiteral("…"));
            continue;
        }
        if (stop.stop_requested() || m_generation != token)
            co_return;
        photos = snapshot.photos;
        break;
    }
    indexer.reset();
    m_items.clear();
    m_items.reserve(std::size_t(photos.size()));
    for (const PhotoItem& photo : photos)
        m_items.emplace(photo.url, photo);
    setPhotos(photos);
    setPreparationTotal(int(photos.size()));

    // ---- preparation ----
    const QString folderMessage = BrowserError::folderUnavailable(displayPath(folder)).errorDescription();
    // With 50 photos the chunks start at 0, 24 and 48 and hold 24, 24 and 2, so the progress goes
    // 24, 48, 50. An empty folder skips the loop and goes straight to completion.
    for (qsizetype start = 0; start < photos.size(); start += preparationChunkSize) {
        if (!self || stop.stop_requested() || m_generation != token)
            co_return;
        // A folder that went away (or became unreadable) ends the scan before anything is written.
        if (!folderAvailable(folder)) {
            failScan(folderMessage);
            co_return;
        }
        const qsizetype size = std::min<qsizetype>(preparationChunkSize, photos.size() - start);
        std::vector<PhotoItem> chunk(photos.begin() + start, photos.begin() + start + size);
        setPreparationStatus(QStringLiteral("Leyendo fechas y preparando XMP…"));

        const auto times = co_await settled(m_services.captureReader->read(chunk, stop));
        if (!self || stop.stop_requested() || m_generation != token)
            co_return;
        for (const PhotoItem& photo : chunk) {
            // The default iterator is only a filler for a missing answer and is never compared,
            // because the next test checks times first. A photo without a time loses its earlier
            // date, so a rescan leaves no outdated one.
            const auto found = times ? times->find(photo.url) : CaptureTimes::const_iterator();
            if (times && found != times->end())
                m_captureDates[photo.url] = found->second;
            else
                m_captureDates.erase(photo.url);
        }
        emit captureDatesChanged();

        // Photos with other extensions get a capture date but no sidecar read, and so no new
        // sidecar or marks from this pass.
        std::vector<std::filesystem::path> nefs;
        for (const PhotoItem& photo : chunk)
            if (lowerExtension(photo.url) == "nef")
                nefs.push_back(photo.url);
        const auto reads = co_await settled(m_services.xmp->readMany(nefs, stop));
        if (!self)
            co_return;
        if (!reads || reads->cancelled())
            co_return;
        std::vector<MetadataReadResult> results;
        if (reads->ok()) {
            results = reads->value();
        } else {
            // The store reports per photo; a failure of the whole call counts for each of them.
            for (const auto& nef : nefs)
                results.push_back(MetadataReadResult{nef, std::nullopt, describe(reads->error())});
        }

        // The loop below edits the tables directly, without their setters, so each exit from it
        // that leaves the model alive must call announce first, or views would miss the changes
        // already made.
        PreparedTables changed;
        const auto announce = [this](const PreparedTables& tables) {
            if (tables.snapshots)
                emit snapshotsChanged();
            if (tables.errors)
                emit metadataErrorsChanged();
            if (tables.marks) {
                emit marksChanged();
                m_visibleModel->refreshMarks();
            }
        };
        for (const MetadataReadResult& result : results) {
            if (stop.stop_requested() || m_generation != token) {
                announce(changed);
                co_return;
            }
            const PhotoID& url = result.url;
            const bool pending = m_dirty.contains(url);
            // A pending edit keeps the snapshot it already has, since performSave hands that one
            // to the store as its basis. A pending edit without a snapshot takes the fresh one,
            // which makes it savable.
            if (!(pending && m_snapshots.contains(url))) {
                if (result.snapshot)
                    m_snapshots[url] = *result.snapshot;
                else
                    m_snapshots.erase(url);
                if (result.error)
                    m_metadataErrors[url] = *result.error;
                else
                    m_metadataErrors.erase(url);
                changed.snapshots = changed.errors = true;
            }
            // A pending edit is newer than the sidecar: its marks must not be overwritten, and its
            // own save will write the file.
            if (pending || !result.snapshot)
                continue;
            XMPSnapshot snapshot = *result.snapshot;
            if (!snapshot.data) {
                // Asked again for each sidecar to create, because earlier saves in this chunk
                // suspended and the folder may have gone since the check at the chunk's start.
                if (!folderAvailable(folder)) {
                    announce(changed);
                    failScan(folderMessage);
                    co_return;
                }
                const auto created = co_await settled(m_services.xmp->save(snapshot, XMPPatch{0, QString()}));
                if (!self)
                    co_return;
                // Recorded even by a job gone stale meanwhile: the sidecar now exists on disk.
                if (created && created->ok()) {
                    // The local copy is replaced too, so the marks below come from the sidecar
                    // just created. If creation fails, the snapshot without data stays in the
                    // table beside the warning, so editCannotBeSaved does not rule the photo out.
                    snapshot = created->value();
                    m_snapshots[url] = snapshot;
                    changed.snapshots = true;
                } else if (created) {
                    m_metadataErrors[url] = describe(created->error());
                    changed.errors = true;
                }
                if (m_generation != token) {
                    announce(changed);
                    co_return;
                }
            }
            // Looked up afresh instead of reusing pending: the user may have marked the photo
            // while its sidecar was being created.
            if (!m_dirty.contains(url)) {
                m_marks[url] = markOfSidecar(snapshot);
                changed.marks = true;
            }
        }
        announce(changed);
        setPreparationDone(int(start + size));
        // Gives the event loop a turn between chunks, so a cancel or a new scan can get in; the
        // checks at the top of the loop then notice it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }

    // ---- completion ----
    if (!self || stop.stop_requested() || m_generation != token)
        co_return;
    // Cleared before the preview is loaded, because prefetchNeighbors does nothing while
    // preparation is on.
    setIsPreparing(false);
    setIsScanning(false);
    setMetadataLoading(false);
    // Counts listed photos that have a warning, not the table's entries, so warnings for photos
    // outside this list do not inflate the number.
    const auto unprepared = std::count_if(m_photos.begin(), m_photos.end(),
                                          [this](const PhotoItem& photo) { return m_metadataErrors.contains(photo.url); });
    setStatus(QString::number(m_photos.size()) + QStringLiteral(" fotos • RAW sin modificar"));
    if (unprepared == 0) {
        setPreparationStatus(QStringLiteral("Carpeta lista"));
    } else {
        setPreparationStatus(QString::number(unprepared) + QStringLiteral(" XMP no disponibles"));
        setFolderError(QStringLiteral("No se pudieron preparar ") + QString::number(unprepared)
                       + QStringLiteral(" archivos XMP. Revisa los avisos de cada foto antes de continuar."));
    }
    applyFilter();
    if (m_selectedID && !m_preview)
        loadPreview();
    // performSave returns at once while metadata is loading, so edits left pending during the scan
    // get their pass from here.
    if (m_autoSave)
        scheduleSave();
}

void LibraryModel::cancelScan()
{
    // Read before stopScan, which clears all three flags. With no scan running, the folder is not
    // locked.
    const bool running = m_isPreparing || m_isScanning || m_metadataLoading;
    stopScan();
    // Half of the folder is read at most: nothing may be filtered, marked or saved from it until
    // it is scanned again.
    if (running)
        lockStoppedFolder();
}

void LibraryModel::lockStoppedFolder()
{
    setPreparationCancelled(true);
    clearVisiblePhotos(true);
    setPreview(nullptr);
}

void LibraryModel::stopScan()
{
    setIsPreparing(false);
    for (auto& [key, job] : m_neighbors)
        job.request_stop();
    m_neighbors.clear();
    setPreparationStatus(QString());
    // Both means of stopping are used: the new token makes the job stale at its next comparison,
    // and the stop request also reaches the reads it is waiting on.
    m_generation = QUuid::createUuid();
    if (m_scanJob) {
        m_scanJob->request_stop();
        m_scanJob.reset();
    }
    // Must come before the flag is cleared. The flag stays set through preparation too, so the
    // message also appears when that phase is stopped.
    if (m_isScanning)
        setStatus(QStringLiteral("Lectura detenida • ") + QString::number(m_photos.size())
                  + QStringLiteral(" fotos encontradas"));
    setIsScanning(false);
    setMetadataLoading(false);
    setPreviewLoading(false);
}

void LibraryModel::cancelPreparation()
{
    stopScan();
    lockStoppedFolder();
    // Set last because stopScan empties this text. Unlike cancelScan, this locks the folder
    // whether or not a scan was running.
    setPreparationStatus(QStringLiteral("Preparación cancelada. Los XMP ya creados se conservan."));
}

} // namespace kestrane::app
