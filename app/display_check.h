#pragma once

// Whether the program has somewhere to open its window, checked before the
// application object is made: without a display Qt's X11 and Wayland platforms
// abort the process with a message about plugins that tells a user nothing.

#include <QProcessEnvironment>
#include <QStringList>

namespace morvanel {

// False when the platform Qt will use shows windows on a display (X11 or
// Wayland: the default one, or each of those that a "-platform" argument or
// QT_QPA_PLATFORM names) and neither DISPLAY nor WAYLAND_DISPLAY names one. A
// platform that needs no display (offscreen, minimal, vnc, ...) counts as having
// one. On Windows and macOS always true.
[[nodiscard]] bool hasDisplay(const QProcessEnvironment &environment, const QStringList &arguments);

// The two plain lines that say there is no display and where the program can run.
[[nodiscard]] QString noDisplayMessage();

// Writes noDisplayMessage() to standard error and returns false when the program,
// started with these arguments in this process's environment, has no display.
[[nodiscard]] bool checkDisplay(int argc, char **argv);

} // namespace morvanel
