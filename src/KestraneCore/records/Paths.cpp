/*
 * Turns paths into their standard form and into text by string work; the system is asked only for
 * the current folder, when a path is relative.
 */
#include "records/Paths.h"


namespace kestrane {

std::filesystem::path standardizedPath(const std::filesystem::path& path)
{
    std::filesystem::path absolute = path;
    if (absolute.is_relative()) {
        std::error_code ignored;
        // If the current folder cannot be read, this prefix is empty and the result stays
        // relative.
        absolute = std::filesystem::current_path(ignored) / absolute;
    }
    std::string text = absolute.lexically_normal().native();
    // lexically_normal() keeps a final separator, so "/a/b/" becomes "/a/b" here; the size test
    // leaves the root "/" whole.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return std::filesystem::path(text);
}

std::string lowerExtension(const std::filesystem::path& path)
{
    // Only the last suffix counts: "a.tar.GZ" gives "gz", and ".nef" gives an empty text.
    std::string extension = path.extension().native();
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    // ASCII only: the C locale may have been switched by a QCoreApplication.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

QString displayPath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.native());
}

QString displayName(const std::filesystem::path& path)
{
    return QString::fromStdString(path.filename().native());
}

std::string normalizedUtf8(const std::filesystem::path& path)
{
    return displayPath(path).normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace kestrane
