/*
 * Counts consecutive empty wait ends and latches the verdict once enough of them fall within one
 * window.
 */
#include "control/event_wait_rule.h"

namespace morvanel {

bool EventWaitRule::recordEnd(std::chrono::milliseconds now, bool empty)
{
    if (m_useless)
        return true;
    if (!empty) {
        m_emptyInRow = 0;
        return false;
    }
    // The window runs from the run's first empty end, so a later one restarts the count at 1.
    if (m_emptyInRow == 0 || now - m_runStart > kWindow) {
        m_emptyInRow = 1;
        m_runStart = now;
    } else {
        ++m_emptyInRow;
    }
    m_useless = m_emptyInRow >= kEmptyRun;
    return m_useless;
}

} // namespace morvanel
