// The preview service's request path: its ordering and cancellation
// guarantees, made deterministic by a decode seam whose calls each wait until
// the test releases them, and what it answers for sizes, file versions and
// failures. Also built under ThreadSanitizer.
#include "platform/EngineSetup.h"
#include "JpegWriter.h"
#include "NefWriter.h"
#include "previews/PreviewService.h"
#include "TempFolder.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

using namespace kestrane;
using namespace std::chrono_literals;
using kestrane::testing::TempFolder;
using kestrane::testing::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr auto timeout = 20s;

} // namespace

#if defined(__SANITIZE_THREAD__)
// Beyond tests/tsan.supp: QImage data, shared between threads by reference
// counts inside Qt Gui, is Qt's own memory traffic too.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Gui.so.6\n";
}
#endif

namespace {

// Stands in for the decoder: records each call (file, size, thread) and holds
// it until the test releases that call, or opens the gate for all; fails
// while `failing` is set.
class GatedDecoder {
public:
    struct Call {
        std::string name;
        int dimension;
        QString thread;
    };

    PreviewService::DecodeFunction function()
    {
        return [this](const PhotoItem& item, int dimension) -> Result<SharedPreview> {
            std::unique_lock lock(m_mutex);
            const std::size_t index = m_calls.size();
            m_calls.push_back({item.url.filename().string(), dimension, QThread::currentThread()->objectName()});
            m_changed.notify_all();
            m_changed.wait_for(lock, timeout, [&] { return m_open || m_released.contains(index); });
            if (m_failing)
                return BrowserError::unreadableImage(item.name());
            return SharedPreview(
                std::make_shared<PreviewResult>(QImage(dimension, dimension / 2, QImage::Format_RGB32), PhotoMetadata{}, false));
        };
    }

    bool waitForCalls(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_calls.size() >= count; });
    }
    void release(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        m_released.insert(index);
        m_changed.notify_all();
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void setFailing(bool failing)
    {
        std::lock_guard lock(m_mutex);
        m_failing = failing;
    }
    std::vector<Call> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
    std::set<std::size_t> m_released;
    bool m_open = false;
    bool m_failing = false;
};

// The future's one result, or nothing when it did not come in time. A helper
// thread does the blocking wait (QFuture has no timed one) and reports through
// a condition variable; continuations (QFuture::then) are not used because
// ThreadSanitizer cannot see the lock inside Qt that orders them.
template <typename T>
std::optional<T> await(QFuture<T> future)
{
    struct Box {
        std::mutex mutex;
        std::condition_variable ready;
        bool done = false;
    };
    auto box = std::make_shared<Box>();
    std::thread waiter([box, future]() mutable {
        future.waitForFinished();
        std::lock_guard lock(box->mutex);
        box->done = true;
        box->ready.notify_all();
    });
    std::unique_lock lock(box->mutex);
    if (!box->ready.wait_for(lock, timeout, [&] { return box->done; })) {
        waiter.detach(); // still blocked; the service's destructor will release it
        return std::nullopt;
    }
    lock.unlock();
    waiter.join();
    return future.result();
}

// Every fast path has run: each request not served from the cache is queued.
bool fastPathsDone()
{
    return QThreadPool::globalInstance()->waitForDone(static_cast<int>(std::chrono::milliseconds(timeout).count()));
}

class PreviewServiceConcurrency : public ::testing::Test {
protected:
    PhotoItem photo(const std::string& name, const std::string& content = "photo")
    {
        const auto path = writeFile(folder / name, content);
        return **PhotoItem::inspect(path);
    }
    SharedPreview loaded(const PhotoItem& item, int dimension)
    {
        const auto result = await(service->load(item, dimension));
        EXPECT_TRUE(result && result->ok());
        return result && result->ok() ? result->value() : nullptr;
    }

    TempFolder folder;
    GatedDecoder decoder;
    std::unique_ptr<PreviewService> service =
        std::make_unique<PreviewService>(PreviewService::sharedCacheBytes, folder.path() / "retired", decoder.function());
};

TEST_F(PreviewServiceConcurrency, TwoLoadsOfOneKeyDecodeOnceAndShareTheResult)
{
    const PhotoItem a = photo("a.nef");
    auto first = service->load(a, 420);
    auto second = service->load(a, 420);
    ASSERT_TRUE(decoder.waitForCalls(1));
    ASSERT_TRUE(fastPathsDone());
    EXPECT_EQ(service->decodeLocksInUse(), 1u);

    decoder.open();
    const auto one = await(first);
    const auto two = await(second);
    ASSERT_TRUE(one && one->ok());
    ASSERT_TRUE(two && two->ok());
    EXPECT_EQ(one->value().get(), two->value().get());
    EXPECT_EQ(decoder.calls().size(), 1u);
    EXPECT_EQ(service->decodeLocksInUse(), 0u); // the table holds only keys in use
}

TEST_F(PreviewServiceConcurrency, CancelWhileQueuedAnswersAtOnceAndNeverDecodes)
{
    auto a = service->load(photo("a.nef"), 420);
    auto b = service->load(photo("b.nef"), 420);
    ASSERT_TRUE(decoder.waitForCalls(2)); // both preview threads busy

    std::stop_source stop;
    auto c = service->load(photo("c.nef"), 420, stop.get_token());
    ASSERT_TRUE(fastPathsDone());
    EXPECT_FALSE(c.isFinished());
    stop.request_stop();
    ASSERT_TRUE(c.isFinished()); // answered in the stop request itself
    EXPECT_TRUE(c.result().cancelled());

    decoder.open();
    ASSERT_TRUE(await(a) && await(b));
    service.reset(); // waits for every queued job
    for (const auto& call : decoder.calls())
        EXPECT_NE(call.name, "c.nef");
    EXPECT_EQ(c.resultCount(), 1);
}

TEST_F(PreviewServiceConcurrency, CancelDuringDecodeAnswersAtOnceAndKeepsTheResult)
{
    const PhotoItem a = photo("a.nef");
    std::stop_source stop;
    auto cancelled = service->load(a, 420, stop.get_token());
    ASSERT_TRUE(decoder.waitForCalls(1));
    stop.request_stop();
    ASSERT_TRUE(cancelled.isFinished());
    EXPECT_TRUE(cancelled.result().cancelled());

    decoder.open();
    const auto later = await(service->load(a, 420));
    ASSERT_TRUE(later && later->ok());
    EXPECT_EQ(decoder.calls().size(), 1u); // served by the cancelled caller's decode
    EXPECT_EQ(cancelled.resultCount(), 1); // its late outcome was dropped
    EXPECT_TRUE(cancelled.result().cancelled());
}

TEST_F(PreviewServiceConcurrency, LargePreviewsGoFirstAndPrefetchesHaveTheirOwnThread)
{
    auto a = service->load(photo("a.nef"), 420);
    auto b = service->load(photo("b.nef"), 420);
    ASSERT_TRUE(decoder.waitForCalls(2));

    // Both preview threads are busy, yet a prefetch starts on its own thread.
    auto prefetched = service->prefetch(photo("p.nef"), 2560);
    ASSERT_TRUE(decoder.waitForCalls(3));
    EXPECT_EQ(decoder.calls()[2].name, "p.nef");
    EXPECT_EQ(decoder.calls()[2].thread, QStringLiteral("kst.prefetch"));

    const PhotoItem c = photo("c.nef");
    std::vector<QFuture<Result<SharedPreview>>> queued;
    for (int dimension : {420, 800, 32, 801})
        queued.push_back(service->load(c, dimension));
    ASSERT_TRUE(fastPathsDone());

    decoder.release(0); // one preview thread comes free
    ASSERT_TRUE(decoder.waitForCalls(4));
    EXPECT_EQ(decoder.calls()[3].dimension, 801);
    EXPECT_EQ(decoder.calls()[3].thread, QStringLiteral("kst.preview"));

    decoder.open();
    for (auto& future : queued)
        ASSERT_TRUE(await(future));
    ASSERT_TRUE(await(prefetched));
    std::multiset<int> rest;
    for (std::size_t i = 4; i < decoder.calls().size(); ++i)
        rest.insert(decoder.calls()[i].dimension);
    EXPECT_EQ(rest, (std::multiset<int>{32, 420, 800}));
}

TEST_F(PreviewServiceConcurrency, ClearingDuringADecodeStillStoresItsResult)
{
    const PhotoItem a = photo("a.nef");
    auto running = service->load(a, 420);
    ASSERT_TRUE(decoder.waitForCalls(1));
    service->clearCache();
    decoder.open();
    ASSERT_TRUE(await(running));

    ASSERT_TRUE(await(service->load(a, 420)));
    EXPECT_EQ(decoder.calls().size(), 1u);
    service->clearCache();
    ASSERT_TRUE(await(service->load(a, 420)));
    EXPECT_EQ(decoder.calls().size(), 2u);
}

TEST_F(PreviewServiceConcurrency, DestroyingTheServiceAnswersEveryWaitingCaller)
{
    std::vector<QFuture<Result<SharedPreview>>> futures;
    for (int i = 0; i < 6; ++i)
        futures.push_back(service->load(photo("p" + std::to_string(i) + ".nef"), 420));
    ASSERT_TRUE(decoder.waitForCalls(2));
    decoder.open();
    service.reset();
    for (auto& future : futures) {
        ASSERT_TRUE(future.isFinished());
        EXPECT_TRUE(future.result().ok());
    }
}

// The request path with nothing held back: the gate is open from the start.
class PreviewServiceRequests : public PreviewServiceConcurrency {
protected:
    PreviewServiceRequests() { decoder.open(); }
};

TEST_F(PreviewServiceRequests, ClampsTheDimensionBeforeKeyingAndDecoding)
{
    const struct {
        int asked;
        int decoded;
    } cases[] = {{0, 32}, {-5, 32}, {31, 32}, {800, 800}, {8192, 8192}, {10000, 8192}};
    for (const auto& c : cases) {
        const PhotoItem item = photo("clamp" + std::to_string(c.asked) + ".nef");
        ASSERT_TRUE(loaded(item, c.asked)) << c.asked;
        EXPECT_EQ(decoder.calls().back().dimension, c.decoded) << c.asked;
        // The clamped size is the key: asking for it again is a cache hit.
        const std::size_t before = decoder.calls().size();
        ASSERT_TRUE(loaded(item, c.decoded));
        EXPECT_EQ(decoder.calls().size(), before) << c.asked;
    }
}

TEST_F(PreviewServiceRequests, EachSizeAndEachFileVersionIsDecodedOnce)
{
    const PhotoItem item = photo("a.nef", "first version");
    const SharedPreview small = loaded(item, 420);
    const SharedPreview large = loaded(item, 2560);
    EXPECT_EQ(decoder.calls().size(), 2u);
    EXPECT_NE(small, large);
    EXPECT_EQ(loaded(item, 420), small);
    EXPECT_EQ(decoder.calls().size(), 2u);

    // Rewritten: the old record's key is stale, the old entry is not served.
    writeFile(folder / "a.nef", "second, longer version");
    const SharedPreview fresh = loaded(item, 420);
    EXPECT_EQ(decoder.calls().size(), 3u);
    EXPECT_NE(fresh, small);
}

TEST_F(PreviewServiceRequests, ClearingTheCacheMakesTheNextLoadDecode)
{
    const PhotoItem item = photo("a.nef");
    ASSERT_TRUE(loaded(item, 420));
    service->clearCache();
    ASSERT_TRUE(loaded(item, 420));
    EXPECT_EQ(decoder.calls().size(), 2u);
}

TEST_F(PreviewServiceRequests, AFailedDecodeIsPassedOnAndNotCached)
{
    const PhotoItem item = photo("a.nef");
    decoder.setFailing(true);
    const auto failed = await(service->load(item, 420));
    ASSERT_TRUE(failed && !failed->ok());
    EXPECT_EQ(describe(failed->error()), BrowserError::unreadableImage("a.nef").errorDescription());
    decoder.setFailing(false);
    EXPECT_TRUE(loaded(item, 420));
    EXPECT_EQ(decoder.calls().size(), 2u);
}

TEST_F(PreviewServiceRequests, FilesThatAreNoPhotosAreUnreadableWithoutDecoding)
{
    fs::create_directory(folder / "Album.tif");
    writeFile(folder / "target.nef", "photo");
    fs::create_symlink(folder / "target.nef", folder / "link.nef");
    writeFile(folder / "notes.txt", "text");
    for (const char* name : {"Album.tif", "link.nef", "notes.txt"}) {
        PhotoItem item;
        item.url = folder / name;
        const auto result = await(service->load(item, 420));
        ASSERT_TRUE(result && !result->ok()) << name;
        EXPECT_EQ(std::get<BrowserError>(result->error()), BrowserError::unreadableImage(name)) << name;
    }
    EXPECT_EQ(decoder.calls().size(), 0u);
}

TEST_F(PreviewServiceRequests, AMissingFileGivesTheInspectionError)
{
    const PhotoItem item = photo("gone.nef");
    fs::remove(folder / "gone.nef");
    const auto loadedResult = await(service->load(item, 420));
    const auto prefetched = await(service->prefetch(item, 420));
    ASSERT_TRUE(loadedResult && prefetched);
    for (const EngineError& error : {loadedResult->error(), prefetched->error()}) {
        const auto* system = std::get_if<SystemError>(&error);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->code(), ENOENT);
    }
}

TEST_F(PreviewServiceRequests, APrefetchFillsTheCacheForALaterLoad)
{
    const PhotoItem item = photo("a.nef");
    const auto prefetched = await(service->prefetch(item, 2560));
    ASSERT_TRUE(prefetched && prefetched->ok());
    ASSERT_TRUE(loaded(item, 2560));
    EXPECT_EQ(decoder.calls().size(), 1u);
}

// Without a seam the service decodes with the real decoder.
TEST(PreviewServiceDecoding, ANefIsDecodedOnceUprightAndShared)
{
    initializeEngine();
    TempFolder folder;
    kestrane::testing::NefRecipe recipe;
    recipe.orientation = 6; // the camera was turned a quarter
    recipe.previewJpegs = {kestrane::testing::encodeJpeg(1600, 1067, 3)};
    const PhotoItem item = **PhotoItem::inspect(kestrane::testing::writeNef(folder / "DSC_0001.NEF", recipe));

    PreviewService service(PreviewService::sharedCacheBytes, folder / "retired");
    const auto first = await(service.load(item, 420));
    const auto second = await(service.load(item, 420));
    ASSERT_TRUE(first && first->ok()) << (first ? describe(first->error()).toStdString() : "timeout");
    ASSERT_TRUE(second && second->ok());
    const PreviewResult& preview = *first->value();
    EXPECT_EQ(preview.image().height(), 420); // portrait once turned
    EXPECT_LT(preview.image().width(), 420);
    EXPECT_FALSE(preview.usedFallback());
    EXPECT_EQ(first->value().get(), second->value().get());
}

} // namespace
