// prepare: opening a folder of 2,000 NEFs (half with sidecars) in the real library model with the
// real engine services until it reports the folder ready, against the same engine calls made bare
// in sequence (index in batches of 256, capture times and sidecar reads in chunks of 24, creation
// of the missing sidecars). The model should add orchestration, not work. Warm cache for both.
#include "PrepareRun.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "TempFolder.h"
#include "XmpFixtures.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "records/Paths.h"
#include "scan/CaptureTime.h"
#include "scan/FolderIndexer.h"
#include "sidecars/XMPService.h"

#include <QCoreApplication>
#include <QPromise>

#include <chrono>
#include <cstdio>

using namespace kestrane;

namespace {

constexpr int nefCount = 2000;
constexpr int chunkSize = 24;

std::filesystem::path nefPath(const std::filesystem::path& folder, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%05d.NEF", i);
    return folder / name;
}

// Even photos have a sidecar of their own; odd ones get theirs from each run.
std::filesystem::path buildCorpus()
{
    const std::filesystem::path folder = bench::corpusFolder("prepare");
    const std::filesystem::path done = folder / ".complete";
    if (std::filesystem::exists(done))
        return folder;
    testing::NefRecipe recipe;
    recipe.previewJpegs = {testing::encodeJpeg(160, 120)};
    const std::vector<std::uint8_t> nef = testing::makeNef(recipe);
    for (int i = 0; i < nefCount; ++i) {
        const std::filesystem::path photo = nefPath(folder, i);
        testing::writeFile(photo, nef);
        if (i % 2 == 0)
            testing::writeFile(std::filesystem::path(photo).replace_extension(".xmp"),
                               testing::xmpPacket("xmp:Rating=\"" + std::to_string(i % 6) + "\" xmp:Label=\"Red\""));
    }
    testing::writeFile(done, std::string("ok"));
    return folder;
}

// Removes the sidecars a run created, so that every run creates the same 1,000.
void resetCorpus(const std::filesystem::path& folder)
{
    for (int i = 1; i < nefCount; i += 2)
        std::filesystem::remove(std::filesystem::path(nefPath(folder, i)).replace_extension(".xmp"));
}

struct BareTimes {
    double total = 0;
    double creating = 0;
};

BareTimes bareSequence(const std::filesystem::path& folder)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    FolderIndexer indexer(standardizedPath(folder), 256);
    QList<PhotoItem> photos;
    for (;;) {
        Result<ScanSnapshot> snapshot = indexer.nextBatch({}).result();
        if (!snapshot.ok())
            std::exit(1);
        if (snapshot->finished) {
            photos = snapshot->photos;
            break;
        }
    }
    CaptureTimeReader reader;
    XMPService store;
    Clock::duration creating{};
    for (qsizetype first = 0; first < photos.size(); first += chunkSize) {
        const std::vector<PhotoItem> chunk(photos.begin() + first,
                                           photos.begin() + std::min<qsizetype>(first + chunkSize, photos.size()));
        const CaptureTimes times = reader.read(chunk, {}).result();
        std::vector<std::filesystem::path> nefs;
        for (const PhotoItem& photo : chunk)
            if (lowerExtension(photo.url) == "nef")
                nefs.push_back(photo.url);
        const auto reads = store.readMany(nefs, {}).result();
        const auto creationStart = Clock::now();
        for (const MetadataReadResult& result : reads.value())
            if (result.snapshot && !result.snapshot->data)
                (void)store.save(*result.snapshot, XMPPatch{0, QString()}).result();
        creating += Clock::now() - creationStart;
        (void)times;
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), std::chrono::duration<double>(creating).count()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    initializeEngine();
    const std::filesystem::path folder = buildCorpus();

    int photos = 0;
    resetCorpus(folder);
    (void)bareSequence(folder); // warms the caches
    double ours = 1e9;
    BareTimes bare{1e9, 0};
    // Creating a sidecar syncs it to disk, which dominates a run (seconds): two runs of each.
    for (int run = 0; run < 2; ++run) {
        resetCorpus(folder);
        ours = std::min(ours, bench::modelPreparation(folder, photos));
        resetCorpus(folder);
        const BareTimes times = bareSequence(folder);
        if (times.total < bare.total)
            bare = times;
    }
    resetCorpus(folder);
    if (photos != nefCount) {
        std::fprintf(stderr, "prepare: %d photos found\n", photos);
        return 1;
    }
    bench::printFigure("prepare", ours * 1000.0, "ms", ours, bare.total, "bare engine calls in sequence");
    bench::printFigure("prepare_photo", ours * 1e6 / nefCount, "us", ours, bare.total, "bare engine calls per photo");
    std::printf("%-12s %12.1f  %-6s (share of the bare sequence spent creating 1000 sidecars)\n", "prepare_xmp",
                100.0 * bare.creating / bare.total, "%");
    return 0;
}
