#include "previews/PreviewService.h"

#include "previews/PreviewCache.h"
#include "previews/PreviewDecoder.h"
#include "platform/FileSystem.h"
#include "platform/ThreadSanitizer.h"

#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace kestrane {
namespace {

constexpr int largePreviewThreshold = 800;
constexpr int highPriority = 8;
constexpr int normalPriority = 0;
constexpr int lowPriority = -8;

// Hands the caller its one answer. Runs on whichever thread answers, never
// under a lock of the service (the caller's continuation may run right there).
using Delivery = std::function<void(Result<SharedPreview>)>;

// Ties one waiting caller, its queued work and its cancellation together, and
// answers the caller exactly once: by cancel() or by finish(), whichever comes
// first; the later outcome is dropped.
class PreviewRequest {
public:
    explicit PreviewRequest(Delivery deliver) : m_deliver(std::move(deliver)) {}
    PreviewRequest(const PreviewRequest&) = delete;
    PreviewRequest& operator=(const PreviewRequest&) = delete;

    // From now on a stop request answers the caller at once (already now when
    // the stop was requested before).
    void watch(std::stop_token stop) { m_stopCallback.emplace(std::move(stop), CancelOnStop{this}); }

    bool cancelled() const
    {
        std::lock_guard lock(m_lock);
        return m_cancelled;
    }

    void finish(Result<SharedPreview> outcome)
    {
        if (takeAnswer(false))
            m_deliver(std::move(outcome));
    }

    void cancel()
    {
        if (takeAnswer(true))
            m_deliver(CancellationError{});
    }

private:
    struct CancelOnStop {
        PreviewRequest* request;
        void operator()() const { request->cancel(); }
    };

    // Whether the caller is still waiting; from here on it is this thread's to answer.
    bool takeAnswer(bool cancelling)
    {
        std::lock_guard lock(m_lock);
        if (cancelling)
            m_cancelled = true;
        return !std::exchange(m_answered, true);
    }

    mutable std::mutex m_lock;
    bool m_answered = false;
    bool m_cancelled = false;
    const Delivery m_deliver;
    // Declared last, so destroyed first: its destructor waits for a cancel()
    // running on another thread while every other member is still alive.
    std::optional<std::stop_callback<CancelOnStop>> m_stopCallback;
};

// A delivery into a new promise, and the future its caller waits on. The
// promise converts the outcome itself: a continuation (QFuture::then) would
// add a second hand-over between threads for nothing.
template <typename T, typename Convert>
std::pair<Delivery, QFuture<T>> promised(Convert convert)
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    Delivery deliver = [promise, convert](Result<SharedPreview> outcome) {
        promise->addResult(convert(std::move(outcome)));
        promise->finish();
    };
    return {std::move(deliver), std::move(future)};
}

// A key's decode lock with the number of its current users.
struct DecodeLock {
    std::mutex mutex;
    int users = 0;
};
using DecodeLockTable = std::unordered_map<std::string, DecodeLock>; // node-based: a lock never moves

Result<SharedPreview> defaultDecode(const PhotoItem& item, int dimension)
{
    return PreviewDecoder::decode(item, dimension);
}

std::filesystem::path defaultCacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
}

} // namespace

class PreviewService::State {
public:
    State(std::int64_t cacheBytes, DecodeFunction decode)
        : cache(cacheBytes, cacheCountLimit), decode(decode ? std::move(decode) : DecodeFunction(defaultDecode))
    {
        queue.setObjectName(QStringLiteral("kst.preview"));
        queue.setMaxThreadCount(2);
        backgroundQueue.setObjectName(QStringLiteral("kst.prefetch"));
        backgroundQueue.setMaxThreadCount(1);
    }

    void request(const PhotoItem& item, int dimension, bool warming, std::stop_token stop, Delivery deliver);
    void runFastPath(const std::shared_ptr<PreviewRequest>& request, const PhotoItem& item, int d, bool warming);
    Result<SharedPreview> decodeBody(const PhotoItem& item, int d, const PreviewRequest& request);

    // Runs `job` on `pool` at `priority`.
    void start(QThreadPool& pool, std::function<void()> job, int priority);

    // Fast paths still to run on the global pool; the destructor waits for none.
    void taskStarted();
    void taskEnded();
    void waitForTasks();

    PreviewCache cache;
    const DecodeFunction decode;
    std::filesystem::path retiredFolder;

    mutable std::mutex locksGuard;
    DecodeLockTable decodeLocks;

    std::mutex tasksGuard;
    std::condition_variable tasksDone;
    int tasks = 0;

    QThreadPool queue;
    QThreadPool backgroundQueue;
};

namespace {

// One user of a key's decode lock, from the lookup to the give-back; the
// table guard is held only inside the constructor and the destructor.
class DecodeLockUser {
public:
    DecodeLockUser(std::mutex& guard, DecodeLockTable& table, std::string key)
        : m_guard(guard), m_table(table), m_key(std::move(key))
    {
        std::lock_guard lock(m_guard);
        auto& entry = m_table[m_key];
        ++entry.users;
        m_mutex = &entry.mutex;
    }
    ~DecodeLockUser()
    {
        std::lock_guard lock(m_guard);
        const auto found = m_table.find(m_key);
        if (found != m_table.end() && --found->second.users <= 0)
            m_table.erase(found);
    }
    DecodeLockUser(const DecodeLockUser&) = delete;
    DecodeLockUser& operator=(const DecodeLockUser&) = delete;

    std::mutex& mutex() const { return *m_mutex; }

private:
    std::mutex& m_guard;
    DecodeLockTable& m_table;
    const std::string m_key;
    std::mutex* m_mutex = nullptr;
};

} // namespace

void PreviewService::State::request(const PhotoItem& item, int dimension, bool warming, std::stop_token stop,
                                    Delivery deliver)
{
    auto pending = std::make_shared<PreviewRequest>(std::move(deliver));
    if (stop.stop_requested()) {
        pending->cancel(); // before any look at the file
        return;
    }
    pending->watch(std::move(stop));
    const int d = clampedDimension(dimension);
    taskStarted();
    start(
        *QThreadPool::globalInstance(),
        [this, pending, item, d, warming] {
            runFastPath(pending, item, d, warming);
            taskEnded();
        },
        normalPriority);
}

void PreviewService::State::runFastPath(const std::shared_ptr<PreviewRequest>& pending, const PhotoItem& item, int d,
                                        bool warming)
{
    if (pending->cancelled())
        return; // answered already; nobody waits for this work
    auto fresh = PhotoItem::inspect(item.url);
    if (!fresh) {
        pending->finish(fresh.error());
        return;
    }
    // A rewritten file has a new key, so an old entry is never served for it.
    if (fresh->has_value()) {
        if (SharedPreview hit = cache.find((*fresh)->cacheKey(d))) {
            pending->finish(std::move(hit));
            return;
        }
    }

    const int priority = warming ? lowPriority : (d > largePreviewThreshold ? highPriority : normalPriority);
    start(
        warming ? backgroundQueue : queue,
        [this, pending, item, d] {
            // Work whose caller has gone is dropped before it starts.
            if (pending->cancelled())
                return;
            try {
                pending->finish(decodeBody(item, d, *pending));
            } catch (...) {
                // Nothing may escape a pool thread; the caller still gets an answer.
                pending->finish(BrowserError::unreadableImage(item.name()));
            }
        },
        priority);
}

Result<SharedPreview> PreviewService::State::decodeBody(const PhotoItem& item, int d, const PreviewRequest& pending)
{
    auto fresh = PhotoItem::inspect(item.url);
    if (!fresh)
        return fresh.error();
    if (!fresh->has_value())
        return BrowserError::unreadableImage(item.name());
    const PhotoItem& current = **fresh;
    const std::string key = current.cacheKey(d);

    // Unlocked before the user is given back: the two locks are never held together.
    DecodeLockUser user(locksGuard, decodeLocks, key);
    std::lock_guard decodeLock(user.mutex());

    // Whoever held the lock before may have just made this very preview.
    if (SharedPreview hit = cache.find(key))
        return hit;
    if (pending.cancelled())
        return CancellationError{};
    Result<SharedPreview> result = decode(current, d);
    if (!result)
        return result;
    if (!*result)
        return BrowserError::unreadableImage(item.name());
    cache.insert(key, *result, (*result)->cost());
    // Kept in the cache even when its caller has gone meanwhile.
    if (pending.cancelled())
        return CancellationError{};
    return result;
}

void PreviewService::State::start(QThreadPool& pool, std::function<void()> job, int priority)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer cannot see Qt's hand-over of the job to its thread, nor
    // the return of waitForDone() after it (the destructor acquires `this`).
    // The token of the start is the job's own address, known to the pool
    // thread before it reads anything of the job.
    struct Announced {
        State* state;
        std::function<void()> job;
        void operator()()
        {
            platform::announceAcquire(this);
            job();
            platform::announceRelease(state);
        }
    };
    std::function<void()> announced = Announced{this, std::move(job)};
    platform::announceRelease(announced.target<Announced>());
    pool.start(std::move(announced), priority);
#else
    pool.start(std::move(job), priority);
#endif
}

void PreviewService::State::taskStarted()
{
    std::lock_guard lock(tasksGuard);
    ++tasks;
}

void PreviewService::State::taskEnded()
{
    // Notified under the lock: the waiting destructor cannot free the
    // condition variable before this call is done with it.
    std::lock_guard lock(tasksGuard);
    if (--tasks == 0)
        tasksDone.notify_all();
}

void PreviewService::State::waitForTasks()
{
    std::unique_lock lock(tasksGuard);
    tasksDone.wait(lock, [this] { return tasks == 0; });
}

PreviewService& PreviewService::shared()
{
    // Never destroyed: the service lives for the whole process, and its
    // threads must not be torn down by static destruction.
    static PreviewService* const service = new PreviewService(sharedCacheBytes);
    return *service;
}

PreviewService::PreviewService(std::int64_t cacheBytes, std::optional<std::filesystem::path> cacheDirectory,
                               DecodeFunction decode)
    : d(std::make_unique<State>(cacheBytes, std::move(decode)))
{
    if (cacheDirectory) {
        d->retiredFolder = std::move(*cacheDirectory);
        return;
    }
    const std::filesystem::path root = defaultCacheRoot();
    d->retiredFolder = root / retiredPreviewsApplicationFolder / retiredPreviewsFolder;
    if (!root.empty())
        d->start(d->queue, [root] { purgeRetiredPreviews(root, platform::FileSystem::real()); }, normalPriority);
}

PreviewService::~PreviewService()
{
    // Fast paths first: they are what still adds work to the two queues.
    d->waitForTasks();
    d->queue.waitForDone();
    d->backgroundQueue.waitForDone();
    platform::announceAcquire(d.get());
}

QFuture<Result<SharedPreview>> PreviewService::load(const PhotoItem& item, int dimension, std::stop_token stop)
{
    auto [deliver, future] = promised<Result<SharedPreview>>([](Result<SharedPreview> outcome) { return outcome; });
    d->request(item, dimension, false, std::move(stop), std::move(deliver));
    return future;
}

QFuture<VoidResult> PreviewService::prefetch(const PhotoItem& item, int dimension, std::stop_token stop)
{
    auto [deliver, future] = promised<VoidResult>([](Result<SharedPreview> outcome) {
        return outcome ? VoidResult() : VoidResult(outcome.error());
    });
    d->request(item, dimension, true, std::move(stop), std::move(deliver));
    return future;
}

void PreviewService::clearCache()
{
    d->cache.clear();
}

const std::filesystem::path& PreviewService::retiredCacheFolder() const
{
    return d->retiredFolder;
}

std::size_t PreviewService::decodeLocksInUse() const
{
    std::lock_guard lock(d->locksGuard);
    return d->decodeLocks.size();
}

int PreviewService::clampedDimension(int dimension)
{
    return std::clamp(dimension, minimumDimension, maximumDimension);
}

} // namespace kestrane
