// The serial device on Windows, on the Win32 communications functions.
//
// The port is opened with share mode 0, so Windows itself refuses a second
// opener, and with FILE_FLAG_OVERLAPPED: every read, write and event wait is
// overlapped, so a slow line never blocks another operation on the handle.
//
// Reading: the read timeouts (ReadIntervalTimeout MAXDWORD, both totals 0) make
// ReadFile return at once with what is waiting; readWaiting() asks ClearCommError
// how many bytes the driver holds and reads that many.
//
// Receive notifications: one overlapped WaitCommEvent(EV_RXCHAR) is kept pending;
// a QWinEventNotifier watches its event. When it fires, the wait is finished and
// started again before the readable handler runs, so a byte that arrives while the
// handler reads still signals the new wait. EV_RXCHAR only reports bytes that come
// after the wait began, so turning notifications on runs the handler once from the
// event loop when bytes are waiting already. A driver whose event wait fails while
// the port is still there (some virtual ports; wine on a pseudo-terminal, whose
// modem status query fails) is asked for waiting bytes every kPollInterval instead.
// While notifications are off the wait stays pending but nobody is told. A
// driver whose wait keeps ending with nothing received is polled too
// (control/event_wait_rule.h), so it cannot turn the wait into a busy loop.
//
// Writing: one overlapped write at a time, from the device's own copy of the
// bytes. A write still pending holds its bytes in the system (queuedOutput()
// counts them, as the kernel's buffer does on POSIX); writeSome() takes nothing
// while it is pending. Writes never time out by themselves (write timeouts 0);
// one write carries about a second of the line's time, so the caller's stall limit
// only expires when the line really takes nothing.
//
// With parity on, Windows replaces each byte received with a parity error by the
// parity replacement itself (DCB fErrorChar/ErrorChar); framing errors are not
// replaced (the driver only counts them).
//
// Hang-up and removal: the Win32 errors a vanished port gives mark the device
// gone; what each error means is decided in control/serial_rules_win.h.
//
// Messages name the port as the user knows it, COM3 rather than \\.\COM3.

#include "control/serial_device.h"

#include "control/event_wait_rule.h"
#include "control/port_list.h"
#include "control/restored_at_exit.h"
#include "control/serial_errors.h"
#include "link/automation.h"
#include "translations/catalogue.h"
// After link/automation.h, whose VARIANT_TRUE the Windows headers would take for theirs.
#include "control/serial_rules_win.h"

#include <QObject>
#include <QScopeGuard>
#include <QTimer>
#include <QWinEventNotifier>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <windows.h>

namespace morvanel {

namespace {

// How often a port whose driver cannot wait for events is asked for bytes.
constexpr std::chrono::milliseconds kPollInterval{20};
// Queue sizes suggested to the driver: the event loop may be busy for a while.
constexpr DWORD kInputQueue = 64 * 1024;
constexpr DWORD kOutputQueue = 16 * 1024;
constexpr qsizetype kLargestRead = 64 * 1024;
constexpr qsizetype kLargestWrite = 64 * 1024;
constexpr qsizetype kSmallestWrite = 64;
// How long an overlapped operation that should end at once (a read of waiting
// bytes, an aborted write) may take before it is cancelled.
constexpr DWORD kSettleMs = 1000;
// How often one collection starts a read again that something else aborted.
constexpr int kMostReadRestarts = 3;

std::chrono::milliseconds steadyNow()
{
    return std::chrono::milliseconds(::GetTickCount64());
}

[[noreturn]] void raise(int number, const QString &description)
{
    throw AutomationError(number, description);
}

// An overlapped operation's state, which must outlive the operation: if one
// cannot be ended when the port closes, it is left allocated rather than freed
// under the system's feet.
struct Operation {
    OVERLAPPED overlapped{};
    bool pending = false;
    bool cancelled = false; // the program itself has cancelled or purged it

    Operation() { overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Operation()
    {
        if (overlapped.hEvent)
            ::CloseHandle(overlapped.hEvent);
    }
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    void restart()
    {
        const HANDLE event = overlapped.hEvent;
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        cancelled = false;
        ::ResetEvent(event);
    }
};

// A read or write, with the bytes the system reads into or writes from.
struct TransferOperation : Operation {
    QByteArray bytes;
};

struct EventWait : Operation {
    DWORD mask = 0;
};

} // namespace

QString systemSerialPortPath(int port)
{
    return QStringLiteral("\\\\.\\COM%1").arg(port);
}

struct SerialDevice::Platform : RestoredAtExit {
    explicit Platform(char parityReplacement)
        : replacement(parityReplacement)
    {
    }

    char replacement;
    HANDLE handle = INVALID_HANDLE_VALUE;
    LineSettings settings; // what the port runs at
    // And how it is paced, with which lines raised: from open() on, what was asked,
    // so that a refused first state does not raise a line asked to stay low.
    LineControls controls;
    bool saved = false; // savedState and savedTimeouts hold what close() puts back
    DCB savedState{};
    COMMTIMEOUTS savedTimeouts{};
    qsizetype writeChunk = kSmallestWrite;

    std::unique_ptr<TransferOperation> read = std::make_unique<TransferOperation>();
    std::unique_ptr<TransferOperation> write = std::make_unique<TransferOperation>();
    // The error a finished write ended with, reported by the next writeSome(),
    // and whether the program had cancelled that write itself.
    DWORD writeError = ERROR_SUCCESS;
    bool writeCancelled = false;
    std::unique_ptr<EventWait> wait = std::make_unique<EventWait>();
    bool polling = false; // the driver's event wait is no use: ask every kPollInterval
    EventWaitRule waitRule;
    bool notifying = false;

    QObject context; // receives the event loop's calls; deleting it cancels them
    std::unique_ptr<QWinEventNotifier> notifier;
    std::unique_ptr<QTimer> pollTimer;

    // Drops what is queued for sending and puts back the port's own state.
    void restoreAtExit() const override;

    // Gives the port `s` and `c`; `name` is the port as the user knows it, for messages.
    void configure(const QString &name, const LineSettings &s, const LineControls &c);
    // Bytes the driver holds for reading; fills `error` when it cannot tell.
    [[nodiscard]] DWORD inputQueued(DWORD &error) const;
    // ClearCommError, keeping the error flags it clears in `commErrors`.
    BOOL clearCommError(COMSTAT &status) const;
    // The error flags every ClearCommError since the last readWaiting() gave.
    mutable DWORD commErrors = 0;
    // The error ClearCommError gives now, ERROR_SUCCESS when the port answers.
    [[nodiscard]] DWORD statusError() const;
    // Bytes handed over and not yet on the line: what the driver holds, or the
    // pending write's bytes where the driver does not say.
    [[nodiscard]] qsizetype outputQueued() const;
    // Waits at most `limit` for what was handed over to go out.
    void drainOutput(std::chrono::milliseconds limit);
    // Puts back the port's own state and timeouts; returns false when the
    // driver refused the state.
    bool restoreSaved(DWORD *error = nullptr) const;
    // Starts the event wait if none is pending; falls back to polling if it fails.
    void startEventWait();
    // From now on asks for received bytes every kPollInterval.
    void switchToPolling();
    // Ends the event wait if it has finished; returns whether it had. A failed
    // wait, or one that keeps ending for nothing, switches to polling.
    bool finishEventWait();
    // Collects a finished write's outcome; returns whether no write is pending now.
    bool finishWrite();
    // How an overlapped operation ended.
    struct Outcome {
        DWORD transferred = 0;
        DWORD error = ERROR_SUCCESS;
    };
    // Ends a pending operation of `op`: lets it finish for `graceMs`, then cancels
    // it and waits a little more. Returns false if it would not end (the system
    // still owns it); otherwise `result`, if given, holds how it ended.
    bool settle(Operation &op, DWORD graceMs = 0, Outcome *result = nullptr);
    void releaseOperations();
};

void SerialDevice::Platform::configure(const QString &name, const LineSettings &s,
                                       const LineControls &c)
{
    DCB previous{};
    previous.DCBlength = sizeof previous;
    if (!::GetCommState(handle, &previous)) {
        const DWORD e = ::GetLastError();
        raise(error::SettingsRefused, notSerialDescription(name, ::GetFileType(handle), e));
    }

    COMMPROP properties{};
    const DWORD inputQueue = ::GetCommProperties(handle, &properties) ? properties.dwCurrentRxQueue : 0;
    const DCB d = lineState(previous, s, c, inputQueue, replacement);
    // A driver may accept a state and keep only part of it, so read it back;
    // settings it would not keep are undone whole.
    DCB wanted = d;
    DCB applied{};
    applied.DCBlength = sizeof applied;
    const bool set = ::SetCommState(handle, &wanted);
    const DWORD setError = set ? ERROR_SUCCESS : ::GetLastError();
    if (!set || !::GetCommState(handle, &applied) || !keepsLineState(d, applied)) {
        DCB undo = restorableState(previous, controls);
        ::SetCommState(handle, &undo);
        const QString reason = set ? QString() : QStringLiteral(" (%1)").arg(systemMessage(setError));
        if (c.flow == FlowControl::None)
            raise(error::SettingsRefused,
                  translate("SerialDevice", "The serial device %1 refused the line settings %2%3.")
                      .arg(name, lineSettingsText(s), reason));
        raise(error::SettingsRefused,
              translate("SerialDevice",
                        "The serial device %1 refused the line settings %2 with %3 flow control%4.")
                  .arg(name, lineSettingsText(s), flowControlText(c.flow), reason));
    }
    settings = s;
    controls = c;
    // At most about a second of the line's time per write (a character takes 10
    // to 12 bits), so a write still pending at the stall limit means the line
    // really took nothing.
    writeChunk = std::clamp<qsizetype>(s.baudRate / 10, kSmallestWrite, kLargestWrite);
}

BOOL SerialDevice::Platform::clearCommError(COMSTAT &status) const
{
    DWORD errors = 0;
    const BOOL answered = ::ClearCommError(handle, &errors, &status);
    if (answered)
        commErrors |= errors;
    return answered;
}

DWORD SerialDevice::Platform::inputQueued(DWORD &error) const
{
    COMSTAT status{};
    if (!clearCommError(status)) {
        error = ::GetLastError();
        return 0;
    }
    error = ERROR_SUCCESS;
    return status.cbInQue;
}

DWORD SerialDevice::Platform::statusError() const
{
    DWORD e = ERROR_SUCCESS;
    (void)inputQueued(e);
    return e;
}

qsizetype SerialDevice::Platform::outputQueued() const
{
    if (handle == INVALID_HANDLE_VALUE)
        return 0;
    COMSTAT status{};
    const qsizetype held = clearCommError(status) ? qsizetype(status.cbOutQue) : 0;
    return std::max(held, write->pending ? write->bytes.size() : qsizetype(0));
}

void SerialDevice::Platform::drainOutput(std::chrono::milliseconds limit)
{
    const ULONGLONG deadline = ::GetTickCount64() + ULONGLONG(limit.count());
    while (::GetTickCount64() < deadline) {
        const bool written = finishWrite();
        COMSTAT status{};
        // A port that no longer answers sends nothing more.
        if (!clearCommError(status) || (written && status.cbOutQue == 0))
            return;
        if (write->pending)
            ::WaitForSingleObject(write->overlapped.hEvent, 20);
        else
            ::Sleep(10);
    }
}

bool SerialDevice::Platform::restoreSaved(DWORD *error) const
{
    DCB state = restorableState(savedState, controls);
    COMMTIMEOUTS timeouts = savedTimeouts;
    const bool restored = ::SetCommState(handle, &state);
    if (!restored && error)
        *error = ::GetLastError();
    ::SetCommTimeouts(handle, &timeouts);
    return restored;
}

void SerialDevice::Platform::startEventWait()
{
    if (polling || wait->pending)
        return;
    wait->restart();
    wait->mask = 0;
    if (::WaitCommEvent(handle, &wait->mask, &wait->overlapped) || ::GetLastError() == ERROR_IO_PENDING)
        wait->pending = true; // finished at once or not: the event is signalled either way
    else
        switchToPolling();
}

void SerialDevice::Platform::switchToPolling()
{
    polling = true;
    ::ResetEvent(wait->overlapped.hEvent);
    if (notifier)
        notifier->setEnabled(false);
    if (notifying && pollTimer)
        pollTimer->start();
}

bool SerialDevice::Platform::finishEventWait()
{
    if (!wait->pending)
        return false;
    DWORD unused = 0;
    if (!::GetOverlappedResult(handle, &wait->overlapped, &unused, FALSE)) {
        if (::GetLastError() == ERROR_IO_INCOMPLETE)
            return false;
        wait->pending = false;
        switchToPolling();
        return true;
    }
    wait->pending = false;
    bool empty = false;
    if (!(wait->mask & EV_RXCHAR)) {
        DWORD e = ERROR_SUCCESS;
        empty = inputQueued(e) == 0 && e == ERROR_SUCCESS;
    }
    if (waitRule.recordEnd(steadyNow(), empty))
        switchToPolling();
    return true;
}

bool SerialDevice::Platform::finishWrite()
{
    if (!write->pending)
        return true;
    DWORD written = 0;
    if (!::GetOverlappedResult(handle, &write->overlapped, &written, FALSE)) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_IO_INCOMPLETE)
            return false;
        writeError = e;
        writeCancelled = write->cancelled;
    }
    write->pending = false;
    return true;
}

bool SerialDevice::Platform::settle(Operation &op, DWORD graceMs, Outcome *result)
{
    if (!op.pending)
        return true;
    if (::WaitForSingleObject(op.overlapped.hEvent, graceMs) != WAIT_OBJECT_0) {
        op.cancelled = true;
        ::CancelIoEx(handle, &op.overlapped);
        if (::WaitForSingleObject(op.overlapped.hEvent, kSettleMs) != WAIT_OBJECT_0)
            return false;
    }
    Outcome outcome;
    if (!::GetOverlappedResult(handle, &op.overlapped, &outcome.transferred, FALSE))
        outcome.error = ::GetLastError();
    if (result)
        *result = outcome;
    op.pending = false;
    return true;
}

void SerialDevice::Platform::releaseOperations()
{
    // The system still owns an operation that would not end: leave it allocated
    // and use a fresh one.
    const auto abandon = [](auto &slot) {
        using Kind = typename std::decay_t<decltype(slot)>::element_type;
        (void)slot.release();
        slot = std::make_unique<Kind>();
    };
    // SetCommMask ends a pending event wait.
    ::SetCommMask(handle, 0);
    if (!settle(*read))
        abandon(read);
    if (!settle(*write))
        abandon(write);
    if (!settle(*wait))
        abandon(wait);
}

void SerialDevice::Platform::restoreAtExit() const
{
    ::PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);
    (void)restoreSaved();
}

SerialDevice::SerialDevice(char parityReplacement)
    : m_platform(std::make_unique<Platform>(parityReplacement))
{
}

SerialDevice::~SerialDevice()
{
    close();
}

void SerialDevice::open(const QString &path, const LineSettings &settings,
                        const LineControls &controls, const QString &)
{
    close();
    m_path = path;
    Platform &p = *m_platform;
    p.controls = controls;
    const QString name = portNameForUser(path);

    const HANDLE handle = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD openError = ::GetLastError();
        switch (openError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            raise(error::DeviceNotFound,
                  translate("SerialDevice",
                            "The serial port %1 does not exist (%2). Check that the serial "
                            "adapter is connected.")
                      .arg(name, systemMessage(openError)));
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            raise(error::PortInUse,
                  translate("SerialDevice",
                            "The serial port %1 is in use by another program (%2). Close "
                            "that program and start again.")
                      .arg(name, systemMessage(openError)));
        default:
            raise(error::DeviceNotFound, translate("SerialDevice",
                                                   "The serial port %1 cannot be opened: %2.")
                                             .arg(name, systemMessage(openError)));
        }
    }
    p.handle = handle;

    try {
        // Whether it is a port is GetCommState's to say: some vendors' virtual
        // ports report a file type other than a character device and work.
        p.savedState.DCBlength = sizeof p.savedState;
        if (!::GetCommState(handle, &p.savedState) || !::GetCommTimeouts(handle, &p.savedTimeouts)) {
            const DWORD e = ::GetLastError();
            raise(error::SettingsRefused, notSerialDescription(name, ::GetFileType(handle), e));
        }
        p.saved = true;
        p.listOpen();
        ::SetupComm(handle, kInputQueue, kOutputQueue);
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        if (!::SetCommTimeouts(handle, &timeouts) || !::SetCommMask(handle, EV_RXCHAR))
            raise(error::SettingsRefused,
                  translate("SerialDevice", "The serial device %1 refused its timeouts (%2).")
                      .arg(name, systemMessage(::GetLastError())));
        // What was queued before goes; then the first SetCommState sets DTR and
        // RTS, so what a device sends the moment it sees DTR (many CDC devices
        // greet) is kept.
        ::PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
        // Errors the driver kept from before, and flags gathered while the port was
        // last open, are not this opening's.
        COMSTAT status{};
        (void)p.clearCommError(status);
        p.commErrors = 0;
        p.configure(name, settings, controls);
    } catch (...) {
        close();
        throw;
    }

    p.notifier = std::make_unique<QWinEventNotifier>(p.wait->overlapped.hEvent);
    p.notifier->setEnabled(false);
    QObject::connect(p.notifier.get(), &QWinEventNotifier::activated, &p.context, [this] {
        Platform &p = *m_platform;
        if (!p.finishEventWait())
            return;
        p.startEventWait();
        if (p.notifying && m_readableHandler)
            m_readableHandler();
    });
    p.pollTimer = std::make_unique<QTimer>();
    p.pollTimer->setInterval(kPollInterval);
    QObject::connect(p.pollTimer.get(), &QTimer::timeout, &p.context, [this] {
        DWORD e = ERROR_SUCCESS;
        if ((m_platform->inputQueued(e) > 0 || e != ERROR_SUCCESS) && m_readableHandler)
            m_readableHandler();
    });
}

void SerialDevice::close()
{
    Platform &p = *m_platform;
    p.notifier.reset();
    p.pollTimer.reset();
    p.notifying = false;
    if (p.handle != INVALID_HANDLE_VALUE) {
        // Let what was handed over go out, within bounds, then drop the rest.
        if (!m_gone)
            p.drainOutput(drainLimit(p.outputQueued(), p.settings));
        ::PurgeComm(p.handle, PURGE_TXABORT | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_RXCLEAR);
        p.releaseOperations();
        p.unlistOpen();
        DWORD refused = ERROR_SUCCESS;
        if (p.saved && !p.restoreSaved(&refused))
            qWarning("Morvanel: the serial port %ls refused its own settings back: %ls",
                     qUtf16Printable(portNameForUser(m_path)), qUtf16Printable(systemMessage(refused)));
        ::CloseHandle(p.handle);
        p.handle = INVALID_HANDLE_VALUE;
    }
    p.saved = false;
    p.writeError = ERROR_SUCCESS;
    p.writeCancelled = false;
    p.polling = false;
    p.waitRule.reset();
    m_gone = false;
}

void SerialDevice::markGone()
{
    m_gone = true;
    setReadNotifications(false);
}

bool SerialDevice::checkGone()
{
    if (isOpen() && !m_gone) {
        const DWORD e = m_platform->statusError();
        if (e != ERROR_SUCCESS
            && portFailureNumber(e, PortOperation::Status, false, {}) == error::DeviceGone)
            markGone();
    }
    return m_gone;
}

bool SerialDevice::notifiesGone()
{
    return false;
}

bool SerialDevice::isPresent(const QString &)
{
    return true;
}

bool SerialDevice::isOpen() const
{
    return m_platform->handle != INVALID_HANDLE_VALUE;
}

void SerialDevice::apply(const LineSettings &settings)
{
    apply(settings, m_platform->controls);
}

void SerialDevice::apply(const LineSettings &settings, const LineControls &controls)
{
    Platform &p = *m_platform;
    // Bytes handed over go out at the settings they were sent with, as on POSIX.
    if ((settings != p.settings || controls != p.controls) && !m_gone) {
        if (const qsizetype queued = p.outputQueued(); queued > 0)
            p.drainOutput(drainLimit(queued, p.settings));
    }
    p.configure(portNameForUser(m_path), settings, controls);
}

SerialDevice::SendHold SerialDevice::sendHold() const
{
    COMSTAT status{};
    if (m_platform->handle == INVALID_HANDLE_VALUE || !m_platform->clearCommError(status))
        return SendHold::Unknown;
    return sendHoldOf(status);
}

void SerialDevice::readWaiting(QByteArray &into, qsizetype maxBytes, InputEvents *events)
{
    Platform &p = *m_platform;
    // One look after all this call reads, at the flags every ClearCommError since
    // the last gathered.
    const auto told = qScopeGuard([&] {
        if (events)
            addLosses(*events, into.size(), lineLosses(std::exchange(p.commErrors, 0)));
    });
    const auto statusError = [&p] { return p.statusError(); };
    // Whether the error ends this collection: the device has gone (it is then
    // marked so, and what came before it stays collected) or the read failed.
    const auto ends = [&](DWORD e, PortOperation operation, bool cancelled) {
        const int number = portFailureNumber(e, operation, cancelled, statusError);
        if (number == 0)
            return false;
        if (number == error::DeviceGone) {
            markGone();
            return true;
        }
        // Raised into the event loop's handler; stop first so it is not raised again and again.
        setReadNotifications(false);
        raise(number, translate("SerialDevice", "Reading from the serial port %1 failed: %2.")
                          .arg(portNameForUser(m_path), systemMessage(e)));
    };

    int restarts = 0;
    while (maxBytes > 0) {
        DWORD e = ERROR_SUCCESS;
        const DWORD waiting = p.inputQueued(e);
        if (e != ERROR_SUCCESS) {
            if (ends(e, PortOperation::Status, false) || ++restarts > kMostReadRestarts)
                return;
            continue;
        }
        if (waiting == 0)
            return;

        TransferOperation &r = *p.read;
        r.bytes.resize(std::min({qsizetype(waiting), maxBytes, kLargestRead}));
        r.restart();
        DWORD got = 0;
        BOOL done = ::ReadFile(p.handle, r.bytes.data(), DWORD(r.bytes.size()), &got, &r.overlapped);
        if (!done) {
            DWORD readError = ::GetLastError();
            bool cancelled = false;
            if (readError == ERROR_IO_PENDING) {
                // The timeouts end it at once; a driver that does not is cancelled.
                r.pending = true;
                Platform::Outcome outcome;
                if (!p.settle(r, kSettleMs, &outcome)) {
                    // Its buffer stays with the system.
                    (void)p.read.release();
                    p.read = std::make_unique<TransferOperation>();
                    outcome.error = ERROR_OPERATION_ABORTED;
                }
                got = outcome.transferred;
                readError = outcome.error;
                cancelled = r.cancelled;
            }
            if (readError != ERROR_SUCCESS) {
                into.append(r.bytes.constData(), qsizetype(got));
                maxBytes -= qsizetype(got);
                // A read the program cancelled got what the driver gave; one that
                // something else aborted is started again.
                if (ends(readError, PortOperation::Read, cancelled) || cancelled
                    || ++restarts > kMostReadRestarts)
                    return;
                continue;
            }
        }
        into.append(r.bytes.constData(), qsizetype(got));
        if (got == 0)
            return;
        maxBytes -= qsizetype(got);
    }
}

qsizetype SerialDevice::writeSome(const char *data, qsizetype size)
{
    Platform &p = *m_platform;
    const auto fail = [&](DWORD e, bool cancelled) -> qsizetype {
        const int number =
            portFailureNumber(e, PortOperation::Write, cancelled, [&p] { return p.statusError(); });
        if (number == 0)
            return 0;
        if (number == error::DeviceGone) {
            markGone();
            raise(error::DeviceGone,
                  translate("SerialDevice",
                            "The serial device %1 has gone away (disconnected or hung up).")
                      .arg(portNameForUser(m_path)));
        }
        raise(number, translate("SerialDevice", "Writing to the serial port %1 failed: %2.")
                          .arg(portNameForUser(m_path), systemMessage(e)));
    };

    if (!p.finishWrite()) {
        // A write that will never finish on a port that has gone.
        const DWORD e = p.statusError();
        if (e == ERROR_SUCCESS
            || portFailureNumber(e, PortOperation::Status, false, {}) != error::DeviceGone)
            return 0;
        p.settle(*p.write);
        return fail(e, false);
    }
    // Raises unless the finished write was one the program cancelled itself.
    if (const DWORD e = std::exchange(p.writeError, ERROR_SUCCESS); e != ERROR_SUCCESS)
        (void)fail(e, std::exchange(p.writeCancelled, false));
    if (size <= 0)
        return 0;

    TransferOperation &w = *p.write;
    w.bytes = QByteArray(data, std::min(size, p.writeChunk));
    w.restart();
    DWORD written = 0;
    if (::WriteFile(p.handle, w.bytes.constData(), DWORD(w.bytes.size()), &written, &w.overlapped)) {
        // Finished at once: the event is signalled, nothing is pending.
        return qsizetype(written);
    }
    const DWORD e = ::GetLastError();
    if (e != ERROR_IO_PENDING)
        return fail(e, false);
    // The system holds the bytes now and sends them as the line takes them.
    w.pending = true;
    return w.bytes.size();
}

qsizetype SerialDevice::queuedOutput() const
{
    const Platform &p = *m_platform;
    if (p.handle == INVALID_HANDLE_VALUE)
        return 0;
    COMSTAT status{};
    if (!p.clearCommError(status))
        return 0;
    return qsizetype(status.cbOutQue);
}

void SerialDevice::discardOutput()
{
    Platform &p = *m_platform;
    if (p.handle == INVALID_HANDLE_VALUE)
        return;
    // The aborted write ends with ERROR_OPERATION_ABORTED, which is no failure here.
    p.write->cancelled = p.write->pending;
    ::PurgeComm(p.handle, PURGE_TXABORT | PURGE_TXCLEAR);
    if (p.settle(*p.write))
        p.writeError = ERROR_SUCCESS;
}

SerialDevice::Readiness SerialDevice::waitForIo(std::chrono::milliseconds timeout, bool watchReading)
{
    Platform &p = *m_platform;
    const auto check = [&] {
        Readiness r;
        r.writable = p.finishWrite();
        if (watchReading) {
            p.finishEventWait();
            p.startEventWait();
            DWORD e = ERROR_SUCCESS;
            r.readable = p.inputQueued(e) > 0 || e != ERROR_SUCCESS;
            // A port that has gone is reported to the writer too, which notices it.
            r.writable = r.writable || e != ERROR_SUCCESS;
        }
        return r;
    };

    Readiness r = check();
    if (r.writable || r.readable || timeout.count() <= 0)
        return r;

    HANDLE events[2];
    DWORD count = 0;
    if (p.write->pending)
        events[count++] = p.write->overlapped.hEvent;
    DWORD waitMs = DWORD(timeout.count());
    if (watchReading && p.wait->pending)
        events[count++] = p.wait->overlapped.hEvent;
    else if (watchReading)
        waitMs = std::min<DWORD>(waitMs, DWORD(kPollInterval.count()));
    if (count > 0)
        ::WaitForMultipleObjects(count, events, FALSE, waitMs);
    else
        ::Sleep(waitMs);
    return check();
}

void SerialDevice::setReadableHandler(std::function<void()> handler)
{
    m_readableHandler = std::move(handler);
}

void SerialDevice::setReadNotifications(bool enabled)
{
    Platform &p = *m_platform;
    if (!p.notifier || p.notifying == enabled)
        return;
    p.notifying = enabled;
    if (!enabled) {
        p.notifier->setEnabled(false);
        p.pollTimer->stop();
        return;
    }
    p.startEventWait();
    if (p.polling)
        p.pollTimer->start();
    else
        p.notifier->setEnabled(true);
    // Bytes that came before the wait began do not signal it.
    QTimer::singleShot(0, &p.context, [this] {
        DWORD e = ERROR_SUCCESS;
        if (m_platform->notifying && (m_platform->inputQueued(e) > 0 || e != ERROR_SUCCESS)
            && m_readableHandler)
            m_readableHandler();
    });
}

} // namespace morvanel
