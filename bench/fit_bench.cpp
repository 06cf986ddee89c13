// fit: the thumbs benchmark at the large preview's size (2560 px): cold-cache
// PreviewService::load of 300 synthetic 45 MP NEFs against a bare TurboJPEG
// scaled decode of the same streams on the same number of threads.
#define NEF_BENCH_DIMENSION 2560
#define NEF_BENCH_NAME "fit"
#include "thumbs_bench.cpp"
