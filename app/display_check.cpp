/*
 * Finds out whether a window can be opened, and says why on the standard error if not.
 * checkDisplay gathers the arguments and the environment, displayStatus works out which display
 * systems Qt would try and probes them, and the two message functions word its result.
 * displayStatus reaches the displays only through the probe it is given, so its decisions can be
 * exercised without a display.
 */
#include "app/display_check.h"

#include "control/printable_text.h"

#include <QDir>
#include <QtGlobal>

#include <cstdio>

namespace morvanel {

namespace {

QStringView platformName(QStringView platform)
{
    // Without a colon indexOf gives -1, and left() with a negative length returns the whole view,
    // so plain "xcb" works too.
    return platform.left(platform.indexOf(u':')).trimmed(); // "xcb:option=value"
}

[[maybe_unused]] bool isX11(QStringView platform)
{
    return platformName(platform) == u"xcb";
}

[[maybe_unused]] bool isWayland(QStringView platform)
{
    // A prefix match, so that variants such as "wayland-egl" count as well.
    return platformName(platform).startsWith(u"wayland");
}

// The platform names Qt will try: a "-platform" argument's, else QT_QPA_PLATFORM's
// ("wayland;xcb" tries both), else none (the default).
[[maybe_unused]] QStringList requestedPlatforms(const QProcessEnvironment &environment, const QStringList &arguments)
{
    // The bound i + 1 leaves out a last "-platform" that has no value; the environment variable
    // then decides.
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == u"-platform" || arguments[i] == u"--platform")
            return arguments[i + 1].split(u';', Qt::SkipEmptyParts);
    }
    return environment.value(QStringLiteral("QT_QPA_PLATFORM")).split(u';', Qt::SkipEmptyParts);
}

} // namespace

DisplayStatus displayStatus(const QProcessEnvironment &environment, const QStringList &arguments,
                            const DisplayProbe &answers)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Q_UNUSED(environment);
    Q_UNUSED(arguments);
    Q_UNUSED(answers);
    return {};
#else
    const QStringList platforms = requestedPlatforms(environment, arguments);
    // With no platform named, both are candidates. "wayland;xcb" also sets both, and "xcb" alone
    // rules Wayland out.
    bool x11 = platforms.isEmpty();
    bool wayland = platforms.isEmpty();
    for (const QString &platform : platforms) {
        if (isX11(platform))
            x11 = true;
        else if (isWayland(platform))
            wayland = true;
        else
            return {}; // Qt falls back to it if no display answers
    }

    const QString x11Display = environment.value(QStringLiteral("DISPLAY"));
    const QString waylandDisplay = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    // Looks at both variables whatever platform was asked for. With only Wayland requested,
    // DISPLAY set and WAYLAND_DISPLAY empty, control goes on and the reason below names the
    // mismatch.
    if (x11Display.isEmpty() && waylandDisplay.isEmpty())
        return {DisplayStatus::State::NoneSet, {}};

    DisplayStatus status{DisplayStatus::State::NoneAnswers, {}};
    if (wayland && !waylandDisplay.isEmpty()) {
        // A relative name is a socket in the runtime directory: "wayland-0" under /run/user/1000
        // becomes /run/user/1000/wayland-0.
        const QString socket = QDir::isAbsolutePath(waylandDisplay)
            ? waylandDisplay
            : environment.value(QStringLiteral("XDG_RUNTIME_DIR")) + u'/' + waylandDisplay;
        // One display that answers is enough, so the X server is not probed after this.
        if (answers(DisplayKind::Wayland, socket))
            return {};
        status.reasons << QStringLiteral("the Wayland compositor at %1 (WAYLAND_DISPLAY) does not "
                                         "answer").arg(socket);
    } else if (wayland && !x11) {
        status.reasons << QStringLiteral("only Wayland is asked for, and WAYLAND_DISPLAY is empty");
    }
    if (x11 && !x11Display.isEmpty()) {
        if (answers(DisplayKind::X11, x11Display))
            return {};
        status.reasons << QStringLiteral("the X server of DISPLAY=%1 does not answer").arg(x11Display);
    } else if (x11 && !wayland) {
        status.reasons << QStringLiteral("only X11 is asked for, and DISPLAY is empty");
    }
    // At least one reason is present here: one variable is set, so with both platforms wanted a
    // probe has failed, and with a single one either its probe failed or its variable is empty.
    return status;
#endif
}

QString noDisplayMessage()
{
    return QStringLiteral(
        "Morvanel needs a display, and none is set (DISPLAY and WAYLAND_DISPLAY are empty).\n"
        "Run it in a graphical session, over 'ssh -X', or under xvfb-run.\n");
}

QString displayNotAnsweringMessage(const QStringList &reasons)
{
    // The reasons quote environment variables, so they pass through printableText before they
    // reach the terminal.
    return QStringLiteral("Morvanel cannot open its window: %1.\n"
                          "Check that the display is running and that you may use it (xhost, "
                          "XAUTHORITY), or run Morvanel under xvfb-run.\n")
        .arg(printableText(reasons.join(QLatin1String("; "))));
}

// Belongs before the QApplication is constructed: Qt ends the process itself when it cannot
// connect to a display, and it removes "-platform" from argv.
bool checkDisplay(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const DisplayStatus status = displayStatus(QProcessEnvironment::systemEnvironment(), arguments);
    switch (status.state) {
    case DisplayStatus::State::Usable:
        return true;
    case DisplayStatus::State::NoneSet:
        std::fputs(noDisplayMessage().toLocal8Bit().constData(), stderr);
        return false;
    case DisplayStatus::State::NoneAnswers:
        std::fputs(displayNotAnsweringMessage(status.reasons).toLocal8Bit().constData(), stderr);
        return false;
    }
    // Reached only by a state outside the enumerators, which counts as no display.
    return false;
}

} // namespace morvanel
