// JpegWriter: real baseline JPEG streams (TurboJPEG, 4:2:0) of generated
// pixels for tests, benchmarks and the demo folder, and camera-like JPEG files
// that carry an EXIF block (APP1) with an optional IFD1 thumbnail.
//
// The generated picture is cheap to compute at any size up to 45 MP: colour
// gradients that depend on `seed`, a grid, and a big white arrow pointing to
// the top of the picture, so a wrongly applied orientation is visible at once.
// Every function throws std::runtime_error when TurboJPEG fails.
#pragma once

#include "TiffBuilder.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::testing {

// A real baseline JPEG of generated, recognisable pixels: gradients, a grid and a
// big arrow pointing "up" in the picture so orientation is visible; `seed` varies colours/content.
std::vector<std::uint8_t> encodeJpeg(int width, int height, int seed = 0, int quality = 85);
// The same picture with a fine grain of +-texture levels on every pixel, so that
// the stream is as large as a camera's (a 45 MP stream of about 9 MB at texture 12).
std::vector<std::uint8_t> encodeDetailedJpeg(int width, int height, int seed = 0, int texture = 12, int quality = 85);
// Same, from given pixels.
std::vector<std::uint8_t> encodeJpeg(const QImage& image, int quality = 85);

// The generated pixels of encodeJpeg(width, height, seed), as an RGB888 image
// (for tests that compare decoded pixels, and for drawing more on top).
QImage generatedImage(int width, int height, int seed = 0);
// The colour that the generated picture has at (x, y).
QRgb generatedPixel(int width, int height, int seed, int x, int y);

struct CameraJpegRecipe {
    int width = 1200, height = 800, seed = 0, quality = 85;
    int orientation = 0;                         // 0: no orientation tag
    std::optional<std::string> dateTimeOriginal; // "YYYY:MM:DD HH:MM:SS" or any text (malformed on purpose)
    int thumbnailLongSide = 0;                   // >0: EXIF IFD1 thumbnail JPEG with this long side
    std::string make, model, lensModel;          // empty: tag absent
    int iso = 0; double fNumber = 0, exposureTime = 0;   // 0: tag absent
    bool withExif = true;                        // false: a bare JPEG, no APP1 at all
};
std::vector<std::uint8_t> makeCameraJpeg(const CameraJpegRecipe& recipe);
// Same, with the given picture instead of generated pixels (the width, height and seed fields are unused).
std::vector<std::uint8_t> makeCameraJpeg(const CameraJpegRecipe& recipe, const QImage& image);

// The stream with its last scan's entropy-coded data cut to `keep` (0...1) and the end
// marker kept: libjpeg decodes it whole, warning "Corrupt JPEG data: premature end of data
// segment" (a recoverable error), unlike a file cut short ("Premature end of JPEG file").
std::vector<std::uint8_t> withScanDataCut(const std::vector<std::uint8_t>& jpeg, double keep);

// Inserts an APP1 "Exif" segment holding `tiff` right after the start-of-image
// marker (dropping a JFIF APP0 segment, as cameras write none). Throws when the
// block does not fit in one segment.
std::vector<std::uint8_t> withExifSegment(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& tiff);

// A rational close to `value` as cameras write them (1/250, 28/10, 30/1).
std::pair<std::uint32_t, std::uint32_t> cameraRational(double value);

// The shot tags of an EXIF IFD in the order cameras write them: exposure time,
// f-number and ISO (each only when above 0), the EXIF version (4 characters)
// and the capture time as DateTimeOriginal and DateTimeDigitized.
void addShotTags(TiffBuilder& tiff, TiffBuilder::IfdId exif, double exposureTime, double fNumber, int iso,
                 const std::string& exifVersion, const std::optional<std::string>& dateTimeOriginal);

} // namespace kestrane::testing
