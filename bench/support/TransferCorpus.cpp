/*
 * Builds a reusable set of photo and sidecar files, then times a transfer plan against cp and
 * sha256sum working on the same files. compareExecution drives both sides, and each side cleans up
 * after its own timing: ours through the caller's restore, the peer by emptying its folder. The
 * next run therefore finds the sources in place, and the clean-up never counts in a figure.
 */
#include "TransferCorpus.h"

#include "BenchSupport.h"
#include "platform/FileSystem.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace kestrane::bench {

namespace {

constexpr int photoCount = 100;
constexpr std::uintmax_t photoBytes = 20'000'000;

} // namespace

// DSC_0000.NEF ... with a .xmp sidecar each, made once.
std::vector<fs::path> transferCorpus(std::vector<fs::path>& allFiles, std::uintmax_t& totalBytes)
{
    const fs::path folder = corpusFolder("transfer") / "photos";
    fs::create_directories(folder);
    std::vector<fs::path> photos;
    std::vector<char> chunk(1 << 20);
    for (int i = 0; i < photoCount; ++i) {
        char base[32];
        std::snprintf(base, sizeof base, "DSC_%04d", i);
        const fs::path nef = folder / (std::string(base) + ".NEF");
        const fs::path xmp = folder / (std::string(base) + ".xmp");
        std::error_code error;
        // A missing file reports the largest uintmax_t value and an interrupted write a smaller
        // size, so both differ from photoBytes and the file is written again.
        if (fs::file_size(nef, error) != photoBytes) {
            std::ofstream out(nef, std::ios::binary | std::ios::trunc);
            // The factor i + 1 gives each photo its own bytes, the same on every machine, and
            // keeps the state from being zero, where the xorshift below would stay forever.
            std::uint64_t state = 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(i + 1);
            for (std::uintmax_t written = 0; written < photoBytes; written += chunk.size()) {
                for (size_t j = 0; j + 8 <= chunk.size(); j += 8) {
                    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                    std::memcpy(chunk.data() + j, &state, 8);
                }
                // 20,000,000 bytes take 19 full chunks of 1,048,576 and a last write of 77,056.
                out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(chunk.size(), photoBytes - written)));
            }
        }
        if (!fs::exists(xmp))
            std::ofstream(xmp) << "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>\n";
        photos.push_back(nef);
        allFiles.push_back(nef);
        allFiles.push_back(xmp);
        // Adds to what the caller passed in, so the total must start at zero.
        totalBytes += photoBytes + fs::file_size(xmp);
    }
    return photos;
}

std::string quotedList(const std::vector<fs::path>& files)
{
    std::string text;
    for (const auto& file : files)
        text += ' ' + shellQuote(file.native());
    return text;
}

void emptyFolder(const fs::path& folder)
{
    // Removes the contents, subfolders included, but keeps the folder itself for the next run.
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
}

// Times one execution of `plan`; `restore` (untimed) puts the corpus back afterwards.
double timeExecution(const TransferPlan& plan, const std::function<void()>& restore)
{
    ::sync(); // the previous run's write-back is nobody's cost
    // One repeat only: restore runs after the timing, so a second repeat would start from a corpus
    // not yet put back.
    const double elapsed = timeBest([&] {
        auto receipt = FileWorkflow::executePlan(platform::FileSystem::real(), plan);
        if (!receipt.ok()) {
            std::fprintf(stderr, "execute failed: %s\n", qPrintable(describe(receipt.error())));
            std::exit(1);
        }
    }, 1);
    restore();
    return elapsed;
}

// cp of the sources, then sha256sum of the sources and of the copies: the same verification by hand.
double timePeer(const std::vector<fs::path>& files, const fs::path& destination)
{
    std::vector<fs::path> copies;
    // Copies are matched by bare file name, so the files need distinct names even if they come
    // from different folders.
    for (const auto& file : files)
        copies.push_back(destination / file.filename());
    ::sync();
    // With && a failed cp skips the checksums and makes the whole time negative, which prints as a
    // figure without a ratio.
    const double elapsed = timeCommand("cp" + quotedList(files) + " " + shellQuote(destination.native())
                                              + " && sha256sum" + quotedList(files) + quotedList(copies));
    emptyFolder(destination);
    return elapsed;
}

void compareExecution(const std::string& name, const TransferPlan& plan, const std::vector<fs::path>& files,
                      const fs::path& peerFolder, const std::function<void()>& restore, std::uintmax_t totalBytes)
{
    // std::to_string writes six decimals, so four characters turn 2.000006 into 2.00.
    const std::string what = "cp + sha256sum of sources and copies, " + std::to_string(files.size()) + " files ("
        + std::to_string(static_cast<double>(totalBytes) / 1e9).substr(0, 4) + " GB)";

    // The peer's run reads the sources into the page cache for both.
    const double warmTheirs = timePeer(files, peerFolder);
    const double warmOurs = timeExecution(plan, restore);
    printFigure(name + "-warm", warmOurs, "s", warmOurs, warmTheirs, what + ", sources in the page cache");

    // The condition is also the test of whether this machine allows cold figures at all.
    if (dropCaches()) {
        dropCaches();
        const double coldOurs = timeExecution(plan, restore);
        // Our run has just read the sources into the cache, so it is dropped again to give the
        // peer the same cold start.
        dropCaches();
        const double coldTheirs = timePeer(files, peerFolder);
        printFigure(name + "-cold", coldOurs, "s", coldOurs, coldTheirs, what + ", caches dropped");
    } else {
        std::printf("%s-cold    skipped: the page cache cannot be dropped on this machine\n", name.c_str());
    }
}

} // namespace kestrane::bench
