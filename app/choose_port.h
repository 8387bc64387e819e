#pragma once

// `morvanel --choose-port`: the port chooser (window/port_chooser.h) over the
// entry the desktop starts Morvanel from (app/launch_entry.h).

#include "app/command_line.h"

#include <optional>

namespace morvanel {

// Shows the port chooser, the application object made, with what the entry
// starts the program with selected (app/port_choice.h's initialChoice). On
// "Open", saves the choice in that entry when this copy is the one it starts
// (a failure to save is shown in a box that names the file and the reason) and
// returns the command line the window opens with: the entry's, with the choice.
// Nothing on "Cancel" or Esc, and nothing is written then.
[[nodiscard]] std::optional<CommandLine> choosePort();

} // namespace morvanel
