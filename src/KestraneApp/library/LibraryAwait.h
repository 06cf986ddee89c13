// Awaiting a service's future from a library job without trusting it to carry a result: a future
// whose promise went away unfinished (its service was destroyed with the model) is read as a
// cancellation, never dereferenced. Main thread; the awaiting job checks its model afterwards.
#pragma once

#include "records/Result.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>

#include <optional>

namespace kestrane::app {

template <typename T>
QCoro::Task<Result<T>> settled(QFuture<Result<T>> future)
{
    co_await QFuture<void>(future);
    if (future.resultCount() == 0)
        co_return Result<T>(CancellationError{});
    co_return future.result();
}

// The same for a future of an optional answer: no result reads as no answer.
template <typename T>
QCoro::Task<std::optional<T>> settled(QFuture<std::optional<T>> future)
{
    co_await QFuture<void>(future);
    if (future.resultCount() == 0)
        co_return std::nullopt;
    co_return future.result();
}

} // namespace kestrane::app
