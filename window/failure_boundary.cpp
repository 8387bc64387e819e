/*
 * Keeps one process-wide pointer, not owned here, to which caught failures are forwarded; with
 * none installed the bare throw passes the current exception on.
 */
#include "window/failure_boundary.h"

namespace morvanel {

namespace {
FailureBoundary *g_installed = nullptr;
}

void FailureBoundary::install(FailureBoundary *boundary)
{
    g_installed = boundary;
}

FailureBoundary *FailureBoundary::installed()
{
    return g_installed;
}

void FailureBoundary::endWithCurrentFailure()
{
    if (!g_installed)
        throw;
    g_installed->reportCurrentFailure();
}

bool FailureBoundary::isEndingWithFailure()
{
    return g_installed && g_installed->isReportingFailure();
}

} // namespace morvanel
