// Stored trigger texts and shortcut messages as a Linux user reads them.
#include "views/TriggerText.h"

#include <gtest/gtest.h>

using namespace kestrane;

// Checks the two text conversions: modifier symbols become Linux key names in place and in stored
// order, so ⌘ gives Ctrl and ⌃ gives Super, while arrows, plain words and an empty text come back
// unchanged.
TEST(TriggerText, ModifierSymbolsReadAsLinuxKeysOtherSymbolsStay)
{
    struct Case {
        const char* stored;
        const char* shown;
    };
    for (const Case& c : {Case{"⌘O", "Ctrl+O"}, Case{"⇧5", "Mayús+5"}, Case{"⌃⌥⇧⌘F5", "Super+Alt+Mayús+Ctrl+F5"},
                          Case{"⌥Ratón 4", "Alt+Ratón 4"}, Case{"→", "→"}, Case{"⇥", "⇥"}, Case{"⌫", "⌫"},
                          Case{"Espacio", "Espacio"}, Case{"", ""}})
        EXPECT_EQ(linuxTriggerText(QString::fromUtf8(c.stored)).toStdString(), c.shown) << c.stored;
}

// Messages get two changes, the system name and any trigger inside them; ⌘⇧S becomes Ctrl+Mayús+S,
// and a text with neither stays as it is.
TEST(TriggerText, MessagesNameLinuxAndRenderTheirTriggers)
{
    EXPECT_EQ(linuxShortcutMessage(QStringLiteral("Este atajo está reservado para las ventanas y aplicaciones de macOS")),
              QStringLiteral("Este atajo está reservado para las ventanas y aplicaciones de Linux"));
    EXPECT_EQ(linuxShortcutMessage(QStringLiteral("Atajo duplicado: ⌘⇧S")), QStringLiteral("Atajo duplicado: Ctrl+Mayús+S"));
    EXPECT_EQ(linuxShortcutMessage(QStringLiteral("Ya está asignado a Guardar")), QStringLiteral("Ya está asignado a Guardar"));
}
