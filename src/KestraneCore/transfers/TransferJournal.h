// The journal "transaction.json": the JSON form of a TransferPlan, left in the
// staging folder and in every recovery folder for a person who finds an
// interrupted transfer. Nothing reads it back.
//
// Compact JSON with members in a fixed order: {"id","kind","destination","items":
// [{"source","destination","digest","bytes"}...]}. Paths are written as absolute
// file URLs ("file://" and the percent-escaped path; folders end in "/").
#pragma once

#include "records/Result.h"
#include "transfers/TransferPlan.h"

#include <filesystem>
#include <string>

namespace kestrane {

namespace platform { class FileSystem; }

std::string transferJournalText(const TransferPlan& plan);

// "file://" followed by the path's bytes, percent-escaped where a URL path needs it.
std::string fileUrlText(const std::filesystem::path& path, bool isFolder);

// Writes `bytes` as a new file at `path` (never over an existing entry) and
// syncs it. On failure the system's error; a partly written file is removed.
VoidResult writeNewFile(platform::FileSystem& fs, const std::filesystem::path& path, const std::string& bytes);

} // namespace kestrane
