// The limit the preview figures are measured against: TurboJPEG decoding
// JPEG streams at the DCT scale the preview decoder picks, with nothing else.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrane::bench {

// Decodes streams[i % streams.size()] for every i below `count`, each at the
// largest scale whose long side still has at least `dimension` pixels (what a
// decoder that never upscales must decode), spread over `threads` threads.
void bareScaledDecode(const std::vector<std::vector<std::uint8_t>>& streams, int count, int dimension, int threads);

} // namespace kestrane::bench
