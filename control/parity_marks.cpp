/*
 * Decodes one byte at a time through three states. The state outlives the call, so a mark cut off
 * at the end of one read is finished by the next; until then its bytes produce no output.
 */
#include "control/parity_marks.h"

namespace morvanel {

void ParityMarks::decode(const char *data, qsizetype size, QByteArray &into)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        switch (m_state) {
        case State::Plain:
            if (c == '\377')
                m_state = State::SawMark;
            else
                into.append(c);
            break;
        case State::SawMark:
            if (c == '\0') {
                m_state = State::SawErrorMark;
            } else {
                // \377 \377 is a real \377; anything else was never marked.
                into.append('\377');
                m_state = State::Plain;
                if (c != '\377')
                    into.append(c);
            }
            break;
        case State::SawErrorMark:
            // The byte in error is dropped, whatever its value, even \377.
            into.append(m_replacement);
            m_state = State::Plain;
            break;
        }
    }
}

} // namespace morvanel
