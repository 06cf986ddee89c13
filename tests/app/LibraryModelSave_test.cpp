// Save passes against a sidecar store whose answers the tests give in any order: coalescing,
// edits made during a pass, conflicts, failures, the guards, and the answer to a conflict.
#include "AppTestSupport.h"
#include "LibraryFakes.h"
#include "LibraryFakesExtra.h"

#include "library/LibraryModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// Drives save passes against a fake store that records each call and leaves it open until the test
// answers it. rate adds pending edits, saveCall waits for a numbered call and returns its photo
// and edit, answerWritten completes that call, and waitPassEnd waits for the model to stop saving.
// Calls are numbered from 0 through a whole test, so a follow-up pass continues the count. The
// fixture opens four photos and drops the snapshot of one, which therefore cannot be saved.
const PhotoID a = "/photos/A.NEF";
const PhotoID b = "/photos/B.NEF";
const PhotoID c = "/photos/C.NEF";
const PhotoID d = "/photos/D.NEF";

class SaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openReady(model, fakes, "/photos", {fakePhoto(a), fakePhoto(b), fakePhoto(c), fakePhoto(d)}));
        PhotoTable<XMPSnapshot> snapshots = model.snapshots();
        snapshots.erase(d); // its sidecar was never read
        model.setSnapshots(snapshots);
        ASSERT_EQ(fakes.sidecars->saves.count(), 0u); // every sidecar existed: the preparation wrote none
    }
    void TearDown() override
    {
        // No job may stay suspended on an unanswered save when the test ends.
        while (fakes.sidecars->saves.pending() > 0)
            fakes.sidecars->saves.answerNext(WorkflowError::io(QStringLiteral("fin")));
        // Gives the passes woken by these answers time to finish while the model and the fakes
        // still exist.
        settle();
    }

    void rate(const PhotoSet& photos, int rating)
    {
        // The rating goes to the selection, so this replaces whatever an earlier call had
        // selected.
        model.setSelectedIDs(photos);
        model.setRating(rating);
    }
    // The photo and edit of save call i, once it has been made.
    std::pair<PhotoID, XMPPatch> saveCall(std::size_t i)
    {
        // On a timeout the failure is recorded and an empty pair is returned, so that the call
        // list is not read past its end.
        EXPECT_TRUE(waitUntil([&] { return fakes.sidecars->saves.count() > i; })) << "save " << i;
        if (fakes.sidecars->saves.count() <= i)
            return {};
        // The first argument is the snapshot the save starts from, and its raw field names the
        // photo; the second is the edit to write.
        const auto& args = fakes.sidecars->saves.at(i).args;
        return {std::get<0>(args).raw, std::get<1>(args)};
    }
    void answerWritten(std::size_t i, int rating)
    {
        // Takes the photo from the call itself, so the answer fits whichever photo the pass chose,
        // and waits for the call if it has not come yet.
        fakes.sidecars->saves.answer(i, sidecarOf(saveCall(i).first, rating));
    }
    bool pending(const PhotoID& photo) const { return model.dirty().contains(photo); }
    // Returns at once if no pass has started, so tests first see a save call and answer it.
    void waitPassEnd() { ASSERT_TRUE(waitUntil([&] { return !model.isSaving(); })); }

    // Declared before the model, which is built from its services and is destroyed first.
    FakeLibrary fakes;
    LibraryModel model{fakes.services(), false};
};

} // namespace

TEST_F(SaveTest, QuickRatingsAreCoalescedIntoOnePassAfterTheQuietPeriod)
{
    QElapsedTimer sinceLast;
    for (int rating : {1, 2, 3}) {
        rate({a}, rating);
        // The clock restarts with each rating, so the check below measures from the third one
        // only.
        sinceLast.start();
        // Returns as soon as no events are left, at the latest after 100 ms; a delay that had
        // already run out could fire here.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    const auto [photo, edit] = saveCall(0);
    EXPECT_GE(sinceLast.elapsed(), 340);
    EXPECT_EQ(photo, a);
    // Ratings 1 and 2 were replaced before the pass began; the empty second field means that the
    // label is not touched.
    EXPECT_EQ(edit, (XMPPatch{3, std::nullopt}));
    answerWritten(0, 3);
    waitPassEnd();
    EXPECT_FALSE(pending(a));
    EXPECT_EQ(model.snapshots().at(a).rating, 3);
    EXPECT_EQ(model.metadataStatus(), "Guardado A.xmp • RAW intacto");
    settle();
    // A delay left over from the first two ratings would show up as a second call.
    EXPECT_EQ(fakes.sidecars->saves.count(), 1u);
}

TEST_F(SaveTest, AnEditChangedWhileAnotherPhotoIsWrittenIsWrittenInItsLatestForm)
{
    model.setAutoSave(false);
    rate({a, b}, 2);
    model.savePending();
    const PhotoID first = saveCall(0).first;
    // The order within a pass is not fixed, so the test adapts to the photo that came first.
    const PhotoID second = first == a ? b : a;
    rate({second}, 4); // while the first photo is being written
    answerWritten(0, 2);
    const auto [photo, edit] = saveCall(1);
    EXPECT_EQ(photo, second);
    // The edit is read when its turn comes, not when the pass starts: 4 is written although the
    // pass began with 2.
    EXPECT_EQ(edit, (XMPPatch{4, std::nullopt}));
    answerWritten(1, 4);
    waitPassEnd();
    EXPECT_TRUE(model.dirty().empty());
    EXPECT_EQ(model.snapshots().at(second).rating, 4);
    EXPECT_EQ(model.markOf(second).rating, 4);
}

TEST_F(SaveTest, AnEditChangedDuringItsOwnWriteStaysPendingAndTheNextPassWritesIt)
{
    rate({a}, 2);
    ASSERT_EQ(saveCall(0).first, a);
    rate({a}, 5);
    answerWritten(0, 2);
    waitPassEnd();
    // A finished write clears an edit only if it is still the one that was sent. Here 2 was
    // written while 5 was already pending, so 5 stays.
    EXPECT_EQ(model.dirty().at(a), (XMPPatch{5, std::nullopt}));
    EXPECT_EQ(model.snapshots().at(a).rating, 2); // the next pass must match what was written
    // Nobody asks for this pass: auto-save is on and picks up the edit that stayed behind.
    const auto [photo, edit] = saveCall(1);
    EXPECT_EQ(edit, (XMPPatch{5, std::nullopt}));
    EXPECT_EQ(std::get<0>(fakes.sidecars->saves.at(1).args).rating, 2);
    answerWritten(1, 5);
    waitPassEnd();
    EXPECT_TRUE(model.dirty().empty());
}

TEST_F(SaveTest, PhotosMarkedDuringAPassWaitForTheFollowUpPass)
{
    rate({a}, 1);
    saveCall(0);
    rate({c}, 3); // not part of the running pass
    answerWritten(0, 1);
    waitPassEnd();
    // Checked right after the first pass ends, before the follow-up's delay can run out.
    EXPECT_EQ(fakes.sidecars->saves.count(), 1u);
    EXPECT_TRUE(pending(c));
    EXPECT_EQ(saveCall(1).first, c); // the follow-up, after the delay
    answerWritten(1, 3);
    waitPassEnd();
    EXPECT_TRUE(model.dirty().empty());
}

TEST_F(SaveTest, AConflictInTheMiddleStopsThePassAndRaisesTheAlert)
{
    model.setAutoSave(false);
    rate({a, b, c}, 3);
    model.savePending();
    const PhotoID written = saveCall(0).first;
    answerWritten(0, 3);
    // The message names B.xmp whichever photo this is, since the model only has to pass the text
    // on.
    const PhotoID conflicting = saveCall(1).first;
    const QString message = QStringLiteral("B.xmp cambió fuera de Kestrane. Carga o combina antes de guardar.");
    fakes.sidecars->saves.answer(1, WorkflowError::conflict(message));
    waitPassEnd();

    EXPECT_FALSE(pending(written));
    EXPECT_TRUE(pending(conflicting));
    // Of three edits one was written, which leaves the conflicting one and the one after it.
    EXPECT_EQ(model.dirty().size(), 2u); // the photo not reached stays pending too
    EXPECT_EQ(model.conflictURL(), std::optional<PhotoID>(conflicting));
    EXPECT_EQ(model.metadataStatus(), message);
    EXPECT_FALSE(model.autoSave());
    // A conflict is reported through the alert and the status only; the banner is for the other
    // failures.
    EXPECT_FALSE(model.folderError());
    EXPECT_EQ(fakes.sidecars->saves.count(), 2u);

    model.savePending(); // refused while the alert is up
    settle();
    EXPECT_EQ(fakes.sidecars->saves.count(), 2u);
}

TEST_F(SaveTest, OtherFailuresGoToTheStatusAndTheBannerAndKeepTheEdit)
{
    rate({a}, 4);
    saveCall(0);
    fakes.sidecars->saves.answer(0, WorkflowError::io(QStringLiteral("El archivo XMP es de solo lectura")));
    waitPassEnd();
    EXPECT_TRUE(pending(a));
    // A failed write switches auto-save off, unlike a sidecar that could not be read, which leaves
    // it on.
    EXPECT_FALSE(model.autoSave());
    EXPECT_EQ(model.metadataStatus(), "El archivo XMP es de solo lectura");
    EXPECT_EQ(model.folderError(), std::optional<QString>("El archivo XMP es de solo lectura"));
}

TEST_F(SaveTest, AnUnconfirmedSaveWithOurBytesOnDiskKeepsTheEditButTheNextSaveMatchesThem)
{
    // The sidecar already holds the new bytes but the folder sync failed: the edit is not
    // confirmed, yet the next save must start from what is on disk, not take it for an outside edit.
    rate({a}, 4);
    saveCall(0);
    // Stands for what the disk holds after the unconfirmed write; it travels with the error so
    // that the model can adopt it as its snapshot.
    const XMPSnapshot onDisk = sidecarOf(a, 4);
    fakes.sidecars->saves.answer(
        0, Result<XMPSnapshot>::failedWithState(WorkflowError::io(QStringLiteral("El disco no confirmó el guardado del XMP.")),
                                                onDisk));
    waitPassEnd();
    EXPECT_TRUE(pending(a));
    EXPECT_EQ(model.snapshots().at(a), onDisk);
    EXPECT_EQ(model.metadataStatus(), "El disco no confirmó el guardado del XMP.");

    // Asked for explicitly, so the retry does not depend on auto-save.
    model.savePending();
    ASSERT_TRUE(waitUntil([&] { return fakes.sidecars->saves.count() > 1; }));
    EXPECT_EQ(std::get<0>(fakes.sidecars->saves.at(1).args), onDisk) << "the retry compares with our own bytes";
}

TEST_F(SaveTest, AHeldAutoSaveStartsNoPassUntilTheHoldEnds)
{
    // A quit alert runs its own event loop: the quiet period must not end behind it.
    rate({a}, 3);
    model.holdAutoSave(true);
    // 700 ms is well beyond the usual quiet period, so a delay that ignored the hold would have
    // fired by now.
    EXPECT_FALSE(waitUntil([&] { return fakes.sidecars->saves.count() > 0; }, 700));
    rate({b}, 2); // marks made meanwhile wait too
    EXPECT_FALSE(waitUntil([&] { return fakes.sidecars->saves.count() > 0; }, 500));
    model.holdAutoSave(false);
    const PhotoID first = saveCall(0).first;
    // Both edits waited, and either may come first. The call is left open for TearDown to answer.
    EXPECT_TRUE(first == a || first == b) << first;
}

TEST_F(SaveTest, APhotoWithoutSnapshotShowsItsWarningOrTheWaitingTextAndTheOthersAreSaved)
{
    // A photo whose sidecar could not be read (its warning says why) cannot be saved and leaves
    // auto-save on; one whose sidecar was not read yet switches it off until the user acts.
    const PhotoID fresh = d;
    struct Case {
        bool warned;
        QString status;
        bool autoSaveAfter;
    };
    // The order matters: the second case leaves auto-save off and no warning set, and the checks
    // after the loop build on that.
    for (const Case& c : {Case{true, QStringLiteral("XMP ambiguo"), true},
                          Case{false, QStringLiteral("Espera a que se cargue el XMP y vuelve a guardar."), false}}) {
        // Replaces the whole table, so the second case also removes the warning set by the first.
        model.setMetadataErrors(c.warned ? PhotoTable<QString>{{fresh, QStringLiteral("XMP ambiguo")}} : PhotoTable<QString>{});
        model.setAutoSave(true);
        rate({fresh}, 2);
        ASSERT_TRUE(waitUntil([&] { return model.metadataStatus() == c.status && !model.isSaving(); }))
            << model.metadataStatus().toStdString();
        settle();
        EXPECT_EQ(model.autoSave(), c.autoSaveAfter) << c.warned;
        EXPECT_TRUE(pending(fresh));
        EXPECT_EQ(model.editCannotBeSaved(fresh), c.warned);
    }
    // Without a snapshot there is nothing to compare the sidecar with, so neither case reaches the
    // store.
    EXPECT_EQ(fakes.sidecars->saves.count(), 0u);

    rate({a}, 1);
    // Auto-save is off since the second case, so the pass has to be requested.
    model.savePending();
    EXPECT_EQ(saveCall(0).first, a);
    answerWritten(0, 1);
    waitPassEnd();
    EXPECT_FALSE(pending(a));
    EXPECT_TRUE(pending(fresh));
    EXPECT_FALSE(model.autoSave());
}

TEST_F(SaveTest, AnEditThatCannotBeSavedNeverStopsThePassNorBringsItBack)
{
    model.setMetadataErrors({{d, QStringLiteral("El XMP debe ser XML UTF-8 sin DTD ni entidades")}});
    rate({d}, 4);
    rate({a}, 3);
    // The photo marked first has no snapshot and is passed over, so call 0 belongs to the other
    // one.
    ASSERT_EQ(saveCall(0).first, a);
    answerWritten(0, 3);
    waitPassEnd();
    EXPECT_FALSE(pending(a));
    EXPECT_TRUE(pending(d));
    EXPECT_TRUE(model.autoSave());
    EXPECT_EQ(model.unsavableEditCount(), 1);
    // The status ends on the photo that was written, whatever the table's order.
    EXPECT_EQ(model.metadataStatus(), "Guardado A.xmp • RAW intacto");
    // Watching the signal also catches a pass that finds nothing to write and so never calls the
    // store.
    QSignalSpy passes(&model, &LibraryModel::isSavingChanged);
    EXPECT_FALSE(waitUntil([&] { return passes.count() > 0; }, 700));
    EXPECT_EQ(fakes.sidecars->saves.count(), 1u);
}

TEST_F(SaveTest, NoPassWhileLoadingInConflictOrWithNothingPending)
{
    model.setAutoSave(false);
    model.savePending(); // nothing pending
    settle();
    // From here on an edit is pending, so only the guard under test can hold the pass back.
    rate({a}, 1);
    model.setMetadataLoading(true);
    model.savePending();
    settle();
    model.setMetadataLoading(false);
    // The conflict belongs to another photo than the edit: any open conflict blocks the whole
    // pass.
    model.setConflictURL(b);
    model.savePending();
    settle();
    EXPECT_EQ(fakes.sidecars->saves.count(), 0u);
    EXPECT_FALSE(model.isSaving());
}

TEST_F(SaveTest, SwitchingAutoSaveOnSavesAtOnceAndOffLeavesARunningDelayAlone)
{
    model.setAutoSave(false);
    rate({a}, 1);
    settle();
    EXPECT_EQ(fakes.sidecars->saves.count(), 0u);
    model.setAutoSave(true); // starts a pass at once, without the delay
    QElapsedTimer clock;
    clock.start();
    saveCall(0);
    // Below the 340 ms that the coalescing test requires of a delayed pass, so the two ways of
    // starting cannot be confused.
    EXPECT_LT(clock.elapsed(), 300);
    answerWritten(0, 1);
    waitPassEnd();

    rate({a}, 2); // the delay runs
    model.setAutoSave(false);
    // The call still arrives with auto-save off, because the delay had begun before the switch.
    EXPECT_EQ(saveCall(1).second, (XMPPatch{2, std::nullopt}));
    answerWritten(1, 2);
    waitPassEnd();
}

TEST_F(SaveTest, LoadingTheExternalSidecarDropsTheEditAndTakesItsMarks)
{
    struct Case {
        int rating;
        QString label;
        SessionMark mark;
    };
    // A rating of -1 becomes 0, label names match in any letter case, and a name with no session
    // colour, such as Magenta, becomes none.
    for (const Case& external : {Case{-1, "PURPLE", {0, SessionLabel::purple}}, Case{4, "Magenta", {4, SessionLabel::none}},
                                 Case{2, "green", {2, SessionLabel::green}}}) {
        rate({a}, 5);
        // Sets the conflict directly instead of provoking it with a refused save, so the store
        // sees no save call in this test.
        model.setConflictURL(a);
        model.resolveConflict(false);
        // The conflict is cleared at once, before the read it starts has been answered.
        EXPECT_FALSE(model.conflictURL());
        ASSERT_TRUE(waitUntil([&] { return fakes.sidecars->singleReads.pending() == 1; }));
        EXPECT_EQ(std::get<0>(fakes.sidecars->singleReads.last().args), a);
        fakes.sidecars->singleReads.answerNext(sidecarOf(a, external.rating, external.label));
        ASSERT_TRUE(waitUntil([&] { return !pending(a); }));
        EXPECT_EQ(model.markOf(a), external.mark) << external.label.toStdString();
        // The snapshot keeps the label as the file spells it, for instance PURPLE, although the
        // mark is the plain session colour.
        EXPECT_EQ(model.snapshots().at(a).label, external.label);
        EXPECT_EQ(model.metadataStatus(), "Se ha cargado el XMP externo");
    }
    EXPECT_EQ(fakes.sidecars->saves.count(), 0u);
}

TEST_F(SaveTest, CombiningSavesTheEditOverTheFreshSidecarWithAutoSaveStillOff)
{
    rate({a}, 5);
    saveCall(0);
    fakes.sidecars->saves.answer(0, WorkflowError::conflict(QStringLiteral("A.xmp cambió fuera de Kestrane.")));
    waitPassEnd();
    model.resolveConflict(true);
    ASSERT_TRUE(waitUntil([&] { return fakes.sidecars->singleReads.pending() == 1; }));
    XMPSnapshot outside = sidecarOf(a, 1, "Blue");
    // Differs from the fixture's snapshot in its bytes too, so the comparison below proves that
    // the save starts from the fresh read.
    outside.data = QByteArray("<x:xmpmeta>outside</x:xmpmeta>");
    fakes.sidecars->singleReads.answerNext(outside);
    // Only the rating of 5 is sent; the outside label Blue is not part of the edit.
    EXPECT_EQ(saveCall(1).second, (XMPPatch{5, std::nullopt}));
    EXPECT_EQ(std::get<0>(fakes.sidecars->saves.at(1).args), outside);
    answerWritten(1, 5);
    waitPassEnd();
    EXPECT_FALSE(pending(a));
    // The conflict switched auto-save off, and the combining pass neither needs it nor turns it
    // back on.
    EXPECT_FALSE(model.autoSave());
}

TEST_F(SaveTest, AFailedReadOfTheExternalSidecarKeepsTheEdit)
{
    rate({a}, 5);
    model.setAutoSave(false);
    settle();
    model.setConflictURL(a);
    model.resolveConflict(true);
    ASSERT_TRUE(waitUntil([&] { return fakes.sidecars->singleReads.pending() == 1; }));
    fakes.sidecars->singleReads.answerNext(WorkflowError::invalid(QStringLiteral("XMP ambiguo")));
    ASSERT_TRUE(waitUntil([&] { return model.folderError().has_value(); }));
    EXPECT_EQ(model.folderError(), std::optional<QString>("XMP ambiguo"));
    // The failed read costs nothing but the alert: the edit is still pending and can be saved
    // later.
    EXPECT_TRUE(pending(a));
    EXPECT_FALSE(model.conflictURL());
    EXPECT_FALSE(model.autoSave());
    model.resolveConflict(true); // nothing left to resolve
    settle();
    // The second answer found no conflict, so it started no further read.
    EXPECT_EQ(fakes.sidecars->singleReads.count(), 1u);
}

TEST_F(SaveTest, AModelDestroyedDuringAPassIsNotTouched)
{
    FakeLibrary own;
    auto model2 = std::make_unique<LibraryModel>(own.services(), false);
    // Setting a snapshot by hand is enough for a pass to write the photo; no folder has to be
    // opened.
    model2->setSnapshots({{a, sidecarOf(a)}});
    model2->setSelectedIDs({a});
    model2->setRating(3);
    model2->savePending();
    ASSERT_TRUE(waitUntil([&] { return own.sidecars->saves.count() == 1; }));
    // The store goes with the model: its unanswered future finishes without a result, and the
    // suspended pass wakes up to a model that is gone.
    model2.reset();
    // Gives the suspended pass time to wake up. There is nothing to compare afterwards: the test
    // passes if that wake-up leaves the destroyed model alone.
    settle();
}

int main(int argc, char** argv)
{
    kestrane::testing::isolateSettings();
    // Must exist for the whole run, since the model's delays and the event processing in the tests
    // depend on it.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
