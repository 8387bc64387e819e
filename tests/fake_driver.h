#pragma once

// What a serial driver answers that a pseudo-terminal cannot show. Linked into a
// test program, this file's functions take the place of the C library's terminal
// calls (isatty, tcgetattr, tcsetattr, tcflush, tcdrain, ioctl) for the one device
// a FakeDriver is aimed at, and of timer_create() while it is aimed; every other
// call goes through unchanged, and so do the ones its script leaves alone.

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace morvanel::test {

// The driver's counts of what it lost and of breaks (TIOCGICOUNT's overrun,
// buf_overrun and brk).
struct LineCounters {
    int overrun = 0;
    int bufOverrun = 0;
    int brk = 0;
};

struct DriverScript {
    // Every call fails with EIO, as a serial port's node with no UART behind it
    // answers once opened.
    bool noHardware = false;
    // What TIOCOUTQ reports as still to send; the device's own answer when negative.
    int queued = -1;
    // How long after its first tcdrain() the transmitter is empty, tcdrain() waiting
    // (as the driver's does, until a signal cuts it short) until then; nothing: it
    // never empties, as on a stalled line.
    std::optional<std::chrono::milliseconds> emptiesAfter = std::chrono::milliseconds(0);
    // Whether the driver shows the UART's line status (TIOCSERGETLSR), as the 8250
    // driver does; and if so, whether its "transmitter empty" bit is set once
    // tcdrain() has returned, or never (a FIFO that does not empty).
    bool lineStatus = false;
    bool statusShowsEmpty = true;
    // Whether timer_create() fails, for every caller, as it does when the process
    // may queue no more signals.
    bool noTimers = false;
    // The modem lines the driver shows for TIOCMGET (TIOCM_* bits), which
    // TIOCMBIS and TIOCMBIC then change; nothing: it has none, and those calls
    // fail, as on a pseudo-terminal.
    std::optional<int> modemLines;
    // What TIOCGICOUNT reports; nothing: the driver keeps no counters (ENOTTY), as
    // a pseudo-terminal's.
    std::optional<LineCounters> counters;
};

class FakeDriver {
public:
    // Aims `script` at the device `path` names for as long as this lives; one
    // FakeDriver at a time.
    FakeDriver(const QString &path, const DriverScript &script);
    ~FakeDriver();
    FakeDriver(const FakeDriver &) = delete;
    FakeDriver &operator=(const FakeDriver &) = delete;

    // What was done to the device so far, in order, the same event once where it
    // repeats: "drained" (tcdrain() returned with the transmitter empty),
    // "draining" (a signal cut tcdrain() short, and it was not called again until
    // it returned), "output discarded" (tcflush() of the output) and
    // "settings set" (tcsetattr()), and with modem lines "DTR raised", "DTR
    // lowered", "RTS raised" and "RTS lowered" (TIOCMBIS and TIOCMBIC, one event
    // a line a call, whether or not the line was so already).
    [[nodiscard]] QStringList events() const;
    void clearEvents();
    // The modem lines as they stand (nothing without modem lines).
    [[nodiscard]] std::optional<int> modemLines() const;

    // Sets the counters TIOCGICOUNT reports from now on.
    void setCounters(const LineCounters &counters);
    // How many times TIOCGICOUNT has been asked.
    [[nodiscard]] int counterLooks() const;
};

} // namespace morvanel::test
