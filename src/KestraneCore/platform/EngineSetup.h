// One-time set-up of the libraries the engine uses.
//
// Exiv2's XMP code is not thread-safe until it has been initialised: call
// initializeEngine() on the main thread before any service or worker starts
// (the application, every test that touches Exiv2, every benchmark). Calling it
// again is harmless.
#pragma once

namespace kestrane {

void initializeEngine();

} // namespace kestrane
