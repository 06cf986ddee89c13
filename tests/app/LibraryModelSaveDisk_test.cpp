// Marks typed into the real model reach the sidecars on disk through the real sidecar store, as
// another program reads them back; a photo gone from the disk since the scan ends as a save error
// and never as a sidecar at its old place.
#include "AppTestSupport.h"
#include "LibraryFakesExtra.h"
#include "LibrarySidecarCheck.h"
#include "TempFolder.h"
#include "XmpFixtures.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "previews/PreviewService.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {

// Runs the real LibraryModel over a temporary folder of small NEF files and judges the result by
// the XMP files left on disk. A test writes its photos first, then openFolder waits for the scan
// and the preparation, mark turns a selection into pending edits, and saveAll runs a pass and
// waits until nothing is pending. Sidecars are then read from the disk, not from the model's own
// state.
class SaveDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running.
        if (!haveExiftool())
            GTEST_SKIP() << "exiftool is not installed";
    }
    // Opens the folder through the real scan and preparation.
    void openFolder(std::size_t photos)
    {
        model.open(folder.path());
        ASSERT_TRUE(waitLong([&] { return model.folder() && !model.isScanning() && !model.isPreparing(); }, 20000));
        ASSERT_EQ(model.visiblePhotos().size(), photos);
    }
    void mark(const fs::path& photo, std::optional<int> rating, std::optional<SessionLabel> label)
    {
        model.setSelectedIDs({photo});
        // An empty optional leaves that mark as it was, while a rating of 0 is still sent: the
        // test is on the optional, not on its value.
        if (rating)
            model.setRating(*rating);
        if (label)
            model.setLabel(*label);
    }
    void saveAll()
    {
        model.savePending();
        // Both conditions are needed: an empty table alone does not show that the pass has ended.
        ASSERT_TRUE(waitLong([&] { return model.dirty().empty() && !model.isSaving(); }, 20000))
            << model.metadataStatus().toStdString();
    }

    // Members are destroyed in reverse order, so the model goes before the previews it was built
    // on, and the folder goes last.
    TempFolder folder;
    PreviewService previews{64 * 1024 * 1024, fs::path()};
    LibraryModel model{previews, false};
};

} // namespace

TEST_F(SaveDiskTest, RatingsAndLabelsReachTheSidecarsAsExiftoolReadsThem)
{
    const fs::path bare = writeSmallNef(folder / "DSC_0001.NEF", 1);
    const fs::path marked = writeSmallNef(folder / "DSC_0002.nef", 2);
    const XmpFixture& foreign = xmpFixtures().front();
    // Must be written before the folder is opened, so that the preparation finds a sidecar here
    // and the saves rewrite a foreign file.
    writeFile(folder / "DSC_0002.xmp", foreign.bytes);
    openFolder(2);
    model.setAutoSave(false);

    struct Round {
        std::optional<int> rating;
        std::optional<SessionLabel> label;
        int bareRating;
        QString bareLabel;
    };
    // An empty field must keep the value of the round before: the second round changes the rating
    // to 5 and still expects Red, the third changes only the label and still expects 5. The last
    // round clears both.
    for (const Round& round : {Round{3, SessionLabel::red, 3, "Red"}, Round{5, std::nullopt, 5, "Red"},
                               Round{std::nullopt, SessionLabel::purple, 5, "Purple"},
                               Round{0, SessionLabel::none, 0, ""}}) {
        mark(bare, round.rating, round.label);
        // The second photo gets a different rating, so mixed-up sidecars would show: 3 becomes 2,
        // 5 becomes 4, and 0 becomes 1 to stay in range.
        mark(marked, round.rating ? std::optional<int>(*round.rating == 0 ? 1 : *round.rating - 1) : std::nullopt,
             round.label);
        saveAll();
        const auto bareRead = exiftoolMarks(folder / "DSC_0001.xmp");
        ASSERT_TRUE(bareRead);
        EXPECT_EQ(bareRead->rating, std::optional<int>(round.bareRating));
        // A label missing from the sidecar counts as an empty one, which is what the last round
        // expects.
        EXPECT_EQ(bareRead->label.value_or(QString()), round.bareLabel);
        const auto markedRead = exiftoolMarks(folder / "DSC_0002.xmp");
        ASSERT_TRUE(markedRead);
        EXPECT_EQ(markedRead->rating, std::optional<int>(model.markOf(marked).rating));
        EXPECT_EQ(markedRead->label.value_or(QString()), round.bareLabel);
    }
    // The other program's fields are still there after four rewrites.
    const std::string bytes = readFile(folder / "DSC_0002.xmp");
    for (const std::string& kept : foreign.kept)
        EXPECT_NE(bytes.find(kept), std::string::npos) << kept;
    EXPECT_EQ(model.metadataStatus().left(8), "Guardado");
}

TEST_F(SaveDiskTest, APhotoGoneSinceTheScanEndsAsASaveErrorAndCreatesNoSidecar)
{
    const fs::path gone = writeSmallNef(folder / "DSC_0003.NEF", 3);
    const fs::path moved = writeSmallNef(folder / "DSC_0004.NEF", 4);
    openFolder(2);
    // The preparation created both sidecars; a save for a photo that left must not touch them.
    const std::string goneSidecar = readFile(folder / "DSC_0003.xmp");
    const std::string movedSidecar = readFile(folder / "DSC_0004.xmp");
    // Both photos leave only after the scan, so the model still lists them and accepts marks for
    // them.
    fs::remove(gone);
    fs::create_directory(folder / "elsewhere");
    fs::rename(moved, folder / "elsewhere" / "DSC_0004.NEF");

    model.setAutoSave(false);
    for (const fs::path& photo : {gone, moved}) {
        mark(photo, 4, std::nullopt);
        // The wait below ends on any folder error, so the one left by the first photo must be
        // cleared before the second pass.
        model.setFolderError(std::nullopt);
        model.savePending();
        // saveAll would time out here, because the failed edit stays in the pending table.
        ASSERT_TRUE(waitLong([&] { return model.folderError().has_value(); }, 20000));
        EXPECT_EQ(model.folderError(), std::optional<QString>("El archivo NEF no está disponible"));
        EXPECT_EQ(model.metadataStatus(), *model.folderError());
        EXPECT_TRUE(model.dirty().contains(photo)); // still pending: nothing was saved
        model.setSelectedIDs({});
        // The failed edit is taken out by hand, so that the second round's pass deals with the
        // moved photo alone.
        PhotoTable<XMPPatch> rest = model.dirty();
        rest.erase(photo);
        model.setDirty(rest);
    }
    EXPECT_EQ(readFile(folder / "DSC_0003.xmp"), goneSidecar);
    EXPECT_EQ(readFile(folder / "DSC_0004.xmp"), movedSidecar);
    EXPECT_FALSE(fs::exists(folder / "elsewhere" / "DSC_0004.xmp"));
    EXPECT_FALSE(model.autoSave());
}

int main(int argc, char** argv)
{
    kestrane::testing::isolateSettings();
    initializeEngine();
    // Qt takes its own arguments out of argc and argv first, and GoogleTest then parses what is
    // left.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
