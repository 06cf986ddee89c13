// index: a whole scan by FolderIndexer (batches of 256, as the library model
// runs it) against the bare system calls that bound it: one readdir pass with
// a statx of every entry, over the same folder of 20,000 entries (10,000
// photos, 8,000 other files, 2,000 sub-folders). Warm cache for both.
//
// Both sides run on the one CPU the program starts on. The indexer is a
// serialized service: each batch is handed to its own thread and the answer
// handed back, 79 round trips a scan. On a virtual machine, waking a thread on
// another, idle virtual CPU costs about 90 us a round trip (about 15 us on one
// CPU), which weighs the host's scheduler rather than the scan; KESTRANE_INDEX_ANY_CPU=1
// measures without the pinning.
#include "BenchSupport.h"
#include "scan/FolderIndexer.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

using namespace kestrane;

namespace {

constexpr int photoCount = 10000;
constexpr int otherFileCount = 8000;
constexpr int folderCount = 2000;

std::filesystem::path buildCorpus()
{
    const std::filesystem::path folder = bench::corpusFolder("index");
    const std::filesystem::path done = folder / ".complete";
    if (std::filesystem::exists(done))
        return folder;
    char name[64];
    for (int i = 0; i < photoCount; ++i) {
        std::snprintf(name, sizeof name, "DSC_%05d.NEF", i);
        std::ofstream(folder / name) << "nef";
    }
    for (int i = 0; i < otherFileCount; ++i) {
        std::snprintf(name, sizeof name, i % 2 ? "DSC_%05d.xmp" : "notes_%05d.txt", i);
        std::ofstream(folder / name) << "other";
    }
    for (int i = 0; i < folderCount; ++i) {
        std::snprintf(name, sizeof name, "folder_%04d", i);
        std::filesystem::create_directory(folder / name);
    }
    std::ofstream(done) << "ok";
    return folder;
}

size_t scanWithIndexer(const std::filesystem::path& folder)
{
    FolderIndexer indexer(folder, 256);
    for (;;) {
        Result<ScanSnapshot> snapshot = indexer.nextBatch({}).result();
        if (!snapshot.ok()) {
            std::fprintf(stderr, "scan failed: %s\n", qPrintable(describe(snapshot.error())));
            std::exit(1);
        }
        if (snapshot->finished)
            return snapshot->photos.size();
    }
}

size_t bareListing(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* directory = ::fdopendir(fd);
    size_t regular = 0;
    while (const struct dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        struct statx properties {};
        if (::statx(fd, entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME,
                    &properties) == 0
            && S_ISREG(properties.stx_mode))
            ++regular;
    }
    ::closedir(directory);
    return regular;
}

} // namespace

int main()
{
    if (qEnvironmentVariableIsEmpty("KESTRANE_INDEX_ANY_CPU")) {
        // Threads started later (the indexer's own) inherit the mask.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(0, ::sched_getcpu()), &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    const std::filesystem::path folder = buildCorpus();
    size_t photos = 0;
    size_t regular = 0;
    // One untimed pass each warms the page cache and the dentry cache.
    photos = scanWithIndexer(folder);
    regular = bareListing(folder);
    // Alternated, one run of each per round: on a shared machine the load then
    // weighs on both sides alike instead of on whichever block ran at a busy moment.
    double ours = 1e300;
    double bare = 1e300;
    for (int round = 0; round < 9; ++round) {
        ours = std::min(ours, bench::timeBest([&] { photos = scanWithIndexer(folder); }, 1));
        bare = std::min(bare, bench::timeBest([&] { regular = bareListing(folder); }, 1));
    }
    if (photos != photoCount || regular != photoCount + otherFileCount) {
        std::fprintf(stderr, "unexpected counts: %zu photos, %zu files\n", photos, regular);
        return 1;
    }
    bench::printFigure("index", ours * 1000.0, "ms", ours, bare, "readdir+statx");
    return 0;
}
