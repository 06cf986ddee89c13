#pragma once
// Reading sidecars back the way another program does, for the library model's end-to-end tests:
// exiftool's own view of a sidecar's rating and label, and small real NEF files to mark.
#include <QString>

#include <filesystem>
#include <optional>

namespace kestrane::testing {

struct ExiftoolMarks {
    std::optional<int> rating;
    std::optional<QString> label;
};

// Whether exiftool can be run here.
bool haveExiftool();
// xmp:Rating and xmp:Label of `sidecar` as exiftool reads them; nothing when it cannot read it.
std::optional<ExiftoolMarks> exiftoolMarks(const std::filesystem::path& sidecar);
// A small valid NEF at `path` (a 160 px preview), as a camera lays it out.
std::filesystem::path writeSmallNef(const std::filesystem::path& path, int seed = 0);

} // namespace kestrane::testing
