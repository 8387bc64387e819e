#pragma once

// A pseudo-terminal standing in for a serial port: the control under test opens
// the slave side by its path; the test plays the device on the master side.
//
// In the Windows build, which the tests run under wine, the test process cannot
// make a pseudo-terminal itself: a peer on the Linux side (tests/wine/com1_peer.py)
// owns the pair, maps COM1 to its slave and does what this fixture asks over a
// loopback TCP connection (its port in MORVANEL_PTY_PEER). The control then opens
// \\.\COM1.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#ifndef _WIN32
#include <termios.h>
#endif

namespace morvanel::test {

// The slave's line settings as the Linux kernel holds them, in plain terms.
struct LineAttributes {
    int inputSpeed = 0; // baud
    int outputSpeed = 0;
    int dataBits = 0;
    bool twoStopBits = false;     // CSTOPB
    bool parity = false;          // PARENB
    bool oddParity = false;       // PARODD
    bool stickParity = false;     // CMSPAR
    bool receiverOn = false;      // CREAD
    bool modemLinesIgnored = false; // CLOCAL
    bool hardwareFlowControl = false; // CRTSCTS
    bool softwareFlowControl = false; // IXON or IXOFF
    bool xonOutput = false;       // IXON: an XOFF received stops the output
    bool xonInput = false;        // IXOFF: XOFF is sent when the input fills
    bool anyRestarts = false;     // IXANY: any byte received restarts the output
    int startCharacter = -1;      // VSTART
    int stopCharacter = -1;       // VSTOP
    bool inputTranslated = false; // ICRNL, INLCR or ISTRIP
    bool lineDiscipline = false;  // ICANON, ECHO, ISIG or IEXTEN
    bool outputProcessed = false; // OPOST
    bool parityMarked = false;    // INPCK or PARMRK
    int minimumRead = -1;         // VMIN
};

// Whether the serial device is the POSIX one, with its advisory locks, exclusive
// mode and lock files; the Windows one has the port's share mode instead.
#ifdef _WIN32
inline constexpr bool kPosixDevice = false;
#else
inline constexpr bool kPosixDevice = true;
#endif

// Whether this process runs under wine rather than on the system it was built for.
[[nodiscard]] bool underWine();

// CPU time this process has used, in seconds.
[[nodiscard]] double processCpuSeconds();

class PseudoTerminal {
public:
    // Opens a pair. The fixture keeps one slave descriptor of its own so the
    // line stays up before and after the control opens it.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    [[nodiscard]] bool isValid() const { return m_valid; }
    // The path the control under test opens.
    [[nodiscard]] const QString &slavePath() const { return m_slavePath; }
#ifndef _WIN32
    [[nodiscard]] int masterFd() const { return m_master; }
    [[nodiscard]] int slaveFd() const { return m_slave; }

    // The slave's line settings as the kernel holds them.
    [[nodiscard]] termios slaveAttributes() const;
#endif
    [[nodiscard]] LineAttributes lineAttributes() const;
    // Sets the slave's speed (a standard one) and stop bits, as a program that
    // used the port before might have left them.
    bool setLineAttributes(int speed, bool twoStopBits);
    // Leaves the slave as a terminal program might: cooked (canonical input with
    // echo and signals, CR to NL on input, NL to CR NL on output, XON/XOFF with
    // IXANY and its own start and stop characters, 0x05 and 0x06) at 2400 baud
    // with two stop bits, VMIN 4 and VTIME 7.
    bool setCookedAttributes();
    // Every field of the slave's termios (flags, speeds, each c_cc), one
    // "name=value" a field, space-separated, for comparing whole settings.
    [[nodiscard]] QString attributesSnapshot() const;
    // Fills the line from the slave's side until it takes no more, as if what the
    // control sent sat unread; false if the line never filled.
    bool fillFromSlave();

    // Writes all of `bytes` into the line, towards the control, waiting for room.
    // Gives up, returning false, when `stop` is requested or the line fails;
    // `progress`, if given, counts the bytes written so far.
    bool send(const QByteArray &bytes, std::stop_token stop = {},
              std::atomic<qsizetype> *progress = nullptr) const;

    // Collects what the control sent until `count` bytes have come or nothing more
    // arrives for `quietMs` milliseconds.
    [[nodiscard]] QByteArray collect(qsizetype count, int quietMs = 2000) const;
    // Reads at most `maxBytes` of what the control sent, without waiting.
    [[nodiscard]] QByteArray readSome(qsizetype maxBytes) const;

    // Closes the master side: the control sees the device hang up.
    void hangUp();

    // Whether another opener could take the port for itself now: on POSIX, an
    // advisory lock on the slave; on Windows, an open with share mode 0.
    [[nodiscard]] bool portIsFree() const;

    // What other programs do on POSIX to keep a port (false where there is no such
    // thing): hold an advisory lock on the slave until the fixture goes, or set
    // exclusive mode on it; and whether exclusive mode is set.
    bool holdAdvisoryLock();
    bool setExclusiveMode();
    [[nodiscard]] std::optional<bool> exclusiveMode() const;

    // A character device that is not a terminal.
    [[nodiscard]] static QString notATerminalPath();
    // A live process other than this one, for a lock file to name (0 where there
    // are no lock files).
    [[nodiscard]] static qint64 otherLiveProcess();

private:
    bool m_valid = false;
    QString m_slavePath;
#ifndef _WIN32
    int m_master = -1;
    int m_slave = -1;
    int m_lockHolder = -1;
#endif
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
