#include "pty_fixture.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace morvanel::test {

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    hangUp();
    if (m_slave >= 0)
        ::close(m_slave);
}

termios PseudoTerminal::slaveAttributes() const
{
    termios t{};
    ::tcgetattr(m_slave, &t);
    return t;
}

bool PseudoTerminal::send(const QByteArray &bytes, std::stop_token stop,
                          std::atomic<qsizetype> *progress) const
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (stop.stop_requested())
            return false;
        pollfd p{m_master, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += n;
        if (progress)
            *progress = done;
    }
    return true;
}

QByteArray PseudoTerminal::collect(qsizetype count, int quietMs) const
{
    QByteArray received;
    char chunk[65536];
    while (received.size() < count) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN))
            break;
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n <= 0)
            break;
        received.append(chunk, n);
    }
    return received;
}

void PseudoTerminal::hangUp()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

SlowReader::SlowReader(const PseudoTerminal &line, qsizetype chunk, std::chrono::milliseconds pause)
    : m_thread([this, fd = line.masterFd(), chunk, pause](std::stop_token stop) {
        QByteArray buffer(chunk, Qt::Uninitialized);
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(pause);
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                const std::lock_guard lock(m_mutex);
                m_received.append(buffer.constData(), n);
            }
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
