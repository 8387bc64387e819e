#pragma once

// The operating system's side of a serial port: open, configure, read and write
// without ever blocking. One implementation per platform, chosen by the build.
// Failures are raised as AutomationError with the serial control's numbers.

#include "control/line_settings.h"
#include "link/input_events.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace morvanel {

// The system's name for serial port `port` (1 for the first): /dev/ttyS{port-1}
// on POSIX systems, \\.\COM{port} on Windows.
[[nodiscard]] QString systemSerialPortPath(int port);

class SerialDevice {
public:
    // `parityReplacement` stands in for each byte received with a parity or
    // framing error while parity checking is on.
    explicit SerialDevice(char parityReplacement);
    ~SerialDevice(); // closes the device if open
    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    // Opens `path` for exclusive use in raw mode with `settings` and `controls`
    // (modem status lines ignored), and discards whatever was queued before.
    // Remembers the port's own settings, which close() puts back; DTR and RTS
    // are left as the port's own hang-up setting leaves them (HUPCL on POSIX).
    // On POSIX systems the port's UUCP lock files (control/port_locks.h) are taken
    // first, under every name of lockFileNames() (the machine's /dev/serial links to
    // the device included), in the lock folders of the machine whose file system
    // starts at `systemRoot`; so a port another program holds is refused before
    // open() could raise its modem lines. They are removed by close(), and by the
    // exit handler when the process ends through exit() with the device open.
    // DTR and RTS are set as `controls` says right after the exclusive open,
    // before any byte is read or sent, and again whenever settings are applied;
    // where the device has no modem lines (a pseudo-terminal) they are not set,
    // and that is no failure. On POSIX the driver raises both as the port opens
    // at a speed other than B0, so a line asked to stay low shows a short pulse.
    // Raises 8002 (no such device, a port's node with no UART behind it, or /dev/tty
    // without a controlling terminal), 8005 (in use: by a live lock file's holder,
    // or behind a lock file that cannot be read; or by another program that has the
    // port open), 70 (permission) or 8015 (something that is not a serial device,
    // its kind named, a pseudo-terminal's master side among them; or settings
    // refused). Leaves nothing open and no lock file on failure.
    void open(const QString &path, const LineSettings &settings, const LineControls &controls = {},
              const QString &systemRoot = QStringLiteral("/"));

    // Closes the device (and removes its lock files): waits for what was handed over to leave the line (until
    // the driver reports its transmitter empty, or on Windows its queue empty, at
    // most drainLimit() of what it holds at the current settings), discards what a line that did not
    // empty in that time still holds, puts back the settings the port had before
    // open() and gives up exclusive use. Never raises; does nothing when not open.
    // When the process ends through exit() with the device open, the POSIX device
    // restores the port the same way, bounded drain first.
    void close();

    [[nodiscard]] bool isOpen() const;
    // Whether the open device has hung up or disappeared; it is then no longer
    // watched and every write fails.
    [[nodiscard]] bool hasGone() const { return m_gone; }
    // Notices, without reading anything, whether the open device has hung up or
    // disappeared (hasGone() tells the same afterwards), so a hang-up is seen while
    // reading notifications are off too. Returns hasGone().
    bool checkGone();
    // Whether reading notifications come for a hang-up or a device that went away
    // (POSIX systems); where they may not (Windows, whose drivers and wine differ),
    // checkGone() is to be asked now and then.
    [[nodiscard]] static bool notifiesGone();
    // Whether the system has something at `path` now, without opening it: on POSIX
    // systems a file system object (a link followed); on Windows always true, as
    // only opening a port tells whether it is there.
    [[nodiscard]] static bool isPresent(const QString &path);
    [[nodiscard]] const QString &path() const { return m_path; }

    // Applies `settings` to the open device, once what was handed over has left the
    // line (waiting as close() does, but discarding nothing), so no byte changes
    // framing on its way. Raises 8015 if the device refuses them. The first form
    // keeps the line controls the port has.
    void apply(const LineSettings &settings);
    void apply(const LineSettings &settings, const LineControls &controls);

    // Why the open device takes no more bytes to send, as far as the system tells.
    enum class SendHold {
        Unknown,      // nothing the system tells
        CtsOff,       // RTS/CTS flow control is on and the far end holds CTS off
        XoffReceived, // XON/XOFF is on and an XOFF came with no XON since
        XonXoffOn,    // XON/XOFF is on, and the system cannot tell whether an XOFF came
    };
    [[nodiscard]] SendHold sendHold() const;

    // Appends to `into` at most `maxBytes` bytes of what the device has waiting now,
    // without waiting. Notices when the device has hung up or disappeared (see
    // hasGone()). Raises 8020 on another read failure, with reading notifications
    // turned off.
    // With `events`, adds to them what the driver tells of the line, looked at
    // once all this call reads is in `into` (addLosses, at `into`'s size then),
    // also when it found nothing to read: on POSIX the rise of the driver's
    // counters (TIOCGICOUNT: buf_overrun counts bytes, overrun overruns, brk
    // breaks) since open() or the last look, where the driver keeps them (not a
    // pseudo-terminal); on Windows the error flags ClearCommError gave at any
    // call since the last look (CE_OVERRUN and CE_RXOVER a loss without count,
    // CE_BREAK a break).
    void readWaiting(QByteArray &into, qsizetype maxBytes, InputEvents *events = nullptr);

    // Hands as many of `size` bytes to the operating system as it takes now, without
    // waiting, and returns how many it took (0 when its buffer is full).
    // Raises 68 when the device has gone, 57 on another write failure.
    [[nodiscard]] qsizetype writeSome(const char *data, qsizetype size);

    // Bytes handed to the operating system and not yet sent on the line (0 where
    // the system cannot tell).
    [[nodiscard]] qsizetype queuedOutput() const;

    // Discards the bytes handed to the operating system and not yet sent.
    void discardOutput();

    struct Readiness {
        bool writable = false;
        bool readable = false;
    };
    // Waits at most `timeout` until the device can take more bytes or, when
    // `watchReading` is set, has bytes (or a hang-up) to read.
    [[nodiscard]] Readiness waitForIo(std::chrono::milliseconds timeout, bool watchReading);

    // `handler` runs from the event loop whenever the device has something to
    // read, while reading notifications are on. Set once, before open().
    void setReadableHandler(std::function<void()> handler);
    // Turns reading notifications on or off; they start off at open().
    void setReadNotifications(bool enabled);

private:
    void markGone();

    struct Platform;
    std::unique_ptr<Platform> m_platform;
    QString m_path;
    bool m_gone = false;
    std::function<void()> m_readableHandler;
};

} // namespace morvanel
