#pragma once

#include <QByteArray>
#include <QString>

namespace morvanel {

// Turns the bytes received on the line into text, one collection at a time.
// Received bytes are read as UTF-8, and a byte order mark is kept as U+FEFF.
// Every byte that is not part of a valid character becomes the lone surrogate
// U+DC80 plus the byte's value (U+DC80 to U+DCFF), which no valid UTF-8 decodes
// to, so the text names each such byte and gives the bytes back exactly; the
// lower box shows it as the byte's mark (window/control_pictures.h). A U+FFFD
// that arrived as such (EF BF BD) stays U+FFFD. A character cut off at the end of
// one collection is held back and decoded with the bytes that complete it in the
// next, so collecting in pieces gives the same text as collecting everything at
// once. Bytes that no later byte could make a character of (C0, C1, F5 to FF, or
// E0 80, ED A0, F0 80, F4 90 and the like) are never held back.

// The text that stands for the byte `byte` that is not part of a valid character.
[[nodiscard]] constexpr char16_t invalidByteUnit(unsigned char byte)
{
    return char16_t(0xDC00 | byte);
}

// The byte that `unit` stands for, when it stands for one (U+DC80 to U+DCFF);
// -1 for any other code unit.
[[nodiscard]] constexpr int byteOfInvalidUnit(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF ? unit & 0xFF : -1;
}

class ReceiveDecoder {
public:
    // The text of what is held back followed by `bytes`, less a character at the
    // end whose last bytes have not arrived yet; that one is held back instead.
    [[nodiscard]] QString decode(const QByteArray &bytes);

    // The text of what is held back followed by `bytes` when nothing more will
    // come: each byte of a cut-off character at the end stands for itself as
    // above. Holds nothing back.
    [[nodiscard]] QString finish(const QByteArray &bytes = {});

    // Drops what is held back.
    void reset() { m_partialCharacter.clear(); }

    // The start of a character held back for the next collection (at most 3 bytes).
    [[nodiscard]] const QByteArray &partialCharacter() const { return m_partialCharacter; }

private:
    QByteArray m_partialCharacter;
};

} // namespace morvanel
