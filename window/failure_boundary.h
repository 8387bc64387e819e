#pragma once

// Where the window's handlers hand the failures they catch. The program as a
// whole installs the one boundary (its application object shows the failure and
// ends the program); the window only reports to it, so it needs nothing from the
// layer above. Qt Widgets is built without exception support: a handler that can
// fail must report its failure before it would leave through Qt's frames.

namespace morvanel {

class FailureBoundary {
public:
    virtual ~FailureBoundary() = default;

    // Reports the exception being handled; called only from a catch block.
    virtual void reportCurrentFailure() = 0;
    // Whether a failure is being reported or has been: the program is ending.
    [[nodiscard]] virtual bool isReportingFailure() const = 0;

    // Makes `boundary` the one that failures go to (nullptr: none). The boundary
    // must outlive its installation.
    static void install(FailureBoundary *boundary);
    [[nodiscard]] static FailureBoundary *installed();

    // Hands the exception being handled to the installed boundary; call it only
    // from a catch block. With no boundary installed it rethrows.
    static void endWithCurrentFailure();
    // Whether the installed boundary is reporting a failure; false with none.
    [[nodiscard]] static bool isEndingWithFailure();
};

} // namespace morvanel
