#include "imaging/TiffDirectories.h"

#include "imaging/ImagingSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace kestrane::imaging {

namespace {

// Bounds against damaged or hostile files: a walk that would pass one gives up
// and the caller reads the file as it did before.
constexpr std::size_t maxDirectories = 64;
constexpr std::uint32_t maxEntries = 1024;
constexpr std::uint32_t maxChildren = 32;
// A larger value (strips, tiles, a maker note of megabytes) is left out: the
// properties never come from one.
constexpr std::int64_t maxValueBytes = std::int64_t(256) << 10;
constexpr std::int64_t maxGatheredBytes = std::int64_t(4) << 20;

constexpr std::uint16_t subIfdsTag = 0x014A;
constexpr std::uint16_t exifTag = 0x8769;
constexpr std::uint16_t gpsTag = 0x8825;
constexpr std::uint16_t interoperabilityTag = 0xA005;
constexpr std::uint16_t longType = 4;
constexpr std::uint16_t ifdType = 13;

std::int64_t typeBytes(std::uint16_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1; // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4; // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;         // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
    }
}

class Walk {
public:
    Walk(ByteSource& source, const QByteArray& prefix) : m_source(source), m_prefix(prefix), m_size(source.size()) {}

    QByteArray run()
    {
        if (m_prefix.size() < 8)
            return {};
        const char* header = m_prefix.constData();
        if (!((header[0] == 'I' && header[1] == 'I') || (header[0] == 'M' && header[1] == 'M')))
            return {};
        m_bigEndian = header[0] == 'M';
        if (u16(header + 2) != 42)
            return {};

        std::vector<std::int64_t> pending{u32(header + 4)};
        std::vector<std::int64_t> visited;
        while (!pending.empty()) {
            const std::int64_t offset = pending.back();
            pending.pop_back();
            if (offset == 0 || std::find(visited.begin(), visited.end(), offset) != visited.end())
                continue;
            if (visited.size() >= maxDirectories)
                return {};
            visited.push_back(offset);
            if (!directory(offset, pending))
                return {};
        }
        return assemble();
    }

private:
    struct Range {
        std::int64_t offset;
        QByteArray bytes;
    };

    // Gathers one directory and its values; queues the directories it points to.
    // A directory cut off by the end of the file is left out, as a reader of the
    // whole file would find it missing.
    bool directory(std::int64_t offset, std::vector<std::int64_t>& pending)
    {
        const std::optional<QByteArray> countBytes = gather(offset, 2);
        if (!countBytes)
            return false;
        if (countBytes->size() != 2)
            return true;
        const std::uint32_t count = u16(countBytes->constData());
        if (count > maxEntries)
            return false;
        const std::optional<QByteArray> entries = gather(offset + 2, std::int64_t(count) * 12 + 4);
        if (!entries)
            return false;
        if (entries->size() != qsizetype(count) * 12 + 4)
            return true;
        std::vector<std::int64_t> children;
        for (std::uint32_t i = 0; i < count; ++i) {
            const char* entry = entries->constData() + 12 * i;
            const std::uint16_t tag = u16(entry);
            const std::uint16_t type = u16(entry + 2);
            const std::int64_t values = u32(entry + 4);
            const std::int64_t length = values * typeBytes(type);
            QByteArray value(entry + 8, 4);
            if (length > 4) {
                if (length > maxValueBytes)
                    continue;
                std::optional<QByteArray> outOfLine = gather(u32(entry + 8), length);
                if (!outOfLine)
                    return false;
                value = std::move(*outOfLine);
            }
            const bool pointers = type == longType || type == ifdType;
            if (!pointers || values < 1 || value.size() < values * 4)
                continue;
            if ((tag == exifTag || tag == gpsTag || tag == interoperabilityTag) && values == 1) {
                children.push_back(u32(value.constData()));
            } else if (tag == subIfdsTag && values <= maxChildren) {
                for (std::int64_t child = 0; child < values; ++child)
                    children.push_back(u32(value.constData() + 4 * child));
            }
        }
        // The chain's next directory first, then the children, as a reader meets them.
        std::reverse(children.begin(), children.end());
        pending.insert(pending.end(), children.begin(), children.end());
        pending.push_back(u32(entries->constData() + entries->size() - 4));
        return true;
    }

    // Up to `count` bytes at `offset`, kept for the assembled copy: fewer past
    // the end of the file (a truncated file keeps what it has); nothing when
    // reading fails or the walk has gathered too much.
    std::optional<QByteArray> gather(std::int64_t offset, std::int64_t count)
    {
        if (offset >= m_size)
            return QByteArray();
        count = std::min(count, m_size - offset);
        m_gathered += count;
        if (m_gathered > maxGatheredBytes)
            return std::nullopt;
        QByteArray bytes(qsizetype(count), Qt::Uninitialized);
        const std::int64_t got = m_source.readAt(offset, count, bytes.data());
        if (got < 0)
            return std::nullopt;
        bytes.truncate(qsizetype(got));
        if (offset + got > m_prefix.size())
            m_ranges.push_back(Range{offset, bytes});
        return bytes;
    }

    QByteArray assemble() const
    {
        std::int64_t end = m_prefix.size();
        for (const Range& range : m_ranges)
            end = std::max<std::int64_t>(end, range.offset + range.bytes.size());
        QByteArray copy(qsizetype(end), '\0');
        std::memcpy(copy.data(), m_prefix.constData(), std::size_t(m_prefix.size()));
        for (const Range& range : m_ranges)
            std::memcpy(copy.data() + range.offset, range.bytes.constData(), std::size_t(range.bytes.size()));
        return copy;
    }

    std::uint32_t u16(const char* bytes) const
    {
        const auto b0 = static_cast<std::uint8_t>(bytes[0]), b1 = static_cast<std::uint8_t>(bytes[1]);
        return m_bigEndian ? (std::uint32_t(b0) << 8) | b1 : (std::uint32_t(b1) << 8) | b0;
    }
    std::int64_t u32(const char* bytes) const
    {
        const std::uint32_t high = u16(m_bigEndian ? bytes : bytes + 2);
        const std::uint32_t low = u16(m_bigEndian ? bytes + 2 : bytes);
        return std::int64_t((high << 16) | low);
    }

    ByteSource& m_source;
    const QByteArray& m_prefix;
    const std::int64_t m_size;
    bool m_bigEndian = false;
    std::int64_t m_gathered = 0;
    std::vector<Range> m_ranges;
};

} // namespace

QByteArray tiffDirectoriesOnly(ByteSource& source, const QByteArray& prefix)
{
    return Walk(source, prefix).run();
}

} // namespace kestrane::imaging
