// The scan job against fakes: flags and texts at each moment, chunks, marks and sidecars from the
// store, stale and cancelled jobs, and folders that are missing or go away.
#include "AppTestSupport.h"
#include "LibraryFakes.h"

#include "library/LibraryModel.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrane;
using namespace kestrane::app;
using namespace kestrane::testing;

namespace {

// Bundles the model's four state flags so that one EXPECT_EQ checks them together. A test that
// looked at one flag alone could miss another that was left on or cleared too early.
struct Flags {
    bool preparing, scanning, loading, cancelled;
    bool operator==(const Flags&) const = default;
};
// The values are matched to the fields by position. As all four are bool, a swapped pair would
// still compile, so this order must follow the declaration in Flags.
Flags flagsOf(const LibraryModel& model)
{
    return {model.isPreparing(), model.isScanning(), model.metadataLoading(), model.preparationCancelled()};
}
// The loading flag is up for the whole job, from open() through the enumeration to the last chunk,
// so running fits both phases. failed is the end state of a missing folder as well as of a stop by
// the user: nothing runs, but the folder did not become ready.
constexpr Flags running{true, true, true, false};
constexpr Flags idle{false, false, false, false};
constexpr Flags failed{false, false, false, true};

} // namespace

// Walks one scan from open() to ready and stops at each phase by holding back the fake's answer.
// The job cannot move on until the test answers, so the texts and flags can be read without a
// race.
TEST(LibraryModelScan, FiftyPhotosAreEnumeratedThenPreparedInChunksOf24)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    const QList<PhotoItem> photos = fakePhotos("/f/a", 50);
    QSignalSpy photosPublished(&model, &LibraryModel::photosChanged);

    // The checks right after this call run before any event loop turn, so open() itself has to
    // raise the flags and set the first text.
    model.open("/f/a");
    EXPECT_EQ(flagsOf(model), running);
    EXPECT_EQ(model.preparationStatus(), "Leyendo archivos…");
    // count() includes calls already answered, which is why it goes from 1 to 2 below, while
    // pending(), used in other tests, counts only the open ones.
    ASSERT_TRUE(waitUntil([&] { return fakes.indexers.back()->batches.count() == 1; }));
    // Drops what open() may have published, so that the zero expected below speaks only of the
    // partial batch.
    photosPublished.clear();
    // A snapshot whose second value is false makes the model ask for another batch. Snapshots are
    // cumulative: this one holds 2 photos and the next holds all 50, and the model ends with 50,
    // not 52.
    fakes.indexers.back()->batches.answer(0, ScanSnapshot{photos.mid(0, 2), false, 0});
    ASSERT_TRUE(waitUntil([&] { return fakes.indexers.back()->batches.count() == 2; }));
    EXPECT_EQ(model.preparationStatus(), "Leyendo archivos: 2…");
    EXPECT_EQ(photosPublished.count(), 0) << "the list is published once, at the end of the enumeration";
    fakes.indexers.back()->batches.answer(1, ScanSnapshot{photos, true, 3});
    // The first request for capture times marks the end of the enumeration. It is still unanswered
    // here, so the total is known while no photo is prepared yet.
    ASSERT_TRUE(waitUntil([&] { return fakes.captureTimes->calls.count() == 1; }));
    EXPECT_EQ(model.photos(), photos);
    EXPECT_EQ(model.preparationTotal(), 50);
    EXPECT_EQ(model.preparationStatus(), "Leyendo fechas y preparando XMP…");
    EXPECT_EQ(flagsOf(model), running);

    ASSERT_TRUE(answerPreparation(fakes, [&] { return !model.isPreparing(); }));
    // The first argument of each capture-time call is the chunk's photo list, so its size gives
    // the chunk size: 50 photos make 24 + 24 + 2.
    std::vector<std::size_t> chunkSizes;
    for (std::size_t i = 0; i < fakes.captureTimes->calls.count(); ++i)
        chunkSizes.push_back(std::get<0>(fakes.captureTimes->calls.at(i).args).size());
    EXPECT_EQ(chunkSizes, (std::vector<std::size_t>{24, 24, 2}));
    // One read per chunk, not one per photo.
    EXPECT_EQ(fakes.sidecars->reads.count(), 3u);
    EXPECT_EQ(model.preparationDone(), 50);
    EXPECT_EQ(flagsOf(model), idle);
    EXPECT_EQ(model.status(), "50 fotos • RAW sin modificar");
    EXPECT_EQ(model.preparationStatus(), "Carpeta lista");
    EXPECT_EQ(model.visibleCount(), 50);
    // Nothing was selected before, so the first photo of the list gets the focus.
    EXPECT_EQ(model.selectedID(), photos[0].url);
}

TEST(LibraryModelScan, ProgressCountsEachChunk)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    std::vector<int> progress;
    // Connected before the folder is opened, otherwise the initial 0 would be missed.
    QObject::connect(&model, &LibraryModel::preparationDoneChanged, [&] { progress.push_back(model.preparationDone()); });
    ASSERT_TRUE(openReady(model, fakes, "/f/a", fakePhotos("/f/a", 50)));
    // The count is reset to 0 and then grows by whole chunks: 0 + 24 = 24, 24 + 24 = 48, 48 + 2 =
    // 50.
    EXPECT_EQ(progress, (std::vector<int>{0, 24, 48, 50}));
}

// Seven photos cover the sidecar outcomes: 1 and 3 have one, 4 cannot be read, 2 and 7 have none,
// and 5 and 6 are not NEF files and take no part.
TEST(LibraryModelScan, MarksComeFromTheSidecarsAndMissingSidecarsAreCreated)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    const QList<PhotoItem> photos = {
        fakePhoto("/f/a/1.nef"), fakePhoto("/f/a/2.NEF"), fakePhoto("/f/a/3.nef"), fakePhoto("/f/a/4.nef"),
        fakePhoto("/f/a/5.jpg"), fakePhoto("/f/a/6.dng"), fakePhoto("/f/a/7.nef"),
    };
    PreparationAnswers answers;
    answers.captureTime = [](const PhotoItem& photo) {
        return photo.url.filename() == "5.jpg" ? std::optional<double>(1000) : std::nullopt;
    };
    answers.sidecar = [](const std::filesystem::path& nef) {
        const std::string name = nef.filename().string();
        if (name == "1.nef")
            return MetadataReadResult{nef, sidecarOf(nef, 4, "Purple"), std::nullopt};
        if (name == "3.nef")
            return MetadataReadResult{nef, sidecarOf(nef, -1, "Magenta"), std::nullopt};
        if (name == "4.nef")
            return MetadataReadResult{nef, std::nullopt, QString("XMP ambiguo")};
        // A missing sidecar is reported as a snapshot without data, not as an error. That
        // difference decides whether the model creates the file (2 and 7) or only records a
        // warning (4).
        XMPSnapshot missing = sidecarOf(nef);
        missing.data.reset();
        return MetadataReadResult{nef, missing, std::nullopt};
    };
    // Marks set before the scan show which ones a scan may replace: neither of these two photos
    // gets a readable sidecar, so both marks have to survive.
    model.setMarks({{"/f/a/5.jpg", SessionMark{2, SessionLabel::blue}}, {"/f/a/4.nef", SessionMark{5, SessionLabel::red}}});
    ASSERT_TRUE(openReady(model, fakes, "/f/a", photos, answers));

    const auto& nefs = std::get<0>(fakes.sidecars->reads.at(0).args);
    // The extension is compared without regard to case, so 2.NEF is included, while the JPEG and
    // the DNG are left out. The paths keep the order of the folder list.
    EXPECT_EQ(nefs, (std::vector<std::filesystem::path>{"/f/a/1.nef", "/f/a/2.NEF", "/f/a/3.nef", "/f/a/4.nef", "/f/a/7.nef"}));
    EXPECT_EQ(model.markOf("/f/a/1.nef"), (SessionMark{4, SessionLabel::purple}));
    // Values the model has no equivalent for fall back to neutral ones: the rating -1 becomes 0
    // and the label Magenta becomes none.
    EXPECT_EQ(model.markOf("/f/a/3.nef"), (SessionMark{0, SessionLabel::none}));
    EXPECT_EQ(model.markOf("/f/a/4.nef"), (SessionMark{5, SessionLabel::red})) << "an unreadable sidecar leaves the mark";
    EXPECT_EQ(model.markOf("/f/a/5.jpg"), (SessionMark{2, SessionLabel::blue}));

    // Only 2.NEF and 7.nef get a new sidecar. Creating one for 4.nef would be wrong, as its
    // sidecar exists in some form that could not be read.
    ASSERT_EQ(fakes.sidecars->saves.count(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& [snapshot, patch] = fakes.sidecars->saves.at(i).args;
        EXPECT_FALSE(snapshot.data);
        EXPECT_EQ(patch, (XMPPatch{0, QString("")}));
        // The label is present but empty, so it is written as a value. A nullopt, as in the
        // patches of the pending-edit test below, would leave it out.
        EXPECT_TRUE(patch.label.has_value());
    }
    EXPECT_EQ(std::get<0>(fakes.sidecars->saves.at(0).args).raw, std::filesystem::path("/f/a/2.NEF"));
    // The snapshot that was read had no data, so these bytes can only come from the answer to the
    // save: the model replaces the one it read with the one it got back.
    EXPECT_EQ(model.snapshots().at("/f/a/2.NEF").data, QByteArray("<x:xmpmeta created/>"));
    EXPECT_EQ(model.markOf("/f/a/2.NEF"), SessionMark{});
    EXPECT_FALSE(model.metadataErrors().contains("/f/a/2.NEF"));

    EXPECT_EQ(model.metadataErrors().at("/f/a/4.nef"), "XMP ambiguo");
    EXPECT_FALSE(model.snapshots().contains("/f/a/4.nef"));
    // A photo without a capture time gets no entry at all, rather than an entry with 0.
    EXPECT_EQ(model.captureDates().size(), 1u);
    EXPECT_EQ(model.captureDates().at("/f/a/5.jpg"), 1000.0);
    // One failed sidecar is enough to replace the usual ready text, and the folder error repeats
    // the count. The two sidecars that were created do not add to it.
    EXPECT_EQ(model.preparationStatus(), "1 XMP no disponibles");
    EXPECT_EQ(model.folderError(),
              "No se pudieron preparar 1 archivos XMP. Revisa los avisos de cada foto antes de continuar.");
}

// Drives the job by hand, one service at a time: capture times, sidecar read, then creation. Each
// wait for a pending call is needed because the next request is made only after the previous
// answer has been handled.
TEST(LibraryModelScan, AFailedCreationIsAWarningAndTheReadSnapshotStays)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.open("/f/a");
    ASSERT_TRUE(answerEnumeration(fakes, {fakePhoto("/f/a/1.nef")}));
    ASSERT_TRUE(waitUntil([&] { return fakes.captureTimes->calls.pending() == 1; }));
    // An empty answer means that no photo has a capture time. It is not a failure, and the job
    // goes on to the sidecars.
    fakes.captureTimes->calls.answerNext({});
    ASSERT_TRUE(waitUntil([&] { return fakes.sidecars->reads.pending() == 1; }));
    XMPSnapshot missing = sidecarOf("/f/a/1.nef", 0);
    missing.data.reset();
    fakes.sidecars->reads.answerNext(std::vector<MetadataReadResult>{{"/f/a/1.nef", missing, std::nullopt}});
    ASSERT_TRUE(waitUntil([&] { return fakes.sidecars->saves.pending() == 1; }));
    fakes.sidecars->saves.answerNext(WorkflowError::io("El archivo XMP es de solo lectura"));
    ASSERT_TRUE(waitUntil([&] { return !model.isPreparing(); }));
    // The snapshot without data has to stay after the failed save, since nothing was written that
    // could replace it. The preparation still ends normally, with the error kept for this photo.
    EXPECT_EQ(model.snapshots().at("/f/a/1.nef"), missing);
    EXPECT_EQ(model.metadataErrors().at("/f/a/1.nef"), "El archivo XMP es de solo lectura");
    EXPECT_EQ(model.preparationStatus(), "1 XMP no disponibles");
}

// A photo with an unsaved edit is protected from what the scan reads. Both photos have one, but
// only the first also has a stored snapshot, which separates the two rules for snapshots.
TEST(LibraryModelScan, APendingEditSurvivesARescan)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    const std::filesystem::path edited = "/f/a/1.nef";
    const XMPSnapshot stored = sidecarOf(edited, 2, "green");
    model.setSnapshots({{edited, stored}});
    model.setDirty({{edited, XMPPatch{5, std::nullopt}}, {"/f/a/2.nef", XMPPatch{1, std::nullopt}}});
    model.setMarks({{edited, SessionMark{5, SessionLabel::green}}, {"/f/a/2.nef", SessionMark{1, SessionLabel::none}}});
    PreparationAnswers answers;
    // The store claims that neither photo has a sidecar. Without the pending edits, the scan would
    // set both marks to rating 0 and create two files.
    answers.sidecar = [](const std::filesystem::path& nef) {
        XMPSnapshot missing = sidecarOf(nef, 0);
        missing.data.reset();
        return MetadataReadResult{nef, missing, std::nullopt};
    };
    ASSERT_TRUE(openReady(model, fakes, "/f/a", {fakePhoto(edited), fakePhoto("/f/a/2.nef")}, answers));
    EXPECT_EQ(model.snapshots().at(edited), stored) << "the stored token stays";
    EXPECT_FALSE(model.snapshots().at("/f/a/2.nef").data) << "without a stored one, the read is recorded";
    // The rating 5 exists only in the pending edit, so taking over the mark from the read would
    // lose the user's change.
    EXPECT_EQ(model.markOf(edited), (SessionMark{5, SessionLabel::green}));
    EXPECT_EQ(model.markOf("/f/a/2.nef"), (SessionMark{1, SessionLabel::none}));
    EXPECT_EQ(fakes.sidecars->saves.count(), 0u) << "no sidecar is created under a pending edit";
}

TEST(LibraryModelScan, AJobGoneStaleDuringACreationRecordsItAndStops)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    const QList<PhotoItem> photos = {fakePhoto("/f/a/1.nef"), fakePhoto("/f/a/2.nef")};
    model.open("/f/a");
    ASSERT_TRUE(answerEnumeration(fakes, photos));
    ASSERT_TRUE(waitUntil([&] { return fakes.captureTimes->calls.pending() == 1; }));
    fakes.captureTimes->calls.answerNext({});
    ASSERT_TRUE(waitUntil([&] { return fakes.sidecars->reads.pending() == 1; }));
    std::vector<MetadataReadResult> reads;
    for (const PhotoItem& photo : photos) {
        XMPSnapshot missing = sidecarOf(photo.url, 0);
        missing.data.reset();
        reads.push_back({photo.url, missing, std::nullopt});
    }
    fakes.sidecars->reads.answerNext(reads);
    // Both photos lack a sidecar, yet only one save is open: creations run one after the other,
    // which gives the job a point to stop between them.
    ASSERT_TRUE(waitUntil([&] { return fakes.sidecars->saves.pending() == 1; }));

    model.reload(); // a second scan: the first job is stale from here on
    // The new indexer exists as soon as reload() returns, while the first job still waits for its
    // save.
    ASSERT_EQ(fakes.indexers.size(), 2u);
    XMPSnapshot created = sidecarOf("/f/a/1.nef", 0);
    fakes.sidecars->saves.answerNext(created);
    // That something does not happen cannot be waited for with a condition, so the event loop runs
    // for a moment to let the stale job act if it would.
    QTest::qWait(20);
    EXPECT_EQ(model.snapshots().at("/f/a/1.nef"), created) << "what was written is recorded";
    EXPECT_EQ(fakes.sidecars->saves.count(), 1u) << "the stale job creates nothing more";
    // The stale job records the file it wrote, because that is now on disk, but leaves the marks
    // to the scan that replaced it.
    EXPECT_FALSE(model.marks().contains("/f/a/1.nef"));
    // These flags belong to the second scan. The first job must not clear them when it ends.
    EXPECT_EQ(flagsOf(model), running);

    PreparationAnswers answers;
    // The second scan finds sidecars with 3 stars, so the mark of photo 2 shows that its results
    // are the ones taken.
    answers.sidecar = [](const std::filesystem::path& nef) { return MetadataReadResult{nef, sidecarOf(nef, 3), std::nullopt}; };
    ASSERT_TRUE(answerEnumeration(fakes, photos));
    ASSERT_TRUE(answerPreparation(fakes, [&] { return !model.isPreparing(); }, answers));
    EXPECT_EQ(model.markOf("/f/a/2.nef").rating, 3);
    EXPECT_EQ(model.preparationStatus(), "Carpeta lista");
}

TEST(LibraryModelScan, AMissingFolderEndsTheScanWithItsMessage)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.open("/f/gone");
    ASSERT_TRUE(waitUntil([&] { return fakes.indexers.back()->batches.pending() == 1; }));
    // An error in place of a batch ends the job at the enumeration: its message becomes the folder
    // error and no capture times are requested.
    fakes.indexers.back()->batches.answerNext(BrowserError::folderUnavailable("/f/gone"));
    ASSERT_TRUE(waitUntil([&] { return !model.isPreparing(); }));
    EXPECT_EQ(flagsOf(model), failed);
    EXPECT_EQ(model.folderError(), "Carpeta no disponible o ilegible: /f/gone");
    EXPECT_EQ(fakes.captureTimes->calls.count(), 0u);
}

TEST(LibraryModelScan, AFolderThatGoesAwayMidwayKeepsItsPhotosAndWritesNothing)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    PreparationAnswers answers;
    answers.sidecar = [](const std::filesystem::path& nef) {
        XMPSnapshot missing = sidecarOf(nef, 0);
        missing.data.reset();
        return MetadataReadResult{nef, missing, std::nullopt};
    };
    const QList<PhotoItem> photos = fakePhotos("/f/a", 30);
    model.open("/f/a");
    ASSERT_TRUE(answerEnumeration(fakes, photos));
    ASSERT_TRUE(waitUntil([&] { return fakes.captureTimes->calls.pending() == 1; }));
    fakes.captureTimes->calls.answerNext({});
    ASSERT_TRUE(waitUntil([&] { return fakes.sidecars->reads.pending() == 1; }));
    // The folder disappears while the read is open. The answer then reports 24 missing sidecars,
    // which would normally start creations, so the model has to check the folder between the read
    // and the first write.
    fakes.folderAvailable = false;
    std::vector<MetadataReadResult> reads;
    // Only the first chunk of the 30 photos was requested, so the answer covers 24 of them.
    for (const PhotoItem& photo : photos.mid(0, 24))
        reads.push_back(answers.sidecar(photo.url));
    fakes.sidecars->reads.answerNext(reads);
    ASSERT_TRUE(waitUntil([&] { return !model.isPreparing(); }));
    EXPECT_EQ(flagsOf(model), failed);
    EXPECT_EQ(model.folderError(), "Carpeta no disponible o ilegible: /f/a");
    EXPECT_EQ(model.photos(), photos);
    EXPECT_EQ(fakes.sidecars->saves.count(), 0u);
    // The remaining 6 photos would have needed a second call.
    EXPECT_EQ(fakes.captureTimes->calls.count(), 1u);
}

// No photos means no chunks, so no service is called after the enumeration. The folder still ends
// as ready, not as failed.
TEST(LibraryModelScan, AnEmptyFolderIsReadyAtOnce)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    ASSERT_TRUE(openReady(model, fakes, "/f/empty", {}));
    EXPECT_EQ(fakes.captureTimes->calls.count(), 0u);
    EXPECT_EQ(fakes.sidecars->reads.count(), 0u);
    EXPECT_EQ(model.status(), "0 fotos • RAW sin modificar");
    EXPECT_EQ(model.preparationStatus(), "Carpeta lista");
    EXPECT_EQ(flagsOf(model), idle);
}

TEST(LibraryModelScan, StoppingTheScanReportsTheCountAndIgnoresLateAnswers)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.open("/f/a");
    ASSERT_TRUE(waitUntil([&] { return fakes.indexers.back()->batches.pending() == 1; }));
    model.cancelScan();
    // No batch was answered yet, so the count is 0.
    EXPECT_EQ(model.status(), "Lectura detenida • 0 fotos encontradas");
    EXPECT_EQ(flagsOf(model), failed) << "a stopped folder stays locked until it is read again";
    EXPECT_TRUE(model.preparationStatus().isEmpty());
    // A complete list that arrives after the stop must neither be published nor start a
    // preparation.
    fakes.indexers.back()->batches.answerNext(ScanSnapshot{fakePhotos("/f/a", 3), true, 0});
    QTest::qWait(20);
    EXPECT_TRUE(model.photos().isEmpty());
    EXPECT_EQ(fakes.captureTimes->calls.count(), 0u);

    // During the preparation the folder's own list is counted.
    model.reload();
    ASSERT_TRUE(answerEnumeration(fakes, fakePhotos("/f/a", 30)));
    ASSERT_TRUE(waitUntil([&] { return fakes.captureTimes->calls.pending() == 1; }));
    model.cancelScan();
    EXPECT_EQ(model.status(), "Lectura detenida • 30 fotos encontradas");
    // The late capture times must not lead to the next step, the sidecar read.
    fakes.captureTimes->calls.answerNext({});
    QTest::qWait(20);
    EXPECT_EQ(fakes.sidecars->reads.count(), 0u);

    // Stopping when nothing runs keeps the status and the gate.
    model.cancelScan();
    EXPECT_EQ(model.status(), "Lectura detenida • 30 fotos encontradas");
    EXPECT_EQ(flagsOf(model), failed);
    model.reload();
    ASSERT_TRUE(answerEnumeration(fakes, {}));
    ASSERT_TRUE(waitUntil([&] { return !model.isPreparing(); }));
    // The same call after a finished scan: the folder is ready, and stopping must not lock it.
    model.cancelScan();
    EXPECT_EQ(model.status(), "0 fotos • RAW sin modificar");
    EXPECT_EQ(flagsOf(model), idle);
}

// A reload stops the running scan through its token: the first indexer's batch ends as a
// cancellation, and only the second scan's photos are published.
TEST(LibraryModelScan, ASecondScanWithoutStopReplacesTheFirst)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.open("/f/a");
    ASSERT_TRUE(waitUntil([&] { return fakes.indexers.back()->batches.pending() == 1; }));
    // Kept before the reload, since indexers.back() refers to the second scan's indexer
    // afterwards.
    FakeIndexer* first = fakes.indexers.back();
    model.reload();
    // Checked without waiting: reload() ends the open batch before it returns. The test itself
    // never answered it.
    EXPECT_EQ(first->batches.pending(), 0u);
    EXPECT_TRUE(first->batches.at(0).answered);
    ASSERT_TRUE(answerEnumeration(fakes, fakePhotos("/f/a", 2)));
    ASSERT_TRUE(answerPreparation(fakes, [&] { return !model.isPreparing(); }));
    QTest::qWait(20);
    EXPECT_EQ(model.photos().size(), 2);
    EXPECT_EQ(model.status(), "2 fotos • RAW sin modificar");
}

TEST(LibraryModelScan, ACancelledPreparationClosesTheGateAndEmptiesThePositions)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    const QList<PhotoItem> photos = fakePhotos("/f/a", 8);
    ASSERT_TRUE(openReady(model, fakes, "/f/a", photos));
    // Puts the focus on position 5, so that the cancelled preparation leaves a focused photo that
    // no longer has a place in the visible list.
    model.select(photos[5].url);
    model.reload();
    ASSERT_TRUE(answerEnumeration(fakes, photos));
    ASSERT_TRUE(waitUntil([&] { return fakes.captureTimes->calls.pending() == 1; }));
    model.cancelPreparation();

    EXPECT_EQ(flagsOf(model), failed);
    EXPECT_EQ(model.preparationStatus(), "Preparación cancelada. Los XMP ya creados se conservan.");
    EXPECT_EQ(model.photos(), photos);
    // The folder's photos stay, but the visible list is emptied, so the focus is kept by ID and
    // has no position.
    EXPECT_EQ(model.visibleCount(), 0);
    EXPECT_EQ(model.selectedPosition(), std::nullopt) << "no position into an empty list";
    EXPECT_TRUE(model.gateClosed());
    // Neither a step nor a search may refill the list or move the focus while the gate is closed.
    model.move(1);
    model.setSearch("DSC");
    EXPECT_EQ(model.visibleCount(), 0);
    EXPECT_EQ(model.selectedID(), photos[5].url);
    // A shift-click reads no position of the emptied list.
    model.selectClick(photos[6].url, clickShift);
    // The anchor, photo 5, is not visible, so the shift-click acts as a plain click and selects
    // photo 6 alone instead of 5 and 6.
    EXPECT_EQ(model.selectedIDs(), PhotoSet{photos[6].url});
}

TEST(LibraryModelScan, AScanClearsTheLoadingPreview)
{
    FakeLibrary fakes;
    LibraryModel model(fakes.services(), false);
    model.setPreviewLoading(true);
    model.open("/f/a");
    EXPECT_FALSE(model.previewLoading());
    // Set again because open() has just cleared it. The stop has to clear it on its own.
    model.setPreviewLoading(true);
    model.cancelScan();
    EXPECT_FALSE(model.previewLoading());
}

int main(int argc, char** argv) { return kestrane::testing::runModelTests(argc, argv); }
