#include "pty_fixture.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace morvanel::test {

namespace {

// The B constants are codes, not necessarily baud rates, so this table translates both ways:
// baudOf() from code to baud, setLineAttributes() from baud to code.
constexpr struct {
    speed_t code;
    int baud;
} kSpeeds[] = {{B50, 50}, {B75, 75}, {B110, 110}, {B134, 134}, {B150, 150}, {B200, 200},
                  {B300, 300}, {B600, 600}, {B1200, 1200}, {B1800, 1800}, {B2400, 2400},
                  {B4800, 4800}, {B9600, 9600}, {B19200, 19200}, {B38400, 38400},
                  {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
                  {B500000, 500000}, {B576000, 576000}, {B921600, 921600},
                  {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
                  {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
                  {B3500000, 3500000}, {B4000000, 4000000}};

int baudOf(speed_t code)
{
    for (const auto &s : kSpeeds)
        if (s.code == code)
            return s.baud;
    // Zero stands for a code outside the table, B0 among them.
    return 0;
}

} // namespace

bool underWine()
{
    return false;
}

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // The clock adds up the time of all threads in the process, so a busy loop on a worker thread
    // shows here too.
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

PseudoTerminal::PseudoTerminal()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        // Resets both, so the destructor closes nothing after a failed open.
        m_master = m_slave = -1;
        return;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = QString::fromLocal8Bit(name);
    m_valid = true;
}

PseudoTerminal::~PseudoTerminal()
{
    hangUp();
    if (m_slave >= 0)
        ::close(m_slave);
    // Closing this descriptor is what releases the lock taken by holdAdvisoryLock().
    if (m_lockHolder >= 0)
        ::close(m_lockHolder);
}

termios PseudoTerminal::slaveAttributes() const
{
    termios t{};
    ::tcgetattr(m_slave, &t);
    return t;
}

LineAttributes PseudoTerminal::lineAttributes() const
{
    const termios t = slaveAttributes();
    LineAttributes a;
    a.inputSpeed = baudOf(::cfgetispeed(&t));
    a.outputSpeed = baudOf(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5: a.dataBits = 5; break;
    case CS6: a.dataBits = 6; break;
    case CS7: a.dataBits = 7; break;
    default: a.dataBits = 8; break;
    }
    a.twoStopBits = t.c_cflag & CSTOPB;
    a.parity = t.c_cflag & PARENB;
    a.oddParity = t.c_cflag & PARODD;
    a.stickParity = t.c_cflag & CMSPAR;
    a.receiverOn = t.c_cflag & CREAD;
    a.modemLinesIgnored = t.c_cflag & CLOCAL;
    a.hardwareFlowControl = t.c_cflag & CRTSCTS;
    a.softwareFlowControl = t.c_iflag & (IXON | IXOFF);
    a.xonOutput = t.c_iflag & IXON;
    a.xonInput = t.c_iflag & IXOFF;
    a.anyRestarts = t.c_iflag & IXANY;
    a.startCharacter = t.c_cc[VSTART];
    a.stopCharacter = t.c_cc[VSTOP];
    a.inputTranslated = t.c_iflag & (ICRNL | INLCR | ISTRIP);
    a.lineDiscipline = t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN);
    a.outputProcessed = t.c_oflag & OPOST;
    a.parityMarked = t.c_iflag & (INPCK | PARMRK);
    a.minimumRead = t.c_cc[VMIN];
    return a;
}

bool PseudoTerminal::setLineAttributes(int speed, bool twoStopBits)
{
    termios t = slaveAttributes();
    const auto known = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                    [speed](const auto &s) { return s.baud == speed; });
    // An unlisted speed returns before anything is applied, leaving the line as it was.
    if (known == std::end(kSpeeds))
        return false;
    ::cfsetispeed(&t, known->code);
    ::cfsetospeed(&t, known->code);
    // The cast makes the complement in the unsigned flag type, so clearing CSTOPB keeps the other
    // bits.
    t.c_cflag = twoStopBits ? t.c_cflag | CSTOPB : t.c_cflag & ~tcflag_t(CSTOPB);
    return ::tcsetattr(m_slave, TCSANOW, &t) == 0;
}

bool PseudoTerminal::setCookedAttributes()
{
    termios t = slaveAttributes();
    t.c_iflag |= ICRNL | IXON | IXANY;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 4;
    t.c_cc[VTIME] = 7;
    t.c_cc[VSTART] = 0x05;
    t.c_cc[VSTOP] = 0x06;
    return ::cfsetispeed(&t, B2400) == 0 && ::cfsetospeed(&t, B2400) == 0
        && ::tcsetattr(m_slave, TCSANOW, &t) == 0;
}

QString PseudoTerminal::attributesSnapshot() const
{
    const termios t = slaveAttributes();
    QString text = QStringLiteral("c_iflag=%1 c_oflag=%2 c_cflag=%3 c_lflag=%4 ispeed=%5 ospeed=%6")
                       .arg(t.c_iflag, 0, 16)
                       .arg(t.c_oflag, 0, 16)
                       .arg(t.c_cflag, 0, 16)
                       .arg(t.c_lflag, 0, 16)
                       .arg(baudOf(::cfgetispeed(&t)))
                       .arg(baudOf(::cfgetospeed(&t)));
    for (int i = 0; i < NCCS; ++i)
        text += QStringLiteral(" c_cc[%1]=%2").arg(i).arg(t.c_cc[i]);
    return text;
}

bool PseudoTerminal::fillFromSlave()
{
    // Without O_NONBLOCK the loop below would hang on the full line instead of ending. The mode
    // stays set on the fixture's slave descriptor afterwards.
    if (::fcntl(m_slave, F_SETFL, ::fcntl(m_slave, F_GETFL) | O_NONBLOCK) != 0)
        return false;
    const QByteArray filler(4096, 'F');
    while (::write(m_slave, filler.constData(), filler.size()) > 0) {
    }
    // EAGAIN means the line is full; any other error means the writing failed for another reason.
    return errno == EAGAIN;
}

bool PseudoTerminal::send(const QByteArray &bytes, std::stop_token stop,
                          std::atomic<qsizetype> *progress) const
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (stop.stop_requested())
            return false;
        pollfd p{m_master, POLLOUT, 0};
        // The 100 ms limit bounds how long a stop request can go unnoticed while the line has no
        // room. A timeout or a signal just leads back to the stop check.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        // A write may take only part: if 4,095 of 10,000 bytes go, the next one starts at offset
        // 4,095 with 5,905 left.
        done += n;
        if (progress)
            *progress = done;
    }
    return true;
}

// The quiet time starts anew with each chunk, so it limits the gaps and not the whole wait. Reads
// are not cut to `count`: asking for 10 with 25 waiting can return 25, so callers must allow for
// extra bytes.
QByteArray PseudoTerminal::collect(qsizetype count, int quietMs) const
{
    QByteArray received;
    char chunk[65536];
    while (received.size() < count) {
        pollfd p{m_master, POLLIN, 0};
        // A hang-up without data wakes poll() as well, hence the separate POLLIN check.
        if (::poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN))
            break;
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n <= 0)
            break;
        received.append(chunk, n);
    }
    return received;
}

QByteArray PseudoTerminal::readSome(qsizetype maxBytes) const
{
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    const ssize_t n = m_master >= 0 ? ::read(m_master, bytes.data(), bytes.size()) : -1;
    // Trims the uninitialized tail. Nothing waiting, an error and a closed master all give an
    // empty array.
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

void PseudoTerminal::hangUp()
{
    if (m_master >= 0) {
        ::close(m_master);
        // Makes a second call harmless, such as the destructor's after a test has hung up.
        m_master = -1;
    }
}

// flock() locks belong to an open file description, so this fresh open conflicts even with a lock
// held elsewhere in the same process. Closing it drops the trial lock. A failed open, as exclusive
// mode causes for an unprivileged process, also counts as not free.
bool PseudoTerminal::portIsFree() const
{
    const int fd = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

bool PseudoTerminal::holdAdvisoryLock()
{
    // Kept in a member because the lock lasts only as long as the descriptor is open.
    m_lockHolder = ::open(m_slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return m_lockHolder >= 0 && ::flock(m_lockHolder, LOCK_EX | LOCK_NB) == 0;
}

// The mode belongs to the terminal and not to the descriptor: it turns away later opens by
// unprivileged processes, while descriptors already open go on working.
bool PseudoTerminal::setExclusiveMode()
{
    return ::ioctl(m_slave, TIOCEXCL) == 0;
}

std::optional<bool> PseudoTerminal::exclusiveMode() const
{
    int exclusive = 0;
    // A failed query gives no value, so it cannot be mistaken for "not exclusive".
    if (::ioctl(m_slave, TIOCGEXCL, &exclusive) != 0)
        return std::nullopt;
    return exclusive != 0;
}

QString PseudoTerminal::notATerminalPath()
{
    return QStringLiteral("/dev/null");
}

qint64 PseudoTerminal::otherLiveProcess()
{
    // The parent process serves, so the fixture has no child to start and reap.
    return ::getppid();
}

} // namespace morvanel::test
