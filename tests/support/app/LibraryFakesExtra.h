#pragma once
// Helpers of the library model tests beyond the service fakes: waiting on the event loop with a
// deadline, and small records (photos, sidecar snapshots) that need no file on disk.
#include "LibraryFakes.h"

#include "library/LibraryModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace kestrane::testing {

// Lets every job that is ready run (each begins on a later turn of the event loop).
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

inline PhotoItem photoAt(const std::filesystem::path& url, std::int64_t size = 1000)
{
    PhotoItem item;
    item.url = url;
    item.byteSize = size;
    item.modified = 1'700'000'000.0;
    item.resourceID = url.filename().string();
    return item;
}

// Opens `folder` in the model and answers every service call of its scan and preparation: the
// indexer finds `photos` at once, no capture time is read, every NEF has a sidecar with nothing
// in it. Returns whether the folder ended up shown and prepared; false while the model has no
// scan (the caller then skips).
inline bool openPrepared(app::LibraryModel& model, FakeLibrary& fakes, const std::filesystem::path& folder,
                         const QList<PhotoItem>& photos, int timeoutMs = 3000)
{
    model.open(folder);
    settle();
    if (fakes.indexers.empty() && !model.folder())
        return false;
    auto answerAll = [&] {
        for (FakeIndexer* indexer : fakes.indexers)
            while (indexer->batches.pending() > 0)
                indexer->batches.answerNext(ScanSnapshot{photos, true, 0});
        while (fakes.captureTimes->calls.pending() > 0)
            fakes.captureTimes->calls.answerNext(CaptureTimes{});
        for (std::size_t i = 0; i < fakes.sidecars->reads.count(); ++i) {
            if (fakes.sidecars->reads.at(i).answered)
                continue;
            std::vector<MetadataReadResult> results;
            for (const auto& photo : std::get<0>(fakes.sidecars->reads.at(i).args))
                results.push_back(MetadataReadResult{photo, sidecarOf(photo), std::nullopt});
            fakes.sidecars->reads.answer(i, std::move(results));
        }
        for (std::size_t i = 0; i < fakes.sidecars->saves.count(); ++i)
            if (!fakes.sidecars->saves.at(i).answered)
                fakes.sidecars->saves.answer(i, sidecarOf(std::get<0>(fakes.sidecars->saves.at(i).args).raw));
    };
    return waitUntil(
        [&] {
            answerAll();
            return model.folder() == folder && !model.isScanning() && !model.isPreparing()
                   && !model.metadataLoading() && model.visiblePhotos().size() == photos.size();
        },
        timeoutMs);
}

} // namespace kestrane::testing
