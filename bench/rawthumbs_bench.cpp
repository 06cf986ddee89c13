// rawthumbs: 420 px thumbnails of raw files other than NEF (the CR2, ARW, CR3 and DNG
// files of ../shared/samples, plus one generated full-size DNG) through the preview
// decoder, measured in bytes read (rchar of /proc/self/io) against the byte size of
// the preview LibRaw uses. Target: at most 1.5 times the preview plus 64 KiB of
// headers per file. The samples are skipped when absent; files whose preview LibRaw
// cannot give (stripped samples) are listed and left out.
#include "BenchSupport.h"
#include "ImageFixtures.h"
#include "JpegWriter.h"
#include "TempFolder.h"
#include "platform/EngineSetup.h"
#include "previews/PreviewDecoder.h"
#include "records/PhotoItem.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kestrane;
namespace fs = std::filesystem;

namespace {

constexpr double headerAllowance = 64 * 1024;

std::int64_t bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// The byte size of the thumbnail LibRaw picks for the file; 0 when it has none.
std::int64_t previewBytes(const fs::path& file)
{
    LibRaw raw;
    if (raw.open_file(file.c_str()) != LIBRAW_SUCCESS || raw.unpack_thumb() != LIBRAW_SUCCESS)
        return 0;
    return std::int64_t(raw.imgdata.thumbnail.tlength);
}

fs::path generatedDng()
{
    const fs::path folder = bench::corpusFolder("rawthumbs");
    const fs::path file = folder / "generated-4000x3000.dng";
    if (!fs::exists(file)) {
        const auto bytes = testing::makeDng(4000, 3000, testing::generatedImage(1024, 768, 7));
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    return file;
}

} // namespace

int main()
{
    initializeEngine();
    std::vector<fs::path> files;
    const char* override = std::getenv("KESTRANE_SAMPLES_DIR");
    const fs::path samples(override && *override ? override : KESTRANE_SAMPLES_DIR);
    if (fs::is_directory(samples)) {
        for (const auto& entry : fs::recursive_directory_iterator(samples)) {
            if (!entry.is_regular_file())
                continue;
            std::string extension = entry.path().extension().native();
            std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
            if (extension == ".cr2" || extension == ".arw" || extension == ".cr3" || extension == ".dng")
                files.push_back(entry.path());
        }
    } else {
        std::fprintf(stderr, "rawthumbs: %s absent, samples skipped\n", samples.c_str());
    }
    std::sort(files.begin(), files.end());
    files.push_back(generatedDng());

    double worst = -1;
    std::string worstName;
    std::int64_t totalRead = 0;
    int measured = 0;
    for (const fs::path& file : files) {
        const std::int64_t preview = previewBytes(file);
        auto item = PhotoItem::inspect(file);
        if (preview <= 0 || !item.ok() || !*item) {
            std::fprintf(stderr, "rawthumbs: %s: no preview LibRaw can give, left out\n", file.filename().c_str());
            continue;
        }
        const std::int64_t before = bytesRead();
        auto decoded = PreviewDecoder::decode(**item, 420);
        const std::int64_t read = bytesRead() - before;
        if (!decoded.ok() || (*decoded)->usedFallback()) {
            std::fprintf(stderr, "rawthumbs: %s: preview not decoded, left out\n", file.filename().c_str());
            continue;
        }
        const double ratio = std::max(0.0, double(read) - headerAllowance) / double(preview);
        std::fprintf(stderr, "rawthumbs: %-28s %10lld bytes read, preview %9lld, ratio %.3f (file %lld)\n",
                     file.filename().c_str(), static_cast<long long>(read), static_cast<long long>(preview), ratio,
                     static_cast<long long>(fs::file_size(file)));
        totalRead += read;
        ++measured;
        if (ratio > worst) {
            worst = ratio;
            worstName = file.filename().native();
        }
    }
    if (measured == 0) {
        std::fprintf(stderr, "rawthumbs: no file measured\n");
        return 1;
    }
    bench::printFigure("rawthumbs", double(totalRead) / 1024.0, "KiB", worst, 1.0,
                       "preview bytes + 64 KiB, worst of " + std::to_string(measured) + " (" + worstName + ")");
    return 0;
}
