#pragma once

// The serial ports of this machine, as the system describes them, and the advice
// built from them when a port cannot be opened. Everything here only reads what
// the system publishes about its devices (on Linux sysfs and /dev/serial); no
// device is opened. One implementation of the system's side per platform.

#include <QString>

#include <vector>

namespace morvanel {

struct SerialPortInfo {
    QString devicePath;  // what to open: "/dev/ttyUSB0"
    QString stableName;  // survives re-plugging, "/dev/serial/by-id/usb-…"; may be empty
    QString product;     // what it is, in short: "FT232R USB UART", "16550A UART"
    QString description; // what it is, in full: "FTDI FT232R USB UART (USB 0403:6001)"

    friend bool operator==(const SerialPortInfo &, const SerialPortInfo &) = default;
};

// The directory that stands for the system's root when reading about its ports.
inline constexpr auto kSystemRoot = "/";

// The serial ports of this machine in natural order of their device names
// (ttyS2 before ttyS10). Built-in UART nodes with no UART behind them are left
// out, as is anything the system has no device node for. `root` stands for "/"
// (tests hand in a tree of their own). Never fails: what cannot be read is left out.
[[nodiscard]] std::vector<SerialPortInfo>
listSerialPorts(const QString &root = QString::fromLatin1(kSystemRoot));

// The ports one a line, "DEVICE  DESCRIPTION[  STABLE-NAME]" (DEVICE as the user
// writes it on the command line: portNameForUser), each line ending in
// a line feed; a single line saying so when there are none. What the system and
// the devices gave goes through printableText (control/printable_text.h), so no
// device string can reach the terminal raw, on any platform.
[[nodiscard]] QString portListText(const std::vector<SerialPortInfo> &ports);

// One port as portListText describes it, without the line feed.
[[nodiscard]] QString portListLine(const SerialPortInfo &port);

// What the user can do when opening `devicePath` failed with error `number`, as
// sentences to append to the failure's description (starting with a space), or
// empty where there is nothing to add: for 8002 the ports of this machine with an
// example command line (their names and products through printableText), for 70 the group to join. `root` as for listSerialPorts.
[[nodiscard]] QString openFailureAdvice(int number, const QString &devicePath,
                                        const QString &root = QString::fromLatin1(kSystemRoot));

// What the program adds to the advice for 8002, asked for each time that advice
// is made: a sentence, or empty. The advice ends with an example command, so the
// sentence follows on a line of its own (any space it starts with dropped). None until the program
// sets one (it does once as it starts); null sets none again.
using DeviceNotFoundAddition = QString (*)();
void setDeviceNotFoundAddition(DeviceNotFoundAddition addition);

// The system's side, one implementation per platform:

// The device path a command line's port name means, for names that are not
// port numbers: the name itself on POSIX systems, where a path is just a path.
[[nodiscard]] QString devicePathForPortName(const QString &name);

// What to look for when the device at `devicePath` goes away, to find the same
// device again: on Linux the path itself when it is a symbolic link (what the port
// was opened through, such as a /dev/serial/by-id link), else the by-id link that
// points to that device now, else the path itself; on Windows the port's name.
// `root` as for listSerialPorts.
[[nodiscard]] QString watchedDevicePath(const QString &devicePath, const QString &root);

// Advice for a device this user may not open: who may, and how to become one of
// them. Reads only the device's ownership; empty where nothing can be said.
[[nodiscard]] QString permissionAdvice(const QString &devicePath);

// The serial ports the system knows of, in any order (listSerialPorts sorts them).
[[nodiscard]] std::vector<SerialPortInfo> systemSerialPorts(const QString &root);

// How the user starts the program from a command line: "morvanel" on POSIX
// systems, "Morvanel.exe" on Windows.
[[nodiscard]] QString programCommand();

// A device path as the user writes it on the command line: the path itself on
// POSIX systems, "COM3" for \\.\COM3 on Windows.
[[nodiscard]] QString portNameForUser(const QString &devicePath);

// A port name to show in examples: "/dev/ttyUSB0" on POSIX systems, "COM3" on
// Windows.
[[nodiscard]] QString examplePortName();

// What a PORT that is not a number is called: "device path" on POSIX systems,
// "port name" on Windows.
[[nodiscard]] QString portNameKind();

// What PORT on the command line may be, for the help: a port number 1 to
// `highest` and what port N is, or a name.
[[nodiscard]] QString portArgumentHelp(int highest);

// The advice for 8002 when the machine has no serial port at all, as a sentence
// starting with a space.
[[nodiscard]] QString noPortAdvice();

} // namespace morvanel
