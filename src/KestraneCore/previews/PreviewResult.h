// PhotoMetadata and PreviewResult: what one decode of a photo produces.
//
// A PreviewResult is immutable once made and shared between every caller that
// asks for the same photo at the same dimension while it stays cached; hold it
// as std::shared_ptr<const PreviewResult>. Only the preview decoder creates them.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

namespace kestrane {

// A photo's pixel size and ready-to-show texts; "—" (U+2014) where a value is absent.
struct PhotoMetadata {
    std::int64_t width = 0;
    std::int64_t height = 0;
    QString camera;
    QString lens;
    QString iso;
    QString aperture;
    QString shutter;
};

class PreviewResult {
public:
    PreviewResult(QImage image, PhotoMetadata metadata, bool usedFallback)
        : m_image(std::move(image)), m_metadata(std::move(metadata)), m_usedFallback(usedFallback)
    {
    }

    // Upright; its longer side at most the requested dimension.
    const QImage& image() const { return m_image; }
    // The texts of the photo file itself, never those of an embedded JPEG.
    const PhotoMetadata& metadata() const { return m_metadata; }
    // True when rendered from the full image instead of a thumbnail the file carries.
    bool usedFallback() const { return m_usedFallback; }
    // Bytes per line times height: the entry's cost in the preview cache.
    std::int64_t cost() const { return static_cast<std::int64_t>(m_image.bytesPerLine()) * m_image.height(); }

private:
    const QImage m_image;
    const PhotoMetadata m_metadata;
    const bool m_usedFallback;
};

using SharedPreview = std::shared_ptr<const PreviewResult>;

} // namespace kestrane
