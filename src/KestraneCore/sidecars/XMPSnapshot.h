// Records of the XMP sidecar store (XMPService).
//
// XMPSnapshot is what a NEF photo's sidecar held when it was last read or
// written; a later save must find exactly these bytes on disk. XMPPatch is the
// pending change of one photo: an absent member leaves that field of the
// sidecar alone. MetadataReadResult is one photo's outcome of a bulk read:
// exactly one of `snapshot` and `error` is present. All are plain values,
// compared field by field and safe to hand between threads.
#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <optional>

namespace kestrane {

struct XMPSnapshot {
    std::filesystem::path raw;     // the NEF photo, as the caller named it
    std::filesystem::path sidecar; // the sidecar file, existing or the one a save would create
    std::optional<QByteArray> data; // the sidecar's exact bytes; absent when there is no sidecar
    int rating = 0;                 // -1...5; 0 without sidecar or rating
    QString label;                  // as written in the file; empty without sidecar or label

    bool operator==(const XMPSnapshot&) const = default;
};

struct XMPPatch {
    std::optional<int> rating;
    std::optional<QString> label;

    bool operator==(const XMPPatch&) const = default;
};

struct MetadataReadResult {
    std::filesystem::path url; // the photo as passed in
    std::optional<XMPSnapshot> snapshot;
    std::optional<QString> error; // the failure's user-readable description

    bool operator==(const MetadataReadResult&) const = default;
};

} // namespace kestrane
