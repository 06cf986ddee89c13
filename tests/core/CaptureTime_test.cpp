#include "scan/CaptureTime.h"
#include "platform/EngineSetup.h"
#include "ImageFixtures.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "TempFolder.h"
#include "TiffBuilder.h"
#include "platform/FileSystem.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace kestrane;
using namespace kestrane::testing;

namespace {

class CaptureTime : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initializeEngine(); }

    // A record for a file; the reader needs only its location.
    static PhotoItem photoAt(const std::filesystem::path& path)
    {
        PhotoItem item;
        item.url = path;
        return item;
    }

    CaptureTimes read(const std::vector<std::filesystem::path>& paths, std::stop_token stop = {})
    {
        std::vector<PhotoItem> photos;
        for (const auto& path : paths)
            photos.push_back(photoAt(path));
        return reader.read(std::move(photos), std::move(stop)).result();
    }

    std::optional<double> readOne(const std::filesystem::path& path)
    {
        const CaptureTimes times = read({path});
        const auto found = times.find(path);
        if (found == times.end())
            return std::nullopt;
        return found->second;
    }

    TempFolder folder;
    CaptureTimeReader reader;
};

// A TIFF whose EXIF DateTimeOriginal has the given type and bytes.
std::vector<std::uint8_t> tiffWithDate(std::uint16_t type, const std::string& text)
{
    TiffBuilder tiff;
    const auto ifd0 = tiff.addIfd();
    const auto exif = tiff.addIfd();
    tiff.addLong(ifd0, 0x0100, {16});
    tiff.addLong(ifd0, 0x0101, {16});
    tiff.addIfdPointer(ifd0, 0x8769, exif);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    tiff.addBytes(exif, 0x9003, type, static_cast<std::uint32_t>(bytes.size()), bytes);
    return tiff.build();
}

// Camera JPEG whose EXIF segment lies past the first `padding` bytes, behind APP2 segments.
std::vector<std::uint8_t> jpegWithExifFarIn(const std::string& date, size_t padding)
{
    CameraJpegRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    recipe.dateTimeOriginal = date;
    std::vector<std::uint8_t> jpeg = makeCameraJpeg(recipe);
    std::vector<std::uint8_t> filler;
    while (filler.size() < padding) {
        const size_t length = 65533; // segment length field counts itself
        filler.insert(filler.end(), {0xFF, 0xE2, static_cast<std::uint8_t>((length + 2) >> 8),
                                     static_cast<std::uint8_t>((length + 2) & 0xFF)});
        filler.insert(filler.end(), length, 0x20);
    }
    jpeg.insert(jpeg.begin() + 2, filler.begin(), filler.end()); // right after SOI
    return jpeg;
}

} // namespace

TEST_F(CaptureTime, ParsesExactlyTheCameraFormatAsUtc)
{
    // The computer's zone must not matter: Chatham is UTC+12:45/+13:45.
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TZ", "Pacific/Chatham", 1);
    ::tzset();

    struct Case {
        std::string text;
        std::optional<double> expected;
    } cases[] = {
        {"2024:05:01 10:20:30", 1714558830.0},
        {"1999:12:31 23:59:59", 946684799.0},
        {"1970:01:01 00:00:00", 0.0},
        {"1969:12:31 23:59:59", -1.0},
        {"2024:02:29 12:00:00", 1709208000.0},
        {"2000:02:29 00:00:00", 951782400.0},
        {"9999:12:31 23:59:59", 253402300799.0},
        // impossible dates and times
        {"2024:02:30 10:00:00", std::nullopt},
        {"2023:02:29 10:00:00", std::nullopt},
        {"1900:02:29 10:00:00", std::nullopt},
        {"2024:04:31 10:00:00", std::nullopt},
        {"2024:13:01 10:00:00", std::nullopt},
        {"2024:00:10 10:00:00", std::nullopt},
        {"2024:05:00 10:00:00", std::nullopt},
        {"2024:05:01 24:00:00", std::nullopt},
        {"2024:05:01 10:60:00", std::nullopt},
        {"2024:05:01 10:20:60", std::nullopt}, // no leap seconds
        {"0000:01:01 00:00:00", std::nullopt},
        {"0000:00:00 00:00:00", std::nullopt}, // what cameras write when the clock is unset
        // anything but the exact form
        {" 2024:05:01 10:20:30", std::nullopt},
        {"2024:05:01 10:20:30 ", std::nullopt},
        {"2024:05:01 10:20:30Z", std::nullopt},
        {"2024:05:01 10:20:30.123", std::nullopt},
        {"2024-05-01 10:20:30", std::nullopt},
        {"2024:05:01T10:20:30", std::nullopt},
        {"2024:05:01 10-20-30", std::nullopt},
        {"2024:5:01 10:20:30", std::nullopt},
        {"2024:05:01", std::nullopt},
        {"", std::nullopt},
        {"2024:05:0a 10:20:30", std::nullopt},
        {"+024:05:01 10:20:30", std::nullopt},
        {"    :  :     :  :  ", std::nullopt},
        {std::string("2024:05:01 10:20:3\0", 19), std::nullopt},
        {"\xef\xbc\x92" "024:05:01 10:20:30", std::nullopt}, // a full-width digit
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseCaptureTime(c.text), c.expected) << '"' << c.text << '"';

    if (previous)
        ::setenv("TZ", previous->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(CaptureTime, ReadsTheDateOfCameraFiles)
{
    NefRecipe little;
    const auto nef = writeNef(folder / "DSC_0001.NEF", little);
    NefRecipe big;
    big.bigEndian = true;
    big.dateTimeOriginal = "1999:12:31 23:59:59";
    const auto bigNef = writeNef(folder / "DSC_0002.NEF", big);
    CameraJpegRecipe camera;
    camera.width = 64;
    camera.height = 48;
    camera.dateTimeOriginal = "2024:02:29 12:00:00";
    const auto jpeg = writeFile(folder / "IMG_1.JPG", makeCameraJpeg(camera));
    const auto tiff = writeFile(folder / "scan.tif", tiffWithDate(tiff::asciiType, "2024:05:01 10:20:30"));
    // Metadata behind 300 KiB of other segments: beyond the first read.
    const auto far = writeFile(folder / "far.jpg", jpegWithExifFarIn("2024:05:01 10:20:30", 300 * 1024));

    const CaptureTimes times = read({nef, bigNef, jpeg, tiff, far});
    EXPECT_EQ(times, (CaptureTimes{{nef, 1714558830.0},
                                   {bigNef, 946684799.0},
                                   {jpeg, 1709208000.0},
                                   {tiff, 1714558830.0},
                                   {far, 1714558830.0}}));
}

TEST_F(CaptureTime, FilesWithoutAUsableDateGetNoEntry)
{
    CameraJpegRecipe bare;
    bare.width = 64;
    bare.height = 48;
    bare.withExif = false;
    CameraJpegRecipe noDate = bare;
    noDate.withExif = true;
    noDate.model = "NIKON Z 8";
    CameraJpegRecipe impossible = noDate;
    impossible.dateTimeOriginal = "2024:02:30 10:00:00";
    NefRecipe dateless;
    dateless.dateTimeOriginal = std::nullopt;

    std::vector<std::filesystem::path> paths = {
        writeFile(folder / "bare.jpg", makeCameraJpeg(bare)),
        writeFile(folder / "nodate.jpg", makeCameraJpeg(noDate)),
        writeFile(folder / "impossible.jpg", makeCameraJpeg(impossible)),
        writeNef(folder / "dateless.nef", dateless),
        writeFile(folder / "notes.jpg", "not an image at all"),
        writeFile(folder / "empty.nef", ""),
        // The tag holds the right digits but not as text.
        writeFile(folder / "undefined.tif", tiffWithDate(tiff::undefinedType, "2024:05:01 10:20:30")),
        writeFile(folder / "bytes.tif", tiffWithDate(tiff::byteType, "2024:05:01 10:20:30")),
        writeFile(folder / "truncated.nef", truncatedNef(NefRecipe{}, 12)),
        folder / "missing.nef",
        folder / "sub.nef",
        folder / "link.nef",
    };
    std::filesystem::create_directory(folder / "sub.nef");
    std::filesystem::create_symlink(writeNef(folder / "real.nef", NefRecipe{}), folder / "link.nef");

    EXPECT_EQ(read(paths), CaptureTimes{});
    EXPECT_EQ(read({}), CaptureTimes{});
}

TEST_F(CaptureTime, FifoNamedLikeAPhotoNeverBlocks)
{
    // With no writer, a blocking open of a FIFO would wait for ever.
    const auto fifo = folder / "pipe.nef";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto nef = writeNef(folder / "after.nef", NefRecipe{});
    EXPECT_EQ(read({fifo, nef}), (CaptureTimes{{nef, 1714558830.0}}));
}

TEST_F(CaptureTime, LocationGivenTwiceHasOneEntry)
{
    const auto nef = writeNef(folder / "a.nef", NefRecipe{});
    EXPECT_EQ(read({nef, nef}), (CaptureTimes{{nef, 1714558830.0}}));
}

TEST_F(CaptureTime, CancelledBeforeTheFirstPhotoGivesAnEmptyMap)
{
    const auto nef = writeNef(folder / "a.nef", NefRecipe{});
    std::stop_source source;
    source.request_stop();
    EXPECT_EQ(read({nef}, source.get_token()), CaptureTimes{});
}

TEST_F(CaptureTime, CancelledAfterTenPhotosKeepsWhatTheyHad)
{
    // Stops the job while the tenth photo is being opened.
    struct StopAtTenth : platform::FileSystemWrapper {
        int open(const char* path, int flags, mode_t mode) override
        {
            if (++opened == 10)
                source.request_stop();
            return FileSystemWrapper::open(path, flags, mode);
        }
        int opened = 0;
        std::stop_source source;
    } fs;
    CaptureTimeReader stopping(fs);

    std::vector<PhotoItem> photos;
    CaptureTimes expected;
    for (int i = 0; i < 15; ++i) {
        NefRecipe recipe;
        // Photo 4 has no date: it stays without an entry among the ten.
        recipe.dateTimeOriginal = i == 4 ? std::nullopt : std::optional<std::string>("2024:05:01 10:20:" + std::string(i < 10 ? "0" : "") + std::to_string(i));
        const auto path = writeNef(folder / ("DSC_" + std::to_string(i) + ".NEF"), recipe);
        photos.push_back(photoAt(path));
        if (i < 10 && i != 4)
            expected.emplace(path, 1714558800.0 + i);
    }
    const CaptureTimes times = stopping.read(photos, fs.source.get_token()).result();
    EXPECT_EQ(times, expected);
    EXPECT_EQ(fs.opened, 10);
}

// Exiv2's switches are process-wide and read by decode threads at any time: only
// initializeEngine() sets them, once, before any worker runs. A reader made later must
// leave them alone (here: a switch the process turned off stays off).
TEST(CaptureTimeSetup, ANewReaderLeavesExiv2sProcessWideSwitchesAlone)
{
    initializeEngine();
    const std::vector<std::uint8_t> heic = encodeHeic(quadrantImage(64, 48));
    Exiv2::enableBMFF(false);
    { CaptureTimeReader reader; }
    const bool readsBoxes = Exiv2::ImageFactory::getType(heic.data(), long(heic.size())) == Exiv2::ImageType::bmff;
    Exiv2::enableBMFF(true);
    EXPECT_FALSE(readsBoxes);
    EXPECT_EQ(Exiv2::ImageFactory::getType(heic.data(), long(heic.size())), Exiv2::ImageType::bmff);
}

// A HEIF keeps its EXIF in an item that may lie after megabytes of image data: the
// reader follows the item's location instead of reading the whole file.
TEST_F(CaptureTime, HeifTimeIsFoundPastTheFirstReadWithoutReadingTheImageData)
{
    struct CountingReads : platform::FileSystemWrapper {
        std::atomic<std::int64_t> bytes{0};
        ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override
        {
            const ssize_t got = FileSystemWrapper::pread(fd, buffer, count, offset);
            bytes += std::max<ssize_t>(got, 0);
            return got;
        }
    } counting;
    // Noise does not compress: the image data alone runs past the first 256 KiB.
    QImage noise(900, 700, QImage::Format_RGB32);
    std::uint32_t state = 7;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            state = state * 1103515245u + 12345u;
            noise.setPixel(x, y, state >> 8);
        }
    HeicRecipe recipe;
    recipe.dateTimeOriginal = "2024:02:29 23:59:58";
    const auto heic = encodeHeic(noise, recipe);
    ASSERT_GT(heic.size(), 2u * 256 * 1024);
    const auto file = writeFile(folder / "IMG_0001.HEIC", heic);
    CaptureTimeReader countingReader(counting);
    const CaptureTimes times = countingReader.read(std::vector<PhotoItem>{photoAt(file)}, {}).result();
    ASSERT_EQ(times.count(file), 1u);
    EXPECT_EQ(times.at(file), *parseCaptureTime("2024:02:29 23:59:58"));
    EXPECT_LT(counting.bytes, std::int64_t(heic.size()) / 2);
}

// Real CR3 files: their EXIF lies in Canon's boxes inside moov (the R6 file is larger
// than the first read).
TEST_F(CaptureTime, CanonRaw3SamplesGiveTheirTime)
{
    const char* override = std::getenv("KESTRANE_SAMPLES_DIR");
    const std::filesystem::path samples(override && *override ? override : KESTRANE_SAMPLES_DIR);
    const std::filesystem::path r6 = samples / "exiv2" / "Canon-R6-pruned.CR3";
    const std::filesystem::path m50 = samples / "exiftool" / "CanonRaw.cr3";
    if (!std::filesystem::exists(r6) || !std::filesystem::exists(m50))
        GTEST_SKIP() << "samples absent";
    EXPECT_EQ(readOne(r6), parseCaptureTime("2021:05:12 12:21:21"));
    EXPECT_EQ(readOne(m50), parseCaptureTime("2018:02:21 12:08:56"));
}
