// xmpsave: replacing a sidecar with a new rating through XMPService::save (the
// exchange path: temporary file, fsync, exchange, folder fsync, backup, read-back)
// against the limit of the same bytes written to a temporary file, fsynced,
// exchanged with renameat2(RENAME_EXCHANGE) and the folder fsynced; and against
// exiftool rewriting the rating of the same sidecar.
#include "BenchSupport.h"
#include "sidecars/XMPService.h"
#include "TempFolder.h"
#include "NefWriter.h"
#include "XmpFixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

using namespace kestrane;
namespace fs = std::filesystem;

namespace {

// Each side is timed per save, on the same sidecar. A first read yields a snapshot, and every save
// hands its resulting snapshot to the next, so the saves form a chain. The bytes of the last
// snapshot then become the payload of the limit loop, which therefore has to run after the
// service's loop. The exiftool runs come last and rewrite the file that the limit loop left in
// place.
constexpr int saves = 40;

// O_EXCL makes the open fail if the path already exists, so the caller has to unlink the file
// between rounds. The fsync comes after the full write, so it covers all the bytes.
void writeSynced(const fs::path& path, const QByteArray& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
        std::perror("limit write");
    ::close(fd);
}

// Syncing the file alone does not make a changed directory entry durable; the folder needs its own
// fsync after the exchange.
void syncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(fd);
    ::close(fd);
}

} // namespace

int main()
{
    const fs::path folder = bench::corpusFolder("xmpsave");
    // Starts from an empty folder, so sidecars and backups of an earlier run cannot affect the
    // timing.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path nef = testing::writeNef(folder / "DSC_0001.NEF", {});
    const auto& fixture = testing::xmpFixtures().front(); // Lightroom-shaped, with padding
    const fs::path sidecar = testing::writeFile(folder / "DSC_0001.xmp", fixture.bytes);

    XMPService service;
    auto first = service.read(nef);
    first.waitForFinished();
    if (!first.result().ok()) {
        std::fprintf(stderr, "xmpsave: %s\n", describe(first.result().error()).toUtf8().constData());
        return 1;
    }
    XMPSnapshot snapshot = first.result().value();
    QByteArray newest;
    int rating = 0;
    const double ours = bench::timeBest([&] {
        for (int i = 0; i < saves; ++i) {
            // Cycles 1, 2, 3, 4, 5, 0, so each save asks for a different rating than the one
            // before. The variable lives outside the timed body: a pass of 40 saves starting at 0
            // ends on 4, and another pass would go on with 5.
            rating = (rating + 1) % 6;
            auto saved = service.save(snapshot, XMPPatch{rating, std::nullopt});
            saved.waitForFinished();
            if (!saved.result().ok()) {
                std::fprintf(stderr, "xmpsave: %s\n", describe(saved.result().error()).toUtf8().constData());
                std::exit(1);
            }
            snapshot = saved.result().value();
        }
    }) / saves;
    newest = *snapshot.data;

    const fs::path temporary = folder / ".limit.xmp";
    const double limit = bench::timeBest([&] {
        for (int i = 0; i < saves; ++i) {
            writeSynced(temporary, newest);
            // Both names must exist for an exchange. Afterwards the temporary name holds the
            // previous sidecar, and unlinking it clears the way for the next exclusive create.
            if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, sidecar.c_str(), RENAME_EXCHANGE) != 0)
                std::perror("limit exchange");
            syncFolder(folder);
            ::unlink(temporary.c_str());
        }
    }) / saves;

    double peer = -1;
    if (bench::haveProgram("exiftool")) {
        constexpr int peerSaves = 10;
        double total = 0;
        for (int i = 0; i < peerSaves && total >= 0; ++i) {
            const double t = bench::timeCommand("exiftool -overwrite_original -XMP-xmp:Rating=" + std::to_string(i % 6)
                                                + " " + bench::shellQuote(sidecar.native()));
            // One failed run turns the total into -1, which ends the loop and leaves the peer at
            // -1 instead of an average over fewer runs.
            total = t < 0 ? -1 : total + t;
        }
        peer = total < 0 ? -1 : total / peerSaves;
    }

    bench::printFigure("xmpsave", ours * 1000, "ms", ours, limit, "tmp+fsync+exchange+dirfsync");
    bench::printFigure("xmpsave", ours * 1000, "ms", ours, peer, "exiftool -overwrite_original");
    fs::remove_all(folder / ".kestrane-backups");
    return 0;
}
