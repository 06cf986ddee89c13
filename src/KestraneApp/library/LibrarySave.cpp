// Saving the pending XMP edits: the auto-save delay, the save pass and the answer to a conflict.
//
// A pass runs one photo at a time while the user goes on marking. Each photo's edit and its edit
// version are taken together from the live tables when its turn comes, so an edit changed while
// an earlier photo was being written is written in its latest form; after the write the edit is
// removed only if its version is still the one written, so an edit changed during its own write
// stays pending for the next pass.
//
// A photo whose sidecar the preparation could not read (its warning says why) cannot be saved
// until that sidecar is read again: its edit is passed over, and neither stops the pass nor
// switches auto-save off, so one unusable file never holds back the saving of every other photo.
#include "library/LibraryModel.h"

#include "library/LibraryAwait.h"
#include "library/LibraryXmpTexts.h"

#include <QCoroFuture>
#include <QCoroTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <utility>

namespace kestrane::app {
namespace {

using namespace std::chrono_literals;

// The text of a failed save. A photo that left its place since the scan (deleted, moved,
// its folder gone) fails the store's look at the file with the system's bare "no such file";
// the user is told what that means for the save instead.
QString saveFailureText(const EngineError& error)
{
    if (const auto* system = std::get_if<SystemError>(&error);
        system && (system->code() == ENOENT || system->code() == ENOTDIR))
        return QStringLiteral("El archivo NEF no está disponible");
    return describe(error);
}

// The jobs of savePending() and of the auto-save delay: the pass starts on the next turn of the
// event loop, so that the operation that asked for it returns first.
QCoro::Task<> runSaveJob(QPointer<LibraryModel> model)
{
    co_await QCoro::sleepFor(0ms);
    if (model)
        co_await model->performSave();
}

} // namespace

void LibraryModel::scheduleSave()
{
    if (!m_autoSave)
        return;
    if (m_autosaveHeld) {
        m_autosaveDueAfterHold = true;
        return;
    }
    m_autosaveTimer.start(); // restarts a running delay
}

void LibraryModel::holdAutoSave(bool hold)
{
    if (hold == m_autosaveHeld)
        return;
    m_autosaveHeld = hold;
    if (hold) {
        // A modal alert's event loop keeps timers running: no pass may start behind it.
        m_autosaveDueAfterHold = m_autosaveTimer.isActive();
        m_autosaveTimer.stop();
        return;
    }
    if (std::exchange(m_autosaveDueAfterHold, false))
        scheduleSave();
}

void LibraryModel::savePending()
{
    runSaveJob(this);
}

QCoro::Task<> LibraryModel::performSave()
{
    if (m_metadataLoading || m_isSaving || m_dirty.empty() || m_conflictURL)
        co_return;
    const QPointer<LibraryModel> self(this);
    setIsSaving(true);

    // The photos of this pass; what each one writes is read at its turn. Those that cannot be
    // saved come first, so that the status line ends on a photo the pass really handled.
    std::vector<PhotoID> queue;
    queue.reserve(m_dirty.size());
    for (const auto& entry : m_dirty)
        queue.push_back(entry.first);
    std::stable_partition(queue.begin(), queue.end(), [this](const PhotoID& photo) { return editCannotBeSaved(photo); });

    for (const PhotoID& photo : queue) {
        const auto pending = m_dirty.find(photo);
        if (pending == m_dirty.end())
            continue; // saved or loaded from the disk meanwhile
        const XMPPatch edit = pending->second;
        const auto versionFound = m_editVersions.find(photo);
        const std::optional<QUuid> version =
            versionFound == m_editVersions.end() ? std::nullopt : std::optional<QUuid>(versionFound->second);

        const auto snapshot = m_snapshots.find(photo);
        if (snapshot == m_snapshots.end()) {
            const auto warning = m_metadataErrors.find(photo);
            if (warning != m_metadataErrors.end()) {
                setMetadataStatus(warning->second);
                continue;
            }
            setMetadataStatus(QStringLiteral("Espera a que se cargue el XMP y vuelve a guardar."));
            setAutoSave(false);
            continue;
        }

        Result<XMPSnapshot> saved = co_await settled(m_services.xmp->save(snapshot->second, edit));
        if (!self)
            co_return;
        if (!saved.ok()) {
            if (saved.cancelled())
                break; // the store is shutting down: the edit stays pending, nothing to tell
            if (const auto& onDisk = saved.stateAfterFailure()) {
                // Our new bytes are on disk although the save is not confirmed: the next save must
                // compare against them, or it would take our own write for an outside change.
                PhotoTable<XMPSnapshot> snapshots = std::move(m_snapshots);
                snapshots.insert_or_assign(photo, *onDisk);
                setSnapshots(std::move(snapshots));
            }
            setAutoSave(false);
            if (isWorkflowError(saved.error(), WorkflowError::Kind::conflict)) {
                setConflictURL(photo);
                setMetadataStatus(describe(saved.error()));
            } else {
                const QString text = saveFailureText(saved.error());
                setMetadataStatus(text);
                setFolderError(text);
            }
            break;
        }

        const QString sidecarName = QString::fromStdString(saved->sidecar.filename().string());
        PhotoTable<XMPSnapshot> snapshots = std::move(m_snapshots);
        snapshots.insert_or_assign(photo, std::move(saved).value());
        setSnapshots(std::move(snapshots));
        const auto versionNow = m_editVersions.find(photo);
        const std::optional<QUuid> current =
            versionNow == m_editVersions.end() ? std::nullopt : std::optional<QUuid>(versionNow->second);
        if (current == version) {
            PhotoTable<XMPPatch> dirty = std::move(m_dirty);
            dirty.erase(photo);
            setDirty(std::move(dirty));
        }
        setMetadataStatus(QStringLiteral("Guardado ") + sidecarName + QStringLiteral(" • RAW intacto"));
    }

    setIsSaving(false);
    // Edits that cannot be saved would only bring the same pass back every 0.35 s.
    if (m_autoSave && int(m_dirty.size()) > unsavableEditCount())
        scheduleSave();
}

bool LibraryModel::editCannotBeSaved(const PhotoID& photo) const
{
    return m_dirty.contains(photo) && !m_snapshots.contains(photo) && m_metadataErrors.contains(photo);
}

int LibraryModel::unsavableEditCount() const
{
    return int(std::count_if(m_dirty.begin(), m_dirty.end(),
                             [this](const auto& entry) { return editCannotBeSaved(entry.first); }));
}

void LibraryModel::resolveConflict(bool merge)
{
    if (!m_conflictURL)
        return;
    PhotoID photo = *m_conflictURL;
    setConflictURL(std::nullopt);
    loadExternalSidecar(std::move(photo), merge);
}

QCoro::Task<> LibraryModel::loadExternalSidecar(PhotoID photo, bool merge)
{
    const QPointer<LibraryModel> self(this);
    co_await QCoro::sleepFor(0ms);
    if (!self)
        co_return;
    Result<XMPSnapshot> fresh = co_await settled(m_services.xmp->read(photo));
    if (!self)
        co_return;
    if (!fresh.ok()) {
        if (!fresh.cancelled())
            setFolderError(describe(fresh.error()));
        co_return;
    }
    const XMPSnapshot snapshot = std::move(fresh).value();
    PhotoTable<XMPSnapshot> snapshots = std::move(m_snapshots);
    snapshots.insert_or_assign(photo, snapshot);
    setSnapshots(std::move(snapshots));
    const auto pending = m_dirty.find(photo);
    // Combining keeps the outside fields the user did not edit: the photo shows, at once, the
    // sidecar the save is about to write, whether that save runs now or later.
    const SessionMark mark = merge && pending != m_dirty.end() ? markOfMergedSidecar(snapshot, pending->second)
                                                               : markOfSidecar(snapshot);
    if (!merge) {
        PhotoTable<XMPPatch> dirty = std::move(m_dirty);
        dirty.erase(photo);
        setDirty(std::move(dirty));
    }
    PhotoTable<SessionMark> marks = std::move(m_marks);
    marks.insert_or_assign(photo, mark);
    setMarks(std::move(marks));
    applyFilter();
    if (merge) {
        co_await performSave();
        co_return;
    }
    setMetadataStatus(QStringLiteral("Se ha cargado el XMP externo"));
}

} // namespace kestrane::app
