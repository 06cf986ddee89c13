// Feeds arbitrary bytes to the NEF preview walk through its in-memory source:
// no crash, no hang, no read outside the buffer, and whatever comes back is a
// JPEG stream that lies inside the input.
#include "FuzzSeeds.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "previews/NikonPreview.h"

#include <cstdlib>
#include <cstring>

using namespace kestrane::testing;

void kestraneWriteSeeds(const std::filesystem::path& folder)
{
    using kestrane::fuzz::writeSeed;
    for (bool bigEndian : {false, true}) {
        NefRecipe recipe;
        recipe.bigEndian = bigEndian;
        recipe.ifd0Thumbnail = encodeJpeg(16, 16, 1, 50);
        recipe.previewJpegs = {encodeJpeg(48, 32, 2, 50), encodeJpeg(32, 24, 3, 50)};
        const std::string order = bigEndian ? "mm" : "ii";
        writeSeed(folder, "camera-" + order + ".nef", makeNef(recipe));
        writeSeed(folder, "truncated-" + order + ".nef", truncatedNef(recipe, 400));
        recipe.previewJpegs.clear();
        writeSeed(folder, "thumbnail-only-" + order + ".nef", makeNef(recipe));
    }
    writeSeed(folder, "cyclic.nef", cyclicIfdNef());
    writeSeed(folder, "oversized-directory.nef", oversizedIfdNef());
    writeSeed(folder, "offsets-past-end.nef", outOfRangeOffsetNef());
    writeSeed(folder, "header-only.nef", std::string("II*\0\x08\0\0\0", 8));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto result = kestrane::NikonPreview::jpegInMemory(data, size);
    if (result) {
        const auto length = static_cast<std::size_t>(result->size());
        if (length < 2 || length > size || static_cast<unsigned char>(result->at(0)) != 0xFF
            || static_cast<unsigned char>(result->at(1)) != 0xD8)
            std::abort();
    }
    return 0;
}
