#include "app/termination_signals.h"

namespace morvanel {

// Windows sends a windowed program no termination signals; ending the session
// closes its window, which ends the program as the close box does.
struct TerminationSignals::Platform {};

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
}

TerminationSignals::~TerminationSignals() = default;

} // namespace morvanel
