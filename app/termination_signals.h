#pragma once

// The requests to end that the system sends a program from outside: on POSIX
// systems SIGTERM, SIGHUP and SIGINT. While a TerminationSignals exists, each of
// them is reported as received() from the event loop instead of ending the
// process where it stands; a signal the program was started with ignored (as
// nohup does with SIGHUP) stays ignored. Destroying it puts back the previous
// handling. One at a time per process.

#include <QObject>

#include <memory>

namespace morvanel {

class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    // `signalNumber` is the system's number of the signal that came.
    void received(int signalNumber);

private:
    struct Platform;
    std::unique_ptr<Platform> m_platform;
};

} // namespace morvanel
