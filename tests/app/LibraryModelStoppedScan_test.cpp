// A scan or preparation stopped by the user, on a real folder through the real engine: the folder
// stays locked (no filter, no mark from the sidecars read so far, no edit that could never be
// saved), and coming back to its tab reads it again instead of showing the half-read state.
#include "AppTestSupport.h"
#include "LibraryFakes.h"
#include "LibraryFakesExtra.h"

#include "JpegWriter.h"
#include "NefWriter.h"
#include "TempFolder.h"
#include "XmpFixtures.h"

#include "library/LibraryModel.h"
#include "platform/EngineSetup.h"
#include "records/Paths.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {

constexpr int nefCount = 60;
const SessionMark fourPurple{4, SessionLabel::purple};

// 60 NEFs whose sidecars all say 4 stars and purple, and enough other entries that the
// enumeration takes two batches.
void writeCard(const fs::path& folder)
{
    NefRecipe recipe;
    recipe.previewJpegs = {encodeJpeg(160, 120)};
    const std::string sidecar = xmpPacket(R"(xmp:Rating="4" xmp:Label="Purple")");
    for (int i = 0; i < nefCount; ++i) {
        const std::string base = "DSC_" + std::to_string(1000 + i);
        writeNef(folder / (base + ".NEF"), recipe);
        writeFile(folder / (base + ".xmp"), sidecar);
    }
    for (int i = 0; i < 300; ++i)
        writeFile(folder / ("note_" + std::to_string(i) + ".txt"), "x");
}

bool ready(const LibraryModel& model)
{
    return model.folder() && !model.isPreparing() && !model.isScanning();
}

enum class Stop { enumeration, preparation };

struct StopCase {
    const char* name;
    Stop when;
    void (LibraryModel::*how)();
    friend void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }
};

class StoppedScanTest : public ::testing::TestWithParam<StopCase> {
protected:
    // Opens the card and stops its scan at the case's moment, as the user's click would land
    // between two steps of the job.
    void openAndStop()
    {
        const StopCase& c = GetParam();
        bool stopped = false;
        const auto stopOnce = [&](bool now) {
            if (!now || stopped)
                return;
            stopped = true;
            (model.*c.how)();
        };
        const auto byBatch = QObject::connect(&model, &LibraryModel::preparationStatusChanged, [&] {
            stopOnce(c.when == Stop::enumeration && model.preparationStatus().startsWith("Leyendo archivos: "));
        });
        const auto byChunk = QObject::connect(&model, &LibraryModel::preparationDoneChanged, [&] {
            stopOnce(c.when == Stop::preparation && model.preparationDone() == 24);
        });
        model.open(card.path());
        ASSERT_TRUE(waitLong([&] { return stopped; }, 30000));
        QObject::disconnect(byBatch);
        QObject::disconnect(byChunk);
        settle();
    }
    PhotoID nef(int i) const { return standardizedPath(card / ("DSC_" + std::to_string(1000 + i) + ".NEF")); }

    TempFolder card;
    TempFolder other;
    FakePreviews previews; // the large preview is not looked at here
    LibraryModel model{realLibraryServices(previews), false};
};

} // namespace

TEST_P(StoppedScanTest, TheFolderStaysLockedAndIsReadAgainWhenItsTabComesBack)
{
    writeCard(card.path());
    writeFile(other / "IMG_0001.jpg", encodeJpeg(64, 48));
    ASSERT_NO_FATAL_FAILURE(openAndStop());
    ASSERT_FALSE(model.isPreparing());
    EXPECT_TRUE(model.preparationCancelled()) << "the photo area shows the stopped state";

    // Nothing is taken from the sidecars read so far: no list, no filter, no mark of a photo whose
    // sidecar was never read, and so no edit that could not be saved.
    model.setMinimumRating(4);
    EXPECT_EQ(model.visibleCount(), 0);
    const PhotoID unread = nef(nefCount - 1);
    model.setSelectedIDs({unread});
    model.setRating(2);
    EXPECT_EQ(model.markOf(unread), SessionMark{});
    EXPECT_TRUE(model.dirty().empty());
    settle();
    EXPECT_TRUE(model.autoSave());

    model.open(other.path());
    ASSERT_TRUE(waitLong([&] { return ready(model); }, 30000));
    model.open(card.path());
    EXPECT_TRUE(model.isPreparing()) << "a stopped folder is never shown from memory as complete";
    ASSERT_TRUE(waitLong([&] { return ready(model); }, 30000));
    EXPECT_FALSE(model.preparationCancelled());
    EXPECT_EQ(model.status(), QString::number(nefCount) + " fotos • RAW sin modificar");
    EXPECT_EQ(model.minimumRating(), 4) << "the filter left on the tab comes back";
    EXPECT_EQ(model.visibleCount(), nefCount) << "every photo is read before the filter counts";
    for (int i = 0; i < nefCount; ++i)
        EXPECT_EQ(model.markOf(nef(i)), fourPurple) << i;

    model.closeTab(card.path());
    ASSERT_TRUE(waitLong([&] { return model.tabs().size() == 1; }, 5000)) << "the tab closes";
    EXPECT_TRUE(model.autoSave());
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedScanTest,
    ::testing::Values(StopCase{"DetenerWhileListing", Stop::enumeration, &LibraryModel::cancelScan},
                      StopCase{"DetenerWhilePreparing", Stop::preparation, &LibraryModel::cancelScan},
                      StopCase{"CancelarWhilePreparing", Stop::preparation, &LibraryModel::cancelPreparation}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

int main(int argc, char** argv) { return kestrane::testing::runModelTests(argc, argv, kestrane::testing::ModelTestServices::engine); }
