/*
 * Draws a test picture from a seed, compresses it with TurboJPEG and can wrap the stream in
 * camera-like EXIF data. Pattern computes the pixels row by row for generatedImage, generatedPixel
 * and encodeDetailedJpeg, so the expected pixels and the encoded ones come from the same code.
 * Both encodeJpeg forms end in compress. makeCameraJpeg encodes the picture first, then builds the
 * tags and an optional thumbnail with TiffBuilder, and lets withExifSegment join the two.
 * withScanDataCut works on a finished stream and shortens its picture data.
 */
#include "JpegWriter.h"

#include "TiffBuilder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace kestrane::testing {

namespace {

// Channels are int and not bytes because the blend in row takes differences between two colours,
// which can be negative.
struct Rgb {
    int r, g, b;
};

// The constructor of Pattern reduces its indices modulo 8, so that number has to change together
// with the length of this table.
constexpr std::array<Rgb, 8> palette{{
    {200, 40, 40},   // red
    {40, 120, 210},  // blue
    {40, 170, 70},   // green
    {230, 180, 30},  // amber
    {140, 60, 190},  // purple
    {20, 170, 170},  // teal
    {230, 110, 30},  // orange
    {90, 90, 100},   // slate
}};

// The generated picture, computed one row at a time: a diagonal blend between
// two seed colours, a dark grid, a white arrow pointing up and a red square in
// the top-left corner (so that mirroring shows as well as rotation).
class Pattern {
public:
    // Works out everything that does not depend on the row, so that row stays cheap. A size of
    // zero or less is refused before any division by it.
    Pattern(int width, int height, int seed, int texture = 0)
        : m_width(width), m_height(height), m_texture(texture), m_seed(static_cast<std::uint32_t>(seed))
    {
        if (width <= 0 || height <= 0)
            throw std::invalid_argument("image size must be positive");
        // Brings any value into 0 to 7, negative ones too: -3 % 8 is -3 in C++, plus 8 gives 5.
        // Seed 0 picks entries 0 and 5, a blend from red to teal.
        const auto index = [](int value) { return static_cast<std::size_t>(((value % 8) + 8) % 8); };
        m_from = palette[index(seed)];
        m_to = palette[index(seed * 3 + 5)];
        if (index(seed) == index(seed * 3 + 5))
            m_to = palette[index(seed + 1)];
        m_cell = std::max(8, std::min(width, height) / 8);
        m_line = std::max(1, std::min(width, height) / 200);
        m_square = std::max(4, std::min(width, height) / 10);
        m_columnBlend.resize(static_cast<std::size_t>(width));
        // Gives each column a share of 0 to 127. The row adds another 0 to 127, so the sum stays
        // below the 256 by which the blend divides. The product is taken in 64 bits.
        for (int x = 0; x < width; ++x)
            m_columnBlend[static_cast<std::size_t>(x)] = static_cast<int>(std::int64_t(x) * 128 / width);
        // The grid is shifted by the seed so that pictures differ in structure too.
        m_gridShift = (seed * 7919) % m_cell;
        // The remainder keeps the sign of a negative seed. Moving it into 0 to m_cell - 1 keeps
        // the sums in the grid test from going below zero.
        if (m_gridShift < 0)
            m_gridShift += m_cell;
    }

    // Writes 3 * m_width bytes of RGB to out. The result depends on y and the constructor's values
    // alone, so rows can be asked for in any order. The arrow covers the square, and both cover
    // the blend, the grid and the grain.
    void row(int y, std::uint8_t* out) const
    {
        const int rowBlend = static_cast<int>(std::int64_t(y) * 128 / m_height);
        const bool gridRow = (y + m_gridShift) % m_cell < m_line;
        const auto [arrowLeft, arrowRight] = arrowSpan(y);
        // The noise restarts on each row from y and the seed, which makes the grain repeatable
        // without computing the rows above.
        std::uint32_t noise = (static_cast<std::uint32_t>(y) * 2654435761u) ^ (m_seed * 40503u) ^ 0x9E3779B9u;
        for (int x = 0; x < m_width; ++x) {
            std::uint8_t* pixel = out + 3 * static_cast<std::size_t>(x);
            if (x >= arrowLeft && x < arrowRight) {
                pixel[0] = pixel[1] = pixel[2] = 245;
                continue;
            }
            if (x < m_square && y < m_square) {
                pixel[0] = 230;
                pixel[1] = 20;
                pixel[2] = 20;
                continue;
            }
            const int t = m_columnBlend[static_cast<std::size_t>(x)] + rowBlend; // 0..255
            // For seed 0 and t = 128 red is 200 + (20 - 200) * 128 / 256 = 110, halfway between
            // the two colours. On a grid line the division below darkens it to 36.
            int r = m_from.r + (m_to.r - m_from.r) * t / 256;
            int g = m_from.g + (m_to.g - m_from.g) * t / 256;
            int b = m_from.b + (m_to.b - m_from.b) * t / 256;
            if (gridRow || (x + m_gridShift) % m_cell < m_line) {
                r /= 3;
                g /= 3;
                b /= 3;
            }
            if (m_texture > 0) {
                // Fine grain, as a sensor records it: makes streams as large as a camera's.
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // Maps the noise to -m_texture to +m_texture; a texture of 12 gives a remainder of
                // 0 to 24 and so a grain of -12 to 12. The clamps are needed because a value
                // outside 0 to 255 would wrap in the cast to a byte. Blue gets half the grain.
                const int grain = static_cast<int>(noise % static_cast<std::uint32_t>(2 * m_texture + 1)) - m_texture;
                r = std::clamp(r + grain, 0, 255);
                g = std::clamp(g + grain, 0, 255);
                b = std::clamp(b + (grain >> 1), 0, 255);
            }
            pixel[0] = static_cast<std::uint8_t>(r);
            pixel[1] = static_cast<std::uint8_t>(g);
            pixel[2] = static_cast<std::uint8_t>(b);
        }
    }

private:
    // Columns [left, right) of the arrow on row y; empty outside it.
    std::pair<int, int> arrowSpan(int y) const
    {
        // The head widens from top to neck, then a narrow shaft runs down to bottom. At 1200 x 800
        // these are rows 120, 360 and 680. Row 240 is halfway down the head, with half = 0.5 *
        // 0.25 * 1200 = 150, so columns 450 to 749 are white. Limiting the width to twice the
        // height keeps the arrow slim in very wide pictures.
        const double top = 0.15 * m_height, neck = 0.45 * m_height, bottom = 0.85 * m_height;
        const double centre = m_width / 2.0;
        double half = 0;
        if (y >= top && y < neck)
            half = (y - top) / (neck - top) * 0.25 * std::min(m_width, m_height * 2);
        else if (y >= neck && y < bottom)
            half = 0.06 * std::min(m_width, m_height * 2);
        // An empty span makes the arrow test in row false for all columns.
        if (half <= 0)
            return {0, 0};
        return {static_cast<int>(centre - half), static_cast<int>(centre + half)};
    }

    int m_width, m_height, m_texture;
    std::uint32_t m_seed;
    Rgb m_from{}, m_to{};
    int m_cell, m_line, m_square, m_gridShift;
    // Horizontal part of the blend per column, kept because it is the same on all rows.
    std::vector<int> m_columnBlend;
};

// A TurboJPEG handle is a void pointer, which the default deleter of unique_ptr cannot destroy.
struct CompressorDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// Compresses RGB pixels to a 4:2:0 JPEG. The pitch is the distance between rows in bytes, so
// padded QImage lines and packed buffers both work.
std::vector<std::uint8_t> compress(const std::uint8_t* pixels, int width, int pitch, int height, int quality)
{
    std::unique_ptr<void, CompressorDeleter> handle(tjInitCompress());
    if (!handle)
        throw std::runtime_error("tjInitCompress failed");
    // A null pointer asks TurboJPEG to allocate the output itself, so the buffer has to go back
    // through tjFree.
    unsigned char* output = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle.get(), pixels, width, pitch, height, TJPF_RGB, &output, &size, TJSAMP_420, quality,
                    TJFLAG_FASTDCT)
        != 0) {
        // Copied into a string because the text belongs to the handle, which is destroyed when the
        // exception leaves this function.
        std::string message = tjGetErrorStr2(handle.get());
        tjFree(output);
        throw std::runtime_error("tjCompress2 failed: " + message);
    }
    std::vector<std::uint8_t> result(output, output + size);
    tjFree(output);
    return result;
}

// Scales the shorter side in proportion and rounds it: 1200 x 800 with a long side of 160 gives
// 160 x 107. At least 1 pixel is kept, so a 4000 x 10 strip becomes 160 x 1 and not an empty
// image.
QSize thumbnailSize(int width, int height, int longSide)
{
    if (width >= height)
        return {longSide, std::max(1, static_cast<int>(std::lround(double(height) * longSide / width)))};
    return {std::max(1, static_cast<int>(std::lround(double(width) * longSide / height))), longSide};
}

} // namespace

QImage generatedImage(int width, int height, int seed)
{
    const Pattern pattern(width, height, seed);
    QImage image(width, height, QImage::Format_RGB888);
    // Qt reports a failed allocation as a null image, which has no lines to write to.
    if (image.isNull())
        throw std::runtime_error("cannot allocate the generated image");
    for (int y = 0; y < height; ++y)
        pattern.row(y, image.scanLine(y));
    return image;
}

// Computes the one row that holds the pixel, without grain and before any JPEG loss, so decoded
// pixels need a tolerance when compared with it. The point must lie inside the picture.
QRgb generatedPixel(int width, int height, int seed, int x, int y)
{
    const Pattern pattern(width, height, seed);
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
    pattern.row(y, row.data());
    const std::uint8_t* pixel = row.data() + 3 * static_cast<std::size_t>(x);
    return qRgb(pixel[0], pixel[1], pixel[2]);
}

std::vector<std::uint8_t> encodeJpeg(int width, int height, int seed, int quality)
{
    return encodeDetailedJpeg(width, height, seed, 0, quality);
}

std::vector<std::uint8_t> encodeDetailedJpeg(int width, int height, int seed, int texture, int quality)
{
    // Row by row into one buffer: a 45 MP picture costs one pass and one allocation.
    const Pattern pattern(width, height, seed, texture);
    // Rows are packed here, without the padding a QImage would add. Pattern has already refused
    // sizes of zero or less, so the casts to an unsigned type are sound.
    const std::size_t pitch = 3 * static_cast<std::size_t>(width);
    std::vector<std::uint8_t> pixels(pitch * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        pattern.row(y, pixels.data() + pitch * static_cast<std::size_t>(y));
    return compress(pixels.data(), width, static_cast<int>(pitch), height, quality);
}

std::vector<std::uint8_t> encodeJpeg(const QImage& image, int quality)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // Passes bytesPerLine as the pitch because the converted image may have padding at the end of
    // its lines.
    return compress(rgb.constBits(), rgb.width(), static_cast<int>(rgb.bytesPerLine()), rgb.height(), quality);
}

void addShotTags(TiffBuilder& tiff, TiffBuilder::IfdId exif, double exposureTime, double fNumber, int iso,
                 const std::string& exifVersion, const std::optional<std::string>& dateTimeOriginal)
{
    if (exposureTime > 0) {
        const auto [n, d] = cameraRational(exposureTime);
        tiff.addRational(exif, 0x829A, {{n, d}});
    }
    if (fNumber > 0) {
        const auto [n, d] = cameraRational(fNumber);
        tiff.addRational(exif, 0x829D, {{n, d}});
    }
    // The tag holds 16 bits, so iso should not exceed 65535.
    if (iso > 0)
        tiff.addShort(exif, 0x8827, {static_cast<std::uint16_t>(iso)});
    // Written whether or not the other values are present, as the bare characters without a
    // closing zero.
    tiff.addUndefined(exif, 0x9000, std::vector<std::uint8_t>(exifVersion.begin(), exifVersion.end()));
    if (dateTimeOriginal) {
        tiff.addAscii(exif, 0x9003, *dateTimeOriginal);
        tiff.addAscii(exif, 0x9004, *dateTimeOriginal);
    }
}

// Tries a whole denominator first: 0.004 has the inverse 250 and gives 1/250. Other values below 1
// use 10000 parts, so 0.3 becomes 3000/10000. From 1 upwards whole numbers are kept, as in 30/1,
// and the rest is rounded to tenths, so 2.8 becomes 28/10. Zero and negative values give 0/1.
std::pair<std::uint32_t, std::uint32_t> cameraRational(double value)
{
    if (value <= 0)
        return {0, 1};
    if (value < 1) {
        const double inverse = 1.0 / value;
        if (std::abs(inverse - std::round(inverse)) < 1e-6)
            return {1, static_cast<std::uint32_t>(std::lround(inverse))};
        return {static_cast<std::uint32_t>(std::lround(value * 10000)), 10000};
    }
    if (std::abs(value - std::round(value)) < 1e-9)
        return {static_cast<std::uint32_t>(std::lround(value)), 1};
    return {static_cast<std::uint32_t>(std::lround(value * 10)), 10};
}

std::vector<std::uint8_t> withExifSegment(const std::vector<std::uint8_t>& jpeg, const std::vector<std::uint8_t>& tiff)
{
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        throw std::invalid_argument("not a JPEG stream");
    // The length counts its own two bytes and the six of the "Exif" header, but not the marker.
    // That leaves at most 65535 - 8 = 65527 bytes for the TIFF block, thumbnail included.
    const std::size_t segmentLength = 2 + 6 + tiff.size();
    if (segmentLength > 0xFFFF)
        throw std::length_error("EXIF block does not fit in one APP1 segment");
    std::size_t rest = 2;
    // The length field at offset 4 includes itself, so the segment to be dropped ends at 4 plus
    // its value: a length of 16 makes the copy resume at byte 20. Otherwise the copy resumes right
    // after the start marker.
    if (jpeg[2] == 0xFF && jpeg[3] == 0xE0 && jpeg.size() >= 6)
        rest = 4 + ((std::size_t(jpeg[4]) << 8) | jpeg[5]);
    std::vector<std::uint8_t> out{0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(segmentLength >> 8),
                                  static_cast<std::uint8_t>(segmentLength), 'E', 'x', 'i', 'f', 0, 0};
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(rest), jpeg.end());
    return out;
}

std::vector<std::uint8_t> makeCameraJpeg(const CameraJpegRecipe& recipe)
{
    return makeCameraJpeg(recipe, generatedImage(recipe.width, recipe.height, recipe.seed));
}

std::vector<std::uint8_t> makeCameraJpeg(const CameraJpegRecipe& recipe, const QImage& image)
{
    // The picture is encoded as given; the orientation in the recipe ends up in a tag and does not
    // turn any pixels.
    std::vector<std::uint8_t> jpeg = encodeJpeg(image, recipe.quality);
    if (!recipe.withExif)
        return jpeg;

    // Laid out as cameras do: IFD0 (camera, orientation, pointer to the EXIF IFD),
    // the EXIF IFD, then IFD1 with the thumbnail.
    TiffBuilder tiff(/*bigEndian=*/true);
    // Both directories are created before the tags are added, since the pointer written to the
    // first needs the id of the second.
    const auto ifd0 = tiff.addIfd();
    const auto exif = tiff.addIfd();
    if (!recipe.make.empty())
        tiff.addAscii(ifd0, 0x010F, recipe.make);
    if (!recipe.model.empty())
        tiff.addAscii(ifd0, 0x0110, recipe.model);
    if (recipe.orientation != 0)
        tiff.addShort(ifd0, 0x0112, {static_cast<std::uint16_t>(recipe.orientation)});
    tiff.addRational(ifd0, 0x011A, {{300, 1}});
    tiff.addRational(ifd0, 0x011B, {{300, 1}});
    tiff.addShort(ifd0, 0x0128, {2});
    tiff.addShort(ifd0, 0x0213, {2});
    tiff.addIfdPointer(ifd0, 0x8769, exif);

    addShotTags(tiff, exif, recipe.exposureTime, recipe.fNumber, recipe.iso, "0230", recipe.dateTimeOriginal);
    // Sizes come from the image and not from the recipe, whose width and height may differ when a
    // picture is passed in.
    tiff.addLong(exif, 0xA002, {static_cast<std::uint32_t>(image.width())});
    tiff.addLong(exif, 0xA003, {static_cast<std::uint32_t>(image.height())});
    if (!recipe.lensModel.empty())
        tiff.addAscii(exif, 0xA434, recipe.lensModel);

    if (recipe.thumbnailLongSide > 0) {
        const QSize size = thumbnailSize(image.width(), image.height(), recipe.thumbnailLongSide);
        // The aspect ratio is ignored because thumbnailSize has already worked out both sides,
        // including its lower limit of 1.
        const QImage small = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const auto ifd1 = tiff.addIfd();
        // Links the thumbnail directory behind the first one, which is where EXIF readers look for
        // it.
        tiff.chain(ifd0, ifd1);
        tiff.addShort(ifd1, 0x0103, {6});
        tiff.addRational(ifd1, 0x011A, {{72, 1}});
        tiff.addRational(ifd1, 0x011B, {{72, 1}});
        tiff.addShort(ifd1, 0x0128, {2});
        tiff.addBlobPair(ifd1, 0x0201, 0x0202, tiff.addBlob(encodeJpeg(small, 80)));
    }
    return withExifSegment(jpeg, tiff.build());
}

std::vector<std::uint8_t> withScanDataCut(const std::vector<std::uint8_t>& jpeg, double keep)
{
    // The last start-of-scan marker, then its header; the data runs up to the end marker.
    std::size_t sos = 0;
    // Keeps the last match, so a thumbnail's scan inside the EXIF block is passed over, as are
    // earlier scans. Starting at 2 leaves 0 free to mean that none was found.
    for (std::size_t i = 2; i + 3 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            sos = i;
    if (sos == 0)
        throw std::runtime_error("no scan in the JPEG");
    // Skips the two marker bytes and the scan header, whose length counts itself: with a length of
    // 12 the data begins 14 bytes after the marker.
    const std::size_t start = sos + 2 + ((std::size_t(jpeg[sos + 2]) << 8) | jpeg[sos + 3]);
    // Takes the last two bytes to be the end marker, so the stream must not have anything after
    // it.
    const std::size_t end = jpeg.size() - 2;
    // With 1000 bytes of data and keep at 0.25, 250 bytes remain. keep must lie between 0 and 1
    // for the cut to stay inside the data.
    std::size_t cut = start + std::size_t(double(end - start) * keep);
    if (cut > start && jpeg[cut - 1] == 0xFF) // never leave half a stuffed byte
        --cut;
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(cut));
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

} // namespace kestrane::testing
