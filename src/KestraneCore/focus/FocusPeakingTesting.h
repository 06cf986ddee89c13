// Fault injection for the focus-peaking tests: makes one of the two working
// allocations of a calculation fail, as it would when memory runs out, so that
// the refusal that follows can be observed. Not for production callers.
#pragma once

#include "focus/FocusPeaking.h"

namespace kestrane::focus_testing {

enum class FailingAllocation { greyCopy, overlay };

Result<SharedFocusMask> calculateWithFailingAllocation(const QImage& image, double sensitivity,
                                                        FailingAllocation failing);

} // namespace kestrane::focus_testing
