// step: in the real library model over a folder of 12 NEFs with 45 MP embedded previews, the
// time from move(+1) or move(-1) (its neighbours prefetched) until the new preview is published,
// against the preview service's own cache hit for the same photo and size, asked and waited for
// on the main thread. Median and 95th percentile of 22 steps (to the end and back).
#include "BenchSupport.h"
#include "EventLoopWait.h"
#include "JpegWriter.h"
#include "NefWriter.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "previews/PreviewService.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

using namespace kestrane;
using namespace kestrane::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int fileCount = 12;
constexpr int streamSeeds = 3;
const char* const completeMarker = "complete-v1";

void writeCorpus(const fs::path& folder)
{
    std::cerr << "step: writing " << fileCount << " NEF files with 45 MP previews into " << folder << "\n";
    std::vector<std::vector<std::uint8_t>> full, medium, thumbnail;
    for (int seed = 0; seed < streamSeeds; ++seed) {
        full.push_back(encodeDetailedJpeg(8256, 5504, seed));
        medium.push_back(encodeJpeg(1620, 1080, seed));
        thumbnail.push_back(encodeJpeg(160, 120, seed));
    }
    for (int i = 0; i < fileCount; ++i) {
        const std::size_t s = std::size_t(i % streamSeeds);
        NefRecipe recipe;
        recipe.ifd0Thumbnail = thumbnail[s];
        recipe.previewJpegs = {full[s], medium[s]};
        char name[32];
        std::snprintf(name, sizeof name, "DSC_%04d.NEF", i);
        const auto bytes = makeNef(recipe);
        const fs::path partial = folder / (std::string(name) + ".partial");
        std::ofstream(partial, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        fs::rename(partial, folder / name);
    }
    std::ofstream(folder / completeMarker) << fileCount << "\n";
}


double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    initializeEngine();
    QGuiApplication app(argc, argv);
    const fs::path folder = bench::corpusFolder("step");
    if (!fs::exists(folder / completeMarker))
        writeCorpus(folder);

    PreviewService service(PreviewService::sharedCacheBytes, fs::path());
    app::LibraryModel model(service, false);
    model.open(folder);
    if (!bench::spinUntil([&] { return model.folder() && !model.isScanning() && !model.isPreparing(); }, 120 * 1000)
        || model.visiblePhotos().size() != fileCount) {
        std::fprintf(stderr, "step: the folder did not open\n");
        return 1;
    }
    model.select(model.visiblePhotos().front().url);
    if (!bench::spinUntil([&] { return model.displayedID() == model.visiblePhotos().front().url; }, 60 * 1000)) {
        std::fprintf(stderr, "step: no first preview\n");
        return 1;
    }

    std::vector<double> steps, hits;
    auto stepOnce = [&](int direction) {
        const int from = model.selectedPositionValue();
        const PhotoItem target = model.visiblePhotos().at(from + direction);
        // The model's own prefetch decodes the neighbour; this waits for that decode (the
        // service never runs the same key twice) or finds it cached already.
        auto prefetched = service.prefetch(target, 2560);
        prefetched.waitForFinished();
        bench::spinUntil([] { return false; }, 20); // let the model's jobs settle
        if (!prefetched.result().ok())
            return false;
        const auto start = Clock::now();
        model.move(direction);
        if (!bench::spinUntil([&] { return model.displayedID() == target.url && !model.previewLoading(); }, 60 * 1000))
            return false;
        steps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        const auto hitStart = Clock::now();
        auto hit = service.load(target, 2560);
        hit.waitForFinished();
        hits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - hitStart).count());
        return hit.result().ok();
    };
    for (int i = 0; i < fileCount - 1; ++i)
        if (!stepOnce(+1))
            return 1;
    for (int i = 0; i < fileCount - 1; ++i)
        if (!stepOnce(-1))
            return 1;

    const double median = percentile(steps, 0.5);
    const double p95 = percentile(steps, 0.95);
    const double hitMedian = percentile(hits, 0.5);
    bench::printFigure("step", median, "ms", median, hitMedian, "cache hit (median)");
    bench::printFigure("step.p95", p95, "ms", p95, percentile(hits, 0.95), "cache hit (p95)");
    return 0;
}
