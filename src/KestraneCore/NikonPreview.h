// NikonPreview: finds the largest JPEG that the camera embedded in a NEF file.
//
// Stateless and thread-safe: each call opens its own descriptor and closes it
// before returning. Reads only the TIFF directories and the one chosen stream,
// every read bounded by 32 MiB and by the file's size.
#pragma once

#include <QByteArray>

#include <filesystem>
#include <optional>

namespace kestrane::NikonPreview {

// The bytes of the largest embedded JPEG stream, or nothing (any failure, or an
// extension other than "nef" in any letter case, which is refused unopened).
std::optional<QByteArray> jpeg(const std::filesystem::path& url);

} // namespace kestrane::NikonPreview
