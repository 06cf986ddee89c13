// A save's lookups answer as fresh listings of the folder would, though the
// folder is listed once and then followed through change notifications: an
// outside edit between two checks of one save is seen, and wherever the
// notifications cannot be trusted every check lists the folder again.
#include "sidecars/XMPService.h"
#include "PathRecordingFileSystem.h"
#include "TempFolder.h"
#include "NefWriter.h"
#include "XmpFixtures.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/statfs.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace kestrane;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;
using kestrane::testing::writeNef;
using kestrane::testing::xmpPacket;
namespace fs = std::filesystem;

namespace {

// What the kernel's notifications deliver, as the test wants them.
enum class Notifications { real, none, overflowOnEdit };

// Passes calls on to the real file system, except where a test asks for a failure, another file
// system type or lost events. It also counts the directory listings taken through it, which is how
// the tests tell a followed folder from one that is listed again.
class ListingSeam : public kestrane::testing::PathRecordingFileSystem {
public:
    std::function<void()> onTemporarySync; // another program acting between two checks
    Notifications notifications = Notifications::real;
    // An errno value for inotifyInit1 to fail with; zero lets the real call run. failWatch does
    // the same for inotifyAddWatch.
    int failInit = 0;
    int failWatch = 0;
    long fileSystemType = 0; // reported by fstatfs when set
    // Atomic because the service works on a thread of its own while the test reads and sets these.
    std::atomic<int> listings = 0;
    std::atomic<bool> losing = false; // from now on the kernel's events are lost

    int fsync(int fd) override
    {
        const std::string name = pathOf(fd).filename().native();
        // The temporary file is synced after the save's first check and before its second, so an
        // edit run here falls exactly between the two.
        if (onTemporarySync && name.starts_with(".kestrane-")) {
            onTemporarySync();
            // Set after the edit has run: its events are already in the kernel's queue, and the
            // next read of that queue throws them away. With real notifications this stays false
            // and the events arrive as usual.
            losing = notifications != Notifications::real;
            m_overflowPending = notifications == Notifications::overflowOnEdit;
        }
        return FileSystemWrapper::fsync(fd);
    }
    DIR* fdopendir(int fd) override
    {
        // Only directories opened through the seam are counted. The tests' own directory iterators
        // go straight to the system and do not disturb the number.
        ++listings;
        return FileSystemWrapper::fdopendir(fd);
    }
    int fstatfs(int fd, struct ::statfs* result) override
    {
        // The real call fills the whole structure first and only the type is replaced, so a local
        // folder can pass for a network one. A failed call stays failed.
        const int rc = FileSystemWrapper::fstatfs(fd, result);
        if (rc == 0 && fileSystemType != 0)
            result->f_type = fileSystemType;
        return rc;
    }
    int inotifyInit1(int flags) override
    {
        if (failInit) {
            errno = failInit;
            return -1;
        }
        // Remembered so that read() can tell the notification queue from ordinary files.
        m_inotify = FileSystemWrapper::inotifyInit1(flags);
        return m_inotify;
    }
    int inotifyAddWatch(int fd, const char* path, unsigned mask) override
    {
        if (failWatch) {
            errno = failWatch;
            return -1;
        }
        return FileSystemWrapper::inotifyAddWatch(fd, path, mask);
    }
    ssize_t read(int fd, void* buffer, size_t count) override
    {
        if (fd != m_inotify || !losing)
            return FileSystemWrapper::read(fd, buffer, count);
        // The events the kernel queued are lost; an overflow may be reported in their place.
        char discard[4096];
        // Empties the queue before anything is reported. This needs a non-blocking descriptor: on
        // a blocking one the read after the last event would wait for ever.
        while (FileSystemWrapper::read(fd, discard, sizeof discard) > 0) {
        }
        // The exchange makes the overflow come up once. Reads after it fall through to the empty
        // queue answer below.
        if (m_overflowPending.exchange(false)) {
            struct inotify_event overflow {};
            // An overflow belongs to no single watch, which the kernel marks with the descriptor
            // -1. The event carries no name, so the bare structure is the complete record.
            overflow.wd = -1;
            overflow.mask = IN_Q_OVERFLOW;
            std::memcpy(buffer, &overflow, sizeof overflow);
            return sizeof overflow;
        }
        // What a non-blocking read of an empty queue answers: the service is told that nothing
        // happened although something did.
        errno = EAGAIN;
        return -1;
    }

private:
    std::atomic<int> m_inotify = -1;
    std::atomic<bool> m_overflowPending = false;
};

// A fresh folder under `root`, removed with its contents.
class FolderUnder {
public:
    explicit FolderUnder(const fs::path& root)
    {
        // mkdtemp writes the final name over the X's, so it needs a buffer it may change. If it
        // fails, for instance because `root` does not exist, the path stays empty and the caller
        // has to check for that.
        std::string pattern = (root / "kestrane-listing-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~FolderUnder()
    {
        // Errors are swallowed because a destructor must not throw. An empty path means no folder
        // was made, so there is nothing to remove.
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Gives the type number the kernel reports, or 0 if it cannot be asked; 0 equals none of the types
// the tests look for.
long fileSystemOf(const fs::path& path)
{
    struct statfs properties {};
    return ::statfs(path.c_str(), &properties) == 0 ? static_cast<long>(properties.f_type) : 0;
}

// Rating 2 marks the outside program's bytes. The saves in these tests write 0, 3 or 4, so reading
// a 2 proves that the outside file was found.
const std::string outside = xmpPacket("xmp:Rating=\"2\" xmp:CreatorTool=\"Edición externa\"");
const QString changedWhileWriting = QStringLiteral("El archivo XMP cambió mientras se preparaba el guardado");

template <typename T>
T waitFor(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// A save that went through gives a text no error has, so a comparison with an expected message
// fails and shows what happened.
QString failure(const Result<XMPSnapshot>& result)
{
    return result.ok() ? QStringLiteral("<saved>") : describe(result.error());
}

// Outside edits made after the save's first check and before its second.
struct Edit {
    const char* what;
    // Whether DSC_0001 has a sidecar when the snapshot is taken: the edit that creates one needs
    // none, the other two need one to act on.
    bool sidecarBefore;
    std::function<void(const fs::path& folder)> run;
};
// The upper-case extension in the first edit and the change of case in the last one make the
// lookup match names without regard to case. The rename leaves the bytes as they were, so only the
// file's name shows that something happened.
const Edit edits[] = {
    {"created", false, [](const fs::path& f) { writeFile(f / "DSC_0001.XMP", outside); }},
    {"removed", true, [](const fs::path& f) { fs::remove(f / "DSC_0001.xmp"); }},
    {"renamed", true, [](const fs::path& f) { fs::rename(f / "DSC_0001.xmp", f / "dsc_0001.XMP"); }},
};

// Saves DSC_0001 in `folder` after another photo's save has set the folder's listing up;
// returns the number of listings the save itself took.
int saveAcrossAnEdit(const fs::path& folder, ListingSeam& seam, const Edit& edit)
{
    // The callers use one folder for several edits, so whatever the previous one left is cleared
    // first.
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
    writeNef(folder / "DSC_0001.NEF", {});
    writeNef(folder / "DSC_0002.NEF", {});
    if (edit.sidecarBefore)
        writeFile(folder / "DSC_0001.xmp", xmpPacket("xmp:Rating=\"1\""));
    XMPService service(seam);
    // The service is new in every call, so its first look at the folder has to list it. Saving the
    // other photo pays for that before the counting starts.
    auto other = waitFor(service.read(folder / "DSC_0002.NEF"));
    EXPECT_TRUE(waitFor(service.save(*other, {3, {}})).ok()) << edit.what;
    auto snapshot = waitFor(service.read(folder / "DSC_0001.NEF"));
    EXPECT_TRUE(snapshot.ok()) << edit.what;

    // Installed only after the other photo's save, which would otherwise have triggered the edit
    // too early. It refers to this function's arguments and is taken away once the save is over.
    seam.onTemporarySync = [&] { edit.run(folder); };
    // The starting point for the count: what the set-up and the snapshot listed is not charged to
    // the save.
    const int before = seam.listings;
    auto saved = waitFor(service.save(*snapshot, {4, {}}));
    seam.onTemporarySync = nullptr;
    EXPECT_EQ(failure(saved), changedWhileWriting) << edit.what;
    return seam.listings - before;
}

} // namespace

TEST(XMPListing, AnOutsideEditBetweenTwoChecksOfOneSaveIsSeen)
{
    // Both are tried with real notifications. The folder's actual type is compared with the
    // expected one, because the temporary directory may lie on another file system.
    struct Place {
        const char* what;
        fs::path root;
        long type;
    } places[] = {
        {"ext4", fs::temp_directory_path(), EXT4_SUPER_MAGIC},
        {"tmpfs", "/dev/shm", TMPFS_MAGIC},
    };
    int tested = 0;
    for (const Place& place : places) {
        FolderUnder folder(place.root);
        if (folder.path().empty() || fileSystemOf(folder.path()) != place.type) {
            std::printf("[ SKIPPED  ] no %s folder under %s here\n", place.what, place.root.c_str());
            continue;
        }
        ++tested;
        for (const Edit& edit : edits) {
            // A new seam for each edit, so that no hook or lost-event state carries over.
            ListingSeam seam;
            // Followed through notifications: the save lists nothing itself.
            EXPECT_EQ(saveAcrossAnEdit(folder.path(), seam, edit), 0) << place.what << ", " << edit.what;
        }
    }
    // The whole test is skipped only if neither place could be used; one is enough for a result.
    if (tested == 0)
        GTEST_SKIP() << "neither an ext4 nor a tmpfs folder is available";
}

TEST(XMPListing, ListsAfreshWhereNotificationsMayMissAChange)
{
    TempFolder folder;
    // The first two cases take the notifications away altogether. In the others inotify works but
    // the folder claims a type whose changes may not be reported, the last one being a number for
    // no known type.
    struct Case {
        const char* what;
        std::function<void(ListingSeam&)> setUp;
    } cases[] = {
        {"no notification instance", [](ListingSeam& s) { s.failInit = EMFILE; }},
        {"no watch can be placed", [](ListingSeam& s) { s.failWatch = ENOSPC; }},
        {"NFS", [](ListingSeam& s) { s.fileSystemType = NFS_SUPER_MAGIC; }},
        {"SMB", [](ListingSeam& s) { s.fileSystemType = static_cast<long>(0xFE534D42); }},
        {"9p", [](ListingSeam& s) { s.fileSystemType = V9FS_MAGIC; }},
        {"FUSE", [](ListingSeam& s) { s.fileSystemType = FUSE_SUPER_MAGIC; }},
        {"overlay", [](ListingSeam& s) { s.fileSystemType = OVERLAYFS_SUPER_MAGIC; }},
        {"vfat", [](ListingSeam& s) { s.fileSystemType = MSDOS_SUPER_MAGIC; }},
        {"exFAT", [](ListingSeam& s) { s.fileSystemType = EXFAT_SUPER_MAGIC; }},
        {"unknown", [](ListingSeam& s) { s.fileSystemType = 0x12345678; }},
    };
    for (const Case& c : cases) {
        for (const Edit& edit : edits) {
            ListingSeam seam;
            // Applied before the service is created in saveAcrossAnEdit, so it already meets the
            // failing calls or the claimed type when it first looks at the folder.
            c.setUp(seam);
            // The kernel would report nothing of these edits: only a listing can find them.
            seam.notifications = Notifications::none;
            // Two checks, the first-creation or exchange step does not list, and the read back.
            EXPECT_GE(saveAcrossAnEdit(folder.path(), seam, edit), 2) << c.what << ", " << edit.what;
        }
    }
}

TEST(XMPListing, AnOverflowedQueueListsEveryFolderAgain)
{
    TempFolder folder;
    for (const Edit& edit : edits) {
        ListingSeam seam;
        // The edit's own events are lost and an overflow is reported instead. One listing is
        // expected: the first check uses the followed listing, the second learns of the overflow,
        // lists the folder, finds the edit and ends the save.
        seam.notifications = Notifications::overflowOnEdit;
        EXPECT_EQ(saveAcrossAnEdit(folder.path(), seam, edit), 1) << edit.what;
    }
}

TEST(XMPListing, AFolderReplacedAtItsPathIsListedAgain)
{
    TempFolder parent;
    const fs::path folder = parent / "DCIM";
    writeNef(folder / "DSC_0001.NEF", {});
    // First the rename is reported as usual, then its events are lost. In the second round the
    // service has to notice by other means that the path now leads to another folder.
    for (bool lost : {false, true}) {
        ListingSeam seam;
        XMPService service(seam);
        auto before = waitFor(service.read(folder / "DSC_0001.NEF"));
        ASSERT_TRUE(before.ok());
        // No data means no sidecar was found, which is the state a stale listing would go on
        // reporting.
        EXPECT_FALSE(before->data);
        seam.losing = lost;

        // Another program moves the card's folder away and puts another in its place.
        fs::rename(folder, parent / "old");
        writeNef(folder / "DSC_0001.NEF", {});
        writeFile(folder / "DSC_0001.xmp", outside);
        auto after = waitFor(service.read(folder / "DSC_0001.NEF"));
        ASSERT_TRUE(after.ok());
        // The 2 can only come from the sidecar in the new folder, as the one moved away had none.
        EXPECT_EQ(after->rating, 2);
        // Puts back a folder with the photo alone, so that the second round starts like the first.
        fs::remove_all(parent / "old");
        fs::remove_all(folder);
        writeNef(folder / "DSC_0001.NEF", {});
    }
}

TEST(XMPListing, PreparesAFolderOfHundredsWithOneListing)
{
    TempFolder folder;
    // One real NEF and 599 hard links to it give 600 photos without writing the content again for
    // each.
    writeNef(folder / "DSC_0000.NEF", {});
    for (int i = 1; i < 600; ++i)
        fs::create_hard_link(folder / "DSC_0000.NEF", folder / ("DSC_" + std::to_string(10000 + i) + ".NEF"));
    ListingSeam seam;
    XMPService service(seam);
    // The paths are collected before the first save, so the sidecars made later are not among
    // them.
    std::vector<fs::path> photos;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        photos.push_back(entry.path());
    // Works through the photos 24 at a time: 600 make 25 full groups. The min keeps the last group
    // within the vector if the number of photos is changed.
    for (size_t first = 0; first < photos.size(); first += 24) {
        const std::vector<fs::path> chunk(photos.begin() + first,
                                          photos.begin() + std::min(first + 24, photos.size()));
        auto read = waitFor(service.readMany(chunk));
        ASSERT_TRUE(read.ok());
        for (const MetadataReadResult& result : *read) {
            ASSERT_TRUE(result.snapshot) << result.url;
            // A photo without a sidecar gets one even for rating 0 and no label, so each save adds
            // a file to the folder. The service has to take in its own additions without listing
            // again.
            ASSERT_TRUE(waitFor(service.save(*result.snapshot, {0, QString()})).ok()) << result.url;
        }
    }
    // One listing for 25 group reads and 600 saves. Listing per group or per photo would make
    // large folders slow.
    EXPECT_EQ(seam.listings, 1);
    int sidecars = 0;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        sidecars += entry.path().extension() == ".xmp";
    EXPECT_EQ(sidecars, 600);
}

TEST(XMPListing, ASecondPathToAWatchedFolderIsListedEveryTime)
{
    TempFolder parent;
    const fs::path folder = parent / "DCIM";
    const fs::path alias = parent / "alias";
    writeNef(folder / "DSC_0001.NEF", {});
    // The kernel gives one watch descriptor per folder, whatever path was used to reach it, so the
    // alias cannot have a watch apart from the first one.
    fs::create_directory_symlink(folder, alias);
    ListingSeam seam;
    XMPService service(seam);
    ASSERT_TRUE(waitFor(service.read(folder / "DSC_0001.NEF")).ok());
    ASSERT_TRUE(waitFor(service.read(alias / "DSC_0001.NEF")).ok());
    // Counted after each path has been read once, so only the reads that follow the edit are
    // measured.
    const int before = seam.listings;
    writeFile(folder / "DSC_0001.xmp", outside);
    auto throughAlias = waitFor(service.read(alias / "DSC_0001.NEF"));
    ASSERT_TRUE(throughAlias.ok());
    EXPECT_EQ(throughAlias->rating, 2);
    // The read through the alias costs one listing, since that path is not followed.
    EXPECT_EQ(seam.listings - before, 1);
    auto direct = waitFor(service.read(folder / "DSC_0001.NEF"));
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(direct->rating, 2);
    // The count has not moved: the first path learned of the new sidecar from its notification and
    // needed no listing.
    EXPECT_EQ(seam.listings - before, 1);
}
