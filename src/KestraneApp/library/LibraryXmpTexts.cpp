#include "library/LibraryXmpTexts.h"

namespace kestrane::app {

bool isNefPhoto(const std::filesystem::path& photo)
{
    const std::string extension = photo.extension().string();
    return extension.size() == 4 && extension[0] == '.' && (extension[1] | 0x20) == 'n'
           && (extension[2] | 0x20) == 'e' && (extension[3] | 0x20) == 'f';
}

QString xmpLabelText(SessionLabel label)
{
    if (label == SessionLabel::none)
        return QString();
    QString text = rawValue(label);
    text[0] = text[0].toUpper();
    return text;
}

SessionLabel sessionLabelFromXmpText(const QString& text)
{
    return sessionLabelFromRawValue(text.toLower()).value_or(SessionLabel::none);
}

} // namespace kestrane::app
