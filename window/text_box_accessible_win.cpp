#include "window/text_box_accessible.h"

namespace morvanel::accessibility {

// UI Automation counts text in UTF-16 units, as Windows' own controls do.
OffsetUnit platformOffsetUnit()
{
    return OffsetUnit::Utf16;
}

} // namespace morvanel::accessibility
