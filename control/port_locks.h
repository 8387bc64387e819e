#pragma once

// The UUCP lock files by which serial programs claim a port: looked for under
// every name another program may have used for the port (lockFileNames()), and
// written under each of them while this process holds the port.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace morvanel {

// The content of the file at `path` when it is a regular file of at most
// kLockFileLimit bytes, else nothing. Anyone may create files in /run/lock, so
// nothing else there is opened for reading or followed: a FIFO, a device, a socket,
// a directory or a symbolic link neither blocks the program nor counts. A regular
// file that is there but cannot be opened or read gives nothing too, with the
// reason (an errno value) in `readError` when given.
[[nodiscard]] std::optional<QByteArray> readSmallRegularFile(const QByteArray &path,
                                                             int *readError = nullptr);

// A lock file that keeps this process off a port.
struct HeldLock {
    QString path;      // the lock file
    pid_t pid = 0;     // its live holder; 0 when the file cannot be read or is empty
    int readError = 0; // why it cannot be read (an errno value); 0 when it is empty
};

// The folders lock files are kept in on the machine whose file system starts at
// `systemRoot` (its run/lock and var/lock), each once after resolving symbolic
// links (var/lock usually leads to run/lock); only those that exist.
[[nodiscard]] std::vector<QByteArray> lockDirectories(const QString &systemRoot);

// The links in `systemRoot`'s dev/serial/by-id and dev/serial/by-path that lead to
// the character device `device` (its st_rdev), as the machine names them
// (/dev/serial/by-id/NAME), in name order.
[[nodiscard]] QStringList serialLinksTo(dev_t device, const QString &systemRoot);

// The lock files one open port holds. release() makes only system calls, so that
// it may run from an exit handler.
class PortLocks {
public:
    PortLocks();
    ~PortLocks(); // releases
    PortLocks(const PortLocks &) = delete;
    PortLocks &operator=(const PortLocks &) = delete;

    // Takes the lock files for `names` (lockFileNames()) in each of `directories`:
    // each created anew and exclusively, holding this process's pid
    // (lockFileContent()). A lock file whose holder is no longer alive is removed
    // and taken over; one that names this process while no other port of this
    // process holds it is left over from an earlier process of the same pid and is
    // taken over as it is. A name that cannot be taken (a folder that may not be
    // written, another user's stale lock in a sticky folder, something there that
    // is no lock file) is gone on without. An empty lock file keeps the port, as
    // other programs' locks are empty until their pid is written. Returns the lock
    // that keeps the port, one naming a live process or else one that cannot be
    // read or is empty, and then holds nothing.
    [[nodiscard]] std::optional<HeldLock> take(const QStringList &names,
                                               const std::vector<QByteArray> &directories);

    // Removes every lock file taken that still holds this process's pid and is the
    // file that was written. Only system calls.
    void release() noexcept;

private:
    struct Taken {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    enum class Outcome { Taken, Skipped, Held };
    [[nodiscard]] Outcome takeOne(const QByteArray &path, std::optional<HeldLock> &held);
    [[nodiscard]] static bool heldInThisProcess(const QByteArray &path);

    std::vector<Taken> m_taken;
    // Every PortLocks of this process, to tell this process's own locks from
    // those an earlier process of the same pid left.
    static inline PortLocks *s_first = nullptr;
    PortLocks *m_next = nullptr;
    PortLocks *m_previous = nullptr;
};

} // namespace morvanel
