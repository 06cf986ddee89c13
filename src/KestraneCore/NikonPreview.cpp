#include "NikonPreview.h"

namespace kestrane::NikonPreview {

// Placeholder until the TIFF walk lands: no embedded preview is ever found.
std::optional<QByteArray> jpeg(const std::filesystem::path&)
{
    return std::nullopt;
}

} // namespace kestrane::NikonPreview
