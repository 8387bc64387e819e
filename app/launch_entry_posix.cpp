// The POSIX side of app/launch_entry.h: the per-user desktop entry.

#include "app/launch_entry.h"

#include "app/command_line.h"
#include "app/desktop_entry.h"
#include "translations/catalogue.h"

namespace morvanel {

std::optional<QStringList> launchEntryArguments()
{
    return desktopEntryArguments(userApplicationsFolder());
}

QString saveLaunchEntry(const StartOptions &options)
{
    return saveDesktopEntry(userApplicationsFolder(), startArguments(options));
}

QString launchEntryNote(bool startsThisCopy)
{
    if (startsThisCopy)
        return translate("LaunchEntry",
                         "Open saves the choice for Morvanel in the desktop's menu, then opens "
                         "the window.");
    return translate("LaunchEntry",
                     "This Morvanel runs from a build tree, not installed, so the desktop's "
                     "menu does not start it: Open only opens the window, and saves nothing.");
}

} // namespace morvanel
