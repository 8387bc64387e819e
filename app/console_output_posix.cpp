#include "app/command_line.h"

#include <cstdio>

namespace morvanel {

int deliver(const CommandReply &reply)
{
    const QByteArray out = reply.standardOutput.toLocal8Bit();
    const QByteArray err = reply.standardError.toLocal8Bit();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
    std::fflush(stdout);
    return reply.exitStatus;
}

} // namespace morvanel
