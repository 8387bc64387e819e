#pragma once

// Where the serial control copies what it takes from the device (a log file,
// control/capture_file.h; a fake in tests).

#include <QtGlobal>

namespace morvanel {

class ReceiveCapture {
public:
    virtual ~ReceiveCapture() = default;

    // Keeps the `size` bytes at `data` that one read of what the device had
    // waiting gave, before they count as received: nothing is held back in the
    // program, so they are where they go when this returns. Raises AutomationError (numbers in
    // control/serial_errors.h) when they cannot be kept.
    virtual void capture(const char *data, qsizetype size) = 0;

    // The device went away and has been opened again: what it gives from now on
    // does not go on from what it gave before. Does nothing unless overridden.
    virtual void deviceReopened() {}

protected:
    ReceiveCapture() = default;
    ReceiveCapture(const ReceiveCapture &) = default;
    ReceiveCapture &operator=(const ReceiveCapture &) = default;
};

} // namespace morvanel
