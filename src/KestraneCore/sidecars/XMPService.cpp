/*
 * Finds, reads and replaces the XMP sidecar that belongs to a NEF photo, comparing bytes to notice
 * edits made by other programs. Public calls are queued on one executor and run against a single
 * Store. A read goes from name matching through a size-limited file read to XMPDocument, and
 * yields an XMPSnapshot that keeps the exact bytes. A save takes such a snapshot back, checks it
 * against the disk, builds and syncs a temporary file, checks again, puts the file in place and
 * reads the result. A missing sidecar is an ordinary state, carried as an empty optional and not
 * as an error.
 */
#include "sidecars/XMPService.h"

#include "records/Paths.h"
#include "records/PhotoItem.h"
#include "sidecars/SidecarNames.h"
#include "sidecars/XMPDocument.h"
#include "platform/FileSystem.h"
#include "platform/SerialExecutor.h"

#include <QUuid>

#include <fcntl.h>
#include <cstdio>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace kestrane {
namespace {

using Path = std::filesystem::path;
using platform::FileSystem;
using platform::UniqueFd;

const QString nefOnly = QStringLiteral(
    "El guardado XMP solo está habilitado para Nikon NEF. Los otros formatos solo conservan cambios durante esta "
    "sesión.");
// Covers a link whose target exists, anything that is not a regular file, and a size over the
// limit before reading starts.
const QString unsafeSidecar = QStringLiteral("Archivo XMP inseguro o demasiado grande");
const QString sidecarAppeared = QStringLiteral("El XMP apareció mientras se guardaba. Vuelve a cargarlo.");
const QString incompleteWrite =
    QStringLiteral("No se pudo completar el XMP. Revisa el espacio libre y la conexión del disco.");
// Reported when a sync fails after the bytes were written. When it is the folder's sync that
// fails, the file may already stand under its final name.
const QString unconfirmedWrite = QStringLiteral("El disco no confirmó el guardado del XMP.");

// The tail of a fixed message that ends with the system's text: the reason, and the file.
QString systemText(int error, const Path& file)
{
    return systemReasonAbout(error, displayPath(file));
}

// A failure on the way to a saved sidecar, before anything took its place.
SystemError savingFailure(int error, const Path& sidecar)
{
    return SystemError::withMessage(error, QStringLiteral("No se pudo guardar el XMP: ") + systemText(error, sidecar));
}

std::string newUuid()
{
    // Random per call, so names built from it in one folder do not collide in practice. Without
    // braces it is 36 hex digits and hyphens, which fit in a file name.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

Path folderOf(const Path& file)
{
    // A bare name such as "a.nef" has an empty parent path, which cannot be opened as a folder, so
    // it becomes ".".
    Path folder = file.parent_path();
    return folder.empty() ? Path(".") : folder;
}

// ENOTDIR counts because a path whose parent is not a directory cannot name a file either. EACCES
// or EIO must stay errors: read as absence, they would let a save treat an existing sidecar as one
// to be created.
bool isAbsentError(int error)
{
    // Only these mean "nothing is there"; anything else is a failure to find out.
    return error == ENOENT || error == ENOTDIR;
}

// Removes the save's temporary file on every exit unless it holds recovery data.
class TemporaryCleanup {
public:
    TemporaryCleanup(FileSystem& fs, Path path) : m_fs(fs), m_path(std::move(path)) {}
    ~TemporaryCleanup()
    {
        // After a plain rename the temporary name no longer exists, and the failing unlink is
        // ignored. After an exchange the same name holds the former sidecar, which is why `keep`
        // must be set before any further step can return.
        if (!keep)
            m_fs.unlinkat(AT_FDCWD, m_path.c_str(), 0);
    }
    TemporaryCleanup(const TemporaryCleanup&) = delete;
    TemporaryCleanup& operator=(const TemporaryCleanup&) = delete;
    // Set once an exchange has put the former sidecar under the temporary name; cleared when that
    // file has moved to the backups or proves to be our own bytes.
    bool keep = false;

private:
    FileSystem& m_fs;
    Path m_path;
};

// The file work of the store: synchronous, run on the service's one thread.
class Store {
public:
    explicit Store(FileSystem& fs) : m_fs(fs), m_listings(fs) {}

    Result<Path> locate(const Path& photo, const std::optional<std::vector<Path>>& entries, bool withinBatch = false);
    Result<Path> locateAmong(const Path& photo, const SidecarMatches& matches);
    Result<std::optional<QByteArray>> readSidecar(const Path& path, bool fromDevice = false);
    Result<XMPSnapshot> read(const Path& photo, bool fromDevice = false);
    Result<std::vector<MetadataReadResult>> readMany(const std::vector<Path>& photos, std::stop_token stop);
    Result<XMPSnapshot> save(const XMPSnapshot& snapshot, const XMPPatch& patch);

private:
    Result<XMPSnapshot> snapshotAt(const Path& photo, const Path& sidecar, bool fromDevice);
    VoidResult createExclusive(const QByteArray& data, const Path& at);
    VoidResult replacePortable(const XMPSnapshot& snapshot, const Path& temporary, const Path& backupFolder);
    VoidResult ensureBackupFolder(const Path& folder);
    VoidResult moveWithoutReplacing(const Path& from, const Path& to);
    bool writeAll(int fd, const QByteArray& data);
    bool syncFolder(const Path& folder);

    FileSystem& m_fs;
    WatchedListings m_listings; // every lookup's "fresh listing"
};

// Names given by the caller are matched as they stand, without listing the folder; otherwise the
// watched listing answers. The checks inside a save pass no names, so they depend on the folder
// and not on a list made earlier.
Result<Path> Store::locate(const Path& photo, const std::optional<std::vector<Path>>& given, bool withinBatch)
{
    // Copied because filename() returns a temporary path, while `base` is only a view and needs
    // text that stays alive.
    const std::string name = photo.filename().native();
    const std::string_view base = splitExtension(name).first;
    if (given) {
        std::vector<std::string> names;
        names.reserve(given->size());
        for (const Path& entry : *given)
            names.push_back(entry.filename().native());
        return locateAmong(photo, matchSidecarNames(base, names));
    }
    auto matches = m_listings.find(folderOf(photo), base, withinBatch);
    if (!matches.ok())
        return matches.error();
    return locateAmong(photo, *matches);
}

// Insists on one photo and at most one sidecar for the base name, since with more there is no
// telling which pair belongs together. Success does not mean that the sidecar exists.
Result<Path> Store::locateAmong(const Path& photo, const SidecarMatches& matches)
{
    const std::string name = photo.filename().native();
    const std::string_view base = splitExtension(name).first;
    const QString baseName = QString::fromUtf8(base.data(), static_cast<qsizetype>(base.size()));
    // Zero is refused as well as two or more, so a photo that has left the listing ends here too.
    if (matches.photos != 1)
        return WorkflowError::invalid(QStringLiteral("Nombre base NEF ambiguo: ") + baseName);
    if (matches.sidecars.size() > 1)
        return WorkflowError::invalid(QStringLiteral("Varios XMP coinciden con ") + baseName);
    // The name is taken as the match spells it, not rebuilt from the photo, so an existing sidecar
    // keeps its own spelling.
    if (matches.sidecars.size() == 1)
        return folderOf(photo) / matches.sidecars.front();
    // The name for a sidecar still to be created: /p/A.NEF gives /p/A.xmp. Reading it yields an
    // empty optional.
    return Path(photo).replace_extension("xmp");
}

// Has three outcomes: the bytes, an empty optional when nothing is there, or an error. Callers
// must keep the last two apart, because an empty optional permits creating the file.
Result<std::optional<QByteArray>> Store::readSidecar(const Path& path, bool fromDevice)
{
    // Never follow a link, never block on a FIFO swapped in after the lookup.
    UniqueFd fd(m_fs, m_fs.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        // Saved at once, since the statx calls below overwrite errno and the last return still
        // needs the reason the open failed.
        const int error = errno;
        if (isAbsentError(error))
            return std::optional<QByteArray>();
        // The open error alone does not tell what stands at the path, so the entry itself is
        // examined without following it.
        struct statx own {};
        if (m_fs.statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &own) != 0)
            return SystemError::fromErrno(error, FileAction::read, path);
        // A link is refused in every case; following it only picks the message. A reachable target
        // gives the general refusal, a dangling or looping link is named as a link, and any other
        // failure is reported as the system's error.
        if (S_ISLNK(own.stx_mode)) {
            struct statx target {};
            if (m_fs.statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE, &target) == 0)
                return WorkflowError::invalid(unsafeSidecar);
            if (isAbsentError(errno) || errno == ELOOP)
                return WorkflowError::invalid(QStringLiteral("Archivo XMP rechazado: enlace simbólico"));
            return SystemError::fromErrno(errno, FileAction::read, path);
        }
        // A socket, for one, cannot be opened this way and is refused here.
        if (!S_ISREG(own.stx_mode))
            return WorkflowError::invalid(unsafeSidecar);
        return SystemError::fromErrno(error, FileAction::read, path);
    }

    struct stat properties {};
    // Asked of the open descriptor and not of the path, so type and size belong to the very file
    // that is read, even if the name is replaced meanwhile. A FIFO opens without blocking and is
    // turned away by the next test.
    if (m_fs.fstat(fd.get(), &properties) != 0)
        return SystemError::fromErrno(errno, FileAction::read, path);
    if (!S_ISREG(properties.st_mode) || properties.st_size < 0 || properties.st_size > XMPService::sidecarLimit)
        return WorkflowError::invalid(unsafeSidecar);
    if (fromDevice)
        m_fs.posixFadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED); // the file is synced: its pages are clean

    // Read at most the limit plus one byte: a file that keeps growing cannot exhaust memory.
    const qsizetype cap = XMPService::sidecarLimit + 1;
    QByteArray bytes;
    // One byte more than the reported size lets the end be seen without growing: for a 234-byte
    // file the buffer is 235, the first read can fill 234, and the next asks for 1 and gets 0. It
    // also keeps the buffer from being empty, which doubling could never enlarge.
    bytes.resize(std::min<qsizetype>(properties.st_size + 1, cap));
    qsizetype total = 0;
    for (;;) {
        // A full buffer means the file has grown since fstat. It doubles up to the cap; full at
        // the cap already proves the file is over the limit.
        if (total == bytes.size()) {
            if (bytes.size() == cap)
                break;
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, cap));
        }
        const ssize_t got = m_fs.read(fd.get(), bytes.data() + total, static_cast<size_t>(bytes.size() - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return SystemError::fromErrno(errno, FileAction::read, path);
        }
        if (got == 0)
            break;
        total += got;
    }
    // A file of exactly the limit passes, because the cap leaves one spare byte and only filling
    // that byte brings the total above the limit.
    if (total > XMPService::sidecarLimit)
        return WorkflowError::invalid(QStringLiteral("Archivo XMP demasiado grande"));
    bytes.truncate(total);
    return std::optional<QByteArray>(std::move(bytes));
}

// With no sidecar the snapshot keeps its default rating and label and has no data, but the path is
// still set so that a save knows where to create the file. A packet that cannot be parsed fails
// the whole read.
Result<XMPSnapshot> Store::snapshotAt(const Path& photo, const Path& sidecar, bool fromDevice)
{
    auto bytes = readSidecar(sidecar, fromDevice);
    if (!bytes.ok())
        return bytes.error();
    XMPSnapshot snapshot;
    snapshot.raw = photo;
    snapshot.sidecar = sidecar;
    if (*bytes) {
        auto document = XMPDocument::create(**bytes);
        if (!document.ok())
            return document.error();
        auto values = document->values();
        if (!values.ok())
            return values.error();
        snapshot.rating = values->first;
        snapshot.label = values->second;
    }
    // The raw bytes are kept beside the parsed values because a save compares them byte for byte
    // with the disk. Moved last, since the parsing above still needs them.
    snapshot.data = std::move(*bytes);
    return snapshot;
}

// The extension test comes first because it needs no disk access. The photo must then pass
// inspection before a sidecar is looked for, and an empty inspection result gets the same refusal
// as a wrong extension.
Result<XMPSnapshot> Store::read(const Path& photo, bool fromDevice)
{
    if (lowerExtension(photo) != "nef")
        return WorkflowError::invalid(nefOnly);
    auto item = PhotoItem::inspect(photo, m_fs);
    if (!item.ok())
        return item.error();
    if (!*item)
        return WorkflowError::invalid(nefOnly);
    auto sidecar = locate(photo, std::nullopt);
    if (!sidecar.ok())
        return sidecar.error();
    return snapshotAt(photo, *sidecar, fromDevice);
}

// Gives one result per photo in the order asked, with a failure stored in its own entry so that
// one bad sidecar does not stop the rest. It goes straight to the sidecar, without the extension
// test and photo inspection of read().
Result<std::vector<MetadataReadResult>> Store::readMany(const std::vector<Path>& photos, std::stop_token stop)
{
    // A folder that cannot be watched is listed once for this call.
    struct EndBatch {
        WatchedListings& listings;
        // Runs on cancellation as well as on the normal return, so the batch cannot stay open into
        // the next call.
        ~EndBatch() { listings.endBatch(); }
    } endBatch{m_listings};
    std::vector<MetadataReadResult> results;
    results.reserve(photos.size());
    for (const Path& photo : photos) {
        // Checked between photos: a read already begun is finished, and the results gathered so
        // far are dropped.
        if (stop.stop_requested())
            return CancellationError();
        MetadataReadResult result;
        result.url = photo;
        auto sidecar = locate(photo, std::nullopt, true);
        // A lookup failure is wrapped as a snapshot failure, so both kinds reach the same branch
        // below.
        auto snapshot = sidecar.ok() ? snapshotAt(photo, *sidecar, false) : Result<XMPSnapshot>(sidecar.error());
        if (snapshot.ok())
            result.snapshot = std::move(*snapshot);
        else
            result.error = describe(snapshot.error());
        results.push_back(std::move(result));
    }
    return results;
}

bool Store::writeAll(int fd, const QByteArray& data)
{
    const int error = platform::writeAll(m_fs, fd, data.constData(), static_cast<size_t>(data.size()));
    if (error != 0)
        errno = error; // the callers report errno
    return error == 0;
}

// Syncing a file does not secure its name. A rename or link changes the folder, which needs its
// own sync before the change can be counted on after a power loss.
bool Store::syncFolder(const Path& folder)
{
    UniqueFd fd(m_fs, m_fs.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && m_fs.fsync(fd.get()) == 0;
}

// Only ENOENT leads to creation; any other failure to look is reported. The requested mode is
// narrowed by the process umask.
VoidResult Store::ensureBackupFolder(const Path& folder)
{
    struct statx properties {};
    if (m_fs.statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &properties)
        == 0) {
        if (!S_ISDIR(properties.stx_mode)) // a link is no directory itself
            return WorkflowError::invalid(QStringLiteral("La carpeta de recuperación no es segura"));
        return {};
    }
    if (errno != ENOENT)
        return SystemError::fromErrno(errno, FileAction::access, folder);
    if (m_fs.mkdirat(AT_FDCWD, folder.c_str(), 0777) != 0)
        return SystemError::fromErrno(errno, FileAction::createFolder, folder);
    return {};
}

VoidResult Store::moveWithoutReplacing(const Path& from, const Path& to)
{
    if (m_fs.renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (!platform::isUnsupportedRenameFlag(errno))
        return SystemError::fromErrno(errno, FileAction::move, from);
    // Like the rename above, linkat fails if the target exists, so nothing is replaced. The file
    // has both names for a moment and is never without one.
    if (m_fs.linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0)
        return SystemError::fromErrno(errno, FileAction::move, from);
    m_fs.unlinkat(AT_FDCWD, from.c_str(), 0);
    return {};
}

// Writes a new file that never replaces one, and never leaves a partial file
// under the final name: the bytes go to a hidden file that is synced and then
// hard-linked to the name (atomic, fails if the name exists).
VoidResult Store::createExclusive(const QByteArray& data, const Path& at)
{
    // O_EXCL makes the open fail when the name is already taken, even by a link, so a successful
    // open means this call created the file.
    const int createFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    auto openFailure = [&at](int error) -> VoidResult {
        if (error == EEXIST)
            return WorkflowError::conflict(sidecarAppeared);
        return WorkflowError::io(QStringLiteral("No se pudo crear el XMP: ") + systemText(error, at));
    };
    // Writes and syncs; on failure removes the file, but only while it is still ours.
    auto fill = [&](UniqueFd& fd, const Path& path) -> VoidResult {
        VoidResult failure;
        if (!writeAll(fd.get(), data))
            failure = WorkflowError::io(incompleteWrite);
        else if (m_fs.fsync(fd.get()) != 0)
            failure = WorkflowError::io(unconfirmedWrite);
        if (failure.ok())
            return failure;
        // Device and inode are compared together, as inode numbers are unique only within one file
        // system. statx gives the device as major and minor, so makedev joins them into the form
        // of st_dev. If the name now leads to another file, that file is left alone.
        struct stat own {};
        struct statx there {};
        if (m_fs.fstat(fd.get(), &own) == 0
            && m_fs.statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &there) == 0
            && there.stx_ino == own.st_ino && makedev(there.stx_dev_major, there.stx_dev_minor) == own.st_dev)
            m_fs.unlinkat(AT_FDCWD, path.c_str(), 0);
        return failure;
    };

    // Placed in the target's own folder because a hard link cannot cross file systems.
    const Path helper = folderOf(at) / (".kestrane-" + newUuid() + ".xmp");
    {
        UniqueFd fd(m_fs, m_fs.open(helper.c_str(), createFlags, 0600));
        if (!fd.valid())
            return openFailure(errno);
        if (auto filled = fill(fd, helper); !filled.ok())
            return filled;
    }
    const int linked = m_fs.linkat(AT_FDCWD, helper.c_str(), AT_FDCWD, at.c_str(), 0);
    // Kept before the unlink, which may change errno. The helper name goes in either case: on
    // success the data lives on under the final name.
    const int linkError = errno;
    m_fs.unlinkat(AT_FDCWD, helper.c_str(), 0);
    // One sync covers both the new link and the removed helper, since they are in the same folder.
    if (linked == 0)
        return syncFolder(folderOf(at)) ? VoidResult() : VoidResult(WorkflowError::io(unconfirmedWrite));
    if (linkError == EEXIST)
        return WorkflowError::conflict(sidecarAppeared);
    // linkat reports EPERM where the file system has no hard links. Only that and the unsupported
    // codes lead to the fallback; a full disk or denied access is returned as it is.
    if (linkError != EPERM && !platform::isUnsupportedRenameFlag(linkError))
        return openFailure(linkError);

    // No hard links on this file system: create in place, removing it if it cannot be completed.
    UniqueFd fd(m_fs, m_fs.open(at.c_str(), createFlags, 0600));
    // O_EXCL still refuses a sidecar that appeared after the link attempt, so the fallback
    // replaces nothing either.
    if (!fd.valid())
        return openFailure(errno);
    if (auto filled = fill(fd, at); !filled.ok())
        return filled;
    return syncFolder(folderOf(at)) ? VoidResult() : VoidResult(WorkflowError::io(unconfirmedWrite));
}

// The route for file systems that cannot exchange two names. A plain rename destroys the old file,
// so the backup is written as a copy beforehand. The temporary file must already be synced, and
// the caller syncs the folder afterwards.
VoidResult Store::replacePortable(const XMPSnapshot& snapshot, const Path& temporary, const Path& backupFolder)
{
    // No file coordination exists here: the work runs directly on the sidecar's path.
    const Path& granted = snapshot.sidecar;
    auto located = locate(snapshot.raw, std::nullopt);
    if (!located.ok())
        return located.error();
    auto current = readSidecar(granted);
    if (!current.ok())
        return current.error();
    // The tests for missing data come before the comparison that dereferences both sides. A
    // sidecar that now resolves to another name counts as a change even if the bytes agree.
    if (*located != granted || !snapshot.data || !*current || **current != *snapshot.data)
        return WorkflowError::conflict(QStringLiteral("El XMP cambió antes de guardar. Carga o combina los cambios."));

    UniqueFd fd(m_fs, m_fs.open(granted.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return WorkflowError::io(QStringLiteral("No se pudo abrir el XMP para comprobarlo"));
    // Does not wait, because a lock held elsewhere would otherwise stall every request queued on
    // this thread. The lock is advisory: only programs that also use flock notice it.
    if (m_fs.flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return WorkflowError::io(QStringLiteral("El XMP está ocupado. Inténtalo de nuevo."));
    struct Unlock {
        FileSystem& fs;
        int fd;
        // Declared after `fd`, so it is destroyed first and unlocks while the descriptor is still
        // open.
        ~Unlock() { fs.flock(fd, LOCK_UN); }
    } unlock{m_fs, fd.get()};

    const Path backup = backupFolder / (granted.filename().native() + "." + newUuid() + ".backup");
    // The snapshot's bytes serve as the copy, as they have just been found equal to the file. For
    // A.xmp the backup is named A.xmp.<uuid>.backup.
    if (auto written = createExclusive(*snapshot.data, backup); !written.ok())
        return written;

    // Writing and syncing the backup takes time, so the sidecar is compared once more just before
    // the rename. On a conflict the backup stays.
    auto again = readSidecar(granted);
    if (!again.ok())
        return again.error();
    if (!*again || **again != *snapshot.data)
        return WorkflowError::conflict(QStringLiteral("El XMP cambió durante el guardado; copia anterior conservada."));

    if (m_fs.renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, granted.c_str(), 0) != 0)
        return WorkflowError::io(QStringLiteral("No se pudo reemplazar el XMP: ") + systemText(errno, granted));
    return {};
}

// Refusals that need no writing come first, and the sidecar's own name is touched only in step 11.
// On success the result is the snapshot read back from disk, which is the right base for the next
// save.
Result<XMPSnapshot> Store::save(const XMPSnapshot& snapshot, const XMPPatch& patch)
{
    // 1-2: the request itself.
    if (patch.rating && (*patch.rating < -1 || *patch.rating > 5))
        return WorkflowError::invalid(QStringLiteral("Valoración XMP no válida"));
    const QString nefMissing = QStringLiteral("El archivo NEF no está disponible");
    if (lowerExtension(snapshot.raw) != "nef")
        return WorkflowError::invalid(nefMissing);
    auto item = PhotoItem::inspect(snapshot.raw, m_fs);
    if (!item.ok())
        return item.error();
    if (!*item)
        return WorkflowError::invalid(nefMissing);

    // 3: the disk must still hold the snapshot.
    auto unchangedSince = [&](const QString& conflict) -> VoidResult {
        // The lookup is repeated along with the read, since a sidecar under another spelling may
        // have appeared. This check runs twice: before the packet is built and after the temporary
        // file is synced.
        auto located = locate(snapshot.raw, std::nullopt);
        if (!located.ok())
            return located.error();
        auto current = readSidecar(*located);
        if (!current.ok())
            return current.error();
        // The optionals are compared whole: absent on both sides is unchanged, while absent
        // against a zero-byte file is a conflict.
        if (*located != snapshot.sidecar || *current != snapshot.data)
            return WorkflowError::conflict(conflict);
        return {};
    };
    if (auto check = unchangedSince(displayName(snapshot.sidecar)
                                    + QStringLiteral(" cambió fuera de Kestrane. Carga o combina antes de guardar."));
        !check.ok())
        return check.error();

    // 4-5: the new packet.
    auto document = XMPDocument::create(snapshot.data.value_or(XMPDocument::empty()));
    if (!document.ok())
        return document.error();
    // A missing sidecar starts from the template, so creating and changing share this call and its
    // verification.
    auto bytes = document->applying(patch);
    if (!bytes.ok())
        return bytes.error();
    // A patch that changes no byte ends here without writing or making a backup. With no sidecar
    // yet this does not apply, so the file is created even then.
    if (snapshot.data && *bytes == *snapshot.data)
        return snapshot;

    // 6-7: names, and the backup folder before anything is written.
    const Path folder = folderOf(snapshot.sidecar);
    // In the sidecar's own folder, because a rename cannot cross file systems.
    const Path temporary = folder / (".kestrane-" + newUuid() + ".xmp");
    const Path backupFolder = folder / ".kestrane-backups";
    if (snapshot.data) {
        if (auto ready = ensureBackupFolder(backupFolder); !ready.ok()) {
            // A folder the user cannot write to says so in terms of the sidecar, not of our backups.
            if (const auto* system = std::get_if<SystemError>(&ready.error()))
                return savingFailure(system->code(), snapshot.sidecar);
            return ready.error();
        }
    }

    // 8: the temporary file, synced. Created exclusively under a fresh name, it holds only
    // our new bytes: a failed write or sync removes it (auto-save retries on a full disk
    // would otherwise pile them up).
    {
        UniqueFd fd(m_fs, m_fs.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.valid())
            return savingFailure(errno, snapshot.sidecar);
        // The sync is skipped after a failed write, so errno belongs to whichever call failed. It
        // is saved next because closing and unlinking may change it.
        if (!writeAll(fd.get(), *bytes) || m_fs.fsync(fd.get()) != 0) {
            const int error = errno;
            fd.reset();
            m_fs.unlinkat(AT_FDCWD, temporary.c_str(), 0);
            return savingFailure(error, snapshot.sidecar);
        }
    }

    // 9-10
    TemporaryCleanup cleanup(m_fs, temporary);
    if (auto check = unchangedSince(QStringLiteral("El archivo XMP cambió mientras se preparaba el guardado"));
        !check.ok())
        return check.error();

    // When the new bytes are in place but the save still fails (a folder sync, the backup
    // move), the failure carries the snapshot of the disk: the caller's next save then
    // starts from our own bytes instead of meeting them as an outside change.
    auto failedAfterPlacing = [&](EngineError error) -> Result<XMPSnapshot> {
        // Reads the disk again instead of assuming. The snapshot is attached only if our bytes are
        // really there; otherwise the plain error goes back and the caller keeps its old base.
        auto now = read(snapshot.raw);
        if (now.ok() && now->data == std::optional<QByteArray>(*bytes))
            return Result<XMPSnapshot>::failedWithState(std::move(error), std::move(*now));
        return error;
    };

    // 11: the new bytes take the sidecar's place; the folder is synced after each rename.
    bool durable = true;
    if (!snapshot.data) {
        // Fails if the name exists, so a sidecar created since the last check is reported as a
        // conflict and not overwritten.
        if (m_fs.renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, snapshot.sidecar.c_str(), RENAME_NOREPLACE) == 0) {
            durable = syncFolder(folder);
        } else {
            const int error = errno;
            if (error == EEXIST)
                return WorkflowError::conflict(sidecarAppeared);
            if (!platform::isUnsupportedRenameFlag(error))
                return WorkflowError::io(QStringLiteral("No se pudo crear el XMP: ")
                                         + systemText(error, snapshot.sidecar));
            // Writes the bytes again through its own helper and syncs the folder itself, so
            // `durable` stays true. The temporary file is removed by the cleanup.
            if (auto created = createExclusive(*bytes, snapshot.sidecar); !created.ok())
                return failedAfterPlacing(created.error());
        }
    } else {
        // A rename needs write permission on the folder, not on the file, so without this test a
        // read-only sidecar would be replaced.
        if (m_fs.access(snapshot.sidecar.c_str(), W_OK) != 0)
            return WorkflowError::io(QStringLiteral("El archivo XMP es de solo lectura"));
        // Swaps both names in one step: the sidecar's name is never missing, and whatever was
        // replaced can still be examined.
        if (m_fs.renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, snapshot.sidecar.c_str(), RENAME_EXCHANGE) != 0) {
            const int error = errno;
            if (!platform::isUnsupportedRenameFlag(error))
                return WorkflowError::io(QStringLiteral("No se pudo guardar el XMP: ")
                                         + systemText(error, snapshot.sidecar));
            if (auto replaced = replacePortable(snapshot, temporary, backupFolder); !replaced.ok())
                return replaced.error();
            durable = syncFolder(folder);
        } else {
            // The temporary file now holds what was the sidecar. Every exit below syncs the
            // folder; on the normal path one sync after the backup move covers the exchange too.
            cleanup.keep = true;
            // Shows what the exchange really displaced, including a change made after the last
            // check. If it cannot be read it stays under the temporary name.
            auto displaced = readSidecar(temporary);
            if (!displaced.ok()) {
                syncFolder(folder);
                return displaced.error();
            }
            if (*displaced == snapshot.data) {
                const Path backup =
                    backupFolder / (snapshot.sidecar.filename().native() + "." + newUuid() + ".backup");
                // The new packet is already in place, so a failure here says where the older copy
                // lies and passes on the current state.
                if (auto moved = moveWithoutReplacing(temporary, backup); !moved.ok()) {
                    syncFolder(folder);
                    return failedAfterPlacing(WorkflowError::io(QStringLiteral("XMP guardado; copia anterior "
                                                                               "conservada en ")
                                                                + displayPath(temporary) + QStringLiteral(". ")
                                                                + describe(moved.error())));
                }
                cleanup.keep = false;
                // Both folders changed: the backup folder gained a name, and the sidecar's folder
                // lost one and holds the exchange.
                durable = syncFolder(backupFolder) && syncFolder(folder);
            } else {
                // Another program replaced the sidecar between the check and the exchange.
                auto now = readSidecar(snapshot.sidecar);
                // Say the snapshot was A, another program wrote B and we placed N. The sidecar now
                // holds N and the temporary file B. Swapping back restores B, leaving N to be
                // deleted. If the sidecar no longer holds N, a still newer file has arrived and
                // nothing is swapped.
                if (!now.ok()) {
                    syncFolder(folder);
                    return now.error();
                }
                if (*now && **now == *bytes
                    && m_fs.renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, snapshot.sidecar.c_str(),
                                      RENAME_EXCHANGE)
                        == 0) {
                    // Only our own bytes may go; anything else that landed there is recovery data.
                    auto back = readSidecar(temporary);
                    // The sidecar may have changed again just before the swap back, so the
                    // temporary file is deleted only if it reads back as our own bytes.
                    cleanup.keep = !(back.ok() && *back && **back == *bytes);
                }
                syncFolder(folder);
                return WorkflowError::conflict(QStringLiteral("Cambio externo detectado. Datos de recuperación "
                                                              "conservados en ")
                                               + displayPath(temporary)
                                               + QStringLiteral(" si no fue posible restaurar."));
            }
        }
    }
    // The bytes are in place but a folder sync failed, so success cannot be promised.
    if (!durable)
        return failedAfterPlacing(WorkflowError::io(unconfirmedWrite));

    // 12: read back what the device holds.
    auto readBack = read(snapshot.raw, true);
    if (!readBack.ok())
        return readBack.error();
    // A difference means that another program wrote after us. Returning its content as our result
    // would hide that.
    if (readBack->data != std::optional<QByteArray>(*bytes))
        return WorkflowError::conflict(
            QStringLiteral("El XMP cambió después del guardado. Vuelve a cargarlo antes de continuar."));
    return readBack;
}

} // namespace

struct XMPService::Private {
    explicit Private(FileSystem& fs) : store(fs) {}
    Store store;
    // Members are destroyed in reverse order, so the executor goes before the store its tasks
    // point to. Store has no locks and depends on this one thread.
    platform::SerialExecutor executor{"kestrane-xmp"};
};

XMPService::XMPService(platform::FileSystem& fs) : d(std::make_unique<Private>(fs)) {}
XMPService::XMPService() : XMPService(FileSystem::real()) {}
// Defined here because Private is complete only in this file, and deleting it needs the complete
// type.
XMPService::~XMPService() = default;

QFuture<Result<std::vector<MetadataReadResult>>> XMPService::readMany(std::vector<std::filesystem::path> photos,
                                                                      std::stop_token stop)
{
    // The arguments are moved into the task because the caller's own copies may be gone when it
    // runs. The stop token is shared state, so a stop requested later still reaches the loop.
    return d->executor.run([store = &d->store, photos = std::move(photos), stop = std::move(stop)] {
        return store->readMany(photos, stop);
    });
}

QFuture<Result<XMPSnapshot>> XMPService::read(std::filesystem::path photo)
{
    return d->executor.run([store = &d->store, photo = std::move(photo)] { return store->read(photo); });
}

QFuture<Result<std::filesystem::path>> XMPService::locate(std::filesystem::path photo,
                                                          std::optional<std::vector<std::filesystem::path>> entries)
{
    return d->executor.run([store = &d->store, photo = std::move(photo), entries = std::move(entries)] {
        return store->locate(photo, entries);
    });
}

QFuture<Result<std::optional<QByteArray>>> XMPService::readSidecar(std::filesystem::path sidecar)
{
    return d->executor.run([store = &d->store, sidecar = std::move(sidecar)] { return store->readSidecar(sidecar); });
}

QFuture<Result<XMPSnapshot>> XMPService::save(XMPSnapshot snapshot, XMPPatch patch)
{
    // Queued behind earlier requests, so two saves through one service do not interleave. The
    // second one, if based on the older snapshot, meets a conflict once the first has changed the
    // bytes.
    return d->executor.run([store = &d->store, snapshot = std::move(snapshot), patch = std::move(patch)] {
        return store->save(snapshot, patch);
    });
}

} // namespace kestrane
