#include "app/log_file.h"

#include "control/serial_control.h"

namespace morvanel {

std::unique_ptr<CaptureFile> openLogFile(CommandLine &command, CommandReply &usageError)
{
    if (command.options.logFile.isEmpty())
        return nullptr;
    const StartOptions &options = command.options;
    const QString port = options.devicePath.isEmpty()
        ? SerialControl::systemDevicePath(options.link.portNumber)
        : options.devicePath;
    QString problem;
    std::unique_ptr<CaptureFile> file = CaptureFile::open(command.options.logFile, port, problem);
    if (!file) {
        usageError = replyTo({CommandLine::Action::UsageError, {}, problem});
        return nullptr;
    }
    command.options.capture = file.get();
    return file;
}

} // namespace morvanel
