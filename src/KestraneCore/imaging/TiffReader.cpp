// TIFF through libtiff, read from memory: no carried thumbnail, a full decode
// of the first directory for rendering, bounded by the shared guard and by
// libtiff's own allocation limit. libtiff's messages are silenced per handle.
#include "imaging/ImagingSupport.h"

#include <tiffio.h>

#include <cstring>

namespace kestrane::imaging {

namespace {

// A read cursor over borrowed bytes: nothing here owns or frees data, so the buffer must stay
// alive while a libtiff handle uses it. readProc and seekProc share position.
struct Memory {
    const char* data;
    toff_t size;
    toff_t position = 0;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* m = static_cast<Memory*>(handle);
    // seekProc accepts positions past the end, so this test must come before the unsigned
    // subtraction below, which would otherwise wrap to a huge count.
    if (count < 0 || m->position >= m->size)
        return 0;
    // Near the end the read is shortened: with size 100, position 90 and count 64, 10 bytes are
    // copied.
    const toff_t n = std::min<toff_t>(toff_t(count), m->size - m->position);
    std::memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return tmsize_t(n);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* m = static_cast<Memory*>(handle);
    toff_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->size : 0;
    // toff_t is unsigned, so the sum is checked by subtraction before it is formed; a wrapped sum
    // would land on a wrong but valid-looking position. The position stays unchanged on failure.
    if (offset > std::numeric_limits<toff_t>::max() - base)
        return toff_t(-1);
    m->position = base + offset;
    return m->position;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<Memory*>(handle)->size; }
int mapProc(thandle_t handle, void** base, toff_t* size)
{
    auto* m = static_cast<Memory*>(handle);
    *base = const_cast<char*>(m->data);
    *size = m->size;
    return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}
// Returning 1 marks the message as handled, which keeps libtiff from passing it on to its global
// handler.
int silence(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser { void operator()(TIFF* tiff) const { TIFFClose(tiff); } };
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// A handle on the bytes; `memory` must outlive it.
Tiff openMemory(Memory& memory)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    // Four bytes for each pixel of the decode budget; the cast comes first so that the product is
    // computed in tmsize_t.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(guard::maxDecodedPixels) * 4);
    TIFFOpenOptionsSetErrorHandlerExtR(options, silence, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, silence, nullptr);
    // The m in the mode turns memory mapping off, so libtiff fetches the data through readProc and
    // seekProc.
    TIFF* tiff = TIFFClientOpenExt("memory", "rm", &memory, readProc, writeProc, seekProc, closeProc, sizeProc,
                                   mapProc, unmapProc, options);
    // libtiff has taken what it needs from the options by now, so they are freed whether or not
    // the open succeeded.
    TIFFOpenOptionsFree(options);
    return Tiff(tiff);
}

// Keeps the byte source and the properties but no libtiff handle: each render opens its own and
// closes it on return.
class TiffReader final : public ReaderBase {
public:
    TiffReader(std::shared_ptr<ByteSource> bytes, ImageProperties properties) : m_bytes(std::move(bytes))
    {
        setProperties(std::move(properties));
    }

    ImageFormat format() const override { return ImageFormat::tiff; }

    QImage thumbnail(int, Orientation) override { return {}; }

    QImage render(int maxPixelSize, Orientation orientation) override
    {
        const QByteArray* bytes = m_bytes->all();
        if (!bytes)
            return {};
        // Declared before the handle so that it is destroyed after it; TIFFClose still calls back
        // with this address.
        Memory memory{bytes->constData(), toff_t(bytes->size())};
        Tiff tiff = openMemory(memory);
        if (!tiff)
            return {};
        // A missing tag leaves its zero in place, and the guard below judges that value before any
        // pixel memory is allocated.
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
        if (!guard::plausibleSize(width, height, bytes->size()) || !guard::withinDecodeBudget(width, height))
            return {};
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tiff.get(), message))
            return {};
        TIFFRGBAImage rgba{};
        // The 1 asks libtiff to stop at the first decoding error rather than carry on with a
        // partly filled image.
        if (!TIFFRGBAImageBegin(&rgba, tiff.get(), 1, message))
            return {};
        // Pixels as stored, top row first; the one orientation function turns them.
        rgba.req_orientation = ORIENTATION_TOPLEFT;
        rgba.orientation = ORIENTATION_TOPLEFT;
        QImage image(int(width), int(height), QImage::Format_RGBA8888_Premultiplied);
        // libtiff writes rows back to back, so a padded scan line would skew the picture: a width
        // of 3 needs exactly 12 bytes per line. The result is kept in a flag so that
        // TIFFRGBAImageEnd runs on failure too.
        bool ok = !image.isNull() && image.bytesPerLine() == qsizetype(width) * 4
            && TIFFRGBAImageGet(&rgba, reinterpret_cast<std::uint32_t*>(image.bits()), width, height);
        TIFFRGBAImageEnd(&rgba);
        if (!ok)
            return {};
        return finish(image, maxPixelSize, orientation, m_properties.orientation);
    }

private:
    std::shared_ptr<ByteSource> m_bytes;
};

} // namespace

// Reads only the tags, without decoding pixels. Returns null when the bytes can't be had, libtiff
// rejects them or either dimension is missing.
std::unique_ptr<ImageSource> openTiff(std::shared_ptr<ByteSource> source)
{
    const QByteArray* bytes = source->all();
    if (!bytes)
        return nullptr;
    Memory memory{bytes->constData(), toff_t(bytes->size())};
    Tiff tiff = openMemory(memory);
    if (!tiff)
        return nullptr;
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return nullptr;
    ImageProperties properties = readExif(*bytes, false).properties;
    // The dimensions from libtiff replace those from the metadata, since they describe the
    // directory that render decodes.
    properties.pixelWidth = width;
    properties.pixelHeight = height;
    return std::make_unique<TiffReader>(std::move(source), std::move(properties));
}

} // namespace kestrane::imaging
