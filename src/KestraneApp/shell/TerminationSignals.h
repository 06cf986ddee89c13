// TerminationSignals: SIGTERM, SIGHUP and SIGINT (a session ending, the starting terminal closed,
// Ctrl+C in it) handed to the main thread. The handler only writes the signal's number to a
// self-pipe; a QSocketNotifier reads it in the event loop and emits `quitRequested()` with it.
//
// One instance per process (the pipe is process-wide); creating a second one fails with
// std::logic_error. Main thread only, apart from the signal handler, which is async-signal-safe.
// If the pipe cannot be made the signals keep their default action; a signal the process was
// started with ignored (nohup, a background job) stays ignored.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kestrane::app {

class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // Several signals that arrive together are one request: SIGTERM or SIGHUP if one of them is.
    void quitRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace kestrane::app
