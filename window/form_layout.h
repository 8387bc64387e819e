#pragma once

// Where Form1's controls sit, in twips as the layout was drawn, and the heading's
// size in points. Shared with the benchmarks' floor, which draws the same window.

#include "window/twips.h"

namespace morvanel::layout {

inline constexpr TwipsSize kClientSize{6585, 4530};
inline constexpr TwipsRect kLabel1{1560, 240, 3855, 495};
inline constexpr TwipsRect kText1{840, 1560, 2295, 855};
inline constexpr TwipsRect kCommand1{3480, 1560, 1215, 855};
inline constexpr TwipsRect kText2{840, 2640, 2295, 735};
inline constexpr TwipsRect kCommand2{3480, 2640, 1215, 735};
inline constexpr TwipsRect kCommand3{4920, 1560, 1215, 1815};

inline constexpr double kLabelPointSize = 13.5;

} // namespace morvanel::layout
