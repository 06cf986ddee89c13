// FileWorkflow: plans and executes verified copies and moves of photos.
//
// A serialized service: plan() and execute() run on the service's own worker
// thread, one request at a time, so a planning and an execution never overlap.
// It holds no state between calls. Every file-system call goes through
// platform::FileSystem.
//
// plan() gathers the photos and every file that shares their name, refuses
// what cannot be transferred without overwriting, fingerprints each file with
// SHA-256 and writes nothing. execute() stages verified copies in a hidden
// folder inside the destination, puts them in place by exclusive renames that
// never replace a file and, for a move, renames each source into a hidden
// recovery folder beside it: a source is never deleted. Any failure undoes the
// finished steps in reverse order; when the undo cannot complete, the staging
// folder stays and the error says where the recovery data lie. Staged copies
// and the touched folders are synced before success is reported.
#pragma once

#include "records/Result.h"
#include "transfers/TransferPlan.h"
#include "platform/SerialExecutor.h"

#include <QFuture>

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrane {

namespace platform { class FileSystem; }

class FileWorkflow {
public:
    FileWorkflow();
    // `fs` must outlive the service.
    explicit FileWorkflow(platform::FileSystem& fs);
    FileWorkflow(const FileWorkflow&) = delete;
    FileWorkflow& operator=(const FileWorkflow&) = delete;

    // Checks `stop` before each photo and each digest.
    QFuture<Result<TransferPlan>> plan(std::vector<std::filesystem::path> photos, std::filesystem::path destination,
                                       TransferKind kind, std::stop_token stop = {});
    // Runs to the end once started: a half-done transfer is never left for a cancellation.
    QFuture<Result<TransferReceipt>> execute(TransferPlan plan);

    // SHA-256 of a plain file's content as 64 lower-case hex digits, read in
    // 1 MiB pieces. WorkflowError::invalid for a link or a non-regular file
    // (a FIFO is refused without blocking); the system's error when unreadable.
    static Result<std::string> digest(const std::filesystem::path& file);
    static Result<std::string> digest(const std::filesystem::path& file, platform::FileSystem& fs);

    // The bodies of plan() and execute(), run synchronously on the calling thread.
    static Result<TransferPlan> makePlan(platform::FileSystem& fs, const std::vector<std::filesystem::path>& photos,
                                         const std::filesystem::path& destination, TransferKind kind,
                                         std::stop_token stop = {});
    static Result<TransferReceipt> executePlan(platform::FileSystem& fs, const TransferPlan& plan);

private:
    platform::FileSystem& m_fs;
    platform::SerialExecutor m_executor;
};

} // namespace kestrane
