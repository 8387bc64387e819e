#include "app/command_line.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace morvanel {

namespace {

// Writes all of `bytes` to `stream` and flushes it; the errno of the first
// failure, else 0.
int writeAll(std::FILE *stream, const QByteArray &bytes)
{
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) != size_t(bytes.size())
        || std::fflush(stream) != 0 || std::ferror(stream))
        return errno != 0 ? errno : EIO;
    return 0;
}

} // namespace

int deliver(const CommandReply &reply)
{
    const int outputError = writeAll(stdout, reply.standardOutput.toLocal8Bit());
    (void)writeAll(stderr, reply.standardError.toLocal8Bit());
    if (outputError == 0)
        return reply.exitStatus;
    (void)writeAll(stderr, writeErrorMessage(QString::fromLocal8Bit(std::strerror(outputError)))
                               .toLocal8Bit());
    return kWriteErrorExitStatus;
}

} // namespace morvanel
