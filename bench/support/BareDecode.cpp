/*
 * Measures nothing itself: it runs a batch of TurboJPEG decodes on plain threads and returns once
 * they have all finished, so a caller can time the call. The worker threads share only the
 * read-only streams.
 */
#include "BareDecode.h"

#include <turbojpeg.h>

#include <algorithm>
#include <thread>

namespace kestrane::bench {

namespace {

// Starts from 1/1 and moves only to a smaller side that still reaches dimension, so enlarging
// factors are never taken and a small image stays at full size. For 8256x5504 at 2560, 3/8 gives
// 3096 and wins, since 1/4 gives only 2064.
tjscalingfactor scaleFor(int width, int height, int dimension)
{
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    tjscalingfactor best{1, 1};
    int bestSide = std::max(width, height);
    for (int i = 0; i < count; ++i) {
        const int side = TJSCALED(std::max(width, height), factors[i]);
        if (side >= dimension && side < bestSide) {
            best = factors[i];
            bestSide = side;
        }
    }
    return best;
}

} // namespace

void bareScaledDecode(const std::vector<std::vector<std::uint8_t>>& streams, int count, int dimension, int threads)
{
    if (streams.empty())
        return;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            tjhandle handle = tjInitDecompress();
            std::vector<unsigned char> pixels;
            // Worker t takes t, t + threads and so on, so no index is decoded twice and no lock is
            // needed.
            for (int i = t; i < count; i += threads) {
                const auto& stream = streams[std::size_t(i) % streams.size()];
                int width = 0, height = 0, subsampling = 0, colorspace = 0;
                tjDecompressHeader3(handle, stream.data(), stream.size(), &width, &height, &subsampling, &colorspace);
                const tjscalingfactor scale = scaleFor(width, height, dimension);
                const int w = TJSCALED(width, scale);
                const int h = TJSCALED(height, scale);
                pixels.resize(static_cast<std::size_t>(w) * h * 4);
                tjDecompress2(handle, stream.data(), stream.size(), pixels.data(), w, 0, h, TJPF_RGBX, 0);
            }
            tjDestroy(handle);
        });
    }
    for (auto& worker : workers)
        worker.join();
}

} // namespace kestrane::bench
