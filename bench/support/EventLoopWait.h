// Waiting in the window benchmarks: the event loop runs (so that the views
// and the model's jobs move on) until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace kestrane::bench {

// Runs the event loop until `condition()` holds or `timeoutMs` pass; whether it held.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms)
{
    waitFor([] { return false; }, ms);
}

} // namespace kestrane::bench
