// CaptureTimeReader: the moment each photo was taken, from the EXIF
// DateTimeOriginal tag (0x9003) that the camera wrote.
//
// A serialized service with no state of its own: read() runs on the reader's
// worker thread, one call at a time. It never fails: a photo whose file cannot
// be opened as an image, has no EXIF data, no DateTimeOriginal, a value that is
// not text, or a text that is not exactly "yyyy:MM:dd HH:mm:ss" with a real
// date, simply gets no entry. The camera's wall-clock digits are read as UTC.
// A cancelled call returns what it had read so far.
//
// Files are opened with O_NOFOLLOW|O_NONBLOCK and must be regular files (a
// link or a FIFO named like a photo gets no entry and never blocks the
// worker). Only metadata is read, through our own bounded reads: the first
// 256 KiB; for HEIF and CR3 files the boxes that hold the EXIF block (HEIF's
// Exif item where iloc puts it, CR3's CMT2 box), however large the file; for
// others the whole file (up to 64 MiB) only when the start held no date.
// Call initializeEngine() before the first reader is created.
#pragma once

#include "records/PhotoItem.h"
#include "platform/FileSystem.h"
#include "platform/SerialExecutor.h"

#include <QFuture>

#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrane {

struct PathHash {
    size_t operator()(const std::filesystem::path& path) const noexcept { return std::filesystem::hash_value(path); }
};

// Capture times by photo location (PhotoItem::url), in seconds since 1970-01-01 UTC.
using CaptureTimes = std::unordered_map<std::filesystem::path, double, PathHash>;

// The time written as exactly "yyyy:MM:dd HH:mm:ss" (19 characters, nothing
// before or after), taken as UTC; nothing for any other text or an impossible
// date. Years 0001 to 9999; second 60 is refused (cameras do not write leap
// seconds, and a date formatter that is not lenient refuses it too).
std::optional<double> parseCaptureTime(std::string_view text);

class CaptureTimeReader {
public:
    explicit CaptureTimeReader(platform::FileSystem& fs = platform::FileSystem::real());
    ~CaptureTimeReader();
    CaptureTimeReader(const CaptureTimeReader&) = delete;
    CaptureTimeReader& operator=(const CaptureTimeReader&) = delete;

    // The capture times of `photos`, read in order; the stop token is checked
    // before each photo. A location given twice keeps the later value.
    QFuture<CaptureTimes> read(std::vector<PhotoItem> photos, std::stop_token stop);

private:
    CaptureTimes readAll(const std::vector<PhotoItem>& photos, const std::stop_token& stop);

    platform::FileSystem& m_fs;
    // Last: destroyed first, so that it waits for its jobs.
    platform::SerialExecutor m_executor;
};

} // namespace kestrane
