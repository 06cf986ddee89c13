/*
 * Supplies what the format readers share: cached byte access, size limits, scaling and turning of
 * pixels, JPEG decoding through TurboJPEG and metadata reading through Exiv2. A ByteSource answers
 * from its prefix, from cached pages or by direct reads until all() loads the whole file; after
 * that, memory serves every request. JPEG decoding reads the header, checks it against the guard,
 * lets the decoder shrink the picture as far as it can and scales the rest. The Exiv2 functions
 * catch what the library throws and return what they had gathered until then.
 */
#include "imaging/ImagingSupport.h"

#include <QTransform>

#include <exiv2/exiv2.hpp>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrane::imaging {

// ---------------------------------------------------------------- ByteSource

std::shared_ptr<ByteSource> ByteSource::memory(QByteArray bytes)
{
    std::shared_ptr<ByteSource> source(new ByteSource);
    // The size has to be taken before the next line moves the bytes away.
    source->m_size = bytes.size();
    source->m_all = std::move(bytes);
    source->m_haveAll = true;
    return source;
}

std::shared_ptr<ByteSource> ByteSource::file(platform::UniqueFd fd, std::int64_t size, platform::FileSystem& fs)
{
    std::shared_ptr<ByteSource> source(new ByteSource);
    // Only the address is kept, so the file system must outlive the source.
    source->m_fs = &fs;
    source->m_fd = std::move(fd);
    source->m_size = size;
    return source;
}

// Returns the number of bytes read, which is below count only when the file ends early, or -1 on
// an error. Bytes that arrived before an error are not reported.
std::int64_t ByteSource::preadFully(std::int64_t offset, std::int64_t count, char* out)
{
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t got = m_fs->pread(m_fd.get(), out + done, static_cast<size_t>(count - done),
                                        static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break; // the file shrank since it was measured: what is there is all there is
        done += got;
    }
    return done;
}

QByteArray ByteSource::readRange(std::int64_t count)
{
    QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
    // Bytes already in the prefix are copied, and the file is read only from there on. With a
    // 64-byte prefix and a count of 1000, the read covers 936 bytes from offset 64.
    const std::int64_t kept = std::min<std::int64_t>(m_prefix.size(), count);
    std::memcpy(bytes.data(), m_prefix.constData(), static_cast<size_t>(kept));
    const std::int64_t got = preadFully(kept, count - kept, bytes.data() + kept);
    if (got < 0)
        return {};
    // The buffer was allocated uninitialized, so the part that a shrunken file left unfilled must
    // be cut off.
    bytes.truncate(static_cast<qsizetype>(kept + got));
    return bytes;
}

QByteArray ByteSource::prefix(std::int64_t count)
{
    count = std::clamp<std::int64_t>(count, 0, m_size);
    if (m_haveAll)
        return m_all.left(static_cast<qsizetype>(count));
    if (m_failed)
        return {};
    if (count <= m_prefix.size())
        return m_prefix.left(static_cast<qsizetype>(count));
    // A failed read here gives an empty result but does not set m_failed, so a later call may try
    // again.
    QByteArray bytes = readRange(count);
    if (bytes.size() > m_prefix.size())
        m_prefix = bytes;
    return bytes;
}

const QByteArray* ByteSource::all()
{
    if (!m_haveAll && !m_failed) {
        m_all = readRange(m_size);
        // A null array is how readRange reports a read error. The failure is remembered, so later
        // calls to all() return null without reading again.
        if (m_all.isNull() && m_size > 0) {
            m_failed = true;
        } else {
            // The whole content now answers every request, which makes the prefix and the pages
            // redundant. If the file shrank, m_all is shorter than m_size, and readers of m_all
            // must allow for that.
            m_haveAll = true;
            m_prefix = QByteArray();
            m_pages.clear();
        }
    }
    // The pointer refers to a member, so it is valid only while this source lives.
    return m_haveAll ? &m_all : nullptr;
}

std::int64_t ByteSource::readAt(std::int64_t offset, std::int64_t count, char* out)
{
    // A bad argument gives -1, while a read at or past the end gives 0. A request that crosses the
    // end is shortened to what remains.
    if (offset < 0 || count < 0)
        return -1;
    if (offset >= m_size || count == 0)
        return 0;
    count = std::min(count, m_size - offset);
    if (m_haveAll) {
        // Measured against m_all rather than m_size, since a file that shrank leaves fewer bytes
        // in memory than were announced.
        const std::int64_t held = std::clamp<std::int64_t>(m_all.size() - offset, 0, count);
        std::memcpy(out, m_all.constData() + offset, static_cast<size_t>(held));
        return held;
    }
    // What the prefix holds comes from memory; only the rest is read.
    const std::int64_t held = std::clamp<std::int64_t>(m_prefix.size() - offset, 0, count);
    if (held > 0)
        std::memcpy(out, m_prefix.constData() + offset, static_cast<size_t>(held));
    if (held == count)
        return count;
    // Bytes copied from the prefix still count as a short read; -1 is returned only when there is
    // nothing to hand over.
    if (m_failed || !m_fs)
        return held > 0 ? held : -1;
    const std::int64_t rest = count - held;
    // Requests of four pages or more go straight to the caller's buffer, so that one long read
    // does not push the small, often reused pages out of the cache.
    const std::int64_t got = rest >= 4 * pageBytes ? preadFully(offset + held, rest, out + held)
                                                   : readThroughPages(offset + held, rest, out + held);
    if (got < 0)
        return held > 0 ? held : -1;
    return held + got;
}

std::int64_t ByteSource::readThroughPages(std::int64_t offset, std::int64_t count, char* out)
{
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t at = offset + done;
        const std::int64_t index = at / pageBytes;
        const std::int64_t pageStart = index * pageBytes;
        auto page = m_pages.find(index);
        if (page == m_pages.end()) {
            // The cache is emptied as a whole when full. This keeps memory bounded without
            // tracking which page was used last.
            if (m_pages.size() >= maxPages)
                m_pages.clear();
            // The last page is cut to the end of the file: with m_size at two and a half pages,
            // page 2 gets half a page.
            QByteArray bytes(static_cast<qsizetype>(std::min(pageBytes, m_size - pageStart)), Qt::Uninitialized);
            const std::int64_t got = preadFully(pageStart, bytes.size(), bytes.data());
            // Bytes copied from earlier pages are still reported; the error shows as -1 only if
            // the first page fails. A failed page is not cached, so it can be read again.
            if (got < 0)
                return done > 0 ? done : -1;
            bytes.truncate(static_cast<qsizetype>(got));
            page = m_pages.emplace(index, std::move(bytes)).first;
        }
        // What the page holds from the wanted position on. This is zero or negative when a short
        // page ends before that position.
        const std::int64_t held = page->second.size() - (at - pageStart);
        if (held <= 0)
            break; // the file shrank since it was measured
        const std::int64_t n = std::min(held, count - done);
        std::memcpy(out + done, page->second.constData() + (at - pageStart), static_cast<size_t>(n));
        done += n;
    }
    return done;
}

// ---------------------------------------------------------------- guard

bool guard::plausibleSize(std::int64_t width, std::int64_t height, std::int64_t fileBytes)
{
    // The sides are bounded before they are multiplied below, so the product stays small enough
    // for 64 bits.
    if (width <= 0 || height <= 0 || width > maxDimension || height > maxDimension)
        return false;
    // The pixel count may grow only in proportion to the file, so a tiny file cannot claim a huge
    // picture. A size of zero or less counts as one byte.
    return width * height <= std::max<std::int64_t>(fileBytes, 1) * maxPixelsPerFileByte;
}

bool guard::withinDecodeBudget(std::int64_t width, std::int64_t height)
{
    // Unlike plausibleSize, this limits the pixels really produced, whatever the file's length.
    // decodeJpeg therefore applies it to the scaled size.
    return width > 0 && height > 0 && width <= maxDimension && height <= maxDimension
        && width * height <= maxDecodedPixels;
}

// ---------------------------------------------------------------- pixels

QImage applyOrientation(const QImage& image, int orientation)
{
    // QTransform turns clockwise for positive angles, as the y axis points down. Values 5 to 8
    // swap width and height; 1 and unknown values leave the image as it is.
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(QTransform().rotate(180));
    case 4: return image.mirrored(false, true);
    case 5: return image.mirrored(true, false).transformed(QTransform().rotate(270)); // transpose
    case 6: return image.transformed(QTransform().rotate(90));
    case 7: return image.mirrored(true, false).transformed(QTransform().rotate(90)); // transverse
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

QSize fittedSize(int width, int height, int maxPixelSize)
{
    const int longSide = std::max(width, height);
    // A limit of zero or less means no limit, and a smaller image is never enlarged.
    if (maxPixelSize <= 0 || longSide <= maxPixelSize)
        return {width, height};
    const double factor = double(maxPixelSize) / longSide;
    // 6000x4000 with a limit of 1600 gives 1600x1067. The lower bound matters for extreme shapes:
    // 5000x1 with a limit of 100 would round to a height of 0, which would be an empty image.
    return {std::clamp(int(std::lround(width * factor)), 1, maxPixelSize),
            std::clamp(int(std::lround(height * factor)), 1, maxPixelSize)};
}

QImage fitWithin(const QImage& image, int maxPixelSize)
{
    if (image.isNull())
        return image;
    const QSize size = fittedSize(image.width(), image.height(), maxPixelSize);
    if (size == image.size())
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage finish(const QImage& image, int maxPixelSize, Orientation orientation, std::optional<int> fileOrientation)
{
    // Scaling comes first so that fewer pixels have to be turned. The order does not affect the
    // limit, because a turn swaps the sides but keeps the longer one's length.
    QImage fitted = fitWithin(image, maxPixelSize);
    if (orientation == Orientation::upright && fileOrientation)
        return applyOrientation(fitted, *fileOrientation);
    return fitted;
}

// ---------------------------------------------------------------- JPEG

namespace {

// One decompressor per thread: creating one per image costs more than a small
// decode. After a failure it is replaced: a handle that has seen an error can
// refuse the next, sound stream.
struct Decompressor {
    tjhandle value = tjInitDecompress();
    ~Decompressor()
    {
        if (value)
            tjDestroy(value);
    }
    // Destroys the old handle, so any copy a caller took before is dangling afterwards and must
    // not be used again.
    void reset()
    {
        if (value)
            tjDestroy(value);
        value = tjInitDecompress();
    }
};

Decompressor& threadDecompressor()
{
    thread_local Decompressor decompressor;
    return decompressor;
}

tjhandle decompressor() { return threadDecompressor().value; }

// A truncated file decodes "successfully" with grey filler; libjpeg says so only in a
// warning ("Premature end of JPEG file"). Other warnings are errors libjpeg recovers
// from inside a complete file ("Corrupt JPEG data: premature end of data segment"):
// the picture is whole, as other decoders show it.
bool acceptableWarning(tjhandle handle)
{
    // Only a warning leaves a usable picture; a fatal error is refused whatever its text. The
    // handle must still be the one that failed, since the code and the message are read from it.
    if (tjGetErrorCode(handle) != TJERR_WARNING)
        return false;
    const QByteArray text = QByteArray(tjGetErrorStr2(handle)).toLower();
    return !text.contains("premature end of jpeg file");
}

// Adobe-style (inverted) CMYK to RGB, the form cameras and editors write.
void cmykToRgb(const std::uint8_t* cmyk, int width, int height, QImage& out)
{
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = cmyk + std::size_t(y) * width * 4;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x, in += 4) {
            // Inverted values mean that 255 is no ink, so each colour is simply multiplied by K:
            // 200 with a K of 128 gives 200 * 128 / 255 = 100.
            const int k = in[3];
            line[x] = qRgb(in[0] * k / 255, in[1] * k / 255, in[2] * k / 255);
        }
    }
}

struct JpegHeader {
    int width = 0, height = 0, colorspace = 0;
};

std::optional<JpegHeader> readHeader(tjhandle handle, const std::uint8_t* data, std::size_t size)
{
    JpegHeader header;
    int subsampling = 0;
    if (!handle || size == 0
        || tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &header.width, &header.height,
                               &subsampling, &header.colorspace)
            != 0) {
        // This also covers a null handle, giving the next call on this thread a fresh attempt at
        // creating one.
        threadDecompressor().reset();
        return std::nullopt;
    }
    return header;
}

} // namespace

std::optional<std::pair<int, int>> jpegSize(const std::uint8_t* data, std::size_t size)
{
    const auto header = readHeader(decompressor(), data, size);
    if (!header)
        return std::nullopt;
    return std::pair{header->width, header->height};
}

QImage decodeJpeg(const std::uint8_t* data, std::size_t size, int maxPixelSize)
{
    // readHeader destroys this handle when it fails, so that path has to return without touching
    // it.
    tjhandle handle = decompressor();
    const auto header = readHeader(handle, data, size);
    if (!header)
        return {};
    const int width = header->width, height = header->height, colorspace = header->colorspace;
    if (!guard::plausibleSize(width, height, static_cast<std::int64_t>(size)))
        return {};

    // The smallest DCT scale whose longer side still reaches the wanted size.
    const int longSide = std::max(width, height);
    // Never more than the picture has, so a larger limit leads to a full-size decode rather than
    // an enlarged one.
    const int wanted = maxPixelSize > 0 ? std::min(maxPixelSize, longSide) : longSide;
    tjscalingfactor chosen{1, 1};
    int chosenSide = longSide;
    int factorCount = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
    for (int i = 0; factors && i < factorCount; ++i) {
        const tjscalingfactor f = factors[i];
        // Factors above 1 would enlarge the picture and are passed over.
        if (f.num > f.denom)
            continue;
        // TJSCALED rounds up. For a long side of 6000 and a wanted 1600, 1/4 gives 1500 and is too
        // small, while 3/8 gives 2250 and is taken if no smaller side fits.
        const int side = TJSCALED(longSide, f);
        if (side >= wanted && side < chosenSide) {
            chosen = f;
            chosenSide = side;
        }
    }
    const int scaledWidth = TJSCALED(width, chosen);
    const int scaledHeight = TJSCALED(height, chosen);
    // The budget applies to the scaled size, so a picture too large to decode in full can still
    // yield a preview.
    if (!guard::withinDecodeBudget(scaledWidth, scaledHeight))
        return {};

    QImage image(scaledWidth, scaledHeight, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // TurboJPEG does not convert these two colour spaces to RGB, so they are decoded as CMYK into
    // a separate buffer and converted afterwards.
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    std::vector<std::uint8_t> cmykPixels;
    unsigned char* target = image.bits();
    int pitch = static_cast<int>(image.bytesPerLine());
    if (cmyk) {
        cmykPixels.resize(std::size_t(scaledWidth) * scaledHeight * 4);
        target = cmykPixels.data();
        pitch = scaledWidth * 4;
    }
    if (tjDecompress2(handle, data, static_cast<unsigned long>(size), target, scaledWidth, pitch, scaledHeight,
                      cmyk ? TJPF_CMYK : TJPF_BGRX, 0)
        != 0) {
        // The verdict must come before the reset, which destroys the handle holding the message.
        // With an acceptable warning, the pixels already written are kept and decoding goes on.
        const bool acceptable = acceptableWarning(handle);
        threadDecompressor().reset();
        if (!acceptable)
            return {};
    }
    if (cmyk)
        cmykToRgb(cmykPixels.data(), scaledWidth, scaledHeight, image);
    // DCT scaling rounds each side up; the final size follows the original proportions.
    const QSize fitted = fittedSize(width, height, maxPixelSize);
    if (fitted == image.size())
        return image;
    return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// ---------------------------------------------------------------- Exiv2

namespace {

// The result points into exif and is valid only while that object lives unchanged. A tag without
// values counts as absent.
const Exiv2::Exifdatum* findTag(const Exiv2::ExifData& exif, const char* key)
{
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0)
        return nullptr;
    return &*it;
}

bool isNumber(Exiv2::TypeId type)
{
    switch (type) {
    case Exiv2::unsignedByte: case Exiv2::unsignedShort: case Exiv2::unsignedLong: case Exiv2::unsignedRational:
    case Exiv2::signedByte: case Exiv2::signedShort: case Exiv2::signedLong: case Exiv2::signedRational:
    case Exiv2::tiffFloat: case Exiv2::tiffDouble:
        return true;
    default:
        return false;
    }
}

std::optional<double> numberAt(const Exiv2::Exifdatum& datum, long index)
{
    // Text and undefined types give no number, nor does an index past the last value.
    if (!isNumber(datum.typeId()) || index >= datum.count())
        return std::nullopt;
    if (datum.typeId() == Exiv2::unsignedRational || datum.typeId() == Exiv2::signedRational) {
        const Exiv2::Rational r = datum.toRational(index);
        // A zero denominator would give infinity or NaN, so the value counts as missing.
        if (r.second == 0)
            return std::nullopt;
        // toRational returns signed parts, so large unsigned ones arrive negative. The cast
        // restores them: -1294967296 becomes 3000000000 again.
        if (datum.typeId() == Exiv2::unsignedRational)
            return double(std::uint32_t(r.first)) / double(std::uint32_t(r.second));
        return double(r.first) / double(r.second);
    }
    if (datum.typeId() == Exiv2::tiffFloat || datum.typeId() == Exiv2::tiffDouble)
        return double(datum.toFloat(index));
    return double(datum.toLong(index));
}

std::optional<QString> textOf(const Exiv2::Exifdatum* datum)
{
    if (!datum || datum->typeId() != Exiv2::asciiString)
        return std::nullopt;
    std::string text = datum->toString();
    // ASCII values may be padded with NUL bytes, so the text ends at the first one.
    const auto end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void fillProperties(const Exiv2::ExifData& exif, ImageProperties& properties)
{
    if (const auto* orientation = findTag(exif, "Exif.Image.Orientation")) {
        // Converting a double outside the range of int is undefined behaviour, hence the bound.
        // Values outside 1 to 8 pass through, and applyOrientation ignores them.
        if (auto value = numberAt(*orientation, 0); value && std::isfinite(*value)
            && std::abs(*value) < 1e9)
            properties.orientation = int(*value);
    }
    properties.model = textOf(findTag(exif, "Exif.Image.Model"));
    properties.lensModel = textOf(findTag(exif, "Exif.Photo.LensModel"));
    // findTag is not used here because it hides tags without values. Such a tag gives an empty
    // list, which is different from no list at all.
    auto isoIt = exif.findKey(Exiv2::ExifKey("Exif.Photo.ISOSpeedRatings"));
    if (isoIt != exif.end() && (isNumber(isoIt->typeId()) || isoIt->count() == 0)) {
        std::vector<double> ratings;
        for (long i = 0; i < isoIt->count(); ++i)
            if (auto value = numberAt(*isoIt, i))
                ratings.push_back(*value);
        properties.isoSpeedRatings = std::move(ratings);
    }
    if (const auto* fNumber = findTag(exif, "Exif.Photo.FNumber"))
        properties.fNumber = numberAt(*fNumber, 0);
    if (const auto* exposure = findTag(exif, "Exif.Photo.ExposureTime"))
        properties.exposureTime = numberAt(*exposure, 0);
}

bool exifPointerUnresolved(const Exiv2::ExifData& exif)
{
    // True when the main directory points to an Exif directory but no entry of that directory was
    // decoded, so missing Photo values may be present in the file after all.
    if (exif.findKey(Exiv2::ExifKey("Exif.Image.ExifTag")) == exif.end())
        return false;
    return std::none_of(exif.begin(), exif.end(), [](const Exiv2::Exifdatum& d) { return d.groupName() == "Photo"; });
}

bool mainImageUnresolved(const Exiv2::ExifData& exif)
{
    const auto subfileType = [](const Exiv2::Exifdatum& datum) -> std::optional<double> {
        return datum.tagName() == "NewSubfileType" ? numberAt(datum, 0) : std::nullopt;
    };
    const auto first = exif.findKey(Exiv2::ExifKey("Exif.Image.NewSubfileType"));
    // 0 marks a full picture; a missing or unreadable value is treated the same way. Only a first
    // directory that declares itself something else, such as a reduced copy, needs the search
    // below.
    if (first == exif.end() || subfileType(*first).value_or(0) == 0)
        return false;
    // An entry with 0 in any directory means the main image was found. An unreadable value is an
    // empty optional and never equals 0.0.
    return std::none_of(exif.begin(), exif.end(), [&](const Exiv2::Exifdatum& d) { return subfileType(d) == 0.0; });
}

// The file's metadata as Exiv2 reads it; throws as Exiv2 does, null when it
// recognises no container.
std::unique_ptr<Exiv2::Image> readMetadata(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    // Exiv2 reads from the caller's memory here, so bytes must outlive the returned image.
    auto opened = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                            static_cast<long>(bytes.size()));
    std::unique_ptr<Exiv2::Image> image(opened.release());
    if (image)
        image->readMetadata();
    return image;
}

} // namespace

ExifReading readExif(const QByteArray& bytes, bool wantThumbnail)
{
    ExifReading reading;
    try {
        auto image = readMetadata(bytes);
        if (!image)
            return reading;
        // Set only after readMetadata has succeeded, so false means that no container was
        // recognised or that reading it threw.
        reading.parsed = true;
        const Exiv2::ExifData& exif = image->exifData();
        fillProperties(exif, reading.properties);
        reading.exifPointerUnresolved = exifPointerUnresolved(exif);
        reading.mainImageUnresolved = mainImageUnresolved(exif);
        // The size is taken only as a pair, so the properties never hold one side without the
        // other.
        if (image->pixelWidth() > 0 && image->pixelHeight() > 0) {
            reading.properties.pixelWidth = image->pixelWidth();
            reading.properties.pixelHeight = image->pixelHeight();
        }
        if (wantThumbnail && !exif.empty()) {
            Exiv2::ExifThumbC thumb(exif);
            if (std::string(thumb.mimeType()) == "image/jpeg") {
                Exiv2::DataBuf data = thumb.copy();
                // DataBuf frees its memory at the end of this block, so the thumbnail is copied
                // into its own array. An empty or oversized one is left out.
                if (data.pData_ && data.size_ > 0 && data.size_ <= guard::maxMetadataBytes)
                    reading.thumbnail = QByteArray(reinterpret_cast<const char*>(data.pData_), data.size_);
            }
        }
    } catch (...) {
        // Exiv2 reports damaged metadata by throwing; what was read before stays.
    }
    return reading;
}

std::vector<QByteArray> jpegPreviews(const QByteArray& bytes, std::int64_t maxBytes)
{
    std::vector<QByteArray> previews;
    try {
        auto image = readMetadata(bytes);
        if (!image)
            return previews;
        Exiv2::PreviewManager manager(*image);
        Exiv2::PreviewPropertiesList list = manager.getPreviewProperties(); // smallest first
        // Walking backwards gives the largest previews first, and the list stops at four, so a
        // caller can take the first one that decodes.
        for (auto it = list.rbegin(); it != list.rend() && previews.size() < 4; ++it) {
            // The declared size is checked before getPreviewImage loads the data, so an oversized
            // preview costs no memory.
            if (it->mimeType_ != "image/jpeg" || it->size_ == 0 || std::int64_t(it->size_) > maxBytes)
                continue;
            const Exiv2::PreviewImage preview = manager.getPreviewImage(*it);
            if (preview.pData() && preview.size() > 0)
                previews.emplace_back(reinterpret_cast<const char*>(preview.pData()), qsizetype(preview.size()));
        }
    } catch (...) {
    }
    return previews;
}

ImageProperties readExifBlock(const std::uint8_t* data, std::size_t size)
{
    ImageProperties properties;
    // A TIFF header alone takes 8 bytes, so anything shorter cannot hold a directory. The upper
    // limit also keeps the cast to 32 bits below from losing anything.
    if (!data || size < 8 || size > std::size_t(guard::maxMetadataBytes))
        return properties;
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, data, static_cast<uint32_t>(size));
        // Sets no pixel size, as fillProperties reads none; the caller has to add it from the
        // container.
        fillProperties(exif, properties);
    } catch (...) {
    }
    return properties;
}

} // namespace kestrane::imaging
