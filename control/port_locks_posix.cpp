#include "control/port_locks.h"

#include "control/lock_file.h"
#include "control/native_name.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvanel {

namespace {

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

std::optional<QByteArray> readSmallRegularFile(const QByteArray &path, int *readError)
{
    const auto failed = [readError](int error) {
        if (readError)
            *readError = error;
        return std::nullopt;
    };
    struct stat node {};
    if (::lstat(path.constData(), &node) != 0 || !S_ISREG(node.st_mode))
        return std::nullopt;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Gone, or replaced by a symbolic link, since it was looked at.
        if (errno == ENOENT || errno == ELOOP)
            return std::nullopt;
        return failed(errno);
    }
    std::optional<QByteArray> content;
    int error = 0;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size <= kLockFileLimit) {
        QByteArray bytes(kLockFileLimit + 1, Qt::Uninitialized);
        qsizetype size = 0;
        ssize_t n = 0;
        while (size < bytes.size()) {
            n = ::read(fd, bytes.data() + size, bytes.size() - size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            if (n <= 0)
                break;
            size += n;
        }
        if (n == 0 && size <= kLockFileLimit) {
            bytes.truncate(size);
            content = bytes;
        }
    }
    ::close(fd);
    if (error)
        return failed(error);
    return content;
}

std::vector<QByteArray> lockDirectories(const QString &systemRoot)
{
    std::vector<QByteArray> directories;
    for (const char *folder : {"run/lock", "var/lock"}) {
        const QByteArray path = QFile::encodeName(QDir(systemRoot).filePath(QLatin1String(folder)));
        char resolved[PATH_MAX];
        struct stat node {};
        if (!::realpath(path.constData(), resolved) || ::stat(resolved, &node) != 0
            || !S_ISDIR(node.st_mode))
            continue;
        const QByteArray directory(resolved);
        if (std::find(directories.begin(), directories.end(), directory) == directories.end())
            directories.push_back(directory);
    }
    return directories;
}

QStringList serialLinksTo(dev_t device, const QString &systemRoot)
{
    QStringList links;
    for (const QLatin1String kind : {QLatin1String("by-id"), QLatin1String("by-path")}) {
        const QString machineFolder = QLatin1String("/dev/serial/") + kind;
        const QDir folder(QDir(systemRoot).filePath(machineFolder.mid(1)));
        for (const QString &name : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Name)) {
            const QByteArray link = QFile::encodeName(folder.filePath(name));
            struct stat node {};
            if (::lstat(link.constData(), &node) != 0 || !S_ISLNK(node.st_mode)
                || ::stat(link.constData(), &node) != 0)
                continue;
            if (S_ISCHR(node.st_mode) && node.st_rdev == device)
                links.append(machineFolder + u'/' + name);
        }
    }
    return links;
}

PortLocks::PortLocks()
{
    m_next = s_first;
    if (s_first)
        s_first->m_previous = this;
    s_first = this;
}

PortLocks::~PortLocks()
{
    release();
    if (m_previous)
        m_previous->m_next = m_next;
    else
        s_first = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
}

std::optional<HeldLock> PortLocks::take(const QStringList &names,
                                        const std::vector<QByteArray> &directories)
{
    release();
    std::optional<HeldLock> held;
    for (const QString &name : names) {
        for (const QByteArray &directory : directories) {
            const QByteArray path = directory + "/LCK.." + nativeName(name);
            if (takeOne(path, held) == Outcome::Held && held->pid > 0) {
                release();
                return held;
            }
        }
    }
    if (held)
        release();
    return held;
}

PortLocks::Outcome PortLocks::takeOne(const QByteArray &path, std::optional<HeldLock> &held)
{
    const pid_t self = ::getpid();
    // A stale lock that another program removes and takes meanwhile is looked at again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd >= 0) {
            struct stat written {};
            // Readable by every user whatever the umask: a lock others cannot read
            // keeps them off as a live one would, with a worse message.
            const bool done = ::fchmod(fd, 0644) == 0 && writeAll(fd, lockFileContent(self))
                && ::fstat(fd, &written) == 0;
            ::close(fd);
            if (!done) {
                ::unlink(path.constData());
                return Outcome::Skipped;
            }
            m_taken.push_back({path.toStdString(), written.st_dev, written.st_ino});
            return Outcome::Taken;
        }
        // A folder this process may not write can still hold another's lock.
        const bool mayCreate = errno == EEXIST;
        struct stat found {};
        if (::lstat(path.constData(), &found) != 0) {
            if (errno == ENOENT && mayCreate)
                continue;
            return Outcome::Skipped;
        }
        int readError = 0;
        const auto content = readSmallRegularFile(path, &readError);
        if (readError) {
            if (!held)
                held = HeldLock{textOfNativeName(path), 0, readError};
            return Outcome::Held;
        }
        if (content && content->isEmpty()) {
            // Created, its pid not written yet: another program is taking the port.
            if (!held)
                held = HeldLock{textOfNativeName(path), 0, 0};
            return Outcome::Held;
        }
        const auto pid = content ? pid_t(lockFilePid(*content)) : 0;
        if (pid == 0)
            return Outcome::Skipped; // no lock file: not ours to remove
        if (pid == self) {
            if (heldInThisProcess(path))
                return Outcome::Skipped;
            m_taken.push_back({path.toStdString(), found.st_dev, found.st_ino});
            return Outcome::Taken;
        }
        if (::kill(pid, 0) == 0 || errno != ESRCH) {
            held = HeldLock{textOfNativeName(path), pid, 0};
            return Outcome::Held;
        }
        if (!mayCreate)
            return Outcome::Skipped;
        struct stat now {};
        if (::lstat(path.constData(), &now) == 0 && !sameFile(now, found))
            continue;
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            return Outcome::Skipped; // another user's, in a sticky folder
    }
    return Outcome::Skipped;
}

bool PortLocks::heldInThisProcess(const QByteArray &path)
{
    for (const PortLocks *locks = s_first; locks; locks = locks->m_next) {
        for (const Taken &taken : locks->m_taken) {
            if (taken.path == path.constData())
                return true;
        }
    }
    return false;
}

void PortLocks::release() noexcept
{
    const pid_t self = ::getpid();
    for (const Taken &taken : m_taken) {
        const int fd = ::open(taken.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char content[kLockFileLimit + 1];
        ssize_t size = 0;
        struct stat opened {};
        const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == taken.device
            && opened.st_ino == taken.inode;
        if (same) {
            ssize_t n = 0;
            while (size < ssize_t(sizeof content)
                   && ((n = ::read(fd, content + size, sizeof content - size)) > 0
                       || (n < 0 && errno == EINTR)))
                size += n > 0 ? n : 0;
        }
        ::close(fd);
        struct stat now {};
        if (same && lockFilePid(QByteArrayView(content, size)) == self
            && ::lstat(taken.path.c_str(), &now) == 0 && sameFile(now, opened))
            ::unlink(taken.path.c_str());
    }
    m_taken.clear();
}

} // namespace morvanel
