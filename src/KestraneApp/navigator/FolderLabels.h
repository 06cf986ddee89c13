// FolderLabels: the eight folder colour labels and their storage on Linux.
//
// A folder's label lives in its tag list, the extended attribute
// "user.xdg.tags" (comma-separated, the convention that KDE's file manager
// reads). The seven colours are stored as tags named by their Spanish menu
// names ("Gris" ... "Naranja"); the label number (0 to 7, 0 = no colour) is the
// colour of the last colour tag in the list. Setting a label rewrites the list
// in one write: every colour tag goes, the chosen one is appended after the
// other tags, which keep their order and their bytes; an empty list removes the
// attribute.
//
// Disk access goes through platform::ExtendedAttributes and never follows a
// symbolic link: the label of a link is never read from its target, and a
// write to a link is refused. Only folders are written; anything else is left
// alone without an error. The free functions are pure or touch only the path
// given; they are safe on any thread. After a failed write nothing was written.
#pragma once

#include "records/Result.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <filesystem>

namespace kestrane::platform { class ExtendedAttributes; }

namespace kestrane::app {

inline constexpr int finderLabelCount = 8;
inline constexpr char folderTagsAttribute[] = "user.xdg.tags";

// Indexed by label number: the dot's colour (index 0: transparent), the menu's
// symbol and Spanish name. The names of 1 to 7 are also the stored colour tags.
const QList<QColor>& finderColors();
const QStringList& finderLabelSymbols();
const QStringList& finderLabelNames();
// "🟢  Verde": the symbol, two spaces, the name; empty outside 0 to 7.
QString finderLabelMenuText(int number);

// What a folder's tags say.
struct FolderLabel {
    int number = 0;   // 0 to 7
    QStringList tags; // for display, in stored order
    bool operator==(const FolderLabel&) const = default;
};

// The attribute's value split on ",", each tag trimmed of white space, empty
// tags dropped. Bytes stay as they are (a tag need not be valid UTF-8).
QList<QByteArray> splitTags(const QByteArray& value);
QByteArray joinTags(const QList<QByteArray>& tags);
// The label number of the last colour tag in `tags` (exact, case-sensitive
// names); 0 when there is none.
int labelNumber(const QList<QByteArray>& tags);
// `tags` without any colour tag, then the colour tag of `number` when it is 1 to 7.
QList<QByteArray> relabelled(const QList<QByteArray>& tags, int number);
FolderLabel folderLabel(const QList<QByteArray>& tags);

// The label of `folder`. No attribute, or a file system without user attributes
// (ENODATA, ENOTSUP), reads as no label; so does anything that is not a folder,
// a symbolic link included. A SystemError naming the folder when it cannot be
// reached (missing, no permission).
Result<FolderLabel> readFolderLabel(platform::ExtendedAttributes& attributes, const std::filesystem::path& folder);

enum class LabelWrite { written, unchanged, notAFolder };

// Sets label `number` on `folder` (numbers outside 1 to 7 clear the colour).
// notAFolder: a regular file or other non-folder, left alone. unchanged: the
// tags already were the wanted ones, nothing written. The error carries the
// finished message "No se pudo cambiar la etiqueta: " and the reason with the
// folder's path ("permiso denegado (/fotos/a)"); a symbolic link is refused
// with such a message.
Result<LabelWrite> writeFolderLabel(platform::ExtendedAttributes& attributes, const std::filesystem::path& folder,
                                    int number);

} // namespace kestrane::app
