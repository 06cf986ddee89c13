// prepare-scale: the real library model preparing a fresh card of 4,000 NEFs (no sidecars yet)
// against the same model preparing a fresh card of 500, per photo. Every photo costs a sidecar
// creation whose lookups must not grow with the folder: the ratio should stay near 1. Each card is
// a new folder of hard links to one NEF, made before its run.
#include "PrepareRun.h"

using namespace kestrane;

namespace {

double perPhoto(int count)
{
    double best = 1e300;
    for (int run = 0; run < 2; ++run) {
        const std::filesystem::path folder = bench::freshCard("prepare-scale-" + std::to_string(count), count);
        int photos = 0;
        best = std::min(best, bench::modelPreparation(folder, photos) / count);
        std::filesystem::remove_all(folder);
        if (photos != count) {
            std::fprintf(stderr, "prepare-scale: %d photos found of %d\n", photos, count);
            std::exit(1);
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    initializeEngine();
    const double small = perPhoto(500);
    const double large = perPhoto(4000);
    bench::printFigure("prepare-scale", large * 1e6, "us", large, small, "per-photo-preparing-500-NEFs");
    return 0;
}
