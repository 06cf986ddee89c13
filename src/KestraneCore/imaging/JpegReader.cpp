// JPEG: properties from Exiv2 (pixel size from the frame header), the EXIF
// IFD1 JPEG as the carried thumbnail, TurboJPEG with DCT scaling for rendering.
#include "imaging/ImagingSupport.h"

namespace kestrane::imaging {

namespace {

class JpegReader final : public ReaderBase {
public:
    JpegReader(QByteArray bytes, ExifReading exif) : m_bytes(std::move(bytes)), m_thumbnail(std::move(exif.thumbnail))
    {
        setProperties(std::move(exif.properties));
    }

    ImageFormat format() const override { return ImageFormat::jpeg; }

    QImage thumbnail(int maxPixelSize, Orientation orientation) override
    {
        if (m_thumbnail.isEmpty())
            return {};
        const QImage image = decodeJpeg(reinterpret_cast<const std::uint8_t*>(m_thumbnail.constData()),
                                        std::size_t(m_thumbnail.size()), maxPixelSize);
        // The thumbnail is stored like the main image: the main image's orientation applies.
        return finish(image, maxPixelSize, orientation, m_properties.orientation);
    }

    QImage render(int maxPixelSize, Orientation orientation) override
    {
        const QImage image = decodeJpeg(reinterpret_cast<const std::uint8_t*>(m_bytes.constData()),
                                        std::size_t(m_bytes.size()), maxPixelSize);
        return finish(image, maxPixelSize, orientation, m_properties.orientation);
    }

private:
    QByteArray m_bytes;
    QByteArray m_thumbnail;
};

} // namespace

std::unique_ptr<ImageSource> openJpeg(std::shared_ptr<ByteSource> source)
{
    const QByteArray* bytes = source->all();
    if (!bytes)
        return nullptr;
    const auto size = jpegSize(reinterpret_cast<const std::uint8_t*>(bytes->constData()), std::size_t(bytes->size()));
    if (!size)
        return nullptr;
    ExifReading exif = readExif(*bytes, true);
    exif.properties.pixelWidth = size->first;
    exif.properties.pixelHeight = size->second;
    return std::make_unique<JpegReader>(*bytes, std::move(exif));
}

} // namespace kestrane::imaging
