#pragma once

// Line settings in the serial control's text form "baud,parity,data,stop",
// for example "9600,n,8,1".

#include "link/automation.h"

#include <QString>

#include <QtGlobal>

#include <chrono>
#include <optional>
#include <span>

namespace morvanel {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings {
    int baudRate = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// How a port is paced and which modem lines it raises while it is open: DTR when
// `dtrOn`, RTS when `rtsOn`, except that with RTS/CTS flow control the driver
// drives RTS itself and `rtsOn` does not count.
struct LineControls {
    FlowControl flow = FlowControl::None;
    bool dtrOn = true;
    bool rtsOn = true;

    friend bool operator==(const LineControls &, const LineControls &) = default;
};

// `settings` in the text form, "9600,n,8,1" (lower-case parity), for messages.
[[nodiscard]] QString lineSettingsText(const LineSettings &settings);

// The flow control as messages name it: "RTS/CTS" or "XON/XOFF"; empty for none.
[[nodiscard]] QString flowControlText(FlowControl flow);

// Parses "baud,parity,data,stop": baud one of the standard speeds (50 to 4000000),
// parity one of n, e, o, m, s (either case), data bits 5 to 8, stop bits 1, 1.5 or 2.
// Returns nothing for any other text.
[[nodiscard]] std::optional<LineSettings> parseLineSettings(const QString &text);

// The standard speeds, slowest first: the bauds parseLineSettings takes.
[[nodiscard]] std::span<const int> standardSpeeds();

// Whether a UART can frame characters as `settings` asks: 1.5 stop bits go only
// with 5 data bits, and 2 stop bits only with 6 to 8 (a 16550 sends 1.5 where 2
// are asked with 5 data bits, and Windows refuses the other pairs).
[[nodiscard]] bool isFramingPossible(const LineSettings &settings);

// How long `bytes` characters take on the line with `settings`: a start bit, the
// data bits, the parity bit if any and the stop bits each, at the line's speed.
// Rounded up to the millisecond.
[[nodiscard]] std::chrono::milliseconds lineTime(qsizetype bytes, const LineSettings &settings);

// How long closing or re-configuring a port waits for `queuedBytes` still to go
// out before it gives up on the line as stalled: their line time plus a second
// for the driver and the far end, at most kDrainLimitCeiling. Both platforms'
// devices use it, so a port is drained the same way wherever it runs.
inline constexpr std::chrono::milliseconds kDrainLimitCeiling{10'000};
[[nodiscard]] std::chrono::milliseconds drainLimit(qsizetype queuedBytes,
                                                   const LineSettings &settings);

} // namespace morvanel
