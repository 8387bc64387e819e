#pragma once

// Where the desktop starts Morvanel from, and the port choice saved there by
// `morvanel --choose-port`: on Linux the per-user desktop entry
// (app/desktop_entry.h), on Windows the Start-menu shortcut that the setup
// program made, and the setup's uninstall entry, whose values a reinstall
// offers again. One implementation per platform.

#include "window/main_window.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace morvanel {

// The arguments (without the program) that the entry starts the program with;
// nothing when there is no entry of the user's own or it cannot be read.
[[nodiscard]] std::optional<QStringList> launchEntryArguments();

// Makes the entry start the program with `options` (app/command_line.h's
// startArguments). Only for a copy the entry starts (runsFromInstalledCopy).
// Returns why it could not, naming the file or key; empty when it could.
[[nodiscard]] QString saveLaunchEntry(const StartOptions &options);

// What "Open" does, said in the dialog: for a copy the entry starts, that the
// choice is saved there; for any other, that the window only opens.
[[nodiscard]] QString launchEntryNote(bool startsThisCopy);

} // namespace morvanel
