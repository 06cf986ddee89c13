// xmpread: readMany of 1,000 NEFs with sidecars in one folder, in chunks of 24
// as the library model calls it, against exiftool reading rating and label of
// the same sidecars in one run.
#include "BenchSupport.h"
#include "sidecars/XMPService.h"
#include "TempFolder.h"
#include "NefWriter.h"
#include "XmpFixtures.h"

#include <cstdio>
#include <filesystem>

using namespace kestrane;
namespace fs = std::filesystem;

// The corpus is completed before any timing, and only files that are missing get written, so a
// kept folder is reused by later runs. One XMPService then serves every chunk, and each chunk is
// awaited before the next is requested. Sidecars that fail to read end the run before a figure is
// printed, while a missing exiftool only leaves the peer at -1.
int main()
{
    constexpr int photos = 1000;
    constexpr int chunk = 24;
    const fs::path folder = bench::corpusFolder("xmpread");
    const auto& fixtures = testing::xmpFixtures();
    std::vector<fs::path> nefs;
    for (int i = 0; i < photos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DSC_%04d", i);
        const fs::path nef = folder / (std::string(name) + ".NEF");
        const fs::path sidecar = folder / (std::string(name) + ".xmp");
        if (!fs::exists(nef))
            testing::writeNef(nef, {});
        // The index wraps around the fixture list, so the sidecars cycle through every shape. The
        // list must not be empty, or the remainder would divide by zero.
        if (!fs::exists(sidecar))
            testing::writeFile(sidecar, fixtures[static_cast<size_t>(i) % fixtures.size()].bytes);
        nefs.push_back(nef);
    }

    XMPService service;
    int failures = 0;
    const double ours = bench::timeBest([&] {
        // Reset on entry, so the count describes one pass and does not add up over repeated ones.
        failures = 0;
        for (size_t start = 0; start < nefs.size(); start += chunk) {
            // The end is clamped because 1000 is not a multiple of 24: the last chunk starts at
            // 984 and takes 16 paths, not 24.
            std::vector<fs::path> part(nefs.begin() + static_cast<long>(start),
                                       nefs.begin() + static_cast<long>(std::min(nefs.size(), start + chunk)));
            auto results = service.readMany(std::move(part));
            results.waitForFinished();
            const auto all = results.result(); // kept: a range over a temporary's member dangles
            for (const auto& result : all.value())
                failures += result.error.has_value();
        }
    });
    if (failures) {
        std::fprintf(stderr, "xmpread: %d sidecars failed to read\n", failures);
        return 1;
    }

    double peer = -1;
    if (bench::haveProgram("exiftool"))
        peer = bench::timeBest(
            [&] {
                peer = bench::timeCommand("exiftool -fast2 -XMP-xmp:Rating -XMP-xmp:Label -ext xmp "
                                          + bench::shellQuote(folder.native()));
            },
            1);
    bench::printFigure("xmpread", ours * 1000, "ms", ours, peer, "exiftool -fast2 (1000 sidecars)");
    return 0;
}
