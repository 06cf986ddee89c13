// NikonPreview: finds the largest JPEG that the camera embedded in a NEF file.
//
// Stateless and thread-safe: each call opens its own descriptor and closes it
// before returning. Reads only the TIFF directories and the one chosen stream,
// every read bounded by 32 MiB and by the file's size. The file is opened
// without following a symbolic link and without blocking, and must be a
// regular file: a link, a FIFO or a device named *.nef gives nothing.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrane::platform {
class FileSystem;
}

namespace kestrane::NikonPreview {

// The bytes of the largest embedded JPEG stream, or nothing (any failure, or an
// extension other than "nef" in any letter case, which is refused unopened).
std::optional<QByteArray> jpeg(const std::filesystem::path& url);
// Same, with every file-system call made through `fileSystem`.
std::optional<QByteArray> jpeg(const std::filesystem::path& url, platform::FileSystem& fileSystem);

// The same walk over the bytes of a whole file held in memory (no extension
// check, nothing opened).
std::optional<QByteArray> jpegInMemory(const std::uint8_t* data, std::size_t size);

} // namespace kestrane::NikonPreview
