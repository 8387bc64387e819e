#pragma once

// With parity checking on, the terminal line discipline marks what it receives
// (PARMRK): a byte X that arrived with a parity or framing error comes as
// \377 \0 X, and a real \377 as \377 \377. ParityMarks turns that back into the
// received bytes, with a replacement character for each byte in error, and
// carries a mark split across two reads.

#include <QByteArray>

namespace morvanel {

class ParityMarks {
public:
    explicit ParityMarks(char replacement)
        : m_replacement(replacement)
    {
    }

    // Appends the unmarked bytes of `data` to `into`.
    void decode(const char *data, qsizetype size, QByteArray &into);
    // Forgets a mark begun in an earlier read.
    void reset() { m_state = State::Plain; }

private:
    enum class State { Plain, SawMark, SawErrorMark };
    State m_state = State::Plain;
    char m_replacement;
};

} // namespace morvanel
