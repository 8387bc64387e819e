/*
 * Keeps the listed devices in a doubly linked list threaded through the objects themselves, newest
 * first, and walks it from an atexit handler.
 */
#include "control/restored_at_exit.h"

#include <cstdlib>

namespace morvanel {

RestoredAtExit::~RestoredAtExit()
{
    unlistOpen();
}

void RestoredAtExit::listOpen()
{
    if (m_listed)
        return;
    // The static's initialiser runs once, so the handler is registered at the first listing and
    // not again for later ones.
    static const bool atExitRegistered = std::atexit(restoreAll) == 0;
    (void)atExitRegistered;
    m_next = s_first;
    m_previous = nullptr;
    if (s_first)
        s_first->m_previous = this;
    s_first = this;
    m_listed = true;
}

void RestoredAtExit::unlistOpen()
{
    if (!m_listed)
        return;
    if (m_previous)
        m_previous->m_next = m_next;
    else
        s_first = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    m_next = m_previous = nullptr;
    m_listed = false;
}

void RestoredAtExit::restoreAll()
{
    for (const RestoredAtExit *open = s_first; open; open = open->m_next)
        open->restoreAtExit();
}

} // namespace morvanel
