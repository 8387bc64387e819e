#pragma once

// The program's application object and its one failure boundary. Every event
// handler, the window's load step among them, runs inside notify(); a failure
// raised there, or handed over through FailureBoundary (which the application
// installs for the window while it exists), is shown in a message
// box with its number and description, and the program then ends with
// kFailureExitStatus. A socket notifier whose handler raised is turned off, so it
// cannot raise again while the box is up.

#include "window/failure_boundary.h"

#include <QApplication>

namespace morvanel {

class Application final : public QApplication, public FailureBoundary {
    Q_OBJECT

public:
    static constexpr int kFailureExitStatus = 1;
    static constexpr auto kName = "Morvanel";
    static constexpr auto kVersion = "1.00";

    // The exit status when a termination signal ends the program is 128 plus the
    // signal's number: what a shell reports for a program the signal ended, so a
    // caller tells "stopped from outside" apart from EXIT (0) and a failure (1).
    static constexpr int kSignalExitBase = 128;

    // Also makes the advice for a missing port name the setup program when this
    // is an installed copy (app/installed_copy.h).
    Application(int &argc, char **argv);
    ~Application() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // Reports the exception being handled, as notify() does; call it only from a
    // catch block.
    void reportCurrentFailure() override;

    // From now on SIGTERM, SIGHUP and SIGINT end the program as EXIT does: no
    // further handler runs and the event loop returns, with kSignalExitBase plus
    // the signal's number, so the window and its serial port are closed in order.
    // A signal that comes while a failure's box is up closes the box, and the
    // program ends with kFailureExitStatus as it would have on OK.
    void endOnTerminationSignals();

    // Whether a failure is being reported or has been: the program is ending and
    // nothing more is to go out on the line.
    [[nodiscard]] bool isReportingFailure() const override { return m_reportingFailure; }

private:
    void endWithFailure(int number, const QString &description);
    void endOnSignal(int signalNumber);

    bool m_reportingFailure = false; // until the event loop that reported it returns
};

} // namespace morvanel
