/*
 * Checks everything that happens before a transfer touches the disk: file digests, the choice and
 * order of the files in a plan, the reasons for refusing one, and the journal text made from it.
 * Tests write a small photos folder and a destination, ask for a plan, and compare its names,
 * digests or error with the expected ones. Digests are compared with the output of a separate
 * tool, and refusals with a snapshot of the whole tree, which shows that planning wrote nothing.
 * Most plans come from the service through a helper; the tests that need failing reads pass their
 * own file system to the static function.
 */
#include "records/Errors.h"
#include "transfers/FileWorkflow.h"
#include "TempFolder.h"
#include "transfers/TransferJournal.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>

using namespace kestrane;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// sha256sum is the independent reference for file digests.
std::string referenceDigest(const fs::path& file)
{
    // The tool prints the digest first and the file name after it, so the first 64 characters are
    // all that is needed.
    std::string command = "sha256sum '" + file.native() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[65] = {};
    // If the tool cannot be started the count is 0 and the result is an empty string, which makes
    // the comparison fail rather than the helper crash.
    const size_t got = pipe ? std::fread(buffer, 1, 64, pipe) : 0;
    if (pipe)
        ::pclose(pipe);
    return std::string(buffer, got);
}

// Every entry under a folder with its bytes ("<dir>" for folders, "-> target" for links).
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto& path = it->path();
        // Asked first, because the folder and file tests follow links and would record a link as
        // what it points to. Special entries such as a FIFO are only marked, since reading one
        // with no writer would block.
        if (it->is_symlink())
            entries[path.native()] = "-> " + fs::read_symlink(path).native();
        else if (it->is_directory())
            entries[path.native()] = "<dir>";
        else if (it->is_regular_file())
            entries[path.native()] = kestrane::testing::readFile(path);
        else
            entries[path.native()] = "<special>";
    }
    return entries;
}

// Keeps plan order, so one comparison covers both the choice of files and their sorting. Names
// stay raw bytes, which matters for the ones that are not valid UTF-8.
std::vector<std::string> sourceNames(const TransferPlan& plan)
{
    std::vector<std::string> names;
    for (const auto& item : plan.items)
        names.push_back(item.source.filename().native());
    return names;
}

// Plans through the service and takes the result before returning, so the local workflow object
// outlives its work.
Result<TransferPlan> planOf(const std::vector<fs::path>& photos, const fs::path& destination,
                            TransferKind kind = TransferKind::copy)
{
    FileWorkflow workflow;
    return workflow.plan(photos, destination, kind).result();
}

// Fails read() of one named file with EIO.
class FailingReads : public platform::FileSystemWrapper {
public:
    int open(const char* path, int flags, mode_t mode) override
    {
        const int fd = FileSystemWrapper::open(path, flags, mode);
        // Remembers the descriptor and not the path, because read() is given nothing else. The
        // open itself succeeds, so the failure comes while the content is being read.
        if (fd >= 0 && fs::path(path).filename() == failName)
            failFd = fd;
        return fd;
    }
    ssize_t read(int fd, void* buffer, size_t count) override
    {
        if (fd == failFd) {
            errno = EIO;
            return -1;
        }
        return FileSystemWrapper::read(fd, buffer, count);
    }
    // A bare file name, compared in whatever folder the file is. It has to be set before planning
    // starts, as the digest threads read it without a lock.
    std::string failName;
    // The starting -1 equals no descriptor that a successful open returns, so reads pass through
    // until the named file is opened.
    std::atomic<int> failFd{-1}; // digests run on several threads
};

// A photos folder and a destination folder under a fresh, link-free root.
struct Scene {
    // The members are initialised before this body runs, so root is already known when the two
    // folders are made.
    Scene()
    {
        fs::create_directories(out());
        fs::create_directories(photos());
    }
    fs::path photos() const { return root / "Fotos"; }
    fs::path out() const { return root / "Destino"; }
    fs::path photo(const std::string& name) const { return photos() / name; }
    // Without bytes the file gets a text with its own name, so that files differ. An empty file
    // therefore cannot be made this way; a test that needs one calls writeFile.
    fs::path put(const std::string& name, const std::string& bytes = "") const
    {
        return writeFile(photos() / name, bytes.empty() ? "bytes of " + name : bytes);
    }

    // Must stay ahead of root, whose initialiser reads it.
    TempFolder folder;
    fs::path root = fs::canonical(folder.path());
};

// Scene is a class of its own so that a test can also create further ones, as the refusal table
// does for each case.
class FileWorkflowPlan : public ::testing::Test, public Scene {};

} // namespace

TEST(FileWorkflowDigest, MatchesKnownValuesAndTheReferenceTool)
{
    TempFolder folder;
    const auto empty = writeFile(folder / "empty", "");
    const auto abc = writeFile(folder / "abc", "abc");
    // 3 MiB plus 12345 gives 3158073 bytes, an odd length, so a reader using blocks of an even
    // size has to handle a short last one.
    std::string big(3 * (1 << 20) + 12345, '\0');
    // The bytes vary with their position, so blocks that were dropped, repeated or swapped would
    // change the digest; a file of equal bytes would hide a swap.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    const auto large = writeFile(folder / "large", big);

    EXPECT_EQ(*FileWorkflow::digest(empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(*FileWorkflow::digest(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(*FileWorkflow::digest(large), referenceDigest(large));
}

// The link points to a good file, so its refusal is about the link itself. Opening a FIFO for
// reading normally waits for a writer, and there is none here: a digest that simply opened it
// would hang the test.
TEST(FileWorkflowDigest, RefusesWhatIsNoPlainFileWithoutBlocking)
{
    TempFolder folder;
    const auto target = writeFile(folder / "a.NEF", "x");
    fs::create_symlink(target, folder / "link.NEF");
    fs::create_directory(folder / "dir.NEF");
    ASSERT_EQ(::mkfifo((folder / "fifo.NEF").c_str(), 0600), 0);
    const EngineError refused = WorkflowError::invalid(QStringLiteral("Solo se pueden transferir archivos normales"));
    for (const char* name : {"link.NEF", "dir.NEF", "fifo.NEF"}) {
        auto digest = FileWorkflow::digest(folder / name);
        ASSERT_FALSE(digest.ok()) << name;
        EXPECT_EQ(digest.error(), refused) << name;
    }
    // A file that does not exist gets the system's reason and not the text about normal files.
    auto missing = FileWorkflow::digest(folder / "missing.NEF");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(describe(missing.error()), QStringLiteral("No se pudo acceder a ")
                                             + QString::fromStdString((folder / "missing.NEF").string())
                                             + QStringLiteral(": el archivo o la carpeta no existe"));
}

TEST_F(FileWorkflowPlan, GathersFilesSharingTheNameInSourcePathOrder)
{
    // A file belongs when its name is the base name, in any case, followed by a dot. IMG_70.jpg
    // goes on with a digit and .IMG_7.xmp starts with a dot, so both stay out, while IMG_7.NEF.xmp
    // and img_7.jpg come along.
    for (const char* name : {"IMG_7.NEF", "IMG_7.xmp", "img_7.jpg", "IMG_7.NEF.xmp", "IMG_70.jpg", ".IMG_7.xmp",
                             "other.txt", "IMG_8.NEF"})
        put(name);
    // Replaces the bytes with "abc", whose digest is well known; the sidecar is checked against it
    // further down as the third item.
    put("IMG_7.xmp", "abc");
    auto plan = planOf({photo("IMG_7.NEF")}, out(), TransferKind::move);
    ASSERT_TRUE(plan.ok()) << describe(plan.error()).toStdString();
    EXPECT_EQ(sourceNames(*plan), (std::vector<std::string>{"IMG_7.NEF", "IMG_7.NEF.xmp", "IMG_7.xmp", "img_7.jpg"}));
    EXPECT_EQ(plan->kind, TransferKind::move);
    EXPECT_EQ(plan->destination, out());
    EXPECT_FALSE(plan->id.isNull());
    // 32 hex digits and four dashes, so the text has no braces around it.
    EXPECT_EQ(plan->idText().size(), 36);
    EXPECT_EQ(plan->idText(), plan->idText().toUpper());
    for (const auto& item : plan->items) {
        EXPECT_EQ(item.source.parent_path(), photos());
        EXPECT_EQ(item.destination, out() / item.source.filename());
        EXPECT_EQ(item.digest, referenceDigest(item.source));
        EXPECT_EQ(item.bytes, static_cast<std::int64_t>(fs::file_size(item.source)));
    }
    EXPECT_EQ(plan->items[2].digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // The order of the selection does not matter, nor does naming a photo twice.
    auto again = planOf({photo("IMG_7.xmp"), photo("IMG_7.NEF"), photo("IMG_7.NEF")}, out());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(sourceNames(*again), sourceNames(*plan));
    // Each planning gets a new id, even for the same files, which keeps the folders named after it
    // apart.
    EXPECT_NE(again->id, plan->id);
}

// A selected name without an extension counts as a whole base name: "scan" brings scan.tif and
// scan.final.tif, but not scanner.tif, where no dot follows.
TEST_F(FileWorkflowPlan, GathersByFullNameAndPlansEveryFileOnce)
{
    for (const char* name : {"scan", "scan.tif", "scan.final.tif", "scanner.tif", "IMG_7.NEF", "IMG_7.JPG",
                             "IMG_7.xmp", "empty.NEF"})
        put(name);
    // Overwrites the text that put() has just written, because put() cannot write an empty file.
    writeFile(photo("empty.NEF"), "");
    auto scan = planOf({photo("scan")}, out());
    ASSERT_TRUE(scan.ok());
    EXPECT_EQ(sourceNames(*scan), (std::vector<std::string>{"scan", "scan.final.tif", "scan.tif"}));

    // Two photos of one base name, and one photo reached through a linked folder.
    fs::create_directory_symlink(photos(), root / "enlace");
    auto shared = planOf({photo("IMG_7.NEF"), photo("IMG_7.JPG"), root / "enlace" / "IMG_7.NEF"}, out());
    ASSERT_TRUE(shared.ok()) << describe(shared.error()).toStdString();
    // Three selected paths lead to one group of three files, each listed once: the two photos
    // share a base name, and the third path is the first photo seen through the link.
    EXPECT_EQ(sourceNames(*shared), (std::vector<std::string>{"IMG_7.JPG", "IMG_7.NEF", "IMG_7.xmp"}));
    EXPECT_EQ(shared->items[0].source, photo("IMG_7.JPG")); // links in the folder path resolved

    auto empty = planOf({photo("empty.NEF")}, out());
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->items[0].bytes, 0);
    EXPECT_EQ(empty->items[0].digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(FileWorkflowPlan, ComparesNamesThatAreNotUtf8AsBytes)
{
    // A lossy decode would make both invalid bytes U+FFFD and join the two photos' files.
    for (const char* name : {"A\xff.NEF", "A\xff.xmp", "A\xfe.jpg", "A\xff.NEF.xmp", "IMG_\xef\xbf\xbd.NEF",
                             "IMG_\x80.xmp"})
        put(name);
    // These names differ from the photos' in one invalid byte. If names were decoded before
    // comparing, they would count as taken and the plans below would be refused.
    writeFile(out() / "A\xfe.NEF", "another photo");
    writeFile(out() / "IMG_\x80.NEF", "another photo");
    auto plan = planOf({photo("A\xff.NEF")}, out());
    ASSERT_TRUE(plan.ok()) << describe(plan.error()).toStdString();
    EXPECT_EQ(sourceNames(*plan), (std::vector<std::string>{"A\xff.NEF", "A\xff.NEF.xmp", "A\xff.xmp"}));

    auto valid = planOf({photo("IMG_\xef\xbf\xbd.NEF")}, out());
    ASSERT_TRUE(valid.ok()) << describe(valid.error()).toStdString();
    // This name really contains U+FFFD, the character a lossy decode puts in place of a bad byte.
    // The sidecar with the raw byte 0x80 must not be taken for its own.
    EXPECT_EQ(sourceNames(*valid), (std::vector<std::string>{"IMG_\xef\xbf\xbd.NEF"}));

    // The same bytes are still taken; the message shows the replacement character.
    writeFile(out() / "A\xff.xmp", "already there");
    auto taken = planOf({photo("A\xff.NEF")}, out());
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(describe(taken.error()),
              QStringLiteral("El destino ya contiene A\uFFFD.xmp; no se sobrescribirá nada"));
}

TEST_F(FileWorkflowPlan, GathersTheSidecarTheLookupFindsInEitherNormalizationForm)
{
    // The photo in NFC, its sidecar and a copy in NFD: moving the photo takes the sidecar it reads.
    for (const char* name : {"caf\xc3\xa9.NEF", "cafe\xcc\x81.xmp", "cafe\xcc\x81.NEF.JPG", "cafe.xmp"})
        put(name);
    auto plan = planOf({photo("caf\xc3\xa9.NEF")}, out());
    ASSERT_TRUE(plan.ok()) << describe(plan.error()).toStdString();
    // Not the raw byte order, in which the plain e, 0x65, would come before 0xC3. The order fits
    // names brought to one form first: .NEF, then .NEF.JPG, then .xmp. cafe.xmp has no accent and
    // stays out.
    EXPECT_EQ(sourceNames(*plan), (std::vector<std::string>{"caf\xc3\xa9.NEF", "cafe\xcc\x81.NEF.JPG", "cafe\xcc\x81.xmp"}));

    // A name in the destination in the other form is taken.
    writeFile(out() / "CAFE\xcc\x81.NEF", "already there");
    // The taken name differs both in case and in form, so the two kinds of folding must work
    // together. The message shows the photo's own name.
    auto taken = planOf({photo("caf\xc3\xa9.NEF")}, out());
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(describe(taken.error()), QStringLiteral("El destino ya contiene caf\u00e9.NEF; no se sobrescribirá nada"));
}

// Each row arranges one reason to refuse a plan and gives its exact error. Rows with two reasons
// at once, such as a file as destination with an empty selection, fix which check comes first.
TEST_F(FileWorkflowPlan, RefusesInTheDocumentedOrderAndWritesNothing)
{
    const auto invalid = [](const char* text) { return EngineError(WorkflowError::invalid(QString::fromUtf8(text))); };
    const auto conflict = [](const char* text) { return EngineError(WorkflowError::conflict(QString::fromUtf8(text))); };
    struct Case {
        const char* what;
        std::function<void(const Scene&)> arrange;
        std::vector<std::string> selection; // names inside Fotos
        std::string destination;            // relative to the root
        EngineError expected; // @root stands for the fixture's root folder
    };
    const auto missing = [](const char* path) {
        return EngineError(SystemError::withMessage(
            ENOENT, QStringLiteral("No se pudo acceder a @root/") + QString::fromUtf8(path)
                        + QStringLiteral(": el archivo o la carpeta no existe")));
    };
    const std::vector<Case> cases = {
        {"destination is a file, even before an empty selection", [](auto& f) { writeFile(f.root / "file", "x"); },
         {}, "file", invalid("El destino no es una carpeta")},
        {"destination missing", [](auto&) {}, {"IMG_7.NEF"}, "nowhere", missing("nowhere")},
        {"empty selection", [](auto&) {}, {}, "Destino", invalid("Selecciona primero las fotografías")},
        {"photo missing", [](auto&) {}, {"gone.NEF"}, "Destino", missing("Fotos/gone.NEF")},
        {"photo is a link", [](auto& f) { fs::create_symlink(f.photo("IMG_7.NEF"), f.photo("link.NEF")); },
         {"link.NEF"}, "Destino", invalid("No se pueden transferir enlaces simbólicos")},
        {"photo in the destination", [](auto&) {}, {"IMG_7.NEF"}, "Fotos", invalid("Elige otra carpeta de destino")},
        {"destination links to the photos' folder",
         [](auto& f) { fs::create_directory_symlink(f.photos(), f.root / "alias"); }, {"IMG_7.NEF"}, "alias",
         invalid("Elige otra carpeta de destino")},
        {"associated file is a link", [](auto& f) { fs::create_symlink(f.root / "elsewhere", f.photo("IMG_7.xmp")); },
         {"IMG_7.NEF"}, "Destino", invalid("Archivo asociado rechazado: enlace simbólico")},
        {"sub-folder shares the base name", [](auto& f) { fs::create_directory(f.photo("IMG_7")); }, {"IMG_7.NEF"},
         "Destino", invalid("Archivo asociado no compatible: IMG_7")},
        {"associated FIFO", [](auto& f) { ::mkfifo(f.photo("IMG_7.pipe").c_str(), 0600); }, {"IMG_7.NEF"}, "Destino",
         invalid("Archivo asociado no compatible: IMG_7.pipe")},
        {"destination holds the name in other case", [](auto& f) { writeFile(f.out() / "img_7.nef", "theirs"); },
         {"IMG_7.NEF"}, "Destino", conflict("El destino ya contiene IMG_7.NEF; no se sobrescribirá nada")},
        {"same name from two folders: the second in path order",
         [](auto& f) { writeFile(f.photos() / "sub" / "IMG_7.NEF", "other"); }, {"IMG_7.NEF", "sub/IMG_7.NEF"},
         "Destino", conflict("El destino ya contiene IMG_7.NEF; no se sobrescribirá nada")},
        {"two names differing in case only, on a case-sensitive folder", [](auto& f) { f.put("img_7.nef"); },
         {"IMG_7.NEF", "img_7.nef"}, "Destino",
         conflict("El destino ya contiene img_7.nef; no se sobrescribirá nada")},
    };
    for (const Case& c : cases) {
        // A new scene per case, so that what one row arranges cannot cause the refusal of the
        // next.
        Scene fixture;
        fixture.put("IMG_7.NEF");
        c.arrange(fixture);
        std::vector<fs::path> selection;
        for (const auto& name : c.selection)
            selection.push_back(fixture.photos() / name);
        // Taken after the row's own preparation, so a difference at the end can come just from
        // planning.
        const auto before = snapshot(fixture.root);
        auto plan = planOf(selection, fixture.root / c.destination);
        ASSERT_FALSE(plan.ok()) << c.what;
        EXPECT_EQ(describe(plan.error()).toStdString(),
                  describe(c.expected).replace(QStringLiteral("@root"), QString::fromStdString(fixture.root.string()))
                      .toStdString())
            << c.what;
        // Compares which alternative of the error variant is held: a system error and a workflow
        // error with the same text would otherwise pass for each other.
        EXPECT_EQ(plan.error().index(), c.expected.index()) << c.what;
        if (const auto* w = std::get_if<WorkflowError>(&c.expected)) {
            EXPECT_TRUE(isWorkflowError(plan.error(), w->kind())) << c.what;
        }
        EXPECT_EQ(snapshot(fixture.root), before) << c.what;
    }
}

TEST_F(FileWorkflowPlan, TheFirstFailureInPlanOrderWinsOverLaterOnes)
{
    // a.NEF's content cannot be read; c.NEF's name is taken. The earlier file's failure comes first...
    put("a.NEF");
    put("c.NEF");
    // Differs from c.NEF in case alone, which is enough for the name to count as taken.
    writeFile(out() / "C.nef", "theirs");
    FailingReads failing;
    failing.failName = "a.NEF";
    // Calls the static function, because the service helper gives no way to pass a file system.
    auto plan = FileWorkflow::makePlan(failing, {photo("a.NEF"), photo("c.NEF")}, out(), TransferKind::copy);
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(describe(plan.error()), QStringLiteral("No se pudo leer ") + QString::fromStdString(photo("a.NEF").string())
                                          + QStringLiteral(": error de lectura o escritura en el disco"));

    // ...and a taken name of an earlier file comes before a later unreadable one.
    FailingReads late;
    late.failName = "c.NEF";
    // Freed again so that c.NEF has just one problem left, its unreadable content, and a.NEF gets
    // the taken name instead.
    fs::remove(out() / "C.nef");
    writeFile(out() / "A.nef", "theirs");
    auto second = FileWorkflow::makePlan(late, {photo("a.NEF"), photo("c.NEF")}, out(), TransferKind::copy);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(),
              EngineError(WorkflowError::conflict(QStringLiteral("El destino ya contiene a.NEF; no se sobrescribirá nada"))));
}

TEST_F(FileWorkflowPlan, StopsWhenCancelled)
{
    put("IMG_7.NEF");
    std::stop_source source;
    // Requested before planning starts, so the outcome does not depend on how fast the worker is.
    source.request_stop();
    FileWorkflow workflow;
    auto plan = workflow.plan({photo("IMG_7.NEF")}, out(), TransferKind::copy, source.get_token()).result();
    ASSERT_FALSE(plan.ok());
    EXPECT_TRUE(plan.cancelled());
}

TEST(TransferJournal, IsCompactJsonInTheFixedMemberOrder)
{
    TransferPlan plan;
    // Written in lower case here and expected in upper case in the journal.
    plan.id = QUuid(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"));
    plan.kind = TransferKind::move;
    // The accent and the space test the escaping: ó becomes %C3%B3 and the space %20, while the #
    // in the file name becomes %23 and so cannot start a URL fragment. The folder is written with
    // a closing slash.
    plan.destination = "/media/Tarjeta/Selección 1";
    plan.items.push_back(TransferItem{"/Fotos/a b#1.NEF", "/media/Tarjeta/Selección 1/a b#1.NEF",
                                      std::string(64, 'a'), 12});
    // Compared as one whole string, so a changed member order or an added space fails as well.
    EXPECT_EQ(transferJournalText(plan),
              "{\"id\":\"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B\",\"kind\":\"move\","
              "\"destination\":\"file:///media/Tarjeta/Selecci%C3%B3n%201/\","
              "\"items\":[{\"source\":\"file:///Fotos/a%20b%231.NEF\","
              "\"destination\":\"file:///media/Tarjeta/Selecci%C3%B3n%201/a%20b%231.NEF\","
              "\"digest\":\"" + std::string(64, 'a') + "\",\"bytes\":12}]}");
    EXPECT_EQ(rawValue(TransferKind::copy), "copy");
    EXPECT_EQ(transferKindFromRawValue(QStringLiteral("move")), TransferKind::move);
    // Reading is exact about case, and an unknown word gives no value instead of a default kind.
    EXPECT_FALSE(transferKindFromRawValue(QStringLiteral("Move")).has_value());
}
