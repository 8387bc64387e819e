#include "app/log_file.h"

#include "control/serial_control.h"
#include "control/time_stamped_capture.h"

#include <QCoreApplication>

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

std::unique_ptr<ReceiveCapture> timeLinesWhenAsked(CommandLine &command, CaptureFile &file)
{
    if (!command.options.logTime)
        return nullptr;
    auto timed = std::make_unique<TimeStampedCapture>(file);
    command.options.capture = timed.get();
    return timed;
}

void closeAtEnd(CaptureFile &file, const Form1 &window)
{
    // Connected after the window's own handler, which closes the port.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &window,
                     [&file, &window] { file.close(!window.portOpened()); });
}

} // namespace morvanel
