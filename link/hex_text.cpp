#include "link/hex_text.h"

namespace morvanel {

namespace {

int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool isSeparator(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u',';
}

} // namespace

QString hexText(const QByteArray &bytes)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    if (bytes.isEmpty())
        return {};
    QString text(bytes.size() * 3 - 1, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (i > 0)
            *out++ = u' ';
        *out++ = kDigits[byte >> 4];
        *out++ = kDigits[byte & 0xF];
    }
    return text;
}

HexBytes parseHexBytes(QStringView text)
{
    HexBytes result;
    result.bytes.reserve(text.size() / 2);
    // Everything before a problem is ASCII, so positions are indexes plus one.
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        if (isSeparator(text[i].unicode())) {
            ++i;
            continue;
        }
        const qsizetype runStart = i + 1;
        if (text[i] == u'0' && i + 1 < size && (text[i + 1] == u'x' || text[i + 1] == u'X'))
            i += 2;
        qsizetype digits = 0;
        int high = 0;
        while (i < size) {
            const int value = hexDigitValue(text[i].unicode());
            if (value < 0)
                break;
            if (digits % 2 == 1)
                result.bytes.append(char(high << 4 | value));
            high = value;
            ++digits;
            ++i;
        }
        // A character that is not hex is named before a digit missing beside it.
        if (i < size && !isSeparator(text[i].unicode()))
            break;
        if (digits % 2 == 1 || digits == 0) {
            result.problem = HexBytes::Problem::DigitMissing;
            result.position = runStart;
            result.end = i;
            result.bytes.clear();
            return result;
        }
    }
    if (i >= size)
        return result;
    result.problem = HexBytes::Problem::NotHex;
    result.position = i + 1;
    const bool pair = text[i].isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate();
    result.character = text.sliced(i, pair ? 2 : 1).toString();
    result.bytes.clear();
    return result;
}

} // namespace morvanel
