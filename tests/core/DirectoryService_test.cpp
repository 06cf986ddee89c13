/*
 * Checks how sub-folders are listed and new folders created, working on real directories inside a
 * temporary folder. Listing is driven in two ways: through a service object, whose call returns a
 * handle that result() turns into the outcome, and through the static listChildren, which takes
 * the file system as an argument so that a test can inject faults. Outcomes hold either a value or
 * an error, so each test asserts ok() before it reads one or the other. Error texts are compared
 * in full, in Spanish, including the path they name.
 */
#include "transfers/DirectoryService.h"
#include "records/Errors.h"
#include "TempFolder.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

using namespace kestrane;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Fails the statx of one named entry, or hides every birth time.
class DisturbedFileSystem : public platform::FileSystemWrapper {
public:
    // The injected failure returns before the real call, with errno set as a failing system call
    // would leave it. Only the last path component is compared, so the match works for a full path
    // as well as for a name relative to dirfd.
    int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* result) override
    {
        if (!failName.empty() && fs::path(path).filename() == failName) {
            errno = EACCES;
            return -1;
        }
        const int rc = FileSystemWrapper::statx(dirfd, path, flags, mask, result);
        // statx reports a missing birth time by leaving this bit out of stx_mask. The stx_btime
        // field itself stays filled in, so code under test that ignores the mask would still see a
        // real date.
        if (rc == 0 && noBirthTimes)
            result->stx_mask &= ~STATX_BTIME;
        return rc;
    }
    // Empty means no entry fails. The override tests for that first, because an empty path also
    // has an empty file name and would otherwise match.
    std::string failName;
    bool noBirthTimes = false;
};

std::vector<QString> names(const std::vector<DirectoryEntry>& entries)
{
    std::vector<QString> result;
    for (const auto& entry : entries)
        result.push_back(entry.name);
    return result;
}

QString messageOf(const EngineError& error)
{
    return describe(error);
}

} // namespace

TEST(DirectoryServiceChildren, ListsVisibleRealFoldersInFinderOrder)
{
    TempFolder folder;
    // Created out of order on purpose. Plain byte order would give Beta, alpha, img10, img2; the
    // expected order ignores case and compares digits as numbers, so 2 comes before 10.
    for (const char* name : {"img10", "Beta", "img2", "alpha", ".hidden"})
        fs::create_directory(folder / name);
    writeFile(folder / "notes.txt", "x");
    writeFile(folder / "img3", "a file, not a folder");
    fs::create_directory_symlink(folder / "alpha", folder / "link-to-alpha");
    // A name that is not UTF-8 must not vanish from the tree.
    fs::create_directory(folder / std::string("raw\xff"));

    DirectoryService service;
    auto listed = service.children(folder.path()).result();
    ASSERT_TRUE(listed.ok()) << messageOf(listed.error()).toStdString();
    const auto& entries = *listed;
    // Nine things were created; the hidden folder, the two files and the symlink drop out, even
    // though the link points to a folder.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(names(entries)[0], "alpha");
    EXPECT_EQ(names(entries)[1], "Beta");
    EXPECT_EQ(names(entries)[2], "img2");
    EXPECT_EQ(names(entries)[3], "img10");
    // Compared by path, since the byte 0xff is not valid UTF-8 and a QString cannot carry it
    // unchanged.
    EXPECT_EQ(entries[4].url, folder / std::string("raw\xff"));
    EXPECT_EQ(entries[0].url, folder / "alpha"); // the parent as given plus the name
}

TEST(DirectoryServiceChildren, FilesOnlyGiveAnEmptyList)
{
    TempFolder folder;
    writeFile(folder / "a.NEF", "x");
    auto listed = DirectoryService::listChildren(platform::FileSystem::real(), folder.path());
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->empty());
}

TEST(DirectoryServiceChildren, CreationDateIsTheDistantPastWhenNoneIsReported)
{
    TempFolder folder;
    fs::create_directory(folder / "a");
    DisturbedFileSystem disturbed;
    disturbed.noBirthTimes = true;
    auto listed = DirectoryService::listChildren(disturbed, folder.path());
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().created, distantPast);
}

TEST(DirectoryServiceChildren, FailsWholeWithTheSystemErrorOfOneEntryOrOfTheFolder)
{
    TempFolder folder;
    for (const char* name : {"a", "b", "c"})
        fs::create_directory(folder / name);
    DisturbedFileSystem disturbed;
    disturbed.failName = "b";
    const auto text = [](const fs::path& path) { return QString::fromStdString(path.string()); };
    // One failing entry discards the whole listing: a and c are readable, yet no partial result
    // comes back. The message names the entry, whereas the cases below name the folder itself.
    auto listed = DirectoryService::listChildren(disturbed, folder.path());
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), EngineError(SystemError::withMessage(
                                  EACCES, QStringLiteral("No se pudo acceder a ") + text(folder / "b")
                                              + QStringLiteral(": permiso denegado"))));

    auto missing = DirectoryService::listChildren(platform::FileSystem::real(), folder / "missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), EngineError(SystemError::withMessage(
                                   ENOENT, QStringLiteral("No se pudo leer la carpeta ") + text(folder / "missing")
                                               + QStringLiteral(": el archivo o la carpeta no existe"))));
    writeFile(folder / "file", "x");
    auto notFolder = DirectoryService::listChildren(platform::FileSystem::real(), folder / "file");
    ASSERT_FALSE(notFolder.ok());
    EXPECT_EQ(notFolder.error(), EngineError(SystemError::withMessage(
                                     ENOTDIR, QStringLiteral("No se pudo leer la carpeta ") + text(folder / "file")
                                                  + QStringLiteral(": una parte de la ruta no es una carpeta"))));
}

TEST(DirectoryServiceChildren, StopsWhenCancelled)
{
    TempFolder folder;
    fs::create_directory(folder / "a");
    std::stop_source source;
    // Stopping before the call keeps the outcome independent of thread timing.
    source.request_stop();
    DirectoryService service;
    auto listed = service.children(folder.path(), source.get_token()).result();
    ASSERT_FALSE(listed.ok());
    EXPECT_TRUE(listed.cancelled());
}

TEST(DirectoryServiceCreateFolder, RefusesBadNamesAndCreatesNothing)
{
    TempFolder folder;
    // The explicit length of 3 keeps the embedded null; without it the string would end after "a"
    // and be a valid name.
    const QString bad[] = {QString(), QStringLiteral("   "), QStringLiteral(" \n\t"), QStringLiteral("."),
                           QStringLiteral(".."),  QStringLiteral("a/b"), QStringLiteral("a:b"),
                           QString::fromUtf16(u"a\0b", 3)};
    DirectoryService service;
    for (const QString& name : bad) {
        auto created = service.createFolder(folder.path(), name).result();
        ASSERT_FALSE(created.ok()) << name.toStdString();
        EXPECT_EQ(created.error(), EngineError(WorkflowError::invalid(QStringLiteral("Elige un nombre de carpeta válido"))))
            << name.toStdString();
    }
    // Checked after all the names, so a refused one that still left something behind, even a
    // hidden entry, would show here.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(DirectoryServiceCreateFolder, KeepsSpacesAndAcceptsHiddenNames)
{
    TempFolder folder;
    DirectoryService service;
    auto spaced = service.createFolder(folder.path(), QStringLiteral(" Selección 2024 ")).result();
    ASSERT_TRUE(spaced.ok());
    EXPECT_EQ(*spaced, folder / " Selección 2024 ");
    EXPECT_TRUE(fs::is_directory(folder / " Selección 2024 "));

    auto hidden = service.createFolder(folder.path(), QStringLiteral(".oculta")).result();
    ASSERT_TRUE(hidden.ok());
    EXPECT_TRUE(fs::is_directory(folder / ".oculta"));
    auto listed = service.children(folder.path()).result();
    ASSERT_TRUE(listed.ok());
    // The hidden folder exists on disk but is not listed, which leaves only the name whose outer
    // spaces were kept.
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, QStringLiteral(" Selección 2024 "));
}

TEST(DirectoryServiceCreateFolder, AnExistingNameFailsWithTheSystemTextAndIsLeftAlone)
{
    TempFolder folder;
    writeFile(folder / "Fotos" / "keep.NEF", "keep");
    DirectoryService service;
    auto created = service.createFolder(folder.path(), QStringLiteral("Fotos")).result();
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), EngineError(WorkflowError::io(
                                   QStringLiteral("No se pudo crear la carpeta: ya existe un archivo o una carpeta con "
                                                  "ese nombre (")
                                   + QString::fromStdString((folder / "Fotos").string()) + QLatin1Char(')'))));
    // The file inside must survive, which shows that the existing folder was neither replaced nor
    // emptied.
    EXPECT_EQ(kestrane::testing::readFile(folder / "Fotos" / "keep.NEF"), "keep");

    // A missing parent is an error and is not created along the way.
    auto noParent = service.createFolder(folder / "missing", QStringLiteral("x")).result();
    ASSERT_FALSE(noParent.ok());
    EXPECT_TRUE(isWorkflowError(noParent.error(), WorkflowError::Kind::io));
}
