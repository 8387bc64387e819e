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
// - the text is valid UTF-16 but for the lone U+DC80 to U+DCFF that stand for bytes
//   that are not UTF-8, and read back (each of those as its byte, the rest as
//   UTF-8) it gives the received bytes exactly, less those held back;
// - the shown text is valid UTF-16 with no character left that is invisible,
//   breaks the line or reorders text (no control, format or separator character,
//   no noncharacter, no bidirectional control or paragraph or segment separator,
//   no default ignorable code point or Hangul filler but the variation selectors);
// - read back (each control picture as its control, each "⟨U+XXXX⟩" mark as the
//   code point it names, each "⟨0xNN⟩" as the byte's U+DC80 to U+DCFF) it gives
//   the collected text exactly;
// - shown piece by piece it is the same as shown all at once.

#include "control/receive_decoder.h"
#include "window/control_pictures.h"
#include "window/default_ignorables.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz_receive: %s\n", what);
    std::abort();
}

// Unicode's Default_Ignorable_Code_Point and the Hangul fillers show as nothing;
// only the variation selectors among them stay, for the glyph before them.
bool isInvisibleIgnorable(char32_t code)
{
    const bool variationSelector = (code >= 0x180B && code <= 0x180D) || code == 0x180F
        || (code >= 0xFE00 && code <= 0xFE0F) || (code >= 0xE0100 && code <= 0xE01EF);
    const bool hangulFiller = code == 0x115F || code == 0x1160 || code == 0x3164 || code == 0xFFA0;
    const bool ignorable = std::any_of(std::begin(morvanel::kDefaultIgnorables), std::end(morvanel::kDefaultIgnorables),
                                       [&](const morvanel::CodePointRange &r) { return code >= r.first && code <= r.last; });
    return (ignorable || hangulFiller) && !variationSelector;
}

bool leftInShownText(char32_t code)
{
    if (isInvisibleIgnorable(code))
        return false;
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        break;
    }
    switch (QChar::direction(code)) {
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
    case QChar::DirB:
    case QChar::DirS:
        return false;
    default:
        return !QChar::isNonCharacter(code);
    }
}

// The received text a shown text stands for: each control picture is its control,
// each "⟨U+XXXX⟩" mark the code point it names, anything else itself.
QString readBack(const QString &shown)
{
    QString text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown[i].unicode();
        if (c >= 0x2400 && c < 0x2420) {
            text += QChar(char16_t(c - 0x2400));
        } else if (c == 0x2421) {
            text += QChar(char16_t(0x7F));
        } else if (c == 0x27E8 && shown.mid(i + 1, 2) == u"0x") {
            const QString digits = shown.mid(i + 3, 2);
            bool ok = false;
            const unsigned byte = digits.toUInt(&ok, 16);
            require(ok && digits == digits.toUpper() && byte >= 0x80 && shown.mid(i + 5, 1) == u"\u27E9",
                    "a byte's mark is not \u27E80xNN\u27E9 naming a byte 80 to FF");
            text += QChar(morvanel::invalidByteUnit(byte));
            i += 5;
        } else if (c == 0x27E8) {
            const qsizetype close = shown.indexOf(QChar(0x27E9), i);
            require(close > i && shown.mid(i + 1, 2) == u"U+", "a mark is not \u27E8U+XXXX\u27E9");
            const QString digits = shown.mid(i + 3, close - i - 3);
            bool ok = false;
            const char32_t code = digits.toUInt(&ok, 16);
            require(ok && digits.size() >= 4 && digits == digits.toUpper() && code <= 0x10FFFF,
                    "a mark does not name a code point in four or more upper-case digits");
            if (QChar::requiresSurrogates(code)) {
                text += QChar(QChar::highSurrogate(code));
                text += QChar(QChar::lowSurrogate(code));
            } else {
                text += QChar(char16_t(code));
            }
            i = close;
        } else {
            text += shown[i];
        }
    }
    return text;
}

// The bytes a decoded text stands for; fails where it is not valid UTF-16 but for
// the lone units that stand for bytes.
QByteArray bytesOf(const QString &text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            require(i + 1 < text.size() && text[i + 1].isLowSurrogate(), "the text has an unpaired high surrogate");
            bytes += text.sliced(i++, 2).toUtf8();
        } else if (c.isLowSurrogate()) {
            const int byte = morvanel::byteOfInvalidUnit(c.unicode());
            require(byte >= 0x80, "the text has an unpaired low surrogate that names no byte");
            bytes += char(byte);
        } else {
            bytes += QString(c).toUtf8();
        }
    }
    return bytes;
}

void checkShown(const QString &text, const QString &shown)
{
    require(shown.isValidUtf16(), "the shown text is not valid UTF-16");
    for (qsizetype i = 0; i < shown.size(); ++i) {
        char32_t code = shown[i].unicode();
        if (shown[i].isHighSurrogate())
            code = QChar::surrogateToUcs4(shown[i], shown[++i]);
        require(leftInShownText(code),
                "an invisible, line-breaking or reordering character is left in the shown text");
    }
    require(readBack(shown) == text, "the shown text does not read back as the received text");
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
    require(bytesOf(text) + pieces.partialCharacter() == received,
            "the text does not give back the received bytes");
    require(shown == morvanel::withControlPictures(whole),
            "showing in pieces differs from showing at once");
    return 0;
}
