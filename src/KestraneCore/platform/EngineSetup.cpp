#include "platform/EngineSetup.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace kestrane {

void initializeEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        // HEIF, AVIF and CR3 metadata live in ISO base media boxes, off by default in 0.27.
        Exiv2::enableBMFF(true);
        // Exiv2 would print warnings about odd files on stderr; the engine reports its own errors.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

} // namespace kestrane
