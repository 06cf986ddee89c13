// The one command-line option of the program: "--folder <path>", read from the raw arguments
// (Qt removes the options it knows from argv while it starts, so a path that looks like one of
// them must be read before). Pure functions; thread-safe.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

namespace kestrane::app {

// The raw arguments as the process got them, as texts that keep their bytes (FolderText.h: a
// path that is not valid UTF-8 survives).
QStringList rawArguments(int argc, const char* const* argv);

// The folder named by the first "--folder" (arguments[0] is the program), made absolute against
// `currentDirectory` and lexically normalised; nothing when the option is absent, when it is the
// last argument or when the path is empty. The path is not checked: a folder that does not exist
// is opened as given and its scan reports the problem.
std::optional<std::filesystem::path> folderArgument(const QStringList& arguments, const QString& currentDirectory);

} // namespace kestrane::app
