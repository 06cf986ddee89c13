// capture: CaptureTimeReader over 2,000 synthetic NEFs (IFD0 thumbnail, one
// 1920x1280 preview JPEG, EXIF DateTimeOriginal), in the library model's
// chunks of 24, against two peers reading the same tag of the same files in
// one invocation each: `exiftool -fast2 -DateTimeOriginal` and
// `exiv2 -g Exif.Photo.DateTimeOriginal`. Warm cache for all.
#include "BenchSupport.h"
#include "scan/CaptureTime.h"
#include "platform/EngineSetup.h"
#include "JpegWriter.h"
#include "NefWriter.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace kestrane;

namespace {

// Builds a folder of dated NEFs, reads their capture times through CaptureTimeReader and prints
// the cost per photo beside two command-line tools. Each path is first inspected into a PhotoItem,
// since the reader takes items and not paths. The same date function feeds the writer and the
// final check, so a wrong answer ends the run before a figure is printed. The tools then read the
// same folder.
constexpr int photoCount = 2000;
// 2000 photos make 83 full chunks and a last one of 8, so one pass is 84 reads.
constexpr size_t chunkSize = 24;

// Turns a count of seconds into an EXIF date in May 2024, with the day wrapping after the 28th.
// For 13993 it gives "2024:05:01 03:53:13".
std::string dateOf(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "2024:05:%02d %02d:%02d:%02d", 1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60,
                  i % 60);
    return text;
}

// Returns the paths in index order whether or not the files had to be written, so main can rely on
// photo i carrying dateOf(i * 7).
std::vector<std::filesystem::path> buildCorpus()
{
    const std::filesystem::path folder = bench::corpusFolder("capture");
    std::vector<std::filesystem::path> paths;
    char name[64];
    for (int i = 0; i < photoCount; ++i) {
        std::snprintf(name, sizeof name, "DSC_%04d.NEF", i);
        paths.push_back(folder / name);
    }
    // The marker is written after the last NEF. A run that was interrupted leaves none, and the
    // next run writes every file again.
    if (std::filesystem::exists(folder / ".complete"))
        return paths;
    testing::NefRecipe recipe;
    recipe.ifd0Thumbnail = testing::encodeJpeg(160, 120, 1);
    recipe.previewJpegs = {testing::encodeJpeg(1920, 1280, 2)};
    for (int i = 0; i < photoCount; ++i) {
        // Steps of 7 seconds stay within one day up to 1999 * 7 = 13993, so no two photos share a
        // date.
        recipe.dateTimeOriginal = dateOf(i * 7);
        testing::writeNef(paths[static_cast<size_t>(i)], recipe);
    }
    std::ofstream(folder / ".complete") << "ok";
    return paths;
}

// Waits for each chunk before asking for the next, so one request is in flight at a time. The sum
// counts the times returned, not the photos asked for.
size_t readWithReader(CaptureTimeReader& reader, const std::vector<PhotoItem>& photos)
{
    size_t found = 0;
    for (size_t from = 0; from < photos.size(); from += chunkSize) {
        const size_t to = std::min(photos.size(), from + chunkSize);
        std::vector<PhotoItem> chunk(photos.begin() + static_cast<std::ptrdiff_t>(from),
                                     photos.begin() + static_cast<std::ptrdiff_t>(to));
        found += reader.read(std::move(chunk), {}).result().size();
    }
    return found;
}

} // namespace

int main()
{
    initializeEngine();
    const std::vector<std::filesystem::path> paths = buildCorpus();
    std::vector<PhotoItem> photos;
    for (const auto& path : paths) {
        auto item = PhotoItem::inspect(path);
        // Both layers need the check: the inspection can fail, or succeed with no photo in it. The
        // double dereference below relies on it.
        if (!item.ok() || !item->has_value()) {
            std::fprintf(stderr, "cannot inspect %s\n", path.c_str());
            return 1;
        }
        photos.push_back(**item);
    }

    CaptureTimeReader reader;
    size_t found = readWithReader(reader, photos); // warms the page cache
    const double ours = bench::timeBest([&] { found = readWithReader(reader, photos); }, 3);
    if (found != photos.size()) {
        std::fprintf(stderr, "read %zu of %zu capture times\n", found, photos.size());
        return 1;
    }
    // Spot check against the dates written.
    const CaptureTimes some = reader.read({photos[0], photos[1999]}, {}).result();
    if (some.at(photos[0].url) != *parseCaptureTime(dateOf(0))
        || some.at(photos[1999].url) != *parseCaptureTime(dateOf(1999 * 7))) {
        std::fprintf(stderr, "wrong capture times\n");
        return 1;
    }

    const std::string folder = bench::shellQuote(paths.front().parent_path().string());
    const double exiftool = bench::haveProgram("exiftool")
        ? bench::timeCommand("exiftool -fast2 -DateTimeOriginal -ext NEF " + folder)
        : -1;
    // The glob stays outside the quotes so that the shell expands it; the folder name itself is
    // quoted.
    const double exiv2 = bench::haveProgram("exiv2")
        ? bench::timeCommand("exiv2 -g Exif.Photo.DateTimeOriginal " + folder + "/DSC_*.NEF")
        : -1;

    // Seconds for the whole corpus become microseconds per photo: 0.1 s would give 50. The tools
    // are compared on whole-corpus time, hence ours is passed undivided.
    const double perPhotoUs = ours / photoCount * 1e6;
    bench::printFigure("capture", perPhotoUs, "us/photo", ours, exiftool, "exiftool -fast2");
    bench::printFigure("capture", perPhotoUs, "us/photo", ours, exiv2, "exiv2 -g");
    return 0;
}
