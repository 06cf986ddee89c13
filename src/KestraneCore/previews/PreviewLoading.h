// PreviewLoading: what a holder of a preview loader (the library model) needs of it.
//
// PreviewService is the one real loader; tests inject their own. Every call may
// be made from any thread and returns at once: the work runs elsewhere and the
// returned future is finished exactly once, with the preview, the error that
// prevented it, or CancellationError once `stop` is requested (at once, even
// while a decode is still running; that decode still fills the cache).
// Never call QFuture::cancel() on these futures: cancel through `stop`.
#pragma once

#include "records/PhotoItem.h"
#include "previews/PreviewResult.h"
#include "records/Result.h"

#include <QFuture>

#include <stop_token>

namespace kestrane {

class PreviewLoading {
public:
    virtual ~PreviewLoading() = default;

    // A preview of `item` whose longer side is at most `dimension` pixels.
    virtual QFuture<Result<SharedPreview>> load(const PhotoItem& item, int dimension, std::stop_token stop = {}) = 0;
    // Like load, at the lowest priority; the preview only lands in the cache.
    virtual QFuture<VoidResult> prefetch(const PhotoItem& item, int dimension, std::stop_token stop = {}) = 0;
    // Forgets every cached preview; work in flight still stores its result.
    virtual void clearCache() = 0;
};

} // namespace kestrane
