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

class DispatchTest : public ::testing::Test {
protected:
    DispatchTest()
    {
        model.setAutoSave(false);
        model.setSelectedIDs({nef});
        model.setSnapshots({{nef, sidecarOf(nef)}});
    }
    void TearDown() override
    {
        while (fakes.chooser->calls.pending() > 0)
            fakes.chooser->calls.answerNext(std::nullopt);
        while (fakes.sidecars->saves.pending() > 0)
            fakes.sidecars->saves.answerNext(WorkflowError::io("fin"));
        settle();
    }

    FakeLibrary fakes;
    LibraryModel model{fakes.services(), false};
};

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
    // What each action changes, observed on the model and the fakes; the operations of the
    // selection and the tabs are checked only for being reached where they have effects here.
    struct Effect {
        ActionID action;
        std::function<bool(const LibraryModel&, const FakeLibrary&)> happened;
    };
    auto markIs = [](SessionMark mark) {
        return [mark](const LibraryModel& m, const FakeLibrary&) { return m.markOf(nef) == mark; };
    };
    auto zoomIs = [](double zoom) {
        return [zoom](const LibraryModel& m, const FakeLibrary&) { return m.zoom() == zoom; };
    };
    auto nothing = [](const LibraryModel&, const FakeLibrary&) { return true; };
    const std::vector<Effect> effects = {
        {ActionID::next, nothing},
        {ActionID::previous, nothing},
        {ActionID::openFolder, nothing},
        {ActionID::reload, nothing},
        {ActionID::save, [](const LibraryModel&, const FakeLibrary& f) { return f.sidecars->saves.count() == 1; }},
        {ActionID::sheet, [](const LibraryModel& m, const FakeLibrary&) { return !m.showSheet(); }},
        {ActionID::preview, [](const LibraryModel& m, const FakeLibrary&) { return m.previewRequest() == 1; }},
        {ActionID::selectAll, nothing},
        {ActionID::copy, [](const LibraryModel&, const FakeLibrary& f) { return f.chooser->calls.count() == 1; }},
        {ActionID::move, [](const LibraryModel& m, const FakeLibrary&) { return m.folderError().has_value(); }},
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
    ASSERT_EQ(effects.size(), allActionIDs.size());
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const Effect& effect = effects[i];
        ASSERT_EQ(effect.action, allActionIDs[i]);
        const auto label = effect.action >= ActionID::labelNone && effect.action <= ActionID::labelPurple;
        const auto rating = effect.action >= ActionID::rating0 && effect.action <= ActionID::rating5;
        if (rating)
            model.setMarks({{nef, SessionMark{4, SessionLabel::blue}}});
        if (label)
            model.setMarks({{nef, SessionMark{2, SessionLabel::yellow}}});
        if (effect.action == ActionID::copy || effect.action == ActionID::save)
            model.setDirty(effect.action == ActionID::save ? PhotoTable<XMPPatch>{{nef, XMPPatch{1, std::nullopt}}}
                                                           : PhotoTable<XMPPatch>{});
        if (effect.action == ActionID::move)
            model.setDirty({{nef, XMPPatch{1, std::nullopt}}});
        if (effect.action == ActionID::zoomIn)
            model.setZoom(1.0);
        if (effect.action == ActionID::zoomOut)
            model.setZoom(1.5);

        model.run(effect.action);
        EXPECT_TRUE(waitUntil([&] { return effect.happened(model, fakes); }, 2000))
            << rawValue(effect.action).toStdString();
        if (effect.action == ActionID::copy)
            fakes.chooser->calls.answer(0, std::nullopt), settle();
        if (effect.action == ActionID::save) {
            fakes.sidecars->saves.answer(0, sidecarOf(nef, 1));
            ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); }));
        }
    }
}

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
    for (const bool cancelled : {false, true}) {
        model.setIsPreparing(!cancelled);
        model.setPreparationCancelled(cancelled);
        for (const ActionID action : allActionIDs)
            model.run(action);
        settle();
        EXPECT_TRUE(model.marks().empty());
        EXPECT_TRUE(model.showSheet());
        EXPECT_EQ(model.previewRequest(), 0);
        EXPECT_EQ(model.zoom(), 0.0);
        EXPECT_FALSE(model.focusEnabled());
        EXPECT_EQ(fakes.chooser->calls.count(), 0u);
    }
}

TEST_F(DispatchTest, ZoomStepsAreBoundedAtBothEnds)
{
    EXPECT_EQ(zoomSequence(model, ActionID::zoomIn, 6), (std::vector<double>{1.0, 1.5, 2.25, 3.375, 4.0, 4.0}));
    model.run(ActionID::fit);
    const std::vector<double> out = zoomSequence(model, ActionID::zoomOut, 6);
    const std::vector<double> expected = {0.5, 0.5 / 1.5, 0.5 / 1.5 / 1.5, 0.5 / 1.5 / 1.5 / 1.5, 0.1, 0.1};
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-12) << i;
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
