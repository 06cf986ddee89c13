/*
 * Opens a photo from a path or a buffer and picks the reader that can take it. Both entry points
 * reject empty or oversized input, wrap the data in a ByteSource and hand it to openBytes. That
 * function reads a short prefix, puts the readers that claim the extension first, and lets those
 * whose magic-byte test passes try in turn. The first one to return a source wins, and if none
 * does the result is BrowserError::unreadableImage with the given name.
 */
#include "imaging/ImageSource.h"

#include "imaging/ImagingSupport.h"
#include "records/Paths.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kestrane::imaging {

namespace {

// Enough of the start of a file to recognise every container we read.
constexpr std::int64_t sniffBytes = 64;

// The length is passed in because some magics contain NUL bytes, where strlen would stop early. A
// head too short for the magic is simply no match.
bool startsWith(const QByteArray& head, const char* magic, std::size_t length, std::size_t at = 0)
{
    return std::size_t(head.size()) >= at + length && std::memcmp(head.constData() + at, magic, length) == 0;
}

bool isJpeg(const QByteArray& head) { return startsWith(head, "\xFF\xD8\xFF", 3); }
bool isPng(const QByteArray& head) { return startsWith(head, "\x89PNG\r\n\x1A\n", 8); }
bool isTiff(const QByteArray& head)
{
    // 42 as a 16-bit number in either byte order: little-endian after "II", big-endian after "MM".
    return startsWith(head, "II\x2A\0", 4) || startsWith(head, "MM\0\x2A", 4);
}

// The major brand of an ISO base media file ("ftyp" box first), or empty.
QByteArray bmffBrand(const QByteArray& head)
{
    // A box starts with a 4-byte size, then its type, so the brand sits in bytes 8 to 11 and 12
    // bytes are needed.
    if (!startsWith(head, "ftyp", 4, 4) || head.size() < 12)
        return {};
    return head.mid(8, 4);
}

bool isHeif(const QByteArray& head)
{
    static const std::array<QByteArray, 10> brands = {"heic", "heix", "hevc", "hevx", "heim",
                                                       "heis", "hevm", "hevs", "mif1", "msf1"};
    const QByteArray brand = bmffBrand(head);
    return std::find(brands.begin(), brands.end(), brand) != brands.end();
}

bool isCanonRaw3(const QByteArray& head) { return bmffBrand(head) == "crx "; }
bool isRaw(const QByteArray& head) { return isTiff(head) || isCanonRaw3(head); }

// The readers, commonest first. `extensions` make the first guess; the magic
// bytes decide.
struct ReaderEntry {
    ImageFormat format;
    std::array<const char*, 6> extensions;
    bool (*recognises)(const QByteArray& head);
    std::unique_ptr<ImageSource> (*open)(std::shared_ptr<ByteSource> bytes);
};

const std::array<ReaderEntry, 5> readers = {{
    {ImageFormat::jpeg, {"jpg", "jpeg"}, isJpeg, openJpeg},
    // TIFF before raw: a TIFF-structured file that no extension claims is read as a TIFF first.
    {ImageFormat::tiff, {"tif", "tiff"}, isTiff, openTiff},
    {ImageFormat::raw, {"nef", "nrw", "dng", "arw", "cr2", "cr3"}, isRaw, openRaw},
    {ImageFormat::heif, {"heic", "heif"}, isHeif, openHeif},
    {ImageFormat::png, {"png"}, isPng, openPng},
}};

bool claims(const ReaderEntry& entry, const std::string& extension)
{
    // Unused extension slots are null and skipped. The comparison is case-sensitive, so the
    // extension must arrive in lower case.
    return std::any_of(entry.extensions.begin(), entry.extensions.end(),
                       [&](const char* e) { return e && extension == e; });
}

Result<std::unique_ptr<ImageSource>> openBytes(std::shared_ptr<ByteSource> bytes, const std::string& extension,
                                               const QString& name)
{
    const QByteArray head = bytes->prefix(sniffBytes);
    // For "nef" the order is raw, jpeg, tiff, heif, png; a JPEG with that name fails isRaw and
    // reaches openJpeg next.
    std::vector<const ReaderEntry*> order;
    for (const auto& entry : readers)
        if (claims(entry, extension))
            order.push_back(&entry);
    for (const auto& entry : readers)
        if (!claims(entry, extension))
            order.push_back(&entry);
    for (const ReaderEntry* entry : order) {
        if (!entry->recognises(head))
            continue;
        // A matching magic is no promise that the reader succeeds, so a null source moves on to
        // the next one. They share one ByteSource, and with it whatever has been read already.
        if (auto source = entry->open(bytes))
            return source;
    }
    return BrowserError::unreadableImage(name);
}

} // namespace

Result<std::unique_ptr<ImageSource>> ImageSource::open(const std::filesystem::path& path)
{
    return open(path, platform::FileSystem::real());
}

Result<std::unique_ptr<ImageSource>> ImageSource::open(const std::filesystem::path& path, platform::FileSystem& fs)
{
    const QString name = displayName(path);
    // O_NONBLOCK: opening a FIFO must never wait for a writer.
    platform::UniqueFd fd(fs, fs.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return BrowserError::unreadableImage(name);
    // Checking the open descriptor, not the path, means the file measured is the file read, even
    // if the path is replaced meanwhile.
    struct stat status {};
    if (fs.fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0
        || status.st_size > guard::maxFileBytes)
        return BrowserError::unreadableImage(name);
    return openBytes(ByteSource::file(std::move(fd), status.st_size, fs), lowerExtension(path), name);
}

Result<std::unique_ptr<ImageSource>> ImageSource::fromBytes(QByteArray bytes, const std::string& extensionHint,
                                                            const QString& name)
{
    if (bytes.isEmpty() || bytes.size() > guard::maxFileBytes)
        return BrowserError::unreadableImage(name);
    return openBytes(ByteSource::memory(std::move(bytes)), extensionHint, name);
}

} // namespace kestrane::imaging
