/*
 * Collects directories, entries and blobs in memory and serialises them as one TIFF file. Pointers
 * are stored as references to ids, because offsets are unknown while a file is being described.
 * build() first assigns every offset and then writes each piece, patching references from those
 * offsets, so cycles and forward pointers need no special handling. Values are encoded in the
 * builder's byte order as they are added.
 */
#include "TiffBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace kestrane::testing {

namespace {

std::size_t aligned(std::size_t offset, std::size_t alignment)
{
    // Alignments 0 and 1 mean no padding, and the early return also avoids dividing by zero.
    // Otherwise the offset is rounded up: 13 with alignment 4 gives 16, while 16 stays 16.
    if (alignment <= 1)
        return offset;
    return (offset + alignment - 1) / alignment * alignment;
}

std::uint32_t checked32(std::size_t offset)
{
    // Classic TIFF offsets have 32 bits, so a larger one throws here instead of wrapping to a
    // wrong place.
    if (offset > 0xFFFFFFFFu)
        throw std::length_error("TIFF fixture larger than 4 GiB");
    return static_cast<std::uint32_t>(offset);
}

} // namespace

TiffBuilder::TiffBuilder(bool bigEndian) : m_bigEndian(bigEndian) {}

TiffBuilder::IfdId TiffBuilder::addIfd()
{
    m_ifds.emplace_back();
    // Ids are indexes into m_ifds. Directories are never removed, so an id stays valid for the
    // builder's lifetime.
    return static_cast<IfdId>(m_ifds.size() - 1);
}

void TiffBuilder::setFirstIfd(IfdId ifd)
{
    m_firstIfd = ifd;
    // build() looks at the raw offset first, so it has to be cleared for this choice to take
    // effect. Of the two setters, the one called last wins.
    m_firstRaw.reset();
}

void TiffBuilder::setFirstIfdOffset(std::uint32_t rawOffset)
{
    m_firstRaw = rawOffset;
}

void TiffBuilder::chain(IfdId from, IfdId to)
{
    Ifd& ifd = m_ifds.at(from);
    // Only the id is kept, so a directory may point at itself, at an earlier one or at one laid
    // out later.
    ifd.nextKind = RefKind::ifd;
    ifd.nextId = to;
}

void TiffBuilder::setNextOffset(IfdId from, std::uint32_t rawOffset)
{
    Ifd& ifd = m_ifds.at(from);
    // Kind none makes build() write nextRaw as it is, which also cancels an earlier chain(). Left
    // untouched, nextRaw is 0, the end of the chain.
    ifd.nextKind = RefKind::none;
    ifd.nextRaw = rawOffset;
}

void TiffBuilder::placeLast(IfdId ifd)
{
    m_ifds.at(ifd).last = true;
}

TiffBuilder::BlobId TiffBuilder::addBlob(std::vector<std::uint8_t> bytes, std::size_t alignment)
{
    m_blobs.push_back(Blob{std::move(bytes), alignment});
    return static_cast<BlobId>(m_blobs.size() - 1);
}

void TiffBuilder::put16(std::vector<std::uint8_t>& out, std::uint16_t value) const
{
    if (m_bigEndian) {
        out.push_back(static_cast<std::uint8_t>(value >> 8));
        out.push_back(static_cast<std::uint8_t>(value));
    } else {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
}

void TiffBuilder::put32(std::vector<std::uint8_t>& out, std::uint32_t value) const
{
    // The halves are ordered here and the bytes within each half in put16. 0x12345678 becomes 12
    // 34 56 78 in big-endian order and 78 56 34 12 in little-endian order.
    if (m_bigEndian) {
        put16(out, static_cast<std::uint16_t>(value >> 16));
        put16(out, static_cast<std::uint16_t>(value));
    } else {
        put16(out, static_cast<std::uint16_t>(value));
        put16(out, static_cast<std::uint16_t>(value >> 16));
    }
}

void TiffBuilder::patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) const
{
    // Overwrites four existing bytes and never grows the buffer, so out must already reach at + 4.
    std::vector<std::uint8_t> bytes;
    put32(bytes, value);
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

void TiffBuilder::addBytes(IfdId ifd, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                           std::vector<std::uint8_t> valueInFileOrder)
{
    // The bytes are stored untouched, so multi-byte numbers must already be in this builder's
    // order. count is not compared with the value's length.
    m_ifds.at(ifd).entries.push_back(Entry{tag, type, count, std::move(valueInFileOrder), {}, {}});
}

void TiffBuilder::addAscii(IfdId ifd, std::uint16_t tag, const std::string& text)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    // The count includes the terminating NUL, so "Ver.01.00" has count 10 and is stored out of
    // line.
    const auto count = static_cast<std::uint32_t>(bytes.size());
    addBytes(ifd, tag, tiff::asciiType, count, std::move(bytes));
}

void TiffBuilder::addShort(IfdId ifd, std::uint16_t tag, std::vector<std::uint16_t> values)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t value : values)
        put16(bytes, value);
    addBytes(ifd, tag, tiff::shortType, static_cast<std::uint32_t>(values.size()), std::move(bytes));
}

void TiffBuilder::addLong(IfdId ifd, std::uint16_t tag, std::vector<std::uint32_t> values)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t value : values)
        put32(bytes, value);
    addBytes(ifd, tag, tiff::longType, static_cast<std::uint32_t>(values.size()), std::move(bytes));
}

void TiffBuilder::addRational(IfdId ifd, std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> values)
{
    std::vector<std::uint8_t> bytes;
    for (auto [numerator, denominator] : values) {
        put32(bytes, numerator);
        put32(bytes, denominator);
    }
    // The count is the number of fractions, not of 32-bit numbers: one fraction has count 1 but
    // takes 8 bytes.
    addBytes(ifd, tag, tiff::rationalType, static_cast<std::uint32_t>(values.size()), std::move(bytes));
}

void TiffBuilder::addUndefined(IfdId ifd, std::uint16_t tag, std::vector<std::uint8_t> bytes)
{
    const auto count = static_cast<std::uint32_t>(bytes.size());
    addBytes(ifd, tag, tiff::undefinedType, count, std::move(bytes));
}

void TiffBuilder::addRawEntry(IfdId ifd, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                              std::uint32_t valueField)
{
    m_ifds.at(ifd).entries.push_back(Entry{tag, type, count, {}, {}, valueField});
}

void TiffBuilder::addIfdPointer(IfdId ifd, std::uint16_t tag, IfdId target)
{
    addIfdPointers(ifd, tag, {target});
}

void TiffBuilder::addIfdPointers(IfdId ifd, std::uint16_t tag, std::vector<IfdId> targets)
{
    // Reserves four zero bytes per target, to be patched in build(). The references sit at byte 0,
    // 4, 8 and so on.
    Entry entry{tag, tiff::longType, static_cast<std::uint32_t>(targets.size()),
                std::vector<std::uint8_t>(targets.size() * 4), {}, {}};
    for (std::size_t i = 0; i < targets.size(); ++i)
        entry.refs.push_back(Ref{i * 4, RefKind::ifd, targets[i], 0});
    m_ifds.at(ifd).entries.push_back(std::move(entry));
}

void TiffBuilder::addBlobOffset(IfdId ifd, std::uint16_t tag, BlobId blob, std::uint32_t addend)
{
    Entry entry{tag, tiff::longType, 1, std::vector<std::uint8_t>(4), {}, {}};
    entry.refs.push_back(Ref{0, RefKind::blob, blob, addend});
    m_ifds.at(ifd).entries.push_back(std::move(entry));
}

void TiffBuilder::addBlobPair(IfdId ifd, std::uint16_t offsetTag, std::uint16_t lengthTag, BlobId blob)
{
    addBlobOffset(ifd, offsetTag, blob);
    addLong(ifd, lengthTag, {checked32(blobSize(blob))});
}

std::uint32_t TiffBuilder::resolve(RefKind kind, int id) const
{
    // An id that does not exist makes at() throw std::out_of_range, so a wrong reference fails in
    // build() instead of writing a stray offset.
    switch (kind) {
    case RefKind::ifd:
        return m_ifds.at(id).offset;
    case RefKind::blob:
        return m_blobs.at(id).offset;
    case RefKind::none:
        break;
    }
    return 0;
}

std::vector<std::uint8_t> TiffBuilder::build(bool sortEntries)
{
    if (sortEntries) {
        // The sort is stable, so entries with the same tag keep the order in which they were
        // added.
        for (Ifd& ifd : m_ifds)
            std::stable_sort(ifd.entries.begin(), ifd.entries.end(),
                             [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    }

    // Lay out: header, directories each followed by their long values, blobs,
    // the directories placed last.
    std::size_t offset = 8;
    // A directory takes 2 bytes of count, 12 per entry and 4 for the next pointer. At offset 8
    // with four entries that is 54 bytes, so its first long value starts at 62.
    const auto layOut = [&](Ifd& ifd) {
        offset = aligned(offset, 2);
        ifd.offset = checked32(offset);
        offset += 2 + 12 * ifd.entries.size() + 4;
        for (Entry& entry : ifd.entries) {
            // This test must match the one in the writing pass below, or a value would be written
            // where no room was set aside.
            if (!entry.rawField && entry.value.size() > 4) {
                offset = aligned(offset, 2);
                entry.outOfLineOffset = checked32(offset);
                offset += entry.value.size();
            }
        }
    };
    for (Ifd& ifd : m_ifds)
        if (!ifd.last)
            layOut(ifd);
    for (Blob& blob : m_blobs) {
        offset = aligned(offset, blob.alignment);
        blob.offset = checked32(offset);
        offset += blob.bytes.size();
    }
    for (Ifd& ifd : m_ifds)
        if (ifd.last)
            layOut(ifd);

    std::vector<std::uint8_t> out;
    out.reserve(offset);
    out.push_back(m_bigEndian ? 'M' : 'I');
    out.push_back(m_bigEndian ? 'M' : 'I');
    put16(out, 42);
    // A raw first offset has priority, then an empty file gets 0, then the chosen directory or the
    // first one created.
    if (m_firstRaw)
        put32(out, *m_firstRaw);
    else if (m_ifds.empty())
        put32(out, 0);
    else
        put32(out, m_ifds.at(m_firstIfd.value_or(0)).offset);
    // Growing to full size now lets pieces be copied to their offsets in any order, and leaves
    // alignment gaps as zeros.
    out.resize(offset, 0);

    // Each piece is written at its offset, into the file already at its full size.
    const auto writeAt = [&](std::size_t at, const std::vector<std::uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), out.begin() + std::ptrdiff_t(at));
    };
    for (Ifd& ifd : m_ifds) {
        std::vector<std::uint8_t> directory;
        put16(directory, static_cast<std::uint16_t>(ifd.entries.size()));
        for (Entry& entry : ifd.entries) {
            std::vector<std::uint8_t> value = entry.value;
            // Patching overwrites the old bytes instead of adding to them, so calling build()
            // again gives correct offsets even after more entries were added.
            for (const Ref& ref : entry.refs)
                patch32(value, ref.byteIndex, resolve(ref.kind, ref.id) + ref.addend);
            entry.value = value; // resolved, for the out-of-line copy below
            put16(directory, entry.tag);
            put16(directory, entry.type);
            put32(directory, entry.count);
            if (entry.rawField) {
                put32(directory, *entry.rawField);
            } else if (value.size() > 4) {
                put32(directory, entry.outOfLineOffset);
            } else {
                // Short values are left-justified in the field whatever the byte order: the SHORT
                // 6 in a big-endian file is 00 06 00 00.
                value.resize(4, 0);
                directory.insert(directory.end(), value.begin(), value.end());
            }
        }
        put32(directory, ifd.nextKind == RefKind::ifd ? m_ifds.at(ifd.nextId).offset : ifd.nextRaw);
        writeAt(ifd.offset, directory);
        for (const Entry& entry : ifd.entries)
            if (!entry.rawField && entry.value.size() > 4)
                writeAt(entry.outOfLineOffset, entry.value);
    }
    for (const Blob& blob : m_blobs)
        writeAt(blob.offset, blob.bytes);
    return out;
}

} // namespace kestrane::testing
