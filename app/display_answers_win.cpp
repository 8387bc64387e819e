#include "app/display_check.h"

namespace morvanel {

// Windows has no display to name: a program's windows go to the desktop of the
// session it runs in.
bool displayAnswers(DisplayKind, const QString &)
{
    return true;
}

} // namespace morvanel
