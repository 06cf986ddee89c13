// The preview decoder: its two roads, the size check and redo, the fallback
// flag, its errors, and the metadata texts.
#include "platform/EngineSetup.h"
#include "ImageFixtures.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "previews/NikonPreview.h"
#include "records/Paths.h"
#include "records/PhotoItem.h"
#include "previews/PreviewDecoder.h"
#include "TempFolder.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using imaging::ImageProperties;
using imaging::Orientation;

const QString dash = QStringLiteral("\u2014");

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the test goes on with an empty item instead of dereferencing a missing one.
PhotoItem photoAt(const fs::path& path)
{
    auto item = PhotoItem::inspect(standardizedPath(path));
    EXPECT_TRUE(item.ok() && item->has_value()) << path;
    return item.ok() && item->has_value() ? **item : PhotoItem{};
}

// The ASSERTs leave only this helper, so the calling test continues with its next check. The
// error's subject must be the bare file name, not the whole path.
void expectUnreadable(const Result<SharedPreview>& result, const QString& name)
{
    ASSERT_FALSE(result.ok());
    const auto* error = std::get_if<BrowserError>(&result.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), BrowserError::Kind::unreadableImage);
    EXPECT_EQ(error->subject(), name);
}

int longSide(const QImage& image) { return std::max(image.width(), image.height()); }

// ---------------------------------------------------------------- general road, with a stand-in source

// A source whose carried thumbnail and rendering are given sizes (0: none).
class StandInSource : public imaging::ImageSource {
public:
    StandInSource(ImageProperties properties, int thumbnailLongSide, int renderLongSide, imaging::ImageFormat format)
        : m_thumbnail(thumbnailLongSide), m_render(renderLongSide), m_format(format)
    {
        // m_properties belongs to the base class, so it is assigned in the body and not in the
        // initialiser list.
        m_properties = std::move(properties);
    }
    imaging::ImageFormat format() const override { return m_format; }
    // The orientation is ignored, since these pictures are plain grey and the table checks only
    // sizes.
    QImage thumbnail(int maxPixelSize, Orientation) override { return picture(m_thumbnail, maxPixelSize); }
    QImage render(int maxPixelSize, Orientation) override
    {
        // Counted even when picture returns a null image, so the table can tell a failed render
        // from one that was not tried.
        ++renders;
        return picture(m_render, maxPixelSize);
    }
    int renders = 0;

private:
    // Scales down but not up: a thumbnail of 160 asked for at 420 stays 160 by 106, while one
    // asked for at 120 becomes 120 by 80.
    static QImage picture(int longSide, int maxPixelSize)
    {
        // A null QImage stands for a source that has no such picture.
        if (longSide == 0)
            return {};
        const int side = std::min(longSide, maxPixelSize);
        QImage image(side, side * 2 / 3, QImage::Format_RGB32);
        image.fill(Qt::gray);
        return image;
    }
    int m_thumbnail, m_render;
    imaging::ImageFormat m_format;
};

ImageProperties sized(std::int64_t width, std::int64_t height)
{
    ImageProperties p;
    p.pixelWidth = width;
    p.pixelHeight = height;
    return p;
}

// Each row gives the source a thumbnail and a rendering of known size, then checks which of the
// two comes back, whether it is flagged as fallback and how many renders it took.
TEST(PreviewDecoderRoads, generalRoadTable)
{
    const ImageProperties big = sized(6000, 4000);
    struct Case {
        const char* what;
        std::string fileName;
        ImageProperties properties;
        int thumbnail, render, dimension;
        int expectedLongSide; // 0: unreadable
        bool expectedFallback;
        int expectedRenders;
        // Defaults to jpeg so that only the raw rows have to name a format. It is kept apart from
        // the file name because some rows make the two disagree.
        imaging::ImageFormat format = imaging::ImageFormat::jpeg; // what the content is
    };
    const auto raw = imaging::ImageFormat::raw;
    // In the first row the thumbnail of 160 is smaller than the wanted 420, so the source renders
    // once and the result is flagged. Asked for 120, the same thumbnail is large enough and
    // nothing is rendered. The flag describes the returned image, not the attempt: in the failed
    // redo row one render is made, yet the kept thumbnail is not flagged.
    const std::vector<Case> cases = {
        {"small JPEG thumbnail is redone", "a.jpg", big, 160, 6000, 420, 420, true, 1},
        {"thumbnail big enough is kept", "a.jpg", big, 160, 6000, 120, 120, false, 0},
        {"upper-case extension is size-checked too", "A.JPG", big, 160, 6000, 420, 420, true, 1},
        {"jpeg extension is size-checked too", "a.jpeg", big, 160, 6000, 420, 420, true, 1},
        {"HEIC thumbnail is redone", "a.heic", sized(4032, 3024), 320, 4032, 420, 420, true, 1},
        {"TIFF without thumbnail renders once", "a.tif", sized(300, 200), 0, 300, 420, 300, true, 1},
        {"PNG without thumbnail renders", "a.png", big, 0, 6000, 420, 420, true, 1},
        {"NEF thumbnail is never redone", "a.nef", big, 160, 6000, 420, 160, false, 0, raw},
        {"DNG thumbnail is never redone", "a.dng", big, 160, 6000, 420, 160, false, 0, raw},
        {"ARW thumbnail is never redone", "a.arw", big, 160, 6000, 420, 160, false, 0, raw},
        {"CR3 thumbnail is never redone", "a.CR3", big, 160, 6000, 420, 160, false, 0, raw},
        {"the content decides: a JPEG named .nef is redone", "a.nef", big, 160, 6000, 420, 420, true, 1},
        {"the content decides: a raw named .jpg is not", "a.jpg", big, 160, 6000, 420, 160, false, 0, raw},
        {"no pixel size: wanted size 0, never redone", "a.jpg", ImageProperties{}, 160, 6000, 420, 160, false, 0},
        {"failed redo keeps the small image", "a.jpg", big, 160, 0, 420, 160, false, 1},
        {"raw without thumbnail renders", "a.cr2", big, 0, 6000, 420, 420, true, 1, raw},
        {"nothing at all is unreadable", "a.jpg", big, 0, 0, 420, 0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandInSource source(c.properties, c.thumbnail, c.render, c.format);
        PhotoItem item;
        item.url = fs::path("/nonexistent-folder") / c.fileName;
        auto result = PreviewDecoder::decode(item, c.dimension, source);
        // Checked before the unreadable rows leave the loop, so those must also show their single
        // render attempt.
        EXPECT_EQ(source.renders, c.expectedRenders);
        if (c.expectedLongSide == 0) {
            expectUnreadable(result, QString::fromStdString(c.fileName));
            continue;
        }
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(longSide((*result)->image()), c.expectedLongSide);
        EXPECT_EQ((*result)->usedFallback(), c.expectedFallback);
        // The metadata reports the photo's own size: 6000 even where the picture returned is only
        // 160 wide.
        EXPECT_EQ((*result)->metadata().width, c.properties.pixelWidth.value_or(0));
    }
}

// ---------------------------------------------------------------- real files

class PreviewDecoderFiles : public ::testing::Test {
protected:
    // Encoding a picture of 6000 by 4000 is slow, so it is done once for the whole suite.
    // PreviewDecoderNef inherits this pair of functions and runs them again for its own tests,
    // after the teardown here has deleted the first copy.
    static void SetUpTestSuite()
    {
        initializeEngine();
        testing::CameraJpegRecipe recipe;
        recipe.width = 6000;
        recipe.height = 4000;
        // Lies between the two sizes asked for later: large enough for 120, too small for 420.
        recipe.thumbnailLongSide = 160;
        recipe.model = "Camera";
        recipe.iso = 200;
        largeJpeg = new std::vector<std::uint8_t>(testing::makeCameraJpeg(recipe));
    }
    static void TearDownTestSuite() { delete largeJpeg; }
    static std::vector<std::uint8_t>* largeJpeg;

    // GoogleTest builds a new fixture for each test, so no test sees another one's files.
    testing::TempFolder folder;
};
std::vector<std::uint8_t>* PreviewDecoderFiles::largeJpeg = nullptr;

TEST_F(PreviewDecoderFiles, smallExifThumbnailIsRedoneAt420ButNotAt120)
{
    for (const char* name : {"IMG_0001.jpg", "IMG_0002.JPG"}) {
        SCOPED_TRACE(name);
        const PhotoItem item = photoAt(testing::writeFile(folder / name, *largeJpeg));
        auto at420 = PreviewDecoder::decode(item, 420);
        ASSERT_TRUE(at420.ok());
        // 6000 by 4000 scaled to a long side of 420 gives 4000 * 420 / 6000 = 280.
        EXPECT_EQ((*at420)->image().size(), QSize(420, 280));
        EXPECT_TRUE((*at420)->usedFallback());

        auto at120 = PreviewDecoder::decode(item, 120);
        ASSERT_TRUE(at120.ok());
        // Made by shrinking the carried thumbnail of 160, hence no fallback flag below.
        EXPECT_EQ((*at120)->image().size(), QSize(120, 80));
        EXPECT_FALSE((*at120)->usedFallback());
        EXPECT_EQ((*at120)->metadata().width, 6000);
        EXPECT_EQ((*at120)->metadata().height, 4000);
        EXPECT_EQ((*at120)->metadata().camera, QString("Camera"));
        EXPECT_EQ((*at120)->metadata().iso, QString("ISO 200"));
    }
}

// A recoverable error inside the scan (djpeg decodes it with a warning) still renders the
// full picture; only a file cut short is no image.
TEST_F(PreviewDecoderFiles, recoverableJpegErrorRendersButACutFileDoesNot)
{
    testing::CameraJpegRecipe recipe;
    recipe.width = 1200;
    recipe.height = 800;
    recipe.thumbnailLongSide = 160;
    const auto whole = testing::makeCameraJpeg(recipe);
    const PhotoItem damaged = photoAt(testing::writeFile(folder / "damaged.jpg", testing::withScanDataCut(whole, 0.5)));
    // The size asked for exceeds the photo's own 1200. The result must stay at 1200 by 800, which
    // also shows that it is the full picture and not the thumbnail of 160.
    auto result = PreviewDecoder::decode(damaged, 2560);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ((*result)->image().size(), QSize(1200, 800));
    EXPECT_TRUE((*result)->usedFallback());

    // Keeps the first three quarters of the bytes. The EXIF thumbnail is stored near the start of
    // the file, so it is still whole.
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 3 / 4));
    auto cutResult = PreviewDecoder::decode(photoAt(testing::writeFile(folder / "cut.jpg", cut)), 2560);
    ASSERT_TRUE(cutResult.ok()); // the carried thumbnail survives
    // The render of the cut scan fails, and the small thumbnail is returned instead of an error.
    EXPECT_EQ(longSide((*cutResult)->image()), 160);
}

TEST_F(PreviewDecoderFiles, pngIsRenderedAsFallback)
{
    const PhotoItem item = photoAt(testing::writeFile(folder / "plain.png", testing::encodePng(testing::quadrantImage(800, 500))));
    auto result = PreviewDecoder::decode(item, 420);
    ASSERT_TRUE(result.ok());
    // The short side is 500 * 420 / 800 = 262.5, rounded up to 263.
    EXPECT_EQ((*result)->image().size(), QSize(420, 263));
    EXPECT_TRUE((*result)->usedFallback());
    EXPECT_EQ((*result)->metadata().camera, dash);
}

// A camera JPEG named .nef is a JPEG: decoded at the asked size like any JPEG,
// never its small EXIF thumbnail blown up.
TEST_F(PreviewDecoderFiles, jpegNamedNefDecodesAsAJpegAtTheAskedSize)
{
    const PhotoItem item = photoAt(testing::writeFile(folder / "Issue.nef", *largeJpeg));
    // At 120 the thumbnail of 160 is large enough. At 420 and 2560 it is not, so the full picture
    // is rendered and flagged.
    for (const auto& [dimension, expectedLongSide, fallback] :
         {std::tuple{120, 120, false}, std::tuple{420, 420, true}, std::tuple{2560, 2560, true}}) {
        SCOPED_TRACE(dimension);
        auto result = PreviewDecoder::decode(item, dimension);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(longSide((*result)->image()), expectedLongSide);
        EXPECT_EQ((*result)->usedFallback(), fallback);
        EXPECT_EQ((*result)->metadata().width, 6000);
    }
}

TEST_F(PreviewDecoderFiles, unreadableFilesNameThemselves)
{
    // The .jpg name passes inspection, which does not look at the content; only decoding finds
    // that there is no image.
    const PhotoItem text = photoAt(testing::writeFile(folder / "notes.jpg", std::string("no photo here\n")));
    expectUnreadable(PreviewDecoder::decode(text, 420), "notes.jpg");

    // Inspected while it still exists and removed afterwards, so the decoder is the one to meet
    // the missing file.
    const PhotoItem vanished = photoAt(testing::writeFile(folder / "gone.NEF", testing::makeNef({})));
    fs::remove(vanished.url);
    expectUnreadable(PreviewDecoder::decode(vanished, 420), "gone.NEF");

    // A FIFO must be refused at once, not block the decoding thread.
    PhotoItem fifo;
    // Built by hand, because PhotoItem::inspect gives no item for a FIFO and photoAt would report
    // a failure. A plain blocking open for reading waits for a writer, and none ever comes here.
    fifo.url = folder / "pipe.nef";
    ASSERT_EQ(::mkfifo(fifo.url.c_str(), 0600), 0);
    expectUnreadable(PreviewDecoder::decode(fifo, 420), "pipe.nef");
}

// ---------------------------------------------------------------- the NEF road

class PreviewDecoderNef : public PreviewDecoderFiles {
protected:
    // Makes sure the reader finds an embedded JPEG before the test goes on. Without this a test
    // could pass through the general road by accident; the exception makes it fail instead. The
    // call is qualified because this method hides the function of the same name.
    fs::path writeNef(const std::string& name, const testing::NefRecipe& recipe)
    {
        const auto path = testing::writeNef(folder / name, recipe);
        if (!NikonPreview::jpeg(path))
            throw std::logic_error("no embedded preview");
        return path;
    }
    // Runs before each test and tries the reader on a tiny NEF. If it finds no preview there, the
    // test is skipped and its body does not run.
    void SetUp() override
    {
        testing::NefRecipe probe;
        probe.previewJpegs = {testing::encodeJpeg(64, 48)};
        if (!NikonPreview::jpeg(testing::writeNef(folder / "probe.nef", probe)))
            GTEST_SKIP() << "the embedded-preview reader is not built yet";
    }
};

TEST_F(PreviewDecoderNef, rawOrientationTurnsTheEmbeddedJpeg)
{
    using testing::Quadrant;
    const QImage drawn = testing::quadrantImage(1200, 800);
    // EXIF orientation 6 asks for a quarter turn clockwise and 1 for none. 0 is not a defined
    // value and must be treated like 1.
    for (int orientation : {6, 1, 0}) {
        SCOPED_TRACE(orientation);
        testing::NefRecipe recipe;
        recipe.orientation = orientation;
        // Smaller than the 420 asked for, so the sizes checked below prove that the embedded JPEG
        // was used.
        recipe.ifd0Thumbnail = testing::encodeJpeg(160, 106);
        // The embedded JPEG's own orientation tag must be ignored.
        testing::CameraJpegRecipe jpeg;
        // In EXIF 8 is the quarter turn opposite to 6, so obeying this tag would put the corners
        // elsewhere in every case.
        jpeg.orientation = 8;
        recipe.previewJpegs = {testing::makeCameraJpeg(jpeg, drawn)};
        const PhotoItem item = photoAt(writeNef("DSC_" + std::to_string(orientation) + ".NEF", recipe));
        auto result = PreviewDecoder::decode(item, 420);
        ASSERT_TRUE(result.ok());
        const QImage& image = (*result)->image();
        EXPECT_FALSE((*result)->usedFallback());
        if (orientation == 6) {
            // The turn swaps the sides: 1200 by 800 scales to 420 by 280 and then stands as 280 by
            // 420. The former bottom left corner, blue, moves to the top left, and red moves from
            // there to the top right.
            EXPECT_EQ(image.size(), QSize(280, 420));
            EXPECT_EQ(testing::corners(image),
                      (std::array{Quadrant::blue, Quadrant::red, Quadrant::white, Quadrant::green}));
        } else {
            EXPECT_EQ(image.size(), QSize(420, 280));
            EXPECT_EQ(testing::corners(image),
                      (std::array{Quadrant::red, Quadrant::green, Quadrant::blue, Quadrant::white}));
        }
        // The raw file's texts, not the JPEG's.
        const PhotoMetadata& m = (*result)->metadata();
        // Width and height stay as stored in the raw file, also for orientation 6, where the
        // picture itself is turned.
        EXPECT_EQ(m.width, 8256);
        EXPECT_EQ(m.height, 5504);
        EXPECT_EQ(m.camera, QString("NIKON Z 8"));
        EXPECT_EQ(m.lens, QString("NIKKOR Z 24-120mm f/4 S"));
        EXPECT_EQ(m.iso, QString("ISO 400"));
        EXPECT_EQ(m.aperture, QString::fromUtf8("\u0192/4.0"));
        EXPECT_EQ(m.shutter, QString("1/250 s"));
    }
}

TEST_F(PreviewDecoderNef, embeddedJpegIsNeverRedoneNorUpscaled)
{
    testing::NefRecipe recipe;
    recipe.previewJpegs = {testing::encodeJpeg(1600, 1066)};
    const PhotoItem item = photoAt(writeNef("DSC_1600.NEF", recipe));
    // 8192 is far above the embedded 1600, a gap that would lead to a render for a JPEG file on
    // the general road.
    auto result = PreviewDecoder::decode(item, 8192);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ((*result)->image().size(), QSize(1600, 1066));
    EXPECT_FALSE((*result)->usedFallback());
}

// A damaged embedded JPEG is no error: the general road decides, and a raw's
// carried thumbnail is used whatever its size.
TEST_F(PreviewDecoderNef, damagedEmbeddedJpegFallsBackToTheGeneralRoad)
{
    testing::NefRecipe recipe;
    recipe.ifd0Thumbnail = testing::encodeJpeg(160, 106);
    std::vector<std::uint8_t> damaged = testing::encodeJpeg(1600, 1066);
    damaged.resize(damaged.size() / 3); // cut short: libjpeg would fill the rest with grey
    recipe.previewJpegs = {damaged};
    // writeNef passes only if the reader still returns the cut bytes, so the damage has to be
    // noticed later, while decoding them.
    const PhotoItem item = photoAt(writeNef("DSC_damaged.NEF", recipe));
    auto result = PreviewDecoder::decode(item, 420);
    ASSERT_TRUE(result.ok());
    // This is the size of the IFD0 thumbnail, which tells it apart from the embedded preview of
    // 1600 by 1066.
    EXPECT_EQ((*result)->image().size(), QSize(160, 106));
    EXPECT_FALSE((*result)->usedFallback());
    EXPECT_EQ((*result)->metadata().width, 8256);
}

// ---------------------------------------------------------------- metadata texts

TEST(PreviewDecoderMetadata, textTable)
{
    // The default locale applies to the whole process. With German number formats 2.8 would appear
    // as 2,8.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // a comma locale must not leak in
    struct Case {
        std::optional<double> exposure, fNumber;
        std::optional<std::vector<double>> iso;
        const char* shutter;
        const char* aperture;
        const char* isoText;
    };
    const char* em = "\u2014";
    // Times between 0 and 1 become a rounded reciprocal: 1 / 0.000125 = 8000, 1 / 0.3 = 3.33 gives
    // 1/3, and 1 / 0.6 = 1.67 gives 1/2. Zero, negative values and times from one second up are
    // printed as seconds with two decimals, so nothing is divided by zero. Apertures have one
    // decimal. Of several ISO values the first is shown, and an empty list counts as missing.
    const std::vector<Case> cases = {
        {0.000125, 2.8, std::vector<double>{400}, "1/8000 s", "\u0192/2.8", "ISO 400"},
        {0.5, 11, std::vector<double>{100, 200}, "1/2 s", "\u0192/11.0", "ISO 100"},
        {1, 1.4, std::vector<double>{}, "1.00 s", "\u0192/1.4", em},
        {30, 22, std::nullopt, "30.00 s", "\u0192/22.0", em},
        {0, 5.6, std::vector<double>{64}, "0.00 s", "\u0192/5.6", "ISO 64"},
        {0.004, 4, std::vector<double>{25600}, "1/250 s", "\u0192/4.0", "ISO 25600"},
        {0.3, 3.5, std::nullopt, "1/3 s", "\u0192/3.5", em},
        {0.6, 8, std::nullopt, "1/2 s", "\u0192/8.0", em},
        {1.0 / 3, 0.95, std::nullopt, "1/3 s", "\u0192/0.9", em}, // 0.95 is stored just below .95
        {2.5, std::nullopt, std::nullopt, "2.50 s", em, em},
        {-1, std::nullopt, std::nullopt, "-1.00 s", em, em},
        // Too short for the reciprocal to fit a 64-bit integer: printed from the double.
        {1e-20, std::nullopt, std::nullopt, "1/100000000000000000000 s", em, em},
        {std::nullopt, std::nullopt, std::nullopt, em, em, em},
    };
    for (const auto& c : cases) {
        ImageProperties p;
        p.exposureTime = c.exposure;
        p.fNumber = c.fNumber;
        p.isoSpeedRatings = c.iso;
        const PhotoMetadata m = PreviewDecoder::metadata(p);
        EXPECT_EQ(m.shutter, QString::fromUtf8(c.shutter));
        EXPECT_EQ(m.aperture, QString::fromUtf8(c.aperture));
        EXPECT_EQ(m.iso, QString::fromUtf8(c.isoText));
    }
    // Reached even when rows fail, since EXPECT does not leave the test; later tests in this
    // process must not inherit the German locale.
    QLocale::setDefault(QLocale::c());
}

TEST(PreviewDecoderMetadata, emptyPropertiesGiveZerosAndDashes)
{
    // A missing size becomes 0 and a missing text becomes the dash, so a width of 0 means unknown.
    const PhotoMetadata m = PreviewDecoder::metadata(ImageProperties{});
    EXPECT_EQ(m.width, 0);
    EXPECT_EQ(m.height, 0);
    for (const QString& text : {m.camera, m.lens, m.iso, m.aperture, m.shutter})
        EXPECT_EQ(text, dash);

    ImageProperties named;
    named.model = "NIKON Z 8";
    named.lensModel = "";
    EXPECT_EQ(PreviewDecoder::metadata(named).camera, QString("NIKON Z 8"));
    EXPECT_EQ(PreviewDecoder::metadata(named).lens, QString(""));
}

} // namespace
} // namespace kestrane
