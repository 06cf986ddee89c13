/*
 * Runs complete copies and moves on real temporary folders and checks what is left on disk
 * afterwards, on success, on failure and after an undo. The fixture writes photos and a
 * destination, plans on the real file system, then hands the plan to the executor together with a
 * wrapper that logs calls and can fail them or change the disk at a chosen moment. Two maps, the
 * source bytes and the destination's own files, are what the final checks compare against, so a
 * test that changes the disk on purpose has to update them or name the file as edited. The plan
 * must exist before a hook is written, because its id is part of the staging and recovery paths
 * the hook matches.
 */
#include "records/Errors.h"
#include "transfers/FileWorkflow.h"
#include "PathRecordingFileSystem.h"
#include "TempFolder.h"
#include "transfers/TransferJournal.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

using namespace kestrane;
using kestrane::testing::readFile;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Records every disturbing call and lets a test fail it or edit the disk just before it.
// Digests run on several threads, so the bookkeeping is locked.
class Faults : public kestrane::testing::PathRecordingFileSystem {
public:
    // Returns the errno to fail the call with, or 0 to let it run.
    std::function<int(const std::string& call, const fs::path& path)> before;
    // One "call path" entry per hooked call, in the order the calls took the lock. An entry is
    // added before the call runs, so a call that is made to fail is logged too.
    std::vector<std::string> log;

    // O_CREAT splits the log into "create" and "open", so a test can hit the making of a staged
    // file without also hitting its reopening for verification. This override goes through
    // PathRecordingFileSystem, where the others call FileSystemWrapper directly, since they look
    // their paths up with pathOf.
    int open(const char* path, int flags, mode_t mode) override
    {
        if (int error = hook((flags & O_CREAT) ? "create" : "open", path)) {
            // errno is set after the hook returns, because a callback may write files itself and
            // leave another value there.
            errno = error;
            return -1;
        }
        return PathRecordingFileSystem::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* buffer, size_t count) override
    {
        if (int error = hook("write", pathOf(fd))) {
            errno = error;
            return -1;
        }
        return FileSystemWrapper::write(fd, buffer, count);
    }
    ssize_t copyFileRange(int in, off_t* inOffset, int out, off_t* outOffset, size_t length, unsigned flags) override
    {
        // The call is filed under the output file, so a test names the staged copy and not the
        // source it is read from.
        if (int error = hook("copy", pathOf(out))) {
            errno = error;
            return -1;
        }
        return FileSystemWrapper::copyFileRange(in, inOffset, out, outOffset, length, flags);
    }
    int fsync(int fd) override
    {
        if (int error = hook("fsync", pathOf(fd))) {
            errno = error;
            return -1;
        }
        return FileSystemWrapper::fsync(fd);
    }
    int posixFadvise(int fd, off_t offset, off_t length, int advice) override
    {
        // The hook's result is dropped here: a test can use this moment to edit the disk, but
        // cannot make the call fail with it.
        if (advice == POSIX_FADV_DONTNEED)
            hook("dontneed", pathOf(fd));
        return FileSystemWrapper::posixFadvise(fd, offset, length, advice);
    }
    int renameat2(int oldDirfd, const char* oldPath, int newDirfd, const char* newPath, unsigned flags) override
    {
        // Filed under the new name, exactly as passed and not resolved against newDirfd. One
        // source therefore gives different entries for its move into recovery and its way back,
        // and a hook can pick one of them.
        if (int error = hook("rename", newPath)) {
            errno = error;
            return -1;
        }
        return FileSystemWrapper::renameat2(oldDirfd, oldPath, newDirfd, newPath, flags);
    }
    int linkat(int oldDirfd, const char* oldPath, int newDirfd, const char* newPath, int flags) override
    {
        // Kept apart from "rename", so a test can refuse each rename and still let the link that
        // replaces it through.
        if (int error = hook("link", newPath)) {
            errno = error;
            return -1;
        }
        return FileSystemWrapper::linkat(oldDirfd, oldPath, newDirfd, newPath, flags);
    }
    int fchmod(int fd, mode_t mode) override
    {
        if (int error = hook("chmod", pathOf(fd))) {
            errno = error;
            return -1;
        }
        return FileSystemWrapper::fchmod(fd, mode);
    }
    int futimens(int fd, const struct timespec times[2]) override
    {
        if (int error = hook("utimes", pathOf(fd))) {
            errno = error;
            return -1;
        }
        return FileSystemWrapper::futimens(fd, times);
    }
    int mkdirat(int dirfd, const char* path, mode_t mode) override
    {
        if (int error = hook("mkdir", path)) {
            errno = error;
            return -1;
        }
        return FileSystemWrapper::mkdirat(dirfd, path, mode);
    }

    // Position of the first logged "call path" at or after `from`; -1 when absent.
    long find(const std::string& call, const fs::path& path, long from = 0) const
    {
        const std::string entry = call + ' ' + path.native();
        // A start of -1, as an earlier search returns when it finds nothing, is raised to 0.
        // Without that the cast to size_t would give a huge index and the loop would not run at
        // all.
        for (size_t i = static_cast<size_t>(std::max(from, 0L)); i < log.size(); ++i)
            if (log[i] == entry)
                return static_cast<long>(i);
        return -1;
    }
    long findLast(const std::string& call, const fs::path& path) const
    {
        const std::string entry = call + ' ' + path.native();
        // Testing before decrementing lets an unsigned index walk down to 0: with three entries it
        // looks at 2, 1 and 0, and with an empty log the loop is skipped.
        for (size_t i = log.size(); i-- > 0;)
            if (log[i] == entry)
                return static_cast<long>(i);
        return -1;
    }

private:
    // Logs first and asks the callback second, both under the lock, so callbacks from several
    // threads run one at a time and the log order matches the order in which they ran. With no
    // callback set the result is 0 and the call goes ahead.
    int hook(const std::string& call, const fs::path& path)
    {
        std::lock_guard lock(m_mutex);
        log.push_back(call + ' ' + path.native());
        return before ? before(call, path) : 0;
    }

    // Recursive because the callback runs with the lock held: if it makes a hooked call through
    // this same object, the thread may enter again instead of blocking on itself.
    std::recursive_mutex m_mutex;
};

// Two photos with sidecars in Fotos, a destination that already holds a file of its own.
class FileWorkflowExecute : public ::testing::Test {
public:
    // Also called by hand from tests that rebuild the folders between rounds. It refills
    // m_contents without clearing it, so those tests clear the map first; m_destinationBefore is
    // replaced as a whole.
    void SetUp() override
    {
        // name[4] is the digit, so IMG_1.NEF holds 20 bytes of text and then 100000 times '1'. The
        // four files are all 100020 bytes long, and a photo differs from its sidecar just in the
        // leading text, so a mix-up shows in the bytes and not in the size.
        for (const char* name : {"IMG_1.NEF", "IMG_1.xmp", "IMG_2.NEF", "IMG_2.xmp"})
            add(photos / name, std::string("content of ") + name + std::string(100000, name[4]));
        fs::create_directories(out);
        writeFile(out / "mine.txt", "theirs, never touched");
        m_destinationBefore = files(out);
    }

    // Writes a source and remembers its bytes under its path. A source written without this has no
    // entry, and the lookup with [] in the checks would then compare it with an empty string.
    void add(const fs::path& file, const std::string& bytes)
    {
        writeFile(file, bytes);
        m_contents[file] = bytes;
    }

    // Plans on the real file system, so the log of a Faults object holds nothing but the
    // execution. The default selection names two photos and the plan adds their sidecars, giving
    // item-0 IMG_1.NEF, item-1 IMG_1.xmp, item-2 IMG_2.NEF and item-3 IMG_2.xmp; the failure cases
    // rely on these numbers.
    TransferPlan planFor(TransferKind kind, std::vector<fs::path> selection = {})
    {
        if (selection.empty())
            selection = {photos / "IMG_1.NEF", photos / "IMG_2.NEF"};
        auto plan = FileWorkflow::makePlan(platform::FileSystem::real(), selection, out, kind);
        // EXPECT and not ASSERT, since the fatal form needs a function returning void.
        EXPECT_TRUE(plan.ok()) << describe(plan.error()).toStdString();
        return *plan;
    }

    // Looks at one level and at regular files, so folders such as staging do not appear in the
    // result. A caller that must notice a leftover folder has to count entries as well.
    static std::map<fs::path, std::string> files(const fs::path& folder)
    {
        std::map<fs::path, std::string> result;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                result[entry.path()] = readFile(entry.path());
        return result;
    }

    // Rebuilds the staging path from the plan id, which lets a hook or a test know it before the
    // execution has made the folder.
    fs::path staging(const TransferPlan& plan) const
    {
        return out / (".kestrane-transfer-" + plan.idText().toStdString());
    }
    // Depends just on the parent folder of the source, which is why tests pass a made-up name such
    // as photos / "x" when they want the folder itself. Sources from two folders give two recovery
    // folders.
    fs::path recovery(const fs::path& source, const TransferPlan& plan) const
    {
        return source.parent_path() / ".kestrane-move-recovery" / plan.idText().toStdString();
    }

    // The promise kept whatever happened: no file of the destination changed, every source
    // (unless edited on purpose) at its path or in its recovery folder with its bytes, and the
    // staging folder present exactly when expected.
    void expectNothingLost(const TransferPlan& plan, bool stagingKept, const std::vector<fs::path>& edited = {})
    {
        // Goes through the remembered files and so does not notice extra ones, which is right
        // after a successful transfer; expectRestored adds the check that nothing new is there.
        for (const auto& [file, bytes] : m_destinationBefore)
            EXPECT_EQ(readFile(file), bytes) << file;
        for (const auto& item : plan.items) {
            // The bytes of an edited source no longer match m_contents, and comparing them would
            // report the outside edit as a loss.
            if (std::find(edited.begin(), edited.end(), item.source) != edited.end())
                continue;
            const fs::path kept = recovery(item.source, plan) / item.source.filename();
            const bool atSource = fs::is_regular_file(item.source);
            const bool inRecovery = fs::is_regular_file(kept);
            EXPECT_NE(atSource, inRecovery) << item.source; // exactly one place: renames, never copies
            EXPECT_EQ(readFile(atSource ? item.source : kept), m_contents[item.source]) << item.source;
        }
        // Compares for equality with the expectation, so a staging folder that was wrongly removed
        // fails just as one that was left behind.
        EXPECT_EQ(fs::exists(staging(plan)), stagingKept);
    }

    // The stricter check for a transfer that was undone completely: each source is back under its
    // own path, edited ones included, and the destination is what it was before.
    void expectRestored(const TransferPlan& plan, const std::vector<fs::path>& edited = {})
    {
        expectNothingLost(plan, false, edited);
        for (const auto& item : plan.items)
            EXPECT_TRUE(fs::exists(item.source)) << item.source;
        // files() passes over folders, so the entry count that follows is what catches a leftover
        // one: with mine.txt alone it has to be 1, and 2 when a case added a stranger's file.
        EXPECT_EQ(files(out), m_destinationBefore);
        // No staging folder and no copy left.
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()),
                  static_cast<long>(m_destinationBefore.size()));
    }

    // Declared ahead of the paths because members are initialised in this order: root is computed
    // from the folder, and photos and out from root.
    TempFolder m_folder;
    // Canonical, because plans hold paths with links resolved. If the temporary folder were
    // reached through a link, comparing paths as text would otherwise fail.
    const fs::path root = fs::canonical(m_folder.path());
    const fs::path photos = root / "Fotos";
    const fs::path out = root / "Destino";
    // Source path to the bytes that must survive. A case that changes a file just before it moves
    // stores the new bytes here, since those are the ones that have to come back.
    std::map<fs::path, std::string> m_contents;
    // The files the transfer must leave alone. A case that drops a stranger's file into the
    // destination midway adds it here, so the undo is also checked for not deleting it.
    std::map<fs::path, std::string> m_destinationBefore;
};

std::string text(const EngineError& error)
{
    return describe(error).toStdString();
}

// An expected text with @photos, @out and @id standing for the fixture's folders and the plan.
std::string expand(std::string text, const fs::path& photos, const fs::path& out, const TransferPlan& plan)
{
    const std::pair<std::string, std::string> tokens[] = {
        {"@photos", photos.string()}, {"@out", out.string()}, {"@id", plan.idText().toStdString()}};
    for (const auto& [token, value] : tokens) {
        // The search goes on behind the inserted value, so a folder name that happened to contain
        // a token would neither be expanded again nor keep the loop running.
        for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
            text.replace(at, token.size(), value);
    }
    return text;
}

} // namespace

// Covers the plain copy: bytes, mode and time of the copies, untouched sources, the journal on
// disk during the commit, and the order of syncs read from the log.
TEST_F(FileWorkflowExecute, CopyPutsVerifiedDurableCopiesInPlace)
{
    // A mode and a modification time 400 days back are set on purpose, so a copy that merely kept
    // the values of a newly created file would not pass the comparison of its time.
    fs::permissions(photos / "IMG_1.NEF", fs::perms(0640));
    const auto oldTime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(photos / "IMG_1.NEF", oldTime);
    const TransferPlan plan = planFor(TransferKind::copy);
    Faults faults;
    std::string journalDuringCommit;
    faults.before = [&](const std::string& call, const fs::path&) {
        // The hook runs just before the rename, so the text read at the first one shows that the
        // journal was written before any file got its final name. The empty() test keeps that
        // first text from being replaced at later renames.
        if (call == "rename" && journalDuringCommit.empty())
            journalDuringCommit = readFile(staging(plan) / "transaction.json");
        return 0;
    };
    auto receipt = FileWorkflow::executePlan(faults, plan);
    ASSERT_TRUE(receipt.ok()) << text(receipt.error());
    EXPECT_EQ(journalDuringCommit, transferJournalText(plan));
    // Two selected photos and the two sidecars the plan added.
    EXPECT_EQ(receipt->count, 4);
    EXPECT_TRUE(receipt->recoveryFolders.empty());
    for (const auto& item : plan.items) {
        EXPECT_EQ(readFile(item.destination), m_contents[item.source]);
        EXPECT_EQ(readFile(item.source), m_contents[item.source]);
    }
    EXPECT_EQ(fs::status(out / "IMG_1.NEF").permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(fs::last_write_time(out / "IMG_1.NEF"), oldTime);
    expectNothingLost(plan, false);

    // Each staged copy is synced and its pages dropped before the verification reads it,
    // and the destination folder is synced after the last rename into it.
    for (size_t i = 0; i < plan.items.size(); ++i) {
        const fs::path copy = staging(plan) / ("item-" + std::to_string(i));
        // If the sync is not in the log this is -1, and the search for the drop then starts at 0;
        // the assertion on synced stops the test before the later comparisons could mislead.
        const long synced = faults.find("fsync", copy);
        const long dropped = faults.find("dontneed", copy, synced);
        ASSERT_GE(synced, 0) << copy;
        EXPECT_GE(dropped, 0) << copy;
        // Takes the first open after the sync and wants it behind the drop. Reading earlier could
        // be answered from the page cache and would prove nothing about what reached the disk.
        EXPECT_GT(faults.find("open", copy, synced), dropped) << copy;
    }
    // New names live in the folder and not in the file, so syncing the files alone would not make
    // the renames last through a power cut.
    EXPECT_GT(faults.findLast("fsync", out), faults.findLast("rename", plan.items.back().destination));
}

// Moves from two source folders in one plan, so that each gets a recovery folder of its own while
// both journals describe the whole transfer.
TEST_F(FileWorkflowExecute, MoveKeepsEverySourceInItsRecoveryFolder)
{
    add(root / "Otra" / "IMG_1.JPG", "other folder, same base name");
    const TransferPlan plan = planFor(TransferKind::move, {photos / "IMG_2.NEF", root / "Otra" / "IMG_1.JPG"});
    Faults faults;
    auto receipt = FileWorkflow::executePlan(faults, plan);
    ASSERT_TRUE(receipt.ok()) << text(receipt.error());
    // IMG_2.NEF with its sidecar, and IMG_1.JPG. The IMG_1 files in Fotos share the JPG's base
    // name but live in another folder, so they are not taken along.
    EXPECT_EQ(receipt->count, 3);
    std::vector<fs::path> folders = receipt->recoveryFolders;
    // Sorted before comparing, so the test does not depend on the order in which the receipt lists
    // the folders.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<fs::path>{recovery(photos / "x", plan), recovery(root / "Otra" / "x", plan)}));
    for (const auto& item : plan.items) {
        EXPECT_FALSE(fs::exists(item.source));
        EXPECT_EQ(readFile(recovery(item.source, plan) / item.source.filename()), m_contents[item.source]);
        EXPECT_EQ(readFile(item.destination), m_contents[item.source]);
    }
    // Each recovery folder carries the whole plan as its journal.
    for (const auto& folder : folders) {
        const std::string journal = readFile(folder / "transaction.json");
        // rfind with position 0 can match at the very start alone, which makes this a prefix test
        // on the journal.
        EXPECT_EQ(journal.rfind("{\"id\":\"" + plan.idText().toStdString() + "\",\"kind\":\"move\"", 0), 0u);
        EXPECT_NE(journal.find("IMG_1.JPG"), std::string::npos);
        EXPECT_NE(journal.find("IMG_2.xmp"), std::string::npos);
    }
    expectNothingLost(plan, false);
    // The source and recovery folders are synced after the last move-out rename.
    const long lastMove = faults.findLast("rename", recovery(photos / "x", plan) / "IMG_2.xmp");
    // A move changes two folders: one loses the name and the other gains it. Both syncs must come
    // after the rename, or a crash could leave the file's place undecided.
    EXPECT_GT(faults.findLast("fsync", photos), lastMove);
    EXPECT_GT(faults.findLast("fsync", recovery(photos / "x", plan)), lastMove);
}

// Runs a table of failures, each on fresh folders. A case disturbs one chosen call; the test then
// wants the exact error text of that first cause, and not of anything the undo met later, with
// sources and destination as they were.
TEST_F(FileWorkflowExecute, FailuresUndoEverythingAndKeepTheFirstError)
{
    struct Case {
        const char* what;
        TransferKind kind;
        // Disturbs the disk or fails a call; `self` gives the fixture, `plan` the plan.
        std::function<int(FileWorkflowExecute& self, const TransferPlan& plan, const std::string& call,
                          const fs::path& path)>
            disturb;
        std::string expected; // the error text
        std::string edited = {}; // the source, in Fotos, changed by the outside edit
    };
    // Repeats the path that staging() builds, because a lambda without captures has no fixture to
    // ask.
    const auto item = [](const TransferPlan& plan, size_t i) {
        return plan.destination / (".kestrane-transfer-" + plan.idText().toStdString()) / ("item-" + std::to_string(i));
    };
    // Leaves m_contents alone, so a case using it must also name the file in its last field;
    // otherwise the final check would look for the old bytes.
    const auto editSource = [](FileWorkflowExecute& self, const char* name = "IMG_1.NEF") {
        writeFile(self.photos / name, "edited by another program");
    };
    const std::string changedAfterConfirm = "Los archivos han cambiado tras confirmar; operación detenida";
    const std::vector<Case> cases = {
        {"write fails with ENOSPC", TransferKind::copy,
         [&](auto&, auto& plan, auto& call, auto& path) {
             // Both calls that can fill a staged file are refused, so the case holds whether the
             // copy goes through copy_file_range or through plain writes. item-1 is IMG_1.xmp, the
             // name in the expected text.
             return ((call == "copy" || call == "write") && path == item(plan, 1)) ? ENOSPC : 0;
         },
         "No se pudo copiar @photos/IMG_1.xmp a @out: no queda espacio en el disco"},
        {"fsync of a staged copy fails with EIO", TransferKind::move,
         [&](auto&, auto& plan, auto& call, auto& path) { return call == "fsync" && path == item(plan, 2) ? EIO : 0; },
         "No se pudo copiar @photos/IMG_2.NEF a @out: error de lectura o escritura en el disco"},
        {"fsync of the destination folder fails with EIO", TransferKind::copy,
         [&](auto& self, auto&, auto& call, auto& path) { return call == "fsync" && path == self.out ? EIO : 0; },
         "No se pudo escribir en la carpeta @out: error de lectura o escritura en el disco"},
        {"fsync of a source folder fails with EIO after the move-out", TransferKind::move,
         [&](auto& self, auto&, auto& call, auto& path) { return call == "fsync" && path == self.photos ? EIO : 0; },
         "No se pudo escribir en la carpeta @photos: error de lectura o escritura en el disco"},
        {"a source edited before staging reaches it", TransferKind::copy,
         [&](auto& self, auto& plan, auto& call, auto& path) {
             // The creation of item-0 is an early moment at which IMG_2.NEF, item-2, has not been
             // staged yet. The edit must be noticed when its turn comes.
             if (call == "create" && path == item(plan, 0))
                 editSource(self, "IMG_2.NEF");
             return 0;
         },
         changedAfterConfirm, "IMG_2.NEF"},
        {"a new destination file before staging reaches its item", TransferKind::copy,
         [&](auto& self, auto& plan, auto& call, auto& path) {
             // writeFile gives back the path it wrote, which serves as the key, so one statement
             // creates the stranger's file and registers it as one the undo has to leave alone.
             if (call == "create" && path == item(plan, 0))
                 self.m_destinationBefore[writeFile(self.out / "IMG_2.NEF", "someone else's")] = "someone else's";
             return 0;
         },
         changedAfterConfirm},
        {"a new destination file between staging and commit", TransferKind::move,
         [&](auto& self, auto&, auto& call, auto& path) {
             // The second commit rename: IMG_1.NEF is already in place when the name of IMG_2.NEF
             // gets taken. The undo must remove the transfer's own files and keep the newcomer.
             if (call == "rename" && path == self.out / "IMG_1.xmp")
                 self.m_destinationBefore[writeFile(self.out / "IMG_2.NEF", "someone else's")] = "someone else's";
             return 0;
         },
         "No se puede colocar IMG_2.NEF sin sobrescribir"},
        {"a source edited between staging and commit", TransferKind::copy,
         [&](auto& self, auto& plan, auto& call, auto& path) {
             // Waits for the last of the four staged copies, when IMG_1.NEF has long been copied
             // as item-0. Its staged copy is still good, so the change can be found just by
             // looking at the source again.
             if (call == "dontneed" && path == item(plan, 3))
                 editSource(self);
             return 0;
         },
         "El origen cambió durante la copia", "IMG_1.NEF"},
        // Only an existing name blames the name; any other refusal gives the system's reason.
        {"the commit rename is refused", TransferKind::copy,
         [&](auto& self, auto&, auto& call, auto& path) {
             // By now IMG_1.NEF and IMG_1.xmp are in the destination, so the case also checks that
             // files already placed are taken out again.
             return call == "rename" && path == self.out / "IMG_2.NEF" ? EACCES : 0;
         },
         "No se puede colocar IMG_2.NEF: permiso denegado"},
        {"the commit rename finds the disk full", TransferKind::move,
         [&](auto& self, auto&, auto& call, auto& path) {
             return call == "rename" && path == self.out / "IMG_1.xmp" ? ENOSPC : 0;
         },
         "No se puede colocar IMG_1.xmp: no queda espacio en el disco"},
        {"a source edited before its move", TransferKind::move,
         [&](auto& self, auto& plan, auto& call, auto& path) {
             // Matches the rename of the last item into the destination, which comes before the
             // first source moves out. The path is under out, so the later rename of the same file
             // into recovery does not match.
             if (call == "rename" && path == self.out / plan.items.back().source.filename())
                 editSource(self);
             return 0;
         },
         "El origen cambió antes de mover", "IMG_1.NEF"},
        {"the recovery copy differs after the rename", TransferKind::move,
         [&](auto& self, auto& plan, auto& call, auto& path) {
             if (call == "rename" && path == self.recovery(self.photos / "x", plan) / "IMG_1.xmp") {
                 // Runs just before the rename: change the file that is about to move.
                 writeFile(self.photos / "IMG_1.xmp", "changed in flight");
                 // The changed bytes become the expected ones, in place of listing the file as
                 // edited: the undo has to bring back what was really moved, not what was planned.
                 self.m_contents[self.photos / "IMG_1.xmp"] = "changed in flight";
             }
             return 0;
         },
         "El origen cambió al mover; restaurando"},
        {"a differing recovery copy comes before a later failed move-out", TransferKind::move,
         [&](auto& self, auto& plan, auto& call, auto& path) {
             const fs::path folder = self.recovery(self.photos / "x", plan);
             if (call == "rename" && path == folder / "IMG_1.xmp") {
                 writeFile(self.photos / "IMG_1.xmp", "changed in flight");
                 self.m_contents[self.photos / "IMG_1.xmp"] = "changed in flight";
             }
             // Two things go wrong: IMG_1.xmp, item-1, differs, and the rename of IMG_2.xmp,
             // item-3, fails with EIO. The expected text belongs to item-1, so a later failure may
             // not hide an earlier one.
             return call == "rename" && path == folder / "IMG_2.xmp" ? EIO : 0;
         },
         "El origen cambió al mover; restaurando"},
        {"the move-out rename fails", TransferKind::move,
         [&](auto& self, auto& plan, auto& call, auto& path) {
             // IMG_1.NEF and IMG_1.xmp have already moved to recovery when item-2 fails, so the
             // undo has real sources to bring back.
             return call == "rename" && path == self.recovery(self.photos / "x", plan) / "IMG_2.NEF" ? EIO : 0;
         },
         "No se pudo conservar la copia de recuperación de @photos/IMG_2.NEF: error de lectura o escritura en el disco"},
        {"the recovery journal cannot be written", TransferKind::move,
         [&](auto& self, auto& plan, auto& call, auto& path) {
             // The full path is compared because the staging folder has a transaction.json too,
             // and that one must still be written for the run to get this far.
             return call == "create" && path == self.recovery(self.photos / "x", plan) / "transaction.json" ? ENOSPC : 0;
         },
         "No se pudo crear @photos/.kestrane-move-recovery/@id/transaction.json: no queda espacio en el disco"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds the fixture for each case. The root is made again under the same path, since
        // photos and out are constants derived from it, and m_contents is emptied because some
        // cases stored changed bytes in it.
        TearDown();
        m_contents.clear();
        fs::remove_all(root);
        fs::create_directories(root);
        SetUp();
        // Planned after the rebuild and before the disturbance is installed: the digests must
        // describe the untouched files, and the hook needs the id.
        const TransferPlan plan = planFor(c.kind);
        Faults faults;
        faults.before = [&](const std::string& call, const fs::path& path) { return c.disturb(*this, plan, call, path); };
        auto receipt = FileWorkflow::executePlan(faults, plan);
        ASSERT_FALSE(receipt.ok());
        EXPECT_EQ(text(receipt.error()), expand(c.expected, photos, out, plan));
        std::vector<fs::path> edited;
        if (!c.edited.empty())
            edited.push_back(photos / c.edited);
        expectRestored(plan, edited);
        // Recovery folders stay, holding only their journal after a complete undo.
        if (fs::exists(recovery(photos / "x", plan))) {
            // Any other name here would be a source that the undo left behind.
            for (const auto& entry : fs::directory_iterator(recovery(photos / "x", plan)))
                EXPECT_EQ(entry.path().filename(), "transaction.json");
        }
    }
}

// Some file systems (FUSE, network mounts) can answer write() with 0: that is an I/O
// error, never a reason to try again for ever.
class ZeroWrites : public kestrane::testing::PathRecordingFileSystem {
public:
    explicit ZeroWrites(fs::path target) : m_target(std::move(target)) {}
    // Counts the zero answers given. The test wants exactly 1, so even a single retry is noticed.
    std::atomic<int> zeros{0};

    ssize_t write(int fd, const void* buffer, size_t count) override
    {
        // Other files are written normally, so the transfer runs on until it reaches the target.
        if (pathOf(fd) != m_target)
            return FileSystemWrapper::write(fd, buffer, count);
        // The first 100 writes answer 0 and the next one fails with ENOSPC. That has a different
        // error text from the expected one, so a retrying loop ends and still fails the test.
        if (++zeros > 100) { // ends the test of a loop that would spin
            errno = ENOSPC;
            return -1;
        }
        return 0;
    }
    // The read/write copy, as on a file system without copy_file_range.
    ssize_t copyFileRange(int, off_t*, int, off_t*, size_t, unsigned) override
    {
        // Forces staged copies through write(). With a working copy_file_range the data of item-1
        // would not pass through the override above, and its zero would not be seen.
        errno = EXDEV;
        return -1;
    }

private:
    fs::path m_target;
};

// Tries the zero once on a staged copy and once on a recovery journal. One plan serves both
// rounds, which works because expectRestored has confirmed that the first round left the sources
// and the destination as planned.
TEST_F(FileWorkflowExecute, AWriteOfNothingIsAnIoError)
{
    const TransferPlan plan = planFor(TransferKind::move);
    const std::pair<fs::path, std::string> cases[] = {
        {staging(plan) / "item-1",
         "No se pudo copiar @photos/IMG_1.xmp a @out: error de lectura o escritura en el disco"},
        {recovery(photos / "x", plan) / "transaction.json",
         "No se pudo escribir @photos/.kestrane-move-recovery/@id/transaction.json: error de lectura o escritura "
         "en el disco"},
    };
    for (const auto& [target, expected] : cases) {
        SCOPED_TRACE(target);
        ZeroWrites zeroWrites(target);
        auto receipt = FileWorkflow::executePlan(zeroWrites, plan);
        ASSERT_FALSE(receipt.ok());
        EXPECT_EQ(text(receipt.error()), expand(expected, photos, out, plan));
        EXPECT_EQ(zeroWrites.zeros, 1);
        expectRestored(plan);
    }
}

// Some FUSE and network mounts refuse to set a mode or times: keeping them is best effort,
// but any other failure of those calls still stops the transfer.
TEST_F(FileWorkflowExecute, ModeAndTimesAreKeptWhereTheFileSystemAllows)
{
    for (const char* call : {"chmod", "utimes"}) {
        // The first four mean that the file system cannot do it and are tolerated; EIO is the one
        // that must stop the copy. ENOTSUP and EOPNOTSUPP are the same number on Linux, so one
        // round simply runs twice there.
        for (int error : {EPERM, ENOTSUP, EOPNOTSUPP, ENOSYS, EIO}) {
            SCOPED_TRACE(std::string(call) + " " + std::strerror(error));
            TearDown();
            m_contents.clear();
            fs::remove_all(root);
            fs::create_directories(root);
            SetUp();
            const TransferPlan plan = planFor(TransferKind::copy);
            Faults faults;
            // Refuses the call for each of the files and not for one. With EIO the first item is
            // therefore the one that stops, and the expected text names IMG_1.NEF.
            faults.before = [&](const std::string& made, const fs::path&) { return made == call ? error : 0; };
            auto receipt = FileWorkflow::executePlan(faults, plan);
            if (error == EIO) {
                ASSERT_FALSE(receipt.ok());
                EXPECT_EQ(text(receipt.error()),
                          expand("No se pudo copiar @photos/IMG_1.NEF a @out: error de lectura o escritura en el disco",
                                 photos, out, plan));
                expectRestored(plan);
                continue;
            }
            ASSERT_TRUE(receipt.ok()) << text(receipt.error());
            for (const auto& item : plan.items)
                EXPECT_EQ(readFile(item.destination), m_contents[item.source]);
        }
    }
}

// With a link as the recovery root, renames into it would carry the sources to wherever it points.
// The move must stop with the sources in place and the destination as before.
TEST_F(FileWorkflowExecute, RecoveryRootThatIsALinkStopsTheMove)
{
    fs::create_directory(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", photos / ".kestrane-move-recovery");
    m_destinationBefore = files(out);
    const TransferPlan plan = planFor(TransferKind::move);
    auto receipt = FileWorkflow::executePlan(platform::FileSystem::real(), plan);
    ASSERT_FALSE(receipt.ok());
    EXPECT_EQ(receipt.error(), EngineError(WorkflowError::invalid(QStringLiteral("La carpeta de recuperación no es segura"))));
    for (const auto& item : plan.items)
        EXPECT_EQ(readFile(item.source), m_contents[item.source]);
    EXPECT_EQ(files(out), m_destinationBefore);
    // The link's target is checked too: not even a folder or a journal may have been written
    // through it.
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

// Makes the undo itself impossible to finish. In that state nothing may be cleaned up: staging,
// the committed copies and the recovery file all stay, and the message says where to look.
TEST_F(FileWorkflowExecute, AnIncompleteUndoKeepsStagingAndEveryCopy)
{
    const TransferPlan plan = planFor(TransferKind::move);
    const fs::path firstSource = plan.items[0].source;
    Faults faults;
    faults.before = [&](const std::string& call, const fs::path& path) {
        // The second move-out fails, and meanwhile a new file takes the first source's name.
        if (call == "rename" && path == recovery(photos / "x", plan) / plan.items[1].source.filename()) {
            // The first source is in recovery at this point, so its old path is free for the
            // newcomer. Putting the source back would overwrite that file, which is what keeps the
            // undo from finishing.
            writeFile(firstSource, "a newcomer");
            return EIO;
        }
        return 0;
    };
    auto receipt = FileWorkflow::executePlan(faults, plan);
    ASSERT_FALSE(receipt.ok());
    // The message begins with the interruption and the two places that hold files, and ends with
    // the error that started the undo, so the cause is not lost.
    EXPECT_EQ(text(receipt.error()), "Operación interrumpida. Archivos de recuperación conservados en "
                                         + staging(plan).native()
                                         + " y en .kestrane-move-recovery del origen. "
                                           "No se pudo conservar la copia de recuperación de "
                                         + plan.items[1].source.native() + ": error de lectura o escritura en el disco");
    EXPECT_TRUE(isWorkflowError(receipt.error(), WorkflowError::Kind::io));
    // expectNothingLost does not fit here, since it wants a source in exactly one place: the path
    // now holds the newcomer while the original waits in recovery. Both are checked by hand.
    EXPECT_EQ(readFile(firstSource), "a newcomer");
    EXPECT_EQ(readFile(recovery(firstSource, plan) / firstSource.filename()), m_contents[firstSource]);
    // No committed copy was removed: every file still exists at least once.
    for (const auto& item : plan.items)
        EXPECT_EQ(readFile(item.destination), m_contents[item.source]);
    EXPECT_TRUE(fs::exists(staging(plan) / "transaction.json"));
    for (const auto& [file, bytes] : m_destinationBefore)
        EXPECT_EQ(readFile(file), bytes);
}

TEST_F(FileWorkflowExecute, RefusedRenameFlagFallsBackToLinkAndUnlink)
{
    for (const int refusal : {EINVAL, EOPNOTSUPP, ENOSYS}) {
        SCOPED_TRACE(refusal);
        const TransferPlan plan = planFor(TransferKind::move);
        Faults faults;
        // Refuses all renames, into the destination and into recovery alike, so both directions of
        // the move have to use the link.
        faults.before = [&](const std::string& call, const fs::path&) { return call == "rename" ? refusal : 0; };
        auto receipt = FileWorkflow::executePlan(faults, plan);
        ASSERT_TRUE(receipt.ok()) << text(receipt.error());
        expectNothingLost(plan, false);
        for (const auto& item : plan.items) {
            EXPECT_EQ(readFile(item.destination), m_contents[item.source]);
            EXPECT_FALSE(fs::exists(item.source));
            // A link gives the file a second name. A count of 1 shows that the staging name was
            // removed again and the destination does not share its data with another name.
            EXPECT_EQ(fs::hard_link_count(item.destination), 1u);
        }
        // Put the sources back for the next round.
        for (const auto& item : plan.items) {
            // Done with the real calls. The destination copies go as well, because the next round
            // plans the same names again and would find them taken; the old recovery folders do
            // not collide, as each plan has its own id.
            fs::rename(recovery(item.source, plan) / item.source.filename(), item.source);
            fs::remove(item.destination);
        }
    }

    // Without the flag a taken name still fails: link() never replaces either.
    const TransferPlan plan = planFor(TransferKind::copy);
    Faults faults;
    faults.before = [&](const std::string& call, const fs::path& path) {
        // Takes the name at the last moment and then refuses the rename, so it is the link that
        // meets the existing file. The expected text is the same as when the rename meets it.
        if (call == "rename" && path == out / "IMG_2.NEF")
            writeFile(out / "IMG_2.NEF", "someone else's");
        return call == "rename" ? EINVAL : 0;
    };
    auto receipt = FileWorkflow::executePlan(faults, plan);
    ASSERT_FALSE(receipt.ok());
    EXPECT_EQ(text(receipt.error()), "No se puede colocar IMG_2.NEF sin sobrescribir");
    EXPECT_EQ(readFile(out / "IMG_2.NEF"), "someone else's");
    // IMG_1.NEF was placed before the failure, so its absence shows that the undo also works for
    // files placed by linking.
    EXPECT_FALSE(fs::exists(out / "IMG_1.NEF"));
    EXPECT_FALSE(fs::exists(staging(plan)));
}

TEST_F(FileWorkflowExecute, CopyFallsBackToReadWriteWhereCopyRangeIsRefused)
{
    const TransferPlan plan = planFor(TransferKind::copy);
    Faults faults;
    // EXDEV just changes the way of copying, whereas ENOSPC from the same call ends the transfer
    // in the failure table above.
    faults.before = [&](const std::string& call, const fs::path&) { return call == "copy" ? EXDEV : 0; };
    auto receipt = FileWorkflow::executePlan(faults, plan);
    ASSERT_TRUE(receipt.ok()) << text(receipt.error());
    for (const auto& item : plan.items)
        EXPECT_EQ(readFile(item.destination), m_contents[item.source]);
}

TEST_F(FileWorkflowExecute, StagingThatExistsOrCannotBeMadeChangesNothing)
{
    const TransferPlan plan = planFor(TransferKind::copy);
    // A folder already carrying the plan's id, as if the plan were executed twice.
    fs::create_directory(staging(plan));
    auto again = FileWorkflow::executePlan(platform::FileSystem::real(), plan);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(text(again.error()), expand("No se pudo crear la carpeta @out/.kestrane-transfer-@id: ya existe un archivo o "
                                          "una carpeta con ese nombre",
                                          photos, out, plan));
    // The folder is still there and still empty: a run that did not make it may neither use it nor
    // delete it when it gives up.
    EXPECT_TRUE(fs::is_empty(staging(plan)));
    fs::remove(staging(plan));
    EXPECT_EQ(files(out), m_destinationBefore);

    Faults faults;
    // The second way to fail: the folder cannot be made at all. The text then names the
    // destination as not writable, where the taken name was reported with the path of the staging
    // folder.
    faults.before = [&](const std::string& call, const fs::path&) { return call == "mkdir" ? EROFS : 0; };
    auto refused = FileWorkflow::executePlan(faults, plan);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(text(refused.error()),
              expand("No se pudo escribir en la carpeta @out: el disco es de solo lectura", photos, out, plan));
    expectRestored(plan);
}

// The other tests call the static functions; this one goes through a FileWorkflow object for both
// steps. One selected photo gives a count of 2, because its sidecar comes along.
TEST_F(FileWorkflowExecute, RunsThroughTheService)
{
    FileWorkflow workflow;
    auto plan = workflow.plan({photos / "IMG_1.NEF"}, out, TransferKind::copy).result();
    ASSERT_TRUE(plan.ok());
    auto receipt = workflow.execute(*plan).result();
    ASSERT_TRUE(receipt.ok()) << text(receipt.error());
    EXPECT_EQ(receipt->count, 2);
    EXPECT_EQ(readFile(out / "IMG_1.xmp"), m_contents[photos / "IMG_1.xmp"]);
}
