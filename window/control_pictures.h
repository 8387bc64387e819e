#pragma once

#include <QString>

namespace morvanel {

// `text` as the lower box shows it: on one line, with every character that would
// be invisible, would break the line or would reorder the text around it made
// visible, and with each shown character standing for exactly one received one.
//
// - U+0000 to U+001F become the control pictures U+2400 to U+241F, and U+007F
//   becomes U+2421.
// - These become a mark that names the code point, "⟨U+XXXX⟩" (U+27E8, "U+",
//   at least four upper-case hexadecimal digits, U+27E9):
//   - the other control characters (general category Cc: U+0080 to U+009F);
//   - format characters (Cf): the bidirectional marks, embeddings, overrides and
//     isolates, U+200B to U+200D, U+2060, U+FEFF, U+00AD, U+061C, U+180E, the
//     tag characters U+E0001 and U+E0020 to U+E007F, and the others;
//   - the other default ignorable code points (Unicode's property
//     Default_Ignorable_Code_Point, from the table in default_ignorables.h), such
//     as U+034F, U+17B4, U+17B5, U+2065, U+FFF0 to U+FFF8 and U+E0000 to U+E0FFF,
//     except the variation selectors U+180B to U+180D, U+180F, U+FE00 to U+FE0F
//     and U+E0100 to U+E01EF;
//   - the Hangul fillers U+115F, U+1160, U+3164 and U+FFA0;
//   - the line and paragraph separators U+2028 and U+2029 (Zl, Zp);
//   - noncharacters (U+FDD0 to U+FDEF and each plane's last two code points) and
//     unpaired surrogates, but for U+DC80 to U+DCFF;
//   - the characters the box itself uses for these, when they arrive as such: the
//     control pictures U+2400 to U+241F and U+2421, and the mark's opening U+27E8.
// - An unpaired U+DC80 to U+DCFF, which the receive decoder gives for a byte that
//   is not part of a valid UTF-8 character (control/receive_decoder.h), becomes a
//   mark that names the byte, "⟨0xNN⟩" (U+27E8, "0x", two upper-case hexadecimal
//   digits, U+27E9): 0xA5 shows as "⟨0xA5⟩".
// Everything else, combining marks and the variation selectors among them, is
// left as it is.
[[nodiscard]] QString withControlPictures(const QString &text);

} // namespace morvanel
