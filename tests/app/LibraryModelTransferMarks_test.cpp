// Marks while a move runs, on a real folder through the real engine: a photo the move carries keeps
// its mark and its sidecar (the move would otherwise find its files changed and undo itself), the
// user is told why, and every other photo is marked and saved as usual.
#include "AppTestSupport.h"
#include "LibraryFakes.h"
#include "LibraryFakesExtra.h"
#include "LibrarySidecarCheck.h"

#include "JpegWriter.h"
#include "TempFolder.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "records/Paths.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {
const QString busyText = QStringLiteral("Espera a que termine la operación de archivos.");
}

// A move of one NEF is started and marks are set while it runs. The checks then come in two
// stages: first the model's marks and pending edits, then, once the move and the save are over,
// the sidecars on disk. Exiftool reads those sidecars back, so the test is skipped where it is not
// installed.
TEST(LibraryModelTransferMarks, AMoveKeepsTheMarksOfItsPhotosAndNoOthers)
{
    if (!haveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    TempFolder root;
    const fs::path folder = root / "tarjeta";
    const fs::path destination = root / "archivo";
    fs::create_directories(destination);
    const PhotoID moved = standardizedPath(writeSmallNef(folder / "DSC_0001.NEF", 1));
    const PhotoID stays = standardizedPath(writeSmallNef(folder / "DSC_0002.NEF", 2));
    writeFile(folder / "DSC_0001.JPG", encodeJpeg(64, 48)); // carried with its NEF
    const PhotoID carried = standardizedPath(folder / "DSC_0001.JPG");

    FakePreviews previews;
    LibraryServices services = realLibraryServices(previews);
    auto chooser = std::make_unique<FakeChooser>();
    // Taken before the pointer is moved into the services. The object keeps its address and now
    // belongs to the model, so the reference is good while the model lives.
    FakeChooser& destinations = *chooser;
    services.chooser = std::move(chooser);
    LibraryModel model(std::move(services), false);
    model.open(folder);
    ASSERT_TRUE(waitLong([&] { return model.folder() && !model.isPreparing() && !model.isScanning(); }, 30000));
    ASSERT_TRUE(model.dirty().empty());

    model.setSelectedIDs({moved});
    model.chooseTransfer(TransferKind::move);
    ASSERT_TRUE(waitUntil([&] { return destinations.calls.count() == 1; }));
    destinations.calls.answer(0, destination);
    ASSERT_TRUE(waitLong([&] { return model.transferPlan().has_value(); }, 20000)) << model.folderErrorText().toStdString();
    model.confirmTransfer();
    // The cases below mean something only during the move. The test does not wait or process
    // events again until they have all been checked.
    ASSERT_TRUE(model.transferBusy());

    struct Case {
        PhotoSet selection;
        bool refused;
    };
    // DSC_0002 gets the green label twice, in the third and fourth cases. It still ends green with
    // one pending edit, so setting a label again does not toggle it.
    const std::vector<Case> cases = {
        {{moved}, true},
        {{carried}, true},         // a photo the plan carries beside the selected one
        {{moved, stays}, true},    // the carried photo is refused, the other marked
        {{stays}, false},
    };
    for (const Case& c : cases) {
        // Cleared in each round, so that a refusal from the round before cannot pass for one of
        // this round.
        model.setFolderError(std::nullopt);
        model.setSelectedIDs(c.selection);
        model.setLabel(SessionLabel::green);
        EXPECT_EQ(model.folderError(), c.refused ? std::optional(busyText) : std::nullopt);
    }
    EXPECT_EQ(model.markOf(moved), SessionMark{});
    EXPECT_EQ(model.markOf(carried), SessionMark{});
    EXPECT_EQ(model.markOf(stays), (SessionMark{0, SessionLabel::green}));
    EXPECT_EQ(model.dirty().size(), 1u);
    model.setFolderError(std::nullopt);

    ASSERT_TRUE(waitLong([&] { return !model.transferBusy(); }, 20000));
    EXPECT_EQ(model.folderError(), std::nullopt) << model.folderErrorText().toStdString();
    // The three files are DSC_0001.NEF, the JPG beside it and their sidecar DSC_0001.xmp.
    EXPECT_TRUE(model.metadataStatus().startsWith("Movidos 3 archivos. ")) << model.metadataStatus().toStdString();
    EXPECT_TRUE(fs::exists(destination / "DSC_0001.NEF"));
    // The test never asks for a save: the edit of DSC_0002 has to be written by the model itself.
    // Its sidecar can be read once nothing is pending and no save is running.
    ASSERT_TRUE(waitLong([&] { return !model.isPreparing() && model.dirty().empty() && !model.isSaving(); }, 20000))
        << model.metadataStatus().toStdString();
    EXPECT_TRUE(model.autoSave());
    const auto saved = exiftoolMarks(folder / "DSC_0002.xmp");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->label.value_or(QString()), "Green");
    const auto carriedAway = exiftoolMarks(destination / "DSC_0001.xmp");
    ASSERT_TRUE(carriedAway);
    // An empty label shows that the refused green never reached the sidecar that was moved.
    EXPECT_EQ(carriedAway->label.value_or(QString()), "") << "the moved sidecar is the one planned";
}

int main(int argc, char** argv) { return kestrane::testing::runModelTests(argc, argv, kestrane::testing::ModelTestServices::engine); }
