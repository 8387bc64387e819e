#include "control/native_name.h"

#include "control/receive_decoder.h"

namespace morvanel {

QString textOfNativeName(QByteArrayView bytes)
{
    return ReceiveDecoder().finish(bytes.toByteArray());
}

QByteArray nativeName(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype from = 0; // text from here on is not written yet
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        const int byte = byteOfInvalidUnit(unit);
        if (byte < 0)
            continue;
        bytes += text.sliced(from, i - from).toUtf8();
        bytes += char(byte);
        from = i + 1;
    }
    bytes += text.sliced(from).toUtf8();
    return bytes;
}

} // namespace morvanel
