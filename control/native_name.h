#pragma once

// Names of files and devices on POSIX systems, where a name is bytes: the text
// the program holds for a name gives the system back the very bytes it came
// from, whether or not they are UTF-8, so that a name the user gave is never
// changed on its way to a system call.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace morvanel {

// `bytes` (a command-line argument, a name the system gave) as text: read as
// UTF-8, each byte that is not part of a valid character standing for itself as
// the receive decoder has it (control/receive_decoder.h: U+DC80 plus the byte).
[[nodiscard]] QString textOfNativeName(QByteArrayView bytes);

// The bytes of the name `text`, for a system call: UTF-8, with each lone
// U+DC80 to U+DCFF given back as the byte it stands for, so that
// nativeName(textOfNativeName(b)) == b for any bytes b. Other lone surrogates
// are written as Qt writes them.
[[nodiscard]] QByteArray nativeName(QStringView text);

} // namespace morvanel
