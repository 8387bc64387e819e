#pragma once

// Text that comes from outside the program (a device's names and USB strings, the
// system's list of ports, command-line arguments) made safe to print on a
// terminal or show in a box: nothing in it can move the cursor, start an escape
// sequence, break or forge a line, or reorder the text around it.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace morvanel {

// `text` with these written out in printable ASCII, everything else (printable
// non-ASCII included) left as it is:
// - the C0 controls and DEL as "\xHH" ("\x1B" for ESC, "\x0A" for a line feed);
// - the C1 controls U+0080 to U+009F, the bidirectional controls (U+061C,
//   U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and unpaired surrogates
//   as "\uXXXX" (four upper-case hexadecimal digits);
// - but an unpaired U+DC80 to U+DCFF, which stands for a byte that is not UTF-8
//   (a name given as such bytes, control/native_name.h), as that byte: "\xE9".
[[nodiscard]] QString printableText(QStringView text);

// `utf8` read as UTF-8 and made printable as above; each byte that is not part
// of a valid UTF-8 character is written "\xHH" (always 80 to FF).
[[nodiscard]] QString printableText(QByteArrayView utf8);

} // namespace morvanel
