#pragma once

// What a UUCP lock file says and is named: the lock files that serial programs
// leave in /run/lock (LCK..ttyS0 for /dev/ttyS0) to claim a port, read as text,
// and the one this program writes.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace morvanel {

// A lock file longer than this is not one any serial program writes; its content
// does not count.
inline constexpr qsizetype kLockFileLimit = 256;

// The pid of the process that a lock file's `content` names as the port's holder,
// or 0 when the content is not a lock file's. Accepted forms:
//  - the pid in decimal ASCII, possibly padded with spaces (to ten characters),
//    followed by the end, a line end, or a space or tab and then anything (the
//    holder's program and user names, on that line or on later ones);
//  - exactly four bytes holding the pid as a binary int in the machine's byte
//    order, as old programs write it.
// A pid of 0, a negative one or one beyond the largest pid_t is no pid.
[[nodiscard]] qint64 lockFilePid(QByteArrayView content);

// The names (NAME in LCK..NAME) under which other serial programs may have locked
// the device that `path` names and that resolves to `resolvedPath` (the same path
// when there is nothing to resolve), and which `links` (the machine's
// /dev/serial/by-id/ and /dev/serial/by-path/ links to the same device, as paths
// below /dev) also name. Each of `path`, `resolvedPath` and `links` in that order
// gives two names, following the usual UUCP convention and its variants: its last
// part (ttyUSB0, or a by-id link's own name), and, for a path below /dev, the rest
// of the path with each '/' turned into '_' (pts_3 for /dev/pts/3,
// serial_by-id_NAME for a by-id link, as ser2net names it). Each name once; none
// empty.
[[nodiscard]] QStringList lockFileNames(const QString &path, const QString &resolvedPath,
                                        const QStringList &links = {});

// What a lock file taken by process `pid` holds: the pid in ten ASCII characters,
// padded with spaces, and a line end.
[[nodiscard]] QByteArray lockFileContent(qint64 pid);

// A process's command name as the system gives it (the content of
// /proc/PID/comm), fit to show in plain text: the line end dropped, every byte
// that is not printable ASCII shown as '?'.
[[nodiscard]] QString commandNameText(QByteArrayView comm);

} // namespace morvanel
