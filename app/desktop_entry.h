#pragma once

// The desktop's entry for Morvanel, the Desktop Entry file the desktop's menu
// starts it from, as text: how its Exec line holds a command, and the per-user
// entry that `morvanel --choose-port` writes over the installed one. Nothing
// here touches a file but saveDesktopEntry.

#include <QString>
#include <QStringList>

#include <optional>

namespace morvanel {

// The entry's file name, the installed entry's own id: a per-user entry of that
// name hides the installed one in the desktop's menu.
inline constexpr auto kDesktopEntryName = "org.morvanel.Morvanel.desktop";

// The key that marks a per-user entry as written by the program: one without it
// was written by someone else (a menu editor), and only its Exec is changed.
inline constexpr auto kChoiceMarkerKey = "X-Morvanel-Port-Choice";

// The Exec value that runs `command` (the program first, then its arguments),
// quoted as desktops read it: an argument holding a space or a character the
// shell treats specially in double quotes, with ", `, $ and \ escaped there,
// every % doubled, and the value's own escapes (\\, \n, \t, \r) on top.
[[nodiscard]] QString execValue(const QStringList &command);

// The command the Exec value `value` runs, read as execValue writes it. The
// field codes that stand for files or URLs (%f %F %u %U) give nothing, as when
// the entry is started from the menu. Nothing for a value that cannot be read:
// an unclosed quote, another field code, no program.
[[nodiscard]] std::optional<QStringList> execCommand(const QString &value);

// The Exec value of `entry`'s [Desktop Entry] group, or nothing.
[[nodiscard]] std::optional<QString> mainExecValue(const QString &entry);

// `entry` with its [Desktop Entry] group's Exec set to `value` (added at the
// group's end when it has none); every other line as it was.
[[nodiscard]] QString withMainExec(const QString &entry, const QString &value);

// Whether `entry`'s [Desktop Entry] group has kChoiceMarkerKey.
[[nodiscard]] bool hasChoiceMarker(const QString &entry);

// The installed entry, as the program carries it (resources/).
[[nodiscard]] QString installedDesktopEntry();

// The per-user entry that starts the program with `arguments`: the installed
// entry, its actions included, with the marker and an Exec running
// `morvanel ARGUMENTS`.
[[nodiscard]] QString chosenDesktopEntry(const QStringList &arguments);

// The folder that per-user entries go in: $XDG_DATA_HOME/applications, or
// ~/.local/share/applications when XDG_DATA_HOME is unset or not absolute.
[[nodiscard]] QString userApplicationsFolder();

// The arguments (without the program) that the per-user entry in `folder`
// starts the program with; nothing when there is no such entry, or its Exec
// cannot be read.
[[nodiscard]] std::optional<QStringList> desktopEntryArguments(const QString &folder);

// Makes the per-user entry in `folder` start the program with `arguments`:
// an entry without the marker gets only its Exec changed and is never
// removed; otherwise the entry is chosenDesktopEntry's, written to a temporary
// file renamed over the old one, or, for no arguments at all (port 1 at 9600
// with every option at its default, which the installed entry starts), removed.
// Returns why it could not, naming the file; empty when it could.
[[nodiscard]] QString saveDesktopEntry(const QString &folder, const QStringList &arguments);

} // namespace morvanel
