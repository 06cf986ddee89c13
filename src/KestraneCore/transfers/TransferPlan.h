// The records of a transfer: what planning promises and execution delivers.
//
// All are plain values, copied on assignment and safe to hand between threads.
// A TransferPlan is built only by FileWorkflow::plan() and executed unchanged
// by FileWorkflow::execute(); its JSON form is the journal "transaction.json"
// (TransferJournal.h).
#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

enum class TransferKind { copy, move };

// "copy" or "move".
QString rawValue(TransferKind kind);
// The kind stored as `text`; nothing for any other text.
std::optional<TransferKind> transferKindFromRawValue(const QString& text);

// One planned file.
struct TransferItem {
    std::filesystem::path source;      // inside its folder, links in the folder path resolved
    std::filesystem::path destination; // the plan's destination plus the source's file name
    std::string digest;                // SHA-256 at planning time, 64 lower-case hex digits
    std::int64_t bytes = 0;            // size at planning time

    const std::filesystem::path& id() const { return source; }
    bool operator==(const TransferItem&) const = default;
};

struct TransferPlan {
    QUuid id;                          // fresh and random; names the staging and recovery folders
    TransferKind kind = TransferKind::copy;
    std::filesystem::path destination; // links resolved
    std::vector<TransferItem> items;   // in source path order (NFC, then code points)

    // The canonical 36-character upper-case text of `id`.
    QString idText() const;
    bool operator==(const TransferPlan&) const = default;
};

struct TransferReceipt {
    int count = 0;                                    // items of the executed plan
    std::vector<std::filesystem::path> recoveryFolders; // each once; empty for a copy
};

} // namespace kestrane
