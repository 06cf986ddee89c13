/*
 * Builds small image files in memory and tells where the four coloured quarters of a picture lie
 * after decoding. PNG and HEIC bytes come from Qt and libheif, while TIFF and DNG files are put
 * together with TiffBuilder, so that their directories can declare sizes or data that the file
 * does not hold. A picture goes from quadrantImage through one of the encoders, and corners then
 * reads the decoded result back as four Quadrant values. The last two functions patch the declared
 * size in finished JPEG or PNG bytes and leave the picture data alone. The functions share no
 * variable except the constant colour table.
 */
#include "ImageFixtures.h"

#include "TiffBuilder.h"

#include <QBuffer>
#include <QPainter>

#include <libheif/heif.h>

#include <cstring>
#include <stdexcept>

// x265, which libheif uses to write the HEIC fixtures, keeps a few blocks of
// every encoder it has opened until the process ends. Leak checking in the
// programs that write HEIC fixtures ignores them; nothing else is hidden.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }

namespace kestrane::testing {

namespace {

// The order must match the enumerators of Quadrant, because quadrantAt casts an index of this
// table straight to that enum. It is also the painting order: top-left, top-right, bottom-left,
// bottom-right.
const std::array<QRgb, 4> quadrantColours = {qRgb(220, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 220),
                                             qRgb(240, 240, 240)};

// Overwrites two existing bytes, high byte first, and never grows the vector. The caller must make
// sure that at + 1 is inside it.
void append16be(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value)
{
    out[at] = std::uint8_t(value >> 8);
    out[at + 1] = std::uint8_t(value);
}

// Overwrites four bytes in place, highest first, with shifts of 24, 16, 8 and 0. The caller checks
// that at + 3 is in range.
void put32be(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
}

// Bitwise, table-free form of the reflected CRC-32 that PNG chunks use. Subtracting the low bit
// from zero gives a mask of all ones or all zeros, so the polynomial is applied only when the bit
// shifted out was 1.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Turns a libheif status into an exception, with the failed step named in front of the library's
// message. In encodeHeic the smart pointers then release what was acquired before the failure.
void check(heif_error error, const char* what)
{
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string(what) + ": " + error.message);
}

// Makes the big-endian TIFF block that encodeHeic attaches as EXIF. Orientation 0 or below, an
// empty model and a missing date each leave their tag out.
std::vector<std::uint8_t> exifTiff(int orientation, const std::string& model,
                                   const std::optional<std::string>& dateTimeOriginal)
{
    TiffBuilder builder(true);
    auto ifd0 = builder.addIfd();
    if (orientation > 0)
        builder.addShort(ifd0, 0x0112, {std::uint16_t(orientation)});
    if (!model.empty())
        builder.addAscii(ifd0, 0x0110, model);
    if (dateTimeOriginal) {
        // The capture time belongs in a sub-directory of its own, which readers reach through the
        // pointer tag in the first directory. Without a date neither the directory nor the pointer
        // is written.
        auto exif = builder.addIfd();
        builder.addAscii(exif, 0x9003, *dateTimeOriginal);
        builder.addIfdPointer(ifd0, 0x8769, exif);
    }
    return builder.build();
}

} // namespace

QImage quadrantImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // Odd sizes give the spare column or row to the right and bottom quarters: a width of 5 splits
    // into 2 and 3. The fills below use width - halfW and height - halfH so that no pixel stays
    // unpainted.
    const int halfW = width / 2, halfH = height / 2;
    painter.fillRect(0, 0, halfW, halfH, QColor(quadrantColours[0]));
    painter.fillRect(halfW, 0, width - halfW, halfH, QColor(quadrantColours[1]));
    painter.fillRect(0, halfH, halfW, height - halfH, QColor(quadrantColours[2]));
    painter.fillRect(halfW, halfH, width - halfW, height - halfH, QColor(quadrantColours[3]));
    return image;
}

// Returns the first table colour whose three channels are each less than 50 away from the pixel.
// Any two table colours differ by at least 170 in some channel, so at most one can match and the
// order of the search does not affect the answer. The point must lie inside the image.
Quadrant quadrantAt(const QImage& image, int x, int y)
{
    const QRgb pixel = image.pixel(x, y);
    for (std::size_t i = 0; i < quadrantColours.size(); ++i) {
        const QRgb c = quadrantColours[i];
        if (std::abs(qRed(pixel) - qRed(c)) < 50 && std::abs(qGreen(pixel) - qGreen(c)) < 50
            && std::abs(qBlue(pixel) - qBlue(c)) < 50)
            return Quadrant(i);
    }
    return Quadrant::other;
}

std::array<Quadrant, 4> corners(const QImage& image)
{
    // Samples an eighth of the size in from each edge, well away from the borders between
    // quarters, where lossy coding blends the colours. A width of 80 gives columns 10 and 69,
    // equally far from both sides.
    const int x0 = image.width() / 8, x1 = image.width() - 1 - image.width() / 8;
    const int y0 = image.height() / 8, y1 = image.height() - 1 - image.height() / 8;
    return {quadrantAt(image, x0, y0), quadrantAt(image, x1, y0), quadrantAt(image, x0, y1), quadrantAt(image, x1, y1)};
}

std::vector<std::uint8_t> encodePng(const QImage& image)
{
    QByteArray bytes;
    // The buffer writes into bytes, which therefore has to outlive it; the result is copied out as
    // a plain vector.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("PNG encoding failed");
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> encodeTiff(const QImage& source, int orientation, const std::string& model)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(image.width()) * image.height() * 3);
    // Rows are copied one by one because QImage pads each line to a multiple of 4 bytes, while the
    // TIFF strip must be packed. A 5 pixel wide row has 15 bytes of pixels in a 16 byte line.
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = image.constScanLine(y);
        pixels.insert(pixels.end(), line, line + image.width() * 3);
    }
    TiffBuilder builder;
    auto ifd = builder.addIfd();
    // The pixels are moved into the builder here, so the strip's byte count is later asked from
    // blobSize and not from the emptied vector.
    auto strip = builder.addBlob(std::move(pixels));
    builder.addLong(ifd, 0x0100, {std::uint32_t(image.width())});
    builder.addLong(ifd, 0x0101, {std::uint32_t(image.height())});
    builder.addShort(ifd, 0x0102, {8, 8, 8});
    builder.addShort(ifd, 0x0103, {1});
    builder.addShort(ifd, 0x0106, {2});
    // The whole picture is a single strip, which is why the rows-per-strip tag below repeats the
    // full height.
    builder.addBlobOffset(ifd, 0x0111, strip);
    if (orientation > 0)
        builder.addShort(ifd, 0x0112, {std::uint16_t(orientation)});
    if (!model.empty())
        builder.addAscii(ifd, 0x0110, model);
    builder.addShort(ifd, 0x0115, {3});
    builder.addLong(ifd, 0x0116, {std::uint32_t(image.height())});
    builder.addLong(ifd, 0x0117, {std::uint32_t(builder.blobSize(strip))});
    return builder.build();
}

// The directory describes an uncompressed RGB picture of the requested size, but the strip behind
// it has just 64 bytes. A reader can thus be tested on huge declared sizes without a huge file.
std::vector<std::uint8_t> tiffDeclaring(std::uint32_t width, std::uint32_t height)
{
    TiffBuilder builder;
    auto ifd = builder.addIfd();
    auto strip = builder.addBlob(std::vector<std::uint8_t>(64, 0x80));
    builder.addLong(ifd, 0x0100, {width});
    builder.addLong(ifd, 0x0101, {height});
    builder.addShort(ifd, 0x0102, {8, 8, 8});
    builder.addShort(ifd, 0x0103, {1});
    builder.addShort(ifd, 0x0106, {2});
    builder.addBlobOffset(ifd, 0x0111, strip);
    builder.addShort(ifd, 0x0115, {3});
    builder.addLong(ifd, 0x0116, {height});
    // The product is formed in 64 bits and its low 32 bits are stored, since the tag is a 32-bit
    // number. For 1000 x 1000 it declares 3000000 bytes, far more than the 64 present.
    builder.addLong(ifd, 0x0117, {std::uint32_t(std::uint64_t(width) * height * 3)});
    return builder.build();
}

std::vector<std::uint8_t> encodeHeic(const QImage& source, const HeicRecipe& recipe)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    // The context is declared first so that it is destroyed last, after the encoder, image,
    // options and handle below. Each raw pointer goes into its owner right after the call that
    // fills it has been checked.
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder), "encoder");
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 90);

    heif_image* rawImage = nullptr;
    check(heif_image_create(image.width(), image.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage),
          "image");
    std::unique_ptr<heif_image, void (*)(const heif_image*)> heifImage(rawImage, heif_image_release);
    check(heif_image_add_plane(heifImage.get(), heif_channel_interleaved, image.width(), image.height(), 8), "plane");
    // libheif chooses the stride, which may be larger than three bytes per pixel, and QImage pads
    // its lines in its own way. Copying row by row respects both layouts.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plane + std::size_t(y) * stride, image.constScanLine(y), std::size_t(image.width()) * 3);

    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                     heif_encoding_options_free);
    // libheif numbers its orientations 1 to 8 as EXIF does, so a cast is enough. The pixels are
    // passed as they are; only the container's transformation changes.
    options->image_orientation = heif_orientation(recipe.containerOrientation);
    heif_image_handle* rawHandle = nullptr;
    check(heif_context_encode_image(context.get(), heifImage.get(), encoder.get(), options.get(), &rawHandle), "encode");
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle, heif_image_handle_release);
    if (recipe.thumbnailLongSide > 0) {
        // libheif reports success but leaves this null when the picture already fits into the
        // requested box, hence the test before the release. Releasing the handle does not remove
        // the thumbnail from the context.
        heif_image_handle* thumb = nullptr;
        check(heif_context_encode_thumbnail(context.get(), heifImage.get(), handle.get(), encoder.get(), options.get(),
                                            recipe.thumbnailLongSide, &thumb),
              "thumbnail");
        if (thumb)
            heif_image_handle_release(thumb);
    }
    // One of the three fields is enough to attach a block, and exifTiff leaves out the others. It
    // has to be added to the main image's handle before the context is written.
    if (recipe.exifOrientation > 0 || !recipe.model.empty() || recipe.dateTimeOriginal) {
        const auto exif = exifTiff(recipe.exifOrientation, recipe.model, recipe.dateTimeOriginal);
        check(heif_context_add_exif_metadata(context.get(), handle.get(), exif.data(), int(exif.size())), "exif");
    }

    std::vector<std::uint8_t> bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // libheif takes a plain function pointer, so the lambda cannot capture and gets the output
    // vector through userdata. It appends, which keeps the result right if the data arrives in
    // several calls.
    writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
        out->insert(out->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    check(heif_context_write(context.get(), &writer, &bytes), "write");
    return bytes;
}

namespace {

// Shared by makeDng and makeStrippedDng. The first directory holds the RGB thumbnail and the
// camera tags, and points to the raw directory. With stripped set, a short text takes the place of
// the sensor data and the raw directory describes compressed tiles.
std::vector<std::uint8_t> dngFile(int width, int height, const QImage& thumbnailImage, int orientation,
                                  bool rawDirectoryLast, bool stripped)
{
    const QImage thumb = thumbnailImage.convertToFormat(QImage::Format_RGB888);
    std::vector<std::uint8_t> thumbPixels;
    for (int y = 0; y < thumb.height(); ++y)
        thumbPixels.insert(thumbPixels.end(), thumb.constScanLine(y), thumb.constScanLine(y) + thumb.width() * 3);

    // RGGB mosaic of a diagonal gradient, 16 bits per sample, little-endian.
    std::vector<std::uint8_t> cfa;
    cfa.reserve(std::size_t(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Samples start at 500 and stay below 3500, under the white level of 4095 declared at
            // the end. For a 100 x 50 sensor the last sample is 500 + 3000 * 148 / 150 = 3460.
            const std::uint16_t value = std::uint16_t(500 + (3000 * (x + y)) / (width + height));
            cfa.push_back(std::uint8_t(value));
            cfa.push_back(std::uint8_t(value >> 8));
        }

    TiffBuilder builder;
    auto ifd0 = builder.addIfd();
    auto raw = builder.addIfd();
    if (rawDirectoryLast)
        builder.placeLast(raw);
    auto thumbBlob = builder.addBlob(std::move(thumbPixels));
    const std::string placeholder = "<Dummy raw image data>";
    auto rawBlob = stripped ? builder.addBlob(std::vector<std::uint8_t>(placeholder.begin(), placeholder.end()))
                            : builder.addBlob(std::move(cfa));
    // Value 1 marks this directory as a reduced-size picture and the 0 in the raw directory marks
    // the full one, which is how a reader tells the thumbnail from the sensor data.
    builder.addLong(ifd0, 0x00FE, {1});
    builder.addLong(ifd0, 0x0100, {std::uint32_t(thumb.width())});
    builder.addLong(ifd0, 0x0101, {std::uint32_t(thumb.height())});
    builder.addShort(ifd0, 0x0102, {8, 8, 8});
    builder.addShort(ifd0, 0x0103, {1});
    builder.addShort(ifd0, 0x0106, {2});
    builder.addAscii(ifd0, 0x010F, "Kestrane");
    builder.addAscii(ifd0, 0x0110, "Test Sensor");
    builder.addBlobOffset(ifd0, 0x0111, thumbBlob);
    builder.addShort(ifd0, 0x0112, {std::uint16_t(orientation)});
    builder.addShort(ifd0, 0x0115, {3});
    builder.addLong(ifd0, 0x0116, {std::uint32_t(thumb.height())});
    builder.addLong(ifd0, 0x0117, {std::uint32_t(builder.blobSize(thumbBlob))});
    // Without this pointer a reader could not find the raw directory, as it is not linked in any
    // other way here.
    builder.addIfdPointers(ifd0, 0x014A, {raw});
    builder.addBytes(ifd0, 0xC612, tiff::byteType, 4, {1, 4, 0, 0});
    builder.addAscii(ifd0, 0xC614, "Kestrane Test Sensor");
    // An identity-like colour matrix (XYZ to camera), as signed rationals.
    std::vector<std::uint8_t> matrix;
    const int values[9] = {10000, 0, 0, 0, 10000, 0, 0, 0, 10000};
    for (int v : values) {
        // Each matrix entry is a numerator followed by a denominator of 10000, both low byte first
        // to match the builder's little-endian file. The diagonal is thus 10000/10000 = 1, and
        // 10000 is written as the bytes 10 27 00 00 in hexadecimal.
        for (std::uint32_t part : {std::uint32_t(v), std::uint32_t(10000)})
            for (int i = 0; i < 4; ++i)
                matrix.push_back(std::uint8_t(part >> (8 * i)));
    }
    builder.addBytes(ifd0, 0xC621, tiff::srationalType, 9, matrix);
    builder.addRational(ifd0, 0xC628, {{1, 1}, {1, 1}, {1, 1}});

    builder.addLong(raw, 0x00FE, {0});
    builder.addLong(raw, 0x0100, {std::uint32_t(width)});
    builder.addLong(raw, 0x0101, {std::uint32_t(height)});
    builder.addShort(raw, 0x0102, {16});
    builder.addShort(raw, 0x0103, {std::uint16_t(stripped ? 7 : 1)});
    builder.addShort(raw, 0x0106, {32803});
    // Tiled and stripped layouts use different tags for position and size, so just one set is
    // written. The compression value above has to agree with this choice: 7 with the tile, 1 with
    // the plain strip.
    if (stripped) {
        // One lossless-JPEG tile entry for the whole sensor, as a stripping tool leaves it.
        builder.addLong(raw, 0x0142, {256});
        builder.addLong(raw, 0x0143, {240});
        builder.addBlobOffset(raw, 0x0144, rawBlob);
        builder.addLong(raw, 0x0145, {std::uint32_t(builder.blobSize(rawBlob))});
    } else {
        builder.addBlobOffset(raw, 0x0111, rawBlob);
        builder.addLong(raw, 0x0116, {std::uint32_t(height)});
        builder.addLong(raw, 0x0117, {std::uint32_t(builder.blobSize(rawBlob))});
    }
    builder.addShort(raw, 0x0115, {1});
    builder.addShort(raw, 0x828D, {2, 2});
    // The 2 x 2 colour pattern, red, green, green, blue, as declared for the mosaic written above.
    builder.addBytes(raw, 0x828E, tiff::byteType, 4, {0, 1, 1, 2});
    builder.addLong(raw, 0xC61D, {4095});
    return builder.build();
}

} // namespace

std::vector<std::uint8_t> makeDng(int width, int height, const QImage& thumbnail, int orientation,
                                  bool rawDirectoryLast)
{
    return dngFile(width, height, thumbnail, orientation, rawDirectoryLast, false);
}

// Uses upright orientation and the default directory placement, so the missing raw data is the one
// difference from a plain makeDng call.
std::vector<std::uint8_t> makeStrippedDng(int width, int height, const QImage& thumbnail)
{
    return dngFile(width, height, thumbnail, 1, false, true);
}

std::vector<std::uint8_t> withJpegFrameSize(std::vector<std::uint8_t> jpeg, std::uint16_t width, std::uint16_t height)
{
    // Starts after the two-byte start marker and patches the first baseline or progressive frame
    // header found. The bound keeps the last byte written, i + 8, inside the data, and a stream
    // too short for that ends in the exception.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // After the marker come a two-byte length and one byte of precision, so the height
            // lies at offset 5 and the width at 7. For 6000 x 4000 the bytes become 0F A0 17 70.
            append16be(jpeg, i + 5, height);
            append16be(jpeg, i + 7, width);
            return jpeg;
        }
    }
    throw std::runtime_error("no frame header");
}

std::vector<std::uint8_t> withPngSize(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height)
{
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ...; CRC over type and data.
    if (png.size() < 33)
        throw std::runtime_error("no PNG header");
    put32be(png, 16, width);
    put32be(png, 20, height);
    // Must follow the two size writes, because the checksum covers them. It runs over 17 bytes
    // from offset 12, the 4 of the type and 13 of data, and is stored right behind them at 12 + 17
    // = 29. The length check above makes sure all 33 bytes exist.
    put32be(png, 29, crc32(png.data() + 12, 17));
    return png;
}

} // namespace kestrane::testing
