#pragma once

// Bytes written as hexadecimal text, as the link sends and collects them in hex
// mode: "41 54 0D 0A" for the bytes of "AT" and CR LF.

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace morvanel {

// `bytes` as two upper-case hexadecimal digits each, separated by single spaces,
// with nothing before the first or after the last: "41 54 0D 0A". Empty bytes give
// empty text.
[[nodiscard]] QString hexText(const QByteArray &bytes);

// What reading a text as hexadecimal bytes gave: the bytes, or where it stopped.
struct HexBytes {
    enum class Problem {
        None,         // `bytes` holds what the text says
        NotHex,       // `character` at `position` is neither a digit nor a separator
        DigitMissing, // the digits from `position` to `end` are an odd count
    };
    Problem problem = Problem::None;
    QByteArray bytes;
    // Counted in characters (code points) from 1, as the user sees them.
    qsizetype position = 0;
    qsizetype end = 0;
    QString character; // the character that is not hex, whole (a pair stays a pair)
};

// Reads `text` as bytes written in hexadecimal: each byte two digits, of either
// case, optionally after one "0x" or "0X"; spaces, tabs and commas may stand
// between bytes. Digits in a run are read in pairs, so "4154", "41 54", "0x41,0X54"
// and "41\t54" are all the bytes of "AT", while a run with an odd count of digits
// ("A", "415", "0x") is not hex. Text with no bytes (empty, or separators only)
// gives no bytes.
[[nodiscard]] HexBytes parseHexBytes(QStringView text);

} // namespace morvanel
