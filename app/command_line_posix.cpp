// The POSIX side of app/command_line.h: the arguments are argv's, in the
// locale's encoding.

#include "app/command_line.h"

namespace morvanel {

QStringList commandLineArguments(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

QStringList helpOptionNames()
{
    return {QStringLiteral("h"), QStringLiteral("help")};
}

} // namespace morvanel
