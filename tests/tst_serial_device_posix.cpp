// The POSIX serial device against what a serial driver answers and a
// pseudo-terminal cannot: a transmitter that takes time to empty, one that never
// does, and a port's node with no UART behind it. The driver's answers come from
// fake_driver.cpp, on a pseudo-terminal's slave.

#include "control/native_name.h"
#include "control/serial_device.h"
#include "control/serial_errors.h"
#include "control_test_support.h"
#include "fake_driver.h"
#include "fake_system.h"
#include "pty_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace morvanel;
using namespace morvanel::test;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(morvanel::test::DriverScript)
Q_DECLARE_METATYPE(morvanel::LineControls)
Q_DECLARE_METATYPE(morvanel::SerialDevice::SendHold)

class SerialDevicePosixTest : public QObject {
    Q_OBJECT

private slots:
    void waitsForTheTransmitterToEmpty_data();
    void waitsForTheTransmitterToEmpty();
    void modemLinesAtOpen_data();
    void modemLinesAtOpen();
    void nodeWithoutUartHasNoHardware();
    void controllingTerminalWithoutOne();
    void presenceByTheNameAsGiven_data();
    void presenceByTheNameAsGiven();
};

// What closing the device, or changing its settings while open, does to the
// line: the port's settings change only once the driver reports its transmitter
// empty, or once a line that does not empty has had its time. Only close() then
// discards what is left.
void SerialDevicePosixTest::waitsForTheTransmitterToEmpty_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<DriverScript>("driver");
    QTest::addColumn<QStringList>("events");

    DriverScript uart;
    uart.queued = 96;
    uart.emptiesAfter = 200ms;
    uart.lineStatus = true;
    DriverScript usbAdapter = uart;
    usbAdapter.lineStatus = false;
    DriverScript fullFifo = uart;
    fullFifo.emptiesAfter = 0ms;
    fullFifo.statusShowsEmpty = false;
    DriverScript stalled = uart;
    stalled.emptiesAfter = std::nullopt;

    const QStringList drainedThenSet{"drained", "settings set"};
    QTest::newRow("close: a UART empties") << "close" << uart << drainedThenSet;
    QTest::newRow("close: a USB adapter empties, no line status") << "close" << usbAdapter << drainedThenSet;
    QTest::newRow("close: the UART's FIFO never empties")
        << "close" << fullFifo << QStringList{"drained", "output discarded", "settings set"};
    QTest::newRow("close: the line is stalled")
        << "close" << stalled << QStringList{"draining", "output discarded", "settings set"};
    // Without a timer to cut it short, tcdrain() could wait for ever: only the
    // driver's queue is watched, and a pseudo-terminal's is empty at once.
    DriverScript noTimers;
    noTimers.noTimers = true;
    QTest::newRow("close: no timer, a pseudo-terminal") << "close" << noTimers << QStringList{"settings set"};
    QTest::newRow("settings changed while a UART sends") << "apply" << uart << drainedThenSet;
    QTest::newRow("settings changed on a stalled line")
        << "apply" << stalled << QStringList{"draining", "settings set"};
}

void SerialDevicePosixTest::waitsForTheTransmitterToEmpty()
{
    QFETCH(QString, action);
    QFETCH(DriverScript, driver);
    QFETCH(QStringList, events);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    SerialDevice device('?');
    FakeDriver fake(pty.slavePath(), driver);
    device.open(pty.slavePath(), LineSettings{});
    fake.clearEvents();
    QCOMPARE(device.writeSome("queued", 6), 6);

    if (action == u"close")
        device.close();
    else
        device.apply(LineSettings{19200, Parity::None, 8, StopBits::Two});
    QCOMPARE(fake.events(), events);
}

void SerialDevicePosixTest::modemLinesAtOpen_data()
{
    QTest::addColumn<LineControls>("controls");
    QTest::addColumn<int>("before"); // the lines as the driver's open left them
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("after");
    QTest::addColumn<SerialDevice::SendHold>("hold");

    const int raised = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;
    const QString set = QStringLiteral("settings set");
    const QString flushed = QStringLiteral("output discarded");
    const QString dtrUp = QStringLiteral("DTR raised"), dtrDown = QStringLiteral("DTR lowered");
    const QString rtsUp = QStringLiteral("RTS raised"), rtsDown = QStringLiteral("RTS lowered");
    using Hold = SerialDevice::SendHold;
    QTest::newRow("the defaults: both kept raised") << LineControls{} << raised
        << QStringList{dtrUp, rtsUp, set, dtrUp, rtsUp, flushed} << raised << Hold::Unknown;
    QTest::newRow("DTR low") << LineControls{FlowControl::None, false, true} << raised
        << QStringList{dtrDown, rtsUp, set, dtrDown, rtsUp, flushed} << (raised & ~TIOCM_DTR)
        << Hold::Unknown;
    QTest::newRow("both low, XON/XOFF") << LineControls{FlowControl::XonXoff, false, false} << raised
        << QStringList{dtrDown, rtsDown, set, dtrDown, rtsDown, flushed}
        << (raised & ~(TIOCM_DTR | TIOCM_RTS)) << Hold::XonXoffOn;
    QTest::newRow("RTS/CTS leaves RTS to the driver, CTS on") << LineControls{FlowControl::RtsCts}
        << raised << QStringList{dtrUp, set, dtrUp, flushed} << raised << Hold::Unknown;
    QTest::newRow("RTS/CTS with RTS low asked, DTR low, CTS off")
        << LineControls{FlowControl::RtsCts, false, false} << (raised & ~TIOCM_CTS)
        << QStringList{dtrDown, set, dtrDown, flushed} << (raised & ~(TIOCM_CTS | TIOCM_DTR))
        << Hold::CtsOff;
    QTest::newRow("a port opened with both low raises them") << LineControls{} << 0
        << QStringList{dtrUp, rtsUp, set, dtrUp, rtsUp, flushed} << (TIOCM_DTR | TIOCM_RTS)
        << Hold::Unknown;
}

// DTR and RTS are set right after the port is taken, before its settings and
// before anything is read or sent, and set again after the settings (leaving
// B0 raises both); a send held back says whether CTS holds it.
void SerialDevicePosixTest::modemLinesAtOpen()
{
    QFETCH(LineControls, controls);
    QFETCH(int, before);
    QFETCH(QStringList, events);
    QFETCH(int, after);
    QFETCH(SerialDevice::SendHold, hold);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    DriverScript driver;
    driver.modemLines = before;
    FakeDriver fake(pty.slavePath(), driver);
    SerialDevice device('?');
    device.open(pty.slavePath(), LineSettings{}, controls);
    QCOMPARE(fake.events(), events);
    QCOMPARE(fake.modemLines(), std::optional<int>(after));
    QCOMPARE(device.sendHold(), hold);
}

// A serial port's node opens, and then every request gives EIO: ttyS0 on a PC
// without COM1, the slot of a removed card.
void SerialDevicePosixTest::nodeWithoutUartHasNoHardware()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    FakeSystem system;
    QVERIFY(system.isValid());
    system.addBuiltinPort("ttyS1", 4);

    std::pair<int, QString> failure;
    {
        DriverScript noUart;
        noUart.noHardware = true;
        const FakeDriver fake(pty.slavePath(), noUart);
        failure = openFailure(pty.slavePath(), system.root());
    }
    QCOMPARE(failure.first, error::DeviceNotFound);
    const QString expected =
        QStringLiteral("The serial port device %1 has no hardware behind it: the system has a node for "
                       "the port, but no UART answers there (%2). Serial ports on this machine: "
                       "/dev/ttyS1 (16550A UART).")
            .arg(pty.slavePath(), QString::fromLocal8Bit(std::strerror(EIO)));
    QVERIFY2(failure.second.startsWith(expected), qPrintable(failure.second));
    // Nothing is left open: the port can be opened again.
    QVERIFY(pty.portIsFree());
}

// /dev/tty is the controlling terminal of whoever opens it; a program started
// from the desktop has none.
void SerialDevicePosixTest::controllingTerminalWithoutOne()
{
    int result[2];
    QCOMPARE(::pipe(result), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // A new session has no controlling terminal.
        ::close(result[0]);
        QByteArray report = "0\n";
        if (::setsid() < 0) {
            report = "setsid failed\n";
        } else {
            try {
                SerialDevice device('?');
                device.open(QStringLiteral("/dev/tty"), LineSettings{});
            } catch (const AutomationError &e) {
                report = QByteArray::number(e.number()) + '\n' + e.description().toUtf8();
            }
        }
        const ssize_t written = ::write(result[1], report.constData(), size_t(report.size()));
        ::_exit(written == report.size() ? 0 : 1);
    }
    ::close(result[1]);
    QByteArray report;
    char chunk[4096];
    for (ssize_t n; (n = ::read(result[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, n);
    ::close(result[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const qsizetype lineEnd = report.indexOf('\n');
    QCOMPARE(report.left(lineEnd), QByteArray::number(error::DeviceNotFound));
    const QString description = QString::fromUtf8(report.mid(lineEnd + 1));
    QVERIFY2(description.startsWith(QLatin1String("/dev/tty stands for the controlling terminal of the "
                                                  "program that opens it, and Morvanel has none")),
             qPrintable(description));
}

void SerialDevicePosixTest::presenceByTheNameAsGiven_data()
{
    QTest::addColumn<QByteArray>("linked"); // the name of a link to the port, in a folder
    QTest::addColumn<QByteArray>("asked");  // the name whose presence is asked
    QTest::addColumn<bool>("present");

    QTest::newRow("a UTF-8 name") << QByteArray("caf\xC3\xA9") << QByteArray("caf\xC3\xA9") << true;
    QTest::newRow("a name that is not UTF-8") << QByteArray("caf\xE9") << QByteArray("caf\xE9") << true;
    // Its bytes are not those of the replacement character's name beside it.
    QTest::newRow("not UTF-8, only its replacement-character twin there")
        << QByteArray("caf\xEF\xBF\xBD") << QByteArray("caf\xE9") << false;
    QTest::newRow("nothing by that name") << QByteArray("other") << QByteArray("caf\xE9") << false;
}

// Whether the port is there (for reopening it once it comes back) is asked of
// the very bytes of its name.
void SerialDevicePosixTest::presenceByTheNameAsGiven()
{
    QFETCH(QByteArray, linked);
    QFETCH(QByteArray, asked);
    QFETCH(bool, present);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray base = QFile::encodeName(folder.path()) + '/';
    QCOMPARE(::symlink(QFile::encodeName(pty.slavePath()).constData(), (base + linked).constData()), 0);
    QCOMPARE(SerialDevice::isPresent(textOfNativeName(base + asked)), present);
}

int main(int argc, char **argv)
{
    RecordingApplication app(argc, argv);
    SerialDevicePosixTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_serial_device_posix.moc"
