/*
 * Turns a recipe into the bytes of a small NEF-shaped TIFF file, and builds three fixed malformed
 * ones for parser tests. makeNef creates the directories, fills them with tags and blobs through
 * one TiffBuilder, builds the file, and only then reads the stream offsets back into the layout.
 * The writing, truncating and layout-free variants go through that same function, so equal recipes
 * follow one path. The malformed files drive TiffBuilder directly, because a recipe has no way to
 * express their bad pointers or entry counts.
 */
#include "NefWriter.h"

#include "JpegWriter.h"
#include "TempFolder.h"
#include "TiffBuilder.h"

#include <algorithm>

namespace kestrane::testing {

namespace {

constexpr std::uint16_t newSubfileType = 0x00FE;
constexpr std::uint16_t jpegOffsetTag = 0x0201;
constexpr std::uint16_t jpegLengthTag = 0x0202;

// A strip that looks like compressed sensor data but is only a few KiB.
std::vector<std::uint8_t> rawPlaceholder()
{
    // The seed is fixed and the 32-bit state wraps, so each call gives the same 4096 bytes and
    // fixtures stay reproducible.
    std::vector<std::uint8_t> bytes(4096);
    std::uint32_t state = 0x9E3779B9u;
    for (std::uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator with a power-of-two modulus
        // cycle quickly; the lowest one merely alternates.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

void addJpegDirectoryTags(TiffBuilder& tiff, TiffBuilder::IfdId ifd)
{
    tiff.addShort(ifd, 0x0103, {6}); // Compression: JPEG
    tiff.addRational(ifd, 0x011A, {{300, 1}});
    tiff.addRational(ifd, 0x011B, {{300, 1}});
    tiff.addShort(ifd, 0x0128, {2});
    tiff.addShort(ifd, 0x0213, {2}); // YCbCrPositioning: co-sited
}

} // namespace

std::vector<std::uint8_t> makeNef(const NefRecipe& recipe, NefLayout& layout)
{
    TiffBuilder tiff(recipe.bigEndian);
    const auto ifd0 = tiff.addIfd();
    // Directories are created before any tags because TiffBuilder lays them out in creation order.
    // With two previews the ids are 0 for IFD0, 1 and 2 for the previews, 3 for the raw and 4 for
    // EXIF.
    std::vector<TiffBuilder::IfdId> previewIfds;
    for (std::size_t i = 0; i < recipe.previewJpegs.size(); ++i)
        previewIfds.push_back(tiff.addIfd());
    const auto rawIfd = tiff.addIfd();
    const auto exif = tiff.addIfd();

    // The raw directory is appended after the previews, so the 0x014A list is never empty. Two
    // previews give three offsets, 12 bytes stored out of line; no previews leave a single offset
    // inside the entry.
    std::vector<TiffBuilder::IfdId> children = previewIfds;
    children.push_back(rawIfd);

    tiff.addLong(ifd0, newSubfileType, {1});
    tiff.addAscii(ifd0, 0x010F, recipe.make);
    tiff.addAscii(ifd0, 0x0110, recipe.model);
    if (recipe.orientation != 0)
        tiff.addShort(ifd0, 0x0112, {static_cast<std::uint16_t>(recipe.orientation)});
    tiff.addAscii(ifd0, 0x0131, "Ver.01.00");
    if (recipe.dateTimeOriginal)
        tiff.addAscii(ifd0, 0x0132, *recipe.dateTimeOriginal);
    tiff.addIfdPointers(ifd0, 0x014A, children);
    tiff.addIfdPointer(ifd0, 0x8769, exif);
    // Blob ids count up from 0, so -1 can stand for "no thumbnail" until the layout is filled in.
    TiffBuilder::BlobId thumbnailBlob = -1;
    if (!recipe.ifd0Thumbnail.empty()) {
        addJpegDirectoryTags(tiff, ifd0);
        thumbnailBlob = tiff.addBlob(recipe.ifd0Thumbnail);
        tiff.addBlobPair(ifd0, jpegOffsetTag, jpegLengthTag, thumbnailBlob);
    }

    std::vector<TiffBuilder::BlobId> previewBlobs;
    for (std::size_t i = 0; i < recipe.previewJpegs.size(); ++i) {
        const auto ifd = previewIfds[i];
        tiff.addLong(ifd, newSubfileType, {1});
        addJpegDirectoryTags(tiff, ifd);
        // Ids are kept in recipe order, so index i names the same preview here, in previewIfds and
        // in the layout. Blobs are laid out in creation order: thumbnail, previews, then the raw
        // strip.
        previewBlobs.push_back(tiff.addBlob(recipe.previewJpegs[i]));
        tiff.addBlobPair(ifd, jpegOffsetTag, jpegLengthTag, previewBlobs.back());
    }

    tiff.addLong(rawIfd, newSubfileType, {0});
    tiff.addLong(rawIfd, 0x0100, {static_cast<std::uint32_t>(recipe.rawWidth)});
    tiff.addLong(rawIfd, 0x0101, {static_cast<std::uint32_t>(recipe.rawHeight)});
    tiff.addShort(rawIfd, 0x0102, {14});
    tiff.addShort(rawIfd, 0x0103, {34713}); // Nikon NEF compressed
    tiff.addShort(rawIfd, 0x0106, {32803}); // colour filter array
    tiff.addShort(rawIfd, 0x0115, {1});
    // RowsPerStrip equals the image height, which declares one single strip and matches the single
    // offset and length pair written below.
    tiff.addLong(rawIfd, 0x0116, {static_cast<std::uint32_t>(recipe.rawHeight)});
    tiff.addShort(rawIfd, 0x011C, {1});
    tiff.addShort(rawIfd, 0x828D, {2, 2});
    // The 2x2 filter pattern reads red, green, green, blue. Its four bytes fit inside the entry.
    // The name before :: is looked up only among namespaces and types, so the local variable tiff
    // does not hide the namespace.
    tiff.addBytes(rawIfd, 0x828E, tiff::byteType, 4, {0, 1, 1, 2});
    const auto rawBlob = tiff.addBlob(rawPlaceholder(), 4);
    tiff.addBlobPair(rawIfd, 0x0111, 0x0117, rawBlob);

    addShotTags(tiff, exif, recipe.exposureTime, recipe.fNumber, recipe.iso, "0231", recipe.dateTimeOriginal);
    if (!recipe.lensModel.empty())
        tiff.addAscii(exif, 0xA434, recipe.lensModel);

    // Blob offsets are 0 until build() assigns them, so the layout must be filled after this call.
    std::vector<std::uint8_t> bytes = tiff.build();
    // Starting from a fresh layout keeps a reused one from collecting previews of an earlier call.
    layout = NefLayout{};
    if (thumbnailBlob >= 0)
        layout.thumbnail = {tiff.blobOffset(thumbnailBlob), static_cast<std::uint32_t>(recipe.ifd0Thumbnail.size())};
    for (std::size_t i = 0; i < previewBlobs.size(); ++i)
        layout.previews.emplace_back(tiff.blobOffset(previewBlobs[i]),
                                     static_cast<std::uint32_t>(recipe.previewJpegs[i].size()));
    return bytes;
}

std::vector<std::uint8_t> makeNef(const NefRecipe& recipe)
{
    NefLayout ignored;
    return makeNef(recipe, ignored);
}

std::filesystem::path writeNef(const std::filesystem::path& path, const NefRecipe& recipe)
{
    return writeFile(path, makeNef(recipe));
}

std::vector<std::uint8_t> truncatedNef(const NefRecipe& recipe, std::size_t keepBytes)
{
    std::vector<std::uint8_t> bytes = makeNef(recipe);
    // The minimum stops resize from growing the file with zeros when keepBytes exceeds its length;
    // 0 gives an empty file.
    bytes.resize(std::min(keepBytes, bytes.size()));
    return bytes;
}

std::vector<std::uint8_t> cyclicIfdNef()
{
    // IFD0 (thumbnail) -> IFD1 (preview) -> back to IFD0.
    TiffBuilder tiff;
    const auto ifd0 = tiff.addIfd();
    const auto ifd1 = tiff.addIfd();
    tiff.addLong(ifd0, newSubfileType, {1});
    tiff.addAscii(ifd0, 0x010F, "NIKON CORPORATION");
    tiff.addBlobPair(ifd0, jpegOffsetTag, jpegLengthTag, tiff.addBlob(encodeJpeg(160, 120, 1)));
    tiff.addLong(ifd1, newSubfileType, {1});
    tiff.addBlobPair(ifd1, jpegOffsetTag, jpegLengthTag, tiff.addBlob(encodeJpeg(640, 424, 2)));
    // The next pointers come out as 80 in IFD0 and 8 in IFD1, so a reader that does not remember
    // visited offsets would loop.
    tiff.chain(ifd0, ifd1);
    tiff.chain(ifd1, ifd0);
    return tiff.build();
}

std::vector<std::uint8_t> oversizedIfdNef()
{
    // A good thumbnail in IFD0, then a next directory of 513 entries.
    TiffBuilder tiff;
    const auto ifd0 = tiff.addIfd();
    const auto big = tiff.addIfd();
    tiff.addLong(ifd0, newSubfileType, {1});
    tiff.addBlobPair(ifd0, jpegOffsetTag, jpegLengthTag, tiff.addBlob(encodeJpeg(160, 120, 3)));
    tiff.chain(ifd0, big);
    // Tags run from 0xC000 to 0xC200, unique and ascending, so sorting changes nothing. The
    // directory takes 2 + 12 * 513 + 4 = 6162 bytes.
    for (std::uint16_t i = 0; i < 513; ++i)
        tiff.addShort(big, static_cast<std::uint16_t>(0xC000 + i), {i});
    return tiff.build();
}

std::vector<std::uint8_t> outOfRangeOffsetNef()
{
    // IFD0 points at a stream and a next directory that both lie past the end.
    TiffBuilder tiff;
    const auto ifd0 = tiff.addIfd();
    const auto preview = tiff.addIfd();
    tiff.addLong(ifd0, newSubfileType, {1});
    tiff.addIfdPointer(ifd0, 0x014A, preview);
    // A raw entry is needed because addBlobPair would resolve to a real offset. The preview
    // directory stays intact and reachable through 0x014A, so a reader can still find one good
    // stream.
    tiff.addRawEntry(ifd0, jpegOffsetTag, tiff::longType, 1, 0x00F00000);
    tiff.addLong(ifd0, jpegLengthTag, {20000});
    tiff.setNextOffset(ifd0, 0x7FFFFFF0);
    tiff.addLong(preview, newSubfileType, {1});
    tiff.addBlobPair(preview, jpegOffsetTag, jpegLengthTag, tiff.addBlob(encodeJpeg(320, 240, 4)));
    return tiff.build();
}

} // namespace kestrane::testing
