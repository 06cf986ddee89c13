#include "scan/CaptureTime.h"

#include <exiv2/exiv2.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

// What is read first: room for the TIFF directories of every raw format and
// for the segments before the image data of a JPEG.
constexpr size_t prefixBytes = 256 * 1024;
// The most that is read when the start held no date (metadata written after
// the image data, as some TIFF and PNG writers do). Larger files keep theirs unread.
constexpr size_t wholeFileLimit = 64 * 1024 * 1024;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int number(std::string_view text, size_t from, size_t count)
{
    int value = 0;
    for (size_t i = from; i < from + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar
// (H. Hinnant's days_from_civil): plain arithmetic, no time zone, no C library
// normalisation that would turn 30 February into 1 March.
std::int64_t daysFromCivil(std::int64_t year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Fills `buffer` from offset `from` with up to `count` more bytes of `fd`
// (read at the same offset); gives the bytes the buffer then holds, or nothing
// when a read fails. A file that shrank since fstat gives fewer bytes.
std::optional<size_t> readInto(platform::FileSystem& fs, int fd, std::vector<Exiv2::byte>& buffer, size_t from,
                               size_t count)
{
    buffer.resize(from + count);
    size_t done = from;
    while (done < from + count) {
        const ssize_t n = fs.pread(fd, buffer.data() + done, from + count - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// The date of the EXIF DateTimeOriginal in an image held in memory. Every
// failure of Exiv2 stops here: an odd file is no reason to stop the others.
std::optional<double> dateInImage(const Exiv2::byte* data, size_t size, const Exiv2::ExifKey& key)
{
    if (size == 0)
        return std::nullopt;
    try {
        auto image = Exiv2::ImageFactory::open(data, static_cast<long>(size));
        if (!image.get())
            return std::nullopt;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto datum = exif.findKey(key);
        if (datum == exif.end() || datum->typeId() != Exiv2::asciiString)
            return std::nullopt;
        return parseCaptureTime(datum->toString());
    } catch (...) {
        return std::nullopt;
    }
}

// ---- ISO base media files (HEIF, CR3): the EXIF block is found through the boxes.

constexpr std::uint64_t maxBoxBytes = 16u << 20; // a meta or moov box, an EXIF item

std::uint32_t be32(const Exiv2::byte* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint64_t beN(const Exiv2::byte* p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

struct Box {
    std::uint32_t type = 0;
    std::uint64_t payload = 0; // offset of the payload, within whatever holds the box
    std::uint64_t size = 0;    // payload bytes
};

constexpr std::uint32_t fourCC(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
        | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint8_t(code[3]);
}

// The boxes of [from, end) of a buffer; stops at the first that does not fit.
std::vector<Box> boxesIn(const std::vector<Exiv2::byte>& data, std::uint64_t from, std::uint64_t end)
{
    std::vector<Box> boxes;
    while (from + 8 <= end) {
        std::uint64_t size = be32(data.data() + from);
        std::uint64_t header = 8;
        if (size == 1) {
            if (from + 16 > end)
                break;
            size = beN(data.data() + from + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - from;
        }
        if (size < header || size > end - from)
            break;
        boxes.push_back(Box{be32(data.data() + from + 4), from + header, size - header});
        from += size;
    }
    return boxes;
}

// `count` bytes at `offset` of the file, at most maxBoxBytes.
std::optional<std::vector<Exiv2::byte>> bytesAt(platform::FileSystem& fs, int fd, std::uint64_t fileSize,
                                                std::uint64_t offset, std::uint64_t count)
{
    if (count == 0 || count > maxBoxBytes || offset > fileSize || count > fileSize - offset)
        return std::nullopt;
    std::vector<Exiv2::byte> buffer(count);
    std::uint64_t done = 0;
    while (done < count) {
        const ssize_t n = fs.pread(fd, buffer.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += std::uint64_t(n);
    }
    return buffer;
}

// The top-level box of `type`, read whole (at most maxBoxBytes) from its file.
std::optional<std::vector<Exiv2::byte>> topLevelBox(platform::FileSystem& fs, int fd, std::uint64_t fileSize,
                                                     std::uint32_t type)
{
    std::uint64_t at = 0;
    for (int boxes = 0; at + 8 <= fileSize && boxes < 1024; ++boxes) {
        Exiv2::byte header[16] = {};
        if (fs.pread(fd, header, 16, static_cast<off_t>(at)) < 8)
            return std::nullopt;
        std::uint64_t size = be32(header);
        std::uint64_t headerBytes = 8;
        if (size == 1) {
            size = beN(header + 8, 8);
            headerBytes = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < headerBytes || size > fileSize - at)
            return std::nullopt;
        if (be32(header + 4) == type)
            return bytesAt(fs, fd, fileSize, at + headerBytes, size - headerBytes);
        at += size;
    }
    return std::nullopt;
}

// DateTimeOriginal in a bare TIFF-structured EXIF block. As IFD0 of a CR3's CMT2
// box, the tag is found in the image group.
std::optional<double> dateInTiffBlock(const Exiv2::byte* data, size_t size)
{
    if (size < 8)
        return std::nullopt;
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, data, static_cast<std::uint32_t>(size));
        for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Image.DateTimeOriginal"}) {
            const auto datum = exif.findKey(Exiv2::ExifKey(key));
            if (datum != exif.end() && datum->typeId() == Exiv2::asciiString)
                return parseCaptureTime(datum->toString());
        }
    } catch (...) {
    }
    return std::nullopt;
}

// HEIF: the item of type "Exif" (iinf) at its location (iloc), in the meta box.
std::optional<double> heifDate(platform::FileSystem& fs, int fd, std::uint64_t fileSize)
{
    const auto meta = topLevelBox(fs, fd, fileSize, fourCC("meta"));
    if (!meta || meta->size() < 4)
        return std::nullopt;
    const std::vector<Exiv2::byte>& m = *meta;
    std::optional<std::uint32_t> exifItem;
    std::optional<Box> iloc;
    for (const Box& box : boxesIn(m, 4, m.size())) { // after the full box's version and flags
        if (box.type == fourCC("iloc"))
            iloc = box;
        if (box.type != fourCC("iinf") || box.size < 6)
            continue;
        const int version = m[box.payload];
        const std::uint64_t entriesAt = box.payload + 4 + (version == 0 ? 2 : 4);
        for (const Box& infe : boxesIn(m, entriesAt, box.payload + box.size)) {
            if (infe.type != fourCC("infe") || infe.size < 4)
                continue;
            const int infeVersion = m[infe.payload];
            const std::uint64_t p = infe.payload + 4;
            if (infeVersion == 2 && infe.size >= 12 && be32(m.data() + p + 4) == fourCC("Exif"))
                exifItem = std::uint32_t(beN(m.data() + p, 2));
            else if (infeVersion == 3 && infe.size >= 14 && be32(m.data() + p + 6) == fourCC("Exif"))
                exifItem = be32(m.data() + p);
        }
    }
    if (!exifItem || !iloc || iloc->size < 8)
        return std::nullopt;
    const std::uint64_t end = iloc->payload + iloc->size;
    std::uint64_t p = iloc->payload;
    const int version = m[p];
    p += 4;
    const int offsetSize = m[p] >> 4, lengthSize = m[p] & 15, baseSize = m[p + 1] >> 4;
    const int indexSize = version >= 1 ? (m[p + 1] & 15) : 0;
    p += 2;
    const auto need = [&](std::uint64_t bytes) { return p + bytes <= end; };
    std::uint64_t items = 0;
    if (version < 2) {
        if (!need(2)) return std::nullopt;
        items = beN(m.data() + p, 2);
        p += 2;
    } else {
        if (!need(4)) return std::nullopt;
        items = be32(m.data() + p);
        p += 4;
    }
    for (std::uint64_t i = 0; i < items; ++i) {
        const int idBytes = version < 2 ? 2 : 4;
        if (!need(std::uint64_t(idBytes)))
            return std::nullopt;
        const std::uint64_t id = beN(m.data() + p, idBytes);
        p += std::uint64_t(idBytes);
        int construction = 0;
        if (version >= 1) {
            if (!need(2)) return std::nullopt;
            construction = m[p + 1] & 15;
            p += 2;
        }
        if (!need(2 + std::uint64_t(baseSize) + 2)) return std::nullopt;
        p += 2; // data reference index
        const std::uint64_t base = beN(m.data() + p, baseSize);
        p += std::uint64_t(baseSize);
        const std::uint64_t extents = beN(m.data() + p, 2);
        p += 2;
        std::vector<Exiv2::byte> item;
        for (std::uint64_t e = 0; e < extents; ++e) {
            if (!need(std::uint64_t(indexSize + offsetSize + lengthSize))) return std::nullopt;
            p += std::uint64_t(indexSize);
            const std::uint64_t offset = beN(m.data() + p, offsetSize);
            p += std::uint64_t(offsetSize);
            const std::uint64_t length = beN(m.data() + p, lengthSize);
            p += std::uint64_t(lengthSize);
            if (id != *exifItem)
                continue;
            if (construction != 0 || item.size() + length > maxBoxBytes) // only data in the file itself
                return std::nullopt;
            auto part = bytesAt(fs, fd, fileSize, base + offset, length);
            if (!part)
                return std::nullopt;
            item.insert(item.end(), part->begin(), part->end());
        }
        if (id != *exifItem)
            continue;
        // The item starts with the offset of the TIFF header that follows.
        if (item.size() < 4)
            return std::nullopt;
        const std::uint64_t skip = 4 + std::uint64_t(be32(item.data()));
        if (skip >= item.size())
            return std::nullopt;
        return dateInTiffBlock(item.data() + skip, item.size() - skip);
    }
    return std::nullopt;
}

// CR3: the EXIF IFD is the CMT2 box of Canon's uuid box in moov.
std::optional<double> canonRaw3Date(platform::FileSystem& fs, int fd, std::uint64_t fileSize)
{
    static const Exiv2::byte canonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                             0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
    const auto moov = topLevelBox(fs, fd, fileSize, fourCC("moov"));
    if (!moov)
        return std::nullopt;
    for (const Box& box : boxesIn(*moov, 0, moov->size())) {
        if (box.type != fourCC("uuid") || box.size < 16
            || std::memcmp(moov->data() + box.payload, canonUuid, sizeof canonUuid) != 0)
            continue;
        for (const Box& child : boxesIn(*moov, box.payload + 16, box.payload + box.size))
            if (child.type == fourCC("CMT2"))
                return dateInTiffBlock(moov->data() + child.payload, child.size);
    }
    return std::nullopt;
}

std::optional<double> readCaptureTime(const std::filesystem::path& url, platform::FileSystem& fs,
                                      const Exiv2::ExifKey& key, std::vector<Exiv2::byte>& prefix)
{
    // Our own descriptor, checked before Exiv2 sees a byte: no link is
    // followed, and a FIFO or device named like a photo never blocks.
    platform::UniqueFd fd(fs, fs.open(url.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    struct stat properties {};
    if (fs.fstat(fd.get(), &properties) != 0 || !S_ISREG(properties.st_mode) || properties.st_size <= 0)
        return std::nullopt;
    const size_t fileSize = static_cast<size_t>(properties.st_size);

    const std::optional<size_t> got = readInto(fs, fd.get(), prefix, 0, std::min(fileSize, prefixBytes));
    if (!got)
        return std::nullopt;
    if (std::optional<double> date = dateInImage(prefix.data(), *got, key))
        return date;
    // An ISO base media file: the boxes say where the EXIF block is, however large the
    // file, and hold it even where Exiv2 does not find it (some CR3 files).
    if (*got >= 12 && std::memcmp(prefix.data() + 4, "ftyp", 4) == 0) {
        const std::string_view brand(reinterpret_cast<const char*>(prefix.data()) + 8, 4);
        return brand == "crx " ? canonRaw3Date(fs, fd.get(), fileSize) : heifDate(fs, fd.get(), fileSize);
    }
    if (fileSize <= *got || fileSize > wholeFileLimit)
        return std::nullopt;

    // The start is in hand already; only the rest comes from the file.
    std::vector<Exiv2::byte> whole(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(*got));
    const std::optional<size_t> all = readInto(fs, fd.get(), whole, *got, fileSize - *got);
    if (!all || *all <= *got)
        return std::nullopt;
    return dateInImage(whole.data(), *all, key);
}

} // namespace

std::optional<double> parseCaptureTime(std::string_view text)
{
    // yyyy:MM:dd HH:mm:ss
    static constexpr char pattern[] = "dddd:dd:dd dd:dd:dd";
    if (text.size() != sizeof pattern - 1)
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == 'd' ? !isDigit(text[i]) : text[i] != pattern[i])
            return std::nullopt;
    }
    const int year = number(text, 0, 4);
    const int month = number(text, 5, 2);
    const int day = number(text, 8, 2);
    const int hour = number(text, 11, 2);
    const int minute = number(text, 14, 2);
    const int second = number(text, 17, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23
        || minute > 59 || second > 59)
        return std::nullopt;
    const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return static_cast<double>(seconds);
}

// Exiv2's BMFF switch (HEIC and CR3 boxes) is process-wide and read by decode threads:
// initializeEngine() sets it once, before any worker runs; setting it here again raced them.
CaptureTimeReader::CaptureTimeReader(platform::FileSystem& fs) : m_fs(fs), m_executor("kes-capture") {}

CaptureTimeReader::~CaptureTimeReader() = default;

QFuture<CaptureTimes> CaptureTimeReader::read(std::vector<PhotoItem> photos, std::stop_token stop)
{
    return m_executor.run(
        [this, photos = std::move(photos), stop = std::move(stop)] { return readAll(photos, stop); });
}

CaptureTimes CaptureTimeReader::readAll(const std::vector<PhotoItem>& photos, const std::stop_token& stop)
{
    CaptureTimes times;
    // Made once per call, like the buffer that every photo's first read reuses.
    const Exiv2::ExifKey key("Exif.Photo.DateTimeOriginal");
    std::vector<Exiv2::byte> prefix;
    for (const PhotoItem& photo : photos) {
        if (stop.stop_requested())
            break; // what was read so far, never an error
        // Everything Exiv2 built for this photo is gone when this returns.
        if (std::optional<double> date = readCaptureTime(photo.url, m_fs, key, prefix))
            times.insert_or_assign(photo.url, *date);
    }
    return times;
}

} // namespace kestrane
