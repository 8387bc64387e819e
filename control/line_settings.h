#pragma once

// Line settings in the serial control's text form "baud,parity,data,stop",
// for example "9600,n,8,1".

#include <QString>

#include <optional>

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

// Parses "baud,parity,data,stop": baud one of the standard speeds (50 to 4000000),
// parity one of n, e, o, m, s (either case), data bits 5 to 8, stop bits 1, 1.5 or 2.
// Returns nothing for any other text.
[[nodiscard]] std::optional<LineSettings> parseLineSettings(const QString &text);

} // namespace morvanel
