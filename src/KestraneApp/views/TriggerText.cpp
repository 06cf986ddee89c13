/*
 * Swaps modifier symbols for key names one character at a time; the message variant runs that pass
 * first, then replaces the platform name.
 */
#include "views/TriggerText.h"

namespace kestrane {

QString linuxTriggerText(const QString& stored)
{
    QString text;
    // Spare room for growth, since one symbol becomes four to six characters: "⌘O" goes from 2 to
    // 6.
    text.reserve(stored.size() + 16);
    for (const QChar character : stored) {
        switch (character.unicode()) {
        case 0x2303: text += QStringLiteral("Super+"); break; // ⌃
        case 0x2325: text += QStringLiteral("Alt+"); break;   // ⌥
        case 0x21E7: text += QStringLiteral("Mayús+"); break; // ⇧
        case 0x2318: text += QStringLiteral("Ctrl+"); break;  // ⌘
        default: text += character; break;
        }
    }
    return text;
}

QString linuxShortcutMessage(const QString& stored)
{
    QString text = linuxTriggerText(stored);
    text.replace(QStringLiteral("macOS"), QStringLiteral("Linux"));
    return text;
}

} // namespace kestrane
