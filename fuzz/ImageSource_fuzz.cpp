// Feeds arbitrary bytes to the image-source layer through its buffer path:
// opening (magic bytes, every reader's header parsing, Exiv2), the carried
// thumbnail and a small rendering. No crash, no hang, no leak, and every image
// that comes back respects the requested bound.
#include "platform/EngineSetup.h"
#include "FuzzSeeds.h"
#include "ImageFixtures.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "imaging/ImageSource.h"

#include <array>
#include <cstdlib>

using namespace kestrane;

void kestraneWriteSeeds(const std::filesystem::path& folder)
{
    using fuzz::writeSeed;
    const QImage picture = testing::quadrantImage(24, 16);
    testing::CameraJpegRecipe camera;
    camera.width = 48;
    camera.height = 32;
    camera.quality = 40;
    camera.orientation = 6;
    camera.thumbnailLongSide = 16;
    camera.model = "Seed";
    camera.iso = 100;
    camera.fNumber = 2.8;
    camera.exposureTime = 0.004;
    writeSeed(folder, "camera.jpg", testing::makeCameraJpeg(camera));
    writeSeed(folder, "plain.jpg", testing::encodeJpeg(picture, 40));
    writeSeed(folder, "plain.png", testing::encodePng(picture));
    writeSeed(folder, "oriented.tif", testing::encodeTiff(picture, 8, "Seed"));
    writeSeed(folder, "thumbnail.heic",
              testing::encodeHeic(picture, {.containerOrientation = 6, .exifOrientation = 6, .thumbnailLongSide = 8,
                                            .model = "Seed"}));
    writeSeed(folder, "sensor.dng", testing::makeDng(16, 12, testing::quadrantImage(8, 6), 3));
    testing::NefRecipe nef;
    nef.rawWidth = 64;
    nef.rawHeight = 48;
    nef.previewJpegs = {testing::encodeJpeg(32, 24, 1, 40)};
    writeSeed(folder, "camera.nef", testing::makeNef(nef));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialized = (initializeEngine(), true);
    (void)initialized;
    // The first byte picks the extension guess, so every reader is tried first on some inputs.
    static const std::array<const char*, 7> hints = {"", "jpg", "nef", "heic", "tif", "png", "dng"};
    const char* hint = size > 0 ? hints[data[0] % hints.size()] : "";
    auto source = imaging::ImageSource::fromBytes(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), hint);
    if (!source)
        return 0;
    const auto& properties = (*source)->properties();
    if (properties.pixelWidth && *properties.pixelWidth < 0)
        std::abort();
    for (auto orientation : {imaging::Orientation::upright, imaging::Orientation::asStored}) {
        for (const QImage& image : {(*source)->thumbnail(48, orientation), (*source)->render(48, orientation)})
            if (!image.isNull() && (image.width() > 48 || image.height() > 48))
                std::abort();
    }
    return 0;
}
