// jpegthumbs: cold-cache PreviewService::load at 420 px of 300 synthetic 24 MP
// camera JPEGs (EXIF with a 160-px thumbnail, too small for 420, so each is
// rendered from the full image) against vipsthumbnail -s 420 on the same
// files, both on two threads.
#include "BenchSupport.h"
#include "platform/EngineSetup.h"
#include "JpegWriter.h"
#include "previews/PreviewService.h"
#include "TempFolder.h"

#include <cstdio>
#include <fstream>

using namespace kestrane;
namespace fs = std::filesystem;

namespace {

// Loads a preview of every JPEG in a generated folder through PreviewService and compares the time
// with vipsthumbnail on the same files. An untimed pass comes first; it warms the page cache and
// reports failures, which the timed pass ignores. The peer gets the same paths through a list
// file, split between parallel processes. Failed loads are reported but don't stop the run.
constexpr int photoCount = 300;
// Photo i takes stream i % 4, so four encodes serve 300 files, 75 each.
constexpr int distinctStreams = 4;
constexpr int dimension = 420;
// Used only to build the peer's command, where 300 / 2 gives 150 names per process. PreviewService
// isn't given this number, so the two sides have to be kept equal by hand.
constexpr int queueThreads = 2;

std::vector<fs::path> jpegCorpus()
{
    const fs::path folder = bench::corpusFolder("jpeg24");
    const fs::path marker = folder / "complete";
    // Read once, before any writing. When it is true no streams are encoded, and the write in the
    // loop below has to be skipped because it would index an empty vector.
    const bool ready = fs::exists(marker);
    std::vector<std::vector<std::uint8_t>> streams;
    for (int s = 0; !ready && s < distinctStreams; ++s) {
        testing::CameraJpegRecipe recipe;
        recipe.width = 6000;
        recipe.height = 4000;
        recipe.seed = s;
        recipe.quality = 90;
        recipe.thumbnailLongSide = 160;
        recipe.orientation = 1;
        recipe.make = "NIKON CORPORATION";
        recipe.model = "NIKON Z 6_2";
        recipe.lensModel = "NIKKOR Z 24-70mm f/4 S";
        recipe.iso = 200;
        recipe.fNumber = 5.6;
        recipe.exposureTime = 1.0 / 500;
        recipe.dateTimeOriginal = "2024:05:01 10:20:30";
        streams.push_back(testing::makeCameraJpeg(recipe));
    }
    std::vector<fs::path> files;
    for (int i = 0; i < photoCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
        files.push_back(folder / name);
        if (!ready)
            testing::writeFile(files.back(), streams[i % distinctStreams]);
    }
    // Written last, so a run cut short leaves no marker and the corpus is made again.
    if (!ready)
        std::ofstream(marker) << "ok\n";
    return files;
}

// Constructs a new service on each call, which keeps repeated passes cold. Every load is queued
// before the first wait, so the service can work on several at once.
int loadAll(const std::vector<fs::path>& files, QString* firstError)
{
    PreviewService service(PreviewService::sharedCacheBytes, fs::path()); // no purge of the user's cache
    std::vector<QFuture<Result<SharedPreview>>> futures;
    for (const auto& file : files) {
        const auto item = PhotoItem::inspect(file);
        if (item && item->has_value())
            futures.push_back(service.load(**item, dimension));
    }
    // Files that could not be inspected have no future and count as failures from the start: 300
    // files with 298 futures begin at 2.
    int failures = static_cast<int>(files.size() - futures.size());
    for (auto& future : futures) {
        future.waitForFinished();
        const auto result = future.result();
        future = {}; // hold no preview beyond its check
        // The increment runs only for a failed result, and testing the old count keeps later
        // failures from replacing the text.
        if (!result.ok() && failures++ == 0 && firstError)
            *firstError = describe(result.error());
    }
    return failures;
}

} // namespace

int main()
{
    initializeEngine();
    const auto files = jpegCorpus();
    QString error;
    if (const int failures = loadAll(files, &error))
        std::fprintf(stderr, "jpegthumbs: %d of %d loads failed: %s\n", failures, photoCount, error.toStdString().c_str());
    const double ours = bench::timeBest([&] { loadAll(files, nullptr); });

    double peer = -1;
    if (bench::haveProgram("vipsthumbnail")) {
        const fs::path out = bench::corpusFolder("jpeg24-vips");
        const fs::path list = out / "files.txt";
        {
            // The inner scope closes the stream, so the whole list is on file before xargs reads
            // it.
            std::ofstream listing(list);
            for (const auto& file : files)
                listing << file.string() << '\n';
        }
        // Two single-threaded vips processes: the same two threads as ours.
        const std::string command = "VIPS_CONCURRENCY=1 xargs -P " + std::to_string(queueThreads) + " -n "
            + std::to_string(photoCount / queueThreads) + " vipsthumbnail -s " + std::to_string(dimension) + " -o "
            + bench::shellQuote((out / "%s.jpg").string()) + " < " + bench::shellQuote(list.string());
        for (int run = 0; run < 2; ++run) { // the first run warms the page cache, as ours did
            const double seconds = bench::timeCommand(command);
            // A negative peer means no time yet, and a failed run is passed over. Runs of -1 and 8
            // s give 8; two failures leave -1.
            if (seconds >= 0 && (peer < 0 || seconds < peer))
                peer = seconds;
        }
    }
    // The figure is per file, so 6 s for 300 files prints as 20 ms, while ours and peer are times
    // for the whole set.
    bench::printFigure("jpegthumbs", ours * 1000.0 / photoCount, "ms/file", ours, peer,
                       "vipsthumbnail -s 420, 2 processes of 1 thread");
    return 0;
}
