// Marks and their pending XMP edits: clamping, NEF-only edits, how edits merge, the gate.
#include "AppTestSupport.h"
#include "LibraryFakes.h"
#include "LibraryFakesExtra.h"

#include "library/LibraryModel.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// The two photos differ in what a mark leads to: both take marks, but only the NEF gets an entry
// in the table of pending edits.
const PhotoID nef = "/photos/DSC_0001.NEF";
const PhotoID jpeg = "/photos/DSC_0002.jpg";

class MarksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openReady(model, fakes, "/photos", {fakePhoto(nef), fakePhoto(jpeg)}));
        model.setAutoSave(false); // no pass: these tests look at the tables only
        // Both photos are selected, so each mark operation applies to the pair and a test can
        // compare the NEF with the JPEG after a single call.
        model.setSelectedIDs({nef, jpeg});
    }
    // Gives an empty patch when the photo has no pending edit, so a missing entry looks like an
    // entry without fields. Where that difference matters the tests check the size of dirty() as
    // well.
    XMPPatch edit(const PhotoID& photo) const
    {
        const auto found = model.dirty().find(photo);
        return found == model.dirty().end() ? XMPPatch{} : found->second;
    }

    FakeLibrary fakes;
    LibraryModel model{fakes.services(), false};
};

} // namespace

TEST_F(MarksTest, RatingIsClampedAndOnlyTheNefGetsAnEdit)
{
    // 7 is cut to 5 before it is stored, so the mark and the edit agree. The label in the edit
    // stays std::nullopt because the user did not touch it.
    model.setRating(7);
    EXPECT_EQ(model.markOf(nef), (SessionMark{5, SessionLabel::none}));
    EXPECT_EQ(model.markOf(jpeg), (SessionMark{5, SessionLabel::none}));
    EXPECT_EQ(edit(nef), (XMPPatch{5, std::nullopt}));
    EXPECT_EQ(model.dirty().size(), 1u);

    model.setRating(-2);
    EXPECT_EQ(model.markOf(nef).rating, 0);
    EXPECT_EQ(model.markOf(jpeg).rating, 0);
    // A rating of 0 is a value in the edit, not the absence of one. The entry stays pending with 0
    // although the mark is back where it started.
    EXPECT_EQ(edit(nef), (XMPPatch{0, std::nullopt}));
}

TEST_F(MarksTest, EditsMergeTheFieldsTheUserChanged)
{
    struct Step {
        const char* what;
        std::function<void(LibraryModel&)> operation;
        SessionMark mark;
        XMPPatch edit;
    };
    // The steps run in sequence on one model and each expects what the earlier ones left, so their
    // order matters. Purple alone gives an edit without a rating; the rating of 3 then joins it as
    // {3, Purple}, and red replaces just the label.
    const std::vector<Step> steps = {
        {"label alone", [](LibraryModel& m) { m.setLabel(SessionLabel::purple); }, {0, SessionLabel::purple},
         {std::nullopt, QStringLiteral("Purple")}},
        {"rating keeps the label", [](LibraryModel& m) { m.setRating(3); }, {3, SessionLabel::purple},
         {3, QStringLiteral("Purple")}},
        {"label keeps the rating", [](LibraryModel& m) { m.setLabel(SessionLabel::red); }, {3, SessionLabel::red},
         {3, QStringLiteral("Red")}},
        {"no label is an empty text", [](LibraryModel& m) { m.setLabel(SessionLabel::none); },
         {3, SessionLabel::none}, {3, QString()}},
        {"label again", [](LibraryModel& m) { m.setLabel(SessionLabel::yellow); }, {3, SessionLabel::yellow},
         {3, QStringLiteral("Yellow")}},
        {"clear writes both fields", [](LibraryModel& m) { m.clearSelectedMarks(); }, {0, SessionLabel::none},
         {0, QString()}},
    };
    for (const Step& step : steps) {
        step.operation(model);
        EXPECT_EQ(model.markOf(nef), step.mark) << step.what;
        EXPECT_EQ(model.markOf(jpeg), step.mark) << step.what;
        EXPECT_EQ(edit(nef), step.edit) << step.what;
        // An empty label text belongs to the edit, while an absent label means a field that was
        // not changed. ASSERT ends the test here, as the later steps would build on a wrong state.
        ASSERT_TRUE(edit(nef).label.has_value() == step.edit.label.has_value()) << step.what;
    }
    EXPECT_EQ(model.dirty().size(), 1u);
}

TEST_F(MarksTest, LabelTextsOfEveryColour)
{
    model.setSelectedIDs({nef});
    // The last row expects a label that is present but empty. Qt compares a null and an empty
    // QString as equal, so "" also matches a QString().
    const std::vector<std::pair<SessionLabel, QString>> texts = {
        {SessionLabel::red, "Red"},   {SessionLabel::yellow, "Yellow"}, {SessionLabel::green, "Green"},
        {SessionLabel::blue, "Blue"}, {SessionLabel::purple, "Purple"}, {SessionLabel::none, ""}};
    for (const auto& [label, text] : texts) {
        model.setLabel(label);
        EXPECT_EQ(edit(nef).label, std::optional<QString>(text));
    }
}

TEST_F(MarksTest, EveryChangeRenewsTheEditVersionSoAPassCanTellItWasOvertaken)
{
    // Observed through a pass: a change during the write keeps the edit pending.
    model.setSnapshots({{nef, sidecarOf(nef)}});
    model.setRating(2);
    model.savePending();
    // Waits until the write has reached the fake, so that the next rating falls between the start
    // of the write and its answer. Comparing values could not reveal the change, since both
    // ratings are 2.
    ASSERT_TRUE(waitUntil([&] { return fakes.sidecars->saves.count() == 1; }));
    model.setRating(2); // the same value, still a new change
    fakes.sidecars->saves.answer(0, sidecarOf(nef, 2));
    ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
    EXPECT_EQ(edit(nef), (XMPPatch{2, std::nullopt}));
}

TEST_F(MarksTest, ClosedGateChangesNothingAndSchedulesNothing)
{
    // Automatic saving and a snapshot are in place, so a change that slipped through the gate
    // would have a way to reach the fake. That gives the final count of 0 its meaning.
    model.setAutoSave(true);
    model.setSnapshots({{nef, sidecarOf(nef)}});
    // Each round closes the gate with one flag alone: first preparing without cancelled, then
    // cancelled without preparing.
    for (const bool cancelled : {false, true}) {
        model.setIsPreparing(!cancelled);
        model.setPreparationCancelled(cancelled);
        model.setRating(4);
        model.setLabel(SessionLabel::green);
        model.clearSelectedMarks();
        EXPECT_EQ(model.markOf(nef), SessionMark{});
        EXPECT_EQ(model.markOf(jpeg), SessionMark{});
        EXPECT_TRUE(model.dirty().empty());
    }
    model.setIsPreparing(false);
    model.setPreparationCancelled(false);
    settle();
    EXPECT_EQ(fakes.sidecars->saves.count(), 0u);
}

TEST_F(MarksTest, EmptySelectionChangesNoMarkButStillRestartsTheDelay)
{
    model.setSnapshots({{nef, sidecarOf(nef)}});
    model.setMetadataLoading(true); // the pending edit waits: every pass returns at once
    model.setAutoSave(true);
    model.setRating(1);
    settle();
    model.setMetadataLoading(false);
    model.setSelectedIDs({});

    model.setRating(5); // nothing selected: no mark changes, but the delay starts again
    EXPECT_EQ(model.markOf(nef).rating, 1);
    EXPECT_EQ(model.markOf(jpeg).rating, 1);
    // The restarted delay leads to a pass that writes the edit left from before, with rating 1 and
    // not 5. The write is answered at the end so that no pass is still running when the fixture is
    // destroyed.
    ASSERT_TRUE(waitUntil([&] { return fakes.sidecars->saves.count() == 1; }));
    EXPECT_EQ(std::get<1>(fakes.sidecars->saves.at(0).args), (XMPPatch{1, std::nullopt}));
    fakes.sidecars->saves.answer(0, sidecarOf(nef, 1));
    ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
}

int main(int argc, char** argv)
{
    kestrane::testing::isolateSettings();
    // The application must exist before the tests run, because timers and queued calls need its
    // event dispatcher. It takes Qt's own arguments out of argv before GoogleTest reads the rest.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
