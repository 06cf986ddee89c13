// Hand-over annotations for ThreadSanitizer builds.
//
// Qt is not built with ThreadSanitizer, so the futex-based locks by which a
// thread pool hands a job to its worker are invisible to it. Code that hands
// data to another thread through Qt announces the hand-over: release before
// the job is queued, acquire when it starts. Nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace kestrane::platform {

inline void announceRelease([[maybe_unused]] void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(token);
#endif
}

inline void announceAcquire([[maybe_unused]] void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(token);
#endif
}

} // namespace kestrane::platform
