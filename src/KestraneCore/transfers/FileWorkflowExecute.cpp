// Execution of a confirmed transfer plan as a transaction over plain files:
// preparation -> staging -> commit -> move-out (moves only) -> completion, with
// an undo in reverse order on any failure.
#include "transfers/FileWorkflow.h"

#include "transfers/FileWorkflowFiles.h"
#include "records/Paths.h"
#include "transfers/TransferJournal.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace kestrane {
namespace {

using std::filesystem::path;

const char recoveryRootName[] = ".kestrane-move-recovery";

class Execution {
public:
    Execution(platform::FileSystem& fs, const TransferPlan& plan)
        : m_fs(fs)
        , m_plan(plan)
        , m_staging(plan.destination / (".kestrane-transfer-" + plan.idText().toStdString()))
    {
    }

    Result<TransferReceipt> run()
    {
        // Nothing has happened yet when the staging folder cannot be made: no undo. The
        // user chose the destination, not our hidden folder: the message names the former.
        if (m_fs.mkdirat(AT_FDCWD, m_staging.c_str(), 0755) != 0) {
            const int error = errno;
            if (error == EEXIST) // left by an earlier run of this very plan
                return SystemError::fromErrno(error, FileAction::createFolder, m_staging);
            return SystemError::fromErrno(error, FileAction::writeInto, m_plan.destination);
        }
        m_journal = transferJournalText(m_plan);
        if (auto written = writeNewFile(m_fs, m_staging / "transaction.json", m_journal); !written)
            return undo(written.error());

        if (auto staged = stage(); !staged)
            return undo(staged.error());
        if (auto committed = commit(); !committed)
            return undo(committed.error());
        if (m_plan.kind == TransferKind::move) {
            if (auto moved = moveOut(); !moved)
                return undo(moved.error());
        }

        transfer::removeFlatFolder(m_fs, m_staging);
        TransferReceipt receipt;
        receipt.count = static_cast<int>(m_plan.items.size());
        receipt.recoveryFolders = m_recoveryFolders;
        return receipt;
    }

private:
    // Nothing when the source still has its planned digest; else the error to stop with.
    std::optional<EngineError> changed(const TransferItem& item, const WorkflowError& whenDifferent,
                                       const Result<std::string>& digest)
    {
        if (!digest)
            return digest.error();
        if (*digest != item.digest)
            return EngineError(whenDifferent);
        return std::nullopt;
    }
    std::optional<EngineError> recheck(const TransferItem& item, const WorkflowError& whenDifferent)
    {
        return changed(item, whenDifferent, FileWorkflow::digest(item.source, m_fs));
    }

    VoidResult stage()
    {
        const auto differs =
            WorkflowError::conflict(QStringLiteral("Los archivos han cambiado tras confirmar; operación detenida"));
        for (size_t i = 0; i < m_plan.items.size(); ++i) {
            const TransferItem& item = m_plan.items[i];
            if (auto error = recheck(item, differs))
                return *error;
            // Any entry counts as taken, a dangling link too: the name is not free.
            struct ::statx properties {};
            if (m_fs.statx(AT_FDCWD, item.destination.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &properties) == 0)
                return differs;
            if (errno != ENOENT)
                return SystemError::fromErrno(errno, FileAction::access, item.destination);
            const path copy = stagedCopy(i);
            if (auto copied = transfer::copyToNewFile(m_fs, item.source, copy); !copied)
                return copyFailure(item, copied.error());
            if (auto error = changed(item, WorkflowError::io(QStringLiteral("No se pudo verificar la copia")),
                                     FileWorkflow::digest(copy, m_fs)))
                return *error;
        }
        return {};
    }

    VoidResult commit()
    {
        // The re-checks read every source once more; they run side by side, and
        // each result is still looked at just before its own rename.
        const auto digests = transfer::digestAll(m_fs, sourcePaths());
        const auto changedDuringCopy = WorkflowError::conflict(QStringLiteral("El origen cambió durante la copia"));
        for (size_t i = 0; i < m_plan.items.size(); ++i) {
            const TransferItem& item = m_plan.items[i];
            if (auto error = changed(item, changedDuringCopy, digests[i]))
                return *error;
            if (const int error = transfer::exclusiveRename(m_fs, stagedCopy(i), item.destination); error != 0) {
                // Only an existing name is the name's fault; a full disk or EIO says so.
                const QString name = QStringLiteral("No se puede colocar ") + displayName(item.destination);
                if (error == EEXIST)
                    return WorkflowError::io(name + QStringLiteral(" sin sobrescribir"));
                return WorkflowError::io(name + QStringLiteral(": ") + systemReason(error));
            }
            m_committed.push_back(i);
        }
        // The new names must survive a power cut before success is reported.
        return transfer::syncFolder(m_fs, m_plan.destination);
    }

    VoidResult moveOut()
    {
        std::vector<path> sourceFolders;
        const VoidResult moved = moveSources(sourceFolders);
        // Every recovery copy is checked against the plan, side by side. A copy that
        // differs stops the transfer before any later failure would have: in plan
        // order, its check came first.
        std::vector<path> kept;
        for (const auto& entry : m_moved)
            kept.push_back(entry.second);
        const auto digests = transfer::digestAll(m_fs, kept);
        const auto changedWhileMoving = WorkflowError::conflict(QStringLiteral("El origen cambió al mover; restaurando"));
        for (size_t k = 0; k < m_moved.size(); ++k) {
            if (auto error = changed(m_plan.items[m_moved[k].first], changedWhileMoving, digests[k]))
                return *error;
        }
        if (!moved)
            return moved;
        for (const path& folder : sourceFolders) {
            if (auto synced = transfer::syncFolder(m_fs, folder); !synced)
                return synced;
        }
        for (const path& folder : m_recoveryFolders) {
            if (auto synced = transfer::syncFolder(m_fs, folder); !synced)
                return synced;
        }
        return {};
    }

    // Renames each source into its recovery folder; stops at the first failure.
    VoidResult moveSources(std::vector<path>& sourceFolders)
    {
        const auto digests = transfer::digestAll(m_fs, sourcePaths()); // side by side, as at commit
        const auto changedBeforeMove = WorkflowError::conflict(QStringLiteral("El origen cambió antes de mover"));
        for (size_t i = 0; i < m_plan.items.size(); ++i) {
            const TransferItem& item = m_plan.items[i];
            if (auto error = changed(item, changedBeforeMove, digests[i]))
                return *error;
            const path sourceFolder = item.source.parent_path();
            auto folder = recoveryFolder(sourceFolder);
            if (!folder)
                return folder.error();
            if (std::find(m_recoveryFolders.begin(), m_recoveryFolders.end(), *folder) == m_recoveryFolders.end()) {
                m_recoveryFolders.push_back(*folder);
                sourceFolders.push_back(sourceFolder);
            }
            const path kept = *folder / item.source.filename();
            if (const int error = transfer::exclusiveRename(m_fs, item.source, kept); error != 0)
                return WorkflowError::io(QStringLiteral("No se pudo conservar la copia de recuperación de ")
                                         + displayPath(item.source) + QStringLiteral(": ") + systemReason(error));
            // Recorded at once, so that the undo puts it back whatever happens next.
            m_moved.push_back({i, kept});
        }
        return {};
    }

    // "<source folder>/.kestrane-move-recovery/<id>", made with its journal when missing.
    Result<path> recoveryFolder(const path& sourceFolder)
    {
        const auto unsafe = [] { return WorkflowError::invalid(QStringLiteral("La carpeta de recuperación no es segura")); };
        const path root = sourceFolder / recoveryRootName;
        const path folder = root / m_plan.idText().toStdString();
        for (const path& level : {root, folder}) {
            struct ::statx properties {};
            if (m_fs.statx(AT_FDCWD, level.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &properties) != 0) {
                if (errno != ENOENT)
                    return SystemError::fromErrno(errno, FileAction::access, level);
                // A source folder the user may not write to fails here first: named as such.
                if (m_fs.mkdirat(AT_FDCWD, level.c_str(), 0755) != 0 && errno != EEXIST)
                    return SystemError::fromErrno(errno, FileAction::writeInto, level.parent_path());
                if (level == folder) {
                    if (auto written = writeNewFile(m_fs, folder / "transaction.json", m_journal); !written)
                        return written.error();
                    return folder;
                }
                continue;
            }
            // A link here would carry the sources out of their folder.
            if ((properties.stx_mask & STATX_TYPE) && S_ISLNK(properties.stx_mode))
                return unsafe();
        }
        return folder;
    }

    EngineError undoError(const EngineError& error) const
    {
        return WorkflowError::io(QStringLiteral("Operación interrumpida. Archivos de recuperación conservados en ")
                                 + displayPath(m_staging)
                                 + QStringLiteral(" y en .kestrane-move-recovery del origen. ") + describe(error));
    }

    EngineError undo(const EngineError& error)
    {
        bool complete = true;
        for (auto moved = m_moved.rbegin(); moved != m_moved.rend(); ++moved) {
            if (transfer::exclusiveRename(m_fs, moved->second, m_plan.items[moved->first].source) != 0)
                complete = false;
        }
        // Every file must still exist at least once: copies go only when every source is back.
        if (complete) {
            for (auto index = m_committed.rbegin(); index != m_committed.rend(); ++index) {
                const TransferItem& item = m_plan.items[*index];
                auto digest = FileWorkflow::digest(item.destination, m_fs);
                if (!digest || *digest != item.digest
                    || m_fs.unlinkat(AT_FDCWD, item.destination.c_str(), 0) != 0)
                    complete = false;
            }
        }
        if (!complete)
            return undoError(error);
        transfer::removeFlatFolder(m_fs, m_staging);
        return error;
    }

    // A copy that failed on the disk, told as the user's file going to the user's folder.
    EngineError copyFailure(const TransferItem& item, const EngineError& error) const
    {
        const auto* system = std::get_if<SystemError>(&error);
        if (!system)
            return error;
        return SystemError::withMessage(system->code(), QStringLiteral("No se pudo copiar ") + displayPath(item.source)
                                                            + QStringLiteral(" a ") + displayPath(m_plan.destination)
                                                            + QStringLiteral(": ") + systemReason(system->code()));
    }

    std::vector<path> sourcePaths() const
    {
        std::vector<path> sources;
        for (const TransferItem& item : m_plan.items)
            sources.push_back(item.source);
        return sources;
    }

    path stagedCopy(size_t index) const { return m_staging / ("item-" + std::to_string(index)); }

    platform::FileSystem& m_fs;
    const TransferPlan& m_plan;
    const path m_staging;
    std::string m_journal;
    std::vector<size_t> m_committed;
    std::vector<std::pair<size_t, path>> m_moved; // item index, location of its recovery copy
    std::vector<path> m_recoveryFolders;
};

} // namespace

Result<TransferReceipt> FileWorkflow::executePlan(platform::FileSystem& fs, const TransferPlan& plan)
{
    return Execution(fs, plan).run();
}

} // namespace kestrane
