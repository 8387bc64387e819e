#pragma once

// The serial control: owns one serial port, its line settings and its receive
// buffer, and is driven only through late-bound properties (link/automation.h):
//
//   CommPort (4)  VT_I2   get/put  port number 1 to 16; put only while closed
//   PortOpen (20) VT_BOOL get/put  true opens the port, false closes it
//   Settings (23) VT_BSTR get/put  "baud,parity,data,stop"; applied at once when open
//   Output   (25) VT_BSTR put only sends the text's UTF-8 bytes, nothing added;
//                 VT_UI1_ARRAY       sends the bytes as they are
//   Input    (26) VT_BSTR get only everything received and not yet collected, as
//                                  text (control/receive_decoder.h); in binary
//                 VT_UI1_ARRAY     input mode the bytes as they came, undecoded
//   InputMode (40) VT_I2 get/put   kInputModeText (initial) or kInputModeBinary
//   FlowControl (41) VT_I2 get/put 0 none (initial), 1 RTS/CTS, 2 XON/XOFF
//   DtrEnable (42) VT_BOOL get/put DTR raised while open (initially true)
//   RtsEnable (43) VT_BOOL get/put RTS raised while open (initially true); with
//                                  RTS/CTS flow control the driver drives RTS
//   The last three are applied at once, as Settings is, when put while open.
//   InputEvents (44) VT_BSTR get only  what happened on the line among what the
//                                  last Input gave (link/input_events.h, in its
//                                  text form, offsets in the units of that Input's
//                                  value: UTF-16 code units of the text, or bytes;
//                                  empty before the first): losses and breaks the
//                                  driver told of after the read that brought the
//                                  bytes before them; first, when the oldest bytes
//                                  were dropped, how many; and, with Reconnect,
//                                  where the device went and came back, with the time
//   Reconnect (48) VT_BOOL get/put false (initial): a device that goes away fails
//                                  every access after the Input that gives what came
//                                  before it (68). true: the port stays open while
//                                  its device is away, and is reopened when it comes
//                                  back (below)
//
// With Reconnect set, a device that hangs up or disappears, even while reading is
// paused at kReceiveLimit, is closed (giving up what open() took, its locks among
// them) and looked for again, about every kWatchInterval, at the path PortOpen
// opened it through or, for a device node, at the /dev/serial/by-id link that
// pointed to it then (watchedDevicePath in control/port_list.h). While it is away
// nothing is read, Input gives only what came before, Output and a send under way
// fail with 68 and a description that says the port comes back (and, for a send,
// how many of its bytes were handed over), and Settings and the line controls are
// kept for the reopen. Once the device is there it is opened again as PortOpen
// does, with the same settings, flow control and lines; 70 and 8005 then count
// as not back yet for kReopenLimit, after which the failure is raised, with its
// advice, from the event loop, as is at once any other than 8002 (which means
// still away). A PortGone and a PortBack event
// (InputEvents) stand where the device went and came back among what Input gives,
// after the line's events at the same place.
//
// A send that the device takes nothing of for kStallLimit fails with 8019; its
// description says why, as far as the system tells (CTS off, an XOFF received,
// or that XON/XOFF is on where the system cannot tell more).
//
// A long Output reports its progress to the observer the control was made with,
// which may cancel it. While the event loop runs, received bytes are moved from
// the device into the control's own buffer as they arrive, up to kReceiveLimit;
// without a capture, beyond that the control leaves them to the operating system
// until the next Input. Each read
// goes to the receive capture first, when one is set (setReceiveCapture); with
// a capture, reading never pauses, and only the newest kReceiveLimit bytes wait
// for Input. In text mode a character cut by an event (and one cut where the
// oldest bytes were dropped) comes out as the marks of its bytes, as at the end
// of the data.
// Every failure is raised as AutomationError (numbers in control/serial_errors.h);
// where PortOpen finds no device (8002) or no permission (70), the description
// ends with what the user can do (control/port_list.h).

#include "control/line_settings.h"
#include "control/port_list.h"
#include "control/receive_capture.h"
#include "control/receive_decoder.h"
#include "control/serial_device.h"
#include "control/serial_errors.h"
#include "link/automation.h"

#include <QByteArray>
#include <QString>

#include <QDeadlineTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace morvanel {

class SerialControl final : public Dispatch {
public:
    // Maps a port number to its device path.
    using DeviceNaming = std::function<QString(int port)>;

    // Where a send stands: bytes handed to the operating system of the total, and
    // how long the rest (including what the system still holds) needs at the
    // line's speed.
    struct SendProgress {
        qsizetype sent = 0;
        qsizetype total = 0;
        std::chrono::milliseconds timeLeft{0};
    };
    // Called by Output on the caller's thread, about every kProgressInterval while
    // a send is under way and has bytes left; returns false to cancel the send.
    // A send the device takes at once never calls it. A cancelled send hands no
    // further byte over, discards what the system still holds, and Output returns
    // without raising. The observer may run the event loop (received bytes are
    // then collected as usual) but must not access the control.
    using ProgressObserver = std::function<bool(const SendProgress &)>;
    static constexpr std::chrono::milliseconds kProgressInterval{50};

    // The system's device for port N (systemSerialPortPath in serial_device.h).
    [[nodiscard]] static QString systemDevicePath(int port);

    // Initial settings.
    static constexpr std::int16_t kInitialCommPort = 1;
    static constexpr auto kInitialSettings = "9600,n,8,1";
    static constexpr int kInBufferSize = 1024;  // the receive buffer the port is sized for
    static constexpr int kOutBufferSize = 512;  // the transmit buffer the port is sized for
    static constexpr char kParityReplace = '?'; // stands in for a byte received with an error
    static constexpr std::int16_t kInputModeText = 0;
    static constexpr std::int16_t kInputModeBinary = 1;

    // Most bytes held between two collections before reading pauses; with a
    // capture, the most kept for the next Input, the oldest giving way.
    static constexpr qsizetype kReceiveLimit = 16 * 1024 * 1024;
    // How long Output waits for the device to take at least one more byte.
    static constexpr std::chrono::milliseconds kStallLimit{10'000};
    // With Reconnect set: how often a device that went away is looked for, and how
    // often a hang-up is looked for while reading is paused (on Windows, whose
    // notifications may miss it, all the while the port is open).
    static constexpr std::chrono::milliseconds kWatchInterval{500};
    // How long a device that is back may refuse opening (70, 8005) before it fails.
    static constexpr std::chrono::milliseconds kReopenLimit{10'000};

    // `naming` maps port numbers to devices (a device given on the command line, or a
    // pseudo-terminal in tests); `observer` watches long sends and may cancel them;
    // `systemRoot` is where the advice on a port that cannot be opened reads about the
    // machine's ports (control/port_list.h).
    explicit SerialControl(DeviceNaming naming = systemDevicePath, ProgressObserver observer = {},
                           QString systemRoot = QString::fromLatin1(kSystemRoot));
    ~SerialControl() override; // closes the port

    SerialControl(const SerialControl &) = delete;
    SerialControl &operator=(const SerialControl &) = delete;

    // Every byte taken from the device from now on goes to `capture` first, read by
    // read, before it counts as received (it must outlive the control; nullptr: no
    // capture). While a capture is set, reading goes on however much waits
    // uncollected: beyond kReceiveLimit the oldest bytes are dropped from the
    // buffer (the capture has them), and the next Input's events begin with an
    // OnlyInCapture event that counts them. When the capture fails, reading stops
    // until the port is opened again, the bytes of that read are dropped, and its
    // AutomationError is raised from wherever the bytes were taken: the event
    // loop's handler, Input or Output.
    void setReceiveCapture(ReceiveCapture *capture);

    void putProperty(DispatchId id, const Variant &value) override;
    [[nodiscard]] Variant getProperty(DispatchId id) override;

private:
    void putCommPort(const Variant &value);
    void putPortOpen(const Variant &value);
    void putSettings(const Variant &value);
    void putInputMode(const Variant &value);
    void putFlowControl(const Variant &value);
    // Applies `controls` at once when open (raising as Settings does) and keeps them.
    void setLineControls(const LineControls &controls);
    // Why the send of `total` bytes, `sent` of them handed over, failed.
    [[nodiscard]] QString stallDescription(qsizetype sent, qsizetype total) const;
    void putReconnect(const Variant &value);
    void putOutput(const Variant &value);
    void send(const QByteArray &bytes);
    // Hands `bytes` over, counting in `sent` what the device took.
    void sendFrom(const QByteArray &bytes, qsizetype &sent);
    [[nodiscard]] Variant takeInput();

    void requireOpen() const;
    // How long `notHandedOver` bytes and those the system still holds need on the
    // line at the current settings (start, data, parity and stop bits each).
    [[nodiscard]] std::chrono::milliseconds timeToSend(qsizetype notHandedOver) const;
    void onReadable();
    // Moves up to `maxBytes` waiting bytes from the device into the buffer.
    void pull(qsizetype maxBytes);
    // Hands the bytes received from index `from` on to the capture.
    void capture(qsizetype from);
    // Forgets everything received, dropped and held back.
    void clearReceived();
    // Drops the oldest bytes beyond kReceiveLimit, counting them.
    void keepNewest();
    // The events at or after m_receivedStart, their offsets counted from it
    // (earlier ones at 0).
    [[nodiscard]] InputEvents eventsFromStart() const;
    [[nodiscard]] qsizetype waiting() const { return m_received.size() - m_receivedStart; }
    [[nodiscard]] qsizetype roomInBuffer() const { return kReceiveLimit - waiting(); }
    // How many bytes one read from the event loop takes while reading never pauses.
    static constexpr qsizetype kReadSlice = 1024 * 1024;

    // With Reconnect set, takes a device that has gone as away: marks the place,
    // closes it and starts looking for it. Does nothing otherwise, or when it is
    // away already.
    void noticeAway();
    // Opens the device again when it is back; raises what cannot wait any longer.
    void tryReopen();
    void onWatch();
    // Runs the watch while the device is away, or while reading is paused.
    void updateWatch();
    // Adds an event of `kind` at the end of what was received, with the time now.
    void addPortEvent(InputEvent::Kind kind);
    // The description of 68 while the device is away.
    [[nodiscard]] QString awayDescription() const;

    DeviceNaming m_naming;
    ProgressObserver m_observer;
    QString m_systemRoot;
    std::int16_t m_commPort = kInitialCommPort;
    std::int16_t m_inputMode = kInputModeText;
    QString m_settingsText = QString::fromLatin1(kInitialSettings);
    LineSettings m_settings;
    LineControls m_controls;
    SerialDevice m_device{kParityReplace};

    ReceiveCapture *m_capture = nullptr;
    bool m_readingStopped = false; // the capture failed

    bool m_open = false;
    // Set by the first Input after the device went away, which still returns what
    // came before; every access after it fails.
    bool m_goneReported = false;
    QByteArray m_received;
    qsizetype m_receivedStart = 0; // what lies before it was dropped
    qint64 m_dropped = 0;          // bytes dropped since the last Input
    InputEvents m_events;          // offsets in m_received
    InputEvents m_lastEvents;      // the last Input's
    // Holds a character cut off at the end of one collection for the next.
    ReceiveDecoder m_decoder;
    bool m_paused = false; // reading waits for room in m_received

    bool m_reconnect = false;
    QString m_watchedPath; // where a device that went away is looked for
    bool m_away = false;   // the device went away and is looked for
    std::optional<QDeadlineTimer> m_refusedUntil; // back, but refusing to open until then
    std::unique_ptr<QTimer> m_watch;
};

} // namespace morvanel
