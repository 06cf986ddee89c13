// PhotoItem: one photo file as found on disk.
//
// Made only by PhotoItem::inspect(), the one gate that decides which files are
// photos. A plain value: copied on assignment, compared field by field, safe to
// hand between threads. Dates are seconds since 1970-01-01 UTC; where the file
// system reports none they are the distant past (1 January of year 1).
#pragma once

#include "records/Result.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kestrane {

namespace platform { class FileSystem; }

// 1 January of year 1, in seconds since 1970-01-01 UTC.
inline constexpr double distantPast = -62135769600.0;

struct PhotoItem {
    std::filesystem::path url; // standardized absolute path; the photo's identity
    std::int64_t byteSize = 0;
    double created = distantPast;
    double modified = distantPast;
    std::string resourceID; // device, inode and birth time: a replaced file gets a new one

    const std::filesystem::path& id() const { return url; }
    QString name() const;

    bool operator==(const PhotoItem&) const = default;

    // The 13 lower-case photo extensions.
    static const std::unordered_set<std::string>& supportedExtensions();

    // Whether a file name (no folder) has a supported extension: the check of
    // inspect(), on the bare name, so that a scan builds no path for other files.
    static bool isSupportedName(std::string_view name);

    // The record of the file at `url`, nothing when it is no photo (unsupported
    // extension, checked before any disk access; not a regular file; a link),
    // or a SystemError naming the file when its properties cannot be read.
    static Result<std::optional<PhotoItem>> inspect(const std::filesystem::path& url);
    static Result<std::optional<PhotoItem>> inspect(const std::filesystem::path& url, platform::FileSystem& fs);
    // The same for the entry `name` of an open folder, read relative to the
    // folder's descriptor; `url` is the entry's standardized path, taken as is.
    // Lets a folder scan skip resolving and normalising the whole path per entry.
    static Result<std::optional<PhotoItem>> inspectEntry(int folderFd, const char* name, std::filesystem::path url,
                                                         platform::FileSystem& fs);

    // The one photo order: Finder-like name comparison (numeric digit runs,
    // letter case secondary), then the NFC path bytes. Strict.
    static bool ordered(const PhotoItem& a, const PhotoItem& b);

    // The key of a preview of this file version at `dimension` pixels.
    std::string cacheKey(int dimension) const;
};

// Shortest round-trip decimal form of a date with at least one fractional
// digit ("1700000000.0", "1.5"), independent of the C locale.
std::string formatSeconds(double seconds);

} // namespace kestrane

template <>
struct std::hash<kestrane::PhotoItem> {
    size_t operator()(const kestrane::PhotoItem& item) const noexcept;
};
