// Planning a transfer of 100 NEF-sized photos with sidecars (about 2 GB):
// FileWorkflow::plan (gathering, checks, a SHA-256 of every file) against
// sha256sum of the same files in one pass. Warm page cache, and cold where the
// machine lets us drop the caches.
#include "BenchSupport.h"
#include "FileWorkflow.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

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

int main()
{
    std::vector<fs::path> files;
    std::uintmax_t totalBytes = 0;
    const auto photos = transferCorpus(files, totalBytes);
    const fs::path destination = bench::corpusFolder("transfer-plan-destination");
    const std::string peer = "sha256sum" + quotedList(files);
    const double gigabytes = static_cast<double>(totalBytes) / 1e9;
    auto& real = platform::FileSystem::real();

    const auto ours = [&] {
        auto plan = FileWorkflow::makePlan(real, photos, destination, TransferKind::copy);
        if (!plan.ok() || plan->items.size() != files.size()) {
            std::fprintf(stderr, "plan failed: %s\n", plan.ok() ? "wrong item count" : qPrintable(describe(plan.error())));
            std::exit(1);
        }
    };
    ours(); // warms the page cache
    const double warmOurs = bench::timeBest(ours, 3);
    double warmTheirs = 1e300;
    for (int i = 0; i < 2; ++i)
        warmTheirs = std::min(warmTheirs, bench::timeCommand(peer));
    const std::string what = "sha256sum of the same " + std::to_string(files.size()) + " files ("
        + std::to_string(gigabytes).substr(0, 4) + " GB)";
    bench::printFigure("plan-warm", warmOurs, "s", warmOurs, warmTheirs, what + ", page cache warm");

    if (bench::dropCaches()) {
        double coldOurs = 1e300, coldTheirs = 1e300;
        for (int i = 0; i < 2; ++i) {
            bench::dropCaches();
            coldOurs = std::min(coldOurs, bench::timeBest(ours, 1));
            bench::dropCaches();
            coldTheirs = std::min(coldTheirs, bench::timeCommand(peer));
        }
        bench::printFigure("plan-cold", coldOurs, "s", coldOurs, coldTheirs, what + ", caches dropped");
    } else {
        std::printf("plan-cold    skipped: the page cache cannot be dropped on this machine\n");
    }
    return 0;
}
