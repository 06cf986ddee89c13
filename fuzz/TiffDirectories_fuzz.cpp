// Feeds arbitrary bytes to the directory walk that gathers a raw file's TIFF
// directories without its image data: no crash, no hang, no read outside the
// file, and the copy it gives holds nothing but the file's own bytes at their
// own offsets, zeros elsewhere.
#include "FuzzSeeds.h"
#include "ImageFixtures.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "imaging/ImagingSupport.h"
#include "imaging/TiffDirectories.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace kestrane;

void kestraneWriteSeeds(const std::filesystem::path& folder)
{
    using fuzz::writeSeed;
    for (bool bigEndian : {false, true}) {
        testing::NefRecipe recipe;
        recipe.bigEndian = bigEndian;
        recipe.ifd0Thumbnail = testing::encodeJpeg(16, 16, 1, 50);
        recipe.previewJpegs = {testing::encodeJpeg(32, 24, 2, 50)};
        writeSeed(folder, bigEndian ? "camera-mm.nef" : "camera-ii.nef", testing::makeNef(recipe));
    }
    const QImage thumbnail = testing::quadrantImage(8, 6);
    writeSeed(folder, "raw-directory-last.dng", testing::makeDng(16, 12, thumbnail, 1, true));
    writeSeed(folder, "plain.dng", testing::makeDng(16, 12, thumbnail));
    writeSeed(folder, "cyclic.nef", testing::cyclicIfdNef());
    writeSeed(folder, "offsets-past-end.nef", testing::outOfRangeOffsetNef());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // A short prefix, so that most of the walk reads through the source.
    const QByteArray prefix = bytes.left(std::min<qsizetype>(bytes.size(), 16));
    auto source = imaging::ByteSource::memory(bytes);
    const QByteArray copy = imaging::tiffDirectoriesOnly(*source, prefix);
    if (copy.size() > bytes.size())
        std::abort();
    for (qsizetype i = 0; i < copy.size(); ++i)
        if (copy[i] != 0 && copy[i] != bytes[i])
            std::abort();
    if (!copy.isEmpty() && std::memcmp(copy.constData(), prefix.constData(), std::size_t(prefix.size())) != 0)
        std::abort();
    return 0;
}
