// TempFolder: a fresh folder under the system's temporary folder, removed with
// everything in it when the object goes away. Small write/read helpers keep test
// cases to a few lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrane::testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Writes bytes to a file (creating parent folders); returns the path.
std::filesystem::path writeFile(const std::filesystem::path& path, const std::string& bytes);
std::filesystem::path writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::string readFile(const std::filesystem::path& path);

} // namespace kestrane::testing
