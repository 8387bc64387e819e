#pragma once

// A pseudo-terminal standing in for a serial port: the control under test opens
// the slave side by its path; the test plays the device on the master side.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <thread>

#include <termios.h>

namespace morvanel::test {

class PseudoTerminal {
public:
    // Opens a pair. The fixture keeps one slave descriptor of its own so the
    // line stays up before and after the control opens it.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    [[nodiscard]] bool isValid() const { return m_master >= 0; }
    [[nodiscard]] const QString &slavePath() const { return m_slavePath; }
    [[nodiscard]] int masterFd() const { return m_master; }
    [[nodiscard]] int slaveFd() const { return m_slave; }

    // The slave's line settings as the kernel holds them.
    [[nodiscard]] termios slaveAttributes() const;

    // Writes all of `bytes` into the line, towards the control, waiting for room.
    // Gives up, returning false, when `stop` is requested or the line fails;
    // `progress`, if given, counts the bytes written so far.
    bool send(const QByteArray &bytes, std::stop_token stop = {},
              std::atomic<qsizetype> *progress = nullptr) const;

    // Collects what the control sent until `count` bytes have come or nothing more
    // arrives for `quietMs` milliseconds.
    [[nodiscard]] QByteArray collect(qsizetype count, int quietMs = 2000) const;

    // Closes the master side: the control sees the device hang up.
    void hangUp();

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

// A device that reads what the control sends at its own slow pace: `chunk` bytes
// every `pause`, on a thread of its own, until it is destroyed.
class SlowReader {
public:
    SlowReader(const PseudoTerminal &line, qsizetype chunk, std::chrono::milliseconds pause);

    // Everything read so far.
    [[nodiscard]] QByteArray received() const;
    // Waits until nothing new has come for `quiet` (at most `limit`), then
    // returns everything read.
    [[nodiscard]] QByteArray settled(std::chrono::milliseconds quiet = std::chrono::milliseconds(500),
                                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::jthread m_thread; // last, so it stops before the rest goes
};

} // namespace morvanel::test
