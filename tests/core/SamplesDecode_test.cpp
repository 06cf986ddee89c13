// Every real camera file with a photo extension gives a picture or the clean
// "unreadable" error: never a crash, never an empty image reported as success.
#include "platform/EngineSetup.h"
#include "records/Paths.h"
#include "records/PhotoItem.h"
#include "previews/PreviewDecoder.h"
#include "imaging/ImageSource.h"

#include <QCryptographicHash>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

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
    }
}

// The pixel size is the stored one in every format: an iPhone's HEIC and JPEG of
// the same camera and orientation report the same size, a raw its camera image's.
TEST_F(SamplesDecode, pixelSizeIsAsStoredInEveryFormat)
{
    const struct {
        const char* file;
        std::int64_t width, height;
    } cases[] = {
        {"digicam_corpus/Apple_iPhone_13_Pro/IMG_8565.HEIC", 4032, 3024}, // orientation 6, container turned
        {"digicam_corpus/Apple_iPhone_13_Pro/IMG_8568.JPG", 4032, 3024},  // orientation 6
        {"digicam_corpus/Nikon_D3100/DSC_0008.JPG", 4608, 3072},          // orientation 8
        {"metadata-extractor-images/nef/Issue 247-1.nef", 2000, 3008},    // a JPEG named .nef
        {"exiv2/IMG_1361.dng", 4032, 3024}, // orientation 6
    };
    int compared = 0;
    for (const auto& c : cases) {
        const fs::path path = samplesFolder() / c.file;
        if (!fs::exists(path))
            continue;
        SCOPED_TRACE(c.file);
        auto source = imaging::ImageSource::open(path);
        ASSERT_TRUE(source);
        const PhotoMetadata metadata = PreviewDecoder::metadata((*source)->properties());
        EXPECT_EQ(metadata.width, c.width);
        EXPECT_EQ(metadata.height, c.height);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// What one decode gave, as a line of text: a digest of the pixels with the
// sizes and the fallback flag, or the error. Only each row's own pixels are
// hashed; the padding at the end of a row is no part of the picture.
std::string outcomeDigest(const fs::path& path, int dimension)
{
    auto item = inspected(path);
    if (!item)
        return "not a photo";
    auto result = PreviewDecoder::decode(*item, dimension);
    if (!result)
        return "error " + describe(result.error()).toStdString();
    const QImage& image = (*result)->image();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const qsizetype rowBytes = (qsizetype(image.width()) * image.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constScanLine(y)), rowBytes));
    std::ostringstream line;
    line << image.width() << "x" << image.height() << " format " << int(image.format()) << " fallback "
         << (*result)->usedFallback() << " file " << (*result)->metadata().width << "x" << (*result)->metadata().height
         << " " << hash.result().toHex().toStdString();
    return line.str();
}

constexpr int determinismSizes[] = {420, 2560};
constexpr const char* digestChildVariable = "KESTRANE_SAMPLES_DIGEST_CHILD";
constexpr const char* digestPrefix = "digest\t";

// Every sample at each size, in one order: "path<TAB>size" to its outcome.
std::map<std::string, std::string> allDigests()
{
    std::map<std::string, std::string> digests;
    for (const auto& path : samplePhotos())
        for (int dimension : determinismSizes)
            digests[path.string() + "\t" + std::to_string(dimension)] = outcomeDigest(path, dimension);
    return digests;
}

// Decoding keeps nothing between calls: the same file gives the same pixels (or the
// same error) the second time in a process, and in a process that decoded nothing
// before. A decoder that shows uninitialised memory fails this at once.
TEST_F(SamplesDecode, sameFileGivesTheSameOutcomeEveryTimeAndInEveryProcess)
{
    const auto first = allDigests();
    ASSERT_FALSE(first.empty());
    const auto second = allDigests();
    for (const auto& [key, outcome] : first)
        EXPECT_EQ(second.at(key), outcome) << key << " decoded twice in one process";

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(digestChildVariable, "1");
    child.setProcessEnvironment(environment);
    child.start(QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                {QStringLiteral("--gtest_filter=SamplesDecodeChild.printDigests")});
    ASSERT_TRUE(child.waitForFinished(600000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    std::map<std::string, std::string> fromChild;
    std::istringstream lines(child.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(digestPrefix, 0) != 0)
            continue;
        line.erase(0, std::strlen(digestPrefix));
        const auto keyEnd = line.find('\t', line.find('\t') + 1);
        ASSERT_NE(keyEnd, std::string::npos) << line;
        fromChild[line.substr(0, keyEnd)] = line.substr(keyEnd + 1);
    }
    EXPECT_EQ(fromChild.size(), first.size());
    for (const auto& [key, outcome] : first)
        EXPECT_EQ(fromChild[key], outcome) << key << " decoded in another process";
}

} // namespace

// The other process of the test above: prints every outcome, one line each.
TEST(SamplesDecodeChild, printDigests)
{
    if (!std::getenv(digestChildVariable))
        GTEST_SKIP() << "runs only as the child of SamplesDecode";
    initializeEngine();
    for (const auto& [key, outcome] : allDigests())
        std::printf("%s%s\t%s\n", digestPrefix, key.c_str(), outcome.c_str());
}

} // namespace kestrane
