// Folder paths in the texts the navigator and the views pass around.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>

namespace kestrane::app {

// A path from QML or the settings: absolute paths only, standardized; nothing otherwise.
std::optional<std::filesystem::path> folderFromText(const QString& text);

// The folder's last component, or its whole path where it has none ("/").
QString folderTitle(const std::filesystem::path& folder);

} // namespace kestrane::app
