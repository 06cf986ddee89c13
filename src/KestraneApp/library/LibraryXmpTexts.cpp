/*
 * Converts between sidecar fields and session marks. Reading clamps the rating and parses the
 * label; merging starts from that result and lays the edited fields over it.
 */
#include "library/LibraryXmpTexts.h"

#include <algorithm>

namespace kestrane::app {

bool isNefPhoto(const std::filesystem::path& photo)
{
    const std::string extension = photo.extension().string();
    // The length test comes first, so the indexing stays in bounds. Setting bit 0x20 lowers an
    // ASCII letter: 'N' (0x4E) becomes 'n' (0x6E).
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

SessionMark markOfSidecar(const XMPSnapshot& sidecar)
{
    return SessionMark{std::clamp(sidecar.rating, 0, 5), sessionLabelFromXmpText(sidecar.label)};
}

SessionMark markOfMergedSidecar(const XMPSnapshot& sidecar, const XMPPatch& edit)
{
    SessionMark mark = markOfSidecar(sidecar);
    // An absent field keeps the sidecar's value, while a present but unrecognised label text gives
    // none.
    if (edit.rating)
        mark.rating = std::clamp(*edit.rating, 0, 5);
    if (edit.label)
        mark.label = sessionLabelFromXmpText(*edit.label);
    return mark;
}

} // namespace kestrane::app
