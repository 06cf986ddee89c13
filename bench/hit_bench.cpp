// hit: median latency of a cache hit through PreviewService::load (the caller
// leaves its thread, a fresh inspect of the file, a cache lookup, the answer)
// against a bare statx of the same file.
#include "BenchSupport.h"
#include "platform/EngineSetup.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "previews/PreviewService.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace kestrane;
namespace fs = std::filesystem;

namespace {

// Times repeated loads of one cached preview and repeated statx calls on its file, then prints
// both medians. One load before the sampling fills the cache, and it must ask for the same photo
// and size as the loop. Both sides go through the same sampling function, so they carry the same
// clock overhead.
constexpr int samples = 5000;

double median(std::vector<double> values)
{
    // Only the middle element has to be in its sorted place, so a full sort isn't needed. With
    // 5000 samples it is index 2500, the upper of the two middle values. The list must not be
    // empty.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

template <typename F>
double medianMicroseconds(F&& work)
{
    std::vector<double> times;
    times.reserve(samples);
    for (int i = 0; i < samples; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        // The clock is read before push_back runs, so storing a sample isn't part of it; the
        // reserve above avoids reallocations between samples.
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return median(std::move(times));
}

} // namespace

int main()
{
    initializeEngine();
    const fs::path file = bench::corpusFolder("hit") / "DSC_0001.NEF";
    // The file is its own marker: once it exists it is reused, even if the recipe here has
    // changed.
    if (!fs::exists(file)) {
        testing::NefRecipe recipe;
        recipe.previewJpegs = {testing::encodeJpeg(1620, 1080, 1)};
        testing::writeNef(file, recipe);
    }
    const auto item = PhotoItem::inspect(file);
    if (!item || !item->has_value()) {
        std::fprintf(stderr, "hit: cannot inspect %s\n", file.c_str());
        return 1;
    }

    PreviewService service(PreviewService::sharedCacheBytes, fs::path()); // no purge of the user's cache
    auto first = service.load(**item, 420);
    first.waitForFinished();
    if (!first.result().ok()) {
        std::fprintf(stderr, "hit: the first load failed (%s); measuring the miss path instead\n",
                     describe(first.result().error()).toStdString().c_str());
    }

    // Turns false at the first failed load and stays so. Failures are reported after sampling, and
    // the figure is still printed.
    bool allOk = true;
    const double hit = medianMicroseconds([&] {
        auto future = service.load(**item, 420);
        future.waitForFinished();
        allOk = allOk && future.result().ok();
    });
    const double bare = medianMicroseconds([&] {
        struct statx properties {};
        ::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &properties);
    });
    if (!allOk)
        std::fprintf(stderr, "hit: some loads failed\n");
    bench::printFigure("hit", hit, "us", hit, bare, "bare statx of the same file (median)");
    return 0;
}
