#include "control/serial_device.h"

#include "control/parity_marks.h"
#include "control/serial_errors.h"
#include "link/automation.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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

// Where other serial programs leave their UUCP lock files.
constexpr const char *kLockDirectories[] = {"/run/lock", "/var/lock"};

// The process holding a UUCP lock file for `devicePath`, if that process is alive.
// Lock files hold the owner's pid as ASCII text, or in old programs as a binary int.
pid_t liveLockOwner(const QString &devicePath)
{
    const QString lockName = QStringLiteral("LCK..") + QFileInfo(devicePath).fileName();
    for (const char *directory : kLockDirectories) {
        QFile lock(QString::fromLatin1(directory) + u'/' + lockName);
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = lock.read(64);
        bool isNumber = false;
        pid_t pid = content.trimmed().toInt(&isNumber);
        if (!isNumber && content.size() == int(sizeof(int))) {
            int binaryPid = 0;
            std::memcpy(&binaryPid, content.constData(), sizeof binaryPid);
            pid = binaryPid;
        }
        if (pid > 0 && pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM))
            return pid;
    }
    return 0;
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

QString settingsText(const LineSettings &s)
{
    static constexpr const char *parityLetters[] = {"n", "e", "o", "m", "s"};
    static constexpr const char *stopTexts[] = {"1", "1.5", "2"};
    return QStringLiteral("%1,%2,%3,%4")
        .arg(s.baudRate)
        .arg(QLatin1String(parityLetters[int(s.parity)]))
        .arg(s.dataBits)
        .arg(QLatin1String(stopTexts[int(s.stopBits)]));
}

bool isGoneError(int errorCode)
{
    return errorCode == EIO || errorCode == ENXIO || errorCode == ENODEV || errorCode == EPIPE;
}

} // namespace

QString systemSerialPortPath(int port)
{
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

struct SerialDevice::Platform {
    explicit Platform(char parityReplacement)
        : marks(parityReplacement)
    {
    }

    int fd = -1;
    bool madeExclusive = false; // this process set TIOCEXCL and must clear it
    bool marking = false; // PARMRK is on
    ParityMarks marks;
    std::unique_ptr<QSocketNotifier> notifier;

    void configure(const QString &path, const LineSettings &s);
};

void SerialDevice::Platform::configure(const QString &path, const LineSettings &s)
{
    const speed_t speed = speedCode(s.baudRate);
    // POSIX offers 1.5 stop bits only as what CSTOPB gives with 5 data bits.
    if (speed == B0 || (s.stopBits == StopBits::OneAndHalf && s.dataBits != 5))
        raise(error::SettingsRefused,
              QStringLiteral("The serial device %1 cannot use the line settings %2.")
                  .arg(path, settingsText(s)));

    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        raise(error::SettingsRefused,
              QStringLiteral("%1 is not a serial device (%2).").arg(path, systemMessage(errno)));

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
    // One byte satisfies a read, so a read of 0 bytes only ever means a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);

    // tcsetattr reports success if any part was applied, so read the result back;
    // settings the device would not keep are undone whole.
    termios applied{};
    if (::tcsetattr(fd, TCSANOW, &t) != 0 || ::tcgetattr(fd, &applied) != 0
        || (applied.c_cflag & kFramingMask) != (t.c_cflag & kFramingMask)
        || ::cfgetispeed(&applied) != speed || ::cfgetospeed(&applied) != speed) {
        ::tcsetattr(fd, TCSANOW, &previous);
        raise(error::SettingsRefused,
              QStringLiteral("The serial device %1 refused the line settings %2.")
                  .arg(path, settingsText(s)));
    }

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

void SerialDevice::open(const QString &path, const LineSettings &settings)
{
    close();
    m_path = path;

    if (const pid_t owner = liveLockOwner(path))
        raise(error::PortInUse,
              QStringLiteral("The serial port %1 is in use by another program (process %2 holds "
                             "its lock file). Close that program and start again.")
                  .arg(path)
                  .arg(owner));

    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        switch (openError) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO:
            raise(error::DeviceNotFound,
                  QStringLiteral("The serial port device %1 does not exist or has no hardware "
                                 "behind it (%2). Check that the serial adapter is connected.")
                      .arg(path, systemMessage(openError)));
        case EACCES:
        case EPERM:
            raise(error::PermissionDenied,
                  QStringLiteral("Permission denied on the serial port device %1. Add your user "
                                 "to the group that owns it (usually dialout: sudo adduser $USER "
                                 "dialout), then log in again.")
                      .arg(path));
        case EBUSY:
            raise(error::PortInUse,
                  QStringLiteral("The serial port %1 is in use by another program. Close that "
                                 "program and start again.")
                      .arg(path));
        default:
            raise(error::DeviceNotFound,
                  QStringLiteral("The serial port device %1 cannot be opened: %2.")
                      .arg(path, systemMessage(openError)));
        }
    }
    m_platform->fd = fd;

    try {
        if (!::isatty(fd))
            raise(error::SettingsRefused, QStringLiteral("%1 is not a serial device.").arg(path));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            raise(error::PortInUse,
                  QStringLiteral("The serial port %1 is in use by another program (it holds a "
                                 "lock on the port). Close that program and start again.")
                      .arg(path));
        // Root is not kept out by exclusive mode, so look for it as well.
        int exclusive = 0;
        if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
            raise(error::PortInUse,
                  QStringLiteral("The serial port %1 is in use by another program (it holds the "
                                 "port in exclusive mode). Close that program and start again.")
                      .arg(path));
        m_platform->madeExclusive = ::ioctl(fd, TIOCEXCL) == 0;
        m_platform->configure(path, settings);
        ::tcflush(fd, TCIOFLUSH);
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
        if (m_platform->madeExclusive)
            ::ioctl(m_platform->fd, TIOCNXCL);
        m_platform->madeExclusive = false;
        ::close(m_platform->fd);
        m_platform->fd = -1;
    }
    m_platform->marks.reset();
    m_gone = false;
}

void SerialDevice::markGone()
{
    m_gone = true;
    setReadNotifications(false);
}

bool SerialDevice::isOpen() const
{
    return m_platform->fd >= 0;
}

void SerialDevice::apply(const LineSettings &settings)
{
    m_platform->configure(m_path, settings);
}

void SerialDevice::readWaiting(QByteArray &into, qsizetype maxBytes)
{
    char chunk[64 * 1024];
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
        raise(error::ReadFailed, QStringLiteral("Reading from the serial port %1 failed: %2.")
                                     .arg(m_path, systemMessage(errno)));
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
                  QStringLiteral("The serial device %1 has gone away (disconnected or hung up).")
                      .arg(m_path));
        }
        raise(error::WriteFailed, QStringLiteral("Writing to the serial port %1 failed: %2.")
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
