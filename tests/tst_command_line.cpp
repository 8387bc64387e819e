// The command line: what each good form starts the window with, and what every
// other form prints and exits with.

#include "app/command_line.h"
#include "app/log_file.h"
#include "control/serial_device.h"
#include "fake_system.h"
#include "pty_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QRegularExpression>
#include <QTest>

#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace morvanel;
using morvanel::test::FakeSystem;

namespace {

// Puts a program path in front, as argv has it. The path is a full one so that help() can check
// that it does not show up in the usage text.
QStringList withProgramName(const QStringList &arguments)
{
    return QStringList{QStringLiteral("/usr/bin/morvanel")} + arguments;
}

// The port is quoted as it was typed, so even a number too long for an integer appears in full.
QString outOfRange(const QString &port)
{
    return QStringLiteral("Port number %1 is out of range: give 1 to 16, or a device path such as "
                          "/dev/ttyUSB0.")
        .arg(port);
}

const QString kUsage = QStringLiteral("Usage: morvanel [--settings BAUD,PARITY,DATA,STOP] [--line-end ENDING] [--flow FLOW] [--dtr on|off] [--rts on|off] [--hex] [--log FILE [--log-time]] [--reconnect] [PORT]\n"
                                      "       morvanel --list\n"
                                      "       morvanel --choose-port\n"
                                      "       morvanel --port-table[=FILE] | --suggest-port [PORT]\n"
                                      "       morvanel --help | --version\n");

// The program's arguments as the system hands them over: bytes.
QStringList argumentsOf(QList<QByteArray> bytes)
{
    bytes.prepend("/usr/bin/morvanel");
    std::vector<char *> argv;
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    return commandLineArguments(int(argv.size()), argv.data());
}

// The names in the folder `folder`, as bytes.
QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What `name` would have become read as text and written back by Qt: each
// invalid byte made U+FFFD, so EF BF BD.
QByteArray lossyName(const QByteArray &name)
{
    return QString::fromUtf8(name).toUtf8();
}

bool writeAt(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return fd >= 0 && ::close(fd) == 0 && written;
}

QByteArray contentAt(const QByteArray &path)
{
    QByteArray content(4096, '\0');
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::read(fd, content.data(), size_t(content.size()));
    if (fd >= 0)
        ::close(fd);
    return n < 0 ? QByteArray("(cannot be read)") : content.left(n);
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void startForms_data();
    void startForms();
    void lineControls_data();
    void lineControls();
    void usageErrors_data();
    void usageErrors();
    void usageErrorsEchoArgumentsPrintably_data();
    void usageErrorsEchoArgumentsPrintably();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
    void versionAndList_data();
    void versionAndList();
    void forSetups_data();
    void forSetups();
    void portTableToFile_data();
    void portTableToFile();
    void startArgumentsReadBack_data();
    void startArgumentsReadBack();
    void portTableNeverToDevice();
    void help_data();
    void help();
    void logFile();
    void logTimeTimesTheLinesOfTheFile();
    void namesKeepTheirBytes_data();
    void namesKeepTheirBytes();
};

void CommandLineTest::startForms_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("devicePath"); // empty: the system's device for the port
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<bool>("hex");

    const QString usual = QStringLiteral("9600,n,8,1");
    QTest::newRow("no arguments: port 1 at 9600,n,8,1, nothing added, text")
        << QStringList() << 1 << usual << QString() << LineEnd::None << false;
    QTest::newRow("a port number") << QStringList{"3"} << 3 << usual << QString() << LineEnd::None << false;
    QTest::newRow("the highest port number") << QStringList{"16"} << 16 << usual << QString() << LineEnd::None << false;
    QTest::newRow("a port number with a leading zero") << QStringList{"07"} << 7 << usual << QString() << LineEnd::None << false;
    QTest::newRow("a USB adapter's path") << QStringList{"/dev/ttyUSB0"} << 1 << usual << "/dev/ttyUSB0" << LineEnd::None << false;
    QTest::newRow("a by-id path")
        << QStringList{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"} << 1 << usual
        << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" << LineEnd::None << false;
    QTest::newRow("a path that does not exist is still a path")
        << QStringList{"/nonexistent/ttyUSB9"} << 1 << usual << "/nonexistent/ttyUSB9" << LineEnd::None << false;
    QTest::newRow("settings and a pseudo-terminal")
        << QStringList{"--settings", "115200,n,8,1", "/dev/pts/3"} << 1 << "115200,n,8,1" << "/dev/pts/3" << LineEnd::None << false;
    QTest::newRow("settings with =, after a port number, kept as written")
        << QStringList{"2", "--settings=19200,E,5,1.5"} << 2 << "19200,E,5,1.5" << QString() << LineEnd::None << false;
    QTest::newRow("2 stop bits with 6 data bits")
        << QStringList{"--settings", "300,m,6,2"} << 1 << "300,m,6,2" << QString() << LineEnd::None << false;
    QTest::newRow("a Windows port name is a relative path here")
        << QStringList{"COM3"} << 1 << usual << "COM3" << LineEnd::None << false;
    QTest::newRow("a path that looks like an option, after --")
        << QStringList{"--", "-odd-name"} << 1 << usual << "-odd-name" << LineEnd::None << false;
    QTest::newRow("a line ending, in either case")
        << QStringList{"--line-end", "CRLF", "/dev/pts/3"} << 1 << usual << "/dev/pts/3" << LineEnd::CrLf << false;
    QTest::newRow("each line ending by name")
        << QStringList{"--line-end=cr"} << 1 << usual << QString() << LineEnd::Cr << false;
    QTest::newRow("lf with settings and a port number")
        << QStringList{"--settings", "115200,n,8,1", "--line-end", "lf", "2"} << 2 << "115200,n,8,1"
        << QString() << LineEnd::Lf << false;
    QTest::newRow("none is the default, given")
        << QStringList{"--line-end", "none"} << 1 << usual << QString() << LineEnd::None << false;
    QTest::newRow("hex with a line ending")
        << QStringList{"--hex", "--line-end", "cr"} << 1 << usual << QString() << LineEnd::Cr << true;
    QTest::newRow("reconnecting, with hex and a device path")
        << QStringList{"--reconnect", "--hex", "/dev/ttyUSB0"} << 1 << usual << "/dev/ttyUSB0"
        << LineEnd::None << true;
}

void CommandLineTest::startForms()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, portNumber);
    QFETCH(QString, settings);
    QFETCH(QString, devicePath);
    QFETCH(LineEnd, lineEnd);
    QFETCH(bool, hex);

    const CommandLine command = parseCommandLine(withProgramName(arguments));
    QCOMPARE(command.text, QString());
    QCOMPARE(command.action, CommandLine::Action::Start);
    QCOMPARE(command.options.link.portNumber, portNumber);
    QCOMPARE(command.options.link.settings, settings);
    QCOMPARE(command.options.devicePath, devicePath);
    QCOMPARE(command.options.link.lineEnd, lineEnd);
    QCOMPARE(command.options.hex, hex);
    QCOMPARE(command.options.link.reconnect, arguments.contains(QLatin1String("--reconnect")));
}

void CommandLineTest::lineControls_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<FlowControl>("flow");
    QTest::addColumn<bool>("dtrOn");
    QTest::addColumn<bool>("rtsOn");

    QTest::newRow("by default no flow control, both lines raised")
        << QStringList{"/dev/ttyUSB0"} << FlowControl::None << true << true;
    QTest::newRow("rtscts, in capitals") << QStringList{"--flow", "RtsCts"} << FlowControl::RtsCts << true << true;
    QTest::newRow("xonxoff with =, DTR low")
        << QStringList{"--flow=xonxoff", "--dtr=off"} << FlowControl::XonXoff << false << true;
    QTest::newRow("none given, both lines low, in capitals")
        << QStringList{"--flow", "none", "--dtr", "OFF", "--rts", "Off", "3"} << FlowControl::None << false
        << false;
    QTest::newRow("on given for both") << QStringList{"--rts", "on", "--dtr", "ON"} << FlowControl::None
                                       << true << true;
    QTest::newRow("DTR low with rtscts") << QStringList{"--dtr", "off", "--flow", "rtscts"}
                                         << FlowControl::RtsCts << false << true;
    QTest::newRow("RTS low with xonxoff") << QStringList{"--rts", "off", "--flow", "XONXOFF"}
                                          << FlowControl::XonXoff << true << false;
}

// --flow, --dtr and --rts set the link's parameters and nothing else.
void CommandLineTest::lineControls()
{
    QFETCH(QStringList, arguments);
    QFETCH(FlowControl, flow);
    QFETCH(bool, dtrOn);
    QFETCH(bool, rtsOn);

    const CommandLine command = parseCommandLine(withProgramName(arguments));
    QCOMPARE(command.text, QString());
    QCOMPARE(command.action, CommandLine::Action::Start);
    QCOMPARE(command.options.link.flowControl, flow);
    QCOMPARE(command.options.link.dtrOn, dtrOn);
    QCOMPARE(command.options.link.rtsOn, rtsOn);
    LinkParameters usual;
    usual.portNumber = command.options.link.portNumber;
    usual.flowControl = flow;
    usual.dtrOn = dtrOn;
    usual.rtsOn = rtsOn;
    QCOMPARE(command.options.link, usual);
}

void CommandLineTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");

    QTest::newRow("an unknown option") << QStringList{"--baud", "9600"} << "Unknown option 'baud'.";
    QTest::newRow("an unknown short option") << QStringList{"-x", "1"} << "Unknown option 'x'.";
    QTest::newRow("port 0") << QStringList{"0"} << outOfRange("0");
    QTest::newRow("port 17") << QStringList{"17"} << outOfRange("17");
    QTest::newRow("port -1") << QStringList{"-1"} << outOfRange("-1");
    QTest::newRow("port -1 after --") << QStringList{"--", "-1"} << outOfRange("-1");
    QTest::newRow("a port number beyond any integer")
        << QStringList{"99999999999999999999"} << outOfRange("99999999999999999999");
    QTest::newRow("an empty port")
        << QStringList{""} << "The port is empty: give a port number 1 to 16 or a device path.";
    QTest::newRow("two ports")
        << QStringList{"1", "/dev/ttyUSB0"}
        << "More than one port given (1, /dev/ttyUSB0): give one port number or device path.";
    QTest::newRow("--settings without its value")
        << QStringList{"--settings"} << "Missing value after '--settings'.";
    const QString invalidSettings = QStringLiteral(
        "Invalid line settings '%1': write them as BAUD,PARITY,DATA,STOP, for example 115200,n,8,1.");
    QTest::newRow("settings with an unknown parity")
        << QStringList{"--settings", "9600,x,8,1", "/dev/ttyUSB0"} << invalidSettings.arg("9600,x,8,1");
    QTest::newRow("settings with a speed that is not standard")
        << QStringList{"--settings", "9601,n,8,1"} << invalidSettings.arg("9601,n,8,1");
    QTest::newRow("settings in the wrong order")
        << QStringList{"--settings=n,9600,8,1"} << invalidSettings.arg("n,9600,8,1");
    const QString impossibleFraming = QStringLiteral(
        "The line settings '%1' cannot be used: 1.5 stop bits go only with 5 data bits, and 2 stop "
        "bits only with 6 to 8.");
    for (const char *framing : {"9600,n,8,1.5", "9600,e,7,1.5", "1200,o,6,1.5", "9600,n,5,2"})
        QTest::newRow(qPrintable(QStringLiteral("impossible framing %1").arg(QLatin1String(framing))))
            << QStringList{"--settings", QLatin1String(framing), "/dev/ttyUSB0"}
            << impossibleFraming.arg(QLatin1String(framing));
    QTest::newRow("--settings twice")
        << QStringList{"--settings", "9600,n,8,1", "--settings", "19200,n,8,1"}
        << "--settings is given more than once.";
    QTest::newRow("--list with a port")
        << QStringList{"--list", "/dev/ttyUSB0"} << "--list takes no port and no --settings.";
    QTest::newRow("--list with settings")
        << QStringList{"--settings", "9600,n,8,1", "--list"} << "--list takes no port and no --settings.";
    QTest::newRow("--list with a value") << QStringList{"--list=all"} << "Unexpected value after '--list'.";
    const QString forSetups = QStringLiteral("--port-table takes nothing else; --suggest-port takes "
                                             "one port at most.");
    QTest::newRow("--port-table with a port") << QStringList{"--port-table", "COM3"} << forSetups;
    QTest::newRow("--port-table with --list") << QStringList{"--port-table", "--list"} << forSetups;
    QTest::newRow("--port-table=FILE with a port")
        << QStringList{"--port-table=ports.txt", "COM3"} << forSetups;
    QTest::newRow("--port-table= with no file name")
        << QStringList{"--port-table="} << "--port-table= needs a file name.";
    QTest::newRow("--port-table twice, once with a file")
        << QStringList{"--port-table", "--port-table=ports.txt"} << "--port-table is given more than once.";
    QTest::newRow("--port-table=FILE twice")
        << QStringList{"--port-table=a.txt", "--port-table=b.txt"} << "--port-table is given more than once.";
    QTest::newRow("--suggest-port with settings")
        << QStringList{"--suggest-port", "--settings", "9600,n,8,1"} << forSetups;
    QTest::newRow("an unknown line ending")
        << QStringList{"--line-end", "cr+lf"} << "Unknown line ending 'cr+lf': give none, cr, lf or crlf.";
    QTest::newRow("a line ending that is only part of a name")
        << QStringList{"--line-end=c"} << "Unknown line ending 'c': give none, cr, lf or crlf.";
    QTest::newRow("--line-end without its value")
        << QStringList{"--line-end"} << "Missing value after '--line-end'.";
    QTest::newRow("--line-end twice, even the same")
        << QStringList{"--line-end", "cr", "--line-end=cr"} << "--line-end is given more than once.";
    QTest::newRow("--hex twice") << QStringList{"--hex", "--hex"} << "--hex is given more than once.";
    QTest::newRow("--hex with a value") << QStringList{"--hex=yes"} << "Unexpected value after '--hex'.";
    QTest::newRow("--reconnect twice")
        << QStringList{"--reconnect", "2", "--reconnect"} << "--reconnect is given more than once.";
    QTest::newRow("--reconnect with a value")
        << QStringList{"--reconnect=yes"} << "Unexpected value after '--reconnect'.";
    for (const char *printing : {"--list", "--port-table", "--suggest-port", "--help", "--version"}) {
        const QString name = QLatin1String(printing).sliced(2);
        QTest::newRow(qPrintable(QStringLiteral("--hex with %1").arg(name)))
            << QStringList{"--hex", QLatin1String(printing)}
            << QStringLiteral("--hex cannot go with --%1.").arg(name);
        QTest::newRow(qPrintable(QStringLiteral("%1 with --line-end").arg(name)))
            << QStringList{QLatin1String(printing), "--line-end", "crlf"}
            << QStringLiteral("--line-end cannot go with --%1.").arg(name);
        QTest::newRow(qPrintable(QStringLiteral("%1 with --reconnect").arg(name)))
            << QStringList{QLatin1String(printing), "--reconnect"}
            << QStringLiteral("--reconnect cannot go with --%1.").arg(name);
    }
    QTest::newRow("--log without its file") << QStringList{"--log"} << "Missing value after '--log'.";
    QTest::newRow("--log with an empty name") << QStringList{"--log="} << "The log file's name is empty.";
    QTest::newRow("--log twice, even the same file")
        << QStringList{"--log", "a.log", "--log=a.log"} << "--log is given more than once.";
    for (const char *printing : {"--list", "--port-table", "--suggest-port", "--help", "--version"}) {
        const QString name = QLatin1String(printing).sliced(2);
        QTest::newRow(qPrintable(QStringLiteral("%1 with --log").arg(name)))
            << QStringList{QLatin1String(printing), "--log", "a.log"}
            << QStringLiteral("--log cannot go with --%1.").arg(name);
    }
    QTest::newRow("--log-time without --log")
        << QStringList{"--log-time", "2"}
        << "--log-time goes only with --log: it times the lines of the log file.";
    QTest::newRow("--log-time twice")
        << QStringList{"--log", "a.log", "--log-time", "--log-time"} << "--log-time is given more than once.";
    QTest::newRow("--log-time with a value")
        << QStringList{"--log", "a.log", "--log-time=yes"} << "Unexpected value after '--log-time'.";
    for (const char *printing : {"--list", "--port-table", "--suggest-port", "--help", "--version"}) {
        const QString name = QLatin1String(printing).sliced(2);
        QTest::newRow(qPrintable(QStringLiteral("--log-time with %1").arg(name)))
            << QStringList{"--log-time", QLatin1String(printing)}
            << QStringLiteral("--log-time cannot go with --%1.").arg(name);
    }
    QTest::newRow("an unknown flow control")
        << QStringList{"--flow", "hardware"}
        << "Unknown flow control 'hardware': give none, rtscts or xonxoff.";
    QTest::newRow("a flow control written with a slash")
        << QStringList{"--flow=rts/cts"} << "Unknown flow control 'rts/cts': give none, rtscts or xonxoff.";
    QTest::newRow("--flow without its value") << QStringList{"--flow"} << "Missing value after '--flow'.";
    QTest::newRow("--dtr 0") << QStringList{"--dtr", "0"} << "Unknown value '0' for --dtr: give on or off.";
    QTest::newRow("--rts empty") << QStringList{"--rts="} << "Unknown value '' for --rts: give on or off.";
    QTest::newRow("--dtr without its value") << QStringList{"--dtr"} << "Missing value after '--dtr'.";
    const QString driverDrivesRts =
        QStringLiteral("--rts cannot go with --flow rtscts: the driver drives RTS then.");
    QTest::newRow("--rts off with --flow rtscts")
        << QStringList{"--rts", "off", "--flow", "rtscts"} << driverDrivesRts;
    QTest::newRow("--rts on with --flow RTSCTS, even the default")
        << QStringList{"--flow=RTSCTS", "--rts=on"} << driverDrivesRts;
    for (const char *option : {"--flow", "--dtr", "--rts"}) {
        const QString name = QLatin1String(option).sliced(2);
        const QString value = name == u"flow" ? QStringLiteral("none") : QStringLiteral("off");
        QTest::newRow(qPrintable(QStringLiteral("%1 twice, even the same").arg(option)))
            << QStringList{QLatin1String(option), value, QLatin1String(option) + u'=' + value}
            << QStringLiteral("--%1 is given more than once.").arg(name);
        for (const char *printing : {"--list", "--port-table", "--suggest-port", "--help", "--version"})
            QTest::newRow(qPrintable(QStringLiteral("%1 with %2").arg(option, printing)))
                << QStringList{QLatin1String(printing), QLatin1String(option), value}
                << QStringLiteral("--%1 cannot go with --%2.").arg(name, QLatin1String(printing).sliced(2));
    }
    for (const QStringList &others : {QStringList{"--choose-port", "COM3"},
                                      QStringList{"--reconnect", "--choose-port"},
                                      QStringList{"--choose-port", "--settings", "115200,n,8,1"},
                                      QStringList{"--choose-port", "--list"},
                                      QStringList{"--help", "--choose-port"},
                                      QStringList{"--choose-port", "--choose-port"}})
        QTest::newRow(qPrintable(others.join(u' '))) << others << "--choose-port takes nothing else.";
    QTest::newRow("--reconnect twice")
        << QStringList{"--reconnect", "--reconnect"} << "--reconnect is given more than once.";
    QTest::newRow("--reconnect with --list")
        << QStringList{"--list", "--reconnect"} << "--reconnect cannot go with --list.";
    QTest::newRow("--suggest-port with two ports")
        << QStringList{"--suggest-port", "COM3", "COM4"}
        << "More than one port given (COM3, COM4): give one port number or device path.";
}

void CommandLineTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);

    const CommandLine command = parseCommandLine(withProgramName(arguments));
    QCOMPARE(command.action, CommandLine::Action::UsageError);
    // The parser's text is the bare problem; replyTo adds the program name in front and the usage
    // lines after it.
    QCOMPARE(command.text, problem);
    const CommandReply reply = replyTo(command);
    QCOMPARE(reply.exitStatus, 2);
    QCOMPARE(reply.standardOutput, QString());
    QCOMPARE(reply.standardError, QStringLiteral("morvanel: ") + problem + u'\n' + kUsage);
}

void CommandLineTest::usageErrorsEchoArgumentsPrintably_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem"); // as printed

    QTest::newRow("an escape sequence in the settings")
        << QStringList{"--settings", "9600,n,8,1\x1B]0;owned\x07"}
        << R"(Invalid line settings '9600,n,8,1\x1B]0;owned\x07': write them as BAUD,PARITY,DATA,STOP, for example 115200,n,8,1.)";
    QTest::newRow("a line feed that would forge a line")
        << QStringList{"1", "x\nmorvanel: all is well\r"}
        << R"(More than one port given (1, x\x0Amorvanel: all is well\x0D): give one port number or device path.)";
    QTest::newRow("a C1 control and a bidirectional override in an unknown option")
        << QStringList{QStringLiteral("--\u009B2J\u202Edrow")}
        << R"(Unknown option '\u009B2J\u202Edrow'.)";
    QTest::newRow("DEL and a right-to-left isolate, printable non-ASCII kept")
        << QStringList{QStringLiteral("--settings=\u00E9\x7F\u2067")}
        << QStringLiteral(R"(Invalid line settings 'é\x7F\u2067': write them as BAUD,PARITY,DATA,STOP, for example 115200,n,8,1.)");
    QTest::newRow("a byte that is not UTF-8, as argv gives it")
        << QStringList{QStringLiteral("--settings=9600") + QChar(0xDCE9)}
        << R"(Invalid line settings '9600\xE9': write them as BAUD,PARITY,DATA,STOP, for example 115200,n,8,1.)";
    // Windows hands over UTF-16 that may be ill-formed; a pair is one character.
    QTest::newRow("an unpaired surrogate, and a pair kept")
        << QStringList{QStringLiteral("--settings=") + QChar(0xD800) + QStringLiteral("\U0001F50C")}
        << QStringLiteral(R"(Invalid line settings '\uD800)" "\U0001F50C" R"(': write them as BAUD,PARITY,DATA,STOP, for example 115200,n,8,1.)");
}

// Only the final output is compared, so it does not matter here whether parseCommandLine or
// replyTo does the escaping.
void CommandLineTest::usageErrorsEchoArgumentsPrintably()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);

    const CommandReply reply = replyTo(parseCommandLine(withProgramName(arguments)));
    QCOMPARE(reply.exitStatus, 2);
    QCOMPARE(reply.standardError, QStringLiteral("morvanel: ") + problem + u'\n' + kUsage);
}

// What --help, --version and --list print goes to a standard output that cannot
// take it: the program says so on the standard error and ends with 1.
void CommandLineTest::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output"); // "full": /dev/full, "closed", "file"
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("error");

    // The endings are the system's texts for ENOSPC and EBADF, so these rows expect error messages
    // in English.
    const QString full = QStringLiteral("morvanel: cannot write to the standard output: No space left on device\n");
    const QString closed = QStringLiteral("morvanel: cannot write to the standard output: Bad file descriptor\n");
    QTest::newRow("--help to a full device") << QStringList{"--help"} << "full" << 1 << full;
    QTest::newRow("--version to a full device") << QStringList{"--version"} << "full" << 1 << full;
    QTest::newRow("--list to a full device") << QStringList{"--list"} << "full" << 1 << full;
    QTest::newRow("--help to a closed output") << QStringList{"--help"} << "closed" << 1 << closed;
    QTest::newRow("--list to a closed output") << QStringList{"--list"} << "closed" << 1 << closed;
    QTest::newRow("--version to a file") << QStringList{"--version"} << "file" << 0 << QString();
    // The usage error has nothing for the standard output, so the closed descriptor goes unnoticed
    // and the status stays 2 instead of becoming 1.
    QTest::newRow("a usage error prints nothing on a closed output")
        << QStringList{"17"} << "closed" << 2
        << QStringLiteral("morvanel: %1\n%2").arg(outOfRange("17"), kUsage);
}

// Swaps the process's own descriptors 1 and 2 around the call to deliver. No check may stand
// between the swap and the restoring: a failing one would return at once, leave both redirected
// and send its report to the wrong place.
void CommandLineTest::outputThatCannotBeWritten()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(int, exitStatus);
    QFETCH(QString, error);

    const FakeSystem machine;
    QVERIFY(machine.isValid());
    // The reply is made against an empty fake machine, so --list has the same text wherever the
    // test runs.
    const CommandReply reply = replyTo(parseCommandLine(withProgramName(arguments)), machine.root());
    QTemporaryFile errors;
    QTemporaryFile file;
    QVERIFY(errors.open() && file.open());

    // Flushed before the swap, since test log text still buffered would otherwise be written to
    // the temporary file or the full device.
    std::fflush(stdout);
    std::fflush(stderr);
    // These duplicates keep the original outputs open, and dup2 can put them back even where
    // descriptor 1 has been closed.
    const int savedOut = ::dup(STDOUT_FILENO);
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(errors.handle(), STDERR_FILENO);
    if (output == u"full") {
        const int fullDevice = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ::dup2(fullDevice, STDOUT_FILENO);
        ::close(fullDevice);
    } else if (output == u"closed") {
        ::close(STDOUT_FILENO);
    } else {
        ::dup2(file.handle(), STDOUT_FILENO);
    }
    const int status = deliver(reply);
    // A failed write leaves the error flag set on stdout, and it would stay set for later rows and
    // the test log.
    std::clearerr(stdout);
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);

    QCOMPARE(status, exitStatus);
    // The duplicated descriptors share their file offset with these files, so after deliver it
    // stands behind the written text; without the seek readAll() would return nothing.
    QVERIFY(errors.seek(0) && file.seek(0));
    QCOMPARE(QString::fromLocal8Bit(errors.readAll()), error);
    if (output == u"file")
        QCOMPARE(QString::fromLocal8Bit(file.readAll()), reply.standardOutput);
}

void CommandLineTest::versionAndList_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");

    QTest::newRow("--version") << QStringList{"--version"} << "Morvanel 1.00\n";
    // Port 17 alone would be a usage error, but asking for the version takes precedence over
    // checking the port.
    QTest::newRow("-v, and a port it ignores") << QStringList{"-v", "17"} << "Morvanel 1.00\n";
    // Finding no port is a normal answer: the sentence goes to the standard output with status 0.
    QTest::newRow("--list on a machine without ports")
        << QStringList{"--list"} << "No serial port was found on this machine.\n";
}

void CommandLineTest::versionAndList()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);

    const FakeSystem machine; // no ports at all
    QVERIFY(machine.isValid());
    const CommandReply reply = replyTo(parseCommandLine(withProgramName(arguments)), machine.root());
    QCOMPARE(reply.exitStatus, 0);
    QCOMPARE(reply.standardOutput, output);
    QCOMPARE(reply.standardError, QString());
}

void CommandLineTest::forSetups_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withAdapter"); // a USB adapter at ttyUSB0, else no port at all
    QTest::addColumn<QString>("output");

    // Unlike --list, the table has no sentence for an empty machine; it prints nothing at all.
    QTest::newRow("--port-table, no port") << QStringList{"--port-table"} << false << "";
    // One line per port: the path, a tab, then the description. The adapter's four values become
    // "FTDI FT232R USB UART (USB 0403:6001)".
    QTest::newRow("--port-table, an adapter")
        << QStringList{"--port-table"} << true << "/dev/ttyUSB0\tFTDI FT232R USB UART (USB 0403:6001)\n";
    // With nothing to choose from, the suggestion falls back to the device of port 1, although the
    // fake machine does not have it.
    QTest::newRow("--suggest-port, no port: port 1")
        << QStringList{"--suggest-port"} << false << "/dev/ttyS0\n";
    QTest::newRow("--suggest-port, an adapter") << QStringList{"--suggest-port"} << true
                                               << "/dev/ttyUSB0\n";
    // The argument is the previous choice. ttyACM0 is not on the machine, so the adapter that is
    // there is suggested instead, without an error.
    QTest::newRow("--suggest-port, an earlier choice that is gone")
        << QStringList{"--suggest-port", "/dev/ttyACM0"} << true << "/dev/ttyUSB0\n";
}

void CommandLineTest::forSetups()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withAdapter);
    QFETCH(QString, output);

    FakeSystem machine;
    QVERIFY(machine.isValid());
    // The adapter has to be in place before replyTo runs, as it looks for ports below
    // machine.root().
    if (withAdapter)
        machine.addUsbSerialAdapter(QStringLiteral("ttyUSB0"),
                                    {QStringLiteral("0403"), QStringLiteral("6001"),
                                     QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART")});
    const CommandReply reply = replyTo(parseCommandLine(withProgramName(arguments)), machine.root());
    QCOMPARE(reply.exitStatus, 0);
    QCOMPARE(reply.standardOutput, output);
    QCOMPARE(reply.standardError, QString());
}

void CommandLineTest::portTableToFile_data()
{
    QTest::addColumn<QString>("name");   // in a fresh folder
    QTest::addColumn<QByteArray>("before"); // what the file held, or null: no file
    QTest::addColumn<int>("exitStatus");

    const QByteArray none;
    QTest::newRow("a new file") << "ports.txt" << none << 0;
    QTest::newRow("a longer file, replaced whole") << "ports.txt" << QByteArray(4096, 'x') << 0;
    QTest::newRow("a name with a space and Vietnamese")
        << QString::fromUtf8("cổng nối tiếp.txt") << none << 0;
    QTest::newRow("a folder where the file would go") << "folder" << none << 1;
    QTest::newRow("a folder that does not exist") << "missing/ports.txt" << none << 1;
}

void CommandLineTest::portTableToFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, before);
    QFETCH(int, exitStatus);

    FakeSystem machine;
    QVERIFY(machine.isValid());
    machine.addUsbSerialAdapter(QStringLiteral("ttyUSB0"),
                                {QStringLiteral("0403"), QStringLiteral("6001"),
                                 QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART")});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(name);
    if (!before.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    }

    const CommandLine command = parseCommandLine(withProgramName({QStringLiteral("--port-table=") + path}));
    QCOMPARE(command.action, CommandLine::Action::PortTable);
    const CommandReply reply = replyTo(command, machine.root());
    QCOMPARE(reply.exitStatus, exitStatus);
    QCOMPARE(reply.standardOutput, QString());
    if (exitStatus == 0) {
        QCOMPARE(reply.standardError, QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("/dev/ttyUSB0\tFTDI FT232R USB UART (USB 0403:6001)\n"));
    } else {
        // Named, with the system's reason after it.
        const QString said = QStringLiteral("morvanel: cannot write the port table to %1: ").arg(path);
        QVERIFY2(reply.standardError.startsWith(said) && reply.standardError.size() > said.size() + 1,
                 qPrintable(reply.standardError));
    }
}

void CommandLineTest::startArgumentsReadBack_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("the defaults: none") << QStringList{};
    QTest::newRow("a port number") << QStringList{"3"};
    QTest::newRow("a by-id path with settings")
        << QStringList{"--settings", "115200,e,7,2", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
    QTest::newRow("every line option")
        << QStringList{"--line-end", "crlf", "--flow", "xonxoff", "--dtr", "off", "--rts", "off",
                       "--reconnect", "/dev/ttyUSB0"};
    QTest::newRow("rtscts, DTR low")
        << QStringList{"--flow", "rtscts", "--dtr", "off", "--reconnect", "--hex"};
    QTest::newRow("a log file with a space, and a port that looks like an option")
        << QStringList{"--hex", "--log", "/tmp/my line.log", "--log-time", "--", "-odd-name"};
}

// startArguments writes what the program reads back to the same options, in
// the order and the fewest words it gives.
void CommandLineTest::startArgumentsReadBack()
{
    QFETCH(QStringList, arguments);

    const CommandLine command = parseCommandLine(withProgramName(arguments));
    QCOMPARE(command.action, CommandLine::Action::Start);
    QCOMPARE(startArguments(command.options), arguments);
    QCOMPARE(parseCommandLine(withProgramName({"--choose-port"})).action,
             CommandLine::Action::ChoosePort);
}

// A serial port given as the table's file is not opened, so its DTR stays as it
// was and it is sent nothing.
void CommandLineTest::portTableNeverToDevice()
{
    FakeSystem machine;
    QVERIFY(machine.isValid());
    machine.addUsbSerialAdapter(QStringLiteral("ttyUSB0"),
                                {QStringLiteral("0403"), QStringLiteral("6001"),
                                 QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART")});
    test::PseudoTerminal pty;
    QVERIFY(pty.isValid());

    const CommandReply reply =
        replyTo(parseCommandLine(withProgramName({QStringLiteral("--port-table=") + pty.slavePath()})),
                machine.root());
    QCOMPARE(reply.exitStatus, 1);
    QCOMPARE(reply.standardError,
             QStringLiteral("morvanel: cannot write the port table to %1: it names a device, not a file\n")
                 .arg(pty.slavePath()));
    QCOMPARE(pty.readSome(4096), QByteArray());
}

void CommandLineTest::help_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("-h") << QStringList{"-h"};
    // Both --list with a port and port 17 are errors on their own; --help overrides them and the
    // status is still 0.
    QTest::newRow("--help with other arguments") << QStringList{"--list", "--help", "17"};
}

void CommandLineTest::help()
{
    QFETCH(QStringList, arguments);

    const CommandLine command = parseCommandLine(withProgramName(arguments));
    QCOMPARE(command.action, CommandLine::Action::ShowHelp);
    const CommandReply reply = replyTo(command);
    QCOMPARE(reply.exitStatus, 0);
    QCOMPARE(reply.standardError, QString());
    const QString &help = reply.standardOutput;
    // The usage lines name the program, whatever path it was started by.
    QVERIFY2(help.startsWith(kUsage), qPrintable(help));
    QVERIFY2(!help.contains(QLatin1String("/usr/bin/morvanel")), qPrintable(help));
    for (const char *option : {"-h, --help", "-v, --version", "--settings <BAUD,PARITY,DATA,STOP>",
                               "--list", "--port-table", "--suggest-port", "--log <FILE>", "--log-time",
                               "--flow <FLOW>", "--dtr <on|off>", "--rts <on|off>", "--reconnect",
                               "--choose-port", "PORT",
                               "Exit status: 0"})
        QVERIFY2(help.contains(QLatin1String(option)), option);
    // Qt's options are not taken on this command line, so not offered either.
    QVERIFY2(!help.contains(QLatin1String("--help-all")), qPrintable(help));
}

// --log-time puts the time-stamping capture between the control and the file.
void CommandLineTest::logTimeTimesTheLinesOfTheFile()
{
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("timed.log"));
    for (const bool timed : {false, true}) {
        QStringList arguments{"--log", path};
        if (timed)
            arguments << QStringLiteral("--log-time");
        CommandLine command = parseCommandLine(withProgramName(arguments));
        QCOMPARE(command.action, CommandLine::Action::Start);
        QCOMPARE(command.options.logTime, timed);
        CommandReply reply;
        const std::unique_ptr<CaptureFile> file = openLogFile(command, reply);
        QVERIFY(file);
        const std::unique_ptr<ReceiveCapture> timing = timeLinesWhenAsked(command, *file);
        QCOMPARE(bool(timing), timed);
        command.options.capture->capture("a\n", 2);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromLatin1(file.readAll());
    QVERIFY2(QRegularExpression(QStringLiteral("^a\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} a\n$"))
                 .match(content).hasMatch(),
             qPrintable(content));
}

// --log names the file; the program's entry opens it before anything else, and a
// file it cannot use is a usage error naming the file.
void CommandLineTest::logFile()
{
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("line.log"));
    CommandLine command = parseCommandLine(withProgramName({"--log", path, "2"}));
    QCOMPARE(command.action, CommandLine::Action::Start);
    QCOMPARE(command.options.logFile, path);
    QCOMPARE(command.options.link.portNumber, 2);

    CommandReply reply;
    const std::unique_ptr<CaptureFile> opened = openLogFile(command, reply);
    QVERIFY(opened);
    QCOMPARE(command.options.capture, opened.get());
    QVERIFY(QFileInfo(path).isFile());

    test::PseudoTerminal pty;
    QVERIFY(pty.isValid());
    for (const QString &unusable : {folder.path(), pty.slavePath()}) {
        CommandLine refused = parseCommandLine(withProgramName({"--log", unusable, pty.slavePath()}));
        QVERIFY(!openLogFile(refused, reply));
        QCOMPARE(refused.options.capture, nullptr);
        QCOMPARE(reply.exitStatus, 2);
        QCOMPARE(reply.standardOutput, QString());
        QVERIFY2(reply.standardError.startsWith(QStringLiteral("morvanel: The log file %1 cannot be used: it is ").arg(unusable))
                 && reply.standardError.endsWith(kUsage),
                 qPrintable(reply.standardError));
    }
    QVERIFY2(reply.standardError.contains(QLatin1String("it is the serial port itself")),
             qPrintable(reply.standardError));

    CommandLine none = parseCommandLine(withProgramName({}));
    QVERIFY(!openLogFile(none, reply));
    QCOMPARE(none.options.capture, nullptr);
}

// A name given as bytes that are not UTF-8 reaches the system as those bytes,
// for the log file, the port table's file and the port alike, so two such names
// never meet in one file; messages write those bytes as \xHH.
void CommandLineTest::namesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("printable"); // as a message writes it

    QTest::newRow("a Latin-1 letter") << QByteArray("caf\xE9") << R"(caf\xE9)";
    QTest::newRow("a character cut short") << QByteArray("\xE2\x82-euro") << R"(\xE2\x82-euro)";
    QTest::newRow("an overlong slash") << QByteArray("a\xC0\xAF" "b") << R"(a\xC0\xAFb)";
    QTest::newRow("an encoded surrogate") << QByteArray("\xED\xA0\x80") << R"(\xED\xA0\x80)";
    QTest::newRow("a byte no UTF-8 has, and a control") << QByteArray("\xFF\x1B") << R"(\xFF\x1B)";
    QTest::newRow("valid UTF-8, U+FFFD included")
        << QByteArray("c\xE1\xBB\x95ng\xEF\xBF\xBD") << QStringLiteral("c\u1ED5ng\uFFFD");
}

void CommandLineTest::namesKeepTheirBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, printable);

    const QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QByteArray folder = QFile::encodeName(temporary.path()); // ASCII
    // Where a name loses its bytes it meets every other name that does: the
    // file of the name with U+FFFD for each is someone else's.
    const QByteArray lossy = "log-" + lossyName(name);
    const bool collides = lossy != "log-" + name;
    if (collides)
        QVERIFY(writeAt(folder + '/' + lossy, "someone else's"));

    CommandLine start = parseCommandLine(argumentsOf({"--log", folder + "/log-" + name}));
    CommandReply reply;
    std::unique_ptr<CaptureFile> log = openLogFile(start, reply);
    QVERIFY2(log, qPrintable(reply.standardError));
    log->capture("logged", 6);
    log.reset();

    FakeSystem machine;
    QVERIFY(machine.isValid());
    machine.addUsbSerialAdapter(QStringLiteral("ttyUSB0"),
                                {QStringLiteral("0403"), QStringLiteral("6001"),
                                 QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART")});
    reply = replyTo(parseCommandLine(argumentsOf({"--port-table=" + folder + "/table-" + name})),
                    machine.root());
    QCOMPARE(reply.standardError, QString());

    test::PseudoTerminal pty;
    QVERIFY(pty.isValid());
    QCOMPARE(::symlink(QFile::encodeName(pty.slavePath()).constData(), folder + "/port-" + name), 0);
    const CommandLine port = parseCommandLine(argumentsOf({folder + "/port-" + name}));
    SerialDevice device('?');
    try {
        device.open(port.options.devicePath, LineSettings{});
    } catch (const AutomationError &failure) {
        QFAIL(qPrintable(failure.description()));
    }
    QVERIFY(device.isOpen());
    // Locked under the link's own name, byte for byte, and the device's it resolves to.
    const QList<QByteArray> locks = namesIn("/run/lock");
    for (const QByteArray &lock : {"LCK..port-" + name,
                                   "LCK..pts_" + QFile::encodeName(pty.slavePath().section(u'/', -1))})
        QVERIFY2(locks.contains(lock), lock.constData());
    device.close();

    QList<QByteArray> expected{"log-" + name, "port-" + name, "table-" + name};
    if (collides)
        expected << lossy;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(namesIn(folder), expected);
    QCOMPARE(contentAt(folder + "/log-" + name), QByteArray("logged"));
    QCOMPARE(contentAt(folder + "/table-" + name), QByteArray("/dev/ttyUSB0\tFTDI FT232R USB UART (USB 0403:6001)\n"));
    if (collides)
        QCOMPARE(contentAt(folder + '/' + lossy), QByteArray("someone else's"));

    // A folder of that name that is not there: the message names it printably.
    CommandLine missing = parseCommandLine(argumentsOf({"--log", folder + '/' + name + "/x.log"}));
    QVERIFY(!openLogFile(missing, reply));
    const QString said = QStringLiteral("morvanel: The log file %1/%2/x.log cannot be opened for appending: ")
                             .arg(temporary.path(), printable);
    QVERIFY2(reply.standardError.startsWith(said), qPrintable(reply.standardError));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
