#pragma once

// The ports a setup program offers for the Start-menu entry to open: the
// machine's ports in a form other programs read, and the one to pre-select.
// Built on the port list (control/port_list.h); nothing here opens a device.

#include "control/port_list.h"
#include "window/main_window.h"
#include "window/port_chooser.h"

#include <QString>

#include <optional>
#include <vector>

namespace morvanel {

// `field` with every character outside printable ASCII escaped, so that a line
// of them is plain ASCII whatever the reader's code page: backslash as \\, tab
// as \t, line feed as \n, carriage return as \r, and every other character
// outside U+0020..U+007E as \uXXXX, one for each of its UTF-16 code units (four
// lower-case hex digits), as JSON strings write them.
// At most `limit` characters of the escaped text are given (when `limit` is not
// negative): the field is cut before the first character, or surrogate pair,
// whose escape would go beyond it, so no escape is ever cut in two.
[[nodiscard]] QString escapedPortTableField(const QString &field, qsizetype limit = -1);

// How long a port's description may be in the port table, escaped: a setup
// program reading the table line by line into strings of 1,024 characters
// (NSIS's) always gets a whole line.
inline constexpr qsizetype kPortTableDescriptionLimit = 200;

// The ports one a line, "NAME<TAB>FRIENDLY NAME<LF>", both fields escaped
// (escapedPortTableField) and never translated: NAME as the command line takes
// it (portNameForUser), FRIENDLY NAME the port's description, cut to
// kPortTableDescriptionLimit. Empty when there is no port.
[[nodiscard]] QString portTableText(const std::vector<SerialPortInfo> &ports);

// Whether `port` is a USB serial adapter or board: its description carries USB
// ids ("USB 0403:6001"), or it names the device object of one of the USB serial
// drivers (\Device\USBSER000 of Windows' own CDC driver, \Device\VCP0 of FTDI's,
// \Device\Silabser0 of Silicon Labs', \Device\ProlificSerial0 of Prolific's).
[[nodiscard]] bool isUsbSerialPort(const SerialPortInfo &port);

// The port a setup pre-selects among the machine's `ports`, as the command line
// writes it (portNameForUser): `previous`, the choice of an earlier install,
// when it is among them; else port 1 (`portOne`, its device path) when it is
// there; else the first USB serial port; else port 1, the program's default,
// also when no port is present at all.
[[nodiscard]] QString suggestedPort(const std::vector<SerialPortInfo> &ports,
                                    const QString &previous, const QString &portOne);

// What the port chooser selects at first among `ports` for the entry that
// starts the program with `current` (nothing: no entry of the user's own, or
// one that cannot be read): the entry's port, speed, line ending, flow control,
// lines and reconnection; its port matched by device or by /dev/serial/by-id
// name, and where it is not listed, or there is no entry, the port
// suggestedPort gives (`portOne` is port 1's device path).
[[nodiscard]] PortChoice initialChoice(const std::optional<StartOptions> &current,
                                       const std::vector<SerialPortInfo> &ports,
                                       const QString &portOne);

// `kept` (the entry's options, or the defaults) with the port chooser's
// `choice` of `port`: the port named by its /dev/serial/by-id name when it has
// one, port 1 as no name at all; the speed in place of the settings' baud,
// their parity, data and stop bits kept; the line ending, flow control, lines
// and reconnection. The rest (hex, the log file) is kept as it is.
[[nodiscard]] StartOptions withChoice(StartOptions kept, const SerialPortInfo &port,
                                      const PortChoice &choice, const QString &portOne);

} // namespace morvanel
