// The preview service's bounded cache, the purge of the retired disk cache,
// and what needs no waiting. The request path: PreviewServiceConcurrency_test.
#include "previews/PreviewCache.h"
#include "previews/PreviewService.h"
#include "TempFolder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kestrane;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Checks the cache's eviction rules, the answer given to an already stopped caller, and what the
// purge of the retired folder may remove. The cache tests pass each entry's cost as an argument,
// so tiny images are enough to reach a limit. The purge tests build a folder tree under one
// temporary root and keep link targets under a second, then run the purge directly, on the real
// file system or on a wrapper that interferes midway. The last test reaches the purge through the
// service instead, and has to destroy the service before it looks at the disk.
SharedPreview previewOf(int width, int height)
{
    return std::make_shared<PreviewResult>(QImage(width, height, QImage::Format_RGB32), PhotoMetadata{}, false);
}

class PreviewServiceTest : public ::testing::Test {
protected:
    TempFolder folder;
    // Declared after the folder, so it is destroyed first. Passing a folder explicitly also keeps
    // these tests from purging the user's real cache.
    PreviewService service{PreviewService::sharedCacheBytes, folder.path() / "retired"};
};

TEST_F(PreviewServiceTest, AStoppedCallerIsAnsweredAtOnceWithoutALookAtTheFile)
{
    PhotoItem missing;
    missing.url = folder / "never-there.nef";
    std::stop_source stop;
    stop.request_stop();
    auto loadFuture = service.load(missing, 420, stop.get_token());
    auto prefetchFuture = service.prefetch(missing, 420, stop.get_token());
    // Checked without any wait: an answer that came later from another thread would fail here.
    ASSERT_TRUE(loadFuture.isFinished());
    ASSERT_TRUE(prefetchFuture.isFinished());
    EXPECT_TRUE(loadFuture.result().cancelled()); // not the missing file's error
    EXPECT_TRUE(prefetchFuture.result().cancelled());
}

TEST(PreviewCacheTest, EvictsTheLeastRecentlyUsedPastEitherLimit)
{
    // The limits are total cost, then count, and zero means no limit: a cost of 4 fits under the
    // first zero here, and two entries fit under the second zero below.
    PreviewCache byCount(0, 2);
    byCount.insert("a", previewOf(1, 1), 4);
    byCount.insert("b", previewOf(1, 1), 4);
    ASSERT_TRUE(byCount.find("a")); // b is now the oldest
    byCount.insert("c", previewOf(1, 1), 4);
    EXPECT_TRUE(byCount.find("a"));
    EXPECT_FALSE(byCount.find("b"));
    EXPECT_TRUE(byCount.find("c"));
    EXPECT_EQ(byCount.count(), 2);

    PreviewCache byBytes(100, 0);
    byBytes.insert("a", previewOf(1, 1), 60);
    byBytes.insert("b", previewOf(1, 1), 30);
    EXPECT_EQ(byBytes.totalCost(), 90);
    // The total goes from 90 to 90 - 30 + 50 = 110, past 100, so the older "a" is evicted and 50
    // remains. Adding without subtracting the old cost would leave 80.
    byBytes.insert("b", previewOf(1, 1), 50); // replacing re-counts the cost
    EXPECT_FALSE(byBytes.find("a"));
    EXPECT_TRUE(byBytes.find("b"));
    EXPECT_EQ(byBytes.totalCost(), 50);
    byBytes.insert("huge", previewOf(1, 1), 101); // larger than the limit alone: not kept
    EXPECT_FALSE(byBytes.find("huge"));
    // Only the bound is checked, so the test leaves open whether "b" survives the refused insert.
    EXPECT_LE(byBytes.totalCost(), 100);

    byBytes.clear();
    EXPECT_EQ(byBytes.count(), 0);
    EXPECT_EQ(byBytes.totalCost(), 0);
}

TEST(PreviewCacheTest, AnEvictedPreviewStaysValidForItsHolder)
{
    // With room for one entry, inserting "b" pushes "a" out; the caller's shared pointer then
    // keeps the image alive.
    PreviewCache cache(0, 1);
    const SharedPreview held = previewOf(8, 4);
    cache.insert("a", held, held->cost());
    cache.insert("b", previewOf(1, 1), 4);
    EXPECT_FALSE(cache.find("a"));
    EXPECT_EQ(held->image().width(), 8);
}

// ---- the retired disk cache ----

const std::string hex64 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class RetiredCachePurge : public ::testing::Test {
protected:
    RetiredCachePurge() { fs::create_directories(retired); }

    fs::path entry(const std::string& name) const { return retired / name; }
    void purge() { purgeRetiredPreviews(root.path(), platform::FileSystem::real()); }

    TempFolder root;
    TempFolder outside; // what links point to: must survive every purge
    // Initialised from the root, so it must stay declared after it. The purge is given only the
    // root and finds these two levels itself.
    const fs::path retired = root / "com.kestrane.culling" / "previews-v1";
};

TEST_F(RetiredCachePurge, DeletesExactly64HexDigitEntriesAndNothingElse)
{
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    const std::string mixed = "aBcDeF0123456789aBcDeF0123456789aBcDeF0123456789aBcDeF0123456789";
    const std::string folderName = std::string(64, 'f');
    const std::string linkToFolder = std::string(64, 'e');
    const std::string linkToFile = std::string(64, 'd');
    writeFile(outside / "victim.txt", "keep");
    writeFile(outside / "sub" / "victim.txt", "keep");

    writeFile(entry(hex64), "x");
    writeFile(entry(upper), "x");
    writeFile(entry(mixed), "x");
    writeFile(entry(folderName) / "inner" / "deep.bin", "x");
    // A link inside a folder that is deleted recursively: the link has to go, its target must not.
    fs::create_symlink(outside / "victim.txt", entry(folderName) / "inner" / "link");
    fs::create_symlink(outside / "sub", entry(linkToFolder));
    fs::create_symlink(outside / "victim.txt", entry(linkToFile));

    const std::vector<std::string> kept = {
        hex64.substr(0, 63),            // 63 characters
        hex64 + "0",                    // 65 characters
        hex64.substr(0, 63) + "g",      // one non-hexadecimal character
        hex64.substr(0, 60) + ".jpg",   // 64 characters with an extension
        "." + hex64.substr(0, 63),      // hidden
        "notes",
    };
    for (const auto& name : kept)
        writeFile(entry(name), "keep");
    // A matching name one level too deep: only direct children of the retired folder are
    // candidates.
    writeFile(entry("cache-folder") / hex64, "not descended into");

    purge();

    // The link's own status is read, because a plain existence check follows links and would call
    // a dangling one gone.
    for (const auto& gone : {hex64, upper, mixed, folderName, linkToFolder, linkToFile})
        EXPECT_FALSE(fs::exists(fs::symlink_status(entry(gone)))) << gone;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(entry(name))) << name;
    EXPECT_TRUE(fs::exists(entry("cache-folder") / hex64));
    EXPECT_TRUE(fs::exists(outside / "victim.txt"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "victim.txt"));
    EXPECT_TRUE(fs::is_directory(retired));
}

TEST_F(RetiredCachePurge, NeverDeletesThroughALinkedFolderOnTheWay)
{
    // The retired folder itself is a link.
    fs::remove(retired);
    // The name matches the purge's pattern, so the file would be deleted if the link were
    // followed.
    writeFile(outside / hex64, "keep");
    fs::create_symlink(outside.path(), retired);
    purge();
    EXPECT_TRUE(fs::exists(outside / hex64));

    // The application folder above it is a link.
    fs::remove_all(root / "com.kestrane.culling");
    // Rebuilds the remaining levels behind the link, so the full path resolves to a matching file
    // and only the refusal to follow links protects it.
    writeFile(outside / "previews-v1" / hex64, "keep");
    fs::create_symlink(outside.path(), root / "com.kestrane.culling");
    purge();
    EXPECT_TRUE(fs::exists(outside / "previews-v1" / hex64));
}

TEST_F(RetiredCachePurge, FollowsTheCacheFolderItselfAndIgnoresAMissingFolder)
{
    writeFile(entry(hex64), "x");
    TempFolder links;
    fs::create_symlink(root.path(), links / "cache");
    // A link standing for the cache folder itself is followed, unlike links at the two levels
    // below it.
    purgeRetiredPreviews(links / "cache", platform::FileSystem::real());
    EXPECT_FALSE(fs::exists(entry(hex64)));

    fs::remove_all(root / "com.kestrane.culling");
    purge(); // nothing to list: nothing happens
    EXPECT_FALSE(fs::exists(root / "com.kestrane.culling"));
}

// Swaps a folder entry for a link to `outside` right after the purge found it
// to be a folder, and records how every removal was addressed.
class SwappingFileSystem : public platform::FileSystemWrapper {
public:
    SwappingFileSystem(fs::path retired, fs::path outside) : m_retired(std::move(retired)), m_outside(std::move(outside)) {}

    int unlinkat(int dirfd, const char* path, int flags) override
    {
        // Recorded before the call, so failed removals are logged too.
        paths.emplace_back(path);
        dirfds.push_back(dirfd);
        const int result = FileSystemWrapper::unlinkat(dirfd, path, flags);
        const int error = errno;
        // On Linux, unlinking a folder without the folder flag fails with EISDIR, which tells the
        // purge that the entry is a folder. The swap happens in that gap, once, before the purge
        // can open the folder.
        if (result != 0 && error == EISDIR && !m_swapped) {
            m_swapped = true;
            fs::rename(m_retired / path, m_retired / "moved-aside");
            fs::create_symlink(m_outside, m_retired / path);
        }
        // The rename and the link creation may change errno, so the caller gets back the value the
        // removal left.
        errno = error;
        return result;
    }

    std::vector<std::string> paths;
    std::vector<int> dirfds;

private:
    fs::path m_retired;
    fs::path m_outside;
    bool m_swapped = false;
};

TEST_F(RetiredCachePurge, AFolderSwappedForALinkMidwayIsNotFollowed)
{
    writeFile(entry(hex64) / "a.bin", "x");
    writeFile(outside / "victim.txt", "keep");
    SwappingFileSystem swapping(retired, outside.path());
    purgeRetiredPreviews(root.path(), swapping);

    ASSERT_TRUE(fs::is_symlink(entry(hex64))); // the swap happened and the link was left
    EXPECT_TRUE(fs::exists(outside / "victim.txt"));
    // Each removal must name a single component relative to an open folder; a longer path, or one
    // relative to the working directory, could be redirected by a swapped parent. The swap
    // asserted above proves that at least one call was recorded.
    for (std::size_t i = 0; i < swapping.paths.size(); ++i) {
        EXPECT_EQ(swapping.paths[i].find('/'), std::string::npos) << swapping.paths[i];
        EXPECT_NE(swapping.dirfds[i], AT_FDCWD);
    }
}

// Points the user's cache folder at a temporary one for the life of the object.
class CacheHome {
public:
    explicit CacheHome(const fs::path& path)
    {
        if (const char* old = std::getenv("XDG_CACHE_HOME"))
            m_old = old;
        ::setenv("XDG_CACHE_HOME", path.c_str(), 1);
    }
    ~CacheHome()
    {
        // An absent value means the variable was unset, which differs from being set to an empty
        // string, so it is removed again.
        if (m_old)
            ::setenv("XDG_CACHE_HOME", m_old->c_str(), 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
    }

private:
    std::optional<std::string> m_old;
};

TEST_F(RetiredCachePurge, OnlyAServiceWithoutAnExplicitFolderPurges)
{
    // Declared before both services, so the variable stays redirected until they are destroyed.
    CacheHome home(root.path());
    writeFile(entry(hex64), "x");
    {
        // The same folder the default would resolve to, so only the explicit argument can explain
        // that the entry survives.
        PreviewService explicitFolder(1024, retired);
        EXPECT_EQ(explicitFolder.retiredCacheFolder(), retired);
    } // the destructor waits for the queues
    EXPECT_TRUE(fs::exists(entry(hex64)));
    {
        PreviewService defaultFolder(1024);
        EXPECT_EQ(defaultFolder.retiredCacheFolder(), retired);
    }
    // Read only after the scope has closed, when the destructor has waited for the purge to
    // finish.
    EXPECT_FALSE(fs::exists(entry(hex64)));
}

} // namespace
