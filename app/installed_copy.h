#pragma once

// Whether the running program is the copy the desktop's menu starts, and what
// the advice for a missing port then adds: the way to choose the port that
// entry opens (morvanel --choose-port). A copy unzipped or run from its build
// tree is started by no entry.

#include <QString>

namespace morvanel {

// The uninstall entry the setup program writes (under HKEY_CURRENT_USER); its
// value InstallLocation names the folder it installed into.
inline constexpr auto kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Morvanel";

// Whether folders `a` and `b` are the same folder as Windows names folders:
// case does not matter, / and \ are the same separator, and trailing
// separators are ignored. False when either is empty.
[[nodiscard]] bool sameWindowsFolder(const QString &a, const QString &b);

// On Windows, whether the folder of the running exe is the InstallLocation of
// the setup's uninstall entry; on POSIX systems, whether this is the morvanel
// found on the PATH, which the desktop entry runs. One implementation per
// platform.
[[nodiscard]] bool runsFromInstalledCopy();

// The sentence the advice for a missing port (8002) ends with when the program
// runs from an installed copy, starting with a space: the menu's "Choose the
// serial port…" and the command line's --choose-port; empty otherwise. The
// application hands it to the control's advice (setDeviceNotFoundAddition).
// One implementation per platform.
[[nodiscard]] QString choosePortAdvice();

} // namespace morvanel
