// nefpreview: NikonPreview::jpeg over 300 synthetic NEF files whose largest
// embedded JPEG is a 45 MP stream (8256x5504), against
//   - the limit: open + pread of exactly the byte ranges our walk reads, each into
//     a fresh buffer (the caller needs the stream in memory of its own), + close;
//   - the peer: `exiftool -b -JpgFromRaw FILE`, one process per file, run on 30
//     of the files and compared per file.
// The page cache is warm for all three (one untimed pass first).
#include "BenchSupport.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "previews/NikonPreview.h"
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

using namespace kestrane;
using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {

constexpr int fileCount = 300;
constexpr int peerFileCount = 30;
constexpr int streamSeeds = 4; // 45 MP encodes; each is reused by many files
const char* const completeMarker = "complete-v2";

fs::path fileName(const fs::path& folder, int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%04d.NEF", index);
    return folder / name;
}

void writeCorpus(const fs::path& folder)
{
    std::cerr << "nefpreview: writing " << fileCount << " NEF files with 45 MP previews into " << folder << "\n";
    struct Streams {
        std::vector<std::uint8_t> full, medium, thumbnail;
    };
    std::vector<Streams> streams;
    for (int seed = 0; seed < streamSeeds; ++seed)
        streams.push_back({encodeDetailedJpeg(8256, 5504, seed), encodeJpeg(1620, 1080, seed), encodeJpeg(160, 120, seed)});
    for (int i = 0; i < fileCount; ++i) {
        const Streams& chosen = streams[static_cast<std::size_t>(i % streamSeeds)];
        NefRecipe recipe;
        recipe.bigEndian = i % 3 != 0;
        recipe.orientation = i % 5 == 0 ? 6 : 1;
        recipe.ifd0Thumbnail = chosen.thumbnail;
        recipe.previewJpegs = {chosen.full, chosen.medium};
        const fs::path path = fileName(folder, i);
        const fs::path partial = path.string() + ".partial";
        const auto bytes = makeNef(recipe);
        std::ofstream(partial, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        fs::rename(partial, path);
    }
    std::ofstream(folder / completeMarker) << fileCount << "\n";
}

// Records every pread of our walk, so the limit reads exactly the same ranges.
class RecordingFileSystem : public platform::FileSystemWrapper {
public:
    ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override
    {
        ranges.emplace_back(offset, count);
        return FileSystemWrapper::pread(fd, buffer, count, offset);
    }
    std::vector<std::pair<off_t, size_t>> ranges;
};

bool preadAll(int fd, char* buffer, std::size_t count, off_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

int main()
{
    const fs::path folder = bench::corpusFolder("nefpreview");
    if (!fs::exists(folder / completeMarker))
        writeCorpus(folder);

    std::vector<fs::path> files;
    for (int i = 0; i < fileCount; ++i)
        files.push_back(fileName(folder, i));

    // The byte ranges our walk reads, per file; also checks every file gives its stream.
    std::vector<std::vector<std::pair<off_t, size_t>>> ranges;
    std::size_t streamBytes = 0;
    for (const fs::path& path : files) {
        RecordingFileSystem recording;
        const auto stream = NikonPreview::jpeg(path, recording);
        if (!stream || stream->size() < 1'000'000) {
            std::cerr << "nefpreview: no 45 MP stream found in " << path << "\n";
            return 1;
        }
        streamBytes += static_cast<std::size_t>(stream->size());
        ranges.push_back(std::move(recording.ranges));
    }

    std::size_t sink = 0;
    const auto oursOnce = [&] {
        for (const fs::path& path : files)
            sink += static_cast<std::size_t>(NikonPreview::jpeg(path)->size());
    };
    const auto limitOnce = [&] {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
            for (const auto& [offset, count] : ranges[i]) {
                std::unique_ptr<char[]> buffer(new char[count]);
                if (!preadAll(fd, buffer.get(), count, offset))
                    std::abort();
                sink += static_cast<std::size_t>(buffer[count - 1] != 0);
            }
            ::close(fd);
        }
    };
    // Interleaved rounds, best of each: the machine's load drifts less between the two.
    double ours = 1e300, limit = 1e300;
    for (int round = 0; round < 5; ++round) {
        ours = std::min(ours, bench::timeBest(oursOnce, 1));
        limit = std::min(limit, bench::timeBest(limitOnce, 1));
    }
    const double perFile = ours / fileCount;
    bench::printFigure("nefpreview", perFile * 1000, "ms", ours, limit,
                       "pread (same byte ranges, " + std::to_string(fileCount) + " files, "
                           + std::to_string(streamBytes / fileCount / 1024) + " KiB stream each)");

    // The peer, per file, on a subset: one exiftool process per file is slow.
    double peer = -1;
    if (bench::haveProgram("exiftool")) {
        const fs::path output = folder / "exiftool-out.jpg";
        const auto command = [&](int i) {
            return "exiftool -b -JpgFromRaw " + bench::shellQuote(files[static_cast<std::size_t>(i)].string())
                 + " > " + bench::shellQuote(output.string());
        };
        if (bench::timeCommand(command(0), true) >= 0
            && fs::file_size(output) == ranges[0].back().second) { // the same stream as ours
            const double subset = bench::timeBest(
                [&] {
                    for (int i = 0; i < peerFileCount; ++i)
                        if (bench::timeCommand(command(i * (fileCount / peerFileCount)), true) < 0)
                            std::abort();
                },
                1);
            peer = subset / peerFileCount;
        } else {
            std::cerr << "nefpreview: exiftool did not extract the same stream\n";
        }
        fs::remove(output);
    }
    bench::printFigure("nefpreview", perFile * 1000, "ms", perFile, peer,
                       "exiftool -b -JpgFromRaw (per file; " + std::to_string(peerFileCount) + " of "
                           + std::to_string(fileCount) + " files)");
    return sink == 42 ? 1 : 0;
}
