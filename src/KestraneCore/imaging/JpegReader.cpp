// JPEG: properties from Exiv2 (pixel size from the frame header), the EXIF
// IFD1 JPEG as the carried thumbnail, TurboJPEG with DCT scaling for rendering.
#include "imaging/ImagingSupport.h"

namespace kestrane::imaging {

namespace {

// The frame header and the EXIF block (APP1, at most 64 KiB) come before the
// picture data; this much of the start holds them in every usual file.
constexpr std::int64_t headBytes = std::int64_t(256) << 10;

class JpegReader final : public ReaderBase {
public:
    JpegReader(std::shared_ptr<ByteSource> source, ExifReading exif)
        : m_source(std::move(source)), m_thumbnail(std::move(exif.thumbnail))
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
        // Only a rendering reads the whole file.
        const QByteArray* bytes = m_source->all();
        if (!bytes)
            return {};
        const QImage image = decodeJpeg(reinterpret_cast<const std::uint8_t*>(bytes->constData()),
                                        std::size_t(bytes->size()), maxPixelSize);
        return finish(image, maxPixelSize, orientation, m_properties.orientation);
    }

private:
    std::shared_ptr<ByteSource> m_source;
    QByteArray m_thumbnail;
};

} // namespace

std::unique_ptr<ImageSource> openJpeg(std::shared_ptr<ByteSource> source)
{
    // Properties and the carried thumbnail from the start of the file; the whole
    // file only when the headers run on past it.
    const auto readHeaders = [](const QByteArray& bytes, ExifReading& exif) {
        const auto size = jpegSize(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
        exif = readExif(bytes, true);
        if (size) {
            exif.properties.pixelWidth = size->first;
            exif.properties.pixelHeight = size->second;
        }
        return size.has_value();
    };
    ExifReading exif;
    const QByteArray head = source->prefix(headBytes);
    bool sized = readHeaders(head, exif);
    if ((!sized || !exif.parsed) && source->size() > head.size()) {
        const QByteArray* all = source->all();
        if (!all)
            return nullptr;
        sized = readHeaders(*all, exif);
    }
    if (!sized)
        return nullptr;
    return std::make_unique<JpegReader>(std::move(source), std::move(exif));
}

} // namespace kestrane::imaging
