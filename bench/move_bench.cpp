// Executing a move plan of 100 NEF-sized photos with sidecars (about 2 GB) on
// one volume: the copy's work plus the move of every source into its recovery
// folder, against the same peer as the copy (cp, then sha256sum of sources and
// copies). The corpus is put back after every run.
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
    const fs::path ours = bench::corpusFolder("transfer-move-ours");
    const fs::path peer = bench::corpusFolder("transfer-move-peer");
    bench::emptyFolder(ours);
    bench::emptyFolder(peer);
    auto plan = FileWorkflow::makePlan(platform::FileSystem::real(), photos, ours, TransferKind::move).value();
    const auto restore = [&] {
        // Moves consume the corpus: every source comes back from its recovery folder.
        for (const auto& item : plan.items) {
            const fs::path kept = item.source.parent_path() / ".kestrane-move-recovery" / plan.idText().toStdString()
                / item.source.filename();
            fs::rename(kept, item.source);
        }
        fs::remove_all(photos.front().parent_path() / ".kestrane-move-recovery");
        bench::emptyFolder(ours);
    };

    bench::compareExecution("move", plan, files, peer, restore, totalBytes);
    return 0;
}
