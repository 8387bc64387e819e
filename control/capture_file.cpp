#include "control/capture_file.h"

#include "control/serial_errors.h"
#include "link/automation.h"
#include "translations/catalogue.h"

namespace morvanel {

QString CaptureFile::refused(const QString &path, const QString &kind)
{
    return translate("CaptureFile",
                     "The log file %1 cannot be used: it is %2. Give a regular file, or the "
                     "name of a new one.")
        .arg(path, kind);
}

QString CaptureFile::notOpenable(const QString &path, const QString &reason)
{
    return translate("CaptureFile", "The log file %1 cannot be opened for appending: %2.")
        .arg(path, reason);
}

QString CaptureFile::beingWritten(const QString &path)
{
    return translate("CaptureFile", "%1 is being written by another program").arg(path);
}

void CaptureFile::raiseWriteFailure(WriteFailure kind, const QString &reason) const
{
    switch (kind) {
    case WriteFailure::Full:
        throw AutomationError(error::DiskFull,
                              translate("CaptureFile",
                                        "The log file %1 cannot grow any more: %2. It holds "
                                        "everything received before; make room and start "
                                        "again.")
                                  .arg(m_path, reason));
    case WriteFailure::NotAllowed:
        throw AutomationError(error::FileAccess,
                              translate("CaptureFile",
                                        "The log file %1 may no longer be written: %2. It "
                                        "holds everything received before.")
                                  .arg(m_path, reason));
    case WriteFailure::Other:
        break;
    }
    throw AutomationError(error::WriteFailed,
                          translate("CaptureFile",
                                    "Writing to the log file %1 failed: %2. It holds "
                                    "everything received before.")
                              .arg(m_path, reason));
}

} // namespace morvanel
