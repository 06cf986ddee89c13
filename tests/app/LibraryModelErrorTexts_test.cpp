// What the user reads when the disk refuses: the real model over the real engine and real
// folders whose fault lives on disk. Every text is a Spanish sentence that names the file or
// folder, with the reason in Spanish, never the C library's English.
#include "AppTestSupport.h"
#include "LibraryFakes.h"

#include "JpegWriter.h"
#include "NefWriter.h"
#include "TempFolder.h"
#include "XmpFixtures.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {

QString text(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// A folder that refuses new entries while this object lives. A normal user gets its write
// permission taken away (EACCES). Root ignores permission bits, so it gets the immutable flag
// instead (EPERM), where the file system has one; otherwise `unavailable` says why not.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(fs::path folder) : m_folder(std::move(folder))
    {
        if (::geteuid() != 0) {
            m_mode = fs::status(m_folder).permissions();
            fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
            reason = "permiso denegado";
            return;
        }
        m_fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0) {
            unavailable = std::string("root ignores permission bits and this file system keeps no flags: ")
                + std::strerror(errno);
            return;
        }
        m_flags = flags;
        flags |= FS_IMMUTABLE_FL;
        if (::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) != 0) {
            unavailable = std::string("root ignores permission bits and cannot set the immutable flag here: ")
                + std::strerror(errno);
            m_flags.reset();
            return;
        }
        reason = "la operación no está permitida";
    }
    ~ReadOnlyFolder()
    {
        if (m_mode)
            fs::permissions(m_folder, *m_mode);
        if (m_flags) {
            int flags = *m_flags;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    std::string unavailable; // empty when the folder is read-only now
    QString reason;          // the Spanish reason the refusal reads as

private:
    fs::path m_folder;
    std::optional<fs::perms> m_mode;
    std::optional<int> m_flags;
    int m_fd = -1;
};

// The real engine services, with a chooser the test answers for the destination of a transfer.
class ErrorTextsTest : public ::testing::Test {
protected:
    ErrorTextsTest() { makeModel(); }

    // A model of its own, for each case of a table.
    void makeModel()
    {
        model.reset();
        LibraryServices services = realLibraryServices(previews);
        auto pick = std::make_unique<FakeChooser>();
        chooser = pick.get();
        services.chooser = std::move(pick);
        model = std::make_unique<LibraryModel>(std::move(services), false);
    }
    void openReady(const fs::path& folder)
    {
        model->open(folder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isPreparing(); }, 30000));
    }
    // Moves every photo of `photos` into `destination` as the user would; the plan that was
    // confirmed, or nothing when none was made.
    std::optional<TransferPlan> move(const fs::path& photos, const fs::path& destination)
    {
        openReady(photos);
        PhotoSet all;
        for (const PhotoItem& photo : model->photos())
            all.insert(photo.url);
        model->setSelectedIDs(all);
        model->chooseTransfer(TransferKind::move);
        if (!QTest::qWaitFor([&] { return chooser->calls.count() == 1; }, 30000))
            return std::nullopt;
        chooser->calls.answer(0, destination);
        if (!QTest::qWaitFor([&] { return model->transferPlan() || model->folderError(); }, 30000)
            || !model->transferPlan())
            return std::nullopt;
        TransferPlan plan = *model->transferPlan();
        model->confirmTransfer();
        if (!QTest::qWaitFor([&] { return !model->transferBusy(); }, 30000))
            return std::nullopt;
        return plan;
    }
    // The first text the model shows about `photo` (in the banner, the status line or the
    // photo's own warning) that passes `test`, waiting for it; empty when none does.
    QString shownAbout(const fs::path& photo, const std::function<bool(const QString&)>& test)
    {
        QString found;
        (void)QTest::qWaitFor([&] {
            QStringList texts{model->folderError().value_or(QString()), model->metadataStatus()};
            if (const auto warning = model->metadataErrors().find(photo); warning != model->metadataErrors().end())
                texts.append(warning->second);
            for (const QString& shown : texts)
                if (!shown.isEmpty() && test(shown))
                    found = shown;
            return !found.isEmpty() && !model->isSaving();
        }, 30000);
        return found;
    }
    void rateAndSave(const fs::path& photo)
    {
        model->setSelectedIDs({photo});
        model->setRating(3);
        model->savePending();
    }
    void expectNothingMoved(const fs::path& photos, const fs::path& destination)
    {
        EXPECT_TRUE(fs::exists(photos / "IMG_1.jpg") && fs::exists(photos / "IMG_2.jpg"));
        EXPECT_FALSE(fs::exists(destination / "IMG_1.jpg") || fs::exists(destination / "IMG_2.jpg"));
    }

    TempFolder temp;
    FakePreviews previews; // the large preview is not looked at here
    FakeChooser* chooser = nullptr;
    std::unique_ptr<LibraryModel> model;
};

// A folder with two JPEG photos (no sidecars: nothing is written while it is prepared).
fs::path jpegFolder(const fs::path& folder)
{
    fs::create_directories(folder);
    writeFile(folder / "IMG_1.jpg", encodeJpeg(64, 48, 1));
    writeFile(folder / "IMG_2.jpg", encodeJpeg(64, 48, 2));
    return folder;
}

} // namespace

// Opened from the recent list or the command line after it went away: the folder's path, in
// the text the scan gives every unusable folder.
TEST_F(ErrorTextsTest, AFolderThatCannotBeReachedWhenItsScanStartsIsNamed)
{
    writeFile(temp / "notas.txt", "x");
    fs::create_symlink(temp / "bucle", temp / "bucle");
    const struct {
        const char* what;
        fs::path folder;
    } cases[] = {
        {"removed", temp / "Boda"},
        {"below a regular file (ENOTDIR)", temp / "notas.txt" / "Boda"},
        {"through a link loop (ELOOP)", temp / "bucle" / "Boda"},
        {"a name too long (ENAMETOOLONG)", temp / std::string(300, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeModel();
        openReady(c.folder);
        EXPECT_EQ(model->folderError(), QStringLiteral("Carpeta no disponible o ilegible: ") + text(c.folder));
        EXPECT_TRUE(model->preparationCancelled());
    }
}

// Faults that bind root as well: the transfer is undone and the text says where and why.
TEST_F(ErrorTextsTest, AMoveTheDiskRefusesNamesTheFolderAndTheReason)
{
    const fs::path photos = jpegFolder(temp / "Fotos");
    // A destination whose hidden staging folder would pass PATH_MAX, though it does not itself.
    fs::path deep = temp / "Largo";
    while (deep.native().size() < 4060 - 256)
        deep /= std::string(250, 'd');
    deep /= std::string(4060 - deep.native().size() - 1, 'e');

    const struct {
        const char* what;
        fs::path destination;
        std::function<void()> arrange;
        std::function<QString(const TransferPlan&)> expected;
    } cases[] = {
        {"out of a folder whose recovery place is a file (ENOTDIR)", temp / "Destino",
         [&] { writeFile(photos / ".kestrane-move-recovery", "not a folder"); },
         [&](const TransferPlan& plan) {
             return QStringLiteral("No se pudo acceder a ") + text(photos / ".kestrane-move-recovery")
                 + QLatin1Char('/') + plan.idText() + QStringLiteral(": una parte de la ruta no es una carpeta");
         }},
        {"into a folder whose path leaves no room (ENAMETOOLONG)", deep, [] {},
         [&](const TransferPlan&) {
             return QStringLiteral("No se pudo escribir en la carpeta ") + text(deep)
                 + QStringLiteral(": el nombre o la ruta es demasiado largo");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeModel();
        fs::remove(photos / ".kestrane-move-recovery");
        fs::create_directories(c.destination);
        c.arrange();
        const auto plan = move(photos, c.destination);
        ASSERT_TRUE(plan) << model->folderError().value_or(QString()).toStdString();
        EXPECT_EQ(model->folderError(), c.expected(*plan));
        expectNothingMoved(photos, c.destination);
    }
}

TEST_F(ErrorTextsTest, AMoveIntoOrOutOfAReadOnlyFolderSaysSo)
{
    const fs::path photos = jpegFolder(temp / "Fotos");
    const fs::path destination = temp / "Destino";
    fs::create_directories(destination);
    for (const fs::path& refusing : {destination, photos}) {
        SCOPED_TRACE(refusing);
        makeModel();
        openReady(photos); // read before the folder refuses anything
        ReadOnlyFolder readOnly(refusing);
        if (!readOnly.unavailable.empty())
            GTEST_SKIP() << readOnly.unavailable;
        const auto plan = move(photos, destination);
        ASSERT_TRUE(plan) << model->folderError().value_or(QString()).toStdString();
        EXPECT_EQ(model->folderError(),
                  QStringLiteral("No se pudo escribir en la carpeta ") + text(refusing) + QStringLiteral(": ")
                      + readOnly.reason);
        expectNothingMoved(photos, destination);
    }
}

namespace {

// A NEF with a sidecar holding no rating yet.
fs::path nefWithSidecar(const fs::path& folder, const std::string& base)
{
    writeFile(folder / (base + ".xmp"), xmpPacket(""));
    return writeNef(folder / (base + ".NEF"), NefRecipe{});
}

} // namespace

// A rating whose old sidecar cannot be kept as a backup: its name is 260 bytes, past what any
// Linux file system allows (binds root as well). The new bytes are in place; the text says where
// the old ones are and why they could not go further.
TEST_F(ErrorTextsTest, ASidecarWhoseBackupTheDiskRefusesIsNamedWithTheReason)
{
    const fs::path folder = temp / "Fotos";
    nefWithSidecar(folder, std::string(212, 'n'));
    openReady(folder);
    ASSERT_EQ(model->photos().size(), 1u);
    const fs::path photo = model->photos().front().url;
    rateAndSave(photo);

    const QString kept = QStringLiteral("XMP guardado; copia anterior conservada en ") + text(folder)
        + QStringLiteral("/.kestrane-");
    const QString shownText = shownAbout(photo, [&](const QString& shown) { return shown.startsWith(kept); });
    ASSERT_FALSE(shownText.isEmpty());
    EXPECT_TRUE(shownText.contains(QStringLiteral(". No se pudo mover ") + text(folder) + QStringLiteral("/.kestrane-")))
        << shownText.toStdString();
    EXPECT_TRUE(shownText.endsWith(QStringLiteral(": el nombre o la ruta es demasiado largo"))) << shownText.toStdString();
}

TEST_F(ErrorTextsTest, SidecarsInAReadOnlyFolderSaySo)
{
    const fs::path folder = temp / "Fotos";
    nefWithSidecar(folder, "DSC_0001");
    writeNef(folder / "DSC_0002.NEF", NefRecipe{}); // its sidecar is made while the folder is prepared
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.unavailable.empty())
        GTEST_SKIP() << readOnly.unavailable;
    const auto refused = [&](const char* sidecar) {
        return QStringLiteral("No se pudo guardar el XMP: ") + readOnly.reason + QStringLiteral(" (")
            + text(folder / sidecar) + QLatin1Char(')');
    };

    openReady(folder);
    ASSERT_EQ(model->photos().size(), 2u);
    const fs::path rated = model->photos().at(0).url;
    const fs::path created = model->photos().at(1).url;
    EXPECT_EQ(model->metadataErrors().at(created), refused("DSC_0002.xmp"));
    EXPECT_FALSE(fs::exists(folder / "DSC_0002.xmp"));

    rateAndSave(rated);
    EXPECT_EQ(shownAbout(rated, [&](const QString& shown) { return shown == refused("DSC_0001.xmp"); }),
              refused("DSC_0001.xmp"));
    EXPECT_EQ(readFile(folder / "DSC_0001.xmp"), xmpPacket(""));
}

int main(int argc, char** argv) { return kestrane::testing::runModelTests(argc, argv, kestrane::testing::ModelTestServices::engine); }
