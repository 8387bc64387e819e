#pragma once

// The log file of --log FILE, opened before the display and the port are.

#include "app/command_line.h"
#include "control/capture_file.h"

#include <memory>

namespace morvanel {

// Opens the log file `command` (a Start) names, checked against the port the
// window opens (control/capture_file.h), and makes it the window's receive
// capture in `command.options`. Returns nothing without --log, and nothing with
// `usageError` set to the reply for a usage error naming the file and the
// problem when the file cannot be used.
[[nodiscard]] std::unique_ptr<CaptureFile> openLogFile(CommandLine &command,
                                                       CommandReply &usageError);

// With --log-time, makes the capture that times the lines written to `file` and
// makes it the window's capture in `command.options` instead; it must outlive the
// window. Nothing without --log-time.
[[nodiscard]] std::unique_ptr<ReceiveCapture> timeLinesWhenAsked(CommandLine &command,
                                                                 CaptureFile &file);

// Closes `file` as the application's event loop ends, whatever ends it (EXIT, a
// failure, a signal, on Windows log-off and shut-down, after which no destructor
// runs), once `window` has closed its port; a file that open() made for a port
// `window` never opened is removed again (CaptureFile::close). Both must outlive
// the event loop, or the window be destroyed first.
void closeAtEnd(CaptureFile &file, const Form1 &window);

} // namespace morvanel
