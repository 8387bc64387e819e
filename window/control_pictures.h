#pragma once

#include <QString>

namespace morvanel {

// `text` with its control characters made visible on one line: U+0000 to U+001F
// become the control pictures U+2400 to U+241F and U+007F becomes U+2421.
// Everything else is left as it is.
[[nodiscard]] QString withControlPictures(QString text);

} // namespace morvanel
