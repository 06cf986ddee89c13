#include "platform/SerialExecutor.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

using kestrane::platform::SerialExecutor;

// A blocking wait on a queued job must not run it on the waiting thread: the
// service's jobs would then overlap and run out of order.
TEST(SerialExecutor, BlockingWaitNeverRunsAQueuedJobElsewhere)
{
    SerialExecutor executor("test-serial");
    std::latch release(1);
    std::atomic<int> running = 0;
    std::atomic<int> maxRunning = 0;
    std::mutex orderLock; // the results travel back through Qt, which sanitizers cannot see
    std::vector<int> order;
    std::atomic<QThread*> worker = nullptr;

    auto job = [&](int index) {
        const int now = ++running;
        maxRunning = std::max(maxRunning.load(), now);
        {
            std::lock_guard guard(orderLock);
            order.push_back(index);
        }
        --running;
        return QThread::currentThread();
    };
    auto first = executor.run([&] {
        worker = QThread::currentThread();
        release.wait();
        return job(0);
    });
    auto second = executor.run([&] { return job(1); });
    auto third = executor.run([&] { return job(2); });

    // The first job stays blocked while this thread waits on the third; the
    // release comes later from elsewhere (the delay only bounds the test's time,
    // a stolen job would run at once, before it).
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.count_down();
    });
    third.waitForFinished();
    releaser.join();
    second.waitForFinished();

    EXPECT_EQ(first.result(), worker);
    EXPECT_EQ(second.result(), worker);
    EXPECT_EQ(third.result(), worker);
    EXPECT_EQ(maxRunning.load(), 1);
    std::lock_guard guard(orderLock);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(SerialExecutor, RunsVoidJobsAndWaitsForThemOnDestruction)
{
    std::atomic<int> done = 0;
    {
        SerialExecutor executor("test-serial");
        for (int i = 0; i < 10; ++i)
            executor.run([&] { ++done; });
    }
    EXPECT_EQ(done.load(), 10);
}
