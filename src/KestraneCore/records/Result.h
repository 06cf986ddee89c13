// Result<T>: a value or an EngineError, the one way engine calls report failure.
//
// Results cross threads inside QFuture<Result<T>>: exceptions thrown inside a
// thread pool lose their type, values do not. A Result is a plain value.
#pragma once

#include "records/Errors.h"

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

namespace kestrane {

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(EngineError error) : m_state(std::in_place_index<1>, std::move(error)) {}
    Result(CancellationError e) : Result(EngineError(e)) {}
    Result(WorkflowError e) : Result(EngineError(std::move(e))) {}
    Result(BrowserError e) : Result(EngineError(std::move(e))) {}
    Result(SystemError e) : Result(EngineError(std::move(e))) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(m_state); }
    const T& value() const& { assert(ok()); return std::get<0>(m_state); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const EngineError& error() const { assert(!ok()); return std::get<1>(m_state); }
    bool cancelled() const { return !ok() && isCancellation(error()); }

    // A failure after which the state it was about is still known: an XMP save whose
    // bytes are in place but not confirmed. The caller reports the error and takes
    // `state` as its new starting point, so that the next attempt does not meet its
    // own bytes as someone else's change.
    static Result failedWithState(EngineError error, T state)
    {
        Result result(std::move(error));
        result.m_stateAfterFailure = std::move(state);
        return result;
    }
    // Present only on failures made by failedWithState().
    const std::optional<T>& stateAfterFailure() const { return m_stateAfterFailure; }

private:
    std::variant<T, EngineError> m_state;
    std::optional<T> m_stateAfterFailure;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(EngineError error) : m_error(std::move(error)) {}
    Result(CancellationError e) : Result(EngineError(e)) {}
    Result(WorkflowError e) : Result(EngineError(std::move(e))) {}
    Result(BrowserError e) : Result(EngineError(std::move(e))) {}
    Result(SystemError e) : Result(EngineError(std::move(e))) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const EngineError& error() const { assert(!ok()); return *m_error; }
    bool cancelled() const { return !ok() && isCancellation(error()); }

private:
    std::optional<EngineError> m_error;
};

using VoidResult = Result<void>;

} // namespace kestrane
