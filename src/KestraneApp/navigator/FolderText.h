// FolderText: the one boundary between paths (bytes) and the texts that QML, the settings, the
// command line and dropped URLs carry.
//
// On Linux a path is a string of bytes, and a folder's name need not be valid UTF-8; QML and
// QSettings hold text. Two text forms keep a path's exact bytes:
// - the folder text, what QML holds and hands back: the bytes decoded as UTF-8, each byte that
//   belongs to no valid UTF-8 sequence kept as the lone surrogate U+DC80 + (byte - 0x80) (the
//   rule Python calls "surrogateescape"). A valid UTF-8 path reads as its ordinary text; string
//   work on "/" (joining, last component, equality) keeps the bytes, so QML compares folders
//   exactly. Only a display of such a name is lossy.
// - the stored text, what the settings hold: the ordinary text of a valid UTF-8 path (lists
//   written by earlier versions read back unchanged), otherwise a "file:///" URL whose bytes are
//   percent-encoded (plain ASCII, which any settings file keeps, and which earlier versions skip
//   as "not an absolute path").
// Display texts (displayPath, folderTitle) are lossy: undecodable bytes show as U+FFFD.
//
// For every byte string b: bytesFromText(escapedText(b)) == b. Pure functions; thread-safe.
#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::app {

// Bytes as text, undecodable bytes escaped as lone surrogates.
QString escapedText(std::string_view bytes);
// The bytes of such a text; nullopt for a text that no bytes give (a lone surrogate other than
// U+DC80..U+DCFF, which this module never writes).
std::optional<std::string> bytesFromText(QStringView text);

// The folder text of `path`.
QString folderText(const std::filesystem::path& path);
// A folder text from QML: absolute paths only, standardized; nothing otherwise.
std::optional<std::filesystem::path> folderFromText(const QString& text);

// The stored text of `path`.
QString storedFolderText(const std::filesystem::path& path);
// A stored text (an absolute path, or a "file:///" URL), standardized; nothing otherwise.
std::optional<std::filesystem::path> folderFromStoredText(const QString& text);
// A local file URL with its percent-encoded bytes decoded as they are (QUrl::toLocalFile would
// decode them as UTF-8), standardized; nothing for other URLs, a host or a relative path.
std::optional<std::filesystem::path> folderFromUrl(const QUrl& url);

// The folder's last component, or its whole path where it has none ("/"); for display.
QString folderTitle(const std::filesystem::path& folder);

} // namespace kestrane::app
