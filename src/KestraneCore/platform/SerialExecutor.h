// SerialExecutor: runs submitted work one job at a time on one worker thread.
//
// Each serialized service of the engine owns one. run() returns a QFuture whose
// result arrives when the job has run; jobs run in submission order, always on
// the worker. (QtConcurrent::run is not used on purpose: a blocking wait on its
// future may take the queued job out of the pool and run it on the waiting
// thread, which would run two jobs of one service at once, out of order.)
// The destructor waits for the running and queued jobs, so a service is never
// destroyed under its own worker. Thread-safe.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include "platform/ThreadSanitizer.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace kestrane::platform {

class SerialExecutor {
public:
    // threadName: at most 15 characters (the Linux limit for thread names).
    explicit SerialExecutor(const char* threadName)
    {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
        m_pool.setObjectName(QString::fromLatin1(threadName));
    }
    ~SerialExecutor() { m_pool.waitForDone(); }
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    template <typename F>
    auto run(F&& job) -> QFuture<std::invoke_result_t<std::decay_t<F>>>
    {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        auto* task = new Task([promise, work = std::forward<F>(job)]() mutable {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                promise->addResult(work());
            }
            promise->finish();
        });
        // The task is complete before it is handed over; the pool only passes the pointer on.
        announceRelease(task);
        m_pool.start(task);
        return future;
    }

private:
    class Task final : public QRunnable {
    public:
        explicit Task(std::function<void()> body) : m_body(std::move(body)) { setAutoDelete(true); }
        void run() override
        {
            announceAcquire(this);
            m_body();
        }

    private:
        std::function<void()> m_body;
    };

    QThreadPool m_pool;
};

} // namespace kestrane::platform
