/*
 * Carries a signal from its handler to the event loop through a pipe. The handler writes the
 * signal's number as one byte, which wakes the notifier on the reading end, and its slot emits
 * received() there. The constructor has the pipe and notifier ready before it installs a handler,
 * and the destructor takes them down in the reverse order.
 */
#include "app/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace morvanel {

namespace {

constexpr std::array kEndingSignals{SIGTERM, SIGHUP, SIGINT};

// The pipe's writing end, for the handler.
volatile std::sig_atomic_t g_writeEnd = -1;

extern "C" void onEndingSignal(int signalNumber)
{
    // A full pipe already holds a request to end, so a lost byte loses nothing.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // write() is async-signal-safe; emitting a Qt signal from here would not be.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = savedErrno;
}

} // namespace

struct TerminationSignals::Platform {
    int readEnd = -1;
    int writeEnd = -1;
    std::array<struct sigaction, kEndingSignals.size()> previous{};
    // True where our handler went in, so the destructor restores just those signals.
    std::array<bool, kEndingSignals.size()> installed{};
    std::unique_ptr<QSocketNotifier> notifier;
};

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
    , m_platform(std::make_unique<Platform>())
{
    int ends[2];
    // Non-blocking, so a full pipe cannot hang the handler and the reading loop ends with EAGAIN
    // once the pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // signals keep their default handling
    m_platform->readEnd = ends[0];
    m_platform->writeEnd = ends[1];
    g_writeEnd = ends[1];

    m_platform->notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    connect(m_platform->notifier.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char numbers[16];
        ssize_t n;
        while ((n = ::read(m_platform->readEnd, numbers, sizeof numbers)) > 0 || (n < 0 && errno == EINTR)) {
            for (ssize_t i = 0; i < n; ++i)
                emit received(numbers[i]);
        }
    });

    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction &previous = m_platform->previous[i];
        if (::sigaction(kEndingSignals[i], nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        m_platform->installed[i] = ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    // Handlers go first, so that no later signal writes to a closed descriptor.
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        if (m_platform->installed[i])
            ::sigaction(kEndingSignals[i], &m_platform->previous[i], nullptr);
    }
    m_platform->notifier.reset();
    if (m_platform->readEnd >= 0) {
        g_writeEnd = -1;
        ::close(m_platform->readEnd);
        ::close(m_platform->writeEnd);
    }
}

} // namespace morvanel
