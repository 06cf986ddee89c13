#pragma once
// Fakes of the services the library model awaits. Each call is recorded with its arguments and a
// promise that the test answers later, in any order (or never), so that tests drive the real model
// through out-of-order, cancelled and stale completions.
#include "library/LibraryModel.h"
#include "library/LibraryServices.h"
#include "platform/EngineSetup.h"
#include "AppTestSupport.h"

#include <QFuture>
#include <QGuiApplication>
#include <QPromise>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <tuple>

namespace kestrane::testing {

template <typename R, typename... Args>
class PendingCalls {
public:
    struct Call {
        std::tuple<Args...> args;
        std::shared_ptr<QPromise<R>> promise;
        bool answered = false;
    };

    QFuture<R> add(Args... args)
    {
        auto promise = std::make_shared<QPromise<R>>();
        promise->start();
        m_calls.push_back(Call{std::make_tuple(std::move(args)...), promise});
        return promise->future();
    }

    std::size_t count() const { return m_calls.size(); }
    std::size_t pending() const
    {
        std::size_t n = 0;
        for (const Call& call : m_calls)
            n += call.answered ? 0 : 1;
        return n;
    }
    Call& at(std::size_t i) { return m_calls.at(i); }
    Call& last() { return m_calls.back(); }
    // Answers call i (in the order the calls were made).
    void answer(std::size_t i, R value)
    {
        Call& call = m_calls.at(i);
        call.promise->addResult(std::move(value));
        call.promise->finish();
        call.answered = true;
    }
    // Answers the oldest call not answered yet.
    void answerNext(R value)
    {
        for (std::size_t i = 0; i < m_calls.size(); ++i)
            if (!m_calls[i].answered)
                return answer(i, std::move(value));
    }

private:
    std::deque<Call> m_calls;
};

// Like the real indexer, a batch asked for by a job that is then stopped fails at once with a
// cancellation; the job that owns this indexer can then end (and free it).
class FakeIndexer final : public FolderIndexing {
public:
    explicit FakeIndexer(std::filesystem::path folder) : folder(std::move(folder)) {}
    QFuture<Result<ScanSnapshot>> nextBatch(std::stop_token stop) override
    {
        QFuture<Result<ScanSnapshot>> future = batches.add(stop);
        const std::size_t call = batches.count() - 1;
        m_stops.push_back(std::make_unique<std::stop_callback<std::function<void()>>>(stop, [this, call] {
            if (!batches.at(call).answered)
                batches.answer(call, CancellationError{});
        }));
        return future;
    }
    void cancel() override { cancelled = true; }

    std::filesystem::path folder;
    bool cancelled = false;
    PendingCalls<Result<ScanSnapshot>, std::stop_token> batches;

private:
    std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> m_stops;
};

// What a scan job owns of a fake indexer: a share of it, so that the test can still read every
// indexer a model made after its job ended, and the job can still cancel it after the test's
// fakes are gone.
class SharedIndexer final : public FolderIndexing {
public:
    explicit SharedIndexer(std::shared_ptr<FakeIndexer> indexer) : m_indexer(std::move(indexer)) {}
    QFuture<Result<ScanSnapshot>> nextBatch(std::stop_token stop) override { return m_indexer->nextBatch(std::move(stop)); }
    void cancel() override { m_indexer->cancel(); }

private:
    std::shared_ptr<FakeIndexer> m_indexer;
};

class FakeCaptureTimes final : public app::CaptureTimeReading {
public:
    QFuture<CaptureTimes> read(std::vector<PhotoItem> photos, std::stop_token stop) override
    {
        return calls.add(std::move(photos), std::move(stop));
    }
    PendingCalls<CaptureTimes, std::vector<PhotoItem>, std::stop_token> calls;
};

class FakeSidecars final : public app::SidecarStore {
public:
    QFuture<Result<std::vector<MetadataReadResult>>> readMany(std::vector<std::filesystem::path> photos,
                                                              std::stop_token stop) override
    {
        return reads.add(std::move(photos), std::move(stop));
    }
    QFuture<Result<XMPSnapshot>> read(std::filesystem::path photo) override { return singleReads.add(std::move(photo)); }
    QFuture<Result<XMPSnapshot>> save(XMPSnapshot snapshot, XMPPatch patch) override
    {
        return saves.add(std::move(snapshot), std::move(patch));
    }
    PendingCalls<Result<std::vector<MetadataReadResult>>, std::vector<std::filesystem::path>, std::stop_token> reads;
    PendingCalls<Result<XMPSnapshot>, std::filesystem::path> singleReads;
    PendingCalls<Result<XMPSnapshot>, XMPSnapshot, XMPPatch> saves;
};

class FakeTransfers final : public app::TransferWorkflow {
public:
    QFuture<Result<TransferPlan>> plan(std::vector<std::filesystem::path> photos, std::filesystem::path destination,
                                       TransferKind kind) override
    {
        return plans.add(std::move(photos), std::move(destination), kind);
    }
    QFuture<Result<TransferReceipt>> execute(TransferPlan plan) override { return executions.add(std::move(plan)); }
    PendingCalls<Result<TransferPlan>, std::vector<std::filesystem::path>, std::filesystem::path, TransferKind> plans;
    PendingCalls<Result<TransferReceipt>, TransferPlan> executions;
};

class FakeChooser final : public app::FolderChooser {
public:
    QFuture<std::optional<std::filesystem::path>> chooseFolder(app::FolderChoice choice) override
    {
        return calls.add(std::move(choice));
    }
    PendingCalls<std::optional<std::filesystem::path>, app::FolderChoice> calls;
};

class FakePreviews final : public PreviewLoading {
public:
    QFuture<Result<SharedPreview>> load(const PhotoItem& item, int dimension, std::stop_token stop) override
    {
        return loads.add(item, dimension, std::move(stop));
    }
    QFuture<VoidResult> prefetch(const PhotoItem& item, int dimension, std::stop_token stop) override
    {
        return prefetches.add(item, dimension, std::move(stop));
    }
    void clearCache() override { ++clears; }

    PendingCalls<Result<SharedPreview>, PhotoItem, int, std::stop_token> loads;
    PendingCalls<VoidResult, PhotoItem, int, std::stop_token> prefetches;
    int clears = 0;
};

// One set of fakes and the LibraryServices that hand them to a model. The fakes stay owned by
// this object's raw pointers' targets inside the services; keep the FakeLibrary alive as long as
// the model. Indexers made by the model are listed in `indexers` in creation order and live at
// least as long as this object.
struct FakeLibrary {
    FakeCaptureTimes* captureTimes = nullptr;
    FakeSidecars* sidecars = nullptr;
    FakeTransfers* transfers = nullptr;
    FakeChooser* chooser = nullptr;
    FakePreviews previews;
    std::vector<FakeIndexer*> indexers; // valid as long as this object
    std::vector<std::shared_ptr<FakeIndexer>> ownedIndexers;
    double now = 1'700'000'000.0;
    bool folderAvailable = true; // what the model's folder probe answers

    // Moves the fakes into a LibraryServices (call once).
    app::LibraryServices services()
    {
        app::LibraryServices s;
        auto capture = std::make_unique<FakeCaptureTimes>();
        auto xmp = std::make_unique<FakeSidecars>();
        auto files = std::make_unique<FakeTransfers>();
        auto pick = std::make_unique<FakeChooser>();
        captureTimes = capture.get();
        sidecars = xmp.get();
        transfers = files.get();
        chooser = pick.get();
        s.captureReader = std::move(capture);
        s.xmp = std::move(xmp);
        s.files = std::move(files);
        s.chooser = std::move(pick);
        s.previews = &previews;
        s.indexers = [this](const std::filesystem::path& folder, int) -> std::unique_ptr<FolderIndexing> {
            auto indexer = std::make_shared<FakeIndexer>(folder);
            ownedIndexers.push_back(indexer);
            indexers.push_back(indexer.get());
            return std::make_unique<SharedIndexer>(indexer);
        };
        s.clock = [this] { return now; };
        s.folderAvailable = [this](const std::filesystem::path&) { return folderAvailable; };
        return s;
    }
};

// Jobs still waiting when a test ends (on a fake nobody answered, or on their first yield) resume
// once the model and the fakes are gone, see that, and end; this lets them do so before the next
// test, so that no job frame outlives the process. Call once in main(), after InitGoogleTest.
inline void finishJobsAfterEachTest()
{
    struct FinishJobs final : ::testing::EmptyTestEventListener {
        void OnTestEnd(const ::testing::TestInfo&) override
        {
            for (int i = 0; i < 3; ++i)
                QTest::qWait(1);
        }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new FinishJobs);
}

// Which services a model test program runs on: only fakes, or also the real engine's.
enum class ModelTestServices { fakes, engine };

// The main() of a model test program: isolated settings, a GUI application (the model's timers and
// images need one), the engine set up when asked, and the jobs left at each test's end finished.
inline int runModelTests(int argc, char** argv, ModelTestServices services = ModelTestServices::fakes)
{
    isolateSettings();
    QGuiApplication app(argc, argv);
    if (services == ModelTestServices::engine)
        initializeEngine();
    ::testing::InitGoogleTest(&argc, argv);
    finishJobsAfterEachTest();
    return RUN_ALL_TESTS();
}

// ---- driving a scan through the fakes -----------------------------------------------------------

// Runs the event loop until `done` holds (at most five seconds).
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) { return QTest::qWaitFor(done, timeoutMs); }

// A photo record that names no file on disk (the fakes never look).
inline PhotoItem fakePhoto(const std::filesystem::path& url, std::int64_t size = 1000, double created = 0)
{
    PhotoItem photo;
    photo.url = url;
    photo.byteSize = size;
    photo.created = created;
    photo.resourceID = url.string();
    return photo;
}

// Photos "<folder>/<stem>NNN.<extension>" in photo order (names of equal length).
inline QList<PhotoItem> fakePhotos(const std::filesystem::path& folder, int count, const std::string& extension = "NEF",
                                   const std::string& stem = "DSC_")
{
    QList<PhotoItem> photos;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%04d.", i);
        photos.append(fakePhoto(folder / (stem + name + extension), 1000 + i, i));
    }
    return photos;
}

// A sidecar as it exists on disk.
inline XMPSnapshot sidecarOf(const std::filesystem::path& nef, int rating = 0, const QString& label = {})
{
    std::filesystem::path sidecar = nef;
    sidecar.replace_extension(".xmp");
    return XMPSnapshot{nef, sidecar, QByteArray("<x:xmpmeta/>"), rating, label};
}

// How the fakes answer the preparation of each photo: its capture time (if any) and its sidecar
// read (by default an existing sidecar with rating 0 and no label). Created sidecars get bytes.
struct PreparationAnswers {
    std::function<std::optional<double>(const PhotoItem&)> captureTime = [](const PhotoItem&) {
        return std::optional<double>();
    };
    std::function<MetadataReadResult(const std::filesystem::path&)> sidecar = [](const std::filesystem::path& nef) {
        return MetadataReadResult{nef, sidecarOf(nef), std::nullopt};
    };
};

// Answers the newest indexer's first pending batch with the whole folder, finished.
inline bool answerEnumeration(FakeLibrary& fakes, const QList<PhotoItem>& photos)
{
    if (fakes.indexers.empty() || !waitUntil([&] { return fakes.indexers.back()->batches.pending() > 0; }))
        return false;
    fakes.indexers.back()->batches.answerNext(ScanSnapshot{photos, true, 0});
    return true;
}

// Answers every capture-time, sidecar read and sidecar creation call until `done` holds.
inline bool answerPreparation(FakeLibrary& fakes, const std::function<bool()>& done,
                              const PreparationAnswers& answers = {})
{
    auto& capture = fakes.captureTimes->calls;
    auto& reads = fakes.sidecars->reads;
    auto& saves = fakes.sidecars->saves;
    return waitUntil([&] {
        if (done())
            return true;
        if (capture.pending() > 0) {
            auto& call = capture.at(capture.count() - capture.pending());
            CaptureTimes times;
            for (const PhotoItem& photo : std::get<0>(call.args))
                if (const auto time = answers.captureTime(photo))
                    times[photo.url] = *time;
            capture.answerNext(times);
        } else if (reads.pending() > 0) {
            auto& call = reads.at(reads.count() - reads.pending());
            std::vector<MetadataReadResult> results;
            for (const auto& nef : std::get<0>(call.args))
                results.push_back(answers.sidecar(nef));
            reads.answerNext(results);
        } else if (saves.pending() > 0) {
            XMPSnapshot written = std::get<0>(saves.at(saves.count() - saves.pending()).args);
            written.data = QByteArray("<x:xmpmeta created/>");
            saves.answerNext(written);
        }
        return done();
    });
}

// Opens the folder and answers its whole scan until the model reports it ready.
inline bool openReady(app::LibraryModel& model, FakeLibrary& fakes, const std::filesystem::path& folder,
                      const QList<PhotoItem>& photos, const PreparationAnswers& answers = {})
{
    model.open(folder);
    return answerEnumeration(fakes, photos)
        && answerPreparation(fakes, [&] { return !model.isPreparing() && !model.isScanning(); }, answers);
}

} // namespace kestrane::testing
