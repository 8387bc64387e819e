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
//   - the line and paragraph separators U+2028 and U+2029 (Zl, Zp);
//   - noncharacters (U+FDD0 to U+FDEF and each plane's last two code points) and
//     unpaired surrogates;
//   - the characters the box itself uses for these, when they arrive as such: the
//     control pictures U+2400 to U+241F and U+2421, and the mark's opening U+27E8.
// Everything else, combining marks and variation selectors among them, is left
// as it is.
[[nodiscard]] QString withControlPictures(const QString &text);

} // namespace morvanel
