// The fixture writer is what every engine test and benchmark stands on: these
// tests check its files with independent readers (Exiv2, TurboJPEG), never with
// our own parsers.
#include "platform/EngineSetup.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "TempFolder.h"
#include "TiffBuilder.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>

using namespace kestrane::testing;

namespace {

// A width of 0 marks a failed decode. Otherwise rgb holds width * height pixels, three bytes each,
// row after row with no padding.
struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    QRgb at(int x, int y) const
    {
        // In a 640-pixel-wide image, (10, 10) starts at byte 3 * (10 * 640 + 10) = 19230. Nothing
        // checks the range, so x and y must lie inside a successfully decoded image.
        const std::uint8_t* p = rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
        return qRgb(p[0], p[1], p[2]);
    }
};

// Decodes with TurboJPEG; an empty result (width 0) when the stream is not a JPEG.
Decoded decode(const std::uint8_t* data, std::size_t size)
{
    Decoded result;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    // The header has to be read first, since its width and height size the buffer that the full
    // decode writes into.
    if (tjDecompressHeader3(handle, data, size, &result.width, &result.height, &subsampling, &colourspace) == 0) {
        result.rgb.resize(3 * static_cast<std::size_t>(result.width) * result.height);
        // The pitch of 0 asks for tightly packed rows, the layout that at() computes its offsets
        // from.
        if (tjDecompress2(handle, data, size, result.rgb.data(), result.width, 0, result.height, TJPF_RGB, 0) != 0)
            result = Decoded{};
    } else {
        // Resetting drops any size the failed call may have left behind, so callers can rely on
        // width 0 alone.
        result = Decoded{};
    }
    tjDestroy(handle);
    return result;
}

Decoded decode(const std::vector<std::uint8_t>& bytes)
{
    return decode(bytes.data(), bytes.size());
}

// JPEG is lossy, so colours are compared channel by channel, bounds included: with the default
// tolerance 221 still matches 245, while 220 does not.
bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

std::string exifText(const Exiv2::ExifData& exif, const char* key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    // Returning a marker lets a missing tag show up as a readable mismatch, and lets a test assert
    // that a tag is absent. Rationals come back as stored, such as "28/10".
    return it == exif.end() ? std::string("<absent>") : it->toString();
}

std::unique_ptr<Exiv2::Image> openWithExiv2(const std::filesystem::path& path)
{
    // The engine setup runs before the first Exiv2 call here, so a test can open a file without
    // preparing anything itself.
    kestrane::initializeEngine();
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    // Moving ownership through release() works whether the factory returns a unique_ptr or an
    // older auto_ptr.
    return std::unique_ptr<Exiv2::Image>(image.release());
}

} // namespace

TEST(FixtureWriter, GeneratedJpegDecodesAtItsSizeWithTheArrowAndCornerWhereDrawn)
{
    const auto jpeg = encodeJpeg(640, 400, 5);
    const Decoded image = decode(jpeg);
    // These must be ASSERTs: after a failed decode the pixel reads below would run past an empty
    // buffer.
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    // The arrow's shaft (white), its tip region above it (background), the red corner.
    EXPECT_TRUE(near(image.at(320, 280), qRgb(245, 245, 245)));
    // In a negative check a larger tolerance is stricter: some channel has to differ from white by
    // more than 60.
    EXPECT_FALSE(near(image.at(320, 30), qRgb(245, 245, 245), 60));
    EXPECT_TRUE(near(image.at(10, 10), qRgb(230, 20, 20), 40));
    for (auto [x, y] : {std::pair{320, 280}, std::pair{10, 10}, std::pair{600, 200}})
        EXPECT_TRUE(near(image.at(x, y), generatedPixel(640, 400, 5, x, y), 40)) << x << "," << y;
    // Another seed gives other colours.
    const Decoded other = decode(encodeJpeg(640, 400, 6));
    EXPECT_FALSE(near(other.at(600, 200), image.at(600, 200), 10));
}

TEST(FixtureWriter, ExivReadsTheCameraMetadataOfNefFilesInBothByteOrders)
{
    for (bool bigEndian : {false, true}) {
        // The trace names the byte order by its TIFF header mark, so a failure tells which pass it
        // came from.
        SCOPED_TRACE(bigEndian ? "MM" : "II");
        TempFolder folder;
        NefRecipe recipe;
        recipe.bigEndian = bigEndian;
        recipe.orientation = 6;
        recipe.ifd0Thumbnail = encodeJpeg(160, 120, 1);
        recipe.previewJpegs = {encodeJpeg(640, 424, 2), encodeJpeg(1620, 1080, 3)};
        recipe.rawWidth = 6048;
        recipe.rawHeight = 4024;
        recipe.dateTimeOriginal = "2023:11:05 07:08:09";
        recipe.iso = 1600;
        recipe.fNumber = 2.8;
        recipe.exposureTime = 1.0 / 500;
        const auto path = writeNef(folder / "DSC_0001.NEF", recipe);

        const auto image = openWithExiv2(path);
        const Exiv2::ExifData& exif = image->exifData();
        EXPECT_EQ(exifText(exif, "Exif.Image.Make"), "NIKON CORPORATION");
        EXPECT_EQ(exifText(exif, "Exif.Image.Model"), "NIKON Z 8");
        EXPECT_EQ(exifText(exif, "Exif.Image.Orientation"), "6");
        EXPECT_EQ(exifText(exif, "Exif.Photo.DateTimeOriginal"), "2023:11:05 07:08:09");
        EXPECT_EQ(exifText(exif, "Exif.Photo.ISOSpeedRatings"), "1600");
        // The text shows the stored fraction, unreduced: 2.8 is written in tenths as 28/10, not as
        // 14/5.
        EXPECT_EQ(exifText(exif, "Exif.Photo.FNumber"), "28/10");
        EXPECT_EQ(exifText(exif, "Exif.Photo.ExposureTime"), "1/500");
        EXPECT_EQ(exifText(exif, "Exif.Photo.LensModel"), "NIKKOR Z 24-120mm f/4 S");
        // The raw SubIFD comes after the two previews and is the primary image.
        EXPECT_EQ(exifText(exif, "Exif.SubImage3.NewSubfileType"), "0");
        EXPECT_EQ(exifText(exif, "Exif.SubImage3.ImageWidth"), "6048");
        EXPECT_EQ(exifText(exif, "Exif.SubImage3.ImageLength"), "4024");
        // Exiv2 takes the pixel size from the primary image, so this fails if a preview or the
        // thumbnail is flagged as primary instead.
        EXPECT_EQ(image->pixelWidth(), 6048);
        EXPECT_EQ(image->pixelHeight(), 4024);
        // SubImage numbers start at 1 and vector indexes at 0, so SubImage2 is previewJpegs[1].
        EXPECT_EQ(exifText(exif, "Exif.SubImage2.JPEGInterchangeFormatLength"),
                  std::to_string(recipe.previewJpegs[1].size()));
    }
}

TEST(FixtureWriter, EmbeddedStreamsSitWhereTheLayoutSaysAndDecodeAtTheirSizes)
{
    NefRecipe recipe;
    recipe.bigEndian = true;
    recipe.ifd0Thumbnail = encodeJpeg(160, 120, 1);
    recipe.previewJpegs = {encodeJpeg(1620, 1080, 2), encodeJpeg(3000, 2000, 3)};
    NefLayout layout;
    // makeNef fills in layout while it builds the bytes; the ranges are valid only for this
    // buffer.
    const auto bytes = makeNef(recipe, layout);
    ASSERT_EQ(layout.previews.size(), 2u);

    // A range is an offset from the start of the file followed by a length. The sum is widened
    // first so that large 32-bit values cannot wrap and pass the bounds check.
    const auto streamAt = [&](std::pair<std::uint32_t, std::uint32_t> range) {
        EXPECT_LE(std::size_t(range.first) + range.second, bytes.size());
        return decode(bytes.data() + range.first, range.second);
    };
    // The three streams have different sizes, so swapped ranges would be noticed.
    const Decoded thumbnail = streamAt(layout.thumbnail);
    EXPECT_EQ(thumbnail.width, 160);
    EXPECT_EQ(thumbnail.height, 120);
    const Decoded first = streamAt(layout.previews[0]);
    EXPECT_EQ(first.width, 1620);
    EXPECT_EQ(first.height, 1080);
    const Decoded second = streamAt(layout.previews[1]);
    EXPECT_EQ(second.width, 3000);
    EXPECT_EQ(second.height, 2000);
}

TEST(FixtureWriter, ExivReadsTheExifAndThumbnailOfCameraJpegs)
{
    TempFolder folder;
    CameraJpegRecipe recipe;
    recipe.width = 1200;
    recipe.height = 800;
    recipe.orientation = 8;
    recipe.dateTimeOriginal = "2022:01:02 03:04:05";
    recipe.thumbnailLongSide = 160;
    recipe.make = "NIKON CORPORATION";
    recipe.model = "NIKON Z 6_2";
    recipe.lensModel = "NIKKOR Z 50mm f/1.8 S";
    recipe.iso = 100;
    recipe.fNumber = 1.8;
    recipe.exposureTime = 1.0 / 8000;
    const auto bytes = makeCameraJpeg(recipe);
    const Decoded main = decode(bytes);
    // Orientation 8 is only a tag: the stored pixels stay 1200 x 800, unrotated.
    EXPECT_EQ(main.width, 1200);
    EXPECT_EQ(main.height, 800);

    const auto path = writeFile(folder / "camera.jpg", bytes);
    const auto image = openWithExiv2(path);
    const Exiv2::ExifData& exif = image->exifData();
    EXPECT_EQ(exifText(exif, "Exif.Image.Model"), "NIKON Z 6_2");
    EXPECT_EQ(exifText(exif, "Exif.Image.Orientation"), "8");
    EXPECT_EQ(exifText(exif, "Exif.Photo.DateTimeOriginal"), "2022:01:02 03:04:05");
    EXPECT_EQ(exifText(exif, "Exif.Photo.ISOSpeedRatings"), "100");
    EXPECT_EQ(exifText(exif, "Exif.Photo.FNumber"), "18/10");
    EXPECT_EQ(exifText(exif, "Exif.Photo.ExposureTime"), "1/8000");
    EXPECT_EQ(exifText(exif, "Exif.Photo.LensModel"), "NIKKOR Z 50mm f/1.8 S");

    const Exiv2::DataBuf thumbnail = Exiv2::ExifThumbC(exif).copy();
    // The DataBuf owns the copied bytes, so it has to stay alive while they are decoded.
    const Decoded small = decode(thumbnail.pData_, static_cast<std::size_t>(thumbnail.size_));
    EXPECT_EQ(small.width, 160);
    // The short side is rounded to nearest: 800 * 160 / 1200 = 106.67 gives 107.
    EXPECT_EQ(small.height, 107);
}

TEST(FixtureWriter, CameraJpegsWithoutThumbnailOrWithoutExif)
{
    TempFolder folder;
    CameraJpegRecipe recipe;
    recipe.dateTimeOriginal = "not a date";
    const auto withExif = openWithExiv2(writeFile(folder / "a.jpg", makeCameraJpeg(recipe)));
    // The date text goes into the file unchanged, even when it does not parse, so other tests can
    // build files with bad dates.
    EXPECT_EQ(exifText(withExif->exifData(), "Exif.Photo.DateTimeOriginal"), "not a date");
    EXPECT_EQ(exifText(withExif->exifData(), "Exif.Image.Orientation"), "<absent>");
    // With no thumbnail in the Exif data, the copy is an empty buffer.
    EXPECT_EQ(Exiv2::ExifThumbC(withExif->exifData()).copy().size_, 0);

    recipe.withExif = false;
    const auto bare = makeCameraJpeg(recipe);
    EXPECT_EQ(decode(bare).width, 1200);
    EXPECT_TRUE(openWithExiv2(writeFile(folder / "b.jpg", bare))->exifData().empty());
}

TEST(FixtureWriter, HostileVariantsBreakTheirOneRule)
{
    // Checked on the raw bytes, the way a hex dump would show them.
    const auto u16 = [](const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); };
    // The low half comes first, so these helpers only suit little-endian files: bytes 08 00 00 00
    // read as 8.
    const auto u32 = [&](const std::vector<std::uint8_t>& b, std::size_t at) {
        return std::uint32_t(u16(b, at)) | (std::uint32_t(u16(b, at + 2)) << 16);
    };
    // An IFD is a 2-byte entry count, 12 bytes per entry, then the offset of the next IFD. With 3
    // entries at offset 8, that link sits at 8 + 2 + 36 = 46.
    const auto nextOf = [&](const std::vector<std::uint8_t>& b, std::uint32_t ifd) {
        return u32(b, ifd + 2 + 12 * u16(b, ifd));
    };

    const auto cyclic = cyclicIfdNef();
    // Bytes 4 to 7 of a TIFF header hold the offset of the first IFD.
    const std::uint32_t first = u32(cyclic, 4);
    const std::uint32_t second = nextOf(cyclic, first);
    EXPECT_NE(second, first);
    // The loop spans two IFDs, so a reader that only compares an IFD's link with its own offset
    // would not notice it.
    EXPECT_EQ(nextOf(cyclic, second), first);

    const auto oversized = oversizedIfdNef();
    // The first IFD is followed normally; the large entry count belongs to the second.
    EXPECT_EQ(u16(oversized, nextOf(oversized, u32(oversized, 4))), 513);

    const auto outOfRange = outOfRangeOffsetNef();
    // Only the link is read, never followed, so the check itself stays inside the buffer.
    EXPECT_GT(nextOf(outOfRange, u32(outOfRange, 4)), outOfRange.size());

    NefRecipe recipe;
    recipe.previewJpegs = {encodeJpeg(64, 64)};
    EXPECT_EQ(truncatedNef(recipe, 100).size(), 100u);
    // A length beyond the end leaves the file whole, without padding. The comparison also needs
    // makeNef to give identical bytes for the same recipe.
    EXPECT_EQ(truncatedNef(recipe, 1u << 30), makeNef(recipe));
}
