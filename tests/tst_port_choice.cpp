// What a setup program reads and pre-selects: the port table's escaping, which
// ports count as USB, the port pre-selected among a machine's, and whether the
// program runs from its installed folder; what the port chooser selects at
// first and the options its choice gives.

#include "app/command_line.h"
#include "app/installed_copy.h"
#include "app/port_choice.h"

#include <QTest>

#include <vector>

using namespace morvanel;

using Ports = std::vector<SerialPortInfo>;
Q_DECLARE_METATYPE(Ports)
Q_DECLARE_METATYPE(morvanel::SerialPortInfo)
Q_DECLARE_METATYPE(morvanel::PortChoice)

namespace {

// A port as Windows lists it, COM3 opened as the platform opens COM names.
SerialPortInfo port(const char *com, const char *description)
{
    SerialPortInfo info;
    info.devicePath = devicePathForPortName(QLatin1String(com));
    info.description = QString::fromUtf8(description);
    return info;
}

// These are built before main() runs, so port() and what it calls must work without an application
// object. Only the descriptions tell built-in, USB and virtual ports apart.
const SerialPortInfo kCom1 = port("COM1", "COM1 (\\Device\\Serial0)");
const SerialPortInfo kCom2 = port("COM2", "COM2 (\\Device\\Serial1)");
const SerialPortInfo kCh340 = port("COM3", "USB-SERIAL CH340 (COM3) (USB 1A86:7523)");
const SerialPortInfo kFtdi = port("COM4", "COM4 (\\Device\\VCP0)");
const SerialPortInfo kStm32 = port("COM7", "COM7 (\\Device\\USBSER000)");
const SerialPortInfo kVirtual = port("CNCA0", "CNCA0 (\\Device\\com0com10)");

// A USB adapter with a name that survives re-plugging, as Linux lists one.
SerialPortInfo adapterWithStableName()
{
    SerialPortInfo info = port("ttyUSB1", "FTDI FT232R USB UART (USB 0403:6001)");
    info.stableName = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    return info;
}
const SerialPortInfo kByIdAdapter = adapterWithStableName();

// The options of an entry that starts the program with `arguments`.
StartOptions entryOptions(const QStringList &arguments)
{
    return parseCommandLine(QStringList{QStringLiteral("morvanel")} + arguments).options;
}

} // namespace

class PortChoiceTest : public QObject {
    Q_OBJECT

private slots:
    void suggestion_data();
    void suggestion();
    void usbPorts_data();
    void usbPorts();
    void escaping_data();
    void escaping();
    void table();
    void sameFolder_data();
    void sameFolder();
    void chooserSelectsFirst_data();
    void chooserSelectsFirst();
    void chosenOptions_data();
    void chosenOptions();
};

// The rows fix an order of preference: the previous choice if it is present, then COM1 if present,
// then the first USB port, and at last COM1 even though it is not listed. With COM2 and COM4
// present and COM9 chosen before, COM9 and COM1 are both missing, COM2 is not USB, and COM4 is
// suggested.
void PortChoiceTest::suggestion_data()
{
    QTest::addColumn<Ports>("ports");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("suggested");

    QTest::newRow("no port: COM1, the default") << Ports{} << QString() << "COM1";
    QTest::newRow("only COM1") << Ports{kCom1} << QString() << "COM1";
    QTest::newRow("COM1 and a USB port: COM1") << Ports{kCom1, kCh340} << QString() << "COM1";
    QTest::newRow("two USB ports: the first") << Ports{kCh340, kFtdi} << QString() << "COM3";
    QTest::newRow("a built-in COM2 and a USB port: the USB port")
        << Ports{kCom2, kStm32} << QString() << "COM7";
    // A built-in port other than the default is not picked just because it is the only one.
    QTest::newRow("a built-in COM2 only: COM1, the default") << Ports{kCom2} << QString() << "COM1";
    QTest::newRow("the previous choice, present") << Ports{kCom1, kCh340, kFtdi} << "COM4" << "COM4";
    // The previous choice wins whatever its kind; here it even goes before a USB port.
    QTest::newRow("the previous choice, a virtual port") << Ports{kCh340, kVirtual} << "CNCA0"
                                                         << "CNCA0";
    QTest::newRow("the previous choice gone, a USB port there")
        << Ports{kCom2, kFtdi} << "COM9" << "COM4";
    QTest::newRow("the previous choice gone, COM1 there") << Ports{kCom1, kFtdi} << "COM9" << "COM1";
    QTest::newRow("the previous choice gone, nothing there") << Ports{} << "COM9" << "COM1";
}

void PortChoiceTest::suggestion()
{
    QFETCH(Ports, ports);
    QFETCH(QString, previous);
    QFETCH(QString, suggested);

    // The default goes in as a device path, while the previous choice and the result are names as
    // the user sees them.
    QCOMPARE(suggestedPort(ports, previous, kCom1.devicePath), suggested);
}

void PortChoiceTest::usbPorts_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("usb");

    // Two signs count as USB: a pair of ids in the form "(USB vvvv:pppp)", or a device object
    // named by one of the known USB serial drivers.
    QTest::newRow("USB ids, as Linux lists an adapter")
        << "FTDI FT232R USB UART (USB 0403:6001)" << true;
    QTest::newRow("USB ids in lower case") << "Arduino (www.arduino.cc) (USB 2341:0043)" << true;
    QTest::newRow("Windows' CDC driver") << "COM7 (\\Device\\USBSER000)" << true;
    QTest::newRow("FTDI's driver") << "COM4 (\\Device\\VCP0)" << true;
    QTest::newRow("Silicon Labs' driver") << "COM5 (\\Device\\Silabser0)" << true;
    QTest::newRow("Prolific's driver") << "COM6 (\\Device\\ProlificSerial3)" << true;
    QTest::newRow("a built-in port") << "COM1 (\\Device\\Serial0)" << false;
    QTest::newRow("a built-in UART on Linux") << "16550A UART" << false;
    QTest::newRow("a virtual port driver") << "CNCA0 (\\Device\\com0com10)" << false;
    // The word USB alone is not enough, since it may stand in any product's name.
    QTest::newRow("USB in a name, without ids") << "USB to serial bridge" << false;
}

void PortChoiceTest::usbPorts()
{
    QFETCH(QString, description);
    QFETCH(bool, usb);

    SerialPortInfo info;
    // The path is the same in every row, so the description alone decides.
    info.devicePath = QStringLiteral("COM9");
    info.description = description;
    QCOMPARE(isUsbSerialPort(info), usb);
}

void PortChoiceTest::escaping_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("limit"); // -1: none
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain ASCII, spaces and parentheses kept")
        << "USB-SERIAL CH340 (COM3)" << -1 << "USB-SERIAL CH340 (COM3)";
    QTest::newRow("a device object's backslashes") << "\\Device\\VCP0" << -1 << "\\\\Device\\\\VCP0";
    QTest::newRow("tab, line feed and carriage return")
        << "a\tb\nc\rd" << -1 << "a\\tb\\nc\\rd";
    QTest::newRow("Vietnamese") << QString::fromUtf8("Cổng nối tiếp")
                                << -1 << "C\\u1ed5ng n\\u1ed1i ti\\u1ebfp";
    QTest::newRow("a character beyond the BMP, as two code units")
        << QString::fromUtf8("\xF0\x9F\x94\x8C plug") << -1 << "\\ud83d\\udd0c plug";
    QTest::newRow("other controls and DEL") << QString::fromUtf8("\x01\x1b\x7f") << -1 << "\\u0001\\u001b\\u007f";
    // Cut to the limit, never inside an escape or a surrogate pair.
    QTest::newRow("ASCII cut at the limit") << "abcdef" << 4 << "abcd";
    QTest::newRow("an escape that would cross the limit is left out")
        << QString::fromUtf8("abc\xC3\xA9") << 8 << "abc";
    QTest::newRow("an escape that ends at the limit is kept")
        << QString::fromUtf8("abc\xC3\xA9") << 9 << "abc\\u00e9";
    QTest::newRow("a surrogate pair goes whole or not at all")
        << QString::fromUtf8("a\xF0\x9F\x94\x8C") << 12 << "a";
    QTest::newRow("a backslash's two characters are not split") << "ab\\c" << 3 << "ab";
}

void PortChoiceTest::escaping()
{
    QFETCH(QString, field);
    QFETCH(int, limit);
    QFETCH(QString, escaped);

    QCOMPARE(escapedPortTableField(field, limit), escaped);
}

void PortChoiceTest::table()
{
    QCOMPARE(portTableText({}), QString());
    SerialPortInfo odd = port("COM8", "Cổng\tUSB");
    QCOMPARE(portTableText({kCh340, odd}),
             portNameForUser(kCh340.devicePath)
                 + QStringLiteral("\tUSB-SERIAL CH340 (COM3) (USB 1A86:7523)\n")
                 + portNameForUser(odd.devicePath) + QStringLiteral("\tC\\u1ed5ng\\tUSB\n"));
    // A long description, of characters that take six each, is cut to the limit.
    const SerialPortInfo longDescription = port("COM9", QString(100, QChar(0x00e9)).toUtf8().constData());
    const QString line = portTableText({longDescription});
    QCOMPARE(line, portNameForUser(longDescription.devicePath) + u'\t'
                       + QStringLiteral("\\u00e9").repeated(kPortTableDescriptionLimit / 6) + u'\n');
}

void PortChoiceTest::sameFolder_data()
{
    QTest::addColumn<QString>("exeFolder");
    QTest::addColumn<QString>("installLocation");
    QTest::addColumn<bool>("same");

    // The paths are compared as Windows does it, so case, the kind of slash and a trailing
    // separator make no difference.
    const QString folder = QStringLiteral("C:\\Users\\An\\AppData\\Local\\Programs\\Morvanel");
    QTest::newRow("the same") << folder << folder << true;
    QTest::newRow("another case") << folder << folder.toUpper() << true;
    QTest::newRow("a trailing backslash") << folder << folder + u'\\' << true;
    QTest::newRow("forward slashes") << QString(folder).replace(u'\\', u'/') << folder << true;
    QTest::newRow("a zip unpacked elsewhere")
        << "C:\\Users\\An\\Downloads\\Morvanel-1.00-win64" << folder << false;
    // The whole path must match. This row and the next both begin with the installed folder and
    // would pass a plain prefix test.
    QTest::newRow("a folder inside the installed one") << folder + "\\bin" << folder << false;
    QTest::newRow("a folder whose name starts the same") << folder + "2" << folder << false;
    QTest::newRow("no install location") << folder << QString() << false;
    // Two empty strings are equal but name no folder, so the answer is still false.
    QTest::newRow("both empty") << QString() << QString() << false;
}

void PortChoiceTest::sameFolder()
{
    QFETCH(QString, exeFolder);
    QFETCH(QString, installLocation);
    QFETCH(bool, same);

    QCOMPARE(sameWindowsFolder(exeFolder, installLocation), same);
}

void PortChoiceTest::chooserSelectsFirst_data()
{
    QTest::addColumn<bool>("hasEntry");
    QTest::addColumn<QStringList>("entry");
    QTest::addColumn<Ports>("ports");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("speed");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<FlowControl>("flow");
    QTest::addColumn<bool>("reconnect");

    QTest::newRow("no entry of the user's: the suggestion, the defaults")
        << false << QStringList{} << Ports{kCom2, kCh340} << "COM3" << 9600 << LineEnd::None
        << FlowControl::None << false;
    QTest::newRow("the entry's port by its by-id name, found in another socket")
        << true
        << QStringList{"--settings", "115200,e,7,1", "--line-end", "crlf", "--flow", "rtscts",
                       "--reconnect", kByIdAdapter.stableName}
        << Ports{kCom1, kByIdAdapter} << kByIdAdapter.devicePath << 115200 << LineEnd::CrLf
        << FlowControl::RtsCts << true;
    QTest::newRow("the entry's port 1, present") << true << QStringList{"--line-end", "lf"}
                                                  << Ports{kCh340, kCom1} << "COM1" << 9600
                                                  << LineEnd::Lf << FlowControl::None << false;
    QTest::newRow("the entry's port gone: the suggestion, the entry's speed")
        << true << QStringList{"--settings", "57600,n,8,1", "COM9"} << Ports{kCom2, kFtdi} << "COM4"
        << 57600 << LineEnd::None << FlowControl::None << false;
}

void PortChoiceTest::chooserSelectsFirst()
{
    QFETCH(bool, hasEntry);
    QFETCH(QStringList, entry);
    QFETCH(Ports, ports);
    QFETCH(QString, port);
    QFETCH(int, speed);
    QFETCH(LineEnd, lineEnd);
    QFETCH(FlowControl, flow);
    QFETCH(bool, reconnect);

    const std::optional<StartOptions> current =
        hasEntry ? std::optional(entryOptions(entry)) : std::nullopt;
    const PortChoice choice = initialChoice(current, ports, devicePathForPortName(QStringLiteral("COM1")));
    QCOMPARE(choice.devicePath, devicePathForPortName(port));
    QCOMPARE(choice.speed, speed);
    QCOMPARE(choice.lineEnd, lineEnd);
    QCOMPARE(choice.flowControl, flow);
    QCOMPARE(choice.reconnect, reconnect);
}

void PortChoiceTest::chosenOptions_data()
{
    QTest::addColumn<QStringList>("entry");
    QTest::addColumn<SerialPortInfo>("port");
    QTest::addColumn<PortChoice>("choice");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("port 1 at 9600, every option at its default: no arguments at all")
        << QStringList{"--line-end", "cr", "COM4"} << kCom1 << PortChoice{} << QStringList{};
    PortChoice fast;
    fast.speed = 115200;
    fast.lineEnd = LineEnd::CrLf;
    fast.reconnect = true;
    QTest::newRow("an adapter by its by-id name")
        << QStringList{} << kByIdAdapter << fast
        << QStringList{"--settings", "115200,n,8,1", "--line-end", "crlf", "--reconnect",
                       kByIdAdapter.stableName};
    PortChoice paced;
    paced.speed = 57600;
    paced.flowControl = FlowControl::XonXoff;
    paced.dtrOn = false;
    QTest::newRow("what the chooser does not offer is kept: parity, data and stop bits, hex, log, its times")
        << QStringList{"--settings", "9600,e,7,2", "--hex", "--log", "/tmp/line log.txt", "--log-time", "COM5"}
        << kCh340 << paced
        << QStringList{"--settings", "57600,e,7,2", "--flow", "xonxoff", "--dtr", "off", "--hex",
                       "--log", "/tmp/line log.txt", "--log-time", "COM3"};
    PortChoice hardware;
    hardware.flowControl = FlowControl::RtsCts;
    hardware.rtsOn = false;
    QTest::newRow("RTS/CTS: no --rts, which the driver drives")
        << QStringList{"--rts", "off"} << kFtdi << hardware << QStringList{"--flow", "rtscts", "COM4"};
}

void PortChoiceTest::chosenOptions()
{
    QFETCH(QStringList, entry);
    QFETCH(SerialPortInfo, port);
    QFETCH(PortChoice, choice);
    QFETCH(QStringList, arguments);

    const StartOptions options =
        withChoice(entryOptions(entry), port, choice, devicePathForPortName(QStringLiteral("COM1")));
    QCOMPARE(startArguments(options), arguments);
    // What the entry then starts is what the window opened with.
    const CommandLine readBack = parseCommandLine(QStringList{QStringLiteral("morvanel")} + arguments);
    QCOMPARE(readBack.action, CommandLine::Action::Start);
    QCOMPARE(readBack.options.link, options.link);
    QCOMPARE(readBack.options.devicePath, options.devicePath);
    QCOMPARE(readBack.options.logTime, options.logTime);
}

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(PortChoiceTest)
#include "tst_port_choice.moc"
