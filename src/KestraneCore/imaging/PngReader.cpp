// PNG through libpng's simplified API, which reports every failure as a return
// value (no longjmp reaches our frames). No carried thumbnail; full decode.
#include "imaging/ImagingSupport.h"

#include <png.h>

namespace kestrane::imaging {

namespace {

// Owns libpng's read state, so each early return after a begin call releases it. The version must
// be set first, because libpng refuses an image whose version does not match.
struct PngImage {
    png_image value{};
    PngImage() { value.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&value); }
};

class PngReader final : public ReaderBase {
public:
    PngReader(QByteArray bytes, ImageProperties properties) : m_bytes(std::move(bytes))
    {
        setProperties(std::move(properties));
    }

    ImageFormat format() const override { return ImageFormat::png; }

    QImage thumbnail(int, Orientation) override { return {}; }

    QImage render(int maxPixelSize, Orientation orientation) override
    {
        PngImage png;
        if (!png_image_begin_read_from_memory(&png.value, m_bytes.constData(), std::size_t(m_bytes.size())))
            return {};
        const std::uint32_t width = png.value.width, height = png.value.height;
        // The header's size is checked before the buffer is allocated: 20000 x 10000 is 200
        // million pixels, over the 120 million budget, and gives a null image.
        if (!guard::plausibleSize(width, height, m_bytes.size()) || !guard::withinDecodeBudget(width, height))
            return {};
        png.value.format = PNG_FORMAT_RGBA;
        QImage image(int(width), int(height), QImage::Format_RGBA8888);
        // The stride counts components, not bytes; with one byte per component, bytesPerLine()
        // serves as it is. No background is needed because alpha is kept.
        if (image.isNull()
            || !png_image_finish_read(&png.value, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr))
            return {};
        return finish(image, maxPixelSize, orientation, m_properties.orientation);
    }

private:
    QByteArray m_bytes;
};

} // namespace

std::unique_ptr<ImageSource> openPng(std::shared_ptr<ByteSource> source)
{
    const QByteArray* bytes = source->all();
    if (!bytes)
        return nullptr;
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.value, bytes->constData(), std::size_t(bytes->size())))
        return nullptr;
    // Whether Exiv2 parsed anything is not checked; the size comes from the PNG header either way.
    ImageProperties properties = readExif(*bytes, false).properties;
    properties.pixelWidth = png.value.width;
    properties.pixelHeight = png.value.height;
    // The QByteArray copy shares its data and outlives the source.
    return std::make_unique<PngReader>(*bytes, std::move(properties));
}

} // namespace kestrane::imaging
