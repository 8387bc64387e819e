#include "app/command_line.h"

#include "control/line_settings.h"
#include "app/port_choice.h"
#include "control/port_list.h"
#include "control/printable_text.h"
#include "control/serial_device.h"
#include "app/application.h"
#include "translations/catalogue.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <optional>
#include <utility>

namespace morvanel {

namespace {

// Bounds the check in readPort and is quoted in the help and the error texts, so a change here
// keeps them in step.
constexpr int kHighestPortNumber = 16;

CommandLine usageError(const QString &problem)
{
    return {CommandLine::Action::UsageError, {}, problem};
}

QString portOutOfRange(const QString &port)
{
    return translate("CommandLine",
                     "Port number %1 is out of range: give 1 to %2, or a %3 such as %4.")
        .arg(port)
        .arg(kHighestPortNumber)
        .arg(portNameKind(), examplePortName());
}

// A port written as a number: digits, or a minus sign and digits.
bool looksLikeNumber(const QString &port)
{
    // Skipping the sign makes "-" alone as empty as "": both have size equal to start and are no
    // number.
    const qsizetype start = port.startsWith(u'-') ? 1 : 0;
    if (port.size() == start)
        return false;
    for (qsizetype i = start; i < port.size(); ++i) {
        // Only ASCII digits count. "+5" or "COM3" is therefore no number, and readPort takes it as
        // a device name.
        if (port[i] < u'0' || port[i] > u'9')
            return false;
    }
    return true;
}

// The parser reads "-1" as an option; to the user it is a port number, so say so.
std::optional<QString> negativePortNumber(const QStringList &arguments)
{
    // Starts after the program's name and stops at "--", since what follows that is positional and
    // readPort judges it. The first match wins: with "-1" the user reads that port number -1 is
    // out of range, not that an option is unknown.
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != QLatin1String("--"); ++i) {
        if (arguments[i].startsWith(u'-') && looksLikeNumber(arguments[i]))
            return portOutOfRange(arguments[i]);
    }
    return std::nullopt;
}

// Sets `options` from PORT, or returns the problem with it.
std::optional<QString> readPort(const QString &port, StartOptions &options)
{
    if (port.isEmpty())
        return translate("CommandLine", "The port is empty: give a port number 1 to %1 or a %2.")
            .arg(kHighestPortNumber)
            .arg(portNameKind());
    if (looksLikeNumber(port)) {
        bool fits = false;
        const int number = port.toInt(&fits);
        if (!fits || number < 1 || number > kHighestPortNumber)
            return portOutOfRange(port);
        options.link.portNumber = std::int16_t(number);
        return std::nullopt;
    }
    options.devicePath = devicePathForPortName(port);
    return std::nullopt;
}

QString helpDescription()
{
    return translate("CommandLine",
                     "Sends the text typed in its window on a serial line and shows what arrives.\n"
                     "Exit status: 0 when the window is closed, 1 after an error box, 2 for a\n"
                     "command line it cannot use.");
}

// The parser's own error, in the loaded language: the parser words its errors
// through the application object, which does not exist yet, so they come in
// English and are worded again here.
QString parserError(const QCommandLineParser &parser)
{
    const QString text = parser.errorText();
    static constexpr const char *kValueErrors[] = {
        QT_TRANSLATE_NOOP("QCommandLineParser", "Missing value after '%1'."),
        QT_TRANSLATE_NOOP("QCommandLineParser", "Unexpected value after '%1'."),
    };
    for (const char *source : kValueErrors) {
        const QString english = QString::fromLatin1(source);
        const QString before = english.section(QLatin1String("%1"), 0, 0);
        const QString after = english.section(QLatin1String("%1"), 1);
        if (text.size() > before.size() + after.size() && text.startsWith(before)
            && text.endsWith(after))
            return translate("QCommandLineParser", source)
                .arg(text.sliced(before.size(), text.size() - before.size() - after.size()));
    }
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.size() == 1)
        return translate("QCommandLineParser", "Unknown option '%1'.").arg(unknown.front());
    if (unknown.size() > 1)
        return translate("QCommandLineParser", "Unknown options: %1.")
            .arg(unknown.join(QLatin1String(", ")));
    return text;
}

// The parser's help with its headings in the loaded language, for the same reason.
QString withTranslatedHeadings(const QString &help)
{
    QStringList lines = help.split(u'\n');
    for (QString &line : lines) {
        if (line == QLatin1String("Options:"))
            line = translate("QCommandLineParser", "Options:");
        else if (line == QLatin1String("Arguments:"))
            line = translate("QCommandLineParser", "Arguments:");
    }
    return lines.join(u'\n');
}

// A modem line's state as --dtr and --rts take it: on or off, in any case.
std::optional<bool> lineStateFromName(const QString &name)
{
    if (name.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0)
        return true;
    if (name.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

// Writes the port table (ASCII) to the file `path`, replacing what it held.
CommandReply writePortTable(const QString &table, const QString &path)
{
    const std::optional<QString> problem = replaceFileContent(path, table.toLatin1());
    if (!problem)
        return {};
    return {kWriteErrorExitStatus, {},
            translate("CommandLine", "%1: cannot write the port table to %2: %3\n")
                .arg(programCommand(), printableText(path), *problem)};
}

} // namespace

QString usageText()
{
    const QString program = programCommand();
    return translate("CommandLine", "Usage: %1 [--settings BAUD,PARITY,DATA,STOP] [--line-end ENDING] [--flow FLOW] [--dtr on|off] [--rts on|off] [--hex] [--log FILE [--log-time]] [--reconnect] [PORT]\n"
                                    "       %1 --list\n"
                                    "       %1 --choose-port\n"
                                    "       %1 --port-table[=FILE] | --suggest-port [PORT]\n"
                                    "       %1 --help | --version\n")
        .arg(program);
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(helpDescription());
    // Qt's own help option would offer --help-all for Qt's options, which this
    // program does not take (Qt reads those from the environment only).
    const QStringList helpNames = helpOptionNames();
    const QCommandLineOption help(
        helpNames,
        translate("QCommandLineParser", "Displays help on commandline options."));
    const QCommandLineOption settings(
        QStringLiteral("settings"),
        translate("CommandLine",
                  "Opens the port with these line settings instead of 9600,n,8,1: a "
                  "standard speed (50 to 4000000), parity n, e, o, m or s, 5 to 8 data "
                  "bits, 1, 1.5 or 2 stop bits (1.5 only with 5 data bits, 2 only with 6 "
                  "to 8). For example 115200,n,8,1."),
        QStringLiteral("BAUD,PARITY,DATA,STOP"));
    const QCommandLineOption list(QStringLiteral("list"),
                                  translate("CommandLine",
                                            "Lists the serial ports of this machine."));
    // Qt's own version option would word its description before the catalogue is
    // at hand (there is no application object yet).
    const QCommandLineOption version(
        {QStringLiteral("v"), QStringLiteral("version")},
        translate("QCommandLineParser", "Displays version information."));
    // For setup programs and scripts (see app/port_choice.h).
    // --port-table=FILE is taken off the arguments before the parser, which
    // knows only the flag.
    const QCommandLineOption portTable(
        QStringLiteral("port-table"),
        translate("CommandLine",
                  "Lists the serial ports for other programs to read: NAME, a tab and the "
                  "port's description (200 characters at most), one port a line, in ASCII "
                  "with the escapes \\\\ \\t \\n \\r \\uXXXX; never translated. "
                  "--port-table=FILE writes them to FILE instead."));
    const QCommandLineOption suggestPort(
        QStringLiteral("suggest-port"),
        translate("CommandLine",
                  "Prints the port a setup program pre-selects: PORT (an earlier choice) "
                  "when it is present, else port 1 when present, else the first USB "
                  "serial port, else port 1."));
    const QCommandLineOption lineEnd(
        QStringLiteral("line-end"),
        translate("CommandLine",
                  "Adds a line ending to every text sent: none (the default, the text "
                  "exactly as typed), cr, lf or crlf. AT modems want cr, ESP-AT firmware "
                  "crlf, Arduino sketches that read up to a new line lf."),
        QStringLiteral("ENDING"));
    const QCommandLineOption flow(
        QStringLiteral("flow"),
        translate("CommandLine",
                  "Lets the device pace the data: none (the default), rtscts (by the RTS "
                  "and CTS lines) or xonxoff (by the XON and XOFF characters, which then "
                  "never reach the lower box or the log)."),
        QStringLiteral("FLOW"));
    const QCommandLineOption dtr(
        QStringLiteral("dtr"),
        translate("CommandLine",
                  "Raises the DTR line while the port is open (on, the default) or keeps "
                  "it low (off). Many boards wire DTR or RTS to their reset or boot pin: "
                  "try off when a board resets or stays in its boot loader."),
        QStringLiteral("on|off"));
    const QCommandLineOption rts(
        QStringLiteral("rts"),
        translate("CommandLine",
                  "Raises the RTS line while the port is open (on, the default) or keeps "
                  "it low (off); not with --flow rtscts, where the driver drives RTS."),
        QStringLiteral("on|off"));
    const QCommandLineOption hex(
        QStringLiteral("hex"),
        translate("CommandLine",
                  "Shows the bytes received in hexadecimal (41 54 0D 0A), and reads the "
                  "text to send as hexadecimal bytes (4154, 41 54 or 0x41,0x54)."));
    const QCommandLineOption log(
        QStringLiteral("log"),
        translate("CommandLine",
                  "Appends every byte read from the port to FILE as it arrives, whether or "
                  "not NHAN is pressed: a regular file, created when it does not exist."),
        QStringLiteral("FILE"));
    const QCommandLineOption logTime(
        QStringLiteral("log-time"),
        translate("CommandLine",
                  "With --log, begins each line in the file with the local time its first "
                  "byte was read, as 2027-01-03 19:40:01.234 and a space. A line ends after "
                  "LF, CR or CR LF; the bytes are the device's own, unchanged."));
    const QCommandLineOption reconnect(
        QStringLiteral("reconnect"),
        translate("CommandLine",
                  "Keeps the window open when the port goes away (a USB adapter unplugged) "
                  "and reopens the port with the same settings when the same device comes "
                  "back, on Linux by its /dev/serial/by-id link. NHAN shows where it went "
                  "and came back. Without it the program ends with error 68."));
    const QCommandLineOption choosePort(
        QStringLiteral("choose-port"),
        translate("CommandLine",
                  "Asks for the port, its speed, line ending, flow control and lines, saves "
                  "them where the desktop's menu starts Morvanel from, and opens the window "
                  "with them. Takes nothing else."));
    parser.addOptions({help, version, settings, lineEnd, flow, dtr, rts, hex, log, logTime, reconnect,
                       list, portTable, suggestPort, choosePort});
    parser.addPositionalArgument(
        QStringLiteral("PORT"),
        portArgumentHelp(kHighestPortNumber),
        QStringLiteral("[PORT]"));

    // Windows' own spelling of -?.
    QStringList given = arguments;
    if (helpNames.contains(QLatin1String("?"))) {
        for (qsizetype i = 1; i < given.size() && given[i] != QLatin1String("--"); ++i) {
            if (given[i] == QLatin1String("/?"))
                given[i] = QStringLiteral("-?");
        }
    }
    const QString portTableTo = QStringLiteral("--port-table=");
    QStringList portTableFiles;
    for (qsizetype i = 1; i < given.size() && given[i] != QLatin1String("--"); ++i) {
        if (given[i].startsWith(portTableTo)) {
            portTableFiles << given[i].sliced(portTableTo.size());
            given[i] = QStringLiteral("--port-table");
        }
    }
    if (!parser.parse(given))
        return usageError(negativePortNumber(arguments).value_or(parserError(parser)));

    if (parser.isSet(choosePort)) {
        if (parser.optionNames() != QStringList{choosePort.names().front()}
            || !parser.positionalArguments().isEmpty())
            return usageError(translate("CommandLine", "--choose-port takes nothing else."));
        return {CommandLine::Action::ChoosePort, {}, {}};
    }

    // The options that only the window takes: each at most once, and never with
    // an option that prints and ends.
    const QStringList found = parser.optionNames();
    const auto givenTwice = [&found](const QCommandLineOption &option) -> std::optional<CommandLine> {
        const QString name = option.names().front();
        if (found.count(name) <= 1)
            return std::nullopt;
        return usageError(translate("CommandLine", "--%1 is given more than once.").arg(name));
    };
    for (const QCommandLineOption *windowOption :
         {&lineEnd, &flow, &dtr, &rts, &hex, &log, &logTime, &reconnect}) {
        const QString name = windowOption->names().front();
        if (auto twice = givenTwice(*windowOption))
            return *twice;
        if (!parser.isSet(*windowOption))
            continue;
        for (const QCommandLineOption *printing : {&help, &version, &list, &portTable, &suggestPort}) {
            if (parser.isSet(*printing))
                return usageError(translate("CommandLine", "--%1 cannot go with --%2.")
                                      .arg(name, printing->names().back()));
        }
    }

    if (parser.isSet(version))
        return {CommandLine::Action::ShowVersion, {},
                translate("CommandLine", "%1 %2", "the program's name and version")
                    .arg(QLatin1String(Application::kName),
                                            QLatin1String(Application::kVersion))};
    if (parser.isSet(help)) {
        // Qt's first line names the program by its path; the usage lines stand for it.
        const QString qtHelp = parser.helpText();
        return {CommandLine::Action::ShowHelp, {},
                usageText() + withTranslatedHeadings(qtHelp.sliced(qtHelp.indexOf(u'\n') + 1))};
    }

    const QStringList ports = parser.positionalArguments();
    if (auto twice = givenTwice(settings))
        return *twice;
    if (ports.size() > 1)
        return usageError(translate("CommandLine",
                                    "More than one port given (%1): give one port number "
                                    "or %2.")
                              .arg(ports.join(QLatin1String(", ")), portNameKind()));
    if (parser.isSet(portTable) || parser.isSet(suggestPort)) {
        const bool alone = !parser.isSet(list) && !parser.isSet(settings)
            && !(parser.isSet(portTable) && (parser.isSet(suggestPort) || !ports.isEmpty()));
        if (!alone)
            return usageError(translate("CommandLine",
                                        "--port-table takes nothing else; --suggest-port "
                                        "takes one port at most."));
        if (auto twice = givenTwice(portTable))
            return *twice;
        if (!portTableFiles.isEmpty() && portTableFiles.front().isEmpty())
            return usageError(translate("CommandLine", "--port-table= needs a file name."));
        if (parser.isSet(portTable))
            return {CommandLine::Action::PortTable, {}, portTableFiles.value(0)};
        return {CommandLine::Action::SuggestPort, {}, ports.value(0)};
    }
    if (parser.isSet(list)) {
        if (!ports.isEmpty() || parser.isSet(settings))
            return usageError(translate("CommandLine", "--list takes no port and no --settings."));
        return {CommandLine::Action::ListPorts, {}, {}};
    }

    CommandLine start;
    if (parser.isSet(settings)) {
        const QString text = parser.value(settings);
        const std::optional<LineSettings> parsed = parseLineSettings(text);
        if (!parsed)
            return usageError(translate("CommandLine",
                                        "Invalid line settings '%1': write them as "
                                        "BAUD,PARITY,DATA,STOP, for example 115200,n,8,1.")
                                  .arg(text));
        if (!isFramingPossible(*parsed))
            return usageError(translate("CommandLine",
                                        "The line settings '%1' cannot be used: 1.5 stop bits "
                                        "go only with 5 data bits, and 2 stop bits only with "
                                        "6 to 8.")
                                  .arg(text));
        start.options.link.settings = text;
    }
    if (parser.isSet(lineEnd)) {
        const QString name = parser.value(lineEnd);
        const std::optional<LineEnd> end = lineEndFromName(name);
        if (!end)
            return usageError(translate("CommandLine",
                                        "Unknown line ending '%1': give none, cr, lf or crlf.")
                                  .arg(name));
        start.options.link.lineEnd = *end;
    }
    if (parser.isSet(flow)) {
        const QString name = parser.value(flow);
        const std::optional<FlowControl> pacing = flowControlFromName(name);
        if (!pacing)
            return usageError(translate("CommandLine",
                                        "Unknown flow control '%1': give none, rtscts or xonxoff.")
                                  .arg(name));
        start.options.link.flowControl = *pacing;
    }
    for (const auto &[option, raised] : {std::pair{&dtr, &start.options.link.dtrOn},
                                         std::pair{&rts, &start.options.link.rtsOn}}) {
        if (!parser.isSet(*option))
            continue;
        const QString value = parser.value(*option);
        const std::optional<bool> on = lineStateFromName(value);
        if (!on)
            return usageError(translate("CommandLine", "Unknown value '%1' for --%2: give on or off.")
                                  .arg(value, option->names().front()));
        *raised = *on;
    }
    if (parser.isSet(rts) && start.options.link.flowControl == FlowControl::RtsCts)
        return usageError(translate("CommandLine",
                                    "--rts cannot go with --flow rtscts: the driver drives RTS then."));
    start.options.hex = parser.isSet(hex);
    start.options.link.reconnect = parser.isSet(reconnect);
    if (parser.isSet(log)) {
        start.options.logFile = parser.value(log);
        if (start.options.logFile.isEmpty())
            return usageError(translate("CommandLine", "The log file's name is empty."));
    }
    start.options.logTime = parser.isSet(logTime);
    if (start.options.logTime && !parser.isSet(log))
        return usageError(translate("CommandLine",
                                    "--log-time goes only with --log: it times the lines of "
                                    "the log file."));
    if (!ports.isEmpty()) {
        if (auto problem = readPort(ports.front(), start.options))
            return usageError(*problem);
    }
    return start;
}

QStringList startArguments(const StartOptions &options)
{
    QStringList arguments;
    const LinkParameters defaults;
    if (options.link.settings != defaults.settings)
        arguments << QStringLiteral("--settings") << options.link.settings;
    if (options.link.lineEnd != defaults.lineEnd)
        arguments << QStringLiteral("--line-end") << lineEndName(options.link.lineEnd);
    if (options.link.flowControl != defaults.flowControl)
        arguments << QStringLiteral("--flow") << flowControlName(options.link.flowControl);
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    if (options.link.dtrOn != defaults.dtrOn)
        arguments << QStringLiteral("--dtr") << onOff(options.link.dtrOn);
    // With RTS/CTS the driver drives RTS, and the command line takes no --rts.
    if (options.link.rtsOn != defaults.rtsOn && options.link.flowControl != FlowControl::RtsCts)
        arguments << QStringLiteral("--rts") << onOff(options.link.rtsOn);
    if (options.link.reconnect)
        arguments << QStringLiteral("--reconnect");
    if (options.hex)
        arguments << QStringLiteral("--hex");
    if (!options.logFile.isEmpty())
        arguments << QStringLiteral("--log") << options.logFile;
    if (options.logTime)
        arguments << QStringLiteral("--log-time");
    QString port = options.devicePath.isEmpty()
        ? (options.link.portNumber != defaults.portNumber ? QString::number(options.link.portNumber)
                                                          : QString())
        : portNameForUser(options.devicePath);
    if (port.startsWith(u'-'))
        arguments << QStringLiteral("--");
    if (!port.isEmpty())
        arguments << port;
    return arguments;
}

QString writeErrorMessage(const QString &reason)
{
    return translate("CommandLine",
                     "%1: cannot write to the standard output: %2\n").arg(programCommand(), reason);
}

CommandReply replyTo(const CommandLine &commandLine, const QString &systemRoot)
{
    switch (commandLine.action) {
    case CommandLine::Action::ShowHelp:
        return {0, commandLine.text, {}};
    case CommandLine::Action::ShowVersion:
        return {0, commandLine.text + u'\n', {}};
    case CommandLine::Action::ListPorts:
        return {0, portListText(listSerialPorts(systemRoot)), {}};
    case CommandLine::Action::PortTable: {
        // The ports' descriptions as well: what the system says of them, or in English.
        const UntranslatedScope untranslated;
        const QString table = portTableText(listSerialPorts(systemRoot));
        if (commandLine.text.isEmpty())
            return {0, table, {}};
        return writePortTable(table, commandLine.text);
    }
    case CommandLine::Action::SuggestPort:
        return {0,
                suggestedPort(listSerialPorts(systemRoot), commandLine.text, systemSerialPortPath(1))
                    + u'\n',
                {}};
    case CommandLine::Action::UsageError:
        return {kUsageExitStatus, {},
                QStringLiteral("%1: %2\n%3")
                    .arg(programCommand(), printableText(commandLine.text), usageText())};
    case CommandLine::Action::Start:
    case CommandLine::Action::ChoosePort:
        break;
    }
    return {};
}

} // namespace morvanel
