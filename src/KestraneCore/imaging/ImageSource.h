// ImageSource: one photo file (or byte buffer) opened for previewing.
//
// Stands in for the platform image decoder. A source offers three things:
//   - properties(): pixel size, orientation and the EXIF/TIFF values the
//     preview decoder shows, read when the source is opened;
//   - thumbnail(): the preview the file itself carries (EXIF IFD1 JPEG, HEIF
//     thumbnail item, a raw file's embedded thumbnail), never computed;
//   - render(): an image decoded from the full picture data.
// Both image operations scale down to at most `maxPixelSize` on the longer side
// (never up) and can apply the file's orientation. A null QImage means "none".
//
// The reader is chosen by content (magic bytes); the extension is only the first
// guess, so a JPEG named .nef is a JPEG. Files are opened through the
// file-system seam with O_NOFOLLOW|O_NONBLOCK and must be regular files.
// Every declared size is checked by the shared guard before anything is
// allocated, and no library error or exception leaves a reader.
//
// Precondition: kestrane::initializeEngine() has run (Exiv2's XMP set-up, CR3
// and HEIF boxes switched on).
//
// Thread-safety: a source belongs to one thread at a time; distinct sources may
// be used on distinct threads at once. After a failed operation the source stays
// usable (the next call may still succeed or fail the same way).
#pragma once

#include "records/Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::platform { class FileSystem; }

namespace kestrane::imaging {

enum class ImageFormat { jpeg, heif, raw, tiff, png };

// The values of the file's properties that the engine reads. Absent or
// ill-typed values stay empty.
struct ImageProperties {
    // The main image's size as stored, before the orientation is applied (as
    // every format records it), never a thumbnail's.
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<int> orientation;           // EXIF/TIFF orientation as stored (any value)
    std::optional<QString> model;             // TIFF Model
    std::optional<QString> lensModel;         // EXIF LensModel
    std::optional<std::vector<double>> isoSpeedRatings; // EXIF ISOSpeedRatings (may be empty)
    std::optional<double> fNumber;            // EXIF FNumber
    std::optional<double> exposureTime;       // EXIF ExposureTime, seconds

    bool operator==(const ImageProperties&) const = default;
};

enum class Orientation {
    asStored, // pixels as the file stores them
    upright,  // the file's orientation applied
};

class ImageSource {
public:
    virtual ~ImageSource() = default;
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // Opens a file. Fails with BrowserError::unreadableImage(file name) when it
    // cannot be read (missing, a link, not a regular file, too large) or its
    // content is no image container that a reader knows.
    static Result<std::unique_ptr<ImageSource>> open(const std::filesystem::path& path);
    static Result<std::unique_ptr<ImageSource>> open(const std::filesystem::path& path, platform::FileSystem& fs);

    // Opens bytes held in memory. `extensionHint` (lower case, no dot) is the
    // first guess of the format; `name` is used in the error.
    static Result<std::unique_ptr<ImageSource>> fromBytes(QByteArray bytes, const std::string& extensionHint = {},
                                                          const QString& name = {});

    virtual ImageFormat format() const = 0;
    const ImageProperties& properties() const { return m_properties; }

    virtual QImage thumbnail(int maxPixelSize, Orientation orientation) = 0;
    virtual QImage render(int maxPixelSize, Orientation orientation) = 0;

protected:
    ImageSource() = default;
    ImageProperties m_properties;
};


} // namespace kestrane::imaging
