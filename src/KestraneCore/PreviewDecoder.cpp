#include "PreviewDecoder.h"

namespace kestrane::PreviewDecoder {

// Placeholder until the image-source layer lands: nothing decodes yet.
Result<SharedPreview> decode(const PhotoItem& item, int)
{
    return BrowserError::unreadableImage(item.name());
}

} // namespace kestrane::PreviewDecoder
