// The serial ports of a made-up machine, as --list shows them: what is listed,
// what is left out, and in what order.

#include "control/port_list.h"
#include "fake_system.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <functional>

using namespace morvanel;
using morvanel::test::FakeSystem;

using Machine = std::function<void(FakeSystem &)>;
// A row's machine is a function that fills an empty FakeSystem. The row stores the function, and
// listing() runs it later on a system of its own.
Q_DECLARE_METATYPE(Machine)

namespace {

// The fields are vendor id, product id, maker and product, the last two as the device reports
// them.
const FakeSystem::Usb kFtdi{QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("FTDI"),
                            QStringLiteral("FT232R USB UART")};
const QString kFtdiById = QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
// A board that names its maker and not itself.
const FakeSystem::Usb kArduino{QStringLiteral("2341"), QStringLiteral("0043"),
                               QStringLiteral("Arduino (www.arduino.cc)"), {}};
// An adapter that gives no strings at all.
const FakeSystem::Usb kNameless{QStringLiteral("1a86"), QStringLiteral("7523"), {}, {}};

// ttyS0 to ttyS31 as a PC's kernel makes them, a UART behind those in `withUart`.
void builtinPorts(FakeSystem &system, std::initializer_list<std::pair<int, int>> withUart)
{
    // All 32 lines get a port, and type 0 stands for no UART behind it. With {{0, k16550A}, {4,
    // k16C950}}, ttyS0 gets type 4, ttyS4 gets type 10 and the other thirty keep 0, so the listing
    // must drop them.
    for (int line = 0; line < 32; ++line) {
        int type = 0;
        for (const auto &[uartLine, uartType] : withUart) {
            if (uartLine == line)
                type = uartType;
        }
        system.addBuiltinPort(QStringLiteral("ttyS%1").arg(line), type);
    }
}

void terminals(FakeSystem &system)
{
    // These are terminals but not serial ports, and the listing must leave them out.
    for (const char *name : {"console", "ptmx", "tty", "tty0", "tty1"})
        system.addVirtualTerminal(QLatin1String(name));
}

// Type numbers as the Linux kernel defines them; the listing turns them into the chip's name.
constexpr int k16550A = 4;
constexpr int k16C950 = 10;

} // namespace

class PortListTest : public QObject {
    Q_OBJECT

private slots:
    void listing_data();
    void listing();
    void watchedDevice_data();
    void watchedDevice();
};

void PortListTest::listing_data()
{
    QTest::addColumn<Machine>("machine");
    QTest::addColumn<QString>("expected");

    const QString none = QStringLiteral("No serial port was found on this machine.\n");

    // A line has its parts two spaces apart: device path, description with the USB ids, and the
    // by-id link. Without a link the line ends after the description, as in the next row.
    QTest::newRow("a USB FTDI adapter with a by-id link")
        << Machine([](FakeSystem &s) { s.addUsbSerialAdapter(QStringLiteral("ttyUSB0"), kFtdi, kFtdiById); })
        << QStringLiteral("/dev/ttyUSB0  FTDI FT232R USB UART (USB 0403:6001)  "
                          "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n");
    QTest::newRow("an ACM board naming only its maker, no by-id link")
        << Machine([](FakeSystem &s) { s.addAcmDevice(QStringLiteral("ttyACM0"), kArduino); })
        << QStringLiteral("/dev/ttyACM0  Arduino (www.arduino.cc) (USB 2341:0043)\n");
    QTest::newRow("ttyS0 with a 16550A, ttyS1 to ttyS31 without a UART")
        << Machine([](FakeSystem &s) {
               builtinPorts(s, {{0, k16550A}});
               terminals(s);
           })
        << QStringLiteral("/dev/ttyS0  16550A UART\n");
    QTest::newRow("a PC with no UART behind any ttyS")
        << Machine([](FakeSystem &s) {
               builtinPorts(s, {});
               terminals(s);
           })
        << none;
    QTest::newRow("nothing at all") << Machine([](FakeSystem &) {}) << none;
    // The adapter is added whole and then loses its node, so its sysfs entry stays. A port that
    // cannot be opened must not be listed.
    QTest::newRow("a port sysfs knows but /dev has no node for")
        << Machine([](FakeSystem &s) {
               s.addUsbSerialAdapter(QStringLiteral("ttyUSB0"), kFtdi);
               s.removeDeviceNode(QStringLiteral("ttyUSB0"));
           })
        << none;
    // The ports are added out of order to show that the listing sorts them. Natural order compares
    // runs of digits as numbers, so ttyUSB2 comes before ttyUSB10, where plain text order would
    // reverse them. The adapter without strings is described by its ids alone, with no
    // parentheses.
    QTest::newRow("all of them, in natural order")
        << Machine([](FakeSystem &s) {
               s.addUsbSerialAdapter(QStringLiteral("ttyUSB10"), kNameless);
               s.addUsbSerialAdapter(QStringLiteral("ttyUSB2"), kFtdi, kFtdiById);
               builtinPorts(s, {{0, k16550A}, {4, k16C950}});
               s.addAcmDevice(QStringLiteral("ttyACM0"), kArduino);
               terminals(s);
           })
        << QStringLiteral("/dev/ttyACM0  Arduino (www.arduino.cc) (USB 2341:0043)\n"
                          "/dev/ttyS0  16550A UART\n"
                          "/dev/ttyS4  16C950 UART\n"
                          "/dev/ttyUSB2  FTDI FT232R USB UART (USB 0403:6001)  "
                          "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                          "/dev/ttyUSB10  USB 1a86:7523\n");

    // What a device reports about itself reaches the terminal only in printable
    // form: no escape sequence, no forged line, nothing that reorders the line.
    const FakeSystem::Usb ftdiMaker{QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("FTDI"), {}};
    // The lambda copies ftdiMaker because it runs in listing(), after this function has returned;
    // a reference would dangle by then.
    QTest::newRow("a product string with an escape sequence and a line feed")
        << Machine([=](FakeSystem &s) {
               s.addUsbSerialAdapter(QStringLiteral("ttyUSB0"), ftdiMaker);
               // The line feed inside the string is shown as \x0A, while the CR and LF at its end
               // are trimmed away, so the ids follow directly after "rm".
               s.setUsbAttribute(1, QStringLiteral("product"), "UART\x1B]0;owned\x07\nroot# rm\r\n");
           })
        << QStringLiteral(R"(/dev/ttyUSB0  FTDI UART\x1B]0;owned\x07\x0Aroot# rm (USB 0403:6001))" "\n");
    QTest::newRow("C1 and bidirectional controls, DEL and invalid UTF-8 in the maker's name")
        << Machine([=](FakeSystem &s) {
               s.addUsbSerialAdapter(QStringLiteral("ttyUSB0"), ftdiMaker);
               // The literal is broken where the next character is a hex digit, as before "31mil",
               // so that it does not join the escape.
               s.setUsbAttribute(1, QStringLiteral("manufacturer"),
                                 "Ev\xC2\x9B" "31mil\xE2\x80\xAE" "gnp.\xE2\x81\xA6x\x7F\xFF\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82");
               s.setUsbAttribute(1, QStringLiteral("product"), "UART");
           })
        << QStringLiteral(R"(/dev/ttyUSB0  Ev\u009B31mil\u202Egnp.\u2066x\x7F\xFF\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82 UART (USB 0403:6001))"
                          "\n");
    QTest::newRow("printable non-ASCII kept as it is")
        << Machine([=](FakeSystem &s) {
               s.addUsbSerialAdapter(QStringLiteral("ttyUSB0"), ftdiMaker);
               // Only the line feed at the end goes; the letters, the CJK characters and the one
               // beyond the BMP stay readable.
               s.setUsbAttribute(1, QStringLiteral("product"), "\xC3\x9C" "bertr\xC3\xA4ger \xE4\xB8\xB2\xE5\x8F\xA3 \xF0\x9F\x94\x8C\n");
           })
        << QStringLiteral("/dev/ttyUSB0  FTDI \u00DCbertr\u00E4ger \u4E32\u53E3 \U0001F50C (USB 0403:6001)\n");
    QTest::newRow("an escape sequence in a by-id link's name")
        << Machine([](FakeSystem &s) {
               // The link's name is text from outside as well, and it gets the same escaping as
               // the description.
               s.addUsbSerialAdapter(QStringLiteral("ttyUSB0"), kFtdi, QStringLiteral("usb-\x1B[2J\u202E-if00"));
           })
        << QStringLiteral(R"(/dev/ttyUSB0  FTDI FT232R USB UART (USB 0403:6001)  /dev/serial/by-id/usb-\x1B[2J\u202E-if00)"
                          "\n");
    QTest::newRow("a FIFO in place of the product is not waited on")
        << Machine([=](FakeSystem &s) {
               s.addUsbSerialAdapter(QStringLiteral("ttyUSB0"), ftdiMaker);
               // Opening a FIFO for reading normally blocks until someone opens it for writing,
               // and nobody does here. A listing that waited would hang the test. The product then
               // counts as not given, which leaves the maker and the ids.
               s.makeUsbAttributeFifo(1, QStringLiteral("product"));
           })
        << QStringLiteral("/dev/ttyUSB0  FTDI (USB 0403:6001)\n");
    QTest::newRow("a product of a megabyte is read as its first 512 bytes")
        << Machine([=](FakeSystem &s) {
               s.addUsbSerialAdapter(QStringLiteral("ttyUSB0"), ftdiMaker);
               // 1 << 20 is 1,048,576 bytes, of which 512 may appear. They are ASCII, so 512 bytes
               // are also 512 characters in the expected line.
               s.setUsbAttribute(1, QStringLiteral("product"), QByteArray(1 << 20, 'A'));
           })
        << QStringLiteral("/dev/ttyUSB0  FTDI %1 (USB 0403:6001)\n").arg(QString(512, u'A'));
}

void PortListTest::listing()
{
    QFETCH(Machine, machine);
    QFETCH(QString, expected);

    FakeSystem system;
    // The fake must have been set up before a machine is built in it; otherwise an empty listing
    // could pass the rows that expect no port.
    QVERIFY(system.isValid());
    machine(system);
    // The listing is given the fake's root, so it looks there and not at the devices of the
    // machine running the test. The whole text is compared, so an extra port, a missing one or a
    // changed order all fail.
    QCOMPARE(portListText(listSerialPorts(system.root())), expected);
}

// What a port that goes away is looked for by, paths under the machine's root.
void PortListTest::watchedDevice_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("watched");

    const QString byId = QStringLiteral("dev/serial/by-id/") + kFtdiById;
    QTest::newRow("a node: the by-id link that points to it") << "dev/ttyUSB0" << byId;
    QTest::newRow("the by-id link itself") << byId << byId;
    QTest::newRow("a node without a by-id link: the node") << "dev/ttyUSB1" << "dev/ttyUSB1";
    QTest::newRow("another link to a node with a by-id one: the link given")
        << "dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"
        << "dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
    QTest::newRow("nothing there: the path") << "dev/ttyUSB9" << "dev/ttyUSB9";
    // Its bytes name no node; the node named by the replacement character has a link.
    QTest::newRow("a name that is not UTF-8: not its replacement-character twin's link")
        << QStringLiteral("dev/ttyUSB") + QChar(0xDCE9) << QStringLiteral("dev/ttyUSB") + QChar(0xDCE9);
}

void PortListTest::watchedDevice()
{
    QFETCH(QString, given);
    QFETCH(QString, watched);

    FakeSystem system;
    QVERIFY(system.isValid());
    system.addUsbSerialAdapter(QStringLiteral("ttyUSB0"), kFtdi, kFtdiById);
    system.addUsbSerialAdapter(QStringLiteral("ttyUSB1"), kNameless);
    system.addUsbSerialAdapter(QStringLiteral("ttyUSB\uFFFD"), kFtdi, QStringLiteral("usb-twin"));
    const QString root = system.root() + u'/';
    QVERIFY(QDir().mkpath(root + QLatin1String("dev/serial/by-path")));
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"),
                        root + QLatin1String("dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0")));
    QCOMPARE(watchedDevicePath(root + given, system.root()), root + watched);
}

QTEST_GUILESS_MAIN(PortListTest)
#include "tst_port_list.moc"
