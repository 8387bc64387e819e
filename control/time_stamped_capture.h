#pragma once

// A receive capture that puts, before each line of what the device sends, the
// local time at which the line's first byte was read: "2027-01-03 19:40:01.234 "
// (date, time to the millisecond, one space). A line ends after LF, after a CR
// not followed by LF, or after CR LF, taken as one ending even when the LF comes
// in the next read. The bytes between the times are the device's own, unchanged,
// and each read goes on whole, with its times, in one capture of its own. The
// first byte after it was made always starts a line, whatever the file ends with,
// and so does the first byte after the device was reopened.

#include "control/receive_capture.h"

#include <QByteArray>
#include <QDateTime>

#include <functional>

namespace morvanel {

class TimeStampedCapture final : public ReceiveCapture {
public:
    // The time of a read; the clock's local time in the program.
    using Clock = std::function<QDateTime()>;

    // Writes to `into`, which must outlive this capture.
    explicit TimeStampedCapture(ReceiveCapture &into, Clock clock = &QDateTime::currentDateTime);

    // Raises what `into` raises.
    void capture(const char *data, qsizetype size) override;
    void deviceReopened() override;

private:
    ReceiveCapture &m_into;
    Clock m_clock;
    bool m_lineStarts = true; // the next byte begins a line
    bool m_afterCr = false;   // the last byte was a CR: an LF now still ends its line
    QByteArray m_timed;       // one read with its times, kept for its room
};

} // namespace morvanel
