// The few rules by which the library model reads and writes the XMP of NEF photos: which photos
// have sidecars, the label texts written for each colour label and how a read text maps back.
// Pure functions; any thread.
#pragma once

#include "records/SessionMark.h"
#include "sidecars/XMPSnapshot.h"

#include <QString>

#include <filesystem>

namespace kestrane::app {

// A photo whose marks are saved to a sidecar: its extension, in any letter case, is "nef".
bool isNefPhoto(const std::filesystem::path& photo);
// "Red", "Yellow", "Green", "Blue", "Purple"; "" for no label.
QString xmpLabelText(SessionLabel label);
// A label text as stored by any program: matched without letter case, `none` for anything else.
SessionLabel sessionLabelFromXmpText(const QString& text);
// The mark a sidecar gives its photo: its rating within 0...5 (a negative one, "rejected", is 0)
// and the colour label its text names.
SessionMark markOfSidecar(const XMPSnapshot& sidecar);
// The mark of the sidecar that saving `edit` over `sidecar` writes: the edited fields over the
// sidecar's own.
SessionMark markOfMergedSidecar(const XMPSnapshot& sidecar, const XMPPatch& edit);

} // namespace kestrane::app
