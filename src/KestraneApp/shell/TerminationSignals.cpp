#include "shell/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrane::app {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_instance{false};
constexpr int handledSignals[] = {SIGTERM, SIGHUP, SIGINT};
// A signal the program was started with ignored (nohup, a background job) stays ignored.
bool g_handled[std::size(handledSignals)] = {};

extern "C" void onTerminationSignal(int number)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe already holds a pending request; dropping this one loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (g_instance.exchange(true))
        throw std::logic_error("TerminationSignals exists already");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
        struct sigaction current {};
        g_handled[i] = ::sigaction(handledSignals[i], nullptr, &current) == 0 && current.sa_handler != SIG_IGN;
        if (!g_handled[i])
            continue;
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(handledSignals[i], &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (m_notifier) {
        for (std::size_t i = 0; i < std::size(handledSignals); ++i) {
            if (!std::exchange(g_handled[i], false))
                continue;
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            ::sigaction(handledSignals[i], &action, nullptr);
        }
        delete m_notifier;
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
    g_instance = false;
}

void TerminationSignals::readPipe()
{
    unsigned char bytes[16];
    const ssize_t count = ::read(g_pipe[0], bytes, sizeof bytes);
    // Several signals in a row are one request: the quit decision answers a request once. A
    // session that ends outweighs a Ctrl+C that came with it.
    if (count <= 0)
        return;
    int number = bytes[count - 1];
    for (ssize_t i = 0; i < count; ++i)
        if (bytes[i] != SIGINT)
            number = bytes[i];
    emit quitRequested(number);
}

} // namespace kestrane::app
