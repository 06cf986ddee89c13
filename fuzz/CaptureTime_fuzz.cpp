// The capture-time parser on any bytes: never a crash or an out-of-bounds
// read, and whatever it accepts is a real date of the exact camera form.
#include "scan/CaptureTime.h"
#include "FuzzSeeds.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

void kestraneWriteSeeds(const std::filesystem::path& folder)
{
    using kestrane::fuzz::writeSeed;
    writeSeed(folder, "plain", std::string("2024:05:01 10:20:30"));
    writeSeed(folder, "leap-day", std::string("2024:02:29 23:59:59"));
    writeSeed(folder, "no-such-day", std::string("2024:02:30 10:00:00"));
    writeSeed(folder, "unset-clock", std::string("0000:00:00 00:00:00"));
    writeSeed(folder, "subseconds", std::string("2024:05:01 10:20:30.123"));
    writeSeed(folder, "nul-inside", std::string("2024:05:01 10:20:3\0", 19));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<double> seconds = kestrane::parseCaptureTime(text);
    if (seconds) {
        // Accepted: 19 characters, a whole number of seconds between years 1 and 9999.
        if (size != 19 || *seconds != std::floor(*seconds) || *seconds < -62135596800.0
            || *seconds > 253402300799.0)
            std::abort();
    }
    return 0;
}
