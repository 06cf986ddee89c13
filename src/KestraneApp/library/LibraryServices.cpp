/*
 * Builds the production services that the library model calls through interfaces. Thin adapters
 * own one engine object each and pass requests, stop tokens and futures straight through. The
 * folder chooser instead turns a dialog's finished signal into a future. The factory at the end
 * gathers these with a clock and a folder check, and borrows the preview service from its caller.
 */
#include "library/LibraryServices.h"

#include "shell/DialogOwner.h"
#include "sidecars/XMPService.h"
#include "transfers/FileWorkflow.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QPromise>

#include <chrono>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::app {
namespace {

// Holds its reader by value, so the reader lives exactly as long as the service set that owns this
// adapter.
class RealCaptureTimes final : public CaptureTimeReading {
public:
    QFuture<CaptureTimes> read(std::vector<PhotoItem> photos, std::stop_token stop) override
    {
        return m_reader.read(std::move(photos), std::move(stop));
    }

private:
    CaptureTimeReader m_reader;
};

class RealSidecars final : public SidecarStore {
public:
    QFuture<Result<std::vector<MetadataReadResult>>> readMany(std::vector<std::filesystem::path> photos,
                                                              std::stop_token stop) override
    {
        return m_store.readMany(std::move(photos), std::move(stop));
    }
    QFuture<Result<XMPSnapshot>> read(std::filesystem::path photo) override { return m_store.read(std::move(photo)); }
    QFuture<Result<XMPSnapshot>> save(XMPSnapshot snapshot, XMPPatch patch) override
    {
        return m_store.save(std::move(snapshot), std::move(patch));
    }

private:
    XMPService m_store;
};

// Planning and execution go through the same workflow object; the plan is handed over by move, so
// the caller gives it up when executing.
class RealTransfers final : public TransferWorkflow {
public:
    QFuture<Result<TransferPlan>> plan(std::vector<std::filesystem::path> photos, std::filesystem::path destination,
                                       TransferKind kind) override
    {
        return m_workflow.plan(std::move(photos), std::move(destination), kind);
    }
    QFuture<Result<TransferReceipt>> execute(TransferPlan plan) override { return m_workflow.execute(std::move(plan)); }

private:
    FileWorkflow m_workflow;
};

// A QFileDialog window (never the in-window Quick dialog, which the capturing event catcher
// would see), opened without a nested event loop above the window that asked for it.
class DialogFolderChooser final : public FolderChooser {
public:
    QFuture<std::optional<std::filesystem::path>> chooseFolder(FolderChoice choice) override
    {
        // QPromise can only be moved, while the lambda connected below must be copyable, so the
        // promise is shared. The lambda's copy keeps it alive after this method returns.
        auto promise = std::make_shared<QPromise<std::optional<std::filesystem::path>>>();
        promise->start();
        auto* dialog = new QFileDialog(nullptr, choice.title);
        // The dialog has no parent to delete it, so it deletes itself on closing, which also
        // releases the lambda and its hold on the promise.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setLabelText(QFileDialog::LookIn, choice.message);
        if (!choice.acceptLabel.isEmpty())
            dialog->setLabelText(QFileDialog::Accept, choice.acceptLabel);

        // The finished signal comes for both acceptance and rejection, so a cancelled dialog also
        // completes the future, with an empty optional as its result.
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, promise](int result) {
            std::optional<std::filesystem::path> chosen;
            const QStringList files = dialog->selectedFiles();
            // The dialog can report a selected path even when rejected, so the result code is
            // tested as well. encodeName turns the Qt string into the bytes the file system uses.
            if (result == QDialog::Accepted && !files.isEmpty())
                chosen = std::filesystem::path(QFile::encodeName(files.first()).toStdString());
            promise->addResult(chosen);
            promise->finish();
        });
        showOwnedDialog(*dialog, choice.applicationModal ? Qt::ApplicationModal : Qt::NonModal);
        return promise->future();
    }
};

} // namespace

std::unique_ptr<FolderChooser> dialogFolderChooser()
{
    return std::make_unique<DialogFolderChooser>();
}

LibraryServices realLibraryServices(PreviewLoading& previews)
{
    LibraryServices services;
    // Each call makes a fresh indexer, so scans share no indexer state.
    services.indexers = [](const std::filesystem::path& folder, int batchSize) -> std::unique_ptr<FolderIndexing> {
        return std::make_unique<FolderIndexer>(folder, batchSize);
    };
    services.captureReader = std::make_unique<RealCaptureTimes>();
    services.xmp = std::make_unique<RealSidecars>();
    services.files = std::make_unique<RealTransfers>();
    services.chooser = dialogFolderChooser();
    services.previews = &previews;
    services.folderAvailable = [](const std::filesystem::path& folder) {
        struct stat info {};
        // stat follows symbolic links, so a link to a directory passes. Listing needs read
        // permission and reaching the entries needs search permission, hence both access bits.
        return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(folder.c_str(), R_OK | X_OK) == 0;
    };
    services.clock = [] {
        // A floating-point duration keeps the fraction of a second.
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    return services;
}

} // namespace kestrane::app
