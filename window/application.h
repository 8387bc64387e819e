#pragma once

// The program's application object and its one failure boundary. Every event
// handler, the window's load step among them, runs inside notify(); a failure
// raised there is shown in a message box with its number and description, and
// the program then ends with kFailureExitStatus.

#include <QApplication>

namespace morvanel {

class Application final : public QApplication {
    Q_OBJECT

public:
    static constexpr int kFailureExitStatus = 1;

    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void endWithFailure(int number, const QString &description);

    bool m_reportingFailure = false; // until the event loop that reported it returns
};

} // namespace morvanel
