/*
 * Runs FolderIndexer over real temporary folders, and over a wrapped file system where a failure
 * or a race has to be forced. A scan advances one nextBatch call at a time, and the indexer
 * carries the open listing and the photos found so far from call to call. Each successful call
 * therefore yields a cumulative, sorted snapshot, whose finished flag turns true on the call that
 * meets the end of the listing. Failures and cancellation come back inside the Result, so the
 * tests check ok() before they read a snapshot.
 */
#include "records/Errors.h"
#include "scan/FolderIndexer.h"
#include "TempFolder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kestrane;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;

namespace {

// The default token has no stop source behind it, so a call made without one cannot be stopped
// through its token.
Result<ScanSnapshot> next(FolderIndexer& indexer, std::stop_token stop = {})
{
    // Taking the result here means one batch has ended before the next call starts, so the tests
    // see the scan strictly step by step.
    return indexer.nextBatch(std::move(stop)).result();
}

// Calls nextBatch until the scan ends; every snapshot on the way must be in order.
ScanSnapshot scanAll(FolderIndexer& indexer)
{
    // The loop ends on a finished snapshot or on an error. ADD_FAILURE is used because a fatal
    // assertion needs a function that returns void; the empty snapshot returned after it lets the
    // caller's own checks run on.
    for (;;) {
        Result<ScanSnapshot> snapshot = next(indexer);
        if (!snapshot.ok()) {
            ADD_FAILURE() << describe(snapshot.error()).toStdString();
            return {};
        }
        // The snapshot holds the photos of the earlier batches too, so this checks the merged list
        // and not just the newest batch.
        EXPECT_TRUE(std::is_sorted(snapshot->photos.begin(), snapshot->photos.end(), PhotoItem::ordered));
        if (snapshot->finished)
            return std::move(snapshot).value();
    }
}

// Takes the native bytes of each name without converting them, so that names which are not valid
// UTF-8 can be compared exactly.
std::vector<std::string> names(const ScanSnapshot& snapshot)
{
    std::vector<std::string> result;
    for (const PhotoItem& photo : snapshot.photos)
        result.push_back(photo.url.filename().native());
    return result;
}

// Runs `onEntry` each time the listing hands out an entry, with its name.
class ListingHook : public platform::FileSystemWrapper {
public:
    // The hook runs after the real listing has given up the entry and before the indexer sees it.
    // A test can use that gap to delete the file or to request a stop.
    struct dirent* readdir(DIR* directory) override
    {
        struct dirent* entry = FileSystemWrapper::readdir(directory);
        // Names starting with a dot are passed over, so "." and ".." do not disturb a hook that
        // counts entries. An unset onEntry must be tested for, since calling an empty
        // std::function throws.
        if (entry && entry->d_name[0] != '.' && onEntry)
            onEntry(entry->d_name);
        return entry;
    }
    std::function<void(const char*)> onEntry;
};

} // namespace

TEST(FolderIndexer, EmptyFolderFinishesAtOnce)
{
    TempFolder folder;
    FolderIndexer indexer(folder.path(), 256);
    Result<ScanSnapshot> snapshot = next(indexer);
    ASSERT_TRUE(snapshot.ok());
    // No photos, finished, nothing skipped: the listing ends long before 256 entries are taken, so
    // one call is enough.
    EXPECT_EQ(*snapshot, (ScanSnapshot{{}, true, 0}));
}

TEST(FolderIndexer, BatchOfExactlyTheEntryCountFinishesOnTheNextCall)
{
    TempFolder folder;
    // Every fourth file, from 0 to 252, is a .txt: 64 of them, which leaves 192 photos among 256
    // entries.
    for (int i = 0; i < 256; ++i)
        writeFile(folder / ("DSC_" + std::to_string(i) + (i % 4 == 0 ? ".txt" : ".NEF")), "x");

    FolderIndexer indexer(folder.path(), 256);
    Result<ScanSnapshot> first = next(indexer);
    ASSERT_TRUE(first.ok());
    // The batch counts entries, not photos. It is full after entry 256, before the indexer has
    // asked for another one, so it cannot know yet that the folder is done.
    EXPECT_FALSE(first->finished);
    EXPECT_EQ(first->photos.size(), 192);
    // A file of another type is passed over silently and does not count as skipped.
    EXPECT_EQ(first->skippedCount, 0);

    Result<ScanSnapshot> second = next(indexer);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second->finished);
    // The second call adds nothing; it just finds the end.
    EXPECT_EQ(second->photos, first->photos);

    // After the end nothing more is examined: the same snapshot again.
    Result<ScanSnapshot> third = next(indexer);
    ASSERT_TRUE(third.ok());
    EXPECT_EQ(*third, *second);
}

TEST(FolderIndexer, BatchSizeBelowOneMeansOne)
{
    TempFolder folder;
    writeFile(folder / "a.nef", "x");
    writeFile(folder / "b.nef", "x");
    for (int size : {0, -1, -256}) {
        FolderIndexer indexer(folder.path(), size);
        EXPECT_EQ(indexer.batchSize(), 1);
        Result<ScanSnapshot> snapshot = next(indexer);
        ASSERT_TRUE(snapshot.ok());
        // Two photos are present, so getting one back shows that the raised size is what the scan
        // really uses.
        EXPECT_EQ(snapshot->photos.size(), 1) << size;
    }
}

TEST(FolderIndexer, RefusesWhatIsNoReadableFolder)
{
    TempFolder folder;
    const auto file = writeFile(folder / "photo.nef", "x");
    std::filesystem::create_directory(folder / "real");
    // The link leads to a real folder, so its refusal below is due to the link itself and not to
    // its target.
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");

    for (const auto& path : {file, folder / "link"}) {
        FolderIndexer indexer(path, 256);
        Result<ScanSnapshot> snapshot = next(indexer);
        ASSERT_FALSE(snapshot.ok()) << path;
        EXPECT_EQ(snapshot.error(), EngineError(BrowserError::folderUnavailable(QString::fromStdString(path))));
        // The message for the user is the fixed text followed by the whole path.
        EXPECT_EQ(describe(snapshot.error()),
                  QStringLiteral("Carpeta no disponible o ilegible: ") + QString::fromStdString(path));
    }
}

TEST(FolderIndexer, UnreadableOrUnopenableFolderIsUnavailable)
{
    TempFolder folder;
    // Makes one of two steps fail while the other works normally. With refuseAccess set the
    // permission check fails; without it the check passes and opening the folder fails.
    struct Refusal : platform::FileSystemWrapper {
        int access(const char* path, int mode) override
        {
            if (refuseAccess) {
                errno = EACCES;
                return -1;
            }
            return FileSystemWrapper::access(path, mode);
        }
        int open(const char* path, int flags, mode_t mode) override
        {
            if (!refuseAccess) {
                // Running out of file descriptors has nothing to do with permissions, yet the
                // indexer reports it as the same folderUnavailable error.
                errno = EMFILE;
                return -1;
            }
            return FileSystemWrapper::open(path, flags, mode);
        }
        bool refuseAccess = true;
    };
    for (bool refuseAccess : {true, false}) {
        Refusal fs;
        fs.refuseAccess = refuseAccess;
        FolderIndexer indexer(folder.path(), 256, fs);
        Result<ScanSnapshot> snapshot = next(indexer);
        ASSERT_FALSE(snapshot.ok());
        EXPECT_EQ(snapshot.error(),
                  EngineError(BrowserError::folderUnavailable(QString::fromStdString(folder.path()))));
    }
}

TEST(FolderIndexer, MissingFolderIsUnavailableWithItsPathAndIsCheckedAgain)
{
    TempFolder folder;
    // This only forms the path. The folder comes into being further down, when writeFile puts
    // a.nef under it.
    const auto path = folder / "later";
    FolderIndexer indexer(path, 256);

    Result<ScanSnapshot> missing = next(indexer);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), EngineError(BrowserError::folderUnavailable(QString::fromStdString(path.string()))));

    // A failed first call keeps nothing: once the folder exists the scan starts.
    writeFile(path / "a.nef", "x");
    Result<ScanSnapshot> found = next(indexer);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(names(*found), std::vector<std::string>{"a.nef"});
}

TEST(FolderIndexer, ListsTheTopLevelPhotosOnly)
{
    TempFolder folder;
    writeFile(folder / "DSC_0001.NEF", "x");
    writeFile(folder / "b.jpg", "x");
    writeFile(folder / ".hidden.nef", "x");
    writeFile(folder / "notes.txt", "x");
    writeFile(folder / "sub" / "inner.nef", "x");
    writeFile(folder / ".cache" / "deep.nef", "x");
    // The directory, the symbolic link and the pipe below have photo extensions, so it is their
    // file type and not their name that must keep them out.
    std::filesystem::create_directory(folder / "Album.nef");
    std::filesystem::create_symlink(folder / "b.jpg", folder / "link.jpg");
    ASSERT_EQ(::mkfifo((folder / "pipe.nef").c_str(), 0600), 0);
    // Names that are not valid UTF-8 are kept (Qt's own listing would drop them).
    const std::string latin1 = std::string("caf\xe9") + ".nef";
    writeFile(folder / latin1, "x");

    // A batch of 2 is smaller than the number of entries, so the filtering is also tested across
    // several calls.
    FolderIndexer indexer(folder.path(), 2);
    ScanSnapshot snapshot = scanAll(indexer);
    const std::vector<std::string> found = names(snapshot);
    // Compared as sets because this test is about which names are listed; the tests below cover
    // their order.
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              (std::set<std::string>{"DSC_0001.NEF", "b.jpg", latin1}));
    // Hidden files, folders, links and other types are left out on purpose, so none of them counts
    // as skipped.
    EXPECT_EQ(snapshot.skippedCount, 0);
    for (const PhotoItem& photo : snapshot.photos)
        EXPECT_EQ(photo.url.parent_path(), folder.path());
}

TEST(FolderIndexer, NumericOrderHoldsAcrossBatches)
{
    TempFolder folder;
    for (int i = 1; i <= 30; ++i)
        writeFile(folder / ("IMG_" + std::to_string(i) + ".NEF"), "x");

    // Batches of 4 in the listing's own (hashed) order: later batches hold
    // names that go before earlier ones, so every merge is exercised.
    FolderIndexer indexer(folder.path(), 4);
    ScanSnapshot snapshot = scanAll(indexer);
    std::vector<std::string> expected;
    // Counting up gives the numeric order, in which IMG_2 precedes IMG_10. Plain text order would
    // put IMG_10 first.
    for (int i = 1; i <= 30; ++i)
        expected.push_back("IMG_" + std::to_string(i) + ".NEF");
    EXPECT_EQ(names(snapshot), expected);
}

TEST(FolderIndexer, OrderEqualsThePhotoOrderForAwkwardNames)
{
    TempFolder folder;
    // Case, accents, ñ, digit runs with leading zeros (numerically equal names
    // fall back to the path), punctuation, spaces and a name that is not UTF-8.
    const std::vector<std::string> all = {"b.nef",     "B.nef",      "a.nef",       "A.nef",    "\xc3\xa1.nef",
                                          "n.nef",     "\xc3\xb1.nef", "o.nef",      "IMG_9.nef", "IMG_10.nef",
                                          "img_10.nef", "IMG_010.nef", "IMG-10.nef", "z 1.nef",  "z1.nef",
                                          "z_1.nef",   "Z1.NEF",     "\xff\xfe.nef", "2.nef",    "10.nef"};
    QList<PhotoItem> expected;
    for (const std::string& name : all) {
        writeFile(folder / name, "x");
        // inspect wraps the photo twice, hence the two dereferences. Both levels must hold a
        // value, which the file written just above provides for.
        expected.push_back(**PhotoItem::inspect(folder / name));
    }
    // The expected list uses the same comparison as the indexer, so this test checks sorting and
    // merging by batch, not the comparison rule itself.
    std::stable_sort(expected.begin(), expected.end(), PhotoItem::ordered);

    // With 20 names, size 1 merges one entry at a time, size 3 ends on a partial batch of 2, and
    // size 256 takes the whole folder in one batch.
    for (int batchSize : {1, 3, 256}) {
        FolderIndexer indexer(folder.path(), batchSize);
        EXPECT_EQ(scanAll(indexer).photos, expected) << batchSize;
    }
}

TEST(FolderIndexer, TenArrivingBeforeNineStillSortsNineFirst)
{
    TempFolder folder;
    writeFile(folder / "IMG_10.NEF", "x");
    writeFile(folder / "IMG_9.NEF", "x");

    // Whatever order the listing gives, with one entry per batch the second
    // snapshot is a merge of one-element lists.
    FolderIndexer indexer(folder.path(), 1);
    ASSERT_TRUE(next(indexer).ok());
    Result<ScanSnapshot> both = next(indexer);
    ASSERT_TRUE(both.ok());
    EXPECT_EQ(names(*both), (std::vector<std::string>{"IMG_9.NEF", "IMG_10.NEF"}));
    // Both entries are already taken, so the third call just meets the end and must leave the
    // order as it was.
    Result<ScanSnapshot> last = next(indexer);
    ASSERT_TRUE(last.ok());
    EXPECT_TRUE(last->finished);
    EXPECT_EQ(names(*last), (std::vector<std::string>{"IMG_9.NEF", "IMG_10.NEF"}));
}

TEST(FolderIndexer, MergeKeepsBothListsWholeAndListFirstOnTies)
{
    // byteSize serves as a label for where an item came from: 1 for the existing list, 2 for the
    // new batch. It makes the order of the two equal paths visible.
    auto photo = [](const std::string& path, std::int64_t size) {
        PhotoItem item;
        item.url = path;
        item.byteSize = size;
        return item;
    };
    // Same location twice (a re-listed file): neither comes first, the list's stays first.
    QList<PhotoItem> merged = FolderIndexer::merge({photo("/x/IMG_2.NEF", 1), photo("/x/IMG_10.NEF", 1)},
                                                         {photo("/x/IMG_1.NEF", 2), photo("/x/IMG_2.NEF", 2),
                                                          photo("/x/IMG_30.NEF", 2)});
    // Two plus three items: merging does not drop the repeated IMG_2.
    ASSERT_EQ(merged.size(), 5);
    // IMG_2 with size 1 must come before IMG_2 with size 2, and IMG_30 is what remains of the
    // batch once the list has run out.
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"/x/IMG_1.NEF", 2}, {"/x/IMG_2.NEF", 1}, {"/x/IMG_2.NEF", 2}, {"/x/IMG_10.NEF", 1}, {"/x/IMG_30.NEF", 2}};
    for (qsizetype i = 0; i < qsizetype(expected.size()); ++i) {
        EXPECT_EQ(merged[i].url, expected[size_t(i)].first) << i;
        EXPECT_EQ(merged[i].byteSize, expected[size_t(i)].second) << i;
    }
}

TEST(FolderIndexer, FileVanishingBeforeExaminationIsSkipped)
{
    TempFolder folder;
    writeFile(folder / "a.nef", "x");
    writeFile(folder / "gone.nef", "x");
    writeFile(folder / "c.nef", "x");

    ListingHook fs;
    // Deletes the file once its name has been listed but before it is examined, which fixes the
    // timing of a race that would otherwise depend on luck.
    fs.onEntry = [&](const char* name) {
        if (std::strcmp(name, "gone.nef") == 0)
            std::filesystem::remove(folder / name);
    };
    FolderIndexer indexer(folder.path(), 256, fs);
    Result<ScanSnapshot> snapshot = next(indexer);
    ASSERT_TRUE(snapshot.ok());
    EXPECT_TRUE(snapshot->finished);
    EXPECT_EQ(names(*snapshot), (std::vector<std::string>{"a.nef", "c.nef"}));
    // The vanished file had been listed as a candidate, so it is counted instead of failing the
    // scan.
    EXPECT_EQ(snapshot->skippedCount, 1);
}

TEST(FolderIndexer, ListingFailureIsCountedAndEndsTheListing)
{
    TempFolder folder;
    writeFile(folder / "a.nef", "x");
    struct FailingListing : platform::FileSystemWrapper {
        struct dirent* readdir(DIR* directory) override
        {
            // readdir returns null both at the end and on failure, and errno alone tells the two
            // apart.
            errno = EIO;
            (void)directory;
            return nullptr;
        }
    } fs;
    FolderIndexer indexer(folder.path(), 256, fs);
    Result<ScanSnapshot> snapshot = next(indexer);
    ASSERT_TRUE(snapshot.ok());
    // A broken listing is not an error Result: the scan ends with what it has, here nothing, and
    // the failure adds one to the skipped count.
    EXPECT_TRUE(snapshot->finished);
    EXPECT_TRUE(snapshot->photos.empty());
    EXPECT_EQ(snapshot->skippedCount, 1);
}

TEST(FolderIndexer, CancelBetweenCallsFailsEveryLaterCall)
{
    TempFolder folder;
    for (const char* name : {"a.nef", "b.nef", "c.nef"})
        writeFile(folder / name, "x");
    FolderIndexer indexer(folder.path(), 1);
    ASSERT_TRUE(next(indexer).ok());

    indexer.cancel();
    // Asking twice shows that the cancellation stays in force and is not used up by the first
    // refused call.
    for (int i = 0; i < 2; ++i) {
        Result<ScanSnapshot> snapshot = next(indexer);
        ASSERT_FALSE(snapshot.ok());
        EXPECT_TRUE(snapshot.cancelled());
        // A cancelled scan has an empty description, so there is no message to show for it.
        EXPECT_TRUE(describe(snapshot.error()).isEmpty());
    }
}

TEST(FolderIndexer, StopRequestedBeforeTheCallTouchesNothing)
{
    TempFolder folder;
    std::stop_source source;
    source.request_stop();
    struct Untouched : platform::FileSystemWrapper {
        // Counts statx calls as the sign that the indexer has begun to look at the disk, and still
        // does the real work.
        int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* result) override
        {
            ++calls;
            return FileSystemWrapper::statx(dirfd, path, flags, mask, result);
        }
        int calls = 0;
    } fs;
    FolderIndexer indexer(folder.path(), 256, fs);
    EXPECT_TRUE(next(indexer, source.get_token()).cancelled());
    EXPECT_EQ(fs.calls, 0);
}

TEST(FolderIndexer, StopMidBatchLosesOnlyThatBatch)
{
    TempFolder folder;
    for (int i = 0; i < 20; ++i)
        writeFile(folder / ("DSC_" + std::to_string(i) + ".NEF"), "x");

    ListingHook fs;
    FolderIndexer indexer(folder.path(), 8, fs);
    Result<ScanSnapshot> first = next(indexer);
    ASSERT_TRUE(first.ok());
    ASSERT_EQ(first->photos.size(), 8);

    // The job is cancelled while the third entry of the second batch is examined.
    std::stop_source source;
    int taken = 0;
    // Setting the hook now takes effect because the indexer works through this same fs object and
    // not a copy. The object must therefore outlive the indexer.
    fs.onEntry = [&](const char*) {
        if (++taken == 3)
            source.request_stop();
    };
    EXPECT_TRUE(next(indexer, source.get_token()).cancelled());
    fs.onEntry = nullptr;

    // A new job goes on from where the listing stands; the three taken entries are lost.
    ScanSnapshot rest = scanAll(indexer);
    // The first batch keeps its 8 photos, and 9 of the other 12 entries are still to be listed: 17
    // together.
    EXPECT_EQ(rest.photos.size(), 20 - 3);
    for (const PhotoItem& photo : first->photos)
        EXPECT_NE(std::find(rest.photos.begin(), rest.photos.end(), photo), rest.photos.end());
}
