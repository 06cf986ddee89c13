// SerialExecutor: runs submitted work one job at a time on one worker thread.
//
// Each serialized service of the engine owns one. run() returns a QFuture whose
// result arrives when the job has run; jobs run in submission order. The
// destructor waits for the running and queued jobs, so a service is never
// destroyed under its own worker. Thread-safe.
#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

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
        return QtConcurrent::run(&m_pool, std::forward<F>(job));
    }

private:
    QThreadPool m_pool;
};

} // namespace kestrane::platform
