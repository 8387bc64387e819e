#pragma once

#include <QByteArray>
#include <QString>

namespace morvanel {

// Turns the bytes received on the line into text, one collection at a time.
// Received bytes are read as UTF-8: every byte that is not part of a valid
// character becomes U+FFFD, and a byte order mark is kept as U+FEFF. A character
// cut off at the end of one collection is held back and decoded with the bytes
// that complete it in the next, so collecting in pieces gives the same text as
// collecting everything at once. Bytes that no later byte could make a character
// of (C0, C1, F5 to FF, or E0 80, ED A0, F0 80, F4 90 and the like) are never
// held back: they are U+FFFD at once.
class ReceiveDecoder {
public:
    // The text of what is held back followed by `bytes`, less a character at the
    // end whose last bytes have not arrived yet; that one is held back instead.
    [[nodiscard]] QString decode(const QByteArray &bytes);

    // The text of what is held back followed by `bytes` when nothing more will
    // come: a cut-off character at the end becomes U+FFFD. Holds nothing back.
    [[nodiscard]] QString finish(const QByteArray &bytes = {});

    // Drops what is held back.
    void reset() { m_partialCharacter.clear(); }

    // The start of a character held back for the next collection (at most 3 bytes).
    [[nodiscard]] const QByteArray &partialCharacter() const { return m_partialCharacter; }

private:
    QByteArray m_partialCharacter;
};

} // namespace morvanel
