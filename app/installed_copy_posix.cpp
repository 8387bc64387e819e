// The POSIX side of app/installed_copy.h: packages install the program,
// and there is no setup program to run again.

#include "app/installed_copy.h"

namespace morvanel {

bool runsFromInstalledCopy()
{
    return false;
}

} // namespace morvanel
