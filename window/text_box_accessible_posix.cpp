#include "window/text_box_accessible.h"

namespace morvanel::accessibility {

// AT-SPI counts characters in code points, as GTK does.
OffsetUnit platformOffsetUnit()
{
    return OffsetUnit::CodePoint;
}

} // namespace morvanel::accessibility
