/*
 * Exercises XMPService on real files in temporary folders: which sidecar belongs to a NEF, what a
 * read returns, and how batches behave when a photo or folder fails. Service calls return futures,
 * so tests go through waitFor and then compare snapshots or the exact Spanish error text. Where a
 * test must count system calls, inject an errno or fake a file size, it passes a
 * WatchingFileSystem to the service and reads its records afterwards. That object is declared
 * before the service, so it outlives it.
 */
#include "records/Paths.h"
#include "sidecars/XMPService.h"
#include "TempFolder.h"
#include "NefWriter.h"
#include "XmpFixtures.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>

using namespace kestrane;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;
using kestrane::testing::writeNef;
using kestrane::testing::xmpPacket;
namespace fs = std::filesystem;

namespace {

// Needs a future that delivers a value, because result() has nothing to return otherwise. A
// stopped call must therefore still hand back a Result, as StopsWhenCancelled expects.
template <typename T>
T waitFor(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// Records which paths were opened, and fails opens of chosen names.
class WatchingFileSystem : public platform::FileSystemWrapper {
public:
    int open(const char* path, int flags, mode_t mode) override
    {
        {
            // The lock covers the log and the failure table but ends before the real open, so a
            // slow open on one thread does not hold up the others.
            std::lock_guard lock(mutex);
            // Logged before the failure lookup, so an open that is made to fail still counts as an
            // attempt.
            opened.push_back({path, flags});
            // Only the last path component is compared: the key "a.xmp" hits that name in whatever
            // folder it lies, and a folder's own name works as a key too.
            if (auto failure = failures.find(fs::path(path).filename().native()); failure != failures.end()) {
                // Copied out first, because erasing the entry below invalidates the iterator.
                const int error = failure->second;
                if (failOnce)
                    failures.erase(failure);
                // Set after the map work, which could itself change errno.
                errno = error;
                return -1;
            }
        }
        return FileSystemWrapper::open(path, flags, mode);
    }
    int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* result) override
    {
        // Counted separately because a statx by path never shows up in the list of opens.
        ++statxCalls;
        return FileSystemWrapper::statx(dirfd, path, flags, mask, result);
    }
    int fstat(int fd, struct stat* result) override
    {
        // The real call runs first, so type, mode and times stay genuine and only the size can be
        // replaced.
        const int rc = FileSystemWrapper::fstat(fd, result);
        // A negative reportedSize turns the override off, which leaves 0 usable as a faked size.
        // Folders and other special files keep their real size.
        if (rc == 0 && reportedSize >= 0 && S_ISREG(result->st_mode))
            result->st_size = reportedSize;
        return rc;
    }
    // Counts opens of exactly this folder made with O_DIRECTORY. Paths compare component by
    // component as text, so a trailing slash or another spelling of the same folder would not be
    // counted.
    int directoryOpens(const fs::path& folder)
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& [path, flags] : opened)
            n += (flags & O_DIRECTORY) && fs::path(path) == folder;
        return n;
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, int>> opened;
    std::map<std::string, int> failures; // file name -> errno
    // When set, an entry is dropped after its first hit, so the second open of that name reaches
    // the disk.
    bool failOnce = false;
    std::atomic<int> statxCalls = 0;
    off_t reportedSize = -1;
};

// Gives a null string on success, so a read that wrongly succeeds fails the comparison with an
// expected message.
QString errorOf(const Result<XMPSnapshot>& result)
{
    return result.ok() ? QString() : describe(result.error());
}

} // namespace

TEST(XMPServiceLocate, FindsTheOneSidecarBesideTheNef)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        // When no sidecar exists, this is the path one would have: the photo's stem plus ".xmp" in
        // lower case.
        std::string sidecar; // expected name, or empty
        QString error;
        // Whether the located sidecar exists and supplies data. False with no error means a
        // successful read with rating 0 and no label.
        bool bytes;
        std::string photo = "DSC_0001.NEF";
    } cases[] = {
        {"upper-case sidecar", {"DSC_0001.NEF", "DSC_0001.XMP"}, "DSC_0001.XMP", {}, true},
        {"sidecar in other case", {"DSC_0001.NEF", "dsc_0001.xmp"}, "dsc_0001.xmp", {}, true},
        {"name with the photo's extension is no sidecar", {"DSC_0001.NEF", "DSC_0001.NEF.xmp"}, "DSC_0001.xmp", {}, false},
        {"no sidecar", {"DSC_0001.NEF", "DSC_0002.xmp"}, "DSC_0001.xmp", {}, false},
        {"two sidecars on a case-sensitive volume", {"DSC_0001.NEF", "DSC_0001.xmp", "dsc_0001.XMP"}, {},
         QStringLiteral("Varios XMP coinciden con DSC_0001"), false},
        {"two NEFs on a case-sensitive volume", {"DSC_0001.NEF", "dsc_0001.nef"}, {},
         QStringLiteral("Nombre base NEF ambiguo: DSC_0001"), false},
        // Names that are not UTF-8 compare as bytes: a lossy decode makes every bad byte U+FFFD.
        {"other invalid byte is another photo's sidecar", {"B\xff.NEF", "B\xfe.xmp"}, "B\xff.xmp", {}, false,
         "B\xff.NEF"},
        {"other invalid byte is another photo", {"B\xff.NEF", "B\xfe.NEF"}, "B\xff.xmp", {}, false, "B\xff.NEF"},
        {"the same bytes match", {"B\xff.NEF", "B\xff.XMP"}, "B\xff.XMP", {}, true, "B\xff.NEF"},
        {"a valid U+FFFD is no invalid byte", {"IMG_\xef\xbf\xbd.NEF", "IMG_\x80.xmp"}, "IMG_\xef\xbf\xbd.xmp", {},
         false, "IMG_\xef\xbf\xbd.NEF"},
        {"two photos of the same bytes", {"B\xff.NEF", "B\xff.nef"}, {},
         QStringLiteral("Nombre base NEF ambiguo: B\uFFFD"), false, "B\xff.NEF"},
        // Files copied from another system often carry the decomposed form (NFD).
        {"sidecar in the other normalization form", {"caf\xc3\xa9.NEF", "cafe\xcc\x81.XMP"}, "cafe\xcc\x81.XMP", {},
         true, "caf\xc3\xa9.NEF"},
        {"photo in the other normalization form", {"CAFE\xcc\x81.NEF", "caf\xc3\xa9.xmp"}, "caf\xc3\xa9.xmp", {},
         true, "CAFE\xcc\x81.NEF"},
        {"a sidecar in each form", {"caf\xc3\xa9.NEF", "caf\xc3\xa9.xmp", "cafe\xcc\x81.xmp"}, {},
         QStringLiteral("Varios XMP coinciden con caf\u00e9"), false, "caf\xc3\xa9.NEF"},
        // A plain ASCII photo name still meets a sidecar whose name only folds to it (the Kelvin sign).
        {"a sign that folds to a letter", {"DSC_K.NEF", "DSC_\xe2\x84\xaa.xmp"}, "DSC_\xe2\x84\xaa.xmp", {}, true,
         "DSC_K.NEF"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        // Each file that is not a NEF carries rating 2 and label Red, so picking up a wrong
        // sidecar shows in the values: if DSC_0001.NEF.xmp were accepted, the rating would be 2
        // instead of 0.
        for (const auto& name : c.files)
            lowerExtension(name) == "nef" ? writeNef(folder / name, {})
                                          : writeFile(folder / name, xmpPacket("xmp:Rating=\"2\" xmp:Label=\"Red\""));
        XMPService service;
        auto read = waitFor(service.read(folder / c.photo));
        auto many = waitFor(service.readMany({folder / c.photo}));
        ASSERT_TRUE(many.ok());
        ASSERT_EQ(many->size(), 1u);
        // Error cases end here, since a failed read has no snapshot for the checks below.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(errorOf(read), c.error) << c.what;
            EXPECT_EQ((*many)[0].error, std::optional<QString>(c.error)) << c.what;
            EXPECT_FALSE((*many)[0].snapshot) << c.what;
            continue;
        }
        ASSERT_TRUE(read.ok()) << c.what << ": " << errorOf(read).toStdString();
        EXPECT_EQ(read->raw, folder / c.photo);
        EXPECT_EQ(read->sidecar, folder / c.sidecar) << c.what;
        EXPECT_EQ(read->data.has_value(), c.bytes) << c.what;
        EXPECT_EQ(read->rating, c.bytes ? 2 : 0) << c.what;
        EXPECT_EQ(read->label, c.bytes ? QStringLiteral("Red") : QString()) << c.what;
        // Compares the whole snapshot, so the single and the batch path must agree on each field
        // that its equality covers.
        EXPECT_EQ((*many)[0].snapshot, std::optional<XMPSnapshot>(*read)) << c.what;
        EXPECT_FALSE((*many)[0].error) << c.what;
    }
}

TEST(XMPServiceLocate, UsesGivenEntriesWithoutListing)
{
    WatchingFileSystem watch;
    XMPService service(watch);
    // Neither path exists on disk, so the match can only come from the given entries. It ignores
    // case in both stem and extension: DSC_7 pairs with dsc_7.Xmp.
    auto found = waitFor(service.locate("/nowhere/DSC_7.nef", std::vector<fs::path>{"/nowhere/DSC_7.nef", "/nowhere/dsc_7.Xmp"}));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*found, fs::path("/nowhere/dsc_7.Xmp"));
    EXPECT_TRUE(watch.opened.empty());
}

TEST(XMPServiceRead, RefusesNonNefWithoutTouchingTheDisk)
{
    TempFolder folder;
    writeFile(folder / "IMG_0001.JPG", "jpeg");
    WatchingFileSystem watch;
    XMPService service(watch);
    const QString nefOnly = QStringLiteral("El guardado XMP solo está habilitado para Nikon NEF. Los otros formatos "
                                           "solo conservan cambios durante esta sesión.");
    EXPECT_EQ(errorOf(waitFor(service.read(folder / "IMG_0001.JPG"))), nefOnly);
    EXPECT_TRUE(watch.opened.empty());
    // Together with the empty open log, this shows the extension is rejected before the file is
    // even inspected.
    EXPECT_EQ(watch.statxCalls, 0);

    // A folder or a link named .nef is no photo record.
    fs::create_directory(folder / "album.nef");
    // The extension passes here, so the refusal has to come from the file type. The link below is
    // refused although its target is a real NEF.
    EXPECT_EQ(errorOf(waitFor(service.read(folder / "album.nef"))), nefOnly);
    writeNef(folder / "real.nef", {});
    fs::create_symlink(folder / "real.nef", folder / "link.nef");
    EXPECT_EQ(errorOf(waitFor(service.read(folder / "link.nef"))), nefOnly);
}

TEST(XMPServiceRead, DeletedPhotoFailsThroughInspectionOrAsAmbiguous)
{
    TempFolder folder;
    XMPService service;
    auto read = waitFor(service.read(folder / "DSC_0001.NEF"));
    ASSERT_FALSE(read.ok());
    EXPECT_TRUE(std::holds_alternative<SystemError>(read.error()));
    EXPECT_EQ(std::get<SystemError>(read.error()).code(), ENOENT);
    // The batch matches against the folder listing, where this photo has no entry. No match gets
    // the same text as two matches, while the single read above reports ENOENT.
    auto many = waitFor(service.readMany({folder / "DSC_0001.NEF"}));
    EXPECT_EQ((*many)[0].error, std::optional<QString>(QStringLiteral("Nombre base NEF ambiguo: DSC_0001")));
}

TEST(XMPServiceReadSidecar, RefusesUnsafeFilesWithoutBlockingOrFollowing)
{
    TempFolder folder;
    // A valid target, so following link.xmp would succeed and fail the test.
    writeFile(folder / "target.xmp", xmpPacket(""));
    fs::create_symlink(folder / "target.xmp", folder / "link.xmp");
    fs::create_symlink(folder / "missing.xmp", folder / "dangling.xmp");
    fs::create_symlink(folder / "loop.xmp", folder / "loop.xmp");
    fs::create_directory(folder / "folder.xmp");
    // The pipe has no writer: a blocking read-only open would wait forever and hang the test.
    ASSERT_EQ(mkfifo((folder / "fifo.xmp").c_str(), 0600), 0);
    const QString unsafe = QStringLiteral("Archivo XMP inseguro o demasiado grande");
    const QString link = QStringLiteral("Archivo XMP rechazado: enlace simbólico");
    struct Case {
        const char* name;
        QString error;
    } cases[] = {{"link.xmp", unsafe},   {"dangling.xmp", link}, {"loop.xmp", link},
                 {"folder.xmp", unsafe}, {"fifo.xmp", unsafe}};
    XMPService service;
    for (const auto& c : cases) {
        auto read = waitFor(service.readSidecar(folder / c.name));
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(describe(read.error()), c.error) << c.name;
    }
    // Absence is a success holding an empty optional, not an error.
    auto absent = waitFor(service.readSidecar(folder / "none.xmp"));
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(*absent);
    auto below = waitFor(service.readSidecar(folder / "target.xmp" / "x.xmp")); // ENOTDIR
    ASSERT_TRUE(below.ok());
    EXPECT_FALSE(*below);
}

TEST(XMPServiceReadSidecar, OnlyMissingMeansAbsent)
{
    TempFolder folder;
    writeFile(folder / "a.xmp", xmpPacket(""));
    // These codes say nothing about whether the file exists, so each must surface as an error.
    // Reported as absent, an unreadable sidecar would look like a photo without edits.
    const std::pair<int, const char*> cases[] = {
        {EACCES, "permiso denegado"},
        {EIO, "error de lectura o escritura en el disco"},
        {EMFILE, "hay demasiados archivos abiertos"},
    };
    for (const auto& [error, reason] : cases) {
        WatchingFileSystem watch;
        watch.failures["a.xmp"] = error;
        XMPService service(watch);
        auto read = waitFor(service.readSidecar(folder / "a.xmp"));
        ASSERT_FALSE(read.ok()) << error;
        EXPECT_EQ(describe(read.error()), QStringLiteral("No se pudo leer ")
                                              + QString::fromStdString((folder / "a.xmp").string())
                                              + QStringLiteral(": ") + QString::fromUtf8(reason));
    }
}

TEST(XMPServiceReadSidecar, HoldsTheSixteenMebibyteLimit)
{
    TempFolder folder;
    // Spaces are not XMP, so a successful read also shows that readSidecar returns the bytes
    // unparsed.
    const std::string limit(static_cast<size_t>(XMPService::sidecarLimit), ' ');
    writeFile(folder / "exact.xmp", limit);
    writeFile(folder / "over.xmp", limit + " ");
    XMPService service;
    auto exact = waitFor(service.readSidecar(folder / "exact.xmp"));
    ASSERT_TRUE(exact.ok());
    // The limit is inclusive: exactly this many bytes pass, one more is refused.
    EXPECT_EQ((*exact)->size(), XMPService::sidecarLimit);
    auto over = waitFor(service.readSidecar(folder / "over.xmp"));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(describe(over.error()), QStringLiteral("Archivo XMP inseguro o demasiado grande"));

    // A file that grew after its size was taken is cut off at the limit plus one byte.
    WatchingFileSystem grown;
    // The over-limit file now claims 100 bytes and gets past the size check, so the count made
    // while reading must catch it. The different error text tells the two checks apart.
    grown.reportedSize = 100;
    XMPService growing(grown);
    auto read = waitFor(growing.readSidecar(folder / "over.xmp"));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(describe(read.error()), QStringLiteral("Archivo XMP demasiado grande"));
    // Also claims 100 bytes but must come back whole: the reported size does not cap what is read.
    auto fits = waitFor(growing.readSidecar(folder / "exact.xmp"));
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ((*fits)->size(), XMPService::sidecarLimit);
}

TEST(XMPServiceReadSidecar, OpensWithoutFollowingOrBlocking)
{
    TempFolder folder;
    writeFile(folder / "a.xmp", xmpPacket(""));
    WatchingFileSystem watch;
    XMPService service(watch);
    ASSERT_TRUE(waitFor(service.readSidecar(folder / "a.xmp")).ok());
    ASSERT_FALSE(watch.opened.empty());
    // The last recorded open is taken to be the sidecar's own.
    const int flags = watch.opened.back().second;
    EXPECT_EQ(flags & (O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_RDONLY is zero on Linux and cannot be tested as a bit, hence the mask.
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
}

TEST(XMPServiceReadMany, ListsEachFolderOnceAndKeepsGoingAfterFailures)
{
    TempFolder one;
    TempFolder two;
    for (const char* name : {"A.NEF", "B.NEF", "C.NEF"})
        writeNef(one / name, {});
    writeFile(one / "A.xmp", xmpPacket("xmp:Rating=\"5\""));
    writeFile(one / "B.xmp", xmpPacket("xmp:Rating=\"9\""));
    writeNef(two / "D.NEF", {});
    WatchingFileSystem watch;
    XMPService service(watch);

    auto empty = waitFor(service.readMany({}));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());

    // D sits between B and C, so folder one comes up again after folder two. Remembering only the
    // latest folder would list it twice and fail the count below.
    auto results = waitFor(service.readMany({one / "A.NEF", one / "B.NEF", two / "D.NEF", one / "C.NEF"}));
    ASSERT_TRUE(results.ok());
    ASSERT_EQ(results->size(), 4u);
    EXPECT_EQ((*results)[0].snapshot->rating, 5);
    // Rating 9 is refused where 5 is accepted, and the failure stays with its own photo: D and C
    // still get snapshots.
    EXPECT_EQ((*results)[1].error, std::optional<QString>(QStringLiteral("Valoración XMP no compatible")));
    EXPECT_FALSE((*results)[1].snapshot);
    EXPECT_EQ((*results)[2].url, two / "D.NEF");
    EXPECT_FALSE((*results)[2].snapshot->data);
    EXPECT_EQ((*results)[3].snapshot->sidecar, one / "C.xmp");
    EXPECT_EQ(watch.directoryOpens(one.path()), 1);
    EXPECT_EQ(watch.directoryOpens(two.path()), 1);

    // The cache lives for one call: a sidecar created since is seen by the next one.
    writeFile(one / "C.xmp", xmpPacket("xmp:Label=\"Green\""));
    results = waitFor(service.readMany({one / "C.NEF"}));
    EXPECT_EQ((*results)[0].snapshot->label, QStringLiteral("Green"));
}

TEST(XMPServiceReadMany, AFailedListingIsNotCached)
{
    TempFolder folder;
    writeNef(folder / "A.NEF", {});
    writeNef(folder / "B.NEF", {});
    WatchingFileSystem watch;
    // Keyed by the folder's name, so the listing fails rather than the open of a photo.
    watch.failures[folder.path().filename().native()] = EIO;
    watch.failOnce = true;
    XMPService service(watch);
    auto results = waitFor(service.readMany({folder / "A.NEF", folder / "B.NEF"}));
    ASSERT_TRUE(results.ok());
    EXPECT_EQ((*results)[0].error, std::optional<QString>(QStringLiteral("No se pudo leer la carpeta ")
                                                          + QString::fromStdString(folder.path().string())
                                                          + QStringLiteral(": error de lectura o escritura en el disco")));
    // B succeeds only if the folder is listed again after A's attempt failed; a remembered failure
    // would give it A's error.
    EXPECT_TRUE((*results)[1].snapshot);
}

TEST(XMPServiceReadMany, StopsWhenCancelled)
{
    TempFolder folder;
    writeNef(folder / "A.NEF", {});
    std::stop_source stop;
    // Requested before the call starts, so the outcome does not depend on timing.
    stop.request_stop();
    XMPService service;
    auto results = waitFor(service.readMany({folder / "A.NEF"}, stop.get_token()));
    ASSERT_FALSE(results.ok());
    // Cancelling fails the call as a whole, unlike a bad photo or folder, which only fills that
    // entry's error.
    EXPECT_TRUE(results.cancelled());
}
