#include "app/display_check.h"

#include "translations/catalogue.h"

#include <QtGlobal>

#include <cstdio>

namespace morvanel {

namespace {

bool showsOnDisplay(QStringView platform)
{
    const QStringView name = platform.left(platform.indexOf(u':')).trimmed(); // "xcb:option=value"
    return name == u"xcb" || name.startsWith(u"wayland");
}

// The platform names Qt will try: a "-platform" argument's, else QT_QPA_PLATFORM's
// ("wayland;xcb" tries both), else none (the default).
QStringList requestedPlatforms(const QProcessEnvironment &environment, const QStringList &arguments)
{
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == u"-platform" || arguments[i] == u"--platform")
            return arguments[i + 1].split(u';', Qt::SkipEmptyParts);
    }
    return environment.value(QStringLiteral("QT_QPA_PLATFORM")).split(u';', Qt::SkipEmptyParts);
}

} // namespace

bool hasDisplay(const QProcessEnvironment &environment, const QStringList &arguments)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Q_UNUSED(environment);
    Q_UNUSED(arguments);
    return true;
#else
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return true;
    const QStringList platforms = requestedPlatforms(environment, arguments);
    for (const QString &platform : platforms) {
        if (!showsOnDisplay(platform))
            return true;
    }
    return false;
#endif
}

QString noDisplayMessage()
{
    return translate("DisplayCheck", "Morvanel needs a display, and none is set (DISPLAY and "
                                     "WAYLAND_DISPLAY are empty).\n"
                                     "Run it in a graphical session, over 'ssh -X', or under "
                                     "xvfb-run.\n");
}

bool checkDisplay(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (hasDisplay(QProcessEnvironment::systemEnvironment(), arguments))
        return true;
    std::fputs(noDisplayMessage().toLocal8Bit().constData(), stderr);
    return false;
}

} // namespace morvanel
