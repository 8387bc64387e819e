// Morvanel: exchanges text with whatever is attached to a serial port.

#include "app/application.h"
#include "app/choose_port.h"
#include "app/command_line.h"
#include "app/display_check.h"
#include "app/language.h"
#include "app/log_file.h"
#include "window/main_window.h"

#include <optional>

int main(int argc, char **argv)
{
    // Everything the program says is in the user's language, help and usage
    // errors included.
    morvanel::chooseLanguage();
    // The command line is read before Qt starts: help, version, the list of ports
    // and usage errors need no display and open no port.
    morvanel::CommandLine command =
        morvanel::parseCommandLine(morvanel::commandLineArguments(argc, argv));
    // The arguments are the program's own; Qt takes its options from the environment.
    int qtArgc = 1;
    std::optional<morvanel::Application> app;
    if (command.action == morvanel::CommandLine::Action::ChoosePort) {
        if (!morvanel::checkDisplay(qtArgc, argv))
            return morvanel::Application::kFailureExitStatus;
        app.emplace(qtArgc, argv);
        std::optional<morvanel::CommandLine> chosen = morvanel::choosePort();
        if (!chosen)
            return 0;
        command = *chosen;
    }
    if (command.action != morvanel::CommandLine::Action::Start)
        return morvanel::deliver(morvanel::replyTo(command));
    // A log file that cannot be used is a usage error too, found before the port
    // is touched.
    morvanel::CommandReply logFileProblem;
    const std::unique_ptr<morvanel::CaptureFile> log = morvanel::openLogFile(command, logFileProblem);
    if (!log && !command.options.logFile.isEmpty())
        return morvanel::deliver(logFileProblem);
    const std::unique_ptr<morvanel::ReceiveCapture> timedLog =
        log ? morvanel::timeLinesWhenAsked(command, *log) : nullptr;
    if (!app) {
        if (!morvanel::checkDisplay(qtArgc, argv)) {
            if (log)
                log->close(/*removeIfCreatedEmpty=*/true);
            return morvanel::Application::kFailureExitStatus;
        }
        app.emplace(qtArgc, argv);
    }
    app->endOnTerminationSignals();
    morvanel::Form1 form(nullptr, command.options);
    if (log)
        morvanel::closeAtEnd(*log, form);
    return app->exec();
}
