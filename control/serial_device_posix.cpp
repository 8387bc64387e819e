#include "control/serial_device.h"

#include "control/lock_file.h"
#include "control/native_name.h"
#include "control/parity_marks.h"
#include "control/port_locks.h"
#include "control/restored_at_exit.h"
#include "control/serial_errors.h"
#include "link/automation.h"
#include "translations/catalogue.h"

#include <QFile>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid // where the C library leaves the name out
#endif

namespace morvanel {

namespace {

QString systemMessage(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

[[noreturn]] void raise(int number, const QString &description)
{
    throw AutomationError(number, description);
}

// The command name of process `pid`, or nothing when the system does not say.
QString commandName(pid_t pid)
{
    const auto comm = readSmallRegularFile("/proc/" + QByteArray::number(pid) + "/comm");
    return comm ? commandNameText(*comm) : QString();
}

speed_t speedCode(int baudRate)
{
    switch (baudRate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return B0;
    }
}

tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

tcflag_t parityFlags(Parity parity)
{
    switch (parity) {
    case Parity::None: return 0;
    case Parity::Even: return PARENB;
    case Parity::Odd: return PARENB | PARODD;
    case Parity::Mark: return PARENB | PARODD | CMSPAR;
    case Parity::Space: return PARENB | CMSPAR;
    }
    return 0;
}

constexpr tcflag_t kFramingMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
constexpr tcflag_t kSoftwareFlowMask = IXON | IXOFF | IXANY;
constexpr cc_t kXon = 0x11;
constexpr cc_t kXoff = 0x13;

// Raises or lowers DTR and, unless the driver drives it for RTS/CTS, RTS. A
// device without modem lines (a pseudo-terminal) refuses, which changes nothing.
void setModemLines(int fd, const LineControls &controls)
{
    int raise = 0;
    int lower = 0;
    (controls.dtrOn ? raise : lower) |= TIOCM_DTR;
    if (controls.flow != FlowControl::RtsCts)
        (controls.rtsOn ? raise : lower) |= TIOCM_RTS;
    if (lower)
        (void)::ioctl(fd, TIOCMBIC, &lower);
    if (raise)
        (void)::ioctl(fd, TIOCMBIS, &raise);
}

QString refusedDescription(const QString &path, const LineSettings &s, FlowControl flow)
{
    if (flow == FlowControl::None)
        return translate("SerialDevice", "The serial device %1 refused the line settings %2.")
            .arg(path, lineSettingsText(s));
    return translate("SerialDevice",
                     "The serial device %1 refused the line settings %2 with %3 flow control.")
        .arg(path, lineSettingsText(s), flowControlText(flow));
}

bool isGoneError(int errorCode)
{
    return errorCode == EIO || errorCode == ENXIO || errorCode == ENODEV || errorCode == EPIPE;
}

QString lockHolderDescription(const QString &path, const HeldLock &lock)
{
    if (lock.pid == 0 && lock.readError == 0)
        return translate("SerialDevice",
                         "The serial port %1 may be in use by another program: its lock file %2 "
                         "is empty, as a lock file is while the program taking the port writes "
                         "its process number into it. Start again in a moment; if no program "
                         "uses the port, the lock file is left over: have its owner or the "
                         "administrator remove it.")
            .arg(path, lock.path);
    if (lock.pid == 0)
        return translate("SerialDevice",
                         "The serial port %1 may be in use by another program: its lock file %2 "
                         "exists but cannot be read (%3), so Morvanel cannot tell whether the "
                         "program that made it still runs. If no program uses the port, the "
                         "lock file is left over: have its owner or the administrator remove it.")
            .arg(path, lock.path, systemMessage(lock.readError));
    const QString inUse = translate("SerialDevice",
                                    "The serial port %1 is in use by another program (process %2 "
                                    "holds its lock file %3).")
                              .arg(path, QString::number(lock.pid), lock.path);
    const QString name = commandName(lock.pid);
    if (name.isEmpty())
        return inUse + translate("SerialDevice", " Close that program and start again.");
    return inUse + translate("SerialDevice",
                             " That program is \"%1\": close it and start again.").arg(name);
}

// What a file system object that is not a character device is, as a message names it.
QString nodeKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return translate("SerialDevice", "a directory");
    if (S_ISREG(mode))
        return translate("SerialDevice", "a regular file");
    if (S_ISFIFO(mode))
        return translate("SerialDevice", "a named pipe (FIFO)");
    if (S_ISSOCK(mode))
        return translate("SerialDevice", "a socket");
    if (S_ISBLK(mode))
        return translate("SerialDevice", "a block device");
    return translate("SerialDevice", "not a device");
}

[[noreturn]] void raiseNotSerial(const QString &path, const QString &kind)
{
    raise(error::SettingsRefused,
          translate("SerialDevice", "%1 is not a serial device: it is %2.").arg(path, kind));
}

// The device /dev/tty is: whoever opens it gets its own controlling terminal.
const dev_t kControllingTerminal = makedev(5, 0);

// Raises the error for `path` that open() (or stat() before it) failed with;
// `node` is what stat() found there, if anything.
[[noreturn]] void raiseOpenFailure(const QString &path, int openError, const struct stat &node)
{
    if (openError == ENXIO && S_ISCHR(node.st_mode) && node.st_rdev == kControllingTerminal)
        raise(error::DeviceNotFound,
              translate("SerialDevice",
                        "%1 stands for the controlling terminal of the program that opens "
                        "it, and Morvanel has none: it was not started from a terminal "
                        "(%2). A terminal is no serial port either: name the port's own "
                        "device, such as /dev/ttyUSB0.")
                  .arg(path, systemMessage(openError)));
    switch (openError) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
        raise(error::DeviceNotFound,
              translate("SerialDevice",
                        "The serial port device %1 does not exist or has no hardware "
                        "behind it (%2). Check that the serial adapter is connected.")
                  .arg(path, systemMessage(openError)));
    case EACCES:
    case EPERM:
        raise(error::PermissionDenied,
              translate("SerialDevice",
                        "Permission denied on the serial port device %1.").arg(path));
    case EBUSY:
        raise(error::PortInUse,
              translate("SerialDevice",
                        "The serial port %1 is in use by another program. Close that "
                        "program and start again.")
                  .arg(path));
    default:
        raise(error::DeviceNotFound,
              translate("SerialDevice", "The serial port device %1 cannot be opened: %2.")
                  .arg(path, systemMessage(openError)));
    }
}

// Unix 98 pseudo-terminal masters (what opening /dev/ptmx gives) report their
// number for TIOCGPTN, which no slave and no serial port does; the old BSD
// masters are the character devices of major 2.
bool isPseudoTerminalMaster(int fd, const struct stat &node)
{
    int number = 0;
    return ::ioctl(fd, TIOCGPTN, &number) == 0 || major(node.st_rdev) == 2;
}

// While it lives, this thread gets a signal every few milliseconds that
// interrupts whatever system call it waits in (the handler does nothing, and no
// call is restarted after it). A tcdrain() that a stalled line holds back thus
// returns, and the wait for it can give up on time. The ticks repeat, so one that
// comes just before the call cannot leave it waiting.
class WaitInterrupter {
public:
    WaitInterrupter()
    {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART
        ::sigaction(kSignal, &action, &m_previousAction);
        sigset_t signal;
        sigemptyset(&signal);
        sigaddset(&signal, kSignal);
        ::pthread_sigmask(SIG_UNBLOCK, &signal, &m_previousMask);

        sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = kSignal;
        event.sigev_notify_thread_id = ::gettid();
        m_armed = ::timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0;
        if (m_armed) {
            const timespec tick{0, std::chrono::nanoseconds(kTick).count()};
            const itimerspec every{tick, tick};
            ::timer_settime(m_timer, 0, &every, nullptr);
        }
    }
    ~WaitInterrupter()
    {
        if (m_armed)
            ::timer_delete(m_timer);
        ::pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
        ::sigaction(kSignal, &m_previousAction, nullptr);
    }
    WaitInterrupter(const WaitInterrupter &) = delete;
    WaitInterrupter &operator=(const WaitInterrupter &) = delete;

    // Whether the ticks come; without them a wait is not cut short.
    [[nodiscard]] bool armed() const { return m_armed; }

private:
    static constexpr int kSignal = SIGALRM;
    static constexpr std::chrono::milliseconds kTick{20};

    struct sigaction m_previousAction {};
    sigset_t m_previousMask{};
    timer_t m_timer{};
    bool m_armed = false;
};

// Waits until the driver reports that everything written to `fd` has left the
// line, or until `limit` has passed; false when it did not say so in time (the
// line is stalled) or the device failed. The driver's word is tcdrain(), which
// UART and USB serial drivers implement and which a pseudo-terminal answers at
// once (its bytes are with the far end's reader already). Where the driver shows
// the UART's line status (TIOCSERGETLSR, the 8250 family), its "transmitter empty"
// bit must be set as well: the FIFO and the shift register have gone out too.
// Where no timer can cut tcdrain() short, only the driver's queue is watched.
bool drainWithin(int fd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto timeLeft = [&] { return std::chrono::steady_clock::now() < deadline; };
    {
        const WaitInterrupter interrupter;
        if (interrupter.armed()) {
            while (::tcdrain(fd) != 0) {
                if (errno != EINTR || !timeLeft())
                    return false;
            }
        } else {
            constexpr timespec kQueuePoll{0, 10'000'000};
            for (int queued = 1; queued > 0;) {
                if (::ioctl(fd, TIOCOUTQ, &queued) != 0)
                    return false;
                if (queued > 0 && !timeLeft())
                    return false;
                if (queued > 0)
                    ::nanosleep(&kQueuePoll, nullptr);
            }
        }
    }
    constexpr timespec kStatusPoll{0, 1'000'000};
    for (;;) {
        unsigned int status = 0;
        if (::ioctl(fd, TIOCSERGETLSR, &status) != 0 || (status & TIOCSER_TEMT))
            return true;
        if (!timeLeft())
            return false;
        ::nanosleep(&kStatusPoll, nullptr);
    }
}

// What the driver's counters say of the line between two looks at them (they
// wrap around as unsigned ints).
LineLosses counterRise(const serial_icounter_struct &before, const serial_icounter_struct &after)
{
    const auto rise = [](int was, int is) { return qint64(unsigned(is) - unsigned(was)); };
    LineLosses losses;
    losses.bytesLost = rise(before.buf_overrun, after.buf_overrun);
    losses.overruns = rise(before.overrun, after.overrun);
    losses.breaks = rise(before.brk, after.brk);
    return losses;
}

} // namespace

QString systemSerialPortPath(int port)
{
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

struct SerialDevice::Platform : RestoredAtExit {
    explicit Platform(char parityReplacement)
        : marks(parityReplacement)
    {
    }

    int fd = -1;
    bool madeExclusive = false; // this process set TIOCEXCL and must clear it
    bool savedOriginal = false; // `original` holds the port's settings from before open()
    termios original{};
    LineSettings current;       // what configure() last set
    LineControls controls;      // and the line controls it set
    bool marking = false; // PARMRK is on
    ParityMarks marks;
    std::unique_ptr<QSocketNotifier> notifier;
    bool counting = false; // the driver keeps counters (TIOCGICOUNT)
    serial_icounter_struct counters{}; // as last looked at

    // Starts counting from the driver's counters as they are now.
    void startCounting() { counting = ::ioctl(fd, TIOCGICOUNT, &counters) == 0; }
    // What the counters rose by since the last look, added to `events` at `offset`.
    void tellCounterRise(InputEvents &events, qsizetype offset);
    // Released from the exit handler as well, which has only a const device.
    mutable PortLocks locks;

    void configure(const QString &path, const LineSettings &s, const LineControls &c);
    // Waits for what was handed over to leave the line, at most drainLimit() of
    // what the driver holds at the current settings; false when the line did not
    // empty in that time.
    [[nodiscard]] bool drainBounded() const;
    // Puts back the port's own settings and gives up exclusive use. What has not
    // gone out yet is discarded first when `discardOutput` is set; otherwise it
    // is left to go (a pseudo-terminal's far end reads it later).
    void restore(bool discardOutput) const;

    // Gives the line the same bounded drain as close().
    void restoreAtExit() const override
    {
        restore(!(savedOriginal && drainBounded()));
        locks.release();
    }
};

void SerialDevice::Platform::tellCounterRise(InputEvents &events, qsizetype offset)
{
    serial_icounter_struct now{};
    if (!counting || ::ioctl(fd, TIOCGICOUNT, &now) != 0)
        return;
    addLosses(events, offset, counterRise(std::exchange(counters, now), now));
}

bool SerialDevice::Platform::drainBounded() const
{
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0)
        queued = 0;
    return drainWithin(fd, drainLimit(queued, current));
}

void SerialDevice::Platform::restore(bool discardOutput) const
{
    // Only a port this process took over is flushed and set back: a refused open
    // leaves the holder's queue and settings alone.
    if (savedOriginal) {
        if (discardOutput)
            ::tcflush(fd, TCOFLUSH);
        ::tcsetattr(fd, TCSANOW, &original);
    }
    if (madeExclusive)
        ::ioctl(fd, TIOCNXCL);
}

void SerialDevice::Platform::configure(const QString &path, const LineSettings &s,
                                       const LineControls &c)
{
    const speed_t speed = speedCode(s.baudRate);
    // POSIX offers 1.5 stop bits only as what CSTOPB gives with 5 data bits.
    if (speed == B0 || (s.stopBits == StopBits::OneAndHalf && s.dataBits != 5))
        raise(error::SettingsRefused,
              translate("SerialDevice", "The serial device %1 cannot use the line settings %2.")
                  .arg(path, lineSettingsText(s)));

    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        raise(error::SettingsRefused,
              translate("SerialDevice",
                        "%1 is not a serial device (%2).").arg(path, systemMessage(errno)));

    const termios previous = t;
    ::cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR);
    t.c_iflag |= IGNBRK;
    t.c_cflag &= ~(kFramingMask | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL | sizeFlag(s.dataBits) | parityFlags(s.parity);
    if (s.stopBits != StopBits::One)
        t.c_cflag |= CSTOPB;
    if (s.parity != Parity::None)
        t.c_iflag |= INPCK | PARMRK;
    if (c.flow == FlowControl::RtsCts)
        t.c_cflag |= CRTSCTS;
    if (c.flow == FlowControl::XonXoff) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = kXon;
        t.c_cc[VSTOP] = kXoff;
    }
    // One byte satisfies a read, so a read of 0 bytes only ever means a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);

    // tcsetattr reports success if any part was applied, so read the result back;
    // settings the device would not keep are undone whole.
    termios applied{};
    if (::tcsetattr(fd, TCSANOW, &t) != 0 || ::tcgetattr(fd, &applied) != 0
        || (applied.c_cflag & (kFramingMask | CRTSCTS)) != (t.c_cflag & (kFramingMask | CRTSCTS))
        || (applied.c_iflag & kSoftwareFlowMask) != (t.c_iflag & kSoftwareFlowMask)
        || (c.flow == FlowControl::XonXoff
            && (applied.c_cc[VSTART] != kXon || applied.c_cc[VSTOP] != kXoff))
        || ::cfgetispeed(&applied) != speed || ::cfgetospeed(&applied) != speed) {
        ::tcsetattr(fd, TCSANOW, &previous);
        raise(error::SettingsRefused, refusedDescription(path, s, c.flow));
    }
    // Leaving B0 raises both lines again.
    setModemLines(fd, c);

    current = s;
    controls = c;
    marking = s.parity != Parity::None;
    marks.reset();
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
                        const LineControls &controls, const QString &systemRoot)
{
    close();
    m_path = path;

    // Opening names some objects wrongly (a socket fails as a missing device would,
    // a FIFO opens), so only a character device is opened.
    const QByteArray nativePath = nativeName(path);
    struct stat node {};
    if (::stat(nativePath.constData(), &node) != 0) {
        const int statError = errno;
        if (statError == ELOOP)
            raiseNotSerial(path, translate("SerialDevice", "a loop of symbolic links"));
        raiseOpenFailure(path, statError, node);
    }
    if (!S_ISCHR(node.st_mode))
        raiseNotSerial(path, nodeKind(node.st_mode));

    char resolvedName[PATH_MAX];
    const QString resolved = ::realpath(nativePath.constData(), resolvedName)
        ? textOfNativeName(resolvedName)
        : path;
    const QStringList names = lockFileNames(path, resolved,
                                            serialLinksTo(node.st_rdev, systemRoot));
    if (const auto lock = m_platform->locks.take(names, lockDirectories(systemRoot)))
        raise(error::PortInUse, lockHolderDescription(path, *lock));

    const int fd = ::open(nativePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        m_platform->locks.release();
        raiseOpenFailure(path, openError, node);
    }
    m_platform->fd = fd;

    try {
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && !S_ISCHR(opened.st_mode))
            raiseNotSerial(path, nodeKind(opened.st_mode));
        if (!::isatty(fd)) {
            // A serial port's node whose UART is not there (ttyS0 on a PC without COM1, the
            // slot of a removed card) opens, and then answers every request with EIO.
            if (errno == EIO)
                raise(error::DeviceNotFound,
                      translate("SerialDevice",
                                "The serial port device %1 has no hardware behind it: the "
                                "system has a node for the port, but no UART answers there "
                                "(%2).")
                          .arg(path, systemMessage(EIO)));
            raiseNotSerial(path, translate("SerialDevice",
                                           "a character device that is not a terminal"));
        }
        if (isPseudoTerminalMaster(fd, opened))
            raiseNotSerial(path, translate("SerialDevice",
                                           "the master side of a pseudo-terminal (the side "
                                           "to open is its other one, under /dev/pts/)"));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            raise(error::PortInUse,
                  translate("SerialDevice",
                            "The serial port %1 is in use by another program (it holds a "
                            "lock on the port). Another serial program has it open (a "
                            "terminal such as minicom, picocom or screen, or a modem "
                            "manager): close that program and start again.")
                      .arg(path));
        // Root is not kept out by exclusive mode, so look for it as well.
        int exclusive = 0;
        if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
            raise(error::PortInUse,
                  translate("SerialDevice",
                            "The serial port %1 is in use by another program (it holds the "
                            "port in exclusive mode). Close that program and start again.")
                      .arg(path));
        m_platform->savedOriginal = ::tcgetattr(fd, &m_platform->original) == 0;
        m_platform->listOpen();
        m_platform->madeExclusive = ::ioctl(fd, TIOCEXCL) == 0;
        setModemLines(fd, controls);
        m_platform->configure(path, settings, controls);
        ::tcflush(fd, TCIOFLUSH);
        m_platform->startCounting();
    } catch (...) {
        close();
        throw;
    }

    m_platform->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_platform->notifier->setEnabled(false);
    QObject::connect(m_platform->notifier.get(), &QSocketNotifier::activated,
                     m_platform->notifier.get(), [this] {
                         if (m_readableHandler)
                             m_readableHandler();
                     });
}

void SerialDevice::close()
{
    m_platform->notifier.reset();
    if (m_platform->fd >= 0) {
        m_platform->unlistOpen();
        const bool drained = m_platform->savedOriginal && !m_gone && m_platform->drainBounded();
        m_platform->restore(!drained);
        m_platform->madeExclusive = false;
        m_platform->savedOriginal = false;
        ::close(m_platform->fd);
        m_platform->fd = -1;
    }
    m_platform->locks.release();
    m_platform->marks.reset();
    m_gone = false;
}

void SerialDevice::markGone()
{
    m_gone = true;
    setReadNotifications(false);
}

bool SerialDevice::checkGone()
{
    if (m_platform->fd >= 0 && !m_gone) {
        // A hang-up is reported whatever is asked for; nothing is asked for here.
        pollfd p{m_platform->fd, 0, 0};
        int ready = 0;
        do {
            ready = ::poll(&p, 1, 0);
        } while (ready < 0 && errno == EINTR);
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            markGone();
    }
    return m_gone;
}

bool SerialDevice::notifiesGone()
{
    return true;
}

bool SerialDevice::isPresent(const QString &path)
{
    struct stat node {};
    return ::stat(nativeName(path).constData(), &node) == 0;
}

bool SerialDevice::isOpen() const
{
    return m_platform->fd >= 0;
}

void SerialDevice::apply(const LineSettings &settings)
{
    apply(settings, m_platform->controls);
}

void SerialDevice::apply(const LineSettings &settings, const LineControls &controls)
{
    // Bytes still on their way keep the framing they were sent with; a stalled
    // line keeps them queued, and they go at the new settings.
    if (!m_gone)
        (void)m_platform->drainBounded();
    m_platform->configure(m_path, settings, controls);
}

SerialDevice::SendHold SerialDevice::sendHold() const
{
    switch (m_platform->controls.flow) {
    case FlowControl::None:
        break;
    case FlowControl::RtsCts: {
        int lines = 0;
        if (m_platform->fd >= 0 && ::ioctl(m_platform->fd, TIOCMGET, &lines) == 0
            && !(lines & TIOCM_CTS))
            return SendHold::CtsOff;
        break;
    }
    case FlowControl::XonXoff:
        return SendHold::XonXoffOn;
    }
    return SendHold::Unknown;
}

void SerialDevice::readWaiting(QByteArray &into, qsizetype maxBytes, InputEvents *events)
{
    char chunk[64 * 1024];
    // One look after all this call reads: a driver that overflowed dropped what
    // came after what it still held.
    const auto told = qScopeGuard([&] {
        if (events)
            m_platform->tellCounterRise(*events, into.size());
    });
    while (maxBytes > 0) {
        const ssize_t n = ::read(m_platform->fd, chunk, std::min<qsizetype>(maxBytes, sizeof chunk));
        if (n > 0) {
            if (m_platform->marking)
                m_platform->marks.decode(chunk, n, into);
            else
                into.append(chunk, n);
            maxBytes -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n == 0 || isGoneError(errno)) {
            markGone();
            return;
        }
        const int readError = errno;
        // Left on, the notifier would report the same failure again at once.
        setReadNotifications(false);
        raise(error::ReadFailed, translate("SerialDevice",
                                           "Reading from the serial port %1 failed: %2.")
                                     .arg(m_path, systemMessage(readError)));
    }
}

qsizetype SerialDevice::writeSome(const char *data, qsizetype size)
{
    for (;;) {
        const ssize_t n = ::write(m_platform->fd, data, size);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (isGoneError(errno)) {
            markGone();
            raise(error::DeviceGone,
                  translate("SerialDevice",
                            "The serial device %1 has gone away (disconnected or hung up).")
                      .arg(m_path));
        }
        raise(error::WriteFailed, translate("SerialDevice",
                                            "Writing to the serial port %1 failed: %2.")
                                      .arg(m_path, systemMessage(errno)));
    }
}

qsizetype SerialDevice::queuedOutput() const
{
    int queued = 0;
    if (m_platform->fd < 0 || ::ioctl(m_platform->fd, TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

void SerialDevice::discardOutput()
{
    if (m_platform->fd >= 0)
        ::tcflush(m_platform->fd, TCOFLUSH);
}

SerialDevice::Readiness SerialDevice::waitForIo(std::chrono::milliseconds timeout, bool watchReading)
{
    pollfd p{m_platform->fd, short(POLLOUT | (watchReading ? POLLIN : 0)), 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, int(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return {};
    // A hang-up is reported to the reader, which notices it on its next read;
    // a writer notices it when its next write fails.
    const bool hungUp = p.revents & (POLLHUP | POLLERR | POLLNVAL);
    return {(p.revents & POLLOUT) || hungUp, (p.revents & POLLIN) != 0};
}

void SerialDevice::setReadableHandler(std::function<void()> handler)
{
    m_readableHandler = std::move(handler);
}

void SerialDevice::setReadNotifications(bool enabled)
{
    if (m_platform->notifier)
        m_platform->notifier->setEnabled(enabled);
}

} // namespace morvanel
