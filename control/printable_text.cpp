#include "control/printable_text.h"

#include "control/receive_decoder.h"

namespace morvanel {

namespace {

bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069);
}

void appendEscape(QString &text, char prefix, unsigned value, int digits)
{
    text += u'\\';
    text += QLatin1Char(prefix);
    text += QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

void appendPrintable(QString &text, QStringView piece)
{
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        if (c < 0x20 || c == 0x7F) {
            appendEscape(text, 'x', c, 2);
        } else if ((c >= 0x80 && c <= 0x9F) || isBidiControl(c)) {
            appendEscape(text, 'u', c, 4);
        } else if (QChar::isHighSurrogate(c) && i + 1 < piece.size() && piece[i + 1].isLowSurrogate()) {
            text += piece.sliced(i, 2);
            ++i;
        } else if (const int byte = byteOfInvalidUnit(c); byte >= 0) {
            appendEscape(text, 'x', unsigned(byte), 2);
        } else if (QChar::isSurrogate(c)) {
            appendEscape(text, 'u', c, 4);
        } else {
            text += QChar(c);
        }
    }
}

// How many bytes from `at` make one valid UTF-8 character, or 0 when they do not.
qsizetype validCharacterLength(QByteArrayView bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80; // the range the second byte must be in
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // The length test must come first, as it keeps byte(at + 1) inside the view. E2 82 at the very
    // end needs three bytes, so it yields 0.
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

} // namespace

QString printableText(QStringView text)
{
    QString printable;
    printable.reserve(text.size());
    appendPrintable(printable, text);
    return printable;
}

QString printableText(QByteArrayView utf8)
{
    QString printable;
    printable.reserve(utf8.size());
    qsizetype validFrom = 0; // bytes from here on are valid UTF-8 not yet appended
    const auto appendValid = [&](qsizetype end) {
        if (end > validFrom)
            appendPrintable(printable, QString::fromUtf8(utf8.sliced(validFrom, end - validFrom)));
    };
    for (qsizetype i = 0; i < utf8.size();) {
        if (const qsizetype length = validCharacterLength(utf8, i); length > 0) {
            i += length;
            continue;
        }
        appendValid(i);
        appendEscape(printable, 'x', static_cast<unsigned char>(utf8[i]), 2);
        // Moves on by one byte only, because the next may start a valid character: E2 41 becomes
        // "\xE2A".
        validFrom = ++i;
    }
    appendValid(utf8.size());
    return printable;
}

} // namespace morvanel
