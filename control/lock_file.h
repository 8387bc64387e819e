#pragma once

// What a UUCP lock file says: the lock files that serial programs leave in
// /run/lock (LCK..ttyS0 for /dev/ttyS0) to claim a port, read as text.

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
// when there is nothing to resolve), following the usual UUCP convention and its
// variants: the last part of the path as given (a /dev/serial/by-id/ link's own
// name), the last part of the device it resolves to (ttyUSB0), and the resolved
// path below /dev with each '/' turned into '_' (pts_3 for /dev/pts/3). Each name
// once, in that order; none empty.
[[nodiscard]] QStringList lockFileNames(const QString &path, const QString &resolvedPath);

// A process's command name as the system gives it (the content of
// /proc/PID/comm), fit to show in plain text: the line end dropped, every byte
// that is not printable ASCII shown as '?'.
[[nodiscard]] QString commandNameText(QByteArrayView comm);

} // namespace morvanel
