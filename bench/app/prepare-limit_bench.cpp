// prepare-limit: the real library model preparing a fresh card of 4,000 NEFs (no sidecars yet)
// until it reports the folder ready, against the physical limit of that work: the bare durable
// creation of the same 4,000 sidecars (temporary file, fsync, rename, fsync of the folder) plus the
// capture-time reads of the same photos. Each run gets a new folder of hard links to one NEF.
#include "PrepareRun.h"

using namespace kestrane;

namespace {

constexpr int count = 4000;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    initializeEngine();
    double ours = 1e300;
    double bare = 1e300;
    for (int run = 0; run < 2; ++run) {
        std::filesystem::path folder = bench::freshCard("prepare-limit", count);
        int photos = 0;
        ours = std::min(ours, bench::modelPreparation(folder, photos));
        if (photos != count) {
            std::fprintf(stderr, "prepare-limit: %d photos found of %d\n", photos, count);
            return 1;
        }
        folder = bench::freshCard("prepare-limit", count);
        bare = std::min(bare, bench::bareCreation(folder, bench::nefsOf(folder)));
    }
    std::filesystem::remove_all(bench::corpusFolder("prepare-limit"));
    bench::printFigure("prepare-limit", ours, "s", ours, bare, "bare-durable-creation-of-4000-sidecars+capture-reads");
    return 0;
}
