// Planning a transfer of 100 NEF-sized photos with sidecars (about 2 GB):
// FileWorkflow::plan (gathering, checks, a SHA-256 of every file) against
// sha256sum of the same files in one pass. Warm page cache, and cold where the
// machine lets us drop the caches.
#include "BenchSupport.h"
#include "TransferCorpus.h"
#include "transfers/FileWorkflow.h"
#include "platform/FileSystem.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;
using namespace kestrane;

int main()
{
    std::vector<fs::path> files;
    std::uintmax_t totalBytes = 0;
    const auto photos = bench::transferCorpus(files, totalBytes);
    const fs::path destination = bench::corpusFolder("transfer-plan-destination");
    const std::string peer = "sha256sum" + bench::quotedList(files);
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
