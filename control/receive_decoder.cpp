#include "control/receive_decoder.h"

#include <QStringDecoder>

#include <utility>

namespace morvanel {

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 character that is not complete.
qsizetype incompleteCharacterLength(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for the lead
        const int length = byte >= 0xF5 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

QString decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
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
