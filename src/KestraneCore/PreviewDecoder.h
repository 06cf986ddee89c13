// PreviewDecoder: turns one photo file into an upright display image no larger
// than a requested size, with the photo's metadata texts.
//
// The only place that decodes photographs. Stateless, blocking, safe to call
// from several threads at once; only the preview service calls it.
#pragma once

#include "PhotoItem.h"
#include "PreviewResult.h"
#include "Result.h"

namespace kestrane::PreviewDecoder {

// `dimension`: the wanted longer side, already clamped to 32...8192 by the caller.
// Fails with BrowserError::unreadableImage(file name) when no image can be made.
Result<SharedPreview> decode(const PhotoItem& item, int dimension);

} // namespace kestrane::PreviewDecoder
