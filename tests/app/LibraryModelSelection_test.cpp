// Selection: plain, shift and command clicks, steps through the visible photos, select-all.
#include "AppTestSupport.h"
#include "LibraryFakes.h"

#include "library/LibraryModel.h"
#include "library/VisiblePhotosModel.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// Gives each test a fresh model with nine photos, ready and with the gate open. The fakes are
// declared before the model because its initializer uses them, and members are destroyed in
// reverse order, so they also outlive it.
struct LibraryModelSelectionFolder : ::testing::Test {
    FakeLibrary fakes;
    LibraryModel model{fakes.services(), false};
    QList<PhotoItem> photos = fakePhotos("/f", 9);

    void SetUp() override { ASSERT_TRUE(openReady(model, fakes, "/f", photos)); }

    // Both ends are included: range(3, 7) holds five photos and range(4, 4) just one.
    PhotoSet range(int from, int to) const
    {
        PhotoSet set;
        for (int i = from; i <= to; ++i)
            set.insert(photos[i].url);
        return set;
    }
};

} // namespace

TEST_F(LibraryModelSelectionFolder, StepsAreClampedToTheEnds)
{
    struct Case {
        std::optional<int> from; // nothing: no focused photo
        int step;
        int expected;
    };
    // Steps past an end stop there: 2 + 100 gives 8, the last photo. Without a focused photo the
    // result is as if the step began at photo 0, so +1 leads to 1 and -1 stays on 0.
    const std::vector<Case> cases = {
        {8, 1, 8}, {0, -1, 0}, {3, 2, 5}, {std::nullopt, 1, 1}, {std::nullopt, -1, 0}, {2, 100, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.from.value_or(-1) << " step " << c.step);
        model.select(c.from ? std::optional<PhotoID>(photos[*c.from].url) : std::nullopt);
        // Selects everything first, so that the collapse to one photo can be seen. The focus
        // stays, as the step from 3 to 5 shows.
        model.selectAll();
        model.move(c.step);
        EXPECT_EQ(model.selectedID(), photos[c.expected].url);
        EXPECT_EQ(model.selectedIDs(), PhotoSet{photos[c.expected].url}) << "the multi-selection collapses";
    }
}

TEST_F(LibraryModelSelectionFolder, ShiftExtendsFromTheAnchorAndCommandToggles)
{
    model.select(photos[3].url);
    model.selectClick(photos[7].url, clickShift);
    EXPECT_EQ(model.selectedIDs(), range(3, 7));
    EXPECT_EQ(model.selectedID(), photos[7].url);
    // Shift adds to the selection instead of replacing it: the anchor 3 and the click on 1 give 1
    // to 3, which joins the earlier 3 to 7.
    model.selectClick(photos[1].url, clickShift);
    EXPECT_EQ(model.selectedIDs(), range(1, 7)) << "the anchor stays on photo 3";

    model.selectClick(photos[5].url, clickCommand);
    PhotoSet expected = range(1, 7);
    expected.erase(photos[5].url);
    EXPECT_EQ(model.selectedIDs(), expected);
    EXPECT_EQ(model.selectedID(), photos[5].url) << "focused, though no longer selected";
    model.selectClick(photos[8].url, clickShift); // the anchor moved to photo 5
    // The toggle left 1 to 4, 6 and 7. Adding 5 to 8 brings back photo 5 and makes the selection 1
    // to 8.
    expected.merge(range(5, 8));
    EXPECT_EQ(model.selectedIDs(), expected);

    model.selectClick(photos[2].url, 0);
    EXPECT_EQ(model.selectedIDs(), range(2, 2));
    // Toggling the only selected photo leaves an empty selection, while the focus remains on it.
    model.selectClick(photos[2].url, clickCommand);
    EXPECT_TRUE(model.selectedIDs().empty());
    EXPECT_EQ(model.selectedID(), photos[2].url);
}

TEST_F(LibraryModelSelectionFolder, ShiftWithoutAVisibleAnchorFallsBack)
{
    model.select(std::nullopt);
    model.selectClick(photos[4].url, clickShift);
    EXPECT_EQ(model.selectedIDs(), range(4, 4)) << "no anchor: a plain click";

    model.select(photos[3].url);
    model.selectClick(photos[6].url, clickShift); // focus on 6, anchor still on 3
    // Photo 3 becomes red, so the filter for photos without a label hides it and also drops it
    // from the selection of 3 to 6.
    model.setMarks({{photos[3].url, SessionMark{0, SessionLabel::red}}});
    model.setLabelFilter(SessionLabel::none); // hides the anchor, keeps the focus
    ASSERT_EQ(model.selectedID(), photos[6].url);
    // With the anchor hidden there is no range to build. The command key still counts, so photo 8
    // is added to 4, 5 and 6.
    model.selectClick(photos[8].url, clickShift | clickCommand);
    PhotoSet expected = range(4, 6);
    expected.insert(photos[8].url);
    EXPECT_EQ(model.selectedIDs(), expected) << "falls back to the command-click";
    model.selectClick(photos[0].url, clickShift); // the anchor is photo 8 now
    EXPECT_EQ(model.selectedIDs().size(), 8u) << "0 to 8 except the hidden photo 3";
}

TEST_F(LibraryModelSelectionFolder, SelectAllTakesTheVisiblePhotosOnly)
{
    model.select(photos[2].url);
    model.selectAll();
    EXPECT_EQ(model.selectedIDs(), range(0, 8));
    // Hides photo 2, which had the focus, so the focus moves to the one match.
    model.setSearch("DSC_0004");
    model.selectAll();
    EXPECT_EQ(model.selectedIDs(), range(4, 4));
    EXPECT_EQ(model.selectedID(), photos[4].url);
}

TEST_F(LibraryModelSelectionFolder, SelectionChangesReachTheListModelRows)
{
    QSignalSpy rows(&model.visibleModel(), &QAbstractItemModel::dataChanged);
    model.select(photos[1].url);
    ASSERT_FALSE(rows.isEmpty());
    // Opening the folder focused the first photo, so row 0 must lose its selected role when row 1
    // gains it.
    const QModelIndex second = model.visibleModel().index(1);
    EXPECT_TRUE(model.visibleModel().data(second, VisiblePhotosModel::SelectedRole).toBool());
    EXPECT_TRUE(model.visibleModel().data(second, VisiblePhotosModel::FocusedRole).toBool());
    EXPECT_FALSE(model.visibleModel().data(model.visibleModel().index(0), VisiblePhotosModel::SelectedRole).toBool());
}

TEST_F(LibraryModelSelectionFolder, MoveDoesNothingWhileTheGateIsClosed)
{
    model.select(photos[2].url);
    // The new scan is never answered, so the gate stays closed for the rest of the test.
    model.reload();
    model.move(1);
    EXPECT_EQ(model.selectedID(), photos[2].url);
    model.select(photos[5].url); // selecting still works during a preparation
    EXPECT_EQ(model.selectedID(), photos[5].url);
}

int main(int argc, char** argv) { return kestrane::testing::runModelTests(argc, argv); }
