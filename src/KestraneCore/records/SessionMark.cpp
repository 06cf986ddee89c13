/*
 * Maps each SessionLabel to its raw string and back; the way back tries the forward mapping on
 * every entry of allSessionLabels, so the spellings stand in one place.
 */
#include "records/SessionMark.h"

namespace kestrane {

QString rawValue(SessionLabel label)
{
    switch (label) {
    case SessionLabel::none: return QStringLiteral("none");
    case SessionLabel::red: return QStringLiteral("red");
    case SessionLabel::yellow: return QStringLiteral("yellow");
    case SessionLabel::green: return QStringLiteral("green");
    case SessionLabel::blue: return QStringLiteral("blue");
    case SessionLabel::purple: return QStringLiteral("purple");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<SessionLabel> sessionLabelFromRawValue(const QString& raw)
{
    for (SessionLabel label : allSessionLabels)
        if (rawValue(label) == raw)
            return label;
    return std::nullopt;
}

} // namespace kestrane
