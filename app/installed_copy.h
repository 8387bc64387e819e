#pragma once

// Whether the running program is a copy its Windows setup program installed,
// and what the advice for a missing port then adds: the setup can be run again
// to point the Start-menu entry at another port. A copy unzipped, built or
// installed by a Linux package has no setup to run again.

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
// the setup's uninstall entry; never on POSIX systems. One implementation per
// platform.
[[nodiscard]] bool runsFromInstalledCopy();

// The sentence the advice for a missing port (8002) ends with when the program
// runs from an installed copy, starting with a space; empty otherwise. The
// application hands it to the control's advice (setDeviceNotFoundAddition).
[[nodiscard]] QString runSetupAgainAdvice();

} // namespace morvanel
