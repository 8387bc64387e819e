// libFuzzer target for the receive path: bytes as they arrive from the line, cut
// into pieces as the collections find them, through ReceiveDecoder (what the serial
// control's Input returns) and the control pictures the lower box shows.
//
// Input: the received bytes, followed by how they are cut, read from the end by
// FuzzedDataProvider: one byte whose lowest bit says whether the line ends (the
// device goes away) with the last piece, one byte giving the number of cuts (its
// value modulo 17), then one byte per cut, each the length of the next piece
// (0 to 255); whatever the cuts leave is the last piece.
//
// A fault is a crash, a sanitizer report, or one of these not holding:
// - the pieces give the same text, and hold back the same bytes, as all at once;
// - at most the start of one character (3 bytes) is held back, nothing once the
//   line has ended;
// - the text is valid UTF-16, and gives back the received bytes exactly when no
//   U+FFFD stands in it;
// - the shown text has the same length, with no control character left, and
//   shown piece by piece is the same as shown all at once.

#include "control/receive_decoder.h"
#include "window/control_pictures.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz_receive: %s\n", what);
    std::abort();
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

void checkShown(const QString &text, const QString &shown)
{
    require(shown.size() == text.size(), "the control pictures changed the text's length");
    for (qsizetype i = 0; i < text.size(); ++i) {
        require(!isControl(shown[i]), "a control character is left in the shown text");
        require(isControl(text[i]) || shown[i] == text[i], "a character that is not a control changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool lineEnds = input.ConsumeBool();
    std::vector<std::size_t> lengths(input.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (std::size_t &length : lengths)
        length = input.ConsumeIntegral<std::uint8_t>();
    const std::vector<char> remaining = input.ConsumeRemainingBytes<char>();
    const QByteArray received(remaining.data(), qsizetype(remaining.size()));

    morvanel::ReceiveDecoder pieces;
    QString text;
    QString shown;
    qsizetype offset = 0;
    for (std::size_t i = 0; i <= lengths.size(); ++i) {
        const bool last = i == lengths.size();
        const qsizetype length = last ? received.size() - offset
                                      : std::min<qsizetype>(qsizetype(lengths[i]), received.size() - offset);
        const QByteArray piece = received.mid(offset, length);
        offset += length;
        const QString collected = last && lineEnds ? pieces.finish(piece) : pieces.decode(piece);
        require(pieces.partialCharacter().size() <= 3, "more than one character's start held back");
        const QString pictured = morvanel::withControlPictures(collected);
        checkShown(collected, pictured);
        text += collected;
        shown += pictured;
    }

    morvanel::ReceiveDecoder once;
    const QString whole = lineEnds ? once.finish(received) : once.decode(received);
    require(text == whole, "collecting in pieces gave other text than collecting at once");
    require(pieces.partialCharacter() == once.partialCharacter(),
            "collecting in pieces held back other bytes than collecting at once");
    require(!lineEnds || pieces.partialCharacter().isEmpty(), "bytes held back after the line ended");
    require(text.isValidUtf16(), "the text is not valid UTF-16");
    if (!text.contains(QChar::ReplacementCharacter))
        require(text.toUtf8() + pieces.partialCharacter() == received,
                "text without U+FFFD does not give back the received bytes");
    require(shown == morvanel::withControlPictures(whole),
            "showing in pieces differs from showing at once");
    return 0;
}
