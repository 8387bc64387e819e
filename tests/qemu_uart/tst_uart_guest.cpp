// The POSIX serial device on the kernel's own 8250 driver, inside the QEMU guest
// that qemu_uart.py boots: /dev/ttyS1 is QEMU's emulated 16550, whose far end
// qemu_uart.py plays over the console (/dev/ttyS0, this program's standard input
// and output), one request a line. The UART's own registers are read through
// /dev/port. QEMU sends and takes bytes as fast as it can, whatever the speed,
// so every check here is of bytes and states, never of time.
//
// Beside it sits a USB serial adapter, QEMU's usb-serial (an FTDI chip to the
// guest's ftdi_sio), whose far end qemu_uart.py plays too ("usb ..." requests)
// and which it unplugs and plugs in again. The guest has no udev: the test makes
// the adapter's /dev/serial/by-id link itself, as udev would.
//
// Run as `tst_uart_guest --exit-holding DEVICE` it opens DEVICE and ends
// through exit() with the port open (for restoredAfterExit).

#include "control/line_settings.h"
#include "control/serial_control.h"
#include "control/serial_device.h"
#include "control/serial_errors.h"
#include "link/automation.h"
#include "link/input_events.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace morvanel;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(morvanel::LineControls)

namespace {

constexpr const char *kLine = "/dev/ttyS1";
constexpr tcflag_t kFramingMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// The 16550's registers, as offsets from its I/O base.
constexpr int kDivisorLow = 0, kDivisorHigh = 1, kLineControl = 3, kModemControl = 4, kLineStatus = 5;
constexpr int kMcrDtr = 0x01, kMcrRts = 0x02; // in the modem control register
constexpr int kDivisorLatch = 0x80;   // in the line control register
constexpr int kTransmitterEmpty = 0x40; // in the line status register

// The pattern qemu_uart.py makes too: byte `i` of the stream started with `seed`.
QByteArray pattern(int seed, qsizetype start, qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (qsizetype i = start; i < start + count; ++i)
        bytes[i - start] = char((seed + 31 * i + (i >> 8)) & 0xFF);
    return bytes;
}

// The same in printable ASCII, as qemu_uart.py's text_pattern: for a line where
// XON and XOFF are the driver's own.
QByteArray textPattern(int seed, qsizetype start, qsizetype count)
{
    QByteArray bytes = pattern(seed, start, count);
    for (char &byte : bytes)
        byte = char(0x20 + static_cast<unsigned char>(byte) % 95);
    return bytes;
}

// The two modem lines as "DTR RTS", "DTR -", "- RTS" or "- -".
QByteArray linesText(bool dtr, bool rts)
{
    return QByteArray(dtr ? "DTR" : "-") + ' ' + (rts ? "RTS" : "-");
}

LineSettings settingsFrom(const QString &text)
{
    const auto settings = parseLineSettings(text);
    if (!settings)
        qFatal("not line settings: %s", qPrintable(text));
    return *settings;
}

// The far end's part: sends one request line on the console and returns the
// answer, which starts with "ok" when the far end did what was asked.
QByteArray farEnd(const QByteArray &request)
{
    std::fflush(stdout);
    const QByteArray line = "@far " + request + '\n';
    if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
        qFatal("cannot write to the console");
    QByteArray answer;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        answer.append(c);
    return answer.trimmed();
}

bool farEndOk(const QByteArray &request)
{
    const QByteArray answer = farEnd(request);
    if (answer == "ok" || answer.startsWith("ok "))
        return true;
    qWarning("far end: %s: %s", request.constData(), answer.constData());
    return false;
}

QByteArray streamRequest(const char *verb, int seed, qsizetype start, qsizetype count)
{
    return QByteArray(verb) + ' ' + QByteArray::number(seed) + ' ' + QByteArray::number(start) + ' '
           + QByteArray::number(count);
}

// The text of a small file of the kernel's (sysfs, procfs), trimmed; empty when
// it cannot be read.
QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

struct UartState {
    int lineControl = -1;
    int divisor = -1;
    friend bool operator==(const UartState &, const UartState &) = default;
};

char *toString(const UartState &s)
{
    return qstrdup(QByteArray("LCR 0x" + QByteArray::number(s.lineControl, 16) + ", divisor "
                              + QByteArray::number(s.divisor))
                       .constData());
}

// A 16550 seen through /dev/port.
class Uart {
public:
    explicit Uart(const QString &device)
    {
        const QString name = QFileInfo(device).fileName();
        m_base = fileText("/sys/class/tty/" + name + "/port").toInt(nullptr, 16);
        m_ports = ::open("/dev/port", O_RDWR | O_CLOEXEC);
    }
    ~Uart()
    {
        if (m_ports >= 0)
            ::close(m_ports);
    }
    Uart(const Uart &) = delete;
    Uart &operator=(const Uart &) = delete;

    [[nodiscard]] bool usable() const { return m_ports >= 0 && m_base > 0; }
    [[nodiscard]] int read(int offset) const
    {
        unsigned char value = 0;
        return ::pread(m_ports, &value, 1, m_base + offset) == 1 ? value : -1;
    }
    void write(int offset, int value) const
    {
        const auto byte = static_cast<unsigned char>(value);
        if (::pwrite(m_ports, &byte, 1, m_base + offset) != 1)
            qFatal("cannot write to /dev/port");
    }
    // The line control register (break and divisor latch bits left out) and the
    // divisor, read with the divisor latch open for a moment: only while the
    // line is idle.
    [[nodiscard]] UartState state() const
    {
        const int lineControl = read(kLineControl);
        write(kLineControl, lineControl | kDivisorLatch);
        const int divisor = read(kDivisorLow) | read(kDivisorHigh) << 8;
        write(kLineControl, lineControl);
        return {lineControl & 0x3F, divisor};
    }
    [[nodiscard]] bool transmitterEmpty() const { return read(kLineStatus) & kTransmitterEmpty; }

private:
    int m_base = 0;
    int m_ports = -1;
};

// The port's own settings, which every case starts from and which the device
// must put back: 1200 bit/s, 7 data bits, even parity, and flags of every kind
// that raw mode clears.
termios ownSettings()
{
    termios t{};
    ::cfmakeraw(&t);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ISIG | IEXTEN;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CS7 | PARENB | CREAD | CLOCAL | HUPCL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 5;
    ::cfsetispeed(&t, B1200);
    ::cfsetospeed(&t, B1200);
    return t;
}
constexpr UartState kOwnUart{0x1A, 96};

// What restoredAfterExit's process opens the port with, and the UART then shows.
constexpr const char *kHeldSettings = "115200,o,8,2";
constexpr UartState kHeldUart{0x0F, 1};

bool sameSettings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
           && a.c_lflag == b.c_lflag && ::cfgetispeed(&a) == ::cfgetispeed(&b)
           && ::cfgetospeed(&a) == ::cfgetospeed(&b)
           && std::equal(std::begin(a.c_cc), std::begin(a.c_cc) + NCCS, std::begin(b.c_cc));
}

// The error number `step` raises, or 0.
template <typename Step> int errorOf(Step step)
{
    try {
        step();
    } catch (const AutomationError &e) {
        qInfo("raised %d: %s", e.number(), qPrintable(e.description()));
        return e.number();
    }
    return 0;
}

// Writes all of `bytes` to the open device, waiting for room.
bool writeAll(SerialDevice &device, const QByteArray &bytes)
{
    qsizetype done = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (done < bytes.size() && std::chrono::steady_clock::now() < end) {
        done += device.writeSome(bytes.constData() + done, bytes.size() - done);
        if (done < bytes.size())
            (void)device.waitForIo(100ms, false);
    }
    return done == bytes.size();
}

QByteArray readCount(SerialDevice &device, qsizetype count)
{
    QByteArray got;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (got.size() < count && !device.hasGone() && std::chrono::steady_clock::now() < end) {
        if (device.waitForIo(100ms, true).readable)
            device.readWaiting(got, count - got.size());
    }
    return got;
}

// The USB serial adapter's tty, "/dev/ttyUSB0", once the driver has made one; empty
// when there is none.
QString usbSerialNode()
{
    const QStringList names = QDir("/sys/class/tty").entryList({"ttyUSB*"}, QDir::Dirs | QDir::System);
    return names.isEmpty() || !QFileInfo::exists("/dev/" + names.front()) ? QString()
                                                                           : "/dev/" + names.front();
}

// What udev makes for the adapter at `node`: its /dev/serial/by-id link, named
// after the USB device's strings ("usb-QEMU_QEMU_USB_SERIAL_1-if00-port0"),
// pointing at the node. Returns the link's path; empty when it cannot be made.
QString makeByIdLink(const QString &node)
{
    const QString usb = QFileInfo("/sys/class/tty/" + QFileInfo(node).fileName() + "/device/../..")
                            .canonicalFilePath();
    QString name = "usb-" + fileText(usb + "/manufacturer") + '_' + fileText(usb + "/product") + '_'
        + fileText(usb + "/serial") + "-if00-port0";
    name.replace(' ', '_');
    const QString link = "/dev/serial/by-id/" + name;
    QDir().mkpath("/dev/serial/by-id");
    QFile::remove(link);
    return QFile::link("../../" + QFileInfo(node).fileName(), link) ? link : QString();
}

// Runs the event loop until `condition` holds, for at most 20 s.
template <typename Condition> bool eventuallyInLoop(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Polls `condition` every millisecond for at most 20 s (a bound for a guest that
// is stuck, not a measure).
template <typename Condition> bool eventually(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

class TestUartGuest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void lineSettings_data();
    void lineSettings();
    void unmakeableSpeed_data();
    void unmakeableSpeed();
    void exclusiveUse();
    void restoredAfterClose();
    void restoredAfterExit();
    void transfers_data();
    void transfers();
    void drainBeforeChange_data();
    void drainBeforeChange();
    void lineControls_data();
    void lineControls();
    void heldBackWhileNotRead_data();
    void heldBackWhileNotRead();
    void nodeWithoutUart_data();
    void nodeWithoutUart();
    void unplugged();
    void usbAdapterComesBack();
    void lossesCountedByTheDriverAreMarked();

private:
    [[nodiscard]] termios current() const
    {
        termios t{};
        if (::tcgetattr(m_line, &t) != 0)
            qFatal("tcgetattr on %s failed", kLine);
        return t;
    }
    [[nodiscard]] int queued() const
    {
        int count = -1;
        return ::ioctl(m_line, TIOCOUTQ, &count) == 0 ? count : -1;
    }

    // The test's own descriptor of the line, open throughout, from which the
    // port's settings are set and read independently of the device.
    int m_line = -1;
    std::unique_ptr<Uart> m_uart;
};

void TestUartGuest::initTestCase()
{
    // The kernel's type number for a 16550A: QEMU's UART, found by the driver.
    QCOMPARE(fileText("/sys/class/tty/ttyS1/type"), QByteArray("4"));
    m_line = ::open(kLine, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY2(m_line >= 0, "cannot open /dev/ttyS1");
    m_uart = std::make_unique<Uart>(kLine);
    QVERIFY2(m_uart->usable(), "cannot reach the UART through /dev/port");
}

void TestUartGuest::init()
{
    const termios own = ownSettings();
    QCOMPARE(::tcsetattr(m_line, TCSANOW, &own), 0);
    ::tcflush(m_line, TCIOFLUSH);
    QCOMPARE(m_uart->state(), kOwnUart);
}

// A case that failed half-way may leave bytes on the line: none reaches the next.
// The far end drops what it has until the UART has sent its last byte, and
// then once more, which takes that byte too.
void TestUartGuest::cleanup()
{
    ::tcflush(m_line, TCIOFLUSH);
    QVERIFY(eventually([&] { return farEndOk("discard") && m_uart->transmitterEmpty(); }));
    QVERIFY(farEndOk("discard"));
}

void TestUartGuest::cleanupTestCase()
{
    if (m_line >= 0)
        ::close(m_line);
}

void TestUartGuest::lineSettings_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<uint>("framing"); // the framing flags tcgetattr reads back
    QTest::addColumn<uint>("speed");
    QTest::addColumn<int>("lineControl");
    QTest::addColumn<int>("divisor"); // of the 16550's 115200 bit/s base

    QTest::newRow("7E1 at 50") << "50,e,7,1" << uint(CS7 | PARENB) << uint(B50) << 0x1A << 2304;
    QTest::newRow("8O2 at 300") << "300,o,8,2" << uint(CS8 | PARENB | PARODD | CSTOPB) << uint(B300)
                                << 0x0F << 384;
    // Without parity the driver sets the even parity bit too (0x10), which then
    // has no effect.
    QTest::newRow("5N1.5 at 2400") << "2400,n,5,1.5" << uint(CS5 | CSTOPB) << uint(B2400) << 0x14 << 48;
    QTest::newRow("6N2 at 19200") << "19200,n,6,2" << uint(CS6 | CSTOPB) << uint(B19200) << 0x15 << 6;
    QTest::newRow("8M1 at 115200") << "115200,m,8,1" << uint(CS8 | PARENB | PARODD | CMSPAR)
                                   << uint(B115200) << 0x2B << 1;
    QTest::newRow("7S2 at 9600") << "9600,s,7,2" << uint(CS7 | PARENB | CMSPAR | CSTOPB) << uint(B9600)
                                 << 0x3E << 12;
}

// Each setting reaches the UART itself, at open and when applied to an open port.
void TestUartGuest::lineSettings()
{
    QFETCH(QString, settings);
    QFETCH(uint, framing);
    QFETCH(uint, speed);
    QFETCH(int, lineControl);
    QFETCH(int, divisor);

    SerialDevice device('?');
    for (const bool applied : {false, true}) {
        if (!applied) {
            device.open(kLine, settingsFrom(settings));
        } else {
            device.apply(settingsFrom("4800,n,8,1"));
            QCOMPARE(m_uart->state(), (UartState{0x13, 24}));
            device.apply(settingsFrom(settings));
        }
        const termios t = current();
        QCOMPARE(uint(t.c_cflag & kFramingMask), framing);
        QCOMPARE(uint(::cfgetospeed(&t)), speed);
        QCOMPARE(uint(::cfgetispeed(&t)), speed);
        QCOMPARE(m_uart->state(), (UartState{lineControl, divisor}));
    }
    device.close();
    QCOMPARE(m_uart->state(), kOwnUart);
}

void TestUartGuest::unmakeableSpeed_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("atOpen"); // else applied to the port opened at 9600 bit/s

    QTest::newRow("230400 at open") << "230400,n,8,1" << true;
    QTest::newRow("921600 at open") << "921600,e,7,1" << true;
    QTest::newRow("4000000 at open") << "4000000,n,8,1" << true;
    QTest::newRow("460800 applied") << "460800,n,8,1" << false;
}

// The 16550's clock (1.8432 MHz) makes 115200 bit/s at most: a faster speed is
// refused with 8015, and the port keeps the settings it had.
void TestUartGuest::unmakeableSpeed()
{
    QFETCH(QString, settings);
    QFETCH(bool, atOpen);

    SerialDevice device('?');
    if (atOpen) {
        QCOMPARE(errorOf([&] { device.open(kLine, settingsFrom(settings)); }), error::SettingsRefused);
        QVERIFY(!device.isOpen());
        QVERIFY(sameSettings(current(), ownSettings()));
        QCOMPARE(m_uart->state(), kOwnUart);
        return;
    }
    device.open(kLine, settingsFrom("9600,n,8,1"));
    QCOMPARE(errorOf([&] { device.apply(settingsFrom(settings)); }), error::SettingsRefused);
    const termios t = current();
    QCOMPARE(uint(::cfgetospeed(&t)), uint(B9600));
    QCOMPARE(uint(t.c_cflag & kFramingMask), uint(CS8));
    QCOMPARE(m_uart->state(), (UartState{0x13, 12}));
    device.close();
    QCOMPARE(m_uart->state(), kOwnUart);
}

// While the device has the port, another device is refused with 8005 and another
// user's plain open() with EBUSY; after close() both get it.
void TestUartGuest::exclusiveUse()
{
    QCOMPARE(::chmod(kLine, 0666), 0);
    // The errno a user other than root gets opening the line (0 when it opens).
    const auto openAsNobody = [] {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(255);
            const int fd = ::open(kLine, O_RDWR | O_NOCTTY | O_NONBLOCK);
            ::_exit(fd >= 0 ? 0 : errno);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    SerialDevice first('?');
    first.open(kLine, settingsFrom("9600,n,8,1"));
    int exclusive = 0;
    QCOMPARE(::ioctl(m_line, TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 1);
    SerialDevice second('?');
    QCOMPARE(errorOf([&] { second.open(kLine, settingsFrom("19200,n,8,1")); }), error::PortInUse);
    QCOMPARE(openAsNobody(), EBUSY);
    // The refused open left the holder's settings alone.
    QCOMPARE(m_uart->state(), (UartState{0x13, 12}));

    first.close();
    QCOMPARE(::ioctl(m_line, TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive, 0);
    QCOMPARE(openAsNobody(), 0);
    QCOMPARE(errorOf([&] { second.open(kLine, settingsFrom("19200,n,8,1")); }), 0);
    second.close();
}

void TestUartGuest::restoredAfterClose()
{
    SerialDevice device('?');
    device.open(kLine, settingsFrom(kHeldSettings));
    QCOMPARE(m_uart->state(), kHeldUart);
    QVERIFY(!sameSettings(current(), ownSettings()));
    device.close();
    QVERIFY(sameSettings(current(), ownSettings()));
    QCOMPARE(m_uart->state(), kOwnUart);
}

// A process that ends through exit() with the port open (as the program does
// when Qt gives up on the display) still puts the port back.
void TestUartGuest::restoredAfterExit()
{
    const int status = QProcess::execute(QCoreApplication::applicationFilePath(),
                                         {"--exit-holding", kLine});
    QCOMPARE(status, 0);
    QVERIFY(sameSettings(current(), ownSettings()));
    QCOMPARE(m_uart->state(), kOwnUart);
}

void TestUartGuest::transfers_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("size");

    QTest::newRow("8N1 at 115200") << "115200,n,8,1" << 16384;
    // With parity checked the driver marks bytes, and doubles a received 0xFF.
    QTest::newRow("8E1 at 19200, marked") << "19200,e,8,1" << 16384;
    QTest::newRow("8M2 at 300") << "300,m,8,2" << 4096;
}

// Every byte value, both ways, exactly as sent: nothing lost, added or changed.
void TestUartGuest::transfers()
{
    QFETCH(QString, settings);
    QFETCH(int, size);

    SerialDevice device('?');
    device.open(kLine, settingsFrom(settings));

    QVERIFY(farEndOk(streamRequest("send", 1, 0, size)));
    const QByteArray received = readCount(device, size);
    QCOMPARE(received.size(), qsizetype(size));
    QVERIFY(received == pattern(1, 0, size));

    std::atomic<bool> written = false;
    std::thread writer([&] { written = writeAll(device, pattern(2, 0, size)); });
    const bool arrived = farEndOk(streamRequest("expect", 2, 0, size));
    writer.join();
    QVERIFY(written);
    QVERIFY(arrived);
    device.close();
}

void TestUartGuest::drainBeforeChange_data()
{
    QTest::addColumn<bool>("closing"); // else new settings are applied
    QTest::newRow("close puts the port's settings back") << true;
    QTest::newRow("apply changes the settings") << false;
}

// Closing waits until the UART's transmitter is empty before it puts the port's
// own settings back, and applying new settings waits the same way: with the last
// bytes still in the UART (its FIFO and shift register, where TIOCOUTQ no longer
// counts them), the settings may change only once they have all gone, so every
// byte arrives, and at the framing it was sent with.
//
// QEMU's UART keeps what the socket to the far end cannot take, so the far end
// holds the line still by not reading. When it reads what the socket holds when
// full (S bytes), QEMU moves exactly S more bytes on, one at a time, and the
// driver loads the UART 16 at a time. Sending a multiple of 16 bytes just above
// a multiple of S thus leaves the driver's queue empty and the last load in the
// UART.
void TestUartGuest::drainBeforeChange()
{
    QFETCH(bool, closing);
    constexpr int kSeed = 5;
    constexpr int kOpenLineControl = 0x13;
    SerialDevice device('?');
    device.open(kLine, settingsFrom("9600,n,8,1"));

    qsizetype written = 1024;
    QVERIFY(writeAll(device, pattern(kSeed, 0, written)));
    QVERIFY2(eventually([&] { return !m_uart->transmitterEmpty(); }), "the line did not stall");
    const QByteArray full = farEnd("full");
    QVERIFY2(full.startsWith("ok "), full.constData());
    const qsizetype socketHolds = full.mid(3).toLongLong();
    QVERIFY(socketHolds > 16);
    int releases = 1;
    while ((releases + 1) * socketHolds + 2 < written + 16)
        ++releases;
    const qsizetype total = ((releases + 1) * socketHolds + 2 + 15) / 16 * 16;
    QVERIFY(total - socketHolds < 4000); // within the driver's queue
    QVERIFY(writeAll(device, pattern(kSeed, written, total - written)));
    written = total;
    qsizetype taken = 0;
    for (int i = 0; i < releases; ++i) {
        QVERIFY(farEndOk(streamRequest("release", kSeed, taken, socketHolds)));
        taken += socketHolds;
    }
    QCOMPARE(queued(), 0);
    // Line status: the FIFO holds bytes (no THRE) and so does the shift register.
    QCOMPARE(m_uart->read(kLineStatus) & 0x60, 0);
    QCOMPARE(m_uart->read(kLineControl), kOpenLineControl);

    // A thread watches the UART while this one closes the device or applies new
    // settings. Once that waits (its thread sleeps) or has returned, the far end
    // reads the socket empty, which lets the UART send the rest.
    const QString changerState = QStringLiteral("/proc/self/task/%1/stat").arg(::gettid());
    const auto changerWaits = [&] {
        const QByteArray stat = fileText(changerState);
        const qsizetype at = stat.lastIndexOf(") ");
        return at > 0 && at + 2 < stat.size() && (stat[at + 2] == 'S' || stat[at + 2] == 'D');
    };
    std::atomic<bool> returned = false;
    bool changeSeen = false;
    bool emptyAtChange = false;
    bool released = false;
    bool farEndFine = true;
    std::thread watcher([&] {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            // The changing thread's state first: seen waiting, and the settings
            // not yet changed, it is waiting for the line. Seen returned before
            // the line control is read, its change is in what is read.
            const bool hadReturned = returned;
            const bool waiting = hadReturned || changerWaits();
            const int lineControl = m_uart->read(kLineControl);
            const bool empty = m_uart->transmitterEmpty();
            if (lineControl != kOpenLineControl) {
                changeSeen = true;
                emptyAtChange = empty;
                return;
            }
            if (waiting && !released) {
                farEndFine = farEndOk(streamRequest("take", kSeed, taken, socketHolds));
                taken += socketHolds;
                released = true;
            } else if (hadReturned) {
                return;
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
    });
    if (closing)
        device.close();
    else
        device.apply(settingsFrom("19200,o,7,2"));
    returned = true;
    watcher.join();

    QVERIFY(farEndFine);
    QVERIFY2(changeSeen, "the settings did not change");
    QVERIFY2(emptyAtChange, "the settings changed while the UART was still sending");
    if (!released) {
        QVERIFY(farEndOk(streamRequest("take", kSeed, taken, socketHolds)));
        taken += socketHolds;
    }
    QVERIFY(farEndOk(streamRequest("expect", kSeed, taken, written - taken)));
    if (!closing) {
        QCOMPARE(m_uart->state(), (UartState{0x0E, 6}));
        device.close();
    }
    QVERIFY(sameSettings(current(), ownSettings()));
    QCOMPARE(m_uart->state(), kOwnUart);
}

void TestUartGuest::lineControls_data()
{
    QTest::addColumn<LineControls>("controls");
    QTest::addColumn<QByteArrayList>("writes"); // the lines each change of the UART's register sets
    QTest::addColumn<uint>("cflag");            // CRTSCTS as read back
    QTest::addColumn<uint>("iflag");            // IXON, IXOFF, IXANY as read back

    const QByteArray both = linesText(true, true);
    QTest::newRow("the defaults: raised by the open, kept")
        << LineControls{} << QByteArrayList{both} << 0u << 0u;
    QTest::newRow("DTR off") << LineControls{FlowControl::None, false, true}
                             << QByteArrayList{both, linesText(false, true)} << 0u << 0u;
    QTest::newRow("RTS off") << LineControls{FlowControl::None, true, false}
                             << QByteArrayList{both, linesText(true, false)} << 0u << 0u;
    QTest::newRow("both off, XON/XOFF") << LineControls{FlowControl::XonXoff, false, false}
                                        << QByteArrayList{both, linesText(false, false)} << 0u
                                        << uint(IXON | IXOFF);
    QTest::newRow("RTS/CTS: RTS is the driver's") << LineControls{FlowControl::RtsCts}
                                                  << QByteArrayList{both} << uint(CRTSCTS) << 0u;
    QTest::newRow("RTS/CTS with DTR off") << LineControls{FlowControl::RtsCts, false, true}
                                          << QByteArrayList{both, linesText(false, true)}
                                          << uint(CRTSCTS) << 0u;
}

// The modem lines as the UART holds them while the device has the port (its
// modem control register, and TIOCMGET on another descriptor), and every change
// of that register from the open on, as QEMU's trace gives it: the driver
// raises both as the port opens, the device then lowers what it is asked to,
// and nothing changes after. The flow control as the port reads it back.
void TestUartGuest::lineControls()
{
    QFETCH(LineControls, controls);
    QFETCH(QByteArrayList, writes);
    QFETCH(uint, cflag);
    QFETCH(uint, iflag);

    // Lowered first, so that the open's raising shows.
    int both = TIOCM_DTR | TIOCM_RTS;
    QCOMPARE(::ioctl(m_line, TIOCMBIC, &both), 0);
    QCOMPARE(m_uart->read(kModemControl) & (kMcrDtr | kMcrRts), 0);
    QVERIFY(farEndOk("trace-start"));
    SerialDevice device('?');
    device.open(kLine, settingsFrom("9600,n,8,1"), controls);
    // Applied settings keep the lines.
    device.apply(settingsFrom("115200,n,8,1"));
    const QByteArray traced = farEnd("trace-stop");
    QVERIFY2(traced.startsWith("ok"), traced.constData());
    qInfo("modem control register writes: %s", traced.mid(3).constData());

    QByteArrayList changes;
    for (const QByteArray &value : traced.mid(2).split(' ')) {
        if (value.isEmpty())
            continue;
        const int bits = value.toInt(nullptr, 16);
        const QByteArray lines = linesText(bits & kMcrDtr, bits & kMcrRts);
        if (changes.isEmpty() || changes.back() != lines)
            changes.append(lines);
    }
    QCOMPARE(changes, writes);

    const QByteArray held = writes.back();
    const int mcr = m_uart->read(kModemControl);
    QCOMPARE(linesText(mcr & kMcrDtr, mcr & kMcrRts), held);
    int status = 0;
    QCOMPARE(::ioctl(m_line, TIOCMGET, &status), 0);
    QCOMPARE(linesText(status & TIOCM_DTR, status & TIOCM_RTS), held);

    const termios t = current();
    QCOMPARE(uint(t.c_cflag & CRTSCTS), cflag);
    QCOMPARE(uint(t.c_iflag & (IXON | IXOFF | IXANY)), iflag);
    if (iflag) {
        QCOMPARE(int(t.c_cc[VSTART]), 0x11);
        QCOMPARE(int(t.c_cc[VSTOP]), 0x13);
    }
    device.close();
    QVERIFY(sameSettings(current(), ownSettings()));
}

void TestUartGuest::heldBackWhileNotRead_data()
{
    QTest::addColumn<int>("flow");
    QTest::newRow("RTS/CTS: RTS drops") << int(FlowControl::RtsCts);
    QTest::newRow("XON/XOFF: the far end waits") << int(FlowControl::XonXoff);
}

// While nobody reads, the driver holds the far end back: with RTS/CTS it lowers
// RTS (QEMU's UART does not heed it, so only the line is checked), with XON/XOFF
// it sends XOFF, and a far end that heeds it waits. Once everything is read,
// RTS is up again and every byte is there, in order.
void TestUartGuest::heldBackWhileNotRead()
{
    QFETCH(int, flow);
    constexpr int kSeed = 7;
    constexpr qsizetype kCount = 32 * 1024;
    const bool rtsCts = flow == int(FlowControl::RtsCts);

    SerialDevice device('?');
    device.open(kLine, settingsFrom("115200,n,8,1"), LineControls{FlowControl(flow)});
    if (rtsCts) {
        QCOMPARE(m_uart->read(kModemControl) & kMcrRts, kMcrRts);
        QVERIFY(farEndOk(streamRequest("send", kSeed, 0, kCount)));
        QVERIFY2(eventually([&] { return !(m_uart->read(kModemControl) & kMcrRts); }),
                 "RTS stayed up while nobody read");
    } else {
        QVERIFY(farEndOk(streamRequest("paced", kSeed, 0, kCount)));
        QByteArray state;
        QVERIFY2(eventually([&] {
                     state = farEnd("paced-state");
                     return state.contains("paused=1");
                 }),
                 state.constData());
        qInfo("held back: %s", state.constData());
        QVERIFY2(!state.contains(" sent=" + QByteArray::number(kCount) + ' '), state.constData());
    }

    const QByteArray received = readCount(device, kCount);
    QCOMPARE(received.size(), kCount);
    QVERIFY(received == (rtsCts ? pattern(kSeed, 0, kCount) : textPattern(kSeed, 0, kCount)));
    if (rtsCts) {
        QVERIFY(eventually([&] { return (m_uart->read(kModemControl) & kMcrRts) != 0; }));
    } else {
        const QByteArray done = farEnd("paced-done");
        QVERIFY2(done.startsWith("ok ") && !done.contains("xoffs=0") && !done.contains("xons=0"),
                 done.constData());
    }
    device.close();
}

void TestUartGuest::nodeWithoutUart_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("ttyS2") << "/dev/ttyS2";
    QTest::newRow("ttyS3") << "/dev/ttyS3";
}

// A port's node with no UART behind it (ttyS2 and ttyS3 here, as on most PCs):
// the kernel opens it, then fails every request with EIO. That is 8002, "no
// hardware behind it", not a device of the wrong kind.
void TestUartGuest::nodeWithoutUart()
{
    QFETCH(QString, device);
    // The kernel's type number for "unknown": no UART answered at the address.
    QCOMPARE(fileText("/sys/class/tty/" + QFileInfo(device).fileName() + "/type"), QByteArray("0"));
    SerialDevice serial('?');
    QCOMPARE(errorOf([&] { serial.open(device, settingsFrom("9600,n,8,1")); }), error::DeviceNotFound);
    QVERIFY(!serial.isOpen());
}

// The PCI serial card is removed from the running guest (QEMU's device_del)
// while the device has its port open: the device notices, a write raises 68,
// closing does not fail, and the card's slot then has no UART (8002).
void TestUartGuest::unplugged()
{
    QString card;
    const QDir ttys("/sys/class/tty");
    for (const QString &name : ttys.entryList({"ttyS*"}, QDir::Dirs | QDir::System)) {
        if (fileText(ttys.filePath(name + "/device/vendor")) == "0x1b36"
            && fileText(ttys.filePath(name + "/device/device")) == "0x0002")
            card = "/dev/" + name;
    }
    QVERIFY2(!card.isEmpty(), "no tty of QEMU's PCI serial card");

    SerialDevice device('?');
    device.open(card, settingsFrom("9600,n,8,1"));
    QVERIFY(writeAll(device, "before"));
    QVERIFY(farEndOk("unplug card"));

    QByteArray got;
    QVERIFY(eventually([&] {
        if (device.waitForIo(0ms, true).readable)
            device.readWaiting(got, 1024);
        return device.hasGone();
    }));
    QCOMPARE(errorOf([&] { (void)device.writeSome("after", 5); }), error::DeviceGone);
    device.close();
    QVERIFY(!device.isOpen());

    QCOMPARE(errorOf([&] { device.open(card, settingsFrom("9600,n,8,1")); }), error::DeviceNotFound);
}

// Without flow control, a line that keeps sending while the program reads
// nothing overflows the driver's buffers, which drop the rest and count it. The
// control reads only from the event loop, so while it does not run the control
// stands as it does at kReceiveLimit uncollected (QEMU's UART is too slow here
// to fill that much). The next Input's events tell exactly what the counters rose
// by, as this test's own look at them (TIOCGICOUNT on its descriptor) reads it.
void TestUartGuest::lossesCountedByTheDriverAreMarked()
{
    constexpr int kSeed = 9;
    constexpr qsizetype kStep = 64 * 1024;
    constexpr qsizetype kMostSent = 2 * 1024 * 1024;
    SerialControl control([](int) { return QString::fromLatin1(kLine); });
    control.putProperty(dispid::Settings, Variant::fromBstr(QStringLiteral("115200,n,8,1")));
    control.putProperty(dispid::InputMode, Variant::fromI2(SerialControl::kInputModeBinary));
    control.putProperty(dispid::PortOpen, Variant::fromBool(true));
    // The UART interrupts at 14 bytes instead of 8, so QEMU moves bytes faster.
    const QString trigger = QStringLiteral("/sys/class/tty/ttyS1/rx_trig_bytes");
    const QByteArray ownTrigger = fileText(trigger);
    const auto setTrigger = [&trigger](const QByteArray &value) {
        QFile file(trigger);
        return file.open(QIODevice::WriteOnly) && file.write(value) == value.size();
    };
    const auto triggerBack = qScopeGuard([&] { setTrigger(ownTrigger); });
    qInfo("receive trigger %s, set to 14: %d", ownTrigger.constData(), setTrigger("14"));

    const auto counters = [this] {
        serial_icounter_struct counts{};
        if (::ioctl(m_line, TIOCGICOUNT, &counts) != 0)
            qFatal("the 8250 driver gives no counters");
        return counts;
    };
    const serial_icounter_struct before = counters();
    const auto rise = [&before](int serial_icounter_struct::*counter, const serial_icounter_struct &now) {
        return qint64(unsigned(now.*counter) - unsigned(before.*counter));
    };

    // Flooded until the driver has dropped some, the event loop never running.
    qsizetype sent = 0;
    serial_icounter_struct after = before;
    while (rise(&serial_icounter_struct::buf_overrun, after) + rise(&serial_icounter_struct::overrun, after) == 0
           && sent < kMostSent) {
        QVERIFY(farEndOk(streamRequest("flood", kSeed, sent, kStep)));
        sent += kStep;
        QVERIFY(eventually([&] { return rise(&serial_icounter_struct::rx, counters()) == sent; }));
        after = counters();
    }
    const qint64 bytesLost = rise(&serial_icounter_struct::buf_overrun, after);
    const qint64 overruns = rise(&serial_icounter_struct::overrun, after);
    qInfo("of %lld bytes sent, the driver dropped %lld and saw %lld overruns", qint64(sent),
          bytesLost, overruns);
    QVERIFY(bytesLost + overruns > 0);

    const QByteArray received = control.getProperty(dispid::Input).bytes();
    const auto events = inputEventsFromText(control.getProperty(dispid::InputEvents).bstr());
    QVERIFY(events);
    QCOMPARE(events->size(), size_t(1));
    const InputEvent &mark = events->front();
    QCOMPARE(mark.kind, overruns > 0 ? InputEvent::Kind::AtLeastBytesLost : InputEvent::Kind::BytesLost);
    QCOMPARE(mark.count, bytesLost + overruns);
    // After the bytes of the read that saw it: all the driver still held.
    QCOMPARE(mark.offset, received.size());
    QVERIFY(received.first(4096) == pattern(kSeed, 0, 4096));
    if (overruns == 0)
        QCOMPARE(received.size(), sent - bytesLost);
    control.putProperty(dispid::PortOpen, Variant::fromBool(false));
}

// The control, told to reconnect, has the adapter open by its node; the adapter
// is unplugged and plugged in again: the bytes before and after are exact, in
// both directions, and the control's events of its going and coming back stand
// between them, with times of the test's own.
void TestUartGuest::usbAdapterComesBack()
{
    const QString node = usbSerialNode();
    QVERIFY2(!node.isEmpty(), "no tty of QEMU's USB serial adapter");
    const QString link = makeByIdLink(node);
    QVERIFY(!link.isEmpty());

    SerialControl control([node](int) { return node; });
    control.putProperty(dispid::Reconnect, Variant::fromBool(true));
    control.putProperty(dispid::Settings, Variant::fromBstr("115200,n,8,1"));
    control.putProperty(dispid::InputMode, Variant::fromI2(SerialControl::kInputModeBinary));
    control.putProperty(dispid::PortOpen, Variant::fromBool(true));

    const qint64 since = QDateTime::currentSecsSinceEpoch();
    QByteArray received;
    QStringList marks; // "OFFSET KIND", OFFSET in `received`
    const auto collect = [&] {
        const QByteArray bytes = control.getProperty(dispid::Input).bytes();
        const auto events = inputEventsFromText(control.getProperty(dispid::InputEvents).bstr());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (!events)
            marks << "events that cannot be read";
        for (InputEvent event : events.value_or(InputEvents{})) {
            const bool timely = event.count >= since && event.count <= now;
            event.offset += received.size();
            marks << inputEventsText({event}).section(' ', 0, 1) + (timely ? "" : " at a wrong time");
        }
        received += bytes;
    };

    QVERIFY(farEndOk("usb send 21 0 3000"));
    QVERIFY(eventuallyInLoop([&] { collect(); return received.size() >= 3000; }));
    control.putProperty(dispid::Output, Variant::fromBytes(pattern(22, 0, 2000)));
    QVERIFY(farEndOk("usb expect 22 0 2000"));

    QVERIFY(farEndOk("usb unplug adapter"));
    QVERIFY(eventuallyInLoop([&] { return !QFileInfo::exists(node); }));
    QFile::remove(link); // as udev does
    QCOMPARE(errorOf([&] { control.putProperty(dispid::Output, Variant::fromBytes("lost")); }),
             error::DeviceGone);
    collect();

    QVERIFY(farEndOk("usb plug adapter"));
    QString back;
    QVERIFY(eventuallyInLoop([&] { return !(back = usbSerialNode()).isEmpty(); }));
    QCOMPARE(makeByIdLink(back), link);
    QVERIFY(eventuallyInLoop([&] { collect(); return marks.size() == 2; }));
    QVERIFY(farEndOk("usb send 23 0 3000"));
    QVERIFY(eventuallyInLoop([&] { collect(); return received.size() >= 6000; }));
    control.putProperty(dispid::Output, Variant::fromBytes(pattern(24, 0, 2000)));
    QVERIFY(farEndOk("usb expect 24 0 2000"));

    QCOMPARE(received, pattern(21, 0, 3000) + pattern(23, 0, 3000));
    QCOMPARE(marks, (QStringList{"3000 port-gone", "3000 port-back"}));
    control.putProperty(dispid::PortOpen, Variant::fromBool(false));
}

// Opens DEVICE with kHeldSettings and ends through exit() with the port open.
// Exit status 0 when the UART showed the settings at that point.
static int exitHolding(const QString &device)
{
    static auto *const held = new SerialDevice('?'); // never destroyed: exit() must restore
    try {
        held->open(device, settingsFrom(kHeldSettings));
    } catch (const AutomationError &) {
        return 2;
    }
    const Uart uart(device);
    std::exit(uart.state() == kHeldUart ? 0 : 3);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--exit-holding")
        return exitHolding(QString::fromLocal8Bit(argv[2]));
    TestUartGuest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_uart_guest.moc"
