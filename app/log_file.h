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

} // namespace morvanel
