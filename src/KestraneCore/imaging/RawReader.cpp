// Raw files other than the NEF road (DNG, ARW, CR2, CR3, NRW, NEF without a
// usable embedded JPEG). Opening needs no LibRaw: the properties come from
// Exiv2, which reads TIFF-structured raws and CR3 boxes whether or not LibRaw
// can decode the raw data. LibRaw is asked only for the carried thumbnail and
// for a rendering, each time on a fresh instance, and its word is checked:
// it can report success on a truncated file.
#include "imaging/ImagingSupport.h"
#include "imaging/TiffDirectories.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace kestrane::imaging {

namespace {

// The metadata of a raw file lies near its start; the pixel data, often tens of
// megabytes, need not be read to show the properties. The first read is small
// (most raws keep every directory there); then the directories of a TIFF
// structure alone, wherever they lie; then a larger prefix, the whole file last.
constexpr std::int64_t firstMetadataBytes = std::int64_t(64) << 10;
constexpr std::int64_t metadataPrefixBytes = std::int64_t(1) << 20;
// Full-size JPEG previews of high-resolution cameras stay below this.
constexpr std::int64_t maxThumbnailBytes = std::int64_t(64) << 20;

// What LibRaw asked for beyond the end of the file, and how much it was given.
// LibRaw fills what is missing with zeros and reports success; some of its
// decoders stop at the first tile they cannot start and leave the rest of the
// raw buffer as it was allocated (uninitialised memory), again reporting success.
struct MissingBytes {
    std::int64_t missing = 0;
    bool soughtPastEnd = false;   // asked for a position the file does not reach
    std::int64_t delivered = 0;   // bytes handed to LibRaw
    void restart() { *this = {}; }
    // A decoder may look a few bytes past the last one; a truncated file lacks far more.
    bool lacksData() const { return missing > 1024 || soughtPastEnd; }
    // No photo codec packs more pixels into one byte than the guard allows: a
    // decoder that read less than that for the whole picture stopped early.
    bool readEnoughFor(std::int64_t pixels) const { return delivered * guard::maxPixelsPerFileByte >= pixels; }
};

// A buffer stream over the whole file, for a full rendering (the raw data is read anyway).
class CountingStream final : public LibRaw_buffer_datastream, public MissingBytes {
public:
    explicit CountingStream(const QByteArray& bytes)
        : LibRaw_buffer_datastream(const_cast<char*>(bytes.constData()), std::size_t(bytes.size())),
          m_size(bytes.size())
    {
    }
    int read(void* buffer, size_t size, size_t count) override
    {
        const int got = LibRaw_buffer_datastream::read(buffer, size, count);
        if (got >= 0) {
            delivered += std::int64_t(size) * got;
            if (std::size_t(got) < count)
                missing += std::int64_t(size) * std::int64_t(count - std::size_t(got));
        }
        return got;
    }
    int get_char() override
    {
        const int c = LibRaw_buffer_datastream::get_char();
        if (c < 0)
            ++missing;
        else
            ++delivered;
        return c;
    }
    int seek(INT64 offset, int whence) override
    {
        const std::int64_t base = whence == SEEK_CUR ? tell() : whence == SEEK_END ? m_size : 0;
        if (offset > 0 && base + offset > m_size)
            soughtPastEnd = true;
        return LibRaw_buffer_datastream::seek(offset, whence);
    }
    // libjpeg reads from the buffer itself, from here to the end at most.
    int jpeg_src(void* jpegData) override
    {
        delivered += std::max<std::int64_t>(0, m_size - tell());
        return LibRaw_buffer_datastream::jpeg_src(jpegData);
    }

private:
    const std::int64_t m_size;
};

// A stream that reads the file where LibRaw looks, so that a thumbnail reads the
// directories and the thumbnail's own bytes, never the raw data around them.
// The byte source serves LibRaw's many small reads from pages it keeps; large
// reads go straight into LibRaw's buffer.
class SourceStream final : public LibRaw_abstract_datastream, public MissingBytes {
public:
    explicit SourceStream(ByteSource& source) : m_source(source), m_size(source.size()) {}

    int valid() override { return 1; }
    int read(void* buffer, size_t size, size_t count) override
    {
        if (size == 0 || count == 0)
            return 0;
        const std::int64_t wanted = std::int64_t(size) * std::int64_t(count);
        const std::int64_t got = copy(static_cast<char*>(buffer), wanted);
        missing += wanted - got;
        return int((got + std::int64_t(size) - 1) / std::int64_t(size));
    }
    int seek(INT64 offset, int whence) override
    {
        std::int64_t base = 0;
        switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = m_position; break;
        case SEEK_END: base = m_size; break;
        default: return -1;
        }
        if (offset > 0 && base + offset > m_size)
            soughtPastEnd = true;
        m_position = std::clamp<std::int64_t>(base + offset, 0, m_size);
        return 0;
    }
    INT64 tell() override { return m_position; }
    INT64 size() override { return m_size; }
    int get_char() override
    {
        unsigned char c = 0;
        if (copy(reinterpret_cast<char*>(&c), 1) != 1) {
            ++missing;
            return -1;
        }
        return c;
    }
    char* gets(char* line, int room) override
    {
        if (room <= 0 || m_position >= m_size)
            return nullptr;
        int length = 0;
        while (length < room - 1) {
            const int c = get_char();
            if (c < 0)
                break;
            line[length++] = char(c);
            if (c == '\n')
                break;
        }
        line[length] = '\0';
        return length > 0 ? line : nullptr;
    }
    int scanf_one(const char* format, void* value) override
    {
        // As LibRaw's buffer stream: scan a short window, then step over the token.
        char window[32] = {};
        const std::int64_t start = m_position;
        const std::int64_t got = copy(window, sizeof window - 1);
        m_position = start;
        if (got <= 0)
            return 0;
        const int scanned = std::sscanf(window, format, value);
        if (scanned > 0) {
            int stepped = 0;
            while (m_position < m_size) {
                ++m_position;
                ++stepped;
                const std::int64_t at = m_position - start;
                const char c = at < got ? window[at] : '\0';
                if (c == '\0' || c == ' ' || c == '\t' || c == '\n' || stepped > 24)
                    break;
            }
        }
        return scanned;
    }
    int eof() override { return m_position >= m_size; }
    void* make_jas_stream() override { return nullptr; }

private:
    // Copies up to `wanted` bytes from the position on; the count copied.
    std::int64_t copy(char* out, std::int64_t wanted)
    {
        const std::int64_t got = m_source.readAt(m_position, wanted, out);
        if (got <= 0)
            return 0;
        m_position += got;
        delivered += got;
        return got;
    }

    ByteSource& m_source;
    const std::int64_t m_size;
    std::int64_t m_position = 0;
};

// Whether `count` spans, the i-th at offsetOf(i) and bytesOf(i) bytes long, all
// lie within a file of `fileSize` bytes, and how many bytes they hold together.
template <typename OffsetOf, typename BytesOf>
std::optional<std::int64_t> spansWithin(std::int64_t fileSize, std::int64_t count, OffsetOf offsetOf, BytesOf bytesOf)
{
    std::int64_t total = 0;
    for (std::int64_t span = 0; span < count; ++span) {
        const std::int64_t offset = offsetOf(span);
        const std::int64_t bytes = bytesOf(span);
        if (offset + bytes > fileSize)
            return std::nullopt;
        total += bytes;
    }
    return total;
}

// The tile tables of a DNG: `count` 32-bit offsets at `offsetsAt` and as many
// byte counts at `countsAt`, in the file's byte order. The bytes of all tiles
// when every tile lies in the file.
std::optional<std::int64_t> tileBytes(const QByteArray& file, std::int64_t offsetsAt, std::int64_t countsAt,
                                      std::int64_t count)
{
    const std::int64_t size = file.size();
    if (size < 2 || count <= 0 || offsetsAt < 0 || countsAt < 0 || offsetsAt + 4 * count > size
        || countsAt + 4 * count > size)
        return std::nullopt;
    const bool bigEndian = file[0] == 'M';
    const auto word = [&](std::int64_t at) -> std::int64_t {
        const auto* p = reinterpret_cast<const std::uint8_t*>(file.constData() + at);
        return bigEndian ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
                         : (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    };
    return spansWithin(size, count, [&](std::int64_t tile) { return word(offsetsAt + 4 * tile); },
                       [&](std::int64_t tile) { return word(countsAt + 4 * tile); });
}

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

    // Whether the raw data that identification found lies within the file and is
    // long enough for the picture, checked before LibRaw is asked to decode it:
    // a decoder that meets a stripped or cut tile stops there and reports success
    // over a buffer it never filled, so nothing afterwards can tell.
    bool declaredDataFits(const QByteArray& file) const
    {
        const auto& unpacker = libraw_internal_data.unpacker_data;
        const std::int64_t size = file.size();
        const std::int64_t pixels = std::int64_t(imgdata.sizes.raw_width) * imgdata.sizes.raw_height;
        const auto enoughFor = [&](std::int64_t bytes) { return bytes * guard::maxPixelsPerFileByte >= pixels; };
        const bool tiled = unpacker.tile_width > 0 && unpacker.tile_width < unsigned(INT_MAX)
            && unpacker.tile_length > 0 && unpacker.tile_length < unsigned(INT_MAX);
        if (tiled) {
            // Only a DNG's tiles are known here: offsets at data_offset, byte counts
            // where data_size points (LibRaw keeps both tables' positions).
            if (!imgdata.idata.dng_version)
                return true;
            const std::int64_t across = (imgdata.sizes.raw_width + unpacker.tile_width - 1) / unpacker.tile_width;
            const std::int64_t down = (imgdata.sizes.raw_height + unpacker.tile_length - 1) / unpacker.tile_length;
            const auto bytes = tileBytes(file, unpacker.data_offset, unpacker.data_size, across * down);
            return bytes && enoughFor(*bytes);
        }
        for (unsigned i = 0; i < libraw_internal_data.identify_data.tiff_nifds && i < LIBRAW_IFD_MAXCOUNT; ++i) {
            const tiff_ifd_t& ifd = tiff_ifd[i];
            if (ifd.offset != unpacker.data_offset || ifd.strip_offsets_count <= 1)
                continue;
            // Several strips: each must lie in the file, and all of them hold the picture.
            if (!ifd.strip_offsets || !ifd.strip_byte_counts || ifd.strip_byte_counts_count != ifd.strip_offsets_count)
                return false;
            const auto bytes = spansWithin(
                size, ifd.strip_offsets_count,
                [&](std::int64_t strip) { return std::int64_t(std::uint32_t(ifd.strip_offsets[strip])); },
                [&](std::int64_t strip) { return std::int64_t(std::uint32_t(ifd.strip_byte_counts[strip])); });
            return bytes && enoughFor(*bytes);
        }
        // One block of data_size bytes at data_offset (0: the format does not say).
        if (unpacker.data_size == 0)
            return true;
        return unpacker.data_offset + std::int64_t(unpacker.data_size) <= size && enoughFor(unpacker.data_size);
    }

private:
    int m_errors = 0;
};

// The stream outlives the LibRaw instance that reads it.
struct LibRawSession {
    std::unique_ptr<LibRaw_abstract_datastream> stream;
    MissingBytes* missing; // the stream's count
    std::unique_ptr<CheckedLibRaw> raw;
    // Nothing was missing or damaged while LibRaw read the data since opening.
    bool intact() { return !missing->lacksData() && !raw->sawDataError(); }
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
            auto session = openLibRaw(true);
            if (!session)
                return {};
            CheckedLibRaw* raw = session->raw.get();
            const auto& sizes = raw->imgdata.sizes;
            if (!guard::withinDecodeBudget(sizes.raw_width, sizes.raw_height)
                || !guard::plausibleSize(sizes.raw_width, sizes.raw_height, m_bytes->size())
                || raw->dataOffset() <= 0 || raw->dataOffset() >= m_bytes->size()
                || !raw->declaredDataFits(*m_bytes->all()))
                return {};
            auto& params = raw->imgdata.params;
            params.use_camera_wb = 1;
            params.output_bps = 8;
            params.user_flip = 0; // the orientation is applied below, like every other reader's
            params.half_size = std::max<int>(sizes.width, sizes.height) / 2 >= maxPixelSize ? 1 : 0;
            if (raw->unpack() != LIBRAW_SUCCESS || !session->intact()
                || !session->missing->readEnoughFor(std::int64_t(sizes.raw_width) * sizes.raw_height)
                || raw->dcraw_process() != LIBRAW_SUCCESS || !session->intact())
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
            auto session = openLibRaw(false);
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

    // `wholeFile`: a rendering reads the raw data anyway, from memory; a thumbnail
    // reads only where LibRaw looks.
    std::optional<LibRawSession> openLibRaw(bool wholeFile)
    {
        LibRawSession session;
        if (wholeFile) {
            const QByteArray* bytes = m_bytes->all();
            if (!bytes)
                return std::nullopt;
            auto stream = std::make_unique<CountingStream>(*bytes);
            session.missing = stream.get();
            session.stream = std::move(stream);
        } else {
            auto stream = std::make_unique<SourceStream>(*m_bytes);
            session.missing = stream.get();
            session.stream = std::move(stream);
        }
        session.raw = std::make_unique<CheckedLibRaw>();
        if (session.raw->open_datastream(session.stream.get()) != LIBRAW_SUCCESS)
            return std::nullopt;
        // Identification probes freely; only what is read from here on must be there.
        session.missing->restart();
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
    // Metadata from the start of the file, read in growing steps; the whole file only
    // when neither the directories nor a megabyte were enough.
    const auto complete = [](const ExifReading& reading) {
        return reading.parsed && reading.properties.pixelWidth && !reading.exifPointerUnresolved
               && !reading.mainImageUnresolved;
    };
    const QByteArray first = source->prefix(firstMetadataBytes);
    ExifReading exif = readExif(first, false);
    if (!complete(exif) && source->size() > firstMetadataBytes) {
        // A TIFF structure with a directory further on: its directories alone.
        const QByteArray directories = tiffDirectoriesOnly(*source, first);
        if (!directories.isEmpty())
            exif = readExif(directories, false);
    }
    if (!complete(exif) && source->size() > firstMetadataBytes)
        exif = readExif(source->prefix(metadataPrefixBytes), false);
    if (!complete(exif) && source->size() > metadataPrefixBytes) {
        if (const QByteArray* bytes = source->all())
            exif = readExif(*bytes, false);
    }
    return std::make_unique<RawReader>(std::move(source), std::move(exif.properties));
}

} // namespace kestrane::imaging
