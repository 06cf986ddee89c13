// The NEF preview-loading figures shared by the thumbs (420 px) and fit
// (2560 px) benchmarks.
#pragma once

namespace kestrane::bench {

// Prints the figure lines under `name`; returns the process's exit status.
int runNefThumbs(const char* name, int dimension);

} // namespace kestrane::bench
