/*
 * Turns a path or a folder entry into a PhotoItem when it is a regular file with a photo
 * extension, and gives such records their order, cache key and hash. Both ways in test the
 * extension first, then share inspectProperties(), which fills the record from a single statx
 * call. A file that is no photo is a successful but empty result; only a failed statx becomes an
 * error. No state is kept between calls except the constant set of extensions.
 */
#include "records/PhotoItem.h"

#include "records/NameCollation.h"
#include "records/Paths.h"
#include "platform/FileSystem.h"

#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

// A double near 1.7 billion seconds steps by about 0.24 microseconds, so the nanoseconds are
// rounded here. The resource ID uses the integer fields instead.
double secondsOf(const struct statx_timestamp& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The length prefix keeps neighbouring pieces apart whatever characters they hold: "ab" and "c"
// give "2:ab1:c", while "a" and "bc" give "1:a2:bc".
void appendPiece(std::string& key, const std::string& text)
{
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

} // namespace

QString PhotoItem::name() const
{
    return displayName(url);
}

const std::unordered_set<std::string>& PhotoItem::supportedExtensions()
{
    // A function-local static is initialised once, safely under concurrent first use.
    static const std::unordered_set<std::string> extensions = {
        "nef", "nrw", "jpg", "jpeg", "heic", "heif", "tif", "tiff", "png", "dng", "arw", "cr2", "cr3"};
    return extensions;
}

bool PhotoItem::isSupportedName(std::string_view name)
{
    // The extension as std::filesystem finds it: after the last dot, unless that dot starts the name.
    const size_t dot = name.rfind('.');
    // The limit of 4 is the longest supported extension and also the size of the buffer below, so
    // a longer one must leave here. "a.jpeg" has 6 - 1 - 1 = 4 and passes.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 > 4)
        return false;
    char lower[4];
    const std::string_view extension = name.substr(dot + 1);
    for (size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; // ASCII, any C locale
    }
    return supportedExtensions().contains(std::string(lower, extension.size()));
}

Result<std::optional<PhotoItem>> PhotoItem::inspect(const std::filesystem::path& url)
{
    return inspect(url, platform::FileSystem::real());
}

namespace {

template <typename Integer>
void appendInteger(std::string& text, Integer value)
{
    char digits[24]; // the longest 64-bit integer, sign included
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits
    // and its error code is not looked at.
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Reads the properties of `path` (relative to `dirfd`) in one no-follow statx
// and builds the record under `url`; nothing when it is no regular file.
Result<std::optional<PhotoItem>> inspectProperties(int dirfd, const char* path, std::filesystem::path url,
                                                   platform::FileSystem& fs)
{
    struct statx properties {};
    // The mask is only a request: a file system may leave fields out, so the returned stx_mask is
    // tested before any of these is used.
    const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_BTIME | STATX_MTIME | STATX_INO;
    if (fs.statx(dirfd, path, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, mask, &properties) != 0)
        return SystemError::fromErrno(errno, FileAction::access, url);

    // A link is no regular file itself, so this also refuses links.
    if (!(properties.stx_mask & STATX_TYPE) || !S_ISREG(properties.stx_mode))
        return std::optional<PhotoItem>();

    PhotoItem item;
    // Moved only now because the error return above still needs the path; from here on it must be
    // read from item.url.
    item.url = std::move(url);
    item.byteSize = (properties.stx_mask & STATX_SIZE) ? static_cast<std::int64_t>(properties.stx_size) : 0;
    item.modified = (properties.stx_mask & STATX_MTIME) ? secondsOf(properties.stx_mtime) : distantPast;
    item.created = (properties.stx_mask & STATX_BTIME) ? secondsOf(properties.stx_btime) : distantPast;
    if (properties.stx_mask & STATX_INO) {
        // "major:minor:inode[:seconds.nanoseconds]": a scan makes thousands.
        // Integers only, and to_chars depends on no locale.
        std::string& id = item.resourceID;
        id.reserve(64);
        appendInteger(id, properties.stx_dev_major);
        id += ':';
        appendInteger(id, properties.stx_dev_minor);
        id += ':';
        appendInteger(id, static_cast<unsigned long long>(properties.stx_ino));
        // Birth time tells apart two files that got the same inode one after the other. Device
        // 8:1, inode 42, born at 1700000000 s and 5 ns gives "8:1:42:1700000000.5": the last part
        // is a plain count of nanoseconds, not a decimal fraction.
        if (properties.stx_mask & STATX_BTIME) {
            id += ':';
            appendInteger(id, static_cast<long long>(properties.stx_btime.tv_sec));
            id += '.';
            appendInteger(id, properties.stx_btime.tv_nsec);
        }
    } else {
        // With no inode number the path stands in, so the ID then says nothing about a file
        // replaced at the same path.
        item.resourceID = item.url.native();
    }
    return std::optional<PhotoItem>(std::move(item));
}

bool isSupported(const std::filesystem::path& name)
{
    return PhotoItem::supportedExtensions().contains(lowerExtension(name));
}

} // namespace

Result<std::optional<PhotoItem>> PhotoItem::inspect(const std::filesystem::path& url, platform::FileSystem& fs)
{
    if (!isSupported(url))
        return std::optional<PhotoItem>();
    // The disk is asked with the path as given, while the record carries its standardized form.
    // That form is a separate object, so moving it leaves the url.c_str() pointer valid.
    return inspectProperties(AT_FDCWD, url.c_str(), standardizedPath(url), fs);
}

Result<std::optional<PhotoItem>> PhotoItem::inspectEntry(int folderFd, const char* name, std::filesystem::path url,
                                                         platform::FileSystem& fs)
{
    if (!isSupportedName(name))
        return std::optional<PhotoItem>();
    return inspectProperties(folderFd, name, std::move(url), fs);
}

bool PhotoItem::ordered(const PhotoItem& a, const PhotoItem& b)
{
    const int byName = compareNames(a.name(), b.name());
    if (byName != 0)
        return byName < 0;
    // Sorting needs a strict order, so a photo never comes before itself; this also spares the
    // normalisation below.
    if (a.url == b.url)
        return false;
    const std::string left = normalizedUtf8(a.url);
    const std::string right = normalizedUtf8(b.url);
    if (left != right)
        return left < right; // std::string compares as unsigned bytes: code-point order for UTF-8
    // Distinct byte paths that decode alike (invalid UTF-8): fall back to the raw bytes.
    return a.url.native() < b.url.native();
}

std::string formatSeconds(double seconds)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // A whole number comes out of to_chars without a dot: 1700000000 becomes "1700000000" and
    // gains ".0", while 1.5 stays "1.5".
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string PhotoItem::cacheKey(int dimension) const
{
    // A change of path, resource ID, size, modification time or dimension gives another key. The
    // order and form of the pieces are part of it too: altering them orphans keys made earlier.
    std::string key;
    appendPiece(key, url.native());
    appendPiece(key, resourceID);
    appendPiece(key, std::to_string(byteSize));
    appendPiece(key, formatSeconds(modified));
    appendPiece(key, std::to_string(dimension));
    return key;
}

} // namespace kestrane

size_t std::hash<kestrane::PhotoItem>::operator()(const kestrane::PhotoItem& item) const noexcept
{
    size_t seed = std::hash<std::string>()(item.url.native());
    // The seed is mixed into itself, so the order of the calls counts. Only fields that operator==
    // compares may go in, or equal items could hash differently.
    auto combine = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    combine(std::hash<std::int64_t>()(item.byteSize));
    combine(std::hash<double>()(item.created));
    combine(std::hash<double>()(item.modified));
    combine(std::hash<std::string>()(item.resourceID));
    return seed;
}
