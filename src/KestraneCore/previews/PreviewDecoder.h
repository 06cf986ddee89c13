// PreviewDecoder: turns one photo file into an upright display image no larger
// than a requested size, with the photo's metadata texts.
//
// The only place that decodes photographs. Stateless, blocking, safe to call
// from several threads at once; only the preview service calls it.
//
// Two roads: a NEF's embedded JPEG (decoded as stored, then turned by the raw
// file's orientation), and for everything else, or a NEF whose JPEG cannot be
// used, the thumbnail the file carries, rendered from the full image when there
// is none or when a JPEG, PNG, HEIF or TIFF thumbnail is smaller than wanted.
// The file's content, not its name, says which: a JPEG named .nef is a JPEG.
#pragma once

#include "records/PhotoItem.h"
#include "previews/PreviewResult.h"
#include "records/Result.h"
#include "imaging/ImageSource.h"

namespace kestrane::PreviewDecoder {

// `dimension`: the wanted longer side, already clamped to 32...8192 by the caller.
// Fails with BrowserError::unreadableImage(file name) when no image can be made.
Result<SharedPreview> decode(const PhotoItem& item, int dimension);
// The same, on a source already opened for the photo (tests hand in their own).
Result<SharedPreview> decode(const PhotoItem& item, int dimension, imaging::ImageSource& source);

// The display texts of a file's properties; never fails: missing or ill-typed
// values become 0 or "—". Independent of the C and Qt locales.
PhotoMetadata metadata(const imaging::ImageProperties& properties);

} // namespace kestrane::PreviewDecoder
