/*
 * Tests how the largest embedded JPEG is found in a NEF file by walking its TIFF directories.
 * walkCases builds small synthetic files, each with the stream expected back or nothing, and the
 * first test runs them both from memory and through a real file, so the two entry points must
 * agree. The remaining tests cover the file side: the extension check, open flags, special files
 * and failing reads. They use a file system wrapper that counts calls and can make a chosen read
 * fail.
 */
#include "previews/NikonPreview.h"

#include "records/Paths.h"

#include "JpegWriter.h"
#include "NefWriter.h"
#include "TempFolder.h"
#include "TiffBuilder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;
// 32 MiB, 32 × 1024 × 1024. A stream of exactly this length is still accepted, and one byte more
// is ignored.
constexpr std::uint32_t maxStream = 33'554'432;

// A stand-in stream: starts with the JPEG start-of-image marker and is filled
// with `mark`, so a test can tell which of several streams came back.
Bytes stream(std::size_t length, std::uint8_t mark, bool startOfImage = true)
{
    Bytes bytes(length, mark);
    // The length check keeps the marker from being written past the end of a stream shorter than
    // two bytes.
    if (startOfImage && length >= 2) {
        bytes[0] = 0xFF;
        bytes[1] = 0xD8;
    }
    return bytes;
}

// One directory holding one stream, the common building block.
TiffBuilder::IfdId withStream(TiffBuilder& tiff, const Bytes& bytes)
{
    const auto ifd = tiff.addIfd();
    // This entry plus the offset and length pair below makes three entries per directory, a number
    // the 512-entry case counts on.
    tiff.addShort(ifd, 0x0103, {6});
    // Tags 0x0201 and 0x0202 hold the offset and the byte length of an embedded JPEG in TIFF.
    tiff.addBlobPair(ifd, 0x0201, 0x0202, tiff.addBlob(bytes));
    return ifd;
}

// Copies the result into a vector so that it can be compared with the expected bytes, and passes
// on an empty result unchanged.
std::optional<Bytes> fromMemory(const Bytes& file)
{
    const auto result = NikonPreview::jpegInMemory(file.data(), file.size());
    if (!result)
        return std::nullopt;
    return Bytes(result->begin(), result->end());
}

// An empty expected value means the file must give no preview at all, which is different from
// falling back to a smaller stream.
struct Case {
    const char* name;
    Bytes file;
    std::optional<Bytes> expected;
};

// The cases spell out the rules of the walk. The longest acceptable stream wins, and on equal
// length the one visited first is kept. A stream with an unusable range is skipped, while a
// directory that cannot be read voids the whole result, even when a good stream was already found.
std::vector<Case> walkCases()
{
    std::vector<Case> cases;
    // Equal length but different fill, so in the tie cases the bytes reveal which of the two was
    // visited first.
    const Bytes small = stream(5000, 0x11);
    const Bytes other = stream(5000, 0x22);

    for (bool bigEndian : {false, true}) {
        TiffBuilder tiff(bigEndian);
        withStream(tiff, small);
        cases.push_back({bigEndian ? "ifd0-stream-big-endian" : "ifd0-stream-little-endian", tiff.build(), small});
    }
    {
        cases.push_back({"seven-bytes", Bytes{'I', 'I', 42, 0, 8, 0, 0}, std::nullopt});
        cases.push_back({"ii-with-42-stored-big-endian", Bytes{'I', 'I', 0, 42, 8, 0, 0, 0}, std::nullopt});
        cases.push_back({"mixed-byte-order-mark", Bytes{'I', 'M', 42, 0, 8, 0, 0, 0}, std::nullopt});
    }
    for (bool bigEndian : {false, true}) {
        TiffBuilder tiff(bigEndian);
        // The order in the file must not matter, only the length: 1,500,000 bytes beat the 9,000
        // found first.
        const Bytes thumbnail = stream(9000, 0x33), preview = stream(1'500'000, 0x44);
        const auto ifd0 = withStream(tiff, thumbnail);
        tiff.addIfdPointer(ifd0, 0x014A, withStream(tiff, preview));
        cases.push_back({"subifd-preview-beats-thumbnail", tiff.build(), preview});
    }
    {
        // IFD0 -> child A (SubIFDs) and next B: the next directory is visited first.
        TiffBuilder tiff;
        // This directory has no stream of its own, so the tie is between its child and its
        // successor alone.
        const auto ifd0 = tiff.addIfd();
        tiff.addIfdPointer(ifd0, 0x014A, withStream(tiff, small));
        tiff.chain(ifd0, withStream(tiff, other));
        cases.push_back({"tie-next-directory-before-child", tiff.build(), other});
    }
    {
        TiffBuilder tiff;
        const auto ifd0 = tiff.addIfd();
        const auto first = withStream(tiff, small), second = withStream(tiff, other);
        // Both children are the same length and the second is expected, so children are visited
        // from the end of the list.
        tiff.addIfdPointers(ifd0, 0x014A, {first, second});
        cases.push_back({"tie-last-listed-child-first", tiff.build(), other});
    }
    {
        TiffBuilder tiff;
        const auto ifd0 = withStream(tiff, small);
        tiff.addIfdPointer(ifd0, 0x014A, withStream(tiff, other));
        cases.push_back({"tie-own-stream-before-children", tiff.build(), small});
    }
    // Streams too short to hold a start-of-image marker are read and refused within their bytes.
    {
        TiffBuilder tiff;
        withStream(tiff, Bytes{0xFF});
        cases.push_back({"one-byte-stream-refused", tiff.build(), std::nullopt});
    }
    {
        TiffBuilder tiff;
        withStream(tiff, Bytes{0xFF, 0xD8});
        cases.push_back({"two-byte-start-of-image-kept", tiff.build(), Bytes{0xFF, 0xD8}});
    }
    // Tries a length of 0 and one of 33,554,433, just over the limit. Either way the pair is
    // dropped and the good stream in the first directory still counts.
    for (std::uint32_t badLength : {0u, maxStream + 1}) {
        TiffBuilder tiff;
        const auto ifd0 = withStream(tiff, small);
        const auto bad = tiff.addIfd();
        tiff.addBlobOffset(bad, 0x0201, tiff.addBlob(stream(64, 0x55)));
        tiff.addLong(bad, 0x0202, {badLength});
        tiff.chain(ifd0, bad);
        cases.push_back({badLength == 0 ? "zero-length-ignored" : "over-32mib-length-ignored", tiff.build(), small});
    }
    {
        TiffBuilder tiff;
        const auto ifd0 = withStream(tiff, small);
        const auto bad = tiff.addIfd();
        // At 6,000 bytes this stream would beat the 5,000-byte one if its pair were accepted, so
        // getting the smaller one back proves that it was skipped.
        tiff.addBlobOffset(bad, 0x0201, tiff.addBlob(stream(6000, 0x55)));
        tiff.addLong(bad, 0x0202, {6001}); // the blob is last in the file
        tiff.chain(ifd0, bad);
        cases.push_back({"stream-past-end-ignored", tiff.build(), small});
    }
    {
        // Tests the limit from its accepted side, with a stream that really is that long.
        const Bytes huge = stream(maxStream, 0x66);
        TiffBuilder tiff;
        const auto ifd0 = withStream(tiff, small);
        tiff.chain(ifd0, withStream(tiff, huge));
        cases.push_back({"exactly-32mib-accepted", tiff.build(), huge});
    }
    {
        // Laid out once to learn where the stream lands, then again with SHORT entries.
        const auto shortTyped = [&](std::uint16_t offset) {
            TiffBuilder tiff;
            const auto ifd = tiff.addIfd();
            tiff.addShort(ifd, 0x0103, {6});
            // The values are correct and point at a real JPEG; only the entry type is SHORT, and
            // the walk takes offset and length from LONG entries.
            tiff.addShort(ifd, 0x0201, {offset});
            tiff.addShort(ifd, 0x0202, {5000});
            const auto blob = tiff.addBlob(small);
            Bytes bytes = tiff.build();
            return std::pair{bytes, tiff.blobOffset(blob)};
        };
        // The first pass writes offset 0 just to measure. The second can use the measured offset
        // because an entry takes the same space whatever its value, so the stream does not move.
        auto again = shortTyped(static_cast<std::uint16_t>(shortTyped(0).second)).first;
        cases.push_back({"short-typed-offset-and-length-ignored", again, std::nullopt});
    }
    {
        TiffBuilder tiff;
        const auto ifd0 = tiff.addIfd(), ifd1 = tiff.addIfd();
        // The offset sits in one directory and the length in the next. They must not be combined,
        // as a pair counts only within a single directory.
        tiff.addBlobOffset(ifd0, 0x0201, tiff.addBlob(small));
        tiff.addLong(ifd1, 0x0202, {5000});
        tiff.chain(ifd0, ifd1);
        cases.push_back({"offset-and-length-in-different-directories", tiff.build(), std::nullopt});
    }
    {
        TiffBuilder tiff;
        const auto ifd0 = tiff.addIfd();
        // Both tags occur twice, first with the value 1 and then with the real pair. The later
        // entries must win for the stream to be found.
        tiff.addLong(ifd0, 0x0201, {1});
        tiff.addLong(ifd0, 0x0202, {1});
        tiff.addBlobPair(ifd0, 0x0201, 0x0202, tiff.addBlob(small));
        cases.push_back({"later-entry-replaces-earlier", tiff.build(false), small});
    }
    // The expected bytes are encoded again here, so encodeJpeg has to give identical output for
    // identical arguments.
    cases.push_back({"cyclic-chain-visited-once", cyclicIfdNef(), encodeJpeg(640, 424, 2)});
    {
        // Streams grow along the chain; only the first 32 directories count.
        TiffBuilder tiff;
        std::vector<TiffBuilder::IfdId> chain;
        for (int i = 0; i < 40; ++i)
            chain.push_back(withStream(tiff, stream(100 + i, static_cast<std::uint8_t>(i))));
        for (int i = 0; i + 1 < 40; ++i)
            tiff.chain(chain[i], chain[i + 1]);
        // Directory i holds 100 + i bytes filled with i. The 32nd has i = 31, hence 131 bytes;
        // without the limit, the last of the forty would win with 139.
        cases.push_back({"forty-chained-directories", tiff.build(), stream(131, 31)});
    }
    {
        // The 33rd directory would be refused (513 entries) but is never visited.
        TiffBuilder tiff;
        std::vector<TiffBuilder::IfdId> chain;
        for (int i = 0; i < 32; ++i)
            chain.push_back(withStream(tiff, stream(100 + i, static_cast<std::uint8_t>(i))));
        // Placed at position 33, right after the last directory that may be visited. If the limit
        // were checked after reading a directory instead of before, this one would void the
        // result.
        const auto oversized = tiff.addIfd();
        for (std::uint16_t i = 0; i < 513; ++i)
            tiff.addShort(oversized, static_cast<std::uint16_t>(0xC000 + i), {i});
        chain.push_back(oversized);
        for (std::size_t i = 0; i + 1 < chain.size(); ++i)
            tiff.chain(chain[i], chain[i + 1]);
        cases.push_back({"oversized-directory-beyond-the-limit", tiff.build(), stream(131, 31)});
    }
    // One entry over the limit of 512 refuses the file as a whole, not just that directory.
    cases.push_back({"513-entries-after-a-good-stream", oversizedIfdNef(), std::nullopt});
    {
        TiffBuilder tiff;
        const auto ifd0 = withStream(tiff, small);
        for (std::uint16_t i = 0; i < 509; ++i) // 3 + 509 = 512
            tiff.addShort(ifd0, static_cast<std::uint16_t>(0xC000 + i), {i});
        cases.push_back({"512-entries-accepted", tiff.build(), small});
    }
    cases.push_back({"next-directory-past-end-after-a-good-stream", outOfRangeOffsetNef(), std::nullopt});
    {
        TiffBuilder tiff;
        const auto ifd0 = withStream(tiff, small);
        // The longest stream is chosen by length first and checked for the JPEG marker afterwards.
        // When that check fails there is no fallback to the smaller valid stream.
        tiff.chain(ifd0, withStream(tiff, stream(9000, 0x77, /*startOfImage=*/false)));
        cases.push_back({"longest-stream-not-a-jpeg", tiff.build(), std::nullopt});
    }
    {
        TiffBuilder tiff;
        const auto ifd0 = withStream(tiff, small);
        std::vector<TiffBuilder::IfdId> children;
        // Each child is longer than the parent's stream, so following even one of them would
        // change the result. A list of 33 is left alone entirely, not cut to the first 32.
        for (int i = 0; i < 33; ++i)
            children.push_back(withStream(tiff, stream(6000 + i, 0x88)));
        tiff.addIfdPointers(ifd0, 0x014A, children);
        cases.push_back({"33-children-not-followed", tiff.build(), small});
    }
    {
        TiffBuilder tiff;
        const auto ifd0 = withStream(tiff, small);
        // With a count of 2 the offsets do not fit in the entry's four value bytes, so the value
        // is the position of an array, here far beyond the end of the file.
        tiff.addRawEntry(ifd0, 0x014A, tiff::longType, 2, 0x00FFFFF0);
        cases.push_back({"subifd-array-past-end", tiff.build(), std::nullopt});
    }
    {
        TiffBuilder tiff;
        const auto ifd0 = withStream(tiff, small);
        // With a count of 1 the value is the child's own offset, so this case reaches the
        // directory check instead of the array check above.
        tiff.addRawEntry(ifd0, 0x014A, tiff::longType, 1, 0x00FFFFF0);
        cases.push_back({"subifd-child-past-end", tiff.build(), std::nullopt});
    }
    {
        TiffBuilder tiff;
        withStream(tiff, small);
        // An offset of 0 means that there is no first directory, so the stream in the file cannot
        // be reached.
        tiff.setFirstIfdOffset(0);
        cases.push_back({"no-first-directory", tiff.build(), std::nullopt});
    }
    for (bool bigEndian : {false, true}) {
        NefRecipe recipe;
        recipe.bigEndian = bigEndian;
        recipe.ifd0Thumbnail = encodeJpeg(160, 120, 1);
        // The larger preview is listed first here and second in the truncation case further down,
        // so the cut removes different streams.
        recipe.previewJpegs = {encodeJpeg(1620, 1080, 2), encodeJpeg(640, 424, 3)};
        cases.push_back({bigEndian ? "camera-layout-mm" : "camera-layout-ii", makeNef(recipe), recipe.previewJpegs[0]});

        NefLayout layout;
        // Builds the same file again just to learn where its previews lie, which the cut below
        // needs.
        makeNef(recipe, layout);
        cases.push_back({"truncated-inside-the-largest-preview",
                         truncatedNef(recipe, layout.previews[0].first + 100), recipe.ifd0Thumbnail});
        // A cut after 60 bytes damages the directories themselves, so nothing is returned, unlike
        // a cut that only loses stream bytes.
        cases.push_back({"truncated-inside-the-directories", truncatedNef(recipe, 60), std::nullopt});
    }
    {
        // Cut inside the large preview but after a small one: the walk still
        // finds only what lies wholly inside the file.
        NefRecipe recipe;
        recipe.ifd0Thumbnail = encodeJpeg(160, 120, 1);
        recipe.previewJpegs = {encodeJpeg(640, 424, 3), encodeJpeg(1620, 1080, 2)};
        NefLayout layout;
        makeNef(recipe, layout);
        cases.push_back({"truncated-keeps-the-whole-smaller-preview",
                         truncatedNef(recipe, layout.previews[1].first + 100), recipe.previewJpegs[0]});
    }
    return cases;
}

// Passes calls on to the real file system while recording them. Tests read the counters afterwards
// to see whether a file was opened at all, how, and whether it was closed again.
class CountingFileSystem : public platform::FileSystemWrapper {
public:
    int open(const char* path, int flags, mode_t mode) override
    {
        ++opens;
        lastFlags = flags;
        const int fd = FileSystemWrapper::open(path, flags, mode);
        // A failed open leaves no descriptor to close, so it must not raise the count, or a
        // correct caller would seem to leak.
        if (fd >= 0)
            ++openFds;
        return fd;
    }
    int close(int fd) override
    {
        --openFds;
        return FileSystemWrapper::close(fd);
    }
    ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override
    {
        // Reads are numbered from 1, so the default failPreadNumber of 0 never matches and nothing
        // fails.
        if (++preads == failPreadNumber) {
            errno = EIO;
            return -1;
        }
        return FileSystemWrapper::pread(fd, buffer, count, offset);
    }
    // After a call has finished, openFds must be back at 0; a positive value is a leak, and a
    // negative one a close without a matching open.
    int opens = 0, openFds = 0, preads = 0, failPreadNumber = 0, lastFlags = 0;
};

} // namespace

// The same bytes go through jpegInMemory and through jpeg with a path, and both have to give the
// expected result.
TEST(NikonPreview, WalkCasesFromMemoryAndFromFiles)
{
    TempFolder folder;
    for (const Case& c : walkCases()) {
        SCOPED_TRACE(c.name);
        const auto fromBuffer = fromMemory(c.file);
        // Stops on a mismatch, since the comparison below dereferences both sides.
        ASSERT_EQ(fromBuffer.has_value(), c.expected.has_value());
        if (c.expected) {
            // Comparing inside EXPECT_TRUE reports just the two sizes on failure instead of the
            // contents of streams up to 32 MiB long.
            EXPECT_TRUE(*fromBuffer == *c.expected) << "size " << fromBuffer->size() << " vs " << c.expected->size();
        }

        CountingFileSystem fileSystem;
        const auto path = writeFile(folder / (std::string(c.name) + ".nef"), c.file);
        const auto fromFile = NikonPreview::jpeg(path, fileSystem);
        ASSERT_EQ(fromFile.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_TRUE(Bytes(fromFile->begin(), fromFile->end()) == *c.expected);
        }
        // Exactly one open per call also shows that the file was not reopened for its stream.
        EXPECT_EQ(fileSystem.opens, 1);
        EXPECT_EQ(fileSystem.openFds, 0) << "descriptor left open";
        // Some case names occur twice, once per byte order, so the file is removed before the next
        // case writes to the same path.
        std::filesystem::remove(path);
    }
}

// The extension is checked before the file is touched: these files hold valid NEF data, so a wrong
// name is the sole reason to refuse them.
TEST(NikonPreview, OnlyTheNefExtensionInAnyCaseIsOpened)
{
    TempFolder folder;
    NefRecipe recipe;
    recipe.previewJpegs = {encodeJpeg(320, 200, 1)};
    const Bytes nef = makeNef(recipe);
    // The last name is a trap: for std::filesystem a leading dot starts the file name, so ".nef"
    // has no extension.
    for (const char* name : {"a.tif", "a.dng", "a.jpg", "a.nrw", "a", "a.nef.jpg", ".nef"}) {
        CountingFileSystem fileSystem;
        EXPECT_FALSE(NikonPreview::jpeg(writeFile(folder / name, nef), fileSystem)) << name;
        EXPECT_EQ(fileSystem.opens, 0) << name;
    }
    for (const char* name : {"b.nef", "b.NEF", "b.Nef"}) {
        const auto result = NikonPreview::jpeg(writeFile(folder / name, nef));
        ASSERT_TRUE(result) << name;
        EXPECT_EQ(result->size(), static_cast<qsizetype>(recipe.previewJpegs[0].size()));
    }
}

TEST(NikonPreview, OpensWithoutFollowingOrBlockingAndRefusesWhatIsNotARegularFile)
{
    TempFolder folder;
    NefRecipe recipe;
    recipe.previewJpegs = {encodeJpeg(320, 200, 1)};
    const auto target = writeNef(folder / "real.nef", recipe);

    CountingFileSystem fileSystem;
    EXPECT_TRUE(NikonPreview::jpeg(target, fileSystem));
    // O_NOFOLLOW makes the open fail on a symbolic link, O_NONBLOCK lets it return at once on a
    // FIFO, and O_CLOEXEC keeps the descriptor out of programs started later.
    const int wanted = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // Other flags may be set as well, so just the wanted bits are compared.
    EXPECT_EQ(fileSystem.lastFlags & wanted, wanted);

    // The link points to the file that was read successfully above, so the refusal is due to the
    // link and not to the content.
    std::filesystem::create_symlink(target, folder / "link.nef");
    EXPECT_FALSE(NikonPreview::jpeg(folder / "link.nef"));
    std::filesystem::create_directory(folder / "folder.nef");
    EXPECT_FALSE(NikonPreview::jpeg(folder / "folder.nef"));
    EXPECT_FALSE(NikonPreview::jpeg(folder / "missing.nef"));

    // A FIFO without a writer: a blocking open would never return.
    const auto fifo = folder / "x.nef";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Runs on another thread so that a blocked open shows up as a timeout instead of hanging the
    // whole test run.
    auto pending = std::async(std::launch::async, [&] { return NikonPreview::jpeg(fifo); });
    if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // release the reader before failing
        // Leaving the test destroys the future, and a future from std::async waits for its task.
        // The writer opened just above lets that task finish first.
        FAIL() << "blocked on a FIFO";
    }
    EXPECT_FALSE(pending.get());
}

// A clean run counts the reads, then the call is repeated once per read with that one failing.
// With four reads, for example, runs 1 to 4 fail at the first to the fourth.
TEST(NikonPreview, AFailedReadAnywhereGivesNothingAndClosesTheFile)
{
    TempFolder folder;
    NefRecipe recipe;
    recipe.ifd0Thumbnail = encodeJpeg(160, 120, 1);
    recipe.previewJpegs = {encodeJpeg(640, 424, 2)};
    const auto path = writeNef(folder / "a.nef", recipe);

    CountingFileSystem counting;
    ASSERT_TRUE(NikonPreview::jpeg(path, counting));
    const int reads = counting.preads;
    // A lower bound, so the loop below cannot pass just because hardly anything was read.
    ASSERT_GE(reads, 4); // header, directories, the stream
    for (int failing = 1; failing <= reads; ++failing) {
        CountingFileSystem fileSystem;
        fileSystem.failPreadNumber = failing;
        // Even if a smaller stream had already been located, a read error gives no preview at all.
        EXPECT_FALSE(NikonPreview::jpeg(path, fileSystem)) << "read " << failing;
        // The descriptor has to be closed on the error paths too, wherever the read failed.
        EXPECT_EQ(fileSystem.openFds, 0);
    }
}

// Real camera files (a truncated NEF, a stripped one, JPEGs named .nef): no
// crash, and whatever comes back is a bounded JPEG stream.
TEST(NikonPreview, SampleFilesFromOtherProgramsAreHandled)
{
    const std::filesystem::path samples = KESTRANE_SAMPLES_DIR;
    // The samples are optional, so a missing folder skips the test instead of failing it.
    if (!std::filesystem::is_directory(samples))
        GTEST_SKIP() << "no samples folder";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(samples)) {
        if (!entry.is_regular_file() || lowerExtension(entry.path()) != "nef")
            continue;
        const auto result = NikonPreview::jpeg(entry.path());
        // No preview is an acceptable answer for these files; what matters is that the call
        // returns.
        if (!result)
            continue;
        // Must hold before the first two bytes are read below.
        ASSERT_GE(result->size(), 2);
        // The cast is needed because char may be signed, and 0xFF would then compare as -1.
        EXPECT_EQ(static_cast<unsigned char>(result->at(0)), 0xFF) << entry.path();
        EXPECT_EQ(static_cast<unsigned char>(result->at(1)), 0xD8) << entry.path();
        EXPECT_LE(result->size(), qsizetype(maxStream));
    }
}
