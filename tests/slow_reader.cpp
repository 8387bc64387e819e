/*
 * A background thread takes bytes off a pseudo-terminal in spaced, limited reads and appends them
 * to a buffer under a mutex, from which the other methods take copies.
 */
#include "pty_fixture.h"

namespace morvanel::test {

// The thread holds a reference to line, so line must outlive it.
SlowReader::SlowReader(const PseudoTerminal &line, qsizetype chunk, std::chrono::milliseconds pause)
    : m_thread([this, &line, chunk, pause](std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(pause);
            const QByteArray bytes = line.readSome(chunk);
            // Locked only after the read, so received() never waits for the terminal.
            const std::lock_guard lock(m_mutex);
            m_received.append(bytes);
        }
    })
{
}

QByteArray SlowReader::received() const
{
    const std::lock_guard lock(m_mutex);
    return m_received;
}

QByteArray SlowReader::settled(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) const
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + limit;
    QByteArray seen = received();
    auto lastChange = Clock::now();
    // Each growth restarts the quiet period; limit bounds the wait even if bytes keep coming.
    while (Clock::now() - lastChange < quiet && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QByteArray now = received();
        if (now.size() != seen.size()) {
            seen = std::move(now);
            lastChange = Clock::now();
        }
    }
    return seen;
}

} // namespace morvanel::test
