/*
 * Walks the directories of a TIFF-structured file, remembers the longest embedded stream they
 * point to, and returns its bytes if they start like a JPEG. The entry points wrap an open file or
 * a caller's buffer in a ByteSource and hand it to a Walk, whose run() does the whole search. Its
 * reads pass through one bounds check against the size taken at construction, so offsets found in
 * the file are never trusted. Only the position and length of the best candidate are kept during
 * the walk; its bytes are read once, at the end.
 */
#include "previews/NikonPreview.h"

#include "records/Paths.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrane::NikonPreview {

namespace {

// No single read, and so no returned stream, is longer than this: a damaged or
// hostile file cannot make one call allocate more at once.
constexpr std::uint64_t maxRead = 0x2000000; // 32 MiB
// Reaching this limit ends the walk but keeps the best stream found so far, unlike maxEntries,
// which fails the whole call.
constexpr std::size_t maxDirectories = 32;
constexpr std::uint16_t maxEntries = 512;
// Also sizes the stack buffer for child offsets in run(), so the check against it must come before
// that read.
constexpr std::uint32_t maxChildren = 32;

constexpr std::uint16_t subIfdsTag = 0x014A;
constexpr std::uint16_t jpegOffsetTag = 0x0201;
constexpr std::uint16_t jpegLengthTag = 0x0202;
// A 32-bit unsigned value, four bytes wide, so a single one sits in the entry itself.
constexpr std::uint16_t longType = 4;

// Where the walk reads from: a file or a buffer. readAt() is asked only for
// ranges that the bounded read has already checked against size().
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool readAt(std::uint64_t offset, std::size_t count, char* out) = 0;
};

class FileSource final : public ByteSource {
public:
    FileSource(platform::FileSystem& fileSystem, int fd, std::uint64_t size)
        : m_fileSystem(fileSystem), m_fd(fd), m_size(size)
    {
    }
    std::uint64_t size() const override { return m_size; }
    bool readAt(std::uint64_t offset, std::size_t count, char* out) override
    {
        std::size_t done = 0;
        // pread may deliver fewer bytes than asked, so the loop continues behind what has arrived
        // and reports success only for the full count.
        while (done < count) {
            const ssize_t got = m_fileSystem.pread(m_fd, out + done, count - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false; // an error, or the file shrank under us
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    platform::FileSystem& m_fileSystem;
    int m_fd;
    std::uint64_t m_size;
};

// Borrows the caller's buffer without copying it; the buffer must outlive the walk.
class MemorySource final : public ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    bool readAt(std::uint64_t offset, std::size_t count, char* out) override
    {
        if (count > 0)
            std::memcpy(out, m_data + offset, count);
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

class Walk {
public:
    explicit Walk(ByteSource& source) : m_source(source), m_size(source.size()) {}

    std::optional<QByteArray> run()
    {
        char header[8];
        if (!read(0, sizeof header, header))
            return std::nullopt;
        if (!((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M')))
            return std::nullopt;
        // Must be set before the first u16() or u32() call, since both decode by it.
        m_bigEndian = header[0] == 'M';
        if (u16(header + 2) != 42)
            return std::nullopt;

        // Directories still to visit, last in, first out. Explicit rather than recursive, so
        // nesting in the file cannot deepen the call stack.
        std::vector<std::uint64_t> stack{u32(header + 4)};
        std::vector<std::uint64_t> visited;
        std::vector<char> entries;
        while (!stack.empty()) {
            const std::uint64_t offset = stack.back();
            stack.pop_back();
            if (visited.size() >= maxDirectories)
                break;
            // Offset 0 marks the end of a chain. Skipping visited offsets stops directories that
            // link back to each other from looping.
            if (offset == 0 || std::find(visited.begin(), visited.end(), offset) != visited.end())
                continue;
            visited.push_back(offset);

            char countBytes[2];
            if (!read(offset, sizeof countBytes, countBytes))
                return std::nullopt;
            const std::uint16_t count = u16(countBytes);
            if (count > maxEntries)
                return std::nullopt;
            // Twelve bytes per entry, then the four-byte offset of the next directory: 3 entries
            // give 3 * 12 + 4 = 40 bytes.
            entries.resize(std::size_t(count) * 12 + 4);
            if (!read(offset + 2, entries.size(), entries.data()))
                return std::nullopt;

            std::optional<std::uint32_t> jpegOffset, jpegLength;
            for (std::size_t i = 0; i < count; ++i) {
                const char* entry = entries.data() + 12 * i;
                const std::uint16_t tag = u16(entry);
                const std::uint16_t type = u16(entry + 2);
                const std::uint32_t values = u32(entry + 4);
                const std::uint32_t value = u32(entry + 8);
                if (type != longType)
                    continue;
                if (tag == jpegOffsetTag && values == 1) {
                    jpegOffset = value;
                } else if (tag == jpegLengthTag && values == 1) {
                    jpegLength = value;
                } else if (tag == subIfdsTag && values >= 1 && values <= maxChildren) {
                    // A single child offset is stored in the entry itself; with several, the value
                    // is the position of an array of offsets.
                    if (values == 1) {
                        stack.push_back(value);
                        continue;
                    }
                    char children[maxChildren * 4];
                    if (!read(value, std::size_t(values) * 4, children))
                        return std::nullopt;
                    for (std::uint32_t child = 0; child < values; ++child)
                        stack.push_back(u32(children + 4 * child));
                }
            }
            // The two tags may come in either order, so the pair is judged only after the whole
            // directory has been read.
            if (jpegOffset && jpegLength)
                consider(*jpegOffset, *jpegLength);
            // Pushed last, so the next directory in the chain is visited before the children.
            stack.push_back(u32(entries.data() + entries.size() - 4));
        }

        if (!m_best)
            return std::nullopt;
        QByteArray stream(static_cast<qsizetype>(m_best->length), Qt::Uninitialized);
        if (!read(m_best->offset, m_best->length, stream.data()))
            return std::nullopt;
        // FF D8 is the JPEG start marker. If the chosen stream lacks it, the result is empty;
        // shorter candidates are not tried.
        if (stream.size() < 2 || static_cast<unsigned char>(stream[0]) != 0xFF
            || static_cast<unsigned char>(stream[1]) != 0xD8)
            return std::nullopt;
        return stream;
    }

private:
    struct Stream {
        std::uint64_t offset, length;
    };

    // Of equally long streams the first one found is kept.
    void consider(std::uint64_t offset, std::uint64_t length)
    {
        // Subtracting instead of adding offset and length cannot wrap, because offset <= m_size is
        // tested first. With a size of 1000, offset 900 and length 200, 200 > 100 rejects the
        // stream.
        if (length < 1 || length > maxRead || offset > m_size || length > m_size - offset)
            return;
        if (!m_best || length > m_best->length)
            m_best = Stream{offset, length};
    }

    bool read(std::uint64_t offset, std::uint64_t count, char* out)
    {
        if (count > maxRead || offset > m_size || count > m_size - offset)
            return false;
        return m_source.readAt(offset, static_cast<std::size_t>(count), out);
    }

    std::uint16_t u16(const char* bytes) const
    {
        // Bytes 01 4A give 0x014A when big-endian and 0x4A01 when little-endian.
        const auto b0 = static_cast<std::uint8_t>(bytes[0]), b1 = static_cast<std::uint8_t>(bytes[1]);
        return static_cast<std::uint16_t>(m_bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
    }

    std::uint32_t u32(const char* bytes) const
    {
        // The byte order decides which half comes first; u16() then orders the bytes within each
        // half.
        const std::uint32_t high = u16(m_bigEndian ? bytes : bytes + 2);
        const std::uint32_t low = u16(m_bigEndian ? bytes + 2 : bytes);
        return (high << 16) | low;
    }

    ByteSource& m_source;
    const std::uint64_t m_size;
    bool m_bigEndian = false;
    std::optional<Stream> m_best;
};

} // namespace

std::optional<QByteArray> jpeg(const std::filesystem::path& url)
{
    return jpeg(url, platform::FileSystem::real());
}

std::optional<QByteArray> jpeg(const std::filesystem::path& url, platform::FileSystem& fileSystem)
{
    if (lowerExtension(url) != "nef")
        return std::nullopt;
    // No-follow and non-blocking: a link is refused, and a FIFO or device named
    // *.nef can neither block this decode thread on open nor be read.
    platform::UniqueFd fd(fileSystem, fileSystem.open(url.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    struct stat status {};
    // Checked on the open descriptor, not the path, so the file examined is the one that is read.
    if (fileSystem.fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
        return std::nullopt;
    FileSource source(fileSystem, fd.get(), static_cast<std::uint64_t>(status.st_size));
    return Walk(source).run();
}

std::optional<QByteArray> jpegInMemory(const std::uint8_t* data, std::size_t size)
{
    // An empty buffer fails at the header read, before data is touched.
    MemorySource source(data, size);
    return Walk(source).run();
}

} // namespace kestrane::NikonPreview
