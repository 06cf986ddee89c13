/*
 * Turns argv into escaped texts and reads the folder option from them, with folderFromText
 * converting the result back to a path.
 */
#include "shell/CommandLine.h"

#include "navigator/FolderText.h"

#include <QDir>

namespace kestrane::app {

QStringList rawArguments(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        arguments.append(escapedText(argv[i]));
    return arguments;
}

std::optional<std::filesystem::path> folderArgument(const QStringList& arguments, const QString& currentDirectory)
{
    const qsizetype index = arguments.indexOf(QStringLiteral("--folder"), 1);
    if (index < 1 || index + 1 >= arguments.size())
        return std::nullopt;
    const QString given = arguments.at(index + 1);
    if (given.isEmpty())
        return std::nullopt;
    // An absolute path ignores currentDirectory; "../b" given in "/home/a" becomes "/home/b".
    const QString absolute = QDir::cleanPath(QDir(currentDirectory).absoluteFilePath(given));
    return folderFromText(absolute);
}

} // namespace kestrane::app
