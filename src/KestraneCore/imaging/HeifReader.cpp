// HEIC/HEIF through libheif. libheif applies the container's transformations
// (irot, imir, clap) itself, so the EXIF orientation, which describes the same
// turn, is never applied on top: "upright" means libheif's output as it is.
// The EXIF block comes from libheif and is read by Exiv2.
#include "imaging/ImagingSupport.h"

#include <libheif/heif.h>

#include <memory>
#include <utility>

namespace kestrane::imaging {

namespace {

struct ContextDeleter { void operator()(heif_context* c) const { heif_context_free(c); } };
struct HandleDeleter { void operator()(heif_image_handle* h) const { heif_image_handle_release(h); } };
struct ImageDeleter { void operator()(heif_image* i) const { heif_image_release(i); } };
struct OptionsDeleter { void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); } };
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, ImageDeleter>;

ImageProperties exifProperties(heif_image_handle* handle)
{
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return {};
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 4 || size > std::size_t(guard::maxMetadataBytes))
        return {};
    std::vector<std::uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
        return {};
    // The block starts with the big-endian offset of the TIFF header after these 4 bytes.
    const std::size_t offset = (std::size_t(block[0]) << 24) | (std::size_t(block[1]) << 16)
        | (std::size_t(block[2]) << 8) | block[3];
    if (offset > size - 4)
        return {};
    return readExifBlock(block.data() + 4 + offset, size - 4 - offset);
}

// The pixel size as stored, before the orientation, as every other format
// reports it: libheif's size is the displayed one, after the container's
// rotation. A quarter turn shows as the coded size ('ispe') lying the other
// way; a crop ('clap') is kept, turned back.
std::pair<int, int> storedSize(heif_image_handle* handle)
{
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    const int codedWidth = heif_image_handle_get_ispe_width(handle);
    const int codedHeight = heif_image_handle_get_ispe_height(handle);
    const bool turned = codedWidth > 0 && codedHeight > 0 && codedWidth != codedHeight
        && (codedWidth > codedHeight) != (width > height) && width != height;
    return turned ? std::pair{height, width} : std::pair{width, height};
}

QImage decodeHandle(heif_image_handle* handle, std::int64_t fileBytes, Orientation orientation)
{
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    if (!guard::plausibleSize(width, height, fileBytes) || !guard::withinDecodeBudget(width, height))
        return {};
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return {};
    options->ignore_transformations = orientation == Orientation::asStored ? 1 : 0;
    heif_image* raw = nullptr;
    if (heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get()).code
        != heif_error_Ok) {
        if (raw)
            heif_image_release(raw);
        return {};
    }
    HeifImage image(raw);
    const int outWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int outHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || outWidth <= 0 || outHeight <= 0 || stride < outWidth * 4)
        return {};
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    // Copy out: the heif image is released on return.
    return QImage(pixels, outWidth, outHeight, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888)
        .copy();
}

class HeifReader final : public ReaderBase {
public:
    HeifReader(std::shared_ptr<ByteSource> bytes, Context context, Handle primary)
        : m_bytes(std::move(bytes)), m_context(std::move(context)), m_primary(std::move(primary))
    {
        ImageProperties properties = exifProperties(m_primary.get());
        const auto [width, height] = storedSize(m_primary.get());
        properties.pixelWidth = width;
        properties.pixelHeight = height;
        setProperties(std::move(properties));
    }

    ImageFormat format() const override { return ImageFormat::heif; }

    QImage thumbnail(int maxPixelSize, Orientation orientation) override
    {
        // The largest of the thumbnail items, when there are several.
        const int count = heif_image_handle_get_number_of_thumbnails(m_primary.get());
        if (count <= 0)
            return {};
        std::vector<heif_item_id> ids(std::size_t(std::min(count, 16)));
        const int listed = heif_image_handle_get_list_of_thumbnail_IDs(m_primary.get(), ids.data(), int(ids.size()));
        Handle best;
        for (int i = 0; i < listed; ++i) {
            heif_image_handle* raw = nullptr;
            if (heif_image_handle_get_thumbnail(m_primary.get(), ids[std::size_t(i)], &raw).code != heif_error_Ok)
                continue;
            Handle candidate(raw);
            if (!best || heif_image_handle_get_width(candidate.get()) > heif_image_handle_get_width(best.get()))
                best = std::move(candidate);
        }
        if (!best)
            return {};
        return fitWithin(decodeHandle(best.get(), m_bytes->size(), orientation), maxPixelSize);
    }

    QImage render(int maxPixelSize, Orientation orientation) override
    {
        return fitWithin(decodeHandle(m_primary.get(), m_bytes->size(), orientation), maxPixelSize);
    }

private:
    std::shared_ptr<ByteSource> m_bytes; // libheif reads from these bytes without a copy
    Context m_context;
    Handle m_primary;
};

} // namespace

std::unique_ptr<ImageSource> openHeif(std::shared_ptr<ByteSource> source)
{
    const QByteArray* bytes = source->all();
    if (!bytes)
        return nullptr;
    Context context(heif_context_alloc());
    if (!context)
        return nullptr;
    heif_context_set_maximum_image_size_limit(context.get(), int(guard::maxDimension));
    if (heif_context_read_from_memory_without_copy(context.get(), bytes->constData(), std::size_t(bytes->size()),
                                                   nullptr)
            .code
        != heif_error_Ok)
        return nullptr;
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok || !primary)
        return nullptr;
    Handle handle(primary);
    return std::make_unique<HeifReader>(std::move(source), std::move(context), std::move(handle));
}

} // namespace kestrane::imaging
