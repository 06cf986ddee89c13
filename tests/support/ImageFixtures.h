// ImageFixtures: small PNG, TIFF, HEIC and DNG files for the image-source and
// preview-decoder tests, and helpers to check where a picture's corners went.
//
// The pictures are "quadrant" images: top-left red, top-right green,
// bottom-left blue, bottom-right white, so that a mirror or a quarter turn
// shows in four pixel samples even after lossy coding. Every function throws
// std::runtime_error when an encoder fails.
#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::testing {

enum class Quadrant { red, green, blue, white, other };

QImage quadrantImage(int width, int height);
// The quadrant colour nearest to the pixel at (x, y), or `other`.
Quadrant quadrantAt(const QImage& image, int x, int y);
// The colours near the corners: top-left, top-right, bottom-left, bottom-right.
std::array<Quadrant, 4> corners(const QImage& image);

// A PNG written by Qt's own writer.
std::vector<std::uint8_t> encodePng(const QImage& image);

// An uncompressed 8-bit RGB TIFF laid out byte by byte; orientation 0 writes no tag.
std::vector<std::uint8_t> encodeTiff(const QImage& image, int orientation = 0, const std::string& model = {});
// A TIFF whose directory declares `width` x `height` over a tiny strip.
std::vector<std::uint8_t> tiffDeclaring(std::uint32_t width, std::uint32_t height);

// An HEVC-coded HEIC. `containerOrientation` (1...8) is written as the
// container's own transformation (irot/imir), `exifOrientation` (0: none) into
// an EXIF block that also names `model`; `thumbnailLongSide` > 0 adds a
// thumbnail item.
struct HeicRecipe {
    int containerOrientation = 1;
    int exifOrientation = 0;
    int thumbnailLongSide = 0;
    std::string model;
    std::optional<std::string> dateTimeOriginal; // "YYYY:MM:DD HH:MM:SS" in an EXIF IFD
};
std::vector<std::uint8_t> encodeHeic(const QImage& image, const HeicRecipe& recipe = {});

// A minimal uncompressed DNG: IFD0 an RGB thumbnail of `thumbnail`, SubIFD the
// CFA data of a `width` x `height` sensor showing a gentle gradient. With
// `rawDirectoryLast` the SubIFD lies after the pixel data, as converters write it.
std::vector<std::uint8_t> makeDng(int width, int height, const QImage& thumbnail, int orientation = 1,
                                  bool rawDirectoryLast = false);
// The same DNG with its raw data stripped: the raw directory declares lossless-JPEG
// tiles for the whole sensor, and the one tile it points to is a short text.
std::vector<std::uint8_t> makeStrippedDng(int width, int height, const QImage& thumbnail);

// Patches the frame header of a baseline JPEG to declare another size.
std::vector<std::uint8_t> withJpegFrameSize(std::vector<std::uint8_t> jpeg, std::uint16_t width, std::uint16_t height);
// Patches a PNG's header to declare another size (the chunk CRC is kept valid).
std::vector<std::uint8_t> withPngSize(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height);

} // namespace kestrane::testing
