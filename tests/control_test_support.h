#pragma once

// What the serial control's test programs share: the application that records
// failures raised from the event loop, controls on a given device, and small
// helpers for errors and text.

#include "control/serial_control.h"
#include "link/serial_link.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QTest>

#include <memory>
#include <utility>

namespace morvanel::test {

// The test's application records each failure raised from the event loop (where
// the control reads what arrives), as the program's failure boundary would show it.
class RecordingApplication final : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const AutomationError &e) {
            failures.append(e);
        }
        return true;
    }

    QList<AutomationError> failures;
};

inline RecordingApplication &recordingApp()
{
    return static_cast<RecordingApplication &>(*QCoreApplication::instance());
}

// The failures raised from the event loop since the last call, each logged; a
// test's cleanup checks that there were none it did not expect.
inline QList<AutomationError> takeUnexpectedFailures()
{
    const QList<AutomationError> unexpected = std::exchange(recordingApp().failures, {});
    for (const AutomationError &e : unexpected)
        qWarning("raised from the event loop: %d %s", e.number(), qPrintable(e.description()));
    return unexpected;
}

inline std::unique_ptr<SerialControl> controlOn(const QString &path)
{
    return std::make_unique<SerialControl>([path](int) { return path; });
}

inline std::unique_ptr<SerialControl> controlOn(const QString &path,
                                                SerialControl::ProgressObserver observer)
{
    return std::make_unique<SerialControl>([path](int) { return path; }, std::move(observer));
}

// The error number an access raised, or 0 when it raised nothing.
template<typename Access>
int errorOf(Access &&access)
{
    try {
        access();
    } catch (const AutomationError &e) {
        return e.number();
    }
    return 0;
}

// The number and description of the failure opening `path` raises, with the
// machine's ports read under `systemRoot`.
inline std::pair<int, QString> openFailure(const QString &path, const QString &systemRoot)
{
    SerialControl control([path](int) { return path; }, {}, systemRoot);
    try {
        SerialLink(control).OpenPort();
    } catch (const AutomationError &e) {
        return {e.number(), e.description()};
    }
    return {0, {}};
}

// Collects through the link until `size` characters have come or `timeoutMs` pass.
inline QString receiveAtLeast(SerialLink &link, qsizetype size, int timeoutMs = 5000)
{
    QString text = link.Receive();
    QDeadlineTimer deadline(timeoutMs);
    while (text.size() < size && !deadline.hasExpired()) {
        QTest::qWait(10);
        text += link.Receive();
    }
    return text;
}

inline QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('A' + (i * 7 + i / 251) % 26);
    return bytes;
}

} // namespace morvanel::test
