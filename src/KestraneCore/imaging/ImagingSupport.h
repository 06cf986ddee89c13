// Shared pieces of the image readers: the byte source, the size guard, the
// one orientation mapping, scaling, the JPEG decode and the Exiv2 property
// reading. Internal to imaging/.
//
// Thread-safety: free functions are reentrant; a ByteSource belongs to the one
// source that owns it.
#pragma once

#include "imaging/ImageSource.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kestrane::imaging {

// The bytes of a file or of a buffer. A file is read lazily and bounded: the
// readers that need only the metadata of a large raw file take a prefix.
class ByteSource {
public:
    static std::shared_ptr<ByteSource> memory(QByteArray bytes);
    static std::shared_ptr<ByteSource> file(platform::UniqueFd fd, std::int64_t size, platform::FileSystem& fs);

    std::int64_t size() const { return m_size; }
    // Up to `count` bytes from the start; fewer when the source is shorter,
    // empty when reading fails.
    QByteArray prefix(std::int64_t count);
    // Every byte; null when reading fails. Reads the file at most once.
    const QByteArray* all();
    // Up to `count` bytes at `offset` into `out`: the count copied, fewer at the
    // end of the source, -1 when reading fails. Served from memory when an
    // earlier prefix or all() holds them; a large read reads only its bytes, a
    // small one the aligned pages around them, kept for the next small read.
    std::int64_t readAt(std::int64_t offset, std::int64_t count, char* out);

private:
    // Directories and their values are read a few bytes at a time, first by the
    // metadata walk and then again by LibRaw: pages keep them from being read
    // from the file twice, or a block at a time around each.
    static constexpr std::int64_t pageBytes = 512;
    static constexpr std::size_t maxPages = 4096; // 2 MiB

    ByteSource() = default;
    QByteArray readRange(std::int64_t count);
    std::int64_t preadFully(std::int64_t offset, std::int64_t count, char* out);
    std::int64_t readThroughPages(std::int64_t offset, std::int64_t count, char* out);

    platform::FileSystem* m_fs = nullptr;
    platform::UniqueFd m_fd;
    std::int64_t m_size = 0;
    QByteArray m_all;
    bool m_haveAll = false;
    bool m_failed = false;
    QByteArray m_prefix; // the longest prefix read so far: a longer one reads only the rest
    std::map<std::int64_t, QByteArray> m_pages; // by page index; the last page of the file may be short
};

// Distrust declared sizes before allocating anything for them.
namespace guard {
inline constexpr std::int64_t maxFileBytes = std::int64_t(1) << 30;  // 1 GiB
inline constexpr std::int64_t maxDimension = 65535;
inline constexpr std::int64_t maxDecodedPixels = 120'000'000;        // one decoded image
// No photo codec packs more pixels than this into one byte of file.
inline constexpr std::int64_t maxPixelsPerFileByte = 1024;
inline constexpr unsigned librawMemoryMiB = 2048;
inline constexpr std::int64_t maxMetadataBytes = std::int64_t(16) << 20; // an EXIF block, a thumbnail

// Declared width and height are positive, within the dimension limit and
// plausible for a file of `fileBytes` bytes.
bool plausibleSize(std::int64_t width, std::int64_t height, std::int64_t fileBytes);
// An image of this size may be decoded into memory.
bool withinDecodeBudget(std::int64_t width, std::int64_t height);
} // namespace guard

// The one mapping of EXIF/TIFF orientation values (1...8) to pixels; any other
// value leaves the image as it is.
QImage applyOrientation(const QImage& image, int orientation);

// The size of a `width` x `height` picture scaled down (never up) so that its
// longer side is at most `maxPixelSize`; sides rounded to the nearest pixel.
QSize fittedSize(int width, int height, int maxPixelSize);

// Scales down (never up) so that the longer side is at most `maxPixelSize`,
// with Qt's area-averaging smooth filter.
QImage fitWithin(const QImage& image, int maxPixelSize);

// fitWithin, then the orientation when asked for and known.
QImage finish(const QImage& image, int maxPixelSize, Orientation orientation, std::optional<int> fileOrientation);

// A baseline or progressive JPEG stream decoded at the smallest DCT scale whose
// longer side is still >= `maxPixelSize` (or at full size), then scaled to fit.
// Pixels as stored. Null on any error, a truncated stream included.
QImage decodeJpeg(const std::uint8_t* data, std::size_t size, int maxPixelSize);
// The stream's width and height from its header, when it parses.
std::optional<std::pair<int, int>> jpegSize(const std::uint8_t* data, std::size_t size);

// Exiv2's reading of a whole file held in memory.
struct ExifReading {
    ImageProperties properties;
    QByteArray thumbnail;          // the EXIF IFD1 JPEG, when asked for and present
    bool parsed = false;           // Exiv2 recognised and read the container
    bool exifPointerUnresolved = false; // IFD0 points to an EXIF IFD that was not read
    // IFD0 is marked as a reduced image and no directory read is marked as the
    // main one: the pixel size is the preview's, the main image's directory
    // lies in bytes that were not read.
    bool mainImageUnresolved = false;
};
ExifReading readExif(const QByteArray& bytes, bool wantThumbnail);
// The JPEG previews that Exiv2 finds in a file (raw makernote previews, CR3
// boxes), largest first, each at most `maxBytes` long.
std::vector<QByteArray> jpegPreviews(const QByteArray& bytes, std::int64_t maxBytes);
// Properties from a bare TIFF-structured EXIF block (as HEIF carries it).
ImageProperties readExifBlock(const std::uint8_t* data, std::size_t size);

// Readers: each takes the bytes and answers with a source, or nothing when the
// bytes are not its format after all.
std::unique_ptr<ImageSource> openJpeg(std::shared_ptr<ByteSource> bytes);
std::unique_ptr<ImageSource> openHeif(std::shared_ptr<ByteSource> bytes);
std::unique_ptr<ImageSource> openRaw(std::shared_ptr<ByteSource> bytes);
std::unique_ptr<ImageSource> openTiff(std::shared_ptr<ByteSource> bytes);
std::unique_ptr<ImageSource> openPng(std::shared_ptr<ByteSource> bytes);

// Helper for the readers, which derive from ImageSource.
class ReaderBase : public ImageSource {
protected:
    void setProperties(ImageProperties properties) { m_properties = std::move(properties); }
};

} // namespace kestrane::imaging
