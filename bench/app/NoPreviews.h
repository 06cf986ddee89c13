#pragma once
// A preview loader that loads nothing: the model benchmarks measure the model's own work, and a
// cancelled load is the one answer the model drops without a message.
#include "previews/PreviewLoading.h"

#include <QFuture>

namespace kestrane::bench {

class NoPreviews final : public PreviewLoading {
public:
    QFuture<Result<SharedPreview>> load(const PhotoItem&, int, std::stop_token) override
    {
        return QtFuture::makeReadyFuture(Result<SharedPreview>(CancellationError{}));
    }
    QFuture<VoidResult> prefetch(const PhotoItem&, int, std::stop_token) override
    {
        return QtFuture::makeReadyFuture(VoidResult(CancellationError{}));
    }
    void clearCache() override {}
};

} // namespace kestrane::bench
