#pragma once

// The log file: every byte the serial control takes from the device is appended
// to it at once, with one unbuffered write per read, so whatever ends the program
// the file holds all that the window could have shown. One implementation per
// platform, chosen by the build.

#include "control/receive_capture.h"

#include <QString>

#include <memory>

namespace morvanel {

class CaptureFile final : public ReceiveCapture {
public:
    // Opens `path` for appending, creating it when it does not exist. It must be a
    // regular file or a name where one can be created: a directory, a named pipe,
    // a socket, a device, `portPath` itself (compared by what the system says of
    // both, without opening the port) and on Windows every name that reaches a
    // device by its spelling (isDeviceName, control/serial_rules_win.h: the
    // reserved names, the device namespaces, pipe and mailslot shares) are
    // refused without being opened; on Windows what opens as no disk file is
    // refused too. On POSIX systems `path` is given to the system as the bytes
    // it came as (control/native_name.h). Returns the
    // open file, or nothing with `problem` set to one line naming the file and
    // why: its kind, the system's reason, or "FILE is being written by another
    // program". The file is held for this process alone while it is open: on
    // POSIX systems by flock (LOCK_EX), taken once the name is known to still
    // refer to the file opened, on Windows by sharing it for reading (and for
    // renaming and removing, which POSIX systems allow too) but not writing; a
    // second process, this program or another that asks the same, is refused.
    // On POSIX systems SIGXFSZ is ignored from then on, so a file size limit
    // fails a write instead of ending the program.
    [[nodiscard]] static std::unique_ptr<CaptureFile> open(const QString &path,
                                                           const QString &portPath,
                                                           QString &problem);

    ~CaptureFile() override; // closes, as close() does
    CaptureFile(const CaptureFile &) = delete;
    CaptureFile &operator=(const CaptureFile &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }

    // Appends the bytes, or raises AutomationError naming the file: 61 when the
    // disk, the user's quota or the file's size limit is full, 75 when writing is
    // no longer allowed (a read-only disk, permissions), 57 on any other failure.
    // What was written before a failure stays in the file. After close() does nothing.
    void capture(const char *data, qsizetype size) override;

    // Closes the file. With `removeIfCreatedEmpty`, a file that open() created and
    // that is still empty is removed as well: nothing was ever logged into it.
    // It is removed only while this process still holds it and its name still
    // refers to it (the same device and inode, or on Windows the same file id),
    // and on Windows through a handle, never by name. Where the system could
    // not lock it (a POSIX file system without flock), it is kept.
    // Never raises; does nothing the second time.
    void close(bool removeIfCreatedEmpty = false);

private:
    struct Platform;
    CaptureFile(QString path, std::unique_ptr<Platform> platform);

    // What the platforms share: how a refused or unopenable file is named as a
    // problem, and the failures of a write, `reason` being the system's.
    enum class WriteFailure { Full, NotAllowed, Other };
    [[nodiscard]] static QString refused(const QString &path, const QString &kind);
    [[nodiscard]] static QString notOpenable(const QString &path, const QString &reason);
    [[nodiscard]] static QString beingWritten(const QString &path);
    [[noreturn]] void raiseWriteFailure(WriteFailure kind, const QString &reason) const;

    QString m_path;
    std::unique_ptr<Platform> m_platform;
};

} // namespace morvanel
