// Every real camera file with a photo extension gives a picture or the clean
// "unreadable" error: never a crash, never an empty image reported as success.
#include "platform/EngineSetup.h"
#include "records/Paths.h"
#include "records/PhotoItem.h"
#include "previews/PreviewDecoder.h"
#include "imaging/ImageSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

fs::path samplesFolder() { return fs::path(KESTRANE_SAMPLES_DIR); }

std::vector<fs::path> samplePhotos()
{
    std::vector<fs::path> photos;
    std::error_code error;
    for (fs::recursive_directory_iterator it(samplesFolder(), error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file() && PhotoItem::supportedExtensions().count(lowerExtension(it->path())))
            photos.push_back(it->path());
    std::sort(photos.begin(), photos.end());
    return photos;
}

std::optional<PhotoItem> inspected(const fs::path& path)
{
    auto item = PhotoItem::inspect(standardizedPath(path));
    return item.ok() ? *item : std::nullopt;
}

class SamplesDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::is_directory(samplesFolder()))
            GTEST_SKIP() << "no sample folder at " << samplesFolder();
        initializeEngine();
    }
};

TEST_F(SamplesDecode, everyPhotoGivesAPictureOrTheUnreadableError)
{
    const auto photos = samplePhotos();
    ASSERT_FALSE(photos.empty());
    for (const auto& path : photos) {
        SCOPED_TRACE(path.string());
        auto item = inspected(path);
        ASSERT_TRUE(item);
        auto result = PreviewDecoder::decode(*item, 420);
        if (result) {
            const QImage& image = (*result)->image();
            EXPECT_FALSE(image.isNull());
            EXPECT_LE(std::max(image.width(), image.height()), 420);
            std::printf("%-70s %4dx%-4d fallback=%d  %lldx%lld %s\n", path.lexically_relative(samplesFolder()).c_str(),
                        image.width(), image.height(), int((*result)->usedFallback()),
                        (long long)(*result)->metadata().width, (long long)(*result)->metadata().height,
                        (*result)->metadata().camera.toStdString().c_str());
        } else {
            const auto* error = std::get_if<BrowserError>(&result.error());
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->kind(), BrowserError::Kind::unreadableImage);
            EXPECT_EQ(error->subject(), item->name());
            std::printf("%-70s unreadable\n", path.lexically_relative(samplesFolder()).c_str());
        }
    }
}

// A raw file's properties come from its directories alone, read where they lie:
// the same values as when the whole file is in memory.
TEST_F(SamplesDecode, rawPropertiesReadFromTheFileMatchTheWholeFile)
{
    int compared = 0;
    for (const auto& path : samplePhotos()) {
        auto fromFile = imaging::ImageSource::open(path);
        if (!fromFile || (*fromFile)->format() != imaging::ImageFormat::raw)
            continue;
        SCOPED_TRACE(path.string());
        std::ifstream file(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        auto fromMemory = imaging::ImageSource::fromBytes(QByteArray::fromStdString(bytes), lowerExtension(path));
        ASSERT_TRUE(fromMemory);
        const imaging::ImageProperties& expected = (*fromMemory)->properties();
        const imaging::ImageProperties& actual = (*fromFile)->properties();
        EXPECT_EQ(actual.pixelWidth, expected.pixelWidth);
        EXPECT_EQ(actual.pixelHeight, expected.pixelHeight);
        EXPECT_TRUE(actual == expected);
        ++compared;
    }
    std::printf("%d raw files compared\n", compared);
    EXPECT_GT(compared, 0);
}

// The iPhone HEIC holds a container rotation and an EXIF orientation for the
// same turn: it must come out portrait, turned once.
TEST_F(SamplesDecode, heicWithContainerRotationIsTurnedOnce)
{
    const fs::path path = samplesFolder() / "digicam_corpus/Apple_iPhone_13_Pro/IMG_8565.HEIC";
    if (!fs::exists(path))
        GTEST_SKIP();
    auto item = inspected(path);
    ASSERT_TRUE(item);
    for (int dimension : {120, 420, 2560}) {
        auto result = PreviewDecoder::decode(*item, dimension);
        ASSERT_TRUE(result);
        const QImage& image = (*result)->image();
        EXPECT_LT(image.width(), image.height()) << dimension;
        EXPECT_EQ((*result)->metadata().width, 3024);
        EXPECT_EQ((*result)->metadata().height, 4032);
    }
}

} // namespace
} // namespace kestrane
