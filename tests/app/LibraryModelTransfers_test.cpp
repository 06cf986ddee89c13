// Copy and move: the guards, the destination chooser, planning, confirmation, the status texts
// and overlapping attempts, against a file workflow and a chooser answered by the tests.
#include "AppTestSupport.h"
#include "LibraryFakes.h"
#include "LibraryFakesExtra.h"

#include "library/LibraryModel.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

const PhotoID photo = "/photos/DSC_0001.NEF";
const PhotoID destination = "/backup";
const QString busyText = QStringLiteral("Espera a que termine la operación de archivos.");
const QString saveFirst = QStringLiteral("Guarda los cambios XMP pendientes antes de copiar o mover fotos.");

// Each plan gets a fresh id, so comparing two plans tells apart even those with the same kind and
// items. The items are identical copies; their number is the part a test can vary.
TransferPlan planOf(TransferKind kind, int items = 2)
{
    TransferPlan plan;
    plan.id = QUuid::createUuid();
    plan.kind = kind;
    plan.destination = destination;
    for (int i = 0; i < items; ++i)
        plan.items.push_back(TransferItem{photo, destination / photo.filename(), std::string(64, 'a'), 100});
    return plan;
}

class TransferTest : public ::testing::Test {
protected:
    // Leaves a scanned folder with its one photo selected, because a transfer is refused while the
    // model is preparing or nothing is selected.
    void SetUp() override
    {
        ASSERT_TRUE(openReady(model, fakes, "/photos", {fakePhoto(photo)}));
        model.setSelectedIDs({photo});
    }
    // Answers whatever a test left open, so that no call is still waiting when the model and the
    // fakes are destroyed. The chooser goes first and is cancelled, since a chosen destination
    // could start another plan. The later answers are failures, which start no rescan.
    void TearDown() override
    {
        while (fakes.chooser->calls.pending() > 0)
            fakes.chooser->calls.answerNext(std::nullopt);
        while (fakes.transfers->plans.pending() > 0)
            fakes.transfers->plans.answerNext(WorkflowError::invalid("fin"));
        while (fakes.transfers->executions.pending() > 0)
            fakes.transfers->executions.answerNext(WorkflowError::invalid("fin"));
        while (fakes.sidecars->saves.pending() > 0)
            fakes.sidecars->saves.answerNext(WorkflowError::io("fin"));
        // Lets the model take these answers while it and the fakes still exist.
        settle();
    }

    bool chooserOpened(std::size_t count = 1)
    {
        // Counts all chooser calls since the start of the test, answered ones included.
        return waitUntil([&] { return fakes.chooser->calls.count() >= count; });
    }
    // Chooses the destination in chooser call i and waits for the planning call.
    void chooseDestination(std::size_t i = 0, std::size_t plansBefore = 0)
    {
        // Calls are numbered from zero, so call i exists once i + 1 have been made.
        ASSERT_TRUE(chooserOpened(i + 1));
        fakes.chooser->calls.answer(i, destination);
        // Waits for a planning call beyond those already counted. With one earlier plan, the
        // second call ends the wait.
        ASSERT_TRUE(waitUntil([&] { return fakes.transfers->plans.count() > plansBefore; }));
    }
    void planned(TransferKind kind, int items = 2)
    {
        // The counts before the request are the indexes of the calls it is about to make. After
        // one chooser and no plan, for example, the new chooser is call 1 and the new plan is call
        // 0.
        const std::size_t choosers = fakes.chooser->calls.count();
        const std::size_t plans = fakes.transfers->plans.count();
        model.chooseTransfer(kind);
        chooseDestination(choosers, plans);
        fakes.transfers->plans.answer(plans, planOf(kind, items));
        ASSERT_TRUE(waitUntil([&] { return model.transferPlan().has_value(); }));
    }

    // The fakes are declared before the model because its initialiser uses them. Members are
    // destroyed in reverse order, so the model also goes first.
    FakeLibrary fakes;
    LibraryModel model{fakes.services(), false};
};

} // namespace

// Follows one request through its stages: the chooser is open and the model is not busy, the plan
// is being made and it is busy, the plan waits for confirmation and it is free again.
TEST_F(TransferTest, TheChooserIsApplicationModalAndThePlanAwaitsConfirmation)
{
    QSignalSpy busy(&model, &LibraryModel::transferBusyChanged);
    model.chooseTransfer(TransferKind::move);
    ASSERT_TRUE(chooserOpened());
    const FolderChoice& choice = std::get<0>(fakes.chooser->calls.at(0).args);
    EXPECT_EQ(choice.title, "Elegir destino");
    EXPECT_EQ(choice.message, "A continuación, revisa las fotos y sus archivos asociados antes de confirmar.");
    EXPECT_TRUE(choice.applicationModal);
    EXPECT_FALSE(model.transferBusy()); // the chooser alone is no transfer

    fakes.chooser->calls.answer(0, destination);
    ASSERT_TRUE(waitUntil([&] { return fakes.transfers->plans.count() == 1; }));
    EXPECT_TRUE(model.transferBusy());
    // The recorded arguments show that the plan is asked for the selected photos, the chosen
    // folder and the kind given at the start.
    const auto& [photos, folder, kind] = fakes.transfers->plans.at(0).args;
    EXPECT_EQ(photos, std::vector<PhotoID>{photo});
    EXPECT_EQ(folder, destination);
    EXPECT_EQ(kind, TransferKind::move);
    const TransferPlan plan = planOf(TransferKind::move);
    fakes.transfers->plans.answer(0, plan);
    ASSERT_TRUE(waitUntil([&] { return model.transferPlan().has_value(); }));
    EXPECT_EQ(*model.transferPlan(), plan);
    EXPECT_FALSE(model.transferBusy());
}

// Which files a plan carries is known only once it is made: until then no mark changes a sidecar
// it may be reading.
TEST_F(TransferTest, MarksWaitWhileAPlanIsMade)
{
    model.chooseTransfer(TransferKind::move);
    chooseDestination();
    model.setRating(4);
    EXPECT_EQ(model.folderError(), std::optional(busyText));
    EXPECT_EQ(model.markOf(photo), SessionMark{});
    EXPECT_TRUE(model.dirty().empty());
    // A failed plan has to release the marks just as a finished one would. The same rating is then
    // accepted without any other change.
    fakes.transfers->plans.answer(0, WorkflowError::invalid("no"));
    ASSERT_TRUE(waitUntil([&] { return !model.transferBusy(); }));
    model.setRating(4);
    EXPECT_EQ(model.markOf(photo).rating, 4);
}

TEST_F(TransferTest, StatusTextsOfCopyAndMove)
{
    struct Case {
        TransferKind kind;
        TransferReceipt receipt;
        QString status;
    };
    // The large count pins that the number is written without a thousands separator. The copy
    // texts end in a space because the sentence about recovery copies would follow it, and these
    // receipts name none.
    const std::vector<Case> cases = {
        {TransferKind::copy, {2, {}}, "Copiados 2 archivos. "},
        {TransferKind::copy, {12345, {}}, "Copiados 12345 archivos. "},
        {TransferKind::move, {3, {"/photos/.kestrane-move-recovery/X"}},
         "Movidos 3 archivos. Copias de recuperación conservadas en .kestrane-move-recovery."},
    };
    std::size_t executed = 0;
    for (const Case& c : cases) {
        planned(c.kind);
        const TransferPlan plan = *model.transferPlan();
        model.confirmTransfer();
        // Confirming takes the plan away at once, before the execution is even asked for, so a
        // second confirmation has nothing to run.
        EXPECT_FALSE(model.transferPlan());
        EXPECT_TRUE(model.transferBusy());
        ASSERT_TRUE(waitUntil([&] { return fakes.transfers->executions.count() == executed + 1; }));
        EXPECT_EQ(std::get<0>(fakes.transfers->executions.at(executed).args), plan);
        // Counted before the answer, since a successful receipt is what starts the new scan.
        const std::size_t scans = fakes.indexers.size();
        fakes.transfers->executions.answer(executed++, c.receipt);
        ASSERT_TRUE(waitUntil([&] { return !model.transferBusy(); }));
        EXPECT_EQ(model.metadataStatus(), c.status);
        // The folder is read again: answer that scan before the next transfer.
        EXPECT_EQ(fakes.indexers.size(), scans + 1);
        // The next round can open its chooser only when the folder is no longer being prepared, so
        // both halves of the scan are answered first.
        ASSERT_TRUE(answerEnumeration(fakes, {fakePhoto(photo)}));
        ASSERT_TRUE(answerPreparation(fakes, [&] { return !model.isPreparing() && !model.isScanning(); }));
        // Selected again so that the next round does not depend on what the new scan did to the
        // selection.
        model.setSelectedIDs({photo});
    }
}

TEST_F(TransferTest, PendingEditsRefuseWithAMessageAndOtherGuardsSilently)
{
    model.setDirty({{photo, XMPPatch{3, std::nullopt}}});
    model.chooseTransfer(TransferKind::copy);
    EXPECT_EQ(model.folderError(), std::optional<QString>(saveFirst));
    // Both the edits and the message have to go, or each guard below would be hidden behind this
    // refusal.
    model.setDirty({});
    model.setFolderError(std::nullopt);

    // Each entry switches one obstacle on and off again. For the selection, on means empty, and
    // off puts the photo back.
    const std::vector<std::pair<const char*, std::function<void(LibraryModel&, bool)>>> guards = {
        {"preparing", [](LibraryModel& m, bool on) { m.setIsPreparing(on); }},
        {"preparation cancelled", [](LibraryModel& m, bool on) { m.setPreparationCancelled(on); }},
        {"nothing selected", [](LibraryModel& m, bool on) { m.setSelectedIDs(on ? PhotoSet{} : PhotoSet{photo}); }},
        {"saving", [](LibraryModel& m, bool on) { m.setIsSaving(on); }},
    };
    for (const auto& [what, set] : guards) {
        set(model, true);
        model.chooseTransfer(TransferKind::move);
        // Gives a chooser that opens late time to appear before the test expects none.
        settle();
        set(model, false);
        EXPECT_EQ(fakes.chooser->calls.count(), 0u) << what;
        EXPECT_FALSE(model.folderError()) << what;
    }
}

// Two ways for an attempt to end early. A cancelled chooser says nothing and never reaches
// planning; a failed plan hands its own message to the user.
TEST_F(TransferTest, ACancelledChooserAndAFailedPlanLeaveNoPlanAndNoBusyFlag)
{
    model.chooseTransfer(TransferKind::copy);
    ASSERT_TRUE(chooserOpened());
    fakes.chooser->calls.answer(0, std::nullopt);
    settle();
    EXPECT_FALSE(model.transferBusy());
    EXPECT_EQ(fakes.transfers->plans.count(), 0u);

    model.chooseTransfer(TransferKind::copy);
    // This is chooser call 1 but plan call 0, because the cancelled attempt made no plan.
    chooseDestination(1);
    const QString refusal = QStringLiteral("Ya existe DSC_0001.NEF en el destino");
    fakes.transfers->plans.answer(0, WorkflowError::invalid(refusal));
    ASSERT_TRUE(waitUntil([&] { return !model.transferBusy(); }));
    EXPECT_FALSE(model.transferPlan());
    EXPECT_EQ(model.folderError(), std::optional<QString>(refusal));
}

TEST_F(TransferTest, AFailedExecutionKeepsTheStatusAndShowsTheMessage)
{
    planned(TransferKind::move);
    model.confirmTransfer();
    ASSERT_TRUE(waitUntil([&] { return fakes.transfers->executions.count() == 1; }));
    // Taken before the failure, so that an unchanged number shows that no rescan followed.
    const std::size_t scans = fakes.indexers.size();
    fakes.transfers->executions.answer(0, WorkflowError::io(QStringLiteral("No se pudo copiar")));
    ASSERT_TRUE(waitUntil([&] { return !model.transferBusy(); }));
    EXPECT_EQ(fakes.indexers.size(), scans); // the folder is not read again
    EXPECT_EQ(model.folderError(), std::optional<QString>("No se pudo copiar"));
    EXPECT_EQ(model.metadataStatus(), LibraryModel::initialMetadataStatus);

    model.confirmTransfer(); // no plan: nothing happens
    settle();
    EXPECT_EQ(fakes.transfers->executions.count(), 1u);
}

// Plan A waits, then runs, while attempt B has its chooser open. B's answer arrives during the
// move and must be dropped without touching the busy flag, which belongs to A until A's execution
// is answered.
TEST_F(TransferTest, OverlappingAttemptsNeverClearTheBusyFlagOfARunningMove)
{
    planned(TransferKind::move); // plan A awaits confirmation
    model.chooseTransfer(TransferKind::copy);
    ASSERT_TRUE(chooserOpened(2));
    model.chooseTransfer(TransferKind::copy); // a second chooser is never opened
    settle();
    EXPECT_EQ(fakes.chooser->calls.count(), 2u);

    model.confirmTransfer(); // A starts moving files
    ASSERT_TRUE(waitUntil([&] { return fakes.transfers->executions.count() == 1; }));
    fakes.chooser->calls.answer(1, destination); // B's chooser closes in the middle of the move
    settle();
    EXPECT_EQ(fakes.transfers->plans.count(), 1u); // refused: a transfer is running
    EXPECT_TRUE(model.transferBusy());

    // During a running move the request is refused before a chooser opens; B differed in that its
    // chooser was already open.
    model.chooseTransfer(TransferKind::copy);
    settle();
    EXPECT_EQ(fakes.chooser->calls.count(), 2u);
    fakes.transfers->executions.answer(0, TransferReceipt{2, {"/photos/.kestrane-move-recovery/A"}});
    ASSERT_TRUE(waitUntil([&] { return !model.transferBusy(); }));
    // The finished move has started a scan, which is answered here so that it is not left waiting.
    ASSERT_TRUE(answerEnumeration(fakes, {fakePhoto(photo)}));
}

// State can change while the user decides, so the guards must hold at three moments: at the
// request, when the chooser closes and at the confirmation. The first half adds an edit during the
// chooser, the second starts a save while the plan waits.
TEST_F(TransferTest, GuardsAreTestedAgainWhenTheChooserClosesAndAtConfirmation)
{
    model.chooseTransfer(TransferKind::copy);
    ASSERT_TRUE(chooserOpened());
    model.setDirty({{photo, XMPPatch{1, std::nullopt}}}); // rated while the chooser was open
    fakes.chooser->calls.answer(0, destination);
    settle();
    EXPECT_EQ(fakes.transfers->plans.count(), 0u);
    EXPECT_EQ(model.folderError(), std::optional<QString>(saveFirst));
    EXPECT_FALSE(model.transferBusy());
    model.setDirty({});
    model.setFolderError(std::nullopt);

    planned(TransferKind::move);
    model.setIsSaving(true); // a save began while the plan waited
    model.confirmTransfer();
    settle();
    EXPECT_EQ(fakes.transfers->executions.count(), 0u);
    // A refused confirmation also uses up the plan, so the user has to choose the transfer again.
    EXPECT_FALSE(model.transferPlan());
    EXPECT_FALSE(model.transferBusy());
    model.setIsSaving(false);
}

int main(int argc, char** argv)
{
    kestrane::testing::isolateSettings();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
