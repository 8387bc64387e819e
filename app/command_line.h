#pragma once

// The program's command line, read before anything else starts (no application
// object, no display, no port):
//
//   morvanel [--settings BAUD,PARITY,DATA,STOP] [--line-end ENDING] [--flow FLOW]
//            [--dtr on|off] [--rts on|off] [--hex] [--log FILE [--log-time]] [--reconnect]
//            [PORT]
//   morvanel --list
//   morvanel --choose-port
//   morvanel --port-table[=FILE] | --suggest-port [PORT]
//   morvanel --help | --version
//
// On Windows -? and /? ask for the help too.
// PORT is a port number 1 to 16 (port N is the system's device for it, on Linux
// /dev/ttyS{N-1}, on Windows COMN) or a device path (on Windows a port name, COM3
// or \\.\COM10), which then stands in as port 1's device.
// Without arguments the window opens port 1 at 9600,n,8,1.

#include "window/main_window.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace morvanel {

inline constexpr int kUsageExitStatus = 2;
// The exit status when what --help, --version or --list print cannot be written.
inline constexpr int kWriteErrorExitStatus = 1;

struct CommandLine {
    enum class Action {
        Start,       // open the window with `options`
        ShowHelp,    // `text` is the help
        ShowVersion, // `text` is the version line
        ListPorts,   // list the machine's serial ports
        PortTable,   // list them for other programs (portTableText); into the file `text` if any
        SuggestPort, // print the port a setup pre-selects; `text` is the earlier choice
        ChoosePort,  // ask for the port the desktop's entry opens (app/choose_port.h)
        UsageError,  // `text` names the problem, in one line
    };
    Action action = Action::Start;
    StartOptions options;
    QString text;
};

// What an action other than Start prints and the exit status it ends with.
struct CommandReply {
    int exitStatus = 0;
    QString standardOutput;
    QString standardError;
};

// The arguments as the program got them, its own name first. On Windows they
// are read from the process's UTF-16 command line (argv holds them in the ANSI
// code page, which loses what it has no character for); elsewhere from argv,
// as UTF-8 whose invalid bytes are kept (control/native_name.h), so that a file
// or port named by bytes that are not UTF-8 is opened by those very bytes.
[[nodiscard]] QStringList commandLineArguments(int argc, char **argv);

// Writes `bytes` into the file `path`, which is made when missing, in place of
// what it held; returns the system's reason when it cannot. On POSIX systems
// the name is given to the system as the bytes it came as (control/native_name.h)
// and a device (a serial port, a terminal) is refused without being opened, as is
// whatever opens as one; on Windows a name that reaches a device (control/serial_rules_win.h) is
// refused unopened, and anything else that opens as no disk file is left as it
// was.
[[nodiscard]] std::optional<QString> replaceFileContent(const QString &path,
                                                        const QByteArray &bytes);

// The help option's names: h and help, and on Windows ? too, where -? and /?
// both ask for the help, as Windows programs take them. On POSIX systems /? is
// a path (the file ? in /), and -? is an unknown option, as for most programs.
[[nodiscard]] QStringList helpOptionNames();

// Reads `arguments` (the program's name first). Touches nothing else.
[[nodiscard]] CommandLine parseCommandLine(const QStringList &arguments);

// The arguments, without the program's name, that start the window with
// `options` (their port, link parameters, hex mode, log file and its times), in the fewest
// words: what is at its default is left out, so the defaults give none.
// parseCommandLine reads them back to the same options.
[[nodiscard]] QStringList startArguments(const StartOptions &options);

// The lines that show the ways to start the program.
[[nodiscard]] QString usageText();

// What `commandLine`, an action other than Start, prints, and its exit status: 0
// for help, version, the list of ports, their table and the suggested port
// (read under `systemRoot`, as control/port_list.h does), kUsageExitStatus for
// a usage error. The table asked for into a file is written there, replacing
// what the file held, and nothing is printed; when it cannot be written, the
// standard error says why, with kWriteErrorExitStatus. A usage error's line goes through printableText
// (control/printable_text.h), so an argument it echoes cannot put control
// characters on the terminal.
[[nodiscard]] CommandReply replyTo(const CommandLine &commandLine,
                                   const QString &systemRoot = QString::fromLatin1("/"));

// The line for the standard error when the standard output cannot take what the
// program prints: `reason` is the system's ("No space left on device").
[[nodiscard]] QString writeErrorMessage(const QString &reason);

// Prints `reply` to the standard output and error and returns its exit status,
// or kWriteErrorExitStatus with writeErrorMessage on the standard error when the
// standard output fails (a full device, a closed descriptor), as the usual
// command-line tools do.
// On Windows, where the program has no console of its own, the text goes to the
// standard handles its starter set, else to the starter's console, else into a
// message box (started from Explorer); a handle the starter set that then fails
// to take it is such a write error. On Linux a usage error is also shown in a
// message box when the program was started from the desktop: its standard
// error is no terminal, and a display that answers is set.
int deliver(const CommandReply &reply);

} // namespace morvanel
