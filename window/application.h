#pragma once

// The program's application object and its one failure boundary. Every event
// handler, the window's load step among them, runs inside notify(); a failure
// raised there, or handed over by endWithCurrentFailure(), is shown in a message
// box with its number and description, and the program then ends with
// kFailureExitStatus.

#include <QApplication>

namespace morvanel {

class Application final : public QApplication {
    Q_OBJECT

public:
    static constexpr int kFailureExitStatus = 1;

    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Reports the exception being handled, as notify() does; call it only from a
    // catch block. Widget event handlers that can fail call it themselves, because
    // Qt Widgets is built without exception support: an exception leaving through
    // its frames skips their clean-up. Outside an Application it rethrows.
    static void endWithCurrentFailure();

    // Whether a failure is being reported or has been: the program is ending and
    // nothing more is to go out on the line. False outside an Application.
    [[nodiscard]] static bool isEndingWithFailure();

private:
    void endWithFailure(int number, const QString &description);

    bool m_reportingFailure = false; // until the event loop that reported it returns
};

} // namespace morvanel
