#include "scan/CaptureTime.h"

#include <exiv2/exiv2.hpp>

#include <cerrno>
#include <cstdint>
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
