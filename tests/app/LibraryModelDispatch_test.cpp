// The dispatcher over all 28 actions, the preparation gate and the zoom steps.
#include "AppTestSupport.h"
#include "LibraryFakes.h"
#include "LibraryFakesExtra.h"

#include "library/LibraryModel.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

const PhotoID nef = "/photos/DSC_0001.NEF";
const PhotoID second = "/photos/DSC_0002.NEF";

// Every test starts from an open, prepared folder of three photos with the first one selected, and
// leaves no request to the fakes unanswered.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running on a model that never became
        // ready.
        ASSERT_TRUE(openReady(model, fakes, "/photos", photos));
        // With auto-save on, marks set by a test could ask for saves of their own and upset the
        // counts of save requests.
        model.setAutoSave(false);
        model.select(nef);
    }
    void TearDown() override
    {
        // The pending count is read again on each turn, so a request caused by an answer is
        // answered as well.
        while (fakes.chooser->calls.pending() > 0)
            fakes.chooser->calls.answerNext(std::nullopt);
        while (fakes.sidecars->saves.pending() > 0)
            fakes.sidecars->saves.answerNext(WorkflowError::io("fin"));
        // Previews are answered by position, so those a test has already dealt with are skipped.
        for (std::size_t i = 0; i < fakes.previews.loads.count(); ++i)
            if (!fakes.previews.loads.at(i).answered)
                fakes.previews.loads.answer(i, CancellationError{});
        // Runs while the model and the fakes still exist; the fixture's members are destroyed only
        // after TearDown.
        settle();
    }

    // Declared before the model, which is built from its services. Members are destroyed in
    // reverse order, so the fakes also outlive the model.
    FakeLibrary fakes;
    LibraryModel model{fakes.services(), false};
    const QList<PhotoItem> photos = {fakePhoto(nef), fakePhoto(second), fakePhoto("/photos/DSC_0003.NEF")};
};

// Runs the action `steps` times and records the zoom after each run; the starting zoom is not in
// the result.
std::vector<double> zoomSequence(LibraryModel& model, ActionID action, int steps)
{
    std::vector<double> zooms;
    for (int i = 0; i < steps; ++i) {
        model.run(action);
        zooms.push_back(model.zoom());
    }
    return zooms;
}

} // namespace

TEST_F(DispatchTest, EveryActionHasItsEffect)
{
    // Each action from the same start (the first photo alone selected, nothing pending), and
    // what it changes on the model or asks of the services.
    using Check = std::function<bool(const LibraryModel&, const FakeLibrary&)>;
    struct Effect {
        ActionID action;
        Check happened;
    };
    // The helpers capture by value because the returned check outlives the call that made it.
    auto markIs = [](SessionMark mark) -> Check {
        return [mark](const LibraryModel& m, const FakeLibrary&) { return m.markOf(nef) == mark; };
    };
    auto zoomIs = [](double zoom) -> Check {
        return [zoom](const LibraryModel& m, const FakeLibrary&) { return m.zoom() == zoom; };
    };
    // The count runs over the whole test, not per action: opening a folder makes the first chooser
    // call, copy the second and move the third.
    auto choosers = [](std::size_t n) -> Check {
        return [n](const LibraryModel&, const FakeLibrary& f) { return f.chooser->calls.count() == n; };
    };
    // The rows follow the order of allActionIDs, and some expectations depend on it. Reload
    // expects two indexers because the fixture's opening made the first. Ratings start from {4,
    // blue} and must keep the label; labels start from {2, yellow} and must keep the rating.
    const std::vector<Effect> effects = {
        {ActionID::next, [](const LibraryModel& m, const FakeLibrary&) { return m.selectedID() == second; }},
        {ActionID::previous, [](const LibraryModel& m, const FakeLibrary&) { return m.selectedID() == nef; }},
        {ActionID::openFolder, choosers(1)},
        {ActionID::reload, [](const LibraryModel&, const FakeLibrary& f) { return f.indexers.size() == 2; }},
        {ActionID::save, [](const LibraryModel&, const FakeLibrary& f) { return f.sidecars->saves.count() == 1; }},
        {ActionID::sheet, [](const LibraryModel& m, const FakeLibrary&) { return !m.showSheet(); }},
        {ActionID::preview, [](const LibraryModel& m, const FakeLibrary&) { return m.previewRequest() == 1; }},
        {ActionID::selectAll, [](const LibraryModel& m, const FakeLibrary&) { return m.selectedIDs().size() == 3; }},
        {ActionID::copy, choosers(2)},
        {ActionID::move, choosers(3)},
        {ActionID::clearMarks, markIs({0, SessionLabel::none})},
        {ActionID::rating0, markIs({0, SessionLabel::blue})},
        {ActionID::rating1, markIs({1, SessionLabel::blue})},
        {ActionID::rating2, markIs({2, SessionLabel::blue})},
        {ActionID::rating3, markIs({3, SessionLabel::blue})},
        {ActionID::rating4, markIs({4, SessionLabel::blue})},
        {ActionID::rating5, markIs({5, SessionLabel::blue})},
        {ActionID::labelNone, markIs({2, SessionLabel::none})},
        {ActionID::labelRed, markIs({2, SessionLabel::red})},
        {ActionID::labelYellow, markIs({2, SessionLabel::yellow})},
        {ActionID::labelGreen, markIs({2, SessionLabel::green})},
        {ActionID::labelBlue, markIs({2, SessionLabel::blue})},
        {ActionID::labelPurple, markIs({2, SessionLabel::purple})},
        {ActionID::focus, [](const LibraryModel& m, const FakeLibrary&) { return m.focusEnabled(); }},
        {ActionID::fit, zoomIs(0)},
        {ActionID::actual, zoomIs(1)},
        {ActionID::zoomIn, zoomIs(1.5)},
        {ActionID::zoomOut, zoomIs(1.0)},
    };
    // Together with the comparison of each row below, this makes the table cover every action: a
    // new one fails here until it gets a row.
    ASSERT_EQ(effects.size(), allActionIDs.size());
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const Effect& effect = effects[i];
        ASSERT_EQ(effect.action, allActionIDs[i]);
        const ActionID action = effect.action;
        // Going back needs a photo to go back to. From the first photo, the check for `previous`
        // would hold without anything happening.
        model.select(action == ActionID::previous ? second : nef);
        // The range test needs the label actions to stay together in the enum, from labelNone to
        // labelPurple.
        model.setMarks({{nef, action >= ActionID::labelNone && action <= ActionID::labelPurple
                                  ? SessionMark{2, SessionLabel::yellow}
                                  : SessionMark{4, SessionLabel::blue}}});
        // Only `save` starts with a pending patch; the empty table clears whatever an earlier
        // action left behind.
        model.setDirty(action == ActionID::save ? PhotoTable<XMPPatch>{{nef, XMPPatch{1, std::nullopt}}}
                                                : PhotoTable<XMPPatch>{});
        // Zooming in goes from 1.0 to 1.5 and zooming out from 1.5 to 1.0. Starting at 0.5 makes
        // both `fit` (0) and `actual` (1) a visible change.
        model.setZoom(action == ActionID::zoomIn ? 1.0 : action == ActionID::zoomOut ? 1.5 : 0.5);

        model.run(action);
        // Waits because an effect may arrive only once the event loop runs.
        EXPECT_TRUE(waitUntil([&] { return effect.happened(model, fakes); })) << rawValue(action).toStdString();

        // An empty answer is a cancelled chooser, so copy and move go no further and the next
        // action starts with nothing open.
        while (fakes.chooser->calls.pending() > 0)
            fakes.chooser->calls.answerNext(std::nullopt);
        // The new scan has to finish here: while the model is preparing, the gate would ignore the
        // actions that follow.
        if (action == ActionID::reload) {
            ASSERT_TRUE(answerEnumeration(fakes, photos)
                        && answerPreparation(fakes, [&] { return !model.isPreparing() && !model.isScanning(); }));
        }
        if (action == ActionID::save) {
            fakes.sidecars->saves.answer(0, sidecarOf(nef, 1));
            ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
        }
        settle();
    }
}

// The sheet starts shown and the focus view off, so two runs bring each back. The preview request
// is a counter and goes on to 2.
TEST_F(DispatchTest, TogglesAndTheCounterTwice)
{
    model.run(ActionID::sheet);
    model.run(ActionID::sheet);
    EXPECT_TRUE(model.showSheet());
    model.run(ActionID::focus);
    model.run(ActionID::focus);
    EXPECT_FALSE(model.focusEnabled());
    model.run(ActionID::preview);
    model.run(ActionID::preview);
    EXPECT_EQ(model.previewRequest(), 2);
}

TEST_F(DispatchTest, ClosedGateLetsOnlyOpeningAndReloadingThrough)
{
    // The gate is closed in two ways: first by a preparation still running, then by one that was
    // cancelled.
    for (const bool cancelled : {false, true}) {
        model.setIsPreparing(!cancelled);
        model.setPreparationCancelled(cancelled);
        // Counted afresh on each pass, since the second one finds the calls of the first.
        const std::size_t choosers = fakes.chooser->calls.count();
        const std::size_t scans = fakes.indexers.size();
        for (const ActionID action : allActionIDs)
            model.run(action);
        settle();
        EXPECT_EQ(model.markOf(nef), SessionMark{});
        EXPECT_EQ(model.selectedID(), std::optional<PhotoID>(nef));
        EXPECT_TRUE(model.showSheet());
        EXPECT_EQ(model.previewRequest(), 0);
        EXPECT_EQ(model.zoom(), 0.0);
        EXPECT_FALSE(model.focusEnabled());
        // Copy and move use the same chooser, so a single new call also shows that they were held
        // back.
        EXPECT_EQ(fakes.chooser->calls.count(), choosers + 1); // the folder chooser only
        EXPECT_EQ(fakes.indexers.size(), scans + 1);          // the reload
        // Cancelling the chooser and completing the reload leaves the model ready before the next
        // pass closes the gate in the other way.
        fakes.chooser->calls.answerNext(std::nullopt);
        ASSERT_TRUE(answerEnumeration(fakes, photos)
                    && answerPreparation(fakes, [&] { return !model.isPreparing() && !model.isScanning(); }));
    }
}

TEST_F(DispatchTest, ZoomStepsAreBoundedAtBothEnds)
{
    // From fit (0) the first step goes to 1.0, then each multiplies by 1.5 up to the limit: 3.375
    // would become 5.0625 and stops at 4.0. These values are exact in binary, so they can be
    // compared with ==.
    EXPECT_EQ(zoomSequence(model, ActionID::zoomIn, 6), (std::vector<double>{1.0, 1.5, 2.25, 3.375, 4.0, 4.0}));
    model.run(ActionID::fit);
    // From fit the first step out is 0.5, then each divides by 1.5: about 0.333, 0.222 and 0.148.
    // The next would be 0.099 and stops at 0.1.
    const std::vector<double> out = zoomSequence(model, ActionID::zoomOut, 6);
    const std::vector<double> expected = {0.5, 0.5 / 1.5, 0.5 / 1.5 / 1.5, 0.5 / 1.5 / 1.5 / 1.5, 0.1, 0.1};
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-12) << i;
    // A step that would cross a limit lands on it: 3.0 would give 4.5 and becomes 4.0, and below,
    // 0.12 would give 0.08 and becomes 0.1.
    model.setZoom(3.0);
    model.run(ActionID::zoomIn);
    EXPECT_EQ(model.zoom(), 4.0);
    model.setZoom(0.12);
    model.run(ActionID::zoomOut);
    EXPECT_EQ(model.zoom(), 0.1);
}

int main(int argc, char** argv)
{
    kestrane::testing::isolateSettings();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
