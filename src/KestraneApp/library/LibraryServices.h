// LibraryServices: the engine services the library model awaits, behind small interfaces, so that
// model tests run the real model against fakes whose futures they complete in any order.
//
// Every call is made on the main thread and returns at once with a QFuture that completes later on
// the main thread's event loop (the real services run one request at a time on their own worker).
// Cancellation goes through the std::stop_token passed in, never through QFuture::cancel().
// `realLibraryServices()` builds the production set over the engine's own classes.
#pragma once

#include "previews/PreviewLoading.h"
#include "records/Result.h"
#include "scan/CaptureTime.h"
#include "scan/FolderIndexer.h"
#include "sidecars/XMPSnapshot.h"
#include "transfers/TransferPlan.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QString>

#include <coroutine>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace kestrane::app {

// Makes the folder indexer of one scan (one per scan, as the engine's FolderIndexer).
using IndexerFactory = std::function<std::unique_ptr<FolderIndexing>(const std::filesystem::path& folder, int batchSize)>;

// The capture-time reader: times of the photos it could read; never fails.
class CaptureTimeReading {
public:
    virtual ~CaptureTimeReading() = default;
    virtual QFuture<CaptureTimes> read(std::vector<PhotoItem> photos, std::stop_token stop) = 0;
};

// The XMP sidecar store of NEF photos.
class SidecarStore {
public:
    virtual ~SidecarStore() = default;
    virtual QFuture<Result<std::vector<MetadataReadResult>>> readMany(std::vector<std::filesystem::path> photos,
                                                                      std::stop_token stop) = 0;
    virtual QFuture<Result<XMPSnapshot>> read(std::filesystem::path photo) = 0;
    virtual QFuture<Result<XMPSnapshot>> save(XMPSnapshot snapshot, XMPPatch patch) = 0;
};

// The verified copy/move workflow.
class TransferWorkflow {
public:
    virtual ~TransferWorkflow() = default;
    virtual QFuture<Result<TransferPlan>> plan(std::vector<std::filesystem::path> photos,
                                               std::filesystem::path destination, TransferKind kind) = 0;
    virtual QFuture<Result<TransferReceipt>> execute(TransferPlan plan) = 0;
};

// The folder chooser windows ("Abrir carpeta", "Elegir destino"). Completes with the chosen
// folder, or nothing when the user cancelled. `applicationModal` blocks input to every window
// while it is open (the destination chooser must, so that no transfer guard changes meanwhile).
struct FolderChoice {
    QString title;
    QString message;
    QString acceptLabel;
    bool applicationModal = false;
};
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    virtual QFuture<std::optional<std::filesystem::path>> chooseFolder(FolderChoice choice) = 0;
};

// Seconds since 1970-01-01 UTC of "now" (real time, not the wall clock read as UTC).
using Clock = std::function<double()>;

// Whether the folder is still a directory the process may list (checked between steps of a scan).
using FolderProbe = std::function<bool(const std::filesystem::path& folder)>;

// Everything the model awaits. `previews` is not owned (the process-wide service outlives the model).
struct LibraryServices {
    IndexerFactory indexers;
    std::unique_ptr<CaptureTimeReading> captureReader;
    std::unique_ptr<SidecarStore> xmp;
    std::unique_ptr<TransferWorkflow> files;
    std::unique_ptr<FolderChooser> chooser;
    PreviewLoading* previews = nullptr;
    Clock clock;
    FolderProbe folderAvailable; // empty: every folder counts as available
};

// `co_await settled(future)`: the future's result, or nothing when it finished without one (its
// promise was dropped unanswered, or it was cancelled). QCoro's own awaiter reads the result of
// such a future unchecked; jobs await every service future through this one instead.
template <typename T>
struct SettledFuture {
    QFuture<T> future;

    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> job) const
    {
        auto* watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, job] {
            watcher->deleteLater();
            job.resume();
        });
        watcher->setFuture(future);
    }
    std::optional<T> await_resume() const
    {
        if (future.isCanceled() || future.resultCount() < 1)
            return std::nullopt;
        return future.result();
    }
};
template <typename T>
SettledFuture<T> settled(QFuture<T> future)
{
    return SettledFuture<T>{std::move(future)};
}

// The QFileDialog folder chooser of the production services: a dialog window above the window
// that asked, non-modal unless the choice is application-modal (see shell/DialogOwner.h).
std::unique_ptr<FolderChooser> dialogFolderChooser();

// The production services over the engine's FolderIndexer, CaptureTimeReader, XMPService and
// FileWorkflow, a QFileDialog folder chooser and the system clock.
LibraryServices realLibraryServices(PreviewLoading& previews);

} // namespace kestrane::app
