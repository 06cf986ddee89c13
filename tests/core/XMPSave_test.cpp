// The end states of a save, branch by branch, forced through the file-system seam.
#include "sidecars/XMPService.h"
#include "PathRecordingFileSystem.h"
#include "TempFolder.h"
#include "NefWriter.h"
#include "XmpFixtures.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <regex>

using namespace kestrane;
using kestrane::testing::readFile;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;
using kestrane::testing::writeNef;
using kestrane::testing::xmpPacket;
namespace fs = std::filesystem;

namespace {

// Each hook runs before the real call and returns 0 to let it run or an errno to fail it.
// Hooks may edit files themselves: that is another program acting between two steps.
class SaveSeam : public kestrane::testing::PathRecordingFileSystem {
public:
    // `nth` counts the calls with the same flags, starting at 1, so a hook can tell the first
    // exchange from the exchange back.
    std::function<int(const fs::path& from, const fs::path& to, unsigned flags, int nth)> onRename;
    // Runs only when the real rename succeeded and cannot change its result. It is the place for
    // an edit that has to land just after a step.
    std::function<void(const fs::path& from, const fs::path& to, unsigned flags, int nth)> afterRename;
    std::function<int(const fs::path& from, const fs::path& to)> onLink;
    std::function<int(const fs::path& file)> onWrite;
    std::function<int(const fs::path& file)> onFsync;
    std::function<int(const fs::path& file)> onAccess;

    int renameat2(int oldDirfd, const char* from, int newDirfd, const char* to, unsigned flags) override
    {
        // Counted before the hook is asked, so a call that the hook fails has its number too.
        const int nth = ++renames[flags];
        if (int error = onRename ? onRename(from, to, flags, nth) : 0)
            return fail(error);
        const int rc = FileSystemWrapper::renameat2(oldDirfd, from, newDirfd, to, flags);
        // The hook may touch files and change errno, so the value left by the real call is put
        // back before returning.
        const int saved = errno;
        if (rc == 0 && afterRename)
            afterRename(from, to, flags, nth);
        errno = saved;
        return rc;
    }
    int linkat(int oldDirfd, const char* from, int newDirfd, const char* to, int flags) override
    {
        // A hook that returns 0 may have created the target itself. The real link then fails
        // because the name is taken, just as it would with another program.
        if (int error = onLink ? onLink(from, to) : 0)
            return fail(error);
        return FileSystemWrapper::linkat(oldDirfd, from, newDirfd, to, flags);
    }
    ssize_t write(int fd, const void* buffer, size_t count) override
    {
        // Only a descriptor is passed here, so the hook is given the path it was opened under and
        // can single out one file.
        if (int error = onWrite ? onWrite(pathOf(fd)) : 0)
            return fail(error);
        return FileSystemWrapper::write(fd, buffer, count);
    }
    int fsync(int fd) override
    {
        const fs::path path = pathOf(fd);
        if (int error = onFsync ? onFsync(path) : 0)
            return fail(error);
        const int rc = FileSystemWrapper::fsync(fd);
        std::lock_guard lock(m_mutex);
        // Recorded after the call, whatever the real fsync returned. A sync failed by the hook
        // does not get this far and is not listed.
        synced.push_back(path);
        return rc;
    }
    int access(const char* path, int mode) override
    {
        if (int error = onAccess ? onAccess(path) : 0)
            return fail(error);
        return FileSystemWrapper::access(path, mode);
    }
    int posixFadvise(int fd, off_t offset, off_t length, int advice) override
    {
        // This advice asks the kernel to drop the file's cached pages, so that the next read has
        // to go to the device. Other advice is passed on without being recorded.
        if (advice == POSIX_FADV_DONTNEED) {
            const fs::path path = pathOf(fd);
            std::lock_guard lock(m_mutex);
            dropped.push_back(path);
        }
        return FileSystemWrapper::posixFadvise(fd, offset, length, advice);
    }

    std::vector<fs::path> synced;  // files and folders that were fsynced
    std::vector<fs::path> dropped; // files whose cached pages were dropped before a read
    std::map<unsigned, int> renames; // calls so far, per flag value

private:
    static int fail(int error)
    {
        errno = error;
        return -1;
    }
    // Guards `synced` and `dropped`, which are filled on the service's thread. The tests read them
    // after the save's future has finished.
    std::mutex m_mutex;
};

// Reading the folder takes a descriptor of its own, which is counted too. That happens in both
// measurements, so the comparison still holds.
int openDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

bool isTemporary(const fs::path& path)
{
    // Both ends of the name are needed: the backup folder also starts with ".kestrane-" but does
    // not end in ".xmp".
    const std::string name = path.filename().native();
    return name.starts_with(".kestrane-") && name.ends_with(".xmp");
}

// The creator tool and the empty subject list stand for data of another program that a patch has
// to carry over. Each packet has its own rating, so a failed check shows at once whose bytes are
// on disk: 1 here, 2 and 3 for the outside edits, 4 for our usual save.
const std::string original = xmpPacket("xmp:Rating=\"1\" xmp:CreatorTool=\"Otro programa\"",
                                       "<dc:subject xmlns:dc=\"http://purl.org/dc/elements/1.1/\"/>");
const std::string outside = xmpPacket("xmp:Rating=\"2\" xmp:CreatorTool=\"Edición externa\"");
const std::string third = xmpPacket("xmp:Rating=\"3\" xmp:CreatorTool=\"Tercer programa\"");

// Gives each test a folder with one NEF, a seam and a service that works through it. The helpers
// wait for the service's futures, so a test reads as plain steps although the work is done on
// another thread.
class XMPSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeNef(nef, {});
        // The first job starts the worker thread, which keeps descriptors of its own.
        service.readSidecar(sidecar).waitForFinished();
        // Taken once the worker thread is running, so its own descriptors are part of the number
        // compared in TearDown.
        m_descriptors = openDescriptors();
    }
    // Runs after every test of this fixture, so each forced failure is also checked for a
    // descriptor left open on its way out.
    void TearDown() override { EXPECT_EQ(openDescriptors(), m_descriptors) << "a descriptor leaked"; }

    // Writes the sidecar and takes its snapshot, as the library model would.
    XMPSnapshot snapshotOf(const std::optional<std::string>& bytes)
    {
        // Without bytes nothing is written, but an existing sidecar is not removed either. Tests
        // that repeat a creation have to delete it themselves.
        if (bytes)
            writeFile(sidecar, *bytes);
        auto read = service.read(nef);
        read.waitForFinished();
        EXPECT_TRUE(read.result().ok()) << describe(read.result().error()).toStdString();
        return read.result().value();
    }
    // Waits for the save and returns its result. The default patch is rating 4 and label Red,
    // which is why so many tests look for xmp:Rating="4" to recognise our bytes.
    Result<XMPSnapshot> save(const XMPSnapshot& snapshot, XMPPatch patch = {4, QStringLiteral("Red")})
    {
        auto future = service.save(snapshot, std::move(patch));
        future.waitForFinished();
        return future.result();
    }
    // Lists the save's temporary files beside the photo. Most outcomes must leave none; one that
    // stays has to hold bytes found nowhere else.
    std::vector<fs::path> temporaries() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (isTemporary(entry.path()))
                found.push_back(entry.path());
        return found;
    }
    std::vector<fs::path> backups() const
    {
        // The folder exists only after a replacement, and one test puts a plain file in its place,
        // so anything but a directory counts as no backups.
        std::vector<fs::path> found;
        if (fs::is_directory(backupFolder))
            for (const auto& entry : fs::directory_iterator(backupFolder))
                found.push_back(entry.path());
        // Sorted for a steady order only. The names contain a random part, so the order says
        // nothing about which backup is older.
        std::sort(found.begin(), found.end());
        return found;
    }
    std::string sidecarBytes() const { return readFile(sidecar); }
    static QString failure(const Result<XMPSnapshot>& result)
    {
        return result.ok() ? QStringLiteral("<saved>") : describe(result.error());
    }
    static QString text(const fs::path& path) { return QString::fromStdString(path.string()); }
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's checks
    // still run.
    static void expectKind(const Result<XMPSnapshot>& result, WorkflowError::Kind kind)
    {
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(isWorkflowError(result.error(), kind)) << describe(result.error()).toStdString();
    }
    // A failure with our bytes in place carries their snapshot, and a save from it is no conflict.
    void expectNextSaveStartsFromTheDisk(const Result<XMPSnapshot>& failed)
    {
        // Takes the failed result, not a new snapshot: the state it carries has to be enough for
        // the next save.
        ASSERT_FALSE(failed.ok());
        ASSERT_TRUE(failed.stateAfterFailure());
        const XMPSnapshot& state = *failed.stateAfterFailure();
        // The state must describe the bytes on disk now. With the old ones the next save would
        // take our own write for an outside change and refuse.
        EXPECT_EQ(state.data, std::optional<QByteArray>(QByteArray::fromStdString(sidecarBytes())));
        EXPECT_EQ(state.rating, 4);
        // The label is left unset and only the rating goes from 4 to 5, so there is something to
        // write and the sidecar has to be replaced once more.
        auto next = save(state, {5, {}});
        ASSERT_TRUE(next.ok()) << failure(next).toStdString();
        EXPECT_EQ(next->rating, 5);
    }
    // The rating and label another reader would find in the sidecar now.
    static std::string newBytesOf(const Result<XMPSnapshot>& result) { return result->data->toStdString(); }

public:
    // The order of these members matters: the paths are built from `folder`, and the service keeps
    // using `seam`. Since destruction runs the other way round, the service goes first, while the
    // seam and the folder still exist.
    TempFolder folder;
    fs::path nef = folder / "DSC_0001.NEF";
    fs::path sidecar = folder / "DSC_0001.xmp";
    fs::path backupFolder = folder / ".kestrane-backups";
    SaveSeam seam;
    XMPService service{seam};

private:
    int m_descriptors = 0;
};

} // namespace

// --- new sidecar -------------------------------------------------------------------------

TEST_F(XMPSave, CreatesAMissingSidecarByExclusiveRename)
{
    // The snapshot is taken with no sidecar present, which sends the save down the path for
    // creating one.
    auto saved = save(snapshotOf(std::nullopt));
    ASSERT_TRUE(saved.ok()) << failure(saved).toStdString();
    EXPECT_EQ(saved->sidecar, sidecar);
    EXPECT_EQ(saved->rating, 4);
    EXPECT_EQ(saved->label, QStringLiteral("Red"));
    // The snapshot returned has to hold exactly what is on disk, since the next save compares
    // against it.
    EXPECT_EQ(sidecarBytes(), newBytesOf(saved));
    EXPECT_TRUE(temporaries().empty());
    // Nothing was replaced, so there was nothing to back up and the folder must not appear.
    EXPECT_FALSE(fs::exists(backupFolder));
    // Durable before it is reported: the folder was synced and the read-back came from the device.
    EXPECT_NE(std::find(seam.synced.begin(), seam.synced.end(), folder.path()), seam.synced.end());
    EXPECT_NE(std::find(seam.dropped.begin(), seam.dropped.end(), sidecar), seam.dropped.end());
}

TEST_F(XMPSave, NothingToDoReturnsTheSnapshotAndWritesNothing)
{
    // From no sidecar at all, even rating 0 with an empty label writes a file. Only the second
    // save, with the same values already present, has nothing to do.
    auto first = save(snapshotOf(std::nullopt), {0, QString()});
    ASSERT_TRUE(first.ok());
    // Counts the folder's entries. A replacement would leave a backup folder behind and a failed
    // clean-up a temporary file, and either would change the number.
    const auto entries = std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator());
    auto again = save(*first, {0, QString()});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), entries);
    EXPECT_FALSE(fs::exists(backupFolder));
}

TEST_F(XMPSave, CreatesExclusivelyWhereTheNoReplaceRenameIsUnsupported)
{
    // These are the ways a system says it does not know the rename flag. Each is tried with hard
    // links working and with links refused, so both ways of creating the file without replacing
    // another are covered: six rounds in all.
    for (int error : {EINVAL, EOPNOTSUPP, ENOSYS}) {
        for (bool links : {true, false}) {
            // snapshotOf does not delete, and the sidecar of the previous round would turn this
            // creation into a replacement.
            fs::remove(sidecar);
            seam.onRename = [&](const fs::path&, const fs::path&, unsigned flags, int) {
                return flags == RENAME_NOREPLACE ? error : 0;
            };
            seam.onLink = [&](const fs::path&, const fs::path&) { return links ? 0 : EPERM; };
            auto saved = save(snapshotOf(std::nullopt));
            ASSERT_TRUE(saved.ok()) << error << links << failure(saved).toStdString();
            EXPECT_EQ(sidecarBytes(), newBytesOf(saved));
            // Owner read and write only, whichever way the file came to be created.
            EXPECT_EQ(fs::status(sidecar).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
            EXPECT_TRUE(temporaries().empty());
            EXPECT_FALSE(fs::exists(backupFolder));
        }
    }
}

TEST_F(XMPSave, AFailedExclusiveCreateLeavesNoBrokenSidecar)
{
    // Fails only the rename that refuses to replace, so every case goes through the exclusive
    // create.
    seam.onRename = [](const fs::path&, const fs::path&, unsigned flags, int) {
        return flags == RENAME_NOREPLACE ? EINVAL : 0;
    };
    const fs::path created = sidecar;
    struct Case {
        bool links;
        bool failWrite; // else the fsync fails
        QString message;
    } cases[] = {
        {true, true, QStringLiteral("No se pudo completar el XMP. Revisa el espacio libre y la conexión del disco.")},
        {true, false, QStringLiteral("El disco no confirmó el guardado del XMP.")},
        {false, true, QStringLiteral("No se pudo completar el XMP. Revisa el espacio libre y la conexión del disco.")},
        {false, false, QStringLiteral("El disco no confirmó el guardado del XMP.")},
    };
    for (const auto& c : cases) {
        // Taken before this case's hooks are set. The sidecar is missing each time because the
        // previous case had to clean up after itself.
        const XMPSnapshot snapshot = snapshotOf(std::nullopt);
        // Only the create of the sidecar fails, not the save's own temporary file.
        bool ownTemporaryDone = false;
        seam.onLink = [&](const fs::path&, const fs::path&) { return c.links ? 0 : EPERM; };
        // Lets writes to the first temporary file through until it has been synced. After that
        // every write fails with a full disk, if this case is about writing.
        seam.onWrite = [&](const fs::path& file) {
            if (!c.failWrite || (!ownTemporaryDone && isTemporary(file)))
                return 0;
            return ENOSPC;
        };
        // The first sync of a temporary file marks the save's own copy as done and succeeds. Later
        // syncs of regular files fail when this case is about syncing; those of folders pass, so
        // the error comes from the sidecar's data and not from its directory entry.
        seam.onFsync = [&](const fs::path& file) {
            if (!ownTemporaryDone && isTemporary(file)) {
                ownTemporaryDone = true;
                return 0;
            }
            return !c.failWrite && fs::is_regular_file(file) ? EIO : 0;
        };
        auto saved = save(snapshot);
        expectKind(saved, WorkflowError::Kind::io);
        EXPECT_EQ(failure(saved), c.message) << c.links;
        // Looks at the name itself without following links, so even a dangling link left under it
        // would be noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(created))) << "a truncated sidecar was left, links=" << c.links;
        EXPECT_TRUE(temporaries().empty());
    }
}

TEST_F(XMPSave, ASidecarThatAppearsIsNeverReplaced)
{
    for (bool exclusiveCreate : {false, true}) {
        fs::remove(sidecar);
        const XMPSnapshot snapshot = snapshotOf(std::nullopt);
        // In the first round the outside file appears just before the real rename, which then
        // refuses because the name is taken. In the second the flag is reported as unsupported, so
        // the save turns to linking and meets the outside file there.
        seam.onRename = [&](const fs::path&, const fs::path& to, unsigned flags, int) {
            if (flags != RENAME_NOREPLACE)
                return 0;
            if (exclusiveCreate)
                return EINVAL;
            writeFile(to, outside);
            return 0;
        };
        // Returns 0 so that the real link runs into the file written a moment before.
        seam.onLink = [&](const fs::path&, const fs::path& to) {
            writeFile(to, outside);
            return 0;
        };
        auto saved = save(snapshot);
        expectKind(saved, WorkflowError::Kind::conflict);
        EXPECT_EQ(failure(saved), QStringLiteral("El XMP apareció mientras se guardaba. Vuelve a cargarlo."));
        // The other program's bytes must still be there: a plain rename or an overwriting create
        // would have destroyed them.
        EXPECT_EQ(sidecarBytes(), outside);
        EXPECT_TRUE(temporaries().empty());
    }
}

TEST_F(XMPSave, OtherRenameFailuresOfANewSidecarAreReported)
{
    // Denied permission does not mean that the flag is unknown, so the save must stop and report
    // it instead of trying another way of creating the file.
    seam.onRename = [](const fs::path&, const fs::path&, unsigned flags, int) {
        return flags == RENAME_NOREPLACE ? EACCES : 0;
    };
    auto saved = save(snapshotOf(std::nullopt));
    expectKind(saved, WorkflowError::Kind::io);
    EXPECT_EQ(failure(saved), QStringLiteral("No se pudo crear el XMP: permiso denegado (") + text(sidecar) + ")");
    EXPECT_FALSE(fs::exists(sidecar));
    EXPECT_TRUE(temporaries().empty());
}

// --- replacement by exchange --------------------------------------------------------------

TEST_F(XMPSave, ReplacesByExchangeAndKeepsEachPreviousVersion)
{
    // The exchange swaps the temporary file and the sidecar in one step. The old bytes are then
    // under the temporary name, from where they are moved to the backup folder.
    auto first = save(snapshotOf(original));
    ASSERT_TRUE(first.ok()) << failure(first).toStdString();
    EXPECT_EQ(sidecarBytes(), newBytesOf(first));
    // The creator tool came from the other program and has to survive in the new bytes.
    EXPECT_NE(sidecarBytes().find("Otro programa"), std::string::npos);
    ASSERT_EQ(backups().size(), 1u);
    // The backup is named after the sidecar plus an upper-case identifier in 8-4-4-4-12 form, so
    // that repeated saves do not collide.
    const std::regex backupName(
        R"(DSC_0001\.xmp\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.backup)");
    EXPECT_TRUE(std::regex_match(backups()[0].filename().native(), backupName)) << backups()[0];
    EXPECT_EQ(readFile(backups()[0]), original);
    EXPECT_TRUE(temporaries().empty());
    // Both folders have new entries after a replacement, so both have to be synced for the sidecar
    // and its backup to last.
    for (const fs::path& synced : {folder.path(), backupFolder})
        EXPECT_NE(std::find(seam.synced.begin(), seam.synced.end(), synced), seam.synced.end()) << synced;

    // Starts from the first save's result without reading again, which works because that snapshot
    // matches the disk.
    auto second = save(*first, {5, QStringLiteral("Green")});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->rating, 5);
    ASSERT_EQ(backups().size(), 2u);
    // The random names leave open which of the two comes first in the sorted list, so either may
    // hold the first save's bytes.
    EXPECT_TRUE(readFile(backups()[0]) == newBytesOf(first) || readFile(backups()[1]) == newBytesOf(first));
}

TEST_F(XMPSave, AFailedBackupMoveKeepsThePreviousBytesInTheTemporaryFile)
{
    // Only the move into the backup folder is a no-replace rename to that folder, so the exchange
    // before it succeeds and our bytes are already in place when this fails.
    seam.onRename = [&](const fs::path&, const fs::path& to, unsigned flags, int) {
        return flags == RENAME_NOREPLACE && to.parent_path() == backupFolder ? EIO : 0;
    };
    auto saved = save(snapshotOf(original));
    expectKind(saved, WorkflowError::Kind::io);
    // The temporary file now has the only copy of the previous bytes, so it must stay, and the
    // message has to say where it is.
    ASSERT_EQ(temporaries().size(), 1u);
    EXPECT_EQ(failure(saved), QStringLiteral("XMP guardado; copia anterior conservada en ")
                                  + QString::fromStdString(temporaries()[0].native()) + QStringLiteral(". No se pudo mover ")
                                  + text(temporaries()[0]) + QStringLiteral(": error de lectura o escritura en el disco"));
    EXPECT_EQ(readFile(temporaries()[0]), original);
    EXPECT_NE(sidecarBytes().find("xmp:Rating=\"4\""), std::string::npos);
    EXPECT_TRUE(backups().empty());
    // The move is allowed again, so the save that follows can back up what it replaces.
    seam.onRename = nullptr;
    expectNextSaveStartsFromTheDisk(saved);
}

TEST_F(XMPSave, AnExchangeThatDisplacedAnOutsideEditIsUndoneOrKept)
{
    const QString conflict = QStringLiteral("Cambio externo detectado. Datos de recuperación conservados en ");
    // In each case the outside edit lands just before the first exchange and so ends up in the
    // temporary file, with our bytes in the sidecar. Undone normally, the edit returns and our
    // temporary file goes. If the undo fails, both stay swapped. If a third edit is seen first, no
    // undo is tried. If it arrives right before the undo, it is swapped out and kept under the
    // temporary name.
    struct Case {
        const char* what;
        bool failUndo;        // the exchange back fails
        bool changeAfter;     // the sidecar changes again before it is re-read
        bool changeBeforeUndo; // a third program writes just before the exchange back
        std::string sidecarAfter; // "new" for our bytes
        std::optional<std::string> temporaryAfter;
    } cases[] = {
        {"exchanged back", false, false, false, outside, std::nullopt},
        {"exchange back failed", true, false, false, "new", outside},
        {"changed again before the re-read", false, true, false, third, outside},
        {"third edit just before the exchange back", false, false, true, outside, third},
    };
    for (const auto& c : cases) {
        // Most cases keep a recovery file on purpose. It has to go before the next case counts the
        // temporary files.
        for (const auto& t : temporaries())
            fs::remove(t);
        const XMPSnapshot snapshot = snapshotOf(original);
        seam.onRename = [&](const fs::path&, const fs::path& to, unsigned flags, int nth) {
            if (flags != RENAME_EXCHANGE)
                return 0;
            // The first exchange is the save itself and the second is the undo. Writing to `to`
            // here lands after the save's last check, the moment that no check beforehand can
            // cover.
            if (nth == 1) // the other program replaces the sidecar after the last check
                writeFile(to, outside);
            else if (c.failUndo)
                return EIO;
            else if (c.changeBeforeUndo)
                writeFile(to, third);
            return 0;
        };
        // Writes after the first exchange and before the sidecar is read again, so the save finds
        // bytes there that are neither its own nor the ones it displaced.
        seam.afterRename = [&](const fs::path&, const fs::path& to, unsigned flags, int nth) {
            if (flags == RENAME_EXCHANGE && nth == 1 && c.changeAfter)
                writeFile(to, third);
        };
        auto saved = save(snapshot);
        expectKind(saved, WorkflowError::Kind::conflict);
        // The wording is the same in all four cases, with the path of the temporary file in the
        // middle. Whether that file still exists is checked separately below.
        EXPECT_TRUE(failure(saved).startsWith(conflict)) << c.what;
        EXPECT_TRUE(failure(saved).endsWith(QStringLiteral(" si no fue posible restaurar."))) << c.what;
        if (c.sidecarAfter == "new") {
            EXPECT_NE(sidecarBytes().find("xmp:Rating=\"4\""), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(sidecarBytes(), c.sidecarAfter) << c.what;
        }
        // A file is kept only when it holds someone else's bytes; after a clean undo it has just
        // ours and is removed.
        if (c.temporaryAfter) {
            ASSERT_EQ(temporaries().size(), 1u) << c.what;
            EXPECT_EQ(readFile(temporaries()[0]), *c.temporaryAfter) << c.what;
            EXPECT_TRUE(failure(saved).contains(QString::fromStdString(temporaries()[0].native()))) << c.what;
        } else {
            EXPECT_TRUE(temporaries().empty()) << c.what;
        }
        EXPECT_TRUE(backups().empty()) << c.what;
        seam.onRename = nullptr;
        seam.afterRename = nullptr;
        // The hooks rely on the first exchange being number 1, so the count has to start again for
        // each case.
        seam.renames.clear();
        writeFile(sidecar, original);
    }
}

TEST_F(XMPSave, OtherExchangeFailuresAreReportedAndChangeNothing)
{
    // An input/output error does not mean that exchanging is unsupported, so the save must not go
    // on to the portable replacement.
    seam.onRename = [](const fs::path&, const fs::path&, unsigned flags, int) {
        return flags == RENAME_EXCHANGE ? EIO : 0;
    };
    auto saved = save(snapshotOf(original));
    expectKind(saved, WorkflowError::Kind::io);
    EXPECT_EQ(failure(saved),
              QStringLiteral("No se pudo guardar el XMP: error de lectura o escritura en el disco (") + text(sidecar) + ")");
    EXPECT_EQ(sidecarBytes(), original);
    // Nothing was swapped, so the temporary file has only our new bytes and is not worth keeping.
    EXPECT_TRUE(temporaries().empty());
}

// --- portable replacement ----------------------------------------------------------------

TEST_F(XMPSave, ReplacesPortablyWhereExchangeIsUnsupported)
{
    for (int error : {EINVAL, EOPNOTSUPP, ENOSYS}) {
        seam.onRename = [&](const fs::path&, const fs::path&, unsigned flags, int) {
            return flags == RENAME_EXCHANGE ? error : 0;
        };
        // The backups pile up over the rounds, so each one is measured against the number it
        // found: 0, 1 and 2.
        const size_t before = backups().size();
        auto saved = save(snapshotOf(original));
        ASSERT_TRUE(saved.ok()) << error << failure(saved).toStdString();
        EXPECT_EQ(sidecarBytes(), newBytesOf(saved));
        ASSERT_EQ(backups().size(), before + 1);
        // snapshotOf writes the same original packet in every round, so each backup so far has to
        // equal it: one after the first round, three after the last.
        int copies = 0;
        for (const auto& backup : backups())
            copies += readFile(backup) == original;
        EXPECT_EQ(copies, static_cast<int>(before) + 1);
        EXPECT_TRUE(temporaries().empty());
        EXPECT_NE(std::find(seam.synced.begin(), seam.synced.end(), folder.path()), seam.synced.end());
    }
}

TEST_F(XMPSave, PortableReplacementRefusesALockedSidecar)
{
    // Forces the portable replacement, which locks the sidecar before it compares and replaces it.
    seam.onRename = [](const fs::path&, const fs::path&, unsigned flags, int) {
        return flags == RENAME_EXCHANGE ? EOPNOTSUPP : 0;
    };
    const XMPSnapshot snapshot = snapshotOf(original);
    // Another open file description holds the lock, as another process would.
    const int holder = ::open(sidecar.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // Taken without waiting, so a lock that someone else holds would fail the test at once instead
    // of hanging it.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    auto saved = save(snapshot);
    ::close(holder);
    // A busy file is reported as an input/output error and not as a conflict, since its content
    // has not changed and the same save can be tried again.
    expectKind(saved, WorkflowError::Kind::io);
    EXPECT_EQ(failure(saved), QStringLiteral("El XMP está ocupado. Inténtalo de nuevo."));
    EXPECT_EQ(sidecarBytes(), original);
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(backups().empty());
}

TEST_F(XMPSave, PortableReplacementMeetsOutsideEdits)
{
    struct Case {
        const char* what;
        // Chooses the moment of the edit. Before the lock the save notices it at the first
        // comparison and makes no backup; afterwards the backup already exists and is kept.
        bool beforeLock;  // else after the backup was written
        bool failRename;
        QString message;
        size_t backups;
    } cases[] = {
        {"edit before the lock", true, false,
         QStringLiteral("El XMP cambió antes de guardar. Carga o combina los cambios."), 0},
        {"edit after the backup", false, false,
         QStringLiteral("El XMP cambió durante el guardado; copia anterior conservada."), 1},
        {"final rename fails", false, true,
         QStringLiteral("No se pudo reemplazar el XMP: error de lectura o escritura en el disco (") + text(sidecar) + ")",
         1},
    };
    for (const auto& c : cases) {
        // Each case expects its own number of backups, so those of the case before are removed.
        fs::remove_all(backupFolder);
        const XMPSnapshot snapshot = snapshotOf(original);
        seam.onRename = [&](const fs::path&, const fs::path& to, unsigned flags, int) {
            // The exchange is tried first and refused, which makes this the last moment before the
            // portable replacement begins.
            if (flags == RENAME_EXCHANGE) {
                if (c.beforeLock)
                    writeFile(to, outside);
                return EINVAL;
            }
            // The portable replacement ends with a plain rename without flags, so this fails that
            // step and no other.
            return flags == 0 && c.failRename ? EIO : 0;
        };
        seam.onLink = [&](const fs::path&, const fs::path& to) {
            // Putting the backup in place by a link marks the point after the first comparison, so
            // an edit here has to be caught by a later one.
            if (to.parent_path() == backupFolder && !c.failRename)
                writeFile(sidecar, outside);
            return 0;
        };
        auto saved = save(snapshot);
        ASSERT_FALSE(saved.ok()) << c.what;
        EXPECT_EQ(failure(saved), c.message) << c.what;
        // A failed final rename leaves the original in place. In the other cases the outside edit
        // has to remain, as our bytes must not cover it.
        EXPECT_EQ(sidecarBytes(), c.failRename ? original : outside) << c.what;
        ASSERT_EQ(backups().size(), c.backups) << c.what;
        if (c.backups) {
            EXPECT_EQ(readFile(backups()[0]), original) << c.what;
        }
        EXPECT_TRUE(temporaries().empty()) << c.what;
    }
}

// --- checks before anything is written -----------------------------------------------------

TEST_F(XMPSave, RefusesASidecarThatChangedSinceTheSnapshot)
{
    const QString message = QStringLiteral("DSC_0001.xmp cambió fuera de Kestrane. Carga o combina antes de guardar.");
    struct Case {
        const char* what;
        std::optional<std::string> before;
        // The edits take the fixture as XMPSave&, which is why its paths are public: a derived
        // test class cannot reach protected members through a reference to the base.
        std::function<void(XMPSave&)> edit;
    } cases[] = {
        {"edited", original, [](XMPSave& t) { writeFile(t.sidecar, outside); }},
        {"removed", original, [](XMPSave& t) { fs::remove(t.sidecar); }},
        {"created", std::nullopt, [](XMPSave& t) { writeFile(t.sidecar, outside); }},
        {"renamed", original, [](XMPSave& t) { fs::rename(t.sidecar, t.folder / "DSC_0001.XMP"); }},
    };
    for (const auto& c : cases) {
        // Leaves the photo alone in the folder, so that the case which creates a sidecar really
        // starts without one.
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path() != nef)
                fs::remove_all(entry.path());
        const XMPSnapshot snapshot = snapshotOf(c.before);
        c.edit(*this);
        auto saved = save(snapshot);
        expectKind(saved, WorkflowError::Kind::conflict);
        // Edited, removed, created and renamed sidecars all give the same message. The last one
        // has its old bytes, so the name is compared as well as the content.
        EXPECT_EQ(failure(saved), message) << c.what;
        EXPECT_TRUE(temporaries().empty()) << c.what;
        EXPECT_FALSE(fs::exists(backupFolder)) << c.what;
    }
}

TEST_F(XMPSave, RefusesAnEditMadeWhileTheTemporaryFileWasWritten)
{
    const XMPSnapshot snapshot = snapshotOf(original);
    // The first check has passed by the time the temporary file is synced, so this edit has to be
    // found by the check that comes after it.
    seam.onFsync = [&](const fs::path& file) {
        if (isTemporary(file))
            writeFile(sidecar, outside);
        return 0;
    };
    auto saved = save(snapshot);
    expectKind(saved, WorkflowError::Kind::conflict);
    EXPECT_EQ(failure(saved), QStringLiteral("El archivo XMP cambió mientras se preparaba el guardado"));
    EXPECT_EQ(sidecarBytes(), outside);
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(backups().empty());
}

TEST_F(XMPSave, AFailedTemporaryWriteLeavesTheSidecarAlone)
{
    for (bool failWrite : {true, false}) {
        const XMPSnapshot snapshot = snapshotOf(original);
        // One round fails the write and the other only the sync. Both hooks look at temporary
        // files alone, so the error comes before the sidecar is touched.
        seam.onWrite = [&](const fs::path& file) { return failWrite && isTemporary(file) ? ENOSPC : 0; };
        seam.onFsync = [&](const fs::path& file) { return !failWrite && isTemporary(file) ? EIO : 0; };
        auto saved = save(snapshot);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(failure(saved), QStringLiteral("No se pudo guardar el XMP: ")
                                      + (failWrite ? QStringLiteral("no queda espacio en el disco")
                                                   : QStringLiteral("error de lectura o escritura en el disco"))
                                      + " (" + text(sidecar) + ")");
        EXPECT_EQ(sidecarBytes(), original);
        // The temporary file held only the new bytes: it goes, so that retries on a full
        // disk do not pile them up.
        EXPECT_TRUE(temporaries().empty());
        // Clears what a failed expectation above would have left, so that the second round is
        // judged by its own files.
        for (const auto& t : temporaries())
            fs::remove(t);
    }
}

TEST_F(XMPSave, RefusesAReadOnlySidecarAfterWritingTheTemporaryFile)
{
    bool temporaryWritten = false;
    seam.onFsync = [&](const fs::path& file) {
        // Shows that the save got as far as a synced temporary file. The permission check comes
        // later, so this refusal also has to clean up.
        temporaryWritten = temporaryWritten || isTemporary(file);
        return 0;
    };
    // Refused through the seam and not by changing the file's mode, which would have no effect
    // when the tests run as root.
    seam.onAccess = [&](const fs::path& file) { return file == sidecar ? EACCES : 0; };
    auto saved = save(snapshotOf(original));
    expectKind(saved, WorkflowError::Kind::io);
    EXPECT_EQ(failure(saved), QStringLiteral("El archivo XMP es de solo lectura"));
    EXPECT_TRUE(temporaryWritten);
    EXPECT_EQ(sidecarBytes(), original);
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(XMPSave, RefusesAnUnsafeBackupFolderBeforeWriting)
{
    TempFolder elsewhere;
    // A link to a real folder could send backups somewhere else, and a plain file cannot hold any.
    // Both must be refused before a temporary file is written.
    for (bool link : {true, false}) {
        // Removes the link itself and not the folder it leads to, so `elsewhere` is still there
        // for the final check.
        fs::remove_all(backupFolder);
        if (link)
            fs::create_directory_symlink(elsewhere.path(), backupFolder);
        else
            writeFile(backupFolder, "not a folder");
        auto saved = save(snapshotOf(original));
        expectKind(saved, WorkflowError::Kind::invalid);
        EXPECT_EQ(failure(saved), QStringLiteral("La carpeta de recuperación no es segura"));
        EXPECT_TRUE(temporaries().empty());
        EXPECT_EQ(sidecarBytes(), original);
    }
    // Shows that nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(XMPSave, ChecksThePatchAndThePhotoFirst)
{
    const XMPSnapshot snapshot = snapshotOf(original);
    // The nearest values outside the accepted range of -1 to 5.
    for (int rating : {6, -2}) {
        auto saved = save(snapshot, {rating, std::nullopt});
        EXPECT_EQ(failure(saved), QStringLiteral("Valoración XMP no válida"));
    }
    XMPSnapshot notNef = snapshot;
    // The file is created under this name, so the refusal is due to its type and not to its
    // absence.
    notNef.raw = folder / "DSC_0001.JPG";
    writeFile(notNef.raw, "jpeg");
    EXPECT_EQ(failure(save(notNef)), QStringLiteral("El archivo NEF no está disponible"));

    // The lowest accepted rating, with the label left unset.
    auto rejected = save(snapshot, {-1, std::nullopt});
    ASSERT_TRUE(rejected.ok());
    EXPECT_EQ(rejected->rating, -1);

    fs::remove(nef);
    // Uses the snapshot of the save that worked, so the missing photo is the only thing wrong.
    auto gone = save(*rejected, {3, std::nullopt});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(failure(gone), QStringLiteral("No se pudo acceder a ") + text(nef)
                                 + QStringLiteral(": el archivo o la carpeta no existe"));
    // Only the save with rating -1 replaced anything; each refused one stopped before making a
    // backup.
    EXPECT_EQ(backups().size(), 1u);
}

// --- after the new bytes are in place ------------------------------------------------------

TEST_F(XMPSave, ReportsAChangeFoundByTheReadBack)
{
    // The move into the backup folder comes after the exchange. An edit made here is too late for
    // every check before the replacement and can only be found when the sidecar is read back.
    seam.afterRename = [&](const fs::path&, const fs::path& to, unsigned flags, int) {
        if (flags == RENAME_NOREPLACE && to.parent_path() == backupFolder)
            writeFile(sidecar, outside);
    };
    auto saved = save(snapshotOf(original));
    expectKind(saved, WorkflowError::Kind::conflict);
    EXPECT_EQ(failure(saved),
              QStringLiteral("El XMP cambió después del guardado. Vuelve a cargarlo antes de continuar."));
    // The original is already in the backup folder and stays there, although the save is reported
    // as a conflict.
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(readFile(backups()[0]), original);
}

TEST_F(XMPSave, AnUnconfirmedFolderSyncIsNotReportedAsSaved)
{
    for (bool existing : {false, true}) {
        // The first round leaves a sidecar behind. It is removed so that each round sets up its
        // own starting state, none or the original.
        fs::remove(sidecar);
        const XMPSnapshot snapshot = snapshotOf(existing ? std::optional<std::string>(original) : std::nullopt);
        // Fails only the sync of the photo's folder. The files and the backup folder sync
        // normally, so the new bytes are complete and only their directory entry is unconfirmed.
        seam.onFsync = [&](const fs::path& file) { return file == folder.path() ? EIO : 0; };
        auto saved = save(snapshot);
        expectKind(saved, WorkflowError::Kind::io);
        EXPECT_EQ(failure(saved), QStringLiteral("El disco no confirmó el guardado del XMP.")) << existing;
        // Nothing is lost: the new bytes are in place, the previous ones in the backup folder.
        EXPECT_NE(sidecarBytes().find("xmp:Rating=\"4\""), std::string::npos);
        EXPECT_TRUE(temporaries().empty());
        // Syncing works again for the follow-up save, which starts from the state that the failed
        // result carries.
        seam.onFsync = nullptr;
        expectNextSaveStartsFromTheDisk(saved);
    }
    EXPECT_EQ(backups().size(), 3u); // the replacing save and both follow-ups keep the bytes they replaced
}
