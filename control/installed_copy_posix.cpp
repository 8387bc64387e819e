// The POSIX side of control/installed_copy.h: packages install the program,
// and there is no setup program to run again.

#include "control/installed_copy.h"

namespace morvanel {

bool runsFromInstalledCopy()
{
    return false;
}

} // namespace morvanel
