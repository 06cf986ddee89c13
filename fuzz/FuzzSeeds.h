// Seed corpora for the fuzz targets.
//
// A target that includes this header and defines kestraneWriteSeeds() writes
// its seeds into $KESTRANE_FUZZ_SEEDS_DIR when scripts/run-tests asks for them
// (it then exits before fuzzing starts).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Defined by the target: writes its seed files into `folder`.
void kestraneWriteSeeds(const std::filesystem::path& folder);

namespace kestrane::fuzz {

inline void writeSeed(const std::filesystem::path& folder, const std::string& name, const std::string& bytes)
{
    std::ofstream(folder / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void writeSeed(const std::filesystem::path& folder, const std::string& name,
                      const std::vector<std::uint8_t>& bytes)
{
    writeSeed(folder, name, std::string(bytes.begin(), bytes.end()));
}

} // namespace kestrane::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("KESTRANE_FUZZ_SEEDS_DIR")) {
        std::filesystem::create_directories(folder);
        kestraneWriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}
