// Waiting in the window benchmarks: the event loop runs (so that the views
// and the model's jobs move on) until a condition holds.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace kestrane::bench {

// Runs the event loop until `condition()` holds or `timeoutMs` pass, pausing
// `pauseMicroseconds` between turns; whether it held.
template <typename Condition>
bool runEventsUntil(Condition condition, int timeoutMs, unsigned long pauseMicroseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (pauseMicroseconds > 0)
            QThread::usleep(pauseMicroseconds);
    }
    return true;
}

// With a short pause between turns, for waits whose length is not the figure.
template <typename Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    return runEventsUntil(condition, timeoutMs, 200);
}

// Without pausing, for figures that time how soon the model moves on after each answer: a
// pause would add its length to every step measured.
template <typename Condition>
bool spinUntil(Condition condition, int timeoutMs)
{
    return runEventsUntil(condition, timeoutMs, 0);
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms)
{
    waitFor([] { return false; }, ms);
}

} // namespace kestrane::bench
