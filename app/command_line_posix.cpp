// The POSIX side of app/command_line.h: the arguments are argv's bytes, read
// so that a name gives the system back the bytes it was given as
// (control/native_name.h).

#include "app/command_line.h"

#include "control/native_name.h"
#include "translations/catalogue.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvanel {

QStringList commandLineArguments(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << textOfNativeName(argv[i]);
    return arguments;
}

std::optional<QString> replaceFileContent(const QString &path, const QByteArray &bytes)
{
    // A device is never opened: opening a serial port raises its DTR, and may
    // wait for its carrier.
    const QString notAFile = translate("CommandLine", "it names a device, not a file");
    const QByteArray name = nativeName(path);
    const auto isDevice = [](const struct stat &node) {
        return S_ISCHR(node.st_mode) || S_ISBLK(node.st_mode);
    };
    struct stat node {};
    if (::stat(name.constData(), &node) == 0 && isDevice(node))
        return notAFile;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (::fstat(fd, &node) != 0 || isDevice(node)) {
        ::close(fd);
        return notAFile;
    }
    if (S_ISREG(node.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int truncateError = errno;
        ::close(fd);
        return QString::fromLocal8Bit(std::strerror(truncateError));
    }
    int writeError = 0;
    for (qsizetype done = 0; done < bytes.size() && !writeError;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0 || errno != EINTR)
            writeError = n == 0 ? EIO : errno;
    }
    if (::close(fd) != 0 && !writeError && errno != EINTR)
        writeError = errno;
    if (writeError)
        return QString::fromLocal8Bit(std::strerror(writeError));
    return std::nullopt;
}

QStringList helpOptionNames()
{
    return {QStringLiteral("h"), QStringLiteral("help")};
}

} // namespace morvanel
