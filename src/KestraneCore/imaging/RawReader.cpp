// Raw files other than the NEF road (DNG, ARW, CR2, CR3, NRW, NEF without a
// usable embedded JPEG). Opening needs no LibRaw: the properties come from
// Exiv2, which reads TIFF-structured raws and CR3 boxes whether or not LibRaw
// can decode the raw data. LibRaw is asked only for the carried thumbnail and
// for a rendering, each time on a fresh instance, and its word is checked:
// it can report success on a truncated file.
#include "imaging/ImagingSupport.h"

#include <libraw/libraw.h>

#include <memory>

namespace kestrane::imaging {

namespace {

// The metadata of a raw file lies near its start; the pixel data, often tens of
// megabytes, need not be read to show the properties.
constexpr std::int64_t metadataPrefixBytes = std::int64_t(1) << 20;
// Full-size JPEG previews of high-resolution cameras stay below this.
constexpr std::int64_t maxThumbnailBytes = std::int64_t(64) << 20;

// A buffer stream that counts the bytes LibRaw asked for beyond the end of the
// file: LibRaw fills what is missing with zeros and reports success.
class CountingStream final : public LibRaw_buffer_datastream {
public:
    explicit CountingStream(const QByteArray& bytes)
        : LibRaw_buffer_datastream(const_cast<char*>(bytes.constData()), std::size_t(bytes.size()))
    {
    }
    int read(void* buffer, size_t size, size_t count) override
    {
        const int got = LibRaw_buffer_datastream::read(buffer, size, count);
        if (got >= 0 && std::size_t(got) < count)
            m_missing += std::int64_t(size) * std::int64_t(count - std::size_t(got));
        return got;
    }
    int get_char() override
    {
        const int c = LibRaw_buffer_datastream::get_char();
        if (c < 0)
            ++m_missing;
        return c;
    }
    void resetMissing() { m_missing = 0; }
    // A decoder may look a few bytes past the last one; a truncated file lacks far more.
    bool lacksData() const { return m_missing > 1024; }

private:
    std::int64_t m_missing = 0;
};

// LibRaw on a counting stream, with its messages silenced and its memory capped.
class CheckedLibRaw : public LibRaw {
public:
    CheckedLibRaw() : LibRaw(LIBRAW_OPTIONS_NONE)
    {
        set_dataerror_handler([](void* self, const char*, const int) { ++static_cast<CheckedLibRaw*>(self)->m_errors; },
                              this);
        set_memerror_handler([](void*, const char*, const char*) {}, nullptr);
        imgdata.params.max_raw_memory_mb = guard::librawMemoryMiB;
    }
    std::int64_t dataOffset() const { return libraw_internal_data.unpacker_data.data_offset; }
    bool sawDataError() { return m_errors > 0 || error_count() > 0; }

private:
    int m_errors = 0;
};

// The stream outlives the LibRaw instance that reads it.
struct LibRawSession {
    std::unique_ptr<CountingStream> stream;
    std::unique_ptr<CheckedLibRaw> raw;
    // Nothing was missing or damaged while LibRaw read the data since opening.
    bool intact() { return !stream->lacksData() && !raw->sawDataError(); }
};

struct ProcessedImageDeleter {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// LibRaw's flip code as an EXIF orientation.
std::optional<int> orientationFromFlip(int flip)
{
    switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return std::nullopt;
    }
}

QImage copyBitmap(const std::uint8_t* pixels, std::int64_t length, int width, int height, int colors)
{
    if ((colors != 3 && colors != 1) || !guard::withinDecodeBudget(width, height)
        || length != std::int64_t(width) * height * colors)
        return {};
    const QImage::Format format = colors == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    return QImage(pixels, width, height, width * colors, format).copy();
}

// LibRaw "develops" raw data that lies past the end of a file, or was stripped
// from it, into a flat black frame and calls it success. No real exposure is a
// single flat value after demosaicing.
bool uniform(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (line[x] != first)
                return false;
    }
    return true;
}

class RawReader final : public ReaderBase {
public:
    RawReader(std::shared_ptr<ByteSource> bytes, ImageProperties properties) : m_bytes(std::move(bytes))
    {
        setProperties(std::move(properties));
    }

    ImageFormat format() const override { return ImageFormat::raw; }

    QImage thumbnail(int maxPixelSize, Orientation orientation) override
    {
        QImage image = libRawThumbnail(maxPixelSize, orientation);
        if (!image.isNull())
            return image;
        // LibRaw cannot open every raw it is given (pruned or newer files, CR3s that
        // 0.20 refuses): the previews Exiv2 finds in the same file still serve.
        const QByteArray* bytes = m_bytes->all();
        if (!bytes)
            return {};
        for (const QByteArray& jpeg : jpegPreviews(*bytes, maxThumbnailBytes)) {
            image = decodeJpeg(reinterpret_cast<const std::uint8_t*>(jpeg.constData()), std::size_t(jpeg.size()),
                               maxPixelSize);
            if (!image.isNull())
                return finish(image, maxPixelSize, orientation, m_properties.orientation);
        }
        return {};
    }

    QImage render(int maxPixelSize, Orientation orientation) override
    {
        try {
            auto session = openLibRaw();
            if (!session)
                return {};
            CheckedLibRaw* raw = session->raw.get();
            const auto& sizes = raw->imgdata.sizes;
            if (!guard::withinDecodeBudget(sizes.raw_width, sizes.raw_height)
                || !guard::plausibleSize(sizes.raw_width, sizes.raw_height, m_bytes->size())
                || raw->dataOffset() <= 0 || raw->dataOffset() >= m_bytes->size())
                return {};
            auto& params = raw->imgdata.params;
            params.use_camera_wb = 1;
            params.output_bps = 8;
            params.user_flip = 0; // the orientation is applied below, like every other reader's
            params.half_size = std::max<int>(sizes.width, sizes.height) / 2 >= maxPixelSize ? 1 : 0;
            if (raw->unpack() != LIBRAW_SUCCESS || !session->intact() || raw->dcraw_process() != LIBRAW_SUCCESS
                || !session->intact())
                return {};
            int error = 0;
            std::unique_ptr<libraw_processed_image_t, ProcessedImageDeleter> processed(raw->dcraw_make_mem_image(&error));
            if (!processed || error != LIBRAW_SUCCESS || processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8)
                return {};
            const QImage image = copyBitmap(processed->data, processed->data_size, processed->width, processed->height,
                                            processed->colors);
            const QImage fitted = finish(image, maxPixelSize, orientation, fileOrientation(*raw));
            if (fitted.isNull() || uniform(fitted))
                return {};
            return fitted;
        } catch (...) {
            return {};
        }
    }

private:
    QImage libRawThumbnail(int maxPixelSize, Orientation orientation)
    {
        try {
            auto session = openLibRaw();
            if (!session)
                return {};
            CheckedLibRaw* raw = session->raw.get();
            if (!raw->thumbOK(maxThumbnailBytes) || raw->unpack_thumb() != LIBRAW_SUCCESS || !session->intact())
                return {};
            const libraw_thumbnail_t& thumb = raw->imgdata.thumbnail;
            if (!thumb.thumb || thumb.tlength == 0)
                return {};
            QImage image;
            if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG)
                image = decodeJpeg(reinterpret_cast<const std::uint8_t*>(thumb.thumb), thumb.tlength, maxPixelSize);
            else if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP)
                image = copyBitmap(reinterpret_cast<const std::uint8_t*>(thumb.thumb), thumb.tlength, thumb.twidth,
                                   thumb.theight, thumb.tcolors);
            return finish(image, maxPixelSize, orientation, fileOrientation(*raw));
        } catch (...) {
            return {};
        }
    }

    std::optional<LibRawSession> openLibRaw()
    {
        const QByteArray* bytes = m_bytes->all();
        if (!bytes)
            return std::nullopt;
        LibRawSession session{std::make_unique<CountingStream>(*bytes), std::make_unique<CheckedLibRaw>()};
        if (session.raw->open_datastream(session.stream.get()) != LIBRAW_SUCCESS)
            return std::nullopt;
        // Identification probes freely; only what is read from here on must be there.
        session.stream->resetMissing();
        return session;
    }

    std::optional<int> fileOrientation(const CheckedLibRaw& raw) const
    {
        if (m_properties.orientation)
            return m_properties.orientation;
        return orientationFromFlip(raw.imgdata.sizes.flip);
    }

    std::shared_ptr<ByteSource> m_bytes;
};

} // namespace

std::unique_ptr<ImageSource> openRaw(std::shared_ptr<ByteSource> source)
{
    // Metadata from the start of the file; the whole file only when that was not enough.
    ExifReading exif = readExif(source->prefix(metadataPrefixBytes), false);
    const bool complete = exif.parsed && exif.properties.pixelWidth && !exif.exifPointerUnresolved;
    if (!complete && source->size() > metadataPrefixBytes) {
        if (const QByteArray* bytes = source->all())
            exif = readExif(*bytes, false);
    }
    return std::make_unique<RawReader>(std::move(source), std::move(exif.properties));
}

} // namespace kestrane::imaging
