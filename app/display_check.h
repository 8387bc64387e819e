#pragma once

// Whether the program has somewhere to open its window, checked before the
// application object is made: without a display, or with one that does not
// answer, Qt's X11 and Wayland platforms abort the process with a message about
// plugins that tells a user nothing.

#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

namespace morvanel {

enum class DisplayKind {
    X11,     // named by DISPLAY: ":0", "host:10.0", "unix:1"
    Wayland, // named by WAYLAND_DISPLAY, as the path of the compositor's socket
};

// Whether the display `name` of `kind` answers (display_answers_*.cpp): an X
// server completes the connection setup for this user, as Qt's will
// (xcb_connect, with the user's authorisation), or a Wayland compositor's
// socket takes a connection. Costs one local connection, about a millisecond.
[[nodiscard]] bool displayAnswers(DisplayKind kind, const QString &name);

using DisplayProbe = std::function<bool(DisplayKind kind, const QString &name)>;

struct DisplayStatus {
    enum class State {
        Usable,      // a display answers, or the platform needs none
        NoneSet,     // neither DISPLAY nor WAYLAND_DISPLAY names one
        NoneAnswers, // the ones named do not answer
    };
    State state = State::Usable;
    // For NoneAnswers, what is wrong with each kind of display the platform
    // may use: "the X server of DISPLAY=:99 does not answer".
    QStringList reasons;
};

// How the program stands for a display, started with `arguments` in
// `environment`, asking `answers` about each display it may use. The platform
// Qt will use is the default one or each of those that a "-platform" argument
// or QT_QPA_PLATFORM names; xcb shows windows on DISPLAY's X server, wayland on
// WAYLAND_DISPLAY's compositor (a relative name is in XDG_RUNTIME_DIR), and the
// default on either. A platform that needs no display (offscreen, minimal,
// vnc, ...) counts as a usable one. On Windows and macOS always Usable.
[[nodiscard]] DisplayStatus displayStatus(const QProcessEnvironment &environment,
                                          const QStringList &arguments,
                                          const DisplayProbe &answers = displayAnswers);

// The two plain lines that say there is no display and where the program can run.
[[nodiscard]] QString noDisplayMessage();

// The plain lines that say why the window cannot open (DisplayStatus::reasons,
// through printableText: they repeat the environment's values) and what to check.
[[nodiscard]] QString displayNotAnsweringMessage(const QStringList &reasons);

// Writes what is wrong to standard error and returns false when the program,
// started with these arguments in this process's environment, has no display
// that answers.
[[nodiscard]] bool checkDisplay(int argc, char **argv);

} // namespace morvanel
