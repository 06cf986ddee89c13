// PreviewService: hands out decoded previews at a requested size, fast and
// without decoding the same thing twice.
//
// Decoded previews live in a memory cache bounded by bytes and by 400 entries.
// A request leaves the caller's thread at once (the global thread pool runs its
// fast path: a fresh look at the file and a cache lookup), then decodes on one
// of two pools: the preview queue "com.kestrane.preview" (2 threads named
// "kst.preview"; requests above 800 px before smaller ones) or the prefetch
// queue "com.kestrane.prefetch" (1 thread named "kst.prefetch", lowest
// priority). One lock per cache key, present only while in use, keeps the same
// file version and size from being decoded twice at once.
//
// Every call is thread-safe. Each caller is answered exactly once; a caller
// whose stop token is requested is answered at once with CancellationError,
// and a decode already running still stores its result. The destructor waits
// for all work in flight; shared() lives for the whole process.
#pragma once

#include "previews/PreviewLoading.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kestrane {

class PreviewService final : public PreviewLoading {
public:
    // Blocking; called on a queue thread under the key's decode lock.
    using DecodeFunction = std::function<Result<SharedPreview>(const PhotoItem&, int dimension)>;

    static constexpr std::int64_t sharedCacheBytes = 512LL * 1024 * 1024;
    static constexpr int cacheCountLimit = 400;
    static constexpr int minimumDimension = 32;
    static constexpr int maximumDimension = 8192;

    // The process-wide service (512 MiB); the first call creates it and queues
    // the purge of the retired disk cache.
    static PreviewService& shared();

    // `cacheBytes`: the cache's limit in decoded bytes. `cacheDirectory`: the
    // retired disk-cache folder; when given it is never touched, when absent the
    // default one under the user's cache folder is purged by the first job of
    // the preview queue. `decode`: what makes a preview; empty means
    // PreviewDecoder::decode (tests inject their own).
    explicit PreviewService(std::int64_t cacheBytes, std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
                            DecodeFunction decode = {});
    ~PreviewService() override;
    PreviewService(const PreviewService&) = delete;
    PreviewService& operator=(const PreviewService&) = delete;

    QFuture<Result<SharedPreview>> load(const PhotoItem& item, int dimension, std::stop_token stop = {}) override;
    QFuture<VoidResult> prefetch(const PhotoItem& item, int dimension, std::stop_token stop = {}) override;
    void clearCache() override;

    // The retired disk-cache folder this service was given or worked out.
    const std::filesystem::path& retiredCacheFolder() const;
    // Keys whose decode lock has users right now (diagnostics and tests).
    std::size_t decodeLocksInUse() const;

    static int clampedDimension(int dimension);

private:
    class State;
    std::unique_ptr<State> d;
};

} // namespace kestrane
