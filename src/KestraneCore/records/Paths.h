// Path helpers shared by the whole engine.
//
// A photo's identity is its absolute, lexically normalized path: no symbolic
// link is resolved, "." and ".." segments and doubled separators are removed,
// and no trailing separator remains. standardizedPath() is the one function
// that produces it. Paths stay bytes (std::filesystem::path); they become
// QString only for display and collation.
#pragma once

#include <QString>

#include <filesystem>
#include <string>

namespace kestrane {

std::filesystem::path standardizedPath(const std::filesystem::path& path);

// Lower-cased extension without the dot ("NEF" -> "nef"); empty when none.
std::string lowerExtension(const std::filesystem::path& path);

// Display forms: the bytes decoded as UTF-8 (invalid sequences become U+FFFD).
QString displayPath(const std::filesystem::path& path);
QString displayName(const std::filesystem::path& path);

// NFC-normalised UTF-8 bytes of a path, for locale-independent ordering.
std::string normalizedUtf8(const std::filesystem::path& path);

} // namespace kestrane
