#include "control/receive_decoder.h"

#include <utility>

namespace morvanel {

namespace {

// Whether `second` may follow the lead byte `lead` in a valid UTF-8 character:
// overlong forms (E0 80..9F, F0 80..8F), surrogates (ED A0..BF) and code points
// beyond U+10FFFF (F4 90..BF) never make one.
bool canFollowLead(unsigned char lead, unsigned char second)
{
    switch (lead) {
    case 0xE0:
        return second >= 0xA0;
    case 0xED:
        return second <= 0x9F;
    case 0xF0:
        return second >= 0x90;
    case 0xF4:
        return second <= 0x8F;
    default:
        return true;
    }
}

// How many bytes at the end of `bytes` begin a UTF-8 character that is not
// complete and that more bytes could still complete.
qsizetype incompleteCharacterLength(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        // C0, C1 and F5 to FF start no character at all.
        const int length = byte >= 0xF5 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
        if (length <= back)
            return 0;
        if (back >= 2 && !canFollowLead(byte, static_cast<unsigned char>(bytes[size - back + 1])))
            return 0;
        return back;
    }
    return 0;
}

// Reads `bytes` as UTF-8; every byte that is not part of a valid character
// becomes its invalidByteUnit.
QString decodeUtf8(const QByteArray &bytes)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    // No byte gives more than one code unit: only four bytes give two.
    QString text(size, Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    auto *const start = out;
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            *out++ = lead;
            ++i;
            continue;
        }
        const int length = lead >= 0xF5 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        bool whole = length > 0 && i + length <= size
            && canFollowLead(lead, in[i + 1]);
        for (int k = 1; whole && k < length; ++k)
            whole = (in[i + k] & 0xC0) == 0x80;
        if (!whole) {
            // The lead stands for itself; what follows it is read afresh.
            *out++ = invalidByteUnit(lead);
            ++i;
            continue;
        }
        char32_t code = lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            code = code << 6 | (in[i + k] & 0x3F);
        if (code >= 0x10000) {
            *out++ = QChar::highSurrogate(code);
            *out++ = QChar::lowSurrogate(code);
        } else {
            *out++ = char16_t(code);
        }
        i += length;
    }
    text.truncate(out - start);
    return text;
}

} // namespace

QString ReceiveDecoder::decode(const QByteArray &bytes)
{
    QByteArray pending = std::exchange(m_partialCharacter, {}) + bytes;
    const qsizetype held = incompleteCharacterLength(pending);
    m_partialCharacter = pending.right(held);
    pending.chop(held);
    return decodeUtf8(pending);
}

QString ReceiveDecoder::finish(const QByteArray &bytes)
{
    return decodeUtf8(std::exchange(m_partialCharacter, {}) + bytes);
}

} // namespace morvanel
