// TiffBuilder: writes TIFF structures byte by byte, in either byte order, for
// fixtures that need an exact layout (camera raws, EXIF blocks, hostile files).
//
// Directories and blobs are referred to by small ids; their offsets are
// resolved when build() lays the file out: the 8-byte header, then every
// directory in creation order, each followed by its out-of-line values, then
// the blobs in creation order, then the directories placed last. Entries keep the order in which they were added
// unless sortEntries is set (real files keep tags ascending). Nothing here
// validates: a test may write any tag, type, count or offset on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::testing {

namespace tiff {
enum Type : std::uint16_t {
    byteType = 1,
    asciiType = 2,
    shortType = 3,
    longType = 4,
    rationalType = 5,
    undefinedType = 7,
    srationalType = 10,
};
}

class TiffBuilder {
public:
    using IfdId = int;
    using BlobId = int;

    explicit TiffBuilder(bool bigEndian = false);

    bool bigEndian() const { return m_bigEndian; }

    // A new, empty directory. The first one created is the first directory of the
    // file unless setFirstIfd() says otherwise.
    IfdId addIfd();
    void setFirstIfd(IfdId ifd);
    void setFirstIfdOffset(std::uint32_t rawOffset);
    // The next-directory pointer of `from`: another directory, or a raw number.
    void chain(IfdId from, IfdId to);
    void setNextOffset(IfdId from, std::uint32_t rawOffset);
    // Lays the directory out after the blobs, as raws that keep a directory past
    // their image data do.
    void placeLast(IfdId ifd);

    // A block of bytes placed after the directories; `alignment` pads its start.
    BlobId addBlob(std::vector<std::uint8_t> bytes, std::size_t alignment = 2);
    std::size_t blobSize(BlobId blob) const { return m_blobs.at(blob).bytes.size(); }

    // Entries with values; values longer than 4 bytes go out of line.
    void addBytes(IfdId ifd, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                  std::vector<std::uint8_t> valueInFileOrder);
    void addAscii(IfdId ifd, std::uint16_t tag, const std::string& text); // NUL added
    void addShort(IfdId ifd, std::uint16_t tag, std::vector<std::uint16_t> values);
    void addLong(IfdId ifd, std::uint16_t tag, std::vector<std::uint32_t> values);
    void addRational(IfdId ifd, std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> values);
    void addUndefined(IfdId ifd, std::uint16_t tag, std::vector<std::uint8_t> bytes);
    // An entry whose 4-byte value field holds exactly `valueField`, whatever type and count say.
    void addRawEntry(IfdId ifd, std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t valueField);

    // LONG entries whose values are resolved offsets.
    void addIfdPointer(IfdId ifd, std::uint16_t tag, IfdId target);              // count 1
    void addIfdPointers(IfdId ifd, std::uint16_t tag, std::vector<IfdId> targets); // count n
    void addBlobOffset(IfdId ifd, std::uint16_t tag, BlobId blob, std::uint32_t addend = 0);
    // The common pair: offset tag -> blob, length tag -> its size (both LONG, count 1).
    void addBlobPair(IfdId ifd, std::uint16_t offsetTag, std::uint16_t lengthTag, BlobId blob);

    // Offsets, valid after build().
    std::uint32_t ifdOffset(IfdId ifd) const { return m_ifds.at(ifd).offset; }
    std::uint32_t blobOffset(BlobId blob) const { return m_blobs.at(blob).offset; }

    std::vector<std::uint8_t> build(bool sortEntries = true);

    // Number encoding in this builder's byte order.
    void put16(std::vector<std::uint8_t>& out, std::uint16_t value) const;
    void put32(std::vector<std::uint8_t>& out, std::uint32_t value) const;

private:
    enum class RefKind { none, ifd, blob };
    struct Ref {
        std::size_t byteIndex; // within the value bytes
        RefKind kind;
        int id;
        std::uint32_t addend;
    };
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        std::vector<std::uint8_t> value;
        std::vector<Ref> refs;
        std::optional<std::uint32_t> rawField;
        std::uint32_t outOfLineOffset = 0;
    };
    struct Ifd {
        std::vector<Entry> entries;
        RefKind nextKind = RefKind::none;
        int nextId = 0;
        std::uint32_t nextRaw = 0;
        std::uint32_t offset = 0;
        bool last = false;
    };
    struct Blob {
        std::vector<std::uint8_t> bytes;
        std::size_t alignment;
        std::uint32_t offset = 0;
    };

    void patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) const;
    std::uint32_t resolve(RefKind kind, int id) const;

    bool m_bigEndian;
    std::vector<Ifd> m_ifds;
    std::vector<Blob> m_blobs;
    std::optional<IfdId> m_firstIfd;
    std::optional<std::uint32_t> m_firstRaw;
};

} // namespace kestrane::testing
