#include "control/capture_file.h"

#include "control/native_name.h"
#include "translations/catalogue.h"

#include <utility>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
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
    bool locked = false;  // this process holds its flock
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

namespace {

// Whether `name` still refers to the file open on `fd`.
bool nameRefersTo(const QByteArray &name, int fd)
{
    struct stat named {};
    struct stat opened {};
    return ::stat(name.constData(), &named) == 0 && ::fstat(fd, &opened) == 0
        && sameFile(named, opened);
}

} // namespace

std::unique_ptr<CaptureFile> CaptureFile::open(const QString &path, const QString &portPath,
                                               QString &problem)
{
    const QByteArray name = nativeName(path);
    // Non-blocking, so that a FIFO put in the file's place since cannot hold the
    // program up; it is refused below.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    // Another run may remove the file it made between this open and the lock
    // (CaptureFile::close): the name then refers to another file, or none, and
    // is opened again.
    constexpr int kAttempts = 8;
    for (int attempt = 1;; ++attempt) {
        struct stat node {};
        if (::stat(name.constData(), &node) == 0) {
            struct stat port {};
            if (::stat(nativeName(portPath).constData(), &port) == 0 && sameFile(node, port)) {
                problem = refused(path, translate("CaptureFile", "the serial port itself"));
                return nullptr;
            }
            if (!S_ISREG(node.st_mode)) {
                problem = refused(path, kindOf(node.st_mode));
                return nullptr;
            }
        }

        auto platform = std::make_unique<Platform>();
        platform->fd = ::open(name.constData(), kFlags | O_CREAT | O_EXCL, 0666);
        platform->created = platform->fd >= 0;
        if (platform->fd < 0 && errno == EEXIST)
            platform->fd = ::open(name.constData(), kFlags);
        if (platform->fd < 0) {
            if (errno == ENOENT && attempt < kAttempts)
                continue; // removed between the two opens
            problem = notOpenable(path, systemMessage(errno));
            return nullptr;
        }
        struct stat opened {};
        if (::fstat(platform->fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            problem = refused(path, kindOf(opened.st_mode));
            ::close(platform->fd);
            return nullptr;
        }
        // A file system without flock (some network ones) gives another error:
        // the file is then written unlocked, and never removed.
        bool held = false; // by another process
        if (::flock(platform->fd, LOCK_EX | LOCK_NB) == 0)
            platform->locked = true;
        else
            held = errno == EWOULDBLOCK;
        const bool current = nameRefersTo(name, platform->fd);
        if (!current || held) {
            ::close(platform->fd);
            if (!current && attempt < kAttempts)
                continue;
            problem = beingWritten(path);
            return nullptr;
        }
        // A file size limit then shows as EFBIG from write(), which is reported.
        std::signal(SIGXFSZ, SIG_IGN);
        return std::unique_ptr<CaptureFile>(new CaptureFile(path, std::move(platform)));
    }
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
    // Removed only while this process holds the file and the name still
    // refers to it: another run may be writing a file of that name by now.
    struct stat node {};
    const QByteArray name = nativeName(m_path);
    if (removeIfCreatedEmpty && p.created && p.locked && ::fstat(p.fd, &node) == 0
        && node.st_size == 0 && nameRefersTo(name, p.fd))
        ::unlink(name.constData());
    ::close(p.fd);
    p.fd = -1;
}

} // namespace morvanel
