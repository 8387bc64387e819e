#include "control/capture_file.h"

#include "translations/catalogue.h"

#include <QFile>

#include <utility>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvanel {

namespace {

QString systemMessage(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

// What a file system object that is no regular file is, as a refusal names it.
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return translate("CaptureFile", "a directory");
    if (S_ISFIFO(mode))
        return translate("CaptureFile", "a named pipe (FIFO)");
    if (S_ISSOCK(mode))
        return translate("CaptureFile", "a socket");
    return translate("CaptureFile", "a device");
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

struct CaptureFile::Platform {
    int fd = -1;
    bool created = false; // open() made the file
};

CaptureFile::CaptureFile(QString path, std::unique_ptr<Platform> platform)
    : m_path(std::move(path))
    , m_platform(std::move(platform))
{
}

CaptureFile::~CaptureFile()
{
    close();
}

std::unique_ptr<CaptureFile> CaptureFile::open(const QString &path, const QString &portPath,
                                               QString &problem)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat node {};
    if (::stat(nativePath.constData(), &node) == 0) {
        struct stat port {};
        if (::stat(QFile::encodeName(portPath).constData(), &port) == 0 && sameFile(node, port)) {
            problem = refused(path, translate("CaptureFile", "the serial port itself"));
            return nullptr;
        }
        if (!S_ISREG(node.st_mode)) {
            problem = refused(path, kindOf(node.st_mode));
            return nullptr;
        }
    }

    // Non-blocking, so that a FIFO put in the file's place since cannot hold the
    // program up; it is refused below.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    auto platform = std::make_unique<Platform>();
    platform->fd = ::open(nativePath.constData(), kFlags | O_CREAT | O_EXCL, 0666);
    platform->created = platform->fd >= 0;
    if (platform->fd < 0 && errno == EEXIST)
        platform->fd = ::open(nativePath.constData(), kFlags);
    if (platform->fd < 0) {
        problem = notOpenable(path, systemMessage(errno));
        return nullptr;
    }
    struct stat opened {};
    if (::fstat(platform->fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        problem = refused(path, kindOf(opened.st_mode));
        ::close(platform->fd);
        return nullptr;
    }
    // A file size limit then shows as EFBIG from write(), which is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    return std::unique_ptr<CaptureFile>(new CaptureFile(path, std::move(platform)));
}

void CaptureFile::capture(const char *data, qsizetype size)
{
    Platform &p = *m_platform;
    while (size > 0 && p.fd >= 0) {
        const ssize_t n = ::write(p.fd, data, size_t(size));
        if (n > 0) {
            data += n;
            size -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const int writeError = n < 0 ? errno : ENOSPC;
        switch (writeError) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            raiseWriteFailure(WriteFailure::Full, systemMessage(writeError));
        case EACCES:
        case EPERM:
        case EROFS:
            raiseWriteFailure(WriteFailure::NotAllowed, systemMessage(writeError));
        default:
            raiseWriteFailure(WriteFailure::Other, systemMessage(writeError));
        }
    }
}

void CaptureFile::close(bool removeIfCreatedEmpty)
{
    Platform &p = *m_platform;
    if (p.fd < 0)
        return;
    struct stat node {};
    const bool unused = removeIfCreatedEmpty && p.created && ::fstat(p.fd, &node) == 0
        && node.st_size == 0;
    ::close(p.fd);
    p.fd = -1;
    if (unused)
        ::unlink(QFile::encodeName(m_path).constData());
}

} // namespace morvanel
