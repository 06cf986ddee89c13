// Executing a move plan of 100 NEF-sized photos with sidecars (about 2 GB) on
// one volume: the copy's work plus the move of every source into its recovery
// folder, against the same peer as the copy (cp, then sha256sum of sources and
// copies). The corpus is put back after every run.
#include "BenchSupport.h"
#include "FileWorkflow.h"
#include "platform/FileSystem.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using namespace kestrane;

namespace {

constexpr int photoCount = 100;
constexpr std::uintmax_t photoBytes = 20'000'000;

// The shared transfer corpus: DSC_0000.NEF ... with a .xmp sidecar each, made once.
std::vector<fs::path> transferCorpus(std::vector<fs::path>& allFiles, std::uintmax_t& totalBytes)
{
    const fs::path folder = bench::corpusFolder("transfer") / "photos";
    fs::create_directories(folder);
    std::vector<fs::path> photos;
    std::vector<char> chunk(1 << 20);
    for (int i = 0; i < photoCount; ++i) {
        char base[32];
        std::snprintf(base, sizeof base, "DSC_%04d", i);
        const fs::path nef = folder / (std::string(base) + ".NEF");
        const fs::path xmp = folder / (std::string(base) + ".xmp");
        std::error_code error;
        if (fs::file_size(nef, error) != photoBytes) {
            std::ofstream out(nef, std::ios::binary | std::ios::trunc);
            std::uint64_t state = 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(i + 1);
            for (std::uintmax_t written = 0; written < photoBytes; written += chunk.size()) {
                for (size_t j = 0; j + 8 <= chunk.size(); j += 8) {
                    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                    std::memcpy(chunk.data() + j, &state, 8);
                }
                out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::uintmax_t>(chunk.size(), photoBytes - written)));
            }
        }
        if (!fs::exists(xmp))
            std::ofstream(xmp) << "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>\n";
        photos.push_back(nef);
        allFiles.push_back(nef);
        allFiles.push_back(xmp);
        totalBytes += photoBytes + fs::file_size(xmp);
    }
    return photos;
}

std::string quotedList(const std::vector<fs::path>& files)
{
    std::string text;
    for (const auto& file : files)
        text += ' ' + bench::shellQuote(file.native());
    return text;
}

} // namespace

namespace {

void emptyFolder(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times one execution of `plan`; `restore` (untimed) puts the corpus back afterwards.
double timeExecution(const TransferPlan& plan, const std::function<void()>& restore)
{
    ::sync(); // the previous run's write-back is nobody's cost
    const double elapsed = seconds([&] {
        auto receipt = FileWorkflow::executePlan(platform::FileSystem::real(), plan);
        if (!receipt.ok()) {
            std::fprintf(stderr, "execute failed: %s\n", qPrintable(describe(receipt.error())));
            std::exit(1);
        }
    });
    restore();
    return elapsed;
}

// cp of the sources, then sha256sum of the sources and of the copies: the same verification by hand.
double timePeer(const std::vector<fs::path>& files, const fs::path& destination)
{
    std::vector<fs::path> copies;
    for (const auto& file : files)
        copies.push_back(destination / file.filename());
    ::sync();
    const double elapsed = bench::timeCommand("cp" + quotedList(files) + " " + bench::shellQuote(destination.native())
                                              + " && sha256sum" + quotedList(files) + quotedList(copies));
    emptyFolder(destination);
    return elapsed;
}

} // namespace

int main()
{
    std::vector<fs::path> files;
    std::uintmax_t totalBytes = 0;
    const auto photos = transferCorpus(files, totalBytes);
    const fs::path ours = bench::corpusFolder("transfer-move-ours");
    const fs::path peer = bench::corpusFolder("transfer-move-peer");
    emptyFolder(ours);
    emptyFolder(peer);
    auto plan = FileWorkflow::makePlan(platform::FileSystem::real(), photos, ours, TransferKind::move).value();
    const auto restore = [&] {
        // Moves consume the corpus: every source comes back from its recovery folder.
        for (const auto& item : plan.items) {
            const fs::path kept = item.source.parent_path() / ".kestrane-move-recovery" / plan.idText().toStdString()
                / item.source.filename();
            fs::rename(kept, item.source);
        }
        fs::remove_all(photos.front().parent_path() / ".kestrane-move-recovery");
        emptyFolder(ours);
    };
    const std::string what = "cp + sha256sum of sources and copies, " + std::to_string(files.size()) + " files ("
        + std::to_string(static_cast<double>(totalBytes) / 1e9).substr(0, 4) + " GB)";

    // The peer's run reads the sources into the page cache for both.
    const double warmTheirs = timePeer(files, peer);
    const double warmOurs = timeExecution(plan, restore);
    bench::printFigure("move-warm", warmOurs, "s", warmOurs, warmTheirs, what + ", sources in the page cache");

    if (bench::dropCaches()) {
        bench::dropCaches();
        const double coldOurs = timeExecution(plan, restore);
        bench::dropCaches();
        const double coldTheirs = timePeer(files, peer);
        bench::printFigure("move-cold", coldOurs, "s", coldOurs, coldTheirs, what + ", caches dropped");
    } else {
        std::printf("move-cold    skipped: the page cache cannot be dropped on this machine\n");
    }
    return 0;
}
