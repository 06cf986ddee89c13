// Copying and moving the selected photos with their associated files: the destination chooser,
// the planning job, the confirmation and the execution job.
//
// `transferBusy` follows a count of running planning and execution jobs, so that a planning that
// ends while a move is still running cannot clear it. The destination chooser is application
// modal, and the guards are tested again when it closes and when a plan is confirmed: a save,
// a pending edit or a preparation that began meanwhile refuses the transfer there too.
//
// A transfer checks every file it carries against the digest taken when it was planned, so a
// photo's sidecar must not change under it: while a plan is being made every mark is refused
// (which files belong to the photos is not known yet), and while a plan runs the marks of its own
// photos are; other photos are marked and saved as usual.
#include "library/LibraryModel.h"

#include "library/LibraryAwait.h"
#include "navigator/NavigatorModel.h"
#include "records/Paths.h"

#include <QCoroFuture>
#include <QCoroTimer>

#include <chrono>

namespace kestrane::app {
namespace {

using namespace std::chrono_literals;

const QString saveFirstText =
    QStringLiteral("Guarda los cambios XMP pendientes antes de copiar o mover fotos.");

} // namespace

bool LibraryModel::transferRefused()
{
    if (m_isPreparing || m_preparationCancelled || m_transferJobs > 0 || m_isSaving)
        return true;
    if (!m_dirty.empty()) {
        setFolderError(saveFirstText);
        return true;
    }
    return false;
}

void LibraryModel::chooseTransfer(TransferKind kind)
{
    if (m_isPreparing || m_preparationCancelled || m_selectedIDs.empty() || m_choosingDestination
        || transferRefused())
        return;
    std::vector<PhotoID> photos(m_selectedIDs.begin(), m_selectedIDs.end());
    m_choosingDestination = true;
    runTransferChoice(std::move(photos), kind);
}

QCoro::Task<> LibraryModel::runTransferChoice(std::vector<PhotoID> photos, TransferKind kind)
{
    const QPointer<LibraryModel> self(this);
    co_await QCoro::sleepFor(0ms);
    if (!self)
        co_return;
    FolderChoice choice;
    choice.title = QStringLiteral("Elegir destino");
    choice.message = QStringLiteral("A continuación, revisa las fotos y sus archivos asociados antes de confirmar.");
    choice.acceptLabel = QStringLiteral("Elegir destino");
    choice.applicationModal = true;
    const std::optional<PhotoID> destination = co_await settled(m_services.chooser->chooseFolder(std::move(choice)));
    if (!self)
        co_return;
    m_choosingDestination = false;
    if (!destination || m_selectedIDs.empty() || transferRefused())
        co_return;
    beginTransferJob();
    m_planningTransfer = true;
    co_await runTransferPlanning(std::move(photos), *destination, kind);
}

QCoro::Task<> LibraryModel::runTransferPlanning(std::vector<PhotoID> photos, PhotoID destination, TransferKind kind)
{
    const QPointer<LibraryModel> self(this);
    Result<TransferPlan> plan = co_await settled(m_services.files->plan(std::move(photos), std::move(destination), kind));
    if (!self)
        co_return;
    m_planningTransfer = false;
    if (plan.ok())
        setTransferPlan(std::move(plan).value());
    else if (!plan.cancelled())
        setFolderError(describe(plan.error()));
    endTransferJob();
}

void LibraryModel::confirmTransfer()
{
    if (!m_transferPlan)
        return;
    TransferPlan plan = std::move(*m_transferPlan);
    setTransferPlan(std::nullopt);
    if (transferRefused())
        return;
    beginTransferJob();
    // The plan names its files by their real folder; the photos are known by the open folder's
    // path, which may reach that folder through a link. Every photo of the plan lies in the
    // folder whose photos were selected.
    m_transferPhotos.clear();
    for (const TransferItem& item : plan.items) {
        m_transferPhotos.insert(standardizedPath(item.source));
        if (m_folder)
            m_transferPhotos.insert(*m_folder / item.source.filename());
    }
    runTransferExecution(std::move(plan));
}

bool LibraryModel::heldByTransfer(const PhotoID& photo) const
{
    return m_planningTransfer || m_transferPhotos.contains(photo);
}

QCoro::Task<> LibraryModel::runTransferExecution(TransferPlan plan)
{
    const QPointer<LibraryModel> self(this);
    co_await QCoro::sleepFor(0ms);
    if (!self)
        co_return;
    const TransferKind kind = plan.kind;
    Result<TransferReceipt> receipt = co_await settled(m_services.files->execute(std::move(plan)));
    if (!self)
        co_return;
    m_transferPhotos.clear();
    if (!receipt.ok()) {
        if (!receipt.cancelled())
            setFolderError(describe(receipt.error()));
        endTransferJob();
        co_return;
    }
    QString text = kind == TransferKind::copy ? QStringLiteral("Copiados") : QStringLiteral("Movidos");
    text += QLatin1Char(' ') + QString::number(receipt->count) + QStringLiteral(" archivos. ");
    if (!receipt->recoveryFolders.empty())
        text += QStringLiteral("Copias de recuperación conservadas en .kestrane-move-recovery.");
    setMetadataStatus(std::move(text));
    reload();
    // The navigator re-reads labels, roots and expanded folders after files came or went.
    m_navigator->refresh();
    endTransferJob();
}

void LibraryModel::beginTransferJob()
{
    ++m_transferJobs;
    setTransferBusy(true);
}

void LibraryModel::endTransferJob()
{
    m_transferJobs = std::max(0, m_transferJobs - 1);
    setTransferBusy(m_transferJobs > 0);
}

} // namespace kestrane::app
