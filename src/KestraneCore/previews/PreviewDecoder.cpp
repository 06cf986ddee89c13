#include "previews/PreviewDecoder.h"

#include "previews/NikonPreview.h"
#include "imaging/ImagingSupport.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace kestrane::PreviewDecoder {

using imaging::ImageSource;
using imaging::Orientation;

namespace {

const QString dash = QStringLiteral("\u2014");

// std::to_chars is the one formatter here that ignores every locale.
QString fixed(double value, int precision)
{
    std::array<char, 512> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                      precision);
    if (error != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

// A number as its plain description: integers without decimals.
QString plainNumber(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e15)
        return QString::number(static_cast<qint64>(value));
    std::array<char, 64> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (error != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

QString shutterText(double seconds)
{
    if (seconds > 0 && seconds < 1) {
        const double reciprocal = std::round(1.0 / seconds); // halves away from zero
        // Beyond a 64-bit integer the rounded double itself is printed as a whole number.
        if (reciprocal < 9.2e18)
            return QStringLiteral("1/") + QString::number(static_cast<qint64>(reciprocal)) + QStringLiteral(" s");
        return QStringLiteral("1/") + fixed(reciprocal, 0) + QStringLiteral(" s");
    }
    return fixed(seconds, 2) + QStringLiteral(" s");
}

// The formats whose carried thumbnail is redone when it is smaller than wanted:
// decided by the content, so a JPEG named .nef is a JPEG here too.
bool rendersWhenThumbnailSmall(imaging::ImageFormat format) { return format != imaging::ImageFormat::raw; }

int longSide(const QImage& image) { return std::max(image.width(), image.height()); }

SharedPreview makeResult(QImage image, const imaging::ImageProperties& properties, bool usedFallback)
{
    return std::make_shared<const PreviewResult>(std::move(image), metadata(properties), usedFallback);
}

// The NEF road: the camera's embedded JPEG, its own orientation tag and its
// own small thumbnail ignored, then the raw file's orientation applied.
std::optional<QImage> embeddedNefPreview(const PhotoItem& item, int dimension,
                                         const imaging::ImageProperties& rawProperties)
{
    std::optional<QByteArray> jpeg = NikonPreview::jpeg(item.url);
    if (!jpeg)
        return std::nullopt;
    // Decoded straight away: the embedded JPEG's own EXIF and thumbnail are never used.
    QImage image = imaging::decodeJpeg(reinterpret_cast<const std::uint8_t*>(jpeg->constData()),
                                      std::size_t(jpeg->size()), dimension);
    if (image.isNull())
        return std::nullopt;
    if (rawProperties.orientation && *rawProperties.orientation != 1) {
        QImage turned = imaging::applyOrientation(image, *rawProperties.orientation);
        if (!turned.isNull())
            image = std::move(turned);
    }
    return image;
}

} // namespace

Result<SharedPreview> decode(const PhotoItem& item, int dimension)
{
    auto opened = ImageSource::open(item.url);
    if (!opened)
        return BrowserError::unreadableImage(item.name());
    return decode(item, dimension, **opened);
}

Result<SharedPreview> decode(const PhotoItem& item, int dimension, ImageSource& source)
{
    const QString name = item.name();
    // For a NEF these are the raw file's properties, never the embedded JPEG's.
    const imaging::ImageProperties& properties = source.properties();

    // Only a raw file takes the NEF road: a JPEG named .nef is decoded as the JPEG it is.
    if (source.format() == imaging::ImageFormat::raw)
        if (auto embedded = embeddedNefPreview(item, dimension, properties))
            return makeResult(std::move(*embedded), properties, false);

    QImage image = source.thumbnail(dimension, Orientation::upright);
    bool usedFallback = image.isNull();
    if (image.isNull())
        image = source.render(dimension, Orientation::upright);

    const std::int64_t fileLongSide
        = std::max<std::int64_t>({properties.pixelWidth.value_or(0), properties.pixelHeight.value_or(0), 0});
    const std::int64_t wanted = std::min<std::int64_t>(fileLongSide, dimension);

    if (image.isNull())
        return BrowserError::unreadableImage(name);

    if (rendersWhenThumbnailSmall(source.format()) && longSide(image) < wanted) {
        QImage redone = source.render(dimension, Orientation::upright);
        if (!redone.isNull()) {
            image = std::move(redone);
            usedFallback = true;
        }
    }
    return makeResult(std::move(image), properties, usedFallback);
}

PhotoMetadata metadata(const imaging::ImageProperties& p)
{
    PhotoMetadata m;
    m.width = p.pixelWidth.value_or(0);
    m.height = p.pixelHeight.value_or(0);
    m.camera = p.model.value_or(dash);
    m.lens = p.lensModel.value_or(dash);
    m.iso = p.isoSpeedRatings && !p.isoSpeedRatings->empty()
        ? QStringLiteral("ISO ") + plainNumber(p.isoSpeedRatings->front())
        : dash;
    m.aperture = p.fNumber ? QStringLiteral("\u0192/") + fixed(*p.fNumber, 1) : dash;
    m.shutter = p.exposureTime ? shutterText(*p.exposureTime) : dash;
    return m;
}

} // namespace kestrane::PreviewDecoder
