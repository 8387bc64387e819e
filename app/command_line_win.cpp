// The Windows side of app/command_line.h: the arguments come from the UTF-16
// command line, split as the C runtime splits it, so every character survives
// whatever the ANSI code page is.

#include "app/command_line.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

namespace morvanel {

QStringList commandLineArguments(int argc, char **argv)
{
    int count = 0;
    if (wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        QStringList arguments;
        arguments.reserve(count);
        for (int i = 0; i < count; ++i)
            arguments << QString::fromWCharArray(wide[i]);
        ::LocalFree(wide);
        if (!arguments.isEmpty())
            return arguments;
    }
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QStringList helpOptionNames()
{
    return {QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help")};
}

} // namespace morvanel
