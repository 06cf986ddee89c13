// The thumbs and fit figures: cold-cache PreviewService::load of 300 synthetic
// NEFs whose embedded JPEG is 45 MP, all requested at once, against the limit
// (a bare TurboJPEG scaled decode of the same streams on as many threads as the
// preview queue has) and, at thumbnail size, against the peer pipeline
// `exiftool -b -JpgFromRaw | djpeg -scale`.
#include "NefThumbs.h"

#include "BareDecode.h"
#include "BenchSupport.h"
#include "platform/EngineSetup.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "previews/PreviewService.h"
#include "TempFolder.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace kestrane;
namespace fs = std::filesystem;

namespace {

constexpr int photoCount = 300;
constexpr int distinctStreams = 4; // encoding 45 MP is slow: files share a few streams
constexpr int streamWidth = 8256;
constexpr int streamHeight = 5504;
constexpr int queueThreads = 2; // the preview queue's width

struct Corpus {
    std::vector<fs::path> files;
    std::vector<std::vector<std::uint8_t>> streams; // files[i] embeds streams[i % distinctStreams]
};

// Generated once under the build tree; a marker says the set is complete.
Corpus nefCorpus(const char* name)
{
    const fs::path folder = bench::corpusFolder("nef45");
    Corpus corpus;
    const fs::path marker = folder / "complete";
    const bool ready = fs::exists(marker);
    for (int s = 0; s < distinctStreams; ++s) {
        const fs::path streamFile = folder / ("stream" + std::to_string(s) + ".jpg");
        if (!ready) {
            std::fprintf(stderr, "%s: encoding 45 MP stream %d of %d...\n", name, s + 1, distinctStreams);
            testing::writeFile(streamFile, testing::encodeJpeg(streamWidth, streamHeight, s, 90));
        }
        const std::string bytes = testing::readFile(streamFile);
        corpus.streams.emplace_back(bytes.begin(), bytes.end());
    }
    const auto thumbnail = testing::encodeJpeg(160, 107, 0);
    for (int i = 0; i < photoCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DSC_%04d.NEF", i + 1);
        corpus.files.push_back(folder / name);
        if (!ready) {
            testing::NefRecipe recipe;
            recipe.ifd0Thumbnail = thumbnail;
            recipe.previewJpegs = {corpus.streams[i % distinctStreams]};
            testing::writeNef(corpus.files.back(), recipe);
        }
    }
    if (!ready)
        std::ofstream(marker) << "ok\n";
    return corpus;
}

// Loads every file at once through a fresh service (cold cache); returns the failures.
int loadAll(const std::vector<fs::path>& files, int dimension, QString* firstError)
{
    PreviewService service(PreviewService::sharedCacheBytes, fs::path()); // no purge of the user's cache
    std::vector<QFuture<Result<SharedPreview>>> futures;
    futures.reserve(files.size());
    for (const auto& file : files) {
        const auto item = PhotoItem::inspect(file);
        if (item && item->has_value())
            futures.push_back(service.load(**item, dimension));
    }
    int failures = photoCount - static_cast<int>(futures.size());
    for (auto& future : futures) {
        future.waitForFinished();
        const auto result = future.result();
        future = {}; // a 2560-px preview is 17 MB: hold none beyond its check
        if (!result.ok()) {
            if (failures++ == 0 && firstError)
                *firstError = describe(result.error());
        }
    }
    return failures;
}

} // namespace

int kestrane::bench::runNefThumbs(const char* name, int dimension)
{
    initializeEngine();
    const Corpus corpus = nefCorpus(name);

    QString error;
    const int failures = loadAll(corpus.files, dimension, &error);
    if (failures > 0)
        std::fprintf(stderr, "%s: %d of %d loads failed: %s\n", name, failures, photoCount,
                     error.toStdString().c_str());

    const double ours = bench::timeBest([&] { loadAll(corpus.files, dimension, nullptr); }, 2);
    const double bare = bench::timeBest([&] { bench::bareScaledDecode(corpus.streams, photoCount, dimension, queueThreads); }, 2);
    const double perPhoto = ours * 1000.0 / photoCount;
    bench::printFigure(name, perPhoto, "ms/file", ours, bare,
                       "bare TurboJPEG scaled decode, " + std::to_string(queueThreads) + " threads");

    if (dimension == 420 && bench::haveProgram("exiftool") && bench::haveProgram("djpeg")) {
        // The peer on the same number of processes at a time.
        const fs::path list = bench::corpusFolder("nef45") / "files.txt";
        {
            std::ofstream out(list);
            for (const auto& file : corpus.files)
                out << file.string() << '\n';
        }
        const double peer = bench::timeCommand(
            "xargs -P " + std::to_string(queueThreads) + " -I{} sh -c 'exiftool -b -JpgFromRaw \"$1\" | djpeg -scale 1/8 "
            ">/dev/null' _ {} < " + bench::shellQuote(list.string()));
        bench::printFigure(name, perPhoto, "ms/file", ours, peer, "exiftool -b -JpgFromRaw | djpeg -scale 1/8");
    }
    return 0;
}
