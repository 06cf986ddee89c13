// The image-source layer: every reader through the same hostile inputs, then
// each reader's own happy path.
#include "platform/EngineSetup.h"
#include "ImageFixtures.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "TempFolder.h"
#include "TiffBuilder.h"
#include "imaging/ImageSource.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using imaging::ImageFormat;
using imaging::ImageSource;
using imaging::Orientation;
using testing::Quadrant;
using Bytes = std::vector<std::uint8_t>;

// QByteArray copies the bytes with this constructor, so the result does not depend on the vector
// staying alive.
QByteArray toQByteArray(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// True when the bytes give no image at all: the source does not open, or
// neither a thumbnail nor a rendering comes out of it.
bool givesNoImage(const Bytes& bytes, const std::string& extension)
{
    auto source = ImageSource::fromBytes(toQByteArray(bytes), extension, "x");
    if (!source)
        return true;
    // Both ways of getting a picture must fail. A source that opens but decodes nothing still
    // counts as giving no image.
    return (*source)->thumbnail(256, Orientation::upright).isNull()
        && (*source)->render(256, Orientation::upright).isNull();
}

// Holds functions and not finished bytes, because the list of cases is built when the tests are
// registered, before SetUpTestSuite has initialized the engine. Each file is encoded when a test
// asks for it.
struct FormatCase {
    const char* name;
    std::string extension;
    std::function<Bytes()> make; // a valid file of the format, without a carried thumbnail
    std::function<Bytes()> hugeDeclaredSize; // a small file that declares an enormous picture; empty: none
};

// A nullptr in the last place becomes an empty std::function, which the test of declared sizes
// recognizes and skips.
std::vector<FormatCase> formatCases()
{
    return {
        {"jpeg", "jpg", [] { return testing::encodeJpeg(testing::quadrantImage(320, 200)); },
         [] { return testing::withJpegFrameSize(testing::encodeJpeg(testing::quadrantImage(64, 48)), 65000, 65000); }},
        {"png", "png", [] { return testing::encodePng(testing::quadrantImage(320, 200)); },
         [] { return testing::withPngSize(testing::encodePng(testing::quadrantImage(64, 48)), 60000, 60000); }},
        {"tiff", "tif", [] { return testing::encodeTiff(testing::quadrantImage(320, 200)); },
         [] { return testing::tiffDeclaring(60000, 60000); }},
        {"heic", "heic", [] { return testing::encodeHeic(testing::quadrantImage(320, 200)); }, nullptr},
        {"dng", "dng", [] { return testing::makeDng(320, 200, QImage()); }, nullptr},
        {"nef", "nef",
         [] {
             testing::NefRecipe recipe;
             recipe.previewJpegs = {testing::encodeJpeg(640, 426)};
             return testing::makeNef(recipe);
         },
         nullptr},
    };
}

// Runs each test of the contract once for each format. GoogleTest makes a new fixture object for
// every test, so each one starts with its own empty folder, while the engine is initialized once
// for the suite.
class ImageSourceContract : public ::testing::TestWithParam<FormatCase> {
protected:
    static void SetUpTestSuite() { initializeEngine(); }
    testing::TempFolder folder;
};

TEST_P(ImageSourceContract, emptyFileDoesNotOpen)
{
    const auto path = testing::writeFile(folder / ("empty." + GetParam().extension), std::string());
    EXPECT_FALSE(ImageSource::open(path));
    // The same must hold without a file: empty bytes are refused whatever the extension suggests.
    EXPECT_FALSE(ImageSource::fromBytes(QByteArray(), GetParam().extension));
}

// A file cut anywhere must never give an image made up of filler.
TEST_P(ImageSourceContract, truncatedFileGivesNoImage)
{
    const Bytes whole = GetParam().make();
    // Fractions of the whole file, so the cut falls at a comparable place whatever the format's
    // size: a file of 1000 bytes would be cut to 20, 300 and 600.
    for (double keep : {0.02, 0.3, 0.6}) {
        Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(double(whole.size()) * keep));
        EXPECT_TRUE(givesNoImage(cut, GetParam().extension)) << "kept " << cut.size() << " of " << whole.size();
    }
}

TEST_P(ImageSourceContract, garbageAfterTheMagicBytesGivesNoImage)
{
    Bytes bytes = GetParam().make();
    // A fixed seed makes the garbage the same on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    // The first 16 bytes stay as they were, so the format is still recognized and the garbage
    // reaches the reader behind it.
    for (std::size_t i = 16; i < bytes.size(); ++i) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after very short
        // cycles. The unsigned multiplication above wraps round by definition.
        bytes[i] = std::uint8_t(state >> 16);
    }
    EXPECT_TRUE(givesNoImage(bytes, GetParam().extension));
}

TEST_P(ImageSourceContract, hugeDeclaredSizeIsRefusedBeforeAllocating)
{
    if (!GetParam().hugeDeclaredSize)
        GTEST_SKIP() << "the container's own parser bounds it";
    // At four bytes a pixel, 60000 by 60000 would need 14.4 GB. The test sees only that no image
    // comes out.
    EXPECT_TRUE(givesNoImage(GetParam().hugeDeclaredSize(), GetParam().extension));
}

// O_NONBLOCK: a FIFO must never hold a worker waiting for a writer.
TEST_P(ImageSourceContract, fifoIsRefusedWithoutBlocking)
{
    const auto path = folder / ("pipe." + GetParam().extension);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Nothing ever opens the pipe for writing, so a blocking open would hang the test here instead
    // of failing it.
    auto source = ImageSource::open(path);
    ASSERT_FALSE(source);
    // The error can hold one of several types; get_if gives null for the others, so the pointer is
    // checked before it is used.
    const auto* error = std::get_if<BrowserError>(&source.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), BrowserError::Kind::unreadableImage);
    // The error names just the file, without its folder.
    EXPECT_EQ(error->subject(), QString::fromStdString("pipe." + GetParam().extension));
}

TEST_P(ImageSourceContract, symbolicLinkAndFolderAreRefused)
{
    const auto target = testing::writeFile(folder / ("real." + GetParam().extension), GetParam().make());
    // Opening the real file first shows that its content is fine, so the refusal of the link below
    // can only come from its being a link.
    ASSERT_TRUE(ImageSource::open(target));
    const auto link = folder / ("link." + GetParam().extension);
    fs::create_symlink(target, link);
    EXPECT_FALSE(ImageSource::open(link));
    const auto directory = folder / ("album." + GetParam().extension);
    fs::create_directory(directory);
    EXPECT_FALSE(ImageSource::open(directory));
}

TEST_P(ImageSourceContract, readErrorGivesNoImage)
{
    // A device that fails mid-file (a card pulled out) must not leave a half-read picture.
    struct FailingReads : platform::FileSystemWrapper {
        // Every positioned read fails from the start, while the file itself opens normally.
        ssize_t pread(int, void*, size_t, off_t) override
        {
            errno = EIO;
            return -1;
        }
    } failing;
    const auto path = testing::writeFile(folder / ("eio." + GetParam().extension), GetParam().make());
    auto source = ImageSource::open(path, failing);
    // Both outcomes are accepted: a reader may refuse at once because it needs the headers, or
    // open and then give neither picture.
    if (source) {
        EXPECT_TRUE((*source)->thumbnail(256, Orientation::upright).isNull());
        EXPECT_TRUE((*source)->render(256, Orientation::upright).isNull());
    }
}

// The last argument names each run after its format, so a failure reads "jpeg" or "nef" instead of
// a number. GoogleTest takes only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(EveryReader, ImageSourceContract, ::testing::ValuesIn(formatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class ImageSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initializeEngine(); }

    // The failed expectation does not stop the test, and the returned pointer is then null.
    // Callers must therefore assert on it before they use it.
    std::unique_ptr<ImageSource> openBytes(const Bytes& bytes, const std::string& extension)
    {
        auto source = ImageSource::fromBytes(toQByteArray(bytes), extension);
        EXPECT_TRUE(source) << extension;
        return source ? std::move(*source) : nullptr;
    }

    testing::TempFolder folder;
};

using Corners = std::array<Quadrant, 4>;
// The corners go top left, top right, bottom left, bottom right. The expected values in the tests
// below rely on this order.
constexpr Corners asDrawn{Quadrant::red, Quadrant::green, Quadrant::blue, Quadrant::white};
// The drawn picture turned a quarter clockwise: the left column becomes the top row.
constexpr Corners quarterClockwise{Quadrant::blue, Quadrant::red, Quadrant::white, Quadrant::green};

// Where orientation 6 (stored turned a quarter anticlockwise) must put the corners.
Bytes storedForOrientation6(const std::function<Bytes(const QImage&)>& encode)
{
    // The camera stored the upright picture turned back; reading it with
    // orientation 6 must give the picture as drawn.
    return encode(testing::quadrantImage(320, 200).transformed(QTransform().rotate(-90)));
}

TEST_F(ImageSourceTest, everyReaderRendersBoundedAndUpright)
{
    struct Case {
        const char* name;
        std::string extension;
        ImageFormat format;
        Bytes bytes;
    };
    // Puts orientation 6 in the JPEG's metadata and leaves the pixels as they are given, so that
    // turning them back is left to the reader.
    const auto jpegWith6 = [](const QImage& image) {
        testing::CameraJpegRecipe recipe;
        recipe.orientation = 6;
        return testing::makeCameraJpeg(recipe, image);
    };
    // The JPEG, TIFF and HEIC pictures are stored turned, 200 by 320, and need the orientation to
    // come out right. The PNG is stored as drawn. The HEIC has its turn in the container alone.
    const std::vector<Case> cases = {
        {"jpeg", "jpg", ImageFormat::jpeg, storedForOrientation6(jpegWith6)},
        {"tiff", "tif", ImageFormat::tiff,
         storedForOrientation6([](const QImage& image) { return testing::encodeTiff(image, 6); })},
        {"png", "png", ImageFormat::png, testing::encodePng(testing::quadrantImage(320, 200))},
        {"heic", "heic", ImageFormat::heif,
         testing::encodeHeic(testing::quadrantImage(320, 200).transformed(QTransform().rotate(-90)),
                             {.containerOrientation = 6, .exifOrientation = 0, .thumbnailLongSide = 0, .model = {}, .dateTimeOriginal = {}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = openBytes(c.bytes, c.extension);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->format(), c.format);
        const QImage small = source->render(160, Orientation::upright);
        ASSERT_FALSE(small.isNull());
        // The requested size limits the longer side: 320 by 200 is halved to 160 by 100. A missed
        // turn would give 100 by 160.
        EXPECT_EQ(small.size(), QSize(160, 100));
        EXPECT_EQ(testing::corners(small), asDrawn);
        // Never upscaled.
        EXPECT_EQ(source->render(8192, Orientation::upright).size(), QSize(320, 200));
    }
}

TEST_F(ImageSourceTest, asStoredKeepsTheFilePixels)
{
    testing::CameraJpegRecipe recipe;
    recipe.orientation = 6;
    // Here the picture is stored as drawn and merely marked with orientation 6, so it is the
    // upright view that comes out turned.
    auto source = openBytes(testing::makeCameraJpeg(recipe, testing::quadrantImage(320, 200)), "jpg");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->properties().orientation, 6);
    // asStored ignores the orientation for the pixels, although the properties still report it.
    const QImage stored = source->render(320, Orientation::asStored);
    EXPECT_EQ(stored.size(), QSize(320, 200));
    EXPECT_EQ(testing::corners(stored), asDrawn);
    const QImage upright = source->render(320, Orientation::upright);
    EXPECT_EQ(upright.size(), QSize(200, 320));
    EXPECT_EQ(testing::corners(upright), quarterClockwise);
}

// Each EXIF orientation moves the corners of the stored picture to one place.
TEST_F(ImageSourceTest, orientationTable)
{
    using Q = Quadrant;
    // Reading one row: orientation 2 swaps the columns, so red, green over blue, white becomes
    // green, red over white, blue.
    const std::vector<std::pair<int, Corners>> table = {
        {1, asDrawn},
        {2, {Q::green, Q::red, Q::white, Q::blue}},   // mirrored left to right
        {3, {Q::white, Q::blue, Q::green, Q::red}},   // half turn
        {4, {Q::blue, Q::white, Q::red, Q::green}},   // mirrored top to bottom
        {5, {Q::red, Q::blue, Q::green, Q::white}},   // transposed
        {6, quarterClockwise},
        {7, {Q::white, Q::green, Q::blue, Q::red}},   // transversed
        {8, {Q::green, Q::white, Q::red, Q::blue}},   // quarter turn anticlockwise
        {9, asDrawn},                                 // unknown values leave the pixels alone
    };
    for (const auto& [orientation, expected] : table) {
        SCOPED_TRACE(orientation);
        auto source = openBytes(testing::encodeTiff(testing::quadrantImage(320, 200), orientation), "tif");
        ASSERT_TRUE(source);
        // The limit equals the longer side, so nothing is scaled and the corners keep their pure
        // colours.
        const QImage image = source->render(320, Orientation::upright);
        EXPECT_EQ(testing::corners(image), expected);
        // Orientations 5 to 8 swap rows and columns, so width and height change places; 1 to 4 and
        // the unknown 9 keep the shape.
        const bool turned = orientation >= 5 && orientation <= 8;
        EXPECT_EQ(image.size(), turned ? QSize(200, 320) : QSize(320, 200));
    }
}

// The pixel size means the same in every format: the picture as stored, before
// its orientation (a portrait shot kept landscape with orientation 6 reports
// the landscape size), whichever way the format records the turn.
TEST_F(ImageSourceTest, pixelSizeIsAsStoredInEveryFormat)
{
    const QImage landscape = testing::quadrantImage(320, 200);
    testing::CameraJpegRecipe jpegRecipe;
    jpegRecipe.orientation = 6;
    testing::NefRecipe nefRecipe;
    nefRecipe.orientation = 6;
    // The preview is much smaller than the size expected for the NEF below, so a reader that took
    // its size from the preview would be caught.
    nefRecipe.previewJpegs = {testing::encodeJpeg(640, 426)};
    // The two HEIC rows differ in whether EXIF repeats the container's turn. Both must report the
    // size before the turn.
    const struct {
        const char* what;
        Bytes bytes;
        std::string extension;
        std::int64_t width, height;
    } cases[] = {
        {"JPEG, EXIF orientation", testing::makeCameraJpeg(jpegRecipe, landscape), "jpg", 320, 200},
        {"HEIC, container rotation and EXIF orientation",
         testing::encodeHeic(landscape, {.containerOrientation = 6, .exifOrientation = 6, .thumbnailLongSide = 0,
                                         .model = {}, .dateTimeOriginal = {}}),
         "heic", 320, 200},
        {"HEIC, container rotation alone",
         testing::encodeHeic(landscape, {.containerOrientation = 8, .exifOrientation = 0, .thumbnailLongSide = 0,
                                         .model = {}, .dateTimeOriginal = {}}),
         "heic", 320, 200},
        {"TIFF, orientation tag", testing::encodeTiff(landscape, 6), "tif", 320, 200},
        {"PNG", testing::encodePng(landscape), "png", 320, 200},
        {"DNG, orientation tag", testing::makeDng(320, 200, testing::quadrantImage(160, 100), 6), "dng", 320, 200},
        {"NEF, the camera image's", testing::makeNef(nefRecipe), "nef", 8256, 5504},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = openBytes(c.bytes, c.extension);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->properties().pixelWidth, c.width);
        EXPECT_EQ(source->properties().pixelHeight, c.height);
    }
}

TEST_F(ImageSourceTest, contentDecidesTheReaderNotTheExtension)
{
    const Bytes jpeg = testing::encodeJpeg(testing::quadrantImage(320, 200));
    const Bytes png = testing::encodePng(testing::quadrantImage(320, 200));
    const struct {
        // A reference, so the arrays above must stay alive as long as the cases do.
        const Bytes& bytes;
        std::string extension;
        ImageFormat format;
    } cases[] = {
        {jpeg, "nef", ImageFormat::jpeg},
        {jpeg, "png", ImageFormat::jpeg},
        {png, "jpg", ImageFormat::png},
        {png, "heic", ImageFormat::png},
    };
    for (const auto& c : cases) {
        auto source = openBytes(c.bytes, c.extension);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->format(), c.format) << c.extension;
        EXPECT_FALSE(source->render(64, Orientation::upright).isNull());
    }
    // The extension alone does not make a photo: text without a known signature is refused even
    // when it is called jpg.
    EXPECT_FALSE(ImageSource::fromBytes("Just some notes, not a photo.\n", "jpg"));
}

TEST_F(ImageSourceTest, jpegCarriedThumbnailIsTheExifOne)
{
    testing::CameraJpegRecipe recipe;
    recipe.width = 1200;
    recipe.height = 800;
    recipe.thumbnailLongSide = 160;
    recipe.orientation = 6;
    auto source = openBytes(testing::makeCameraJpeg(recipe), "jpg");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->properties().pixelWidth, 1200);
    EXPECT_EQ(source->properties().pixelHeight, 800);
    // The carried thumbnail is 160 wide and is not enlarged to the 420 asked for. Its height is
    // 800 / 1200 * 160 = 106.7, rounded to 107.
    EXPECT_EQ(source->thumbnail(420, Orientation::asStored).size(), QSize(160, 107));
    EXPECT_EQ(source->thumbnail(420, Orientation::upright).size(), QSize(107, 160));
    // A smaller request shrinks it: 107 * 80 / 160 = 53.5, rounded up to 54.
    EXPECT_EQ(source->thumbnail(80, Orientation::asStored).size(), QSize(80, 54));

    // Without a carried thumbnail the answer is a null image. The source does not decode the main
    // picture in its place, so a caller has to ask for a rendering itself.
    recipe.thumbnailLongSide = 0;
    auto bare = openBytes(testing::makeCameraJpeg(recipe), "jpg");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->thumbnail(420, Orientation::upright).isNull());
}

// Print workflows write CMYK JPEGs in Adobe's inverted convention: 255 means no ink.
TEST_F(ImageSourceTest, cmykJpegDecodesToRgb)
{
    const int width = 64, height = 32;
    std::vector<std::uint8_t> cmyk;
    for (int i = 0; i < width * height; ++i) {
        // The remainder is the column, so each row is cyan in its first 32 pixels and white in the
        // rest.
        const bool left = (i % width) < width / 2;
        // Left: full cyan ink (inverted 0) on white paper; right: no ink, full "no black".
        cmyk.insert(cmyk.end(), {std::uint8_t(left ? 0 : 255), 255, 255, 255});
    }
    tjhandle compressor = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // TurboJPEG allocates the output itself because the pointer is null on entry. Full colour
    // sampling (4:4:4) and quality 95 keep the two halves from bleeding into each other.
    ASSERT_EQ(tjCompress2(compressor, cmyk.data(), width, width * 4, height, TJPF_CMYK, &out, &size, TJSAMP_444, 95, 0),
              0);
    // The bytes are copied before tjFree releases the compressor's buffer.
    const Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(compressor);
    auto source = openBytes(bytes, "jpg");
    ASSERT_TRUE(source);
    const QImage image = source->render(64, Orientation::upright);
    ASSERT_EQ(image.size(), QSize(64, 32));
    // Both samples lie 24 pixels from the edge at column 32, well away from any blur around it.
    const QRgb cyan = image.pixel(8, 16), white = image.pixel(56, 16);
    // Cyan is no red with full green and blue. The margins allow for lossy compression, while
    // reading the ink values the wrong way round would miss them by far.
    EXPECT_LT(qRed(cyan), 40);
    EXPECT_GT(qGreen(cyan), 215);
    EXPECT_GT(qBlue(cyan), 215);
    EXPECT_GT(qGray(white), 215);
}

TEST_F(ImageSourceTest, jpegScaledDecodeReachesTheWantedSize)
{
    auto source = openBytes(testing::encodeJpeg(6000, 4000), "jpg");
    ASSERT_TRUE(source);
    // 750 is an eighth of 6000, the smallest step at which libjpeg-turbo can decode; 420 lies
    // below it, and 1000 and 2560 fall between steps. These need a further resize to reach the
    // exact width.
    for (int size : {420, 750, 1000, 2560}) {
        const QImage image = source->render(size, Orientation::upright);
        EXPECT_EQ(image.width(), size);
        // Two thirds of the width, rounded to nearest in whole numbers: 1000 gives 2001 / 3 = 667,
        // and 420 gives 841 / 3 = 280.
        EXPECT_EQ(image.height(), (size * 2 + 1) / 3);
    }
}

// libheif turns the picture by the container's rotation; the EXIF orientation
// describes the same turn and must not be applied again.
TEST_F(ImageSourceTest, heicIsTurnedOnceByTheContainer)
{
    // Stored as 200 by 320; one quarter turn clockwise restores the drawn picture.
    const QImage stored = testing::quadrantImage(320, 200).transformed(QTransform().rotate(-90));
    auto source = openBytes(
        testing::encodeHeic(stored, {.containerOrientation = 6, .exifOrientation = 6, .thumbnailLongSide = 96,
                                     .model = "Phone", .dateTimeOriginal = {}}),
        "heic");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->properties().orientation, 6);
    EXPECT_EQ(source->properties().model, QString("Phone"));
    const QImage image = source->render(320, Orientation::upright);
    // A second turn would show at once, as 200 by 320 with the corners moved.
    EXPECT_EQ(image.size(), QSize(320, 200));
    EXPECT_EQ(testing::corners(image), asDrawn);
    const QImage thumbnail = source->thumbnail(420, Orientation::upright);
    // The thumbnail has to be turned once as well: its longer side is 96, and 96 * 200 / 320 = 60.
    EXPECT_EQ(thumbnail.size(), QSize(96, 60));
    EXPECT_EQ(testing::corners(thumbnail), asDrawn);
}

TEST_F(ImageSourceTest, pngAndTiffCarryNoThumbnail)
{
    for (const auto& [bytes, extension] : {std::pair{testing::encodePng(testing::quadrantImage(64, 40)), "png"},
                                           std::pair{testing::encodeTiff(testing::quadrantImage(64, 40)), "tif"}}) {
        auto source = openBytes(bytes, extension);
        ASSERT_TRUE(source);
        // The picture itself is valid, as the properties show, so a null thumbnail means "none
        // carried" and not a failure.
        EXPECT_TRUE(source->thumbnail(420, Orientation::upright).isNull());
        EXPECT_EQ(source->properties().pixelWidth, 64);
        EXPECT_EQ(source->properties().pixelHeight, 40);
    }
}

// LibRaw cannot decode the synthetic NEF (nor real "high efficiency" ones): the
// source still opens, with the raw file's own properties from Exiv2.
TEST_F(ImageSourceTest, rawOpensWithoutLibRawAndReportsTheCameraImageSize)
{
    testing::NefRecipe recipe;
    recipe.orientation = 8;
    // The thumbnail and the preview both differ in size from the camera image, so the expected
    // 8256 by 5504 cannot have come from either of them.
    recipe.ifd0Thumbnail = testing::encodeJpeg(160, 120);
    recipe.previewJpegs = {testing::encodeJpeg(1600, 1066)};
    const auto path = testing::writeNef(folder / "DSC_0001.NEF", recipe);
    auto source = ImageSource::open(path);
    ASSERT_TRUE(source);
    EXPECT_EQ((*source)->format(), ImageFormat::raw);
    const auto& p = (*source)->properties();
    EXPECT_EQ(p.pixelWidth, 8256);
    EXPECT_EQ(p.pixelHeight, 5504);
    EXPECT_EQ(p.orientation, 8);
    EXPECT_EQ(p.model, QString("NIKON Z 8"));
    EXPECT_EQ(p.lensModel, QString("NIKKOR Z 24-120mm f/4 S"));
    // The list is optional, so it must be present before the next line dereferences it.
    ASSERT_TRUE(p.isoSpeedRatings);
    EXPECT_EQ(*p.isoSpeedRatings, std::vector<double>{400});
    // value_or(0) turns a missing value into an ordinary failed comparison, since neither expected
    // value is 0.
    EXPECT_DOUBLE_EQ(p.fNumber.value_or(0), 4.0);
    // 1/250 has no exact binary form, so a tiny difference is allowed.
    EXPECT_NEAR(p.exposureTime.value_or(0), 1.0 / 250, 1e-12);
}

// LibRaw refuses raws it does not know (pruned files, newer cameras); the JPEG
// preview that Exiv2 finds in the same file is still shown.
TEST_F(ImageSourceTest, rawThatLibRawRefusesStillShowsItsPreview)
{
    // Builds a raw-like file by hand from two chained directories: the first gives the model and
    // the orientation, the second points to the JPEG preview through a pair of tags.
    testing::TiffBuilder builder;
    auto ifd0 = builder.addIfd();
    auto ifd1 = builder.addIfd();
    builder.chain(ifd0, ifd1);
    builder.addAscii(ifd0, 0x010F, "Kestrane");
    builder.addAscii(ifd0, 0x0110, "Unknown Raw");
    builder.addShort(ifd0, 0x0112, {6});
    auto preview = builder.addBlob(testing::encodeJpeg(testing::quadrantImage(320, 200)));
    builder.addBlobPair(ifd1, 0x0201, 0x0202, preview);
    auto source = openBytes(builder.build(), "arw");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->properties().model, QString("Unknown Raw"));
    // The preview is not passed off as a rendering; it is available through thumbnail alone.
    EXPECT_TRUE(source->render(200, Orientation::upright).isNull());
    const QImage thumbnail = source->thumbnail(160, Orientation::upright);
    // The preview shrinks from 320 by 200 to 160 by 100, and the orientation in the first
    // directory then turns it to 100 by 160.
    EXPECT_EQ(thumbnail.size(), QSize(100, 160));
    EXPECT_EQ(testing::corners(thumbnail), quarterClockwise);
}

TEST_F(ImageSourceTest, dngThumbnailAndRenderingThroughLibRaw)
{
    // The raw picture and its preview differ in size, and orientation 6 applies to both, so the
    // checks can tell which picture came out and whether it was turned.
    auto source = openBytes(testing::makeDng(640, 400, testing::quadrantImage(160, 100), 6), "dng");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->format(), ImageFormat::raw);
    EXPECT_EQ(source->properties().pixelWidth, 640);
    EXPECT_EQ(source->properties().pixelHeight, 400);
    const QImage thumbnail = source->thumbnail(420, Orientation::upright);
    // The preview keeps its own size, below the 420 asked for, and is only turned.
    EXPECT_EQ(thumbnail.size(), QSize(100, 160));
    EXPECT_EQ(testing::corners(thumbnail), quarterClockwise);
    const QImage rendered = source->render(200, Orientation::asStored);
    ASSERT_FALSE(rendered.isNull());
    // The longer side must be exact, while the other is checked just for its landscape shape,
    // which asStored keeps in spite of orientation 6.
    EXPECT_EQ(std::max(rendered.width(), rendered.height()), 200);
    EXPECT_GT(rendered.width(), rendered.height());
}

// A DNG whose raw data was stripped: LibRaw's decoder gives up at the first tile
// and reports success over a raw buffer it never filled. No rendering comes out,
// however often it is asked for and whatever memory the process reuses.
TEST_F(ImageSourceTest, strippedRawDataGivesNoRenderingEveryTime)
{
    const Bytes bytes = testing::makeStrippedDng(1024, 768, testing::quadrantImage(160, 100));
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        auto source = openBytes(bytes, "dng");
        ASSERT_TRUE(source);
        // The headers are whole, so opening and the properties work; it is the rendering that must
        // come out null.
        EXPECT_EQ(source->properties().pixelWidth, 1024);
        // Even attempts ask for 420 and odd ones for 2560, so a small and a large request
        // alternate within the same process.
        EXPECT_TRUE(source->render(attempt % 2 ? 2560 : 420, Orientation::upright).isNull());
    }
}

// A carried thumbnail reads the headers and the thumbnail's own bytes, never the
// picture data around them (a 40 MB raw, three decodes at once); only a rendering
// reads the whole file.
TEST_F(ImageSourceTest, thumbnailsReadOnlyTheirBytesAndRenderingsReadAll)
{
    // Passes each read on and adds up what it really delivered. Both pread and read are counted,
    // so it does not matter which one a reader uses.
    struct CountingReads : platform::FileSystemWrapper {
        std::int64_t bytes = 0;
        ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override
        {
            const ssize_t got = FileSystemWrapper::pread(fd, buffer, count, offset);
            // A failed read returns -1, which must not lower the total.
            bytes += std::max<ssize_t>(got, 0);
            return got;
        }
        ssize_t read(int fd, void* buffer, size_t count) override
        {
            const ssize_t got = FileSystemWrapper::read(fd, buffer, count);
            bytes += std::max<ssize_t>(got, 0);
            return got;
        }
    };
    testing::CameraJpegRecipe recipe;
    recipe.width = 6000;
    recipe.height = 4000;
    recipe.quality = 98;
    recipe.thumbnailLongSide = 160;
    const QImage preview = testing::generatedImage(1024, 640, 3);
    struct Case {
        const char* name;
        fs::path file;
        QSize thumbnail;
        std::int64_t carried; // the bytes of the thumbnail the file carries, as stored
        std::int64_t pixelWidth;
    } cases[] = {
        {"jpeg", testing::writeFile(folder / "big.jpg", testing::makeCameraJpeg(recipe)), QSize(160, 107), 0, 6000},
        {"dng", testing::writeFile(folder / "big.dng", testing::makeDng(3000, 2000, preview)), QSize(420, 263),
         1024 * 640 * 3, 3000},
        // The main image's directory, where its size is read, after 12 MB of pixels.
        {"dng, raw directory last", testing::writeFile(folder / "last.dng", testing::makeDng(3000, 2000, preview, 1, true)),
         QSize(420, 263), 1024 * 640 * 3, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t fileBytes = std::int64_t(fs::file_size(c.file));
        // Each case starts from zero. The source goes on reading through this object after it is
        // opened, so the object is declared first and outlives it.
        CountingReads counting;
        auto source = ImageSource::open(c.file, counting);
        ASSERT_TRUE(source);
        EXPECT_EQ((*source)->properties().pixelWidth, c.pixelWidth);
        EXPECT_EQ((*source)->thumbnail(420, Orientation::upright).size(), c.thumbnail);
        // One and a half times the carried bytes plus 256 KiB. For a DNG with 1,966,080 bytes of
        // preview that is 3,211,264; for the JPEG, whose carried size is given as 0, it is just
        // the 262,144.
        EXPECT_LE(counting.bytes, c.carried + c.carried / 2 + (256 << 10)) << "of " << fileBytes;
        EXPECT_LT(counting.bytes, fileBytes / 2);
        EXPECT_FALSE((*source)->render(420, Orientation::upright).isNull());
        // The counter is not reset, so this total includes the reads for the thumbnail. It has to
        // reach at least the size of the file.
        EXPECT_GE(counting.bytes, fileBytes);
    }
}

// Checks the flags themselves, on which the refusal of links and the prompt refusal of pipes
// depend, as well as not passing the descriptor on to a program started later.
TEST_F(ImageSourceTest, fileOpensWithNoFollowNonBlockAndCloseOnExec)
{
    struct RecordingOpen : platform::FileSystemWrapper {
        int flags = 0;
        int open(const char* path, int f, mode_t mode) override
        {
            flags = f;
            return FileSystemWrapper::open(path, f, mode);
        }
    } recording;
    const auto path = testing::writeFile(folder / "a.jpg", testing::encodeJpeg(64, 48));
    ASSERT_TRUE(ImageSource::open(path, recording));
    // Comparing with the full set requires all three flags; testing the masked value for non-zero
    // would accept a single one.
    EXPECT_EQ(recording.flags & (O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is masked out and
    // compared.
    EXPECT_EQ(recording.flags & O_ACCMODE, O_RDONLY);
}

} // namespace
} // namespace kestrane
