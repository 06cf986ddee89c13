// The large preview and its neighbours: which photos are prefetched in which order and at which
// size, stale loads dropped, failures, the gate and the zoom reload rule. The photos come from a
// scan of a fake folder, so these tests need the scan and the selection of the model.
#include "AppTestSupport.h"
#include "LibraryFakes.h"
#include "LibraryFakesExtra.h"

#include "library/LibraryModel.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <set>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

const PhotoID folder = "/photos";

// The image has a 3:2 shape, so 2560 gives 2560 x 1706. The photo size in the metadata is set
// apart from it, 6000 x 4000 by default, which lets a test show a preview smaller than its photo
// or, with 6000, one just as large.
SharedPreview previewOf(int longSide, std::int64_t photoWidth = 6000, std::int64_t photoHeight = 4000)
{
    PhotoMetadata metadata;
    metadata.width = photoWidth;
    metadata.height = photoHeight;
    return std::make_shared<PreviewResult>(QImage(longSide, longSide * 2 / 3, QImage::Format_RGB32), metadata, false);
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two-digit names P00 to P11 sort like their indices, so an index into photos also
        // serves as a position in the visible list.
        for (int i = 0; i < 12; ++i)
            photos.append(photoAt(folder / QStringLiteral("P%1.NEF").arg(i, 2, 10, QLatin1Char('0')).toStdString()));
        ASSERT_TRUE(openReady(model, fakes, folder, photos));
        ASSERT_EQ(model.visiblePhotos().size(), photos.size());
        answerLoads(); // whatever the opening asked for
    }
    // Leaves no request unanswered and lets the results be handled while the model and the fakes
    // still exist.
    void TearDown() override
    {
        answerLoads();
        settle();
    }
    // Settles first so that requests still on their way are recorded before the loops look for
    // them. Loads end as cancelled and show nothing, while prefetches succeed, so the model goes
    // on counting them as held. The second settle lets the model take in the answers.
    void answerLoads()
    {
        settle();
        for (std::size_t i = 0; i < fakes.previews.loads.count(); ++i)
            if (!fakes.previews.loads.at(i).answered)
                fakes.previews.loads.answer(i, CancellationError{});
        for (std::size_t i = 0; i < fakes.previews.prefetches.count(); ++i)
            if (!fakes.previews.prefetches.at(i).answered)
                fakes.previews.prefetches.answer(i, VoidResult());
        settle();
    }
    // Selects photo `index`, answers its load with a preview of `longSide` pixels and returns the
    // positions prefetched since the selection, in the order asked, with their dimension.
    std::vector<std::pair<int, int>> showAndPrefetched(int index, int longSide = 2560)
    {
        // The counts are taken before the selection, so requests from earlier steps are left out.
        // The load to answer is the newest one, and the prefetches are read once the preview is on
        // display.
        const std::size_t before = fakes.previews.prefetches.count();
        const std::size_t loadsBefore = fakes.previews.loads.count();
        model.select(photos.at(index).url);
        EXPECT_TRUE(waitUntil([&] { return fakes.previews.loads.count() > loadsBefore; }));
        fakes.previews.loads.answer(fakes.previews.loads.count() - 1, previewOf(longSide));
        EXPECT_TRUE(waitUntil([&] { return model.displayedID() == photos.at(index).url; }));
        std::vector<std::pair<int, int>> asked;
        for (std::size_t i = before; i < fakes.previews.prefetches.count(); ++i) {
            const auto& [item, dimension, stop] = fakes.previews.prefetches.at(i).args;
            asked.emplace_back(int(photos.indexOf(item)), dimension);
        }
        return asked;
    }
    // Positions of the prefetch requests whose job was not stopped.
    std::set<int> live()
    {
        std::set<int> positions;
        for (std::size_t i = 0; i < fakes.previews.prefetches.count(); ++i) {
            const auto& [item, dimension, stop] = fakes.previews.prefetches.at(i).args;
            if (!stop.stop_requested())
                positions.insert(int(photos.indexOf(item)));
        }
        return positions;
    }
    // Builds the expected list in the form showAndPrefetched returns, with one dimension for all
    // positions.
    std::vector<std::pair<int, int>> at(std::initializer_list<int> positions, int dimension = 2560)
    {
        std::vector<std::pair<int, int>> list;
        for (int p : positions)
            list.emplace_back(p, dimension);
        return list;
    }

    FakeLibrary fakes;
    LibraryModel model{fakes.services(), false};
    QList<PhotoItem> photos;
};

} // namespace

TEST_F(PreviewTest, PrefetchGoesAheadInTheDirectionOfTravel)
{
    showAndPrefetched(5);
    answerLoads();
    // 5 -> 6 wants 7, 8, 9, 10, 5, 4 (and 6 itself); only those not held yet are asked for.
    EXPECT_EQ(showAndPrefetched(6), at({10, 5}));
    // Four photos ahead and two behind, plus the one on display, stay live. 10 and 5 were asked
    // for in the order of the wanted list, with the others skipped.
    EXPECT_EQ(live(), (std::set<int>{4, 5, 6, 7, 8, 9, 10}));
    answerLoads();
    // 6 -> 5: the direction turns; 4, 3, 2, 1, 6, 7 are wanted.
    EXPECT_EQ(showAndPrefetched(5), at({3, 2, 1}));
    // After the turn 8, 9 and 10 are stopped, while 4, 6 and 7 are kept and not asked for again. 3
    // was no longer live above, so it is asked for here.
    EXPECT_EQ(live(), (std::set<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(PreviewTest, NothingWrapsAroundAtTheEnds)
{
    const auto last = showAndPrefetched(11);
    for (const auto& [position, dimension] : last)
        EXPECT_LT(position, 11);
    answerLoads();
    const auto first = showAndPrefetched(0);
    for (const auto& [position, dimension] : first)
        EXPECT_GT(position, 0);
}

TEST_F(PreviewTest, ZoomedPrefetchAsksForFewerLargerPreviewsAndStopsTheFitOnes)
{
    showAndPrefetched(5);
    answerLoads();
    showAndPrefetched(6);
    // Marks the border between the prefetches at fit size and those that follow the zoom. Both
    // loops below depend on it.
    const std::size_t held = fakes.previews.prefetches.count();
    model.setZoom(1); // a 2560 px preview of a 6000 px photo: reloads at 8192
    ASSERT_TRUE(waitUntil([&] { return fakes.previews.loads.pending() == 1; }));
    EXPECT_EQ(std::get<1>(fakes.previews.loads.last().args), 8192);
    // The prefetches at the new size are checked after the reloaded preview has arrived, hence the
    // wait for previewLoading to end.
    fakes.previews.loads.answer(fakes.previews.loads.count() - 1, previewOf(6000));
    ASSERT_TRUE(waitUntil([&] { return !model.previewLoading(); }));
    std::vector<std::pair<int, int>> zoomed;
    for (std::size_t i = held; i < fakes.previews.prefetches.count(); ++i) {
        const auto& [item, dimension, stop] = fakes.previews.prefetches.at(i).args;
        zoomed.emplace_back(int(photos.indexOf(item)), dimension);
    }
    // Zoomed, the model wants two photos ahead and one behind, still in the direction 5 to 6. 7, 8
    // and 5 were held at 2560, but that does not count for 8192, so they are asked for again.
    EXPECT_EQ(zoomed, at({7, 8, 5}, 8192));
    for (std::size_t i = 0; i < held; ++i)
        EXPECT_TRUE(std::get<2>(fakes.previews.prefetches.at(i).args).stop_requested()) << i;
}

TEST_F(PreviewTest, AStaleLoadIsDroppedAndTheLatestOneWins)
{
    model.select(photos.at(2).url);
    model.select(photos.at(3).url);
    // The two selections follow each other without a turn of the event loop, so the load of the
    // first may or may not have reached the fake. The test therefore accepts one or more and takes
    // the last one as current.
    ASSERT_TRUE(waitUntil([&] { return fakes.previews.loads.pending() >= 1; }));
    settle();
    const std::size_t latest = fakes.previews.loads.count() - 1;
    EXPECT_EQ(std::get<0>(fakes.previews.loads.at(latest).args).url, photos.at(3).url);
    fakes.previews.loads.answer(latest, previewOf(2560));
    // The older load answers after the newer one with an image of 100 pixels. A width of 2560 at
    // the end proves that the late result did not replace the preview.
    for (std::size_t i = 0; i < latest; ++i)
        if (!fakes.previews.loads.at(i).answered)
            fakes.previews.loads.answer(i, previewOf(100)); // arrives last
    settle();
    EXPECT_EQ(model.displayedID(), std::optional<PhotoID>(photos.at(3).url));
    EXPECT_EQ(model.preview()->image().width(), 2560);
    EXPECT_FALSE(model.previewLoading());
}

TEST_F(PreviewTest, AFailedLoadShowsItsMessageUntilTheNextLoad)
{
    model.select(photos.at(4).url);
    ASSERT_TRUE(waitUntil([&] { return fakes.previews.loads.pending() == 1; }));
    // The expected text comes from an equal error object, so the test does not depend on the
    // wording of the message.
    const QString message = BrowserError::unreadableImage("P04.NEF").errorDescription();
    fakes.previews.loads.answer(fakes.previews.loads.count() - 1, BrowserError::unreadableImage("P04.NEF"));
    ASSERT_TRUE(waitUntil([&] { return model.previewError().has_value(); }));
    EXPECT_EQ(model.previewError(), std::optional<QString>(message));
    EXPECT_FALSE(model.preview());
    EXPECT_FALSE(model.displayedID());
    model.select(photos.at(5).url);
    // Checked straight after the selection with no wait: the old message goes and the loading
    // state comes on within select() itself, before the new load has an answer.
    EXPECT_FALSE(model.previewError());
    EXPECT_TRUE(model.previewLoading());
}

TEST_F(PreviewTest, TheClosedGateOnlyInvalidatesTheRunningLoad)
{
    model.select(photos.at(4).url);
    ASSERT_TRUE(waitUntil([&] { return fakes.previews.loads.pending() == 1; }));
    model.setPreparationCancelled(true);
    model.select(photos.at(5).url); // the gated load renews the token only
    // The selection of photo 5 started no load, so the last one recorded is still that of photo 4.
    // Its answer arrives under an outdated token and must not be shown.
    fakes.previews.loads.answer(fakes.previews.loads.count() - 1, previewOf(2560));
    settle();
    EXPECT_NE(model.displayedID(), std::optional<PhotoID>(photos.at(4).url));
    model.setPreparationCancelled(false);
}

TEST_F(PreviewTest, ZoomReloadsOnlyWhenThePreviewHasFewerPixelsThanThePhoto)
{
    showAndPrefetched(3, 2560);
    answerLoads();
    const std::size_t loads = fakes.previews.loads.count();
    // The preview has 2560 of the photo's 6000 pixels, yet zoom 0 starts no reload. The case that
    // does reload is in the zoomed prefetch test.
    model.setZoom(0);
    settle();
    EXPECT_EQ(fakes.previews.loads.count(), loads);
    showAndPrefetched(4, 6000); // the preview is as large as the photo
    answerLoads();
    const std::size_t full = fakes.previews.loads.count();
    model.setZoom(2);
    settle();
    EXPECT_EQ(fakes.previews.loads.count(), full);
    // The zoom value changes even when no reload follows from it.
    EXPECT_EQ(model.zoom(), 2.0);
}

int main(int argc, char** argv)
{
    kestrane::testing::isolateSettings();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
