// NefWriter: synthetic Nikon NEF files laid out as the cameras lay them out.
//
//   header (II or MM, 42, offset 8)
//   IFD0: NewSubfileType 1, the small thumbnail JPEG (0x0201/0x0202), Make,
//         Model, Orientation, SubIFDs (0x014A), EXIF IFD pointer (0x8769)
//   one child SubIFD per preview JPEG (NewSubfileType 1, 0x0201/0x0202)
//   the raw SubIFD last (NewSubfileType 0, the camera image size, a short
//         placeholder strip instead of sensor data)
//   EXIF IFD: ExposureTime, FNumber, ISO, DateTimeOriginal, LensModel
//   then the JPEG streams and the placeholder strip.
// The hostile variants are small, real-looking files that break one rule each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::testing {

struct NefRecipe {
    bool bigEndian = false;
    int orientation = 1;                               // IFD0 0x0112; 0: tag absent
    std::vector<std::uint8_t> ifd0Thumbnail;           // small JPEG in IFD0 (0x0201/0x0202); empty: none
    std::vector<std::vector<std::uint8_t>> previewJpegs; // one child SubIFD each (0x0201/0x0202)
    int rawWidth = 8256, rawHeight = 5504;             // raw SubIFD (NewSubfileType 0), placeholder data
    std::optional<std::string> dateTimeOriginal = "2024:05:01 10:20:30"; // EXIF IFD 0x9003
    std::string make = "NIKON CORPORATION", model = "NIKON Z 8", lensModel = "NIKKOR Z 24-120mm f/4 S";
    int iso = 400; double fNumber = 4.0, exposureTime = 1.0 / 250;
};
std::vector<std::uint8_t> makeNef(const NefRecipe& recipe);
// Convenience: writes makeNef(recipe) to `path`, returns path.
std::filesystem::path writeNef(const std::filesystem::path& path, const NefRecipe& recipe);

// Where makeNef put the streams: (offset, length) of the IFD0 thumbnail (0, 0
// when none) and of each preview, in the order of recipe.previewJpegs.
struct NefLayout {
    std::pair<std::uint32_t, std::uint32_t> thumbnail{0, 0};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> previews;
};
std::vector<std::uint8_t> makeNef(const NefRecipe& recipe, NefLayout& layout);

// Hostile variants for parser tests and fuzz seeds.
std::vector<std::uint8_t> truncatedNef(const NefRecipe& recipe, std::size_t keepBytes);
std::vector<std::uint8_t> cyclicIfdNef();        // IFD chain that points back to an earlier IFD
std::vector<std::uint8_t> oversizedIfdNef();     // an IFD with 513 entries
std::vector<std::uint8_t> outOfRangeOffsetNef(); // JPEG / next-IFD offsets beyond the end of file

} // namespace kestrane::testing
