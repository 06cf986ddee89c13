// Executing a copy plan of 100 NEF-sized photos with sidecars (about 2 GB):
// staging, verification against the planned digests (from the device, after
// each copy is synced), commit by exclusive renames, against cp of the same
// files followed by sha256sum of the sources and of the copies.
#include "BenchSupport.h"
#include "transfers/FileWorkflow.h"
#include "TransferCorpus.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;
using namespace kestrane;

int main()
{
    std::vector<fs::path> files;
    std::uintmax_t totalBytes = 0;
    const auto photos = bench::transferCorpus(files, totalBytes);
    const fs::path ours = bench::corpusFolder("transfer-copy-ours");
    const fs::path peer = bench::corpusFolder("transfer-copy-peer");
    bench::emptyFolder(ours);
    bench::emptyFolder(peer);
    auto plan = FileWorkflow::makePlan(platform::FileSystem::real(), photos, ours, TransferKind::copy).value();
    const auto restore = [&] { bench::emptyFolder(ours); };

    bench::compareExecution("copy", plan, files, peer, restore, totalBytes);
    return 0;
}
